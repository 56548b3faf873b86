/*
 * Drives the dashboard cards and settings panes with simulated clicks and keys, then checks both
 * the text on screen and the stored configuration. The window tests share one path:
 * withoutPhones() and startShell() come first, then a card or pane is looked up, and its items are
 * found by object name. Data is followed both ways: a click or key has to reach
 * store->configuration(), and a change made with updateConfiguration() has to reach the labels
 * once processEvents() has run. The NAS check and the configuration save finish later, so they are
 * waited for with settle(). The last test opens no window and checks the row texts against a fixed
 * clock.
 */
#include "platform/Dates.h"
#include "storage/Database.h"
#include "support/FileModes.h"
#include "ui/settings/StoredSettingsPanes.h"
#include "ui/support/UiFixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace kelvarro::testing {
namespace {

// Holds no state of its own. The helpers work on the fixture's store and page(), so the tests call
// them after startShell().
class StoredPanesTest : public UiTest {
protected:
    // Opens a section of the main window's settings page and returns its pane.
    QQuickItem* openPane(const QString& title)
    {
        // The settings page has to be selected first, because the section row is then searched for
        // in page(). A step that fails returns nullptr instead of stopping the test, so the caller
        // has to assert on the result.
        if (!selectSidebarRow(QStringLiteral("settings")))
            return nullptr;
        if (!click(findItem(page(), QStringLiteral("settingsRow:") + title)))
            return nullptr;
        // The object named settingsPane only holds the pane; the pane itself is its `item`
        // property. If that property holds no QQuickItem, the cast gives nullptr.
        QQuickItem* loader = findItem(page(), QStringLiteral("settingsPane"));
        return loader ? qvariant_cast<QQuickItem*>(loader->property("item")) : nullptr;
    }
    QString textOf(QQuickItem* root, const char* name)
    {
        // A missing item gives a marker such as "<missing cardDetail>", so the comparison in the
        // test fails and names the item instead of reading through a null pointer.
        QQuickItem* item = findItem(root, QString::fromLatin1(name));
        return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
    }
    // The symbol drawn on a button, "" when it shows none.
    QString shownSymbol(QQuickItem* button)
    {
        // The first shown item below the button that has a symbol wins. The button itself is
        // skipped, so a symbol set on it counts only when some item inside really shows one.
        for (QQuickItem* item : itemsBelow(button)) {
            if (item != button && isShown(item) && !item->property("symbol").toString().isEmpty())
                return item->property("symbol").toString();
        }
        return {};
    }
    void waitForNasTest()
    {
        // The signal is connected here, so a nasTestFinished emitted before this call goes unseen.
        // Call it straight after the click that starts the check, with no event processing in
        // between.
        bool finished = false;
        const auto connection = QObject::connect(store.get(), &AppStore::nasTestFinished, [&] { finished = true; });
        EXPECT_TRUE(settle([&] { return finished; }));
        // The lambda writes to the local `finished`, so the connection must end before this
        // function returns. Otherwise the next check would write to a variable that no longer
        // exists.
        QObject::disconnect(connection);
        processEvents();
    }
    // Types into a text field as a person does: clears it, then one key per (ASCII) character.
    void type(QQuickItem* field, const QString& text)
    {
        // In a helper, ASSERT_TRUE leaves only the helper. The failure is recorded, but the
        // calling test carries on.
        ASSERT_TRUE(field);
        // The keys are sent to the window, which passes them to the focused item, so focus has to
        // be set before the first key.
        field->forceActiveFocus();
        // Select all and Backspace empty the field. With an empty `text` the loop below does
        // nothing, which is how the tests clear a field.
        QMetaObject::invokeMethod(field, "selectAll");
        QTest::keyClick(field->window(), Qt::Key_Backspace);
        // toLatin1() gives 0 for a character outside Latin-1, so other text would not arrive as
        // typed.
        for (const QChar ch : text)
            QTest::keyClick(field->window(), ch.toLatin1());
        processEvents();
    }
};

// Checks the three cards with the default configuration, then changes the store and expects the
// card items found earlier to follow without the page being opened again.
TEST_F(StoredPanesTest, DashboardCardsShowTheCacheNasAndCoordination)
{
    withoutPhones();
    startShell();
    QQuickItem* cache = findItem(page(), QStringLiteral("cacheCard"));
    ASSERT_TRUE(cache);
    EXPECT_EQ(textOf(cache, "cardHeadline"), QStringLiteral("Offline Cache"));
    EXPECT_EQ(textOf(cache, "cardDetail"), QStringLiteral("Ready for travel · no files waiting for NAS sync"));
    EXPECT_EQ(findItem(cache, QStringLiteral("cardIcon"))->property("symbol").toString(),
              QStringLiteral("internaldrive.fill"));
    // The detail above says that no files are waiting, and in that state the card has to leave out
    // its sync button.
    EXPECT_FALSE(findItem(cache, QStringLiteral("syncNowButton")));

    QQuickItem* nas = findItem(page(), QStringLiteral("nasCard"));
    // The host is read from the configuration, so a different default host does not break this
    // line. The mount path in the next check is spelled out and would.
    EXPECT_EQ(textOf(nas, "cardHeadline"), QStringLiteral("Primary NAS · ") + store->configuration().nasHost);
    EXPECT_EQ(textOf(nas, "cardDetail"), QStringLiteral("Not tested · /Volumes/NAS"));
    EXPECT_EQ(findItem(nas, QStringLiteral("cardIcon"))->property("symbol").toString(),
              QStringLiteral("network.slash"));

    QQuickItem* coordination = findItem(page(), QStringLiteral("coordinationCard"));
    EXPECT_EQ(textOf(coordination, "cardHeadline"), QStringLiteral("Standalone on This Computer"));
    EXPECT_EQ(textOf(coordination, "cardDetail"),
              QStringLiteral("Local authoritative ledger · all backup features available"));
    EXPECT_TRUE(findText(coordination, QStringLiteral("Healthy")));

    // Coordinated reads as coordinated whatever `enabled` says; the cache card goes with the cache.
    store->updateConfiguration([](AppConfiguration& c) {
        c.coordination.mode = CoordinationMode::coordinated;
        c.coordination.enabled = false;
        c.coordination.coordinatorName = QStringLiteral("Studio");
        c.offlineCacheEnabled = false;
    });
    processEvents();
    EXPECT_EQ(textOf(coordination, "cardHeadline"), QStringLiteral("Coordinated by Studio"));
    EXPECT_EQ(textOf(coordination, "cardDetail"),
              QStringLiteral("Shared deduplication ledger · 1 devices online · NAS receipts enabled"));
    EXPECT_FALSE(findItem(page(), QStringLiteral("cacheCard")));
    // Compares positions in the list that itemsBelow() returns, not coordinates on screen.
    const QList<QQuickItem*> order = itemsBelow(page());
    EXPECT_LT(order.indexOf(nas), order.indexOf(coordination));

    // The card's "Test Connection" runs the store's check: "Checking…" at once, then the result.
    const QString mount = home() + QStringLiteral("/NAS");
    // A real folder in the test's home takes the place of the share, so the check can succeed
    // without a network. It has to exist before the button is clicked.
    QDir().mkpath(mount);
    store->updateConfiguration([&](AppConfiguration& c) { c.nasMountPath = mount; });
    ASSERT_TRUE(click(findItem(nas, QStringLiteral("testConnectionButton"))));
    // Read before waitForNasTest(), while the result is still outstanding. Waiting first would
    // replace this text with the final one.
    EXPECT_EQ(textOf(nas, "cardDetail"), QStringLiteral("Checking… · ") + mount);
    waitForNasTest();
    EXPECT_EQ(textOf(nas, "cardDetail"), QStringLiteral("Connected and writable · ") + mount);
    EXPECT_EQ(findItem(nas, QStringLiteral("cardIcon"))->property("symbol").toString(),
              QStringLiteral("externaldrive.connected.to.line.below.fill"));
}

// With the ledger refused at start-up (here: read-only), the coordination card says so in orange
// and nothing on the dashboard reads "Healthy".
TEST_F(StoredPanesTest, TheCoordinationCardIsNotHealthyWithoutAWritableLedger)
{
    // The ledger file has to exist before it can be made read-only. The inner block creates it and
    // closes the database again at its end, so no writable handle stays open when the mode
    // changes.
    QDir().mkpath(supportFolder());
    {
        KelvarroDatabase created(supportFolder() + QStringLiteral("/Kelvarro.sqlite"));
    }
    // Made before startShell(), so the ledger is already read-only when the app opens it, and kept
    // as a local so that it lasts for the whole test.
    const ReadOnlyPath readOnly(supportFolder() + QStringLiteral("/Kelvarro.sqlite"));
    // If the file could not be made read-only, the ledger would open normally and the texts below
    // would not apply, so the test is skipped rather than failed.
    if (!readOnly.held())
        GTEST_SKIP() << "cannot make the ledger read-only here";
    withoutPhones();
    startShell();
    QQuickItem* coordination = findItem(page(), QStringLiteral("coordinationCard"));
    ASSERT_TRUE(coordination);
    EXPECT_EQ(textOf(coordination, "cardDetail"),
              QStringLiteral("Local ledger is read-only · backup and deletion are off"));
    QQuickItem* label = findItem(coordination, QStringLiteral("ledgerLabel"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("Read-only"));
    EXPECT_EQ(label->property("symbol").toString(), QStringLiteral("exclamationmark.triangle.fill"));
    // The card's icon and its ledger label must share one colour, so the warning shows in both
    // places.
    EXPECT_EQ(findItem(coordination, QStringLiteral("cardIcon"))->property("color").value<QColor>(),
              label->property("color").value<QColor>());
    EXPECT_FALSE(findText(page(), QStringLiteral("Healthy")));
    // Fixture members outlive the locals of a test, so without these lines the store would still
    // be open when `readOnly` goes away. The shell is released first because it shows the store's
    // data.
    shell.reset();
    store.reset();
}

// Goes from the pane's default values through edited fields to three connection checks. The order
// matters, because the event text checked in the loop depends on the server and share having been
// cleared first.
TEST_F(StoredPanesTest, NasPaneTestsWritableMissingAndUnexpandedPaths)
{
    withoutPhones();
    startShell();
    QQuickItem* pane = openPane(QStringLiteral("NAS Connections"));
    ASSERT_TRUE(pane);
    EXPECT_EQ(textOf(pane, "nasStatus"), QStringLiteral("Not tested"));
    EXPECT_EQ(findItem(pane, QStringLiteral("nasStatus"))->property("symbol").toString(),
              QStringLiteral("network.slash"));
    EXPECT_EQ(textOf(pane, "shareField"), QStringLiteral("Media"));
    EXPECT_EQ(textOf(pane, "mountField"), QStringLiteral("/Volumes/NAS"));
    EXPECT_EQ(textOf(pane, "authenticationRow"), QStringLiteral("Desktop keyring"));
    EXPECT_EQ(textOf(pane, "fallbackRow"), QStringLiteral("Verified local cache"));
    EXPECT_TRUE(findItem(pane, QStringLiteral("mountSwitch"))->property("checked").toBool());
    EXPECT_TRUE(findItem(pane, QStringLiteral("keychainSwitch"))->property("checked").toBool());
    EXPECT_EQ(shownSymbol(findItem(pane, QStringLiteral("testConnectionButton"))), "bolt.horizontal.circle");
    EXPECT_EQ(shownSymbol(findItem(pane, QStringLiteral("openMountButton"))), "folder");
    EXPECT_EQ(shownSymbol(findItem(pane, QStringLiteral("reconnectButton"))), "arrow.clockwise");

    // Clearing server and share: the address is plain concatenation.
    type(findItem(pane, QStringLiteral("serverField")), QString());
    type(findItem(pane, QStringLiteral("shareField")), QString());
    EXPECT_EQ(store->configuration().nasHost, QString());
    EXPECT_EQ(textOf(pane, "smbAddress"), QStringLiteral("smb:///"));

    ASSERT_TRUE(click(findItem(pane, QStringLiteral("keychainSwitch"))));
    EXPECT_FALSE(store->configuration().nasUsesKeychain);
    EXPECT_EQ(textOf(pane, "authenticationRow"), QStringLiteral("Ask when connecting"));
    // The fallback row depends on the cache setting, which this pane does not edit, so the test
    // changes it through the store and lets the row follow.
    store->updateConfiguration([](AppConfiguration& c) { c.offlineCacheEnabled = false; });
    processEvents();
    EXPECT_EQ(textOf(pane, "fallbackRow"), QStringLiteral("Pause backup"));

    const QString writable = home() + QStringLiteral("/NAS");
    QDir().mkpath(writable);
    // Makes the "~/x" case below meaningful: if "~" were expanded to the home folder, this folder
    // would be found and the check would succeed.
    QDir().mkpath(home() + QStringLiteral("/x"));
    const struct {
        QString mount;
        const char* status;
        bool connected;
    } cases[] = {
        {writable, "Connected and writable", true},
        {home() + QStringLiteral("/missing"), "Unavailable — offline cache will be used", false},
        // "~" is taken as typed, not as the home folder that holds x.
        {QStringLiteral("~/x"), "Unavailable — offline cache will be used", false},
    };
    // The writable folder comes first, so the second case also shows that a failed check takes
    // back the connected state left by the first.
    for (const auto& c : cases) {
        type(findItem(pane, QStringLiteral("mountField")), c.mount);
        // Stops if the typed path did not reach the store, because the results below would then
        // belong to another path.
        ASSERT_EQ(store->configuration().nasMountPath, c.mount);
        ASSERT_TRUE(click(findItem(pane, QStringLiteral("testConnectionButton"))));
        EXPECT_EQ(textOf(pane, "nasStatus"), QStringLiteral("Checking…"));
        waitForNasTest();
        EXPECT_EQ(textOf(pane, "nasStatus"), QString::fromUtf8(c.status)) << c.mount.toStdString();
        EXPECT_EQ(store->nasIsConnected(), c.connected);
        EXPECT_EQ(findItem(pane, QStringLiteral("nasStatus"))->property("symbol").toString(),
                  c.connected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("network.slash"));
        // The newest event is at index 0, so the result comes before the message that announced
        // the check. That message ends in a bare "/" because host and share were cleared above: ""
        // + "/" + "".
        EXPECT_EQ(store->events()[0].message, QString::fromUtf8(c.status));
        EXPECT_EQ(store->events()[1].message, QStringLiteral("Testing NAS connection to /"));
    }
}

// Clicks the button once for each of five mount paths and counts what reaches the recording
// opener. The four unsuitable paths come first and the real folder last.
TEST_F(StoredPanesTest, OpenMountHandsOnlyAnExistingFolderToTheDesktop)
{
    withoutPhones();
    startShell();
    QQuickItem* pane = openPane(QStringLiteral("NAS Connections"));
    ASSERT_TRUE(pane);
    // The folder exists under home(), so "~/Mounted NAS" would open it if "~" were expanded. As
    // that path must be refused, the count at the end would show the difference.
    const QString folder = home() + QStringLiteral("/Mounted NAS");
    QDir().mkpath(folder);
    // A path that exists but is a file, so a check for mere existence would wrongly let it
    // through.
    const QString file = home() + QStringLiteral("/script.sh");
    QFile(file).open(QIODevice::WriteOnly);
    for (const QString& mount :
         {file, home() + QStringLiteral("/missing"), QString(), QStringLiteral("~/Mounted NAS"), folder}) {
        store->updateConfiguration([&](AppConfiguration& c) { c.nasMountPath = mount; });
        processEvents();
        ASSERT_TRUE(click(findItem(pane, QStringLiteral("openMountButton"))));
    }
    // Four refusals and one accepted folder leave one entry. A second entry would mean that one of
    // the other paths was handed over.
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0], QUrl::fromLocalFile(folder));
}

// Covers the links between the switches, the texts worked out from the settings, and the folder
// dialog. The steps build on each other, since each one starts from the configuration left by the
// last.
TEST_F(StoredPanesTest, OfflineCachePaneLinksItsSwitchesAndShowsTheExampleAndLabels)
{
    withoutPhones();
    startShell();
    QQuickItem* pane = openPane(QStringLiteral("Offline Cache"));
    ASSERT_TRUE(pane);
    EXPECT_EQ(textOf(pane, "directoryField"), QStringLiteral("~/Pictures/Kelvarro/Offline Cache"));
    // The field keeps "~" as stored, while the example shows it replaced by the home folder.
    EXPECT_EQ(findItem(pane, QStringLiteral("examplePath"))->property("text").toString(),
              home() + QStringLiteral("/Pictures/Kelvarro/Offline Cache/Sony_A7_IV/2026/08/IMG_8432.ARW.partial"));
    EXPECT_EQ(textOf(pane, "maximumLabel"), QStringLiteral("250 GB"));
    EXPECT_EQ(textOf(pane, "minimumFreeLabel"), QStringLiteral("25 GB free"));
    EXPECT_TRUE(findItem(pane, QStringLiteral("retrySwitch"))->property("checked").toBool());
    EXPECT_TRUE(findItem(pane, QStringLiteral("releaseSwitch"))->property("checked").toBool());
    EXPECT_EQ(textOf(pane, "deletionNote"),
              QStringLiteral("Recommended: keep originals on the card until the NAS copy is verified."));

    // Either cache switch turns both off.
    ASSERT_TRUE(click(findItem(pane, QStringLiteral("travelSwitch"))));
    EXPECT_FALSE(store->configuration().offlineCacheEnabled);
    EXPECT_FALSE(findItem(pane, QStringLiteral("enableCacheSwitch"))->property("checked").toBool());
    // The click goes to the other switch this time and turns the pair on again, so the link is
    // tested from both ends.
    ASSERT_TRUE(click(findItem(pane, QStringLiteral("enableCacheSwitch"))));
    EXPECT_TRUE(findItem(pane, QStringLiteral("travelSwitch"))->property("checked").toBool());

    // Allowing deletion changes the note's text and its colour together, so both are checked after
    // the click.
    ASSERT_TRUE(click(findItem(pane, QStringLiteral("sourceDeletionSwitch"))));
    EXPECT_TRUE(store->configuration().cacheAllowsSourceDeletion);
    EXPECT_TRUE(textOf(pane, "deletionNote").startsWith(QStringLiteral("Warning: this permits removal from the card")));
    EXPECT_EQ(findItem(pane, QStringLiteral("deletionNote"))->property("color").value<QColor>(), QColor("#f08c00"));

    // A directory with a trailing slash gives one separator; sizes with fractions are truncated.
    type(findItem(pane, QStringLiteral("directoryField")), QStringLiteral("/srv/cache/"));
    EXPECT_EQ(findItem(pane, QStringLiteral("examplePath"))->property("text").toString(),
              QStringLiteral("/srv/cache/Sony_A7_IV/2026/08/IMG_8432.ARW.partial"));
    store->updateConfiguration([](AppConfiguration& c) {
        // These values tell truncation from rounding: 99.9 has to read 99 where rounding gives
        // 100, and 7.5 has to read 7 where rounding gives 8.
        c.offlineCacheMaximumGB = 99.9;
        c.offlineCacheMinimumFreeGB = 7.5;
    });
    processEvents();
    EXPECT_EQ(textOf(pane, "maximumLabel"), QStringLiteral("99 GB"));
    EXPECT_EQ(textOf(pane, "minimumFreeLabel"), QStringLiteral("7 GB free"));

    // Choosing a folder replaces the text; cancelling leaves it.
    chooser.answers = {QStringLiteral("/media/travel cache"), std::nullopt};
    ASSERT_TRUE(click(findItem(pane, QStringLiteral("chooseDirectoryButton"))));
    EXPECT_EQ(store->configuration().offlineCacheDirectory, QStringLiteral("/media/travel cache"));
    ASSERT_TRUE(click(findItem(pane, QStringLiteral("chooseDirectoryButton"))));
    EXPECT_EQ(store->configuration().offlineCacheDirectory, QStringLiteral("/media/travel cache"));
    // Two titles prove that the dialog opened both times, so the unchanged directory comes from
    // the cancel and not from a click that did nothing.
    EXPECT_EQ(chooser.titles,
              (QStringList{QStringLiteral("Use Cache Directory"), QStringLiteral("Use Cache Directory")}));
}

// Changes a value in each pane and then returns to the first one, to show that the panes read
// their state from the store and not from their own items.
TEST_F(StoredPanesTest, GeneralAndSafetyPanesShowAndWriteTheirValues)
{
    withoutPhones();
    startShell();
    QQuickItem* general = openPane(QStringLiteral("General"));
    ASSERT_TRUE(general);
    EXPECT_FALSE(findItem(general, QStringLiteral("launchAtLoginSwitch"))->property("checked").toBool());
    for (const char* name : {"startAutomaticallySwitch", "notificationsSwitch", "preserveUnknownSwitch"})
        EXPECT_TRUE(findItem(general, QString::fromLatin1(name))->property("checked").toBool()) << name;
    ASSERT_TRUE(click(findItem(general, QStringLiteral("launchAtLoginSwitch"))));
    EXPECT_TRUE(store->configuration().launchAtLogin);

    QQuickItem* safety = openPane(QStringLiteral("Safety"));
    ASSERT_TRUE(safety);
    QQuickItem* picker = findItem(safety, QStringLiteral("deletionPolicyPicker"));
    EXPECT_EQ(picker->property("currentText").toString(), QStringLiteral("Always ask"));
    EXPECT_EQ(textOf(safety, "marginLabel"), QStringLiteral("10%"));
    // The label drops the fraction towards zero: 12.7 reads 12%, and -0.5 reads 0%. Rounding down
    // would give -1% for the latter, and keeping the sign of zero would give -0%.
    const struct {
        double stored;
        const char* shown;
    } margins[] = {{12.7, "12%"}, {45, "45%"}, {-0.5, "0%"}, {0, "0%"}};
    for (const auto& m : margins) {
        store->updateConfiguration([&](AppConfiguration& c) { c.safetyMarginPercent = m.stored; });
        processEvents();
        EXPECT_EQ(textOf(safety, "marginLabel"), QString::fromLatin1(m.shown)) << m.stored;
    }
    // Invokes `activated` with index 2 directly instead of picking from an open list. Indexes
    // start at 0, so this is the third choice, and the handler has to store it before the text can
    // follow.
    QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 2));
    processEvents();
    EXPECT_EQ(store->configuration().deletionPolicy, DeletionPolicy::never);
    EXPECT_EQ(picker->property("currentText").toString(), QStringLiteral("Never delete originals"));

    // Switching panes and back shows the stored values.
    general = openPane(QStringLiteral("General"));
    EXPECT_TRUE(findItem(general, QStringLiteral("launchAtLoginSwitch"))->property("checked").toBool());
}

// Finds the visible texts first, then follows both links. The opener records the addresses, so no
// mail program or browser has to start.
TEST_F(StoredPanesTest, AboutPaneShowsTheVersionAndItsBugReportLink)
{
    withoutPhones();
    startShell();
    QQuickItem* about = openPane(QStringLiteral("About"));
    ASSERT_TRUE(about);
    EXPECT_EQ(textOf(about, "versionText"), QStringLiteral("Beta version 1.346"));
    for (const char* text :
         {"Quorvel Kelvarro", "automated backup", "move · sync · delete", "by Quorvel", "Privacy", "Report a Bug"})
        EXPECT_TRUE(findText(about, QString::fromUtf8(text))) << text;
    ASSERT_TRUE(click(findItem(about, QStringLiteral("aboutBugLink"))));
    ASSERT_EQ(opener.opened.size(), 1);
    // FullyEncoded keeps the percent signs, so the test compares the exact address handed over. In
    // it %20 is a space, %3A a colon and %2C a comma, and %0A%0A leaves an empty line between the
    // prompts.
    EXPECT_EQ(opener.opened[0].toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:" KELVARRO_TEST_SUPPORT_ADDRESS "?subject=Kelvarro%201.346%20bug%20report&body="
                             "Please%20describe%20what%20happened%3A%0A%0A"
                             "What%20you%20expected%3A%0A%0A"
                             "Device%20model%20and%20connection%20method%3A%0A%0A"
                             "Linux%20distribution%20and%20version%3A%0A%0A"
                             "Last%20visible%20error%3A%0A%0A"
                             "Please%20remove%20passwords%2C%20API%20secrets%2C%20OAuth%20tokens%2C%20personal%20paths"
                             "%2C%20and%20private%20filenames%20before%20sending."));
    ASSERT_TRUE(click(findItem(about, QStringLiteral("webLink"))));
    EXPECT_EQ(opener.opened.last().scheme(), QStringLiteral("https"));
}

// Takes the pane from standalone to coordinated and back, checking at each stage which blocks
// exist and what the store holds, and finally what is written to the configuration file.
TEST_F(StoredPanesTest, CoordinationPaneSwapsItsBlocksWithTheModeAndKeepsEnabled)
{
    withoutPhones();
    startShell();
    QQuickItem* pane = openPane(QStringLiteral("Coordination"));
    ASSERT_TRUE(pane);
    EXPECT_EQ(textOf(pane, "onlineLabel"), QStringLiteral("1 online"));
    EXPECT_TRUE(findItem(pane, QStringLiteral("standaloneBox")));
    EXPECT_FALSE(findItem(pane, QStringLiteral("coordinatorBox")));
    EXPECT_TRUE(findItem(pane, QStringLiteral("platformPlanBox")));

    // The Deployment segments, in order, and which of them is highlighted.
    const auto segments = [&] {
        QList<QQuickItem*> found;
        for (QQuickItem* item : itemsBelow(findItem(pane, QStringLiteral("deploymentPicker")))) {
            if (item->objectName().startsWith(QStringLiteral("mode:")))
                found.append(item);
        }
        return found;
    };
    // Returns the state of each segment in order, so one comparison catches a wrong choice as well
    // as two or no highlighted segments.
    const auto highlighted = [&] {
        QList<bool> checked;
        for (QQuickItem* segment : segments())
            checked.append(segment->property("checked").toBool());
        return checked;
    };
    ASSERT_EQ(segments().size(), 2);
    EXPECT_EQ(highlighted(), (QList<bool>{true, false}));
    // Pressing the chosen segment again keeps it chosen.
    ASSERT_TRUE(click(segments()[0]));
    EXPECT_EQ(highlighted(), (QList<bool>{true, false}));
    EXPECT_EQ(store->configuration().coordination.mode, CoordinationMode::standalone);

    // Noted before the switch, so the check below shows that changing the mode leaves `enabled` as
    // it was, whatever its default is.
    const bool enabled = store->configuration().coordination.enabled;
    ASSERT_TRUE(click(segments()[1]));
    EXPECT_EQ(highlighted(), (QList<bool>{false, true}));
    // The second press repeats the earlier check on the other segment: a chosen segment must not
    // toggle off.
    ASSERT_TRUE(click(segments()[1]));
    EXPECT_EQ(highlighted(), (QList<bool>{false, true}));
    EXPECT_EQ(store->configuration().coordination.mode, CoordinationMode::coordinated);
    EXPECT_EQ(store->configuration().coordination.enabled, enabled);
    EXPECT_FALSE(findItem(pane, QStringLiteral("standaloneBox")));
    QQuickItem* coordinator = findItem(pane, QStringLiteral("coordinatorBox"));
    ASSERT_TRUE(coordinator);
    EXPECT_TRUE(findItem(coordinator, QStringLiteral("coordinatorTile"))->property("online").toBool());
    EXPECT_TRUE(findText(coordinator, QStringLiteral("Healthy")));
    EXPECT_EQ(textOf(coordinator, "coordinatorNameField"), store->configuration().coordination.coordinatorName);
    EXPECT_EQ(textOf(coordinator, "coordinatorAddressField"), store->configuration().coordination.coordinatorAddress);
    // The seeded node is primary: no paired rows; the audit shows its header and one divider.
    EXPECT_TRUE(findItems(pane, QStringLiteral("nodeRow")).isEmpty());
    EXPECT_TRUE(findItem(pane, QStringLiteral("auditHeader")));
    EXPECT_EQ(findItems(pane, QStringLiteral("auditDivider")).size(), 1);
    EXPECT_TRUE(findItems(pane, QStringLiteral("clientRow")).isEmpty());
    EXPECT_TRUE(findItem(pane, QStringLiteral("safetyBox")));

    // Clearing the address stores an empty one; "Test Coordinator" twice gives two events, no row.
    type(findItem(coordinator, QStringLiteral("coordinatorAddressField")), QString());
    EXPECT_EQ(store->configuration().coordination.coordinatorAddress, QString());
    // Counted after the edits above, so only events caused by the button clicks make up the
    // difference.
    const qsizetype before = store->events().size();
    ASSERT_TRUE(click(findItem(coordinator, QStringLiteral("testCoordinatorButton"))));
    // Moves the test clock on, so the two requests are made at different times.
    clock.advance(1000);
    ASSERT_TRUE(click(findItem(coordinator, QStringLiteral("testCoordinatorButton"))));
    ASSERT_EQ(store->events().size(), before + 2);
    EXPECT_EQ(store->events()[0].message, QStringLiteral("Coordinator connection test requested"));
    EXPECT_EQ(store->events()[1].message, QStringLiteral("Coordinator connection test requested"));
    EXPECT_EQ(store->events()[0].severity, ActivityEvent::Severity::info);
    // Confirms the order of the list: the newer event comes first. Equal times would pass as well.
    EXPECT_GE(store->events()[0].timestamp, store->events()[1].timestamp);
    // Reads the ledger through a connection of its own, so it sees what was really stored. The
    // request belongs in the store's list but must not appear in the file.
    for (const ActivityEvent& event :
         KelvarroDatabase(supportFolder() + QStringLiteral("/Kelvarro.sqlite")).fetchEvents(500))
        EXPECT_NE(event.message, QStringLiteral("Coordinator connection test requested"));
    // A double-click is two clicks, as two quick clicks are: two requests, whatever their gap.
    QQuickItem* testButton = findItem(coordinator, QStringLiteral("testCoordinatorButton"));
    // QTest expects window coordinates, so the button's centre is mapped to the scene first. The
    // double-click has to add two more requests to the two above, hence before + 4.
    QTest::mouseDClick(testButton->window(), Qt::LeftButton, Qt::NoModifier,
                       testButton->mapToScene(QPointF(testButton->width() / 2, testButton->height() / 2)).toPoint());
    processEvents();
    EXPECT_EQ(store->events().size(), before + 4);

    EXPECT_EQ(shownSymbol(findItem(coordinator, QStringLiteral("testCoordinatorButton"))), "bolt.horizontal.circle");
    EXPECT_EQ(shownSymbol(findItem(pane, QStringLiteral("pairDeviceButton"))), "plus");
    ASSERT_TRUE(click(findItem(pane, QStringLiteral("pairDeviceButton"))));
    // The segment reads as on this platform; the file keeps the mode's stored text.
    const std::shared_ptr<int> writes = countWrites(configurationPath());
    ASSERT_TRUE(click(findItem(pane, QStringLiteral("mode:This Computer Only"))));
    EXPECT_EQ(highlighted(), (QList<bool>{true, false}));
    EXPECT_EQ(store->configuration().coordination.mode, CoordinationMode::standalone);
    EXPECT_FALSE(findItem(pane, QStringLiteral("coordinatorBox")));
    // Returning to standalone must not bring back the address that was cleared in coordinated
    // mode.
    EXPECT_EQ(store->configuration().coordination.coordinatorAddress, QString());
    // An earlier edit's save may land first: wait until none is pending, not for the first write.
    ASSERT_TRUE(settle([&] { return !store->savesPending(); }));
    // Not compared with 1, since the save of an earlier edit may be counted too.
    EXPECT_GT(*writes, 0);
    QFile saved(configurationPath());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The search is for exact text, with a space on either side of the colon, so a change in how
    // the file is laid out would fail here as well.
    EXPECT_TRUE(saved.readAll().contains("\"mode\" : \"This Mac Only\""));
}

// Calls the text functions directly on hand-made records. The fixed clock, US English locale and
// UTC zone keep the relative and written dates the same on any machine.
TEST(CoordinationRows, ClientAndNodeTexts)
{
    FixedClock clock(kStoreNow);
    const ui::Formatters format(clock, QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc());
    ClientConnectionRecord client;
    // Being online wins over the stored time: lastConnected is a day old, yet the text must be
    // "Online now".
    client.isOnline = true;
    client.lastConnected = kStoreNow.addDays(-1);
    // distantPast() stands for "no date". It gives an empty text for the first connection but
    // "Never" for the last one, as checked further down.
    client.firstConnected = distantPast();
    EXPECT_EQ(ui::clientLastConnectedText(client, format), QStringLiteral("Online now"));
    EXPECT_EQ(ui::clientFirstConnectedText(client, format), QString());
    EXPECT_EQ(ui::clientSourcesText(client), QStringLiteral("None yet"));
    client.isOnline = false;
    EXPECT_EQ(ui::clientLastConnectedText(client, format), QStringLiteral("yesterday"));
    client.lastConnected = distantPast();
    EXPECT_EQ(ui::clientLastConnectedText(client, format), QStringLiteral("Never"));
    client.firstConnected = QDateTime(QDate(2026, 1, 9), QTime(8, 0), QTimeZone::utc());
    EXPECT_EQ(ui::clientFirstConnectedText(client, format), QStringLiteral("First: Jan 9, 2026"));
    client.syncedSources = {QStringLiteral("Pixel"), QStringLiteral("Card A")};
    EXPECT_EQ(ui::clientSourcesText(client), QStringLiteral("Pixel · Card A"));

    CoordinationNode node;
    node.lastSeen = distantPast();
    EXPECT_EQ(ui::nodeStatusText(node, format), QStringLiteral("Not paired"));
    // 7200 seconds are two hours. The next check sets isOnline and leaves this time in place, so
    // the online state has to win here too.
    node.lastSeen = kStoreNow.addSecs(-7200);
    EXPECT_EQ(ui::nodeStatusText(node, format), QStringLiteral("Last seen 2 hours ago"));
    node.isOnline = true;
    EXPECT_EQ(ui::nodeStatusText(node, format), QStringLiteral("Online"));

    // iOS shares the desktop symbol with the other three; of the five platforms checked, Android
    // is the one that differs.
    for (NodePlatform platform : {NodePlatform::macOS, NodePlatform::windows, NodePlatform::linux, NodePlatform::iOS})
        EXPECT_EQ(ui::platformSymbol(platform), QStringLiteral("desktopcomputer"));
    EXPECT_EQ(ui::platformSymbol(NodePlatform::android), QStringLiteral("smartphone"));
    // Converting infinity to an integer is undefined in C++, so the function has to deal with it
    // before any such conversion.
    EXPECT_EQ(ui::wholeNumberText(std::numeric_limits<double>::infinity()), QStringLiteral("inf"));
}

} // namespace
} // namespace kelvarro::testing
