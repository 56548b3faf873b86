/*
 * Drives the main window through the shell: what the sidebar, dashboard and history show for a
 * given store, and how closing, reopening and shortcuts behave. A test first prepares its world
 * (phones, ADB, saved devices, ledger sessions, defaults or a configuration file), then calls
 * startShell(), and reads the result from named items, accessibility texts and the store. The
 * order matters, since the store and windows are built from what is there at the start. After a
 * click or a property change the tests process events or wait for a condition before they look
 * again. One test calls the latest-session function directly, without a window.
 */
#include "storage/Database.h"
#include "ui/common/SessionSummary.h"
#include "ui/shell/ShellModels.h"
#include "ui/shell/ShellPresenter.h"
#include "ui/support/UiFixture.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace kelvarro::testing {
namespace {

class MainWindowTest : public UiTest {};

TEST_F(MainWindowTest, FreshHomeWithoutPhoneOpensTheDashboard)
{
    withoutPhones();
    startShell();
    QQuickWindow* window = mainWindow();
    EXPECT_EQ(window->title(), QStringLiteral("Quorvel Kelvarro - automated backup"));
    EXPECT_EQ(window->size(), QSize(1120, 720));
    EXPECT_EQ(window->minimumSize(), QSize(960, 620));

    QQuickItem* dashboard = findItem(window, QStringLiteral("sidebarRow:dashboard"));
    ASSERT_TRUE(dashboard);
    EXPECT_TRUE(dashboard->property("selected").toBool());
    EXPECT_EQ(page()->objectName(), QStringLiteral("dashboardPage"));

    const QStringList texts = shownTexts(page());
    // The texts are UTF-8 because of the middle dots. They may appear in any order here; this only
    // asks that each one is somewhere on the page.
    for (const char* expected :
         {"Quorvel Kelvarro", "BETA 1.346", "move · sync · delete", "Monitoring for camera media", "Ready",
          "Set up your backup destinations", "Open Settings", "Devices", "Recent Backups",
          "Required services run in priority order", "No backups yet",
          "Insert a camera card containing a DCIM folder."})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_FALSE(findItem(page(), QStringLiteral("progressBar")));
    // Read out as a screen reader reads it: the card as one element, the badge by its text.
    EXPECT_TRUE(accessibleName(findItem(page(), QStringLiteral("setupCard")))
                    .startsWith(QStringLiteral("Set up your backup destinations. Review the local archive first")));
    EXPECT_EQ(accessibleName(findItem(page(), QStringLiteral("statusBadge"))), QStringLiteral("Ready"));
    EXPECT_EQ(accessibleName(findItem(page(), QStringLiteral("openSettingsButton"))), QStringLiteral("Open Settings"));
    EXPECT_EQ(accessibleName(dashboard), QStringLiteral("Dashboard"));
    EXPECT_TRUE(findItems(page(), QStringLiteral("deviceCard")).isEmpty());
    EXPECT_TRUE(findItems(page(), QStringLiteral("sessionRow")).isEmpty());
    EXPECT_TRUE(findItems(window->contentItem(), QStringLiteral("warningLine")).isEmpty());

    // The sidebar: the fixed rows in order, no device rows.
    QStringList sidebar = shownTexts(findItem(window, QStringLiteral("sidebar")));
    // The list is compared whole, so a device row would fail the test by adding its name and state
    // after "Devices".
    EXPECT_EQ(sidebar, (QStringList{"Dashboard", "Devices", "Library", "Backup History", "Activity",
                                    "Help & User Guide", "Configuration", "Settings"}));
}

TEST_F(MainWindowTest, OpenSettingsOnTheSetupCardSelectsTheSettingsPage)
{
    withoutPhones();
    startShell();
    ASSERT_TRUE(click(findItem(page(), QStringLiteral("openSettingsButton"))));
    EXPECT_EQ(mainWindow()->property("selection").toString(), QStringLiteral("settings"));
    EXPECT_TRUE(findItem(mainWindow(), QStringLiteral("sidebarRow:settings"))->property("selected").toBool());
    EXPECT_FALSE(findItem(mainWindow(), QStringLiteral("sidebarRow:dashboard"))->property("selected").toBool());
    // page() is asked again after the click, because the dashboard it gave before has been
    // replaced by the settings page.
    ASSERT_TRUE(page());
    EXPECT_EQ(page()->objectName(), QStringLiteral("settingsView"));
    EXPECT_EQ(page()->property("selection").toString(), QStringLiteral("Services & Priority"));
    EXPECT_EQ(shell->settingsWindow(), nullptr); // the settings page, not the settings window
}

TEST_F(MainWindowTest, NoRowSelectedStillShowsTheDashboard)
{
    withoutPhones();
    startShell();
    ASSERT_TRUE(selectSidebarRow(QStringLiteral("help")));
    EXPECT_EQ(page()->objectName(), QStringLiteral("helpPage"));
    // The property is set directly, since the state under test is an empty key that belongs to no
    // row. The help page is opened first, so the dashboard seen afterwards is a real change and
    // not the page from the start.
    mainWindow()->setProperty("selection", QString());
    processEvents();
    EXPECT_EQ(page()->objectName(), QStringLiteral("dashboardPage"));
    for (QQuickItem* item : itemsBelow(findItem(mainWindow(), QStringLiteral("sidebar")))) {
        if (item->objectName().startsWith(QStringLiteral("sidebarRow:"))) {
            EXPECT_FALSE(item->property("selected").toBool()) << item->objectName().toStdString();
        }
    }
}

// The reason deletion is refused shows where the configuration warnings show, until the user's
// change of the services is saved.
TEST_F(MainWindowTest, AnUnreadableConfigurationSaysOnTheSetupCardThatDeletionIsBlocked)
{
    withoutPhones();
    // With the first setup marked as done, the card has to come from the warning and not from a
    // missing setup.
    defaults.setBool(QStringLiteral("completedInitialDestinationSetup"), true);
    // The JSON stops inside the services list, so it cannot be parsed. It has to be on disk before
    // startShell() for the store to meet it while loading.
    writeFile(configurationPath(), "{ \"services\": [");
    startShell();
    const QString held = QStringLiteral("• ") + AppStore::deletionHeldWarning();
    // Collects the lines afresh on each call, so the same helper serves before and after the
    // change, when the page may hold other items.
    const auto lines = [this] {
        QStringList texts;
        for (QQuickItem* line : findItems(page(), QStringLiteral("warningLine")))
            texts.append(line->property("text").toString());
        return texts;
    };
    ASSERT_TRUE(findItem(page(), QStringLiteral("setupCard")));
    // value(0) gives an empty string when there are no lines, which fails the comparison instead
    // of reading past the end. It also requires this warning to be the first line.
    EXPECT_EQ(lines().value(0), held);

    // Counting starts before the change, so that its write cannot be missed.
    auto writes = countWrites(configurationPath());
    // Flipping the flag makes a real change whichever value the service starts with, so there is
    // something to save.
    store->updateConfiguration(
        [](AppConfiguration& c) { c.services[1].isRequiredForDeletion = !c.services[1].isRequiredForDeletion; });
    // The warning may go once the change is saved, so the test waits for the write to the file and
    // then lets the page catch up before it reads the lines.
    ASSERT_TRUE(waitUntil([&] { return *writes == 1; }));
    processEvents();
    EXPECT_FALSE(lines().contains(held));
}

TEST_F(MainWindowTest, WarningsShowTheSetupCardWithOneBulletEachInTheStoresOrder)
{
    withoutPhones();
    defaults.setBool(QStringLiteral("completedInitialDestinationSetup"), true);
    startShell();
    EXPECT_FALSE(store->needsInitialSetup());
    // The start may already give warnings, and then those are used as they are. Without any, the
    // card must be absent first, and the block below produces a warning, so both paths reach the
    // comparison with something to show.
    if (store->configurationWarnings().isEmpty()) {
        EXPECT_FALSE(findItem(page(), QStringLiteral("setupCard")));
        // An enabled storage service without a mounted folder gives warnings.
        store->updateConfiguration([](AppConfiguration& configuration) {
            for (ServiceConfiguration& service : configuration.services) {
                if (service.kind == ServiceKind::storage) {
                    service.isEnabled = true;
                    service.destination = QStringLiteral("/nonexistent-volume/NAS");
                }
            }
        });
        // The warnings are worked out again here, after the change, and the page is given time to
        // follow before its lines are read.
        store->validateConfiguration();
        processEvents();
    }
    const QStringList warnings = store->configurationWarnings();
    // Without this check two empty lists would compare equal and the test would pass without
    // having seen a warning.
    ASSERT_FALSE(warnings.isEmpty());
    ASSERT_TRUE(findItem(page(), QStringLiteral("setupCard")));
    QStringList lines;
    for (QQuickItem* line : findItems(page(), QStringLiteral("warningLine")))
        lines.append(line->property("text").toString());
    QStringList expected;
    for (const QString& warning : warnings)
        expected.append(QStringLiteral("• ") + warning);
    // Comparing the lists whole covers the order, the number of lines and the bullet in front of
    // each warning.
    EXPECT_EQ(lines, expected);
}

TEST_F(MainWindowTest, AdbNoticeOnlyWithoutAdbInTheLinuxWording)
{
    withoutPhones();
    startShell();
    EXPECT_TRUE(store->adbAvailable());
    EXPECT_FALSE(findItem(page(), QStringLiteral("adbNotice")));
    // The shell goes before the store whose contents its windows show. Both must be gone so that
    // the second startShell() begins anew.
    shell.reset();
    store.reset();

    // Set before the start, because the store reports whether ADB is there from what it finds
    // then.
    withoutADB = true;
    startShell();
    EXPECT_FALSE(store->adbAvailable());
    QQuickItem* notice = findItem(page(), QStringLiteral("adbNotice"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(findText(notice, QStringLiteral("Android Platform Tools are required for Android devices")));
    const QString text = findItem(notice, QStringLiteral("adbNoticeText"))->property("plainText").toString();
    EXPECT_EQ(text,
              QStringLiteral("Install ADB with Debian's adb package (sudo apt install adb) or Android Studio, then "
                             "relaunch Kelvarro. ADB detects the device, scans media, verifies hashes on the "
                             "device, copies files, and performs confirmed source deletion."));
    EXPECT_EQ(accessibleName(findItem(notice, QStringLiteral("adbNoticeText"))), text);
    // The start-up event gives the same advice.
    bool eventNamesPackage = false;
    // The |= keeps the result true once one event matches, so the advice may stand anywhere in the
    // list of events.
    for (const ActivityEvent& event : store->events())
        eventNamesPackage |= event.message.contains(QStringLiteral("sudo apt install adb"));
    EXPECT_TRUE(eventNamesPackage);
    // Between the setup card and the device heading.
    const QList<QQuickItem*> order = itemsBelow(page());
    EXPECT_LT(order.indexOf(findItem(page(), QStringLiteral("setupCard"))), order.indexOf(notice));
    EXPECT_LT(order.indexOf(notice), order.indexOf(findItem(page(), QStringLiteral("deviceGrid"))));
}

TEST_F(MainWindowTest, SidebarListsConnectedThenOfflinePhonesWithTheirAccessibility)
{
    // One day before the store's time, which the offline card below words as "Last seen
    // yesterday".
    const CameraDevice old = offlineDevice(QStringLiteral("Old Pixel"), kStoreNow.addDays(-1));
    writeRegistry({old});
    startShell();
    // Two devices are expected: the saved one from the registry and the connected fake phone,
    // which is found some time after the start. Hence the wait.
    ASSERT_TRUE(settle([&] { return store->devices().size() == 2; }));
    processEvents();

    QQuickItem* sidebar = findItem(mainWindow(), QStringLiteral("sidebar"));
    QList<QQuickItem*> rows;
    for (QQuickItem* item : itemsBelow(sidebar)) {
        if (item->objectName().startsWith(QStringLiteral("sidebarRow:device:")) && isShown(item))
            rows.append(item);
    }
    // The checks below index both rows, so a wrong count has to end the test here.
    ASSERT_EQ(rows.size(), 2);
    const CameraDevice& connected = store->devices().at(0);
    ASSERT_TRUE(connected.isConnected);
    EXPECT_EQ(rows[0]->objectName(),
              QStringLiteral("sidebarRow:device:") + connected.id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(shownTexts(rows[0]), (QStringList{connected.displayName, QStringLiteral("Connected")}));
    EXPECT_EQ(shownTexts(rows[1]), (QStringList{QStringLiteral("Old Pixel"), QStringLiteral("Offline")}));
    EXPECT_EQ(accessibleName(rows[0]), connected.displayName + QStringLiteral(", connected"));
    EXPECT_EQ(accessibleDescription(rows[0]), QStringLiteral("Open device details and backup controls"));
    EXPECT_EQ(accessibleName(rows[1]), QStringLiteral("Old Pixel, offline"));
    EXPECT_EQ(accessibleDescription(rows[1]), QStringLiteral("Open saved device history and details"));
    EXPECT_EQ(findItem(rows[0], QStringLiteral("statusDot"))->property("color").value<QColor>(), QColor("#28a745"));
    // The offline dot need only differ from the connected green; its exact colour is left open.
    EXPECT_NE(findItem(rows[1], QStringLiteral("statusDot"))->property("color").value<QColor>(), QColor("#28a745"));

    // The dashboard's cards in the same order: waiting count for the connected one, last seen for
    // the offline one.
    const QList<QQuickItem*> cards = findItems(page(), QStringLiteral("deviceCard"));
    ASSERT_EQ(cards.size(), 2);
    // The expected count is read from the store, so the test does not depend on how many files the
    // fake phone holds.
    EXPECT_EQ(findItem(cards[0], QStringLiteral("waitingLine"))->property("text").toString(),
              QStringLiteral("%1 files waiting").arg(connected.filesWaiting));
    EXPECT_EQ(findItem(cards[1], QStringLiteral("waitingLine"))->property("text").toString(),
              QStringLiteral("Last seen yesterday"));
    EXPECT_EQ(findItem(cards[1], QStringLiteral("deviceName"))->property("text").toString(),
              QStringLiteral("Old Pixel"));

    // Choosing a row selects it.
    ASSERT_TRUE(click(rows[1]));
    EXPECT_EQ(mainWindow()->property("selection").toString(),
              QStringLiteral("device:") + old.id.toString(QUuid::WithoutBraces));
    EXPECT_TRUE(rows[1]->property("selected").toBool());
}

TEST_F(MainWindowTest, APhonePluggedInAfterStartUpAppearsAfterProbeAgainOnTheDashboard)
{
    withoutPhones();
    startShell();
    // Both items are kept for the whole test: the notice to see it disappear, and the button to
    // press it a second time when a device is listed.
    QQuickItem* empty = findItem(page(), QStringLiteral("noDevices"));
    QQuickItem* probe = findItem(page(), QStringLiteral("dashboardProbeAgainButton"));
    ASSERT_TRUE(empty && probe);
    EXPECT_TRUE(isShown(empty));
    EXPECT_TRUE(shownTexts(empty).contains(
        QStringLiteral("Connect the phone by USB with USB debugging allowed, then press Probe Again.")));
    EXPECT_EQ(accessibleName(probe), QStringLiteral("Probe Again"));

    // The phone is made available only after the start, so the card awaited below has to come from
    // the press.
    phone.listAddedDevices();
    ASSERT_TRUE(click(probe));
    ASSERT_TRUE(settle([&] { return findItems(page(), QStringLiteral("deviceCard")).size() == 1; }));
    processEvents();
    EXPECT_FALSE(isShown(empty));
    // value(0) gives a default device when the list is empty, so the checks below fail rather than
    // read past the end.
    const CameraDevice found = store->devices().value(0);
    EXPECT_TRUE(found.isConnected);
    EXPECT_TRUE(findItem(mainWindow(), QStringLiteral("sidebarRow:device:") + found.id.toString(QUuid::WithoutBraces)));

    // The same action with a device listed: unplugging shows on the next press.
    withoutPhones();
    ASSERT_TRUE(isShown(probe));
    ASSERT_TRUE(click(probe));
    // The probe finishes some time after the click, so the changed state is waited for and not
    // read at once.
    ASSERT_TRUE(settle([&] { return !store->devices().value(0).isConnected; }));
}

TEST_F(MainWindowTest, EachChosenRowShowsItsOwnPageAfterADevicePage)
{
    startShell();
    ASSERT_TRUE(settle([&] { return !store->devices().isEmpty(); }));
    const QString device = QStringLiteral("device:") + store->devices().front().id.toString(QUuid::WithoutBraces);
    // The device comes twice, so its page is left once for help and once for history, and is also
    // entered again from the settings.
    const std::pair<QString, const char*> choices[] = {{device, "devicePage"},
                                                       {QStringLiteral("help"), "helpPage"},
                                                       {QStringLiteral("settings"), "settingsView"},
                                                       {device, "devicePage"},
                                                       {QStringLiteral("history"), "historyPage"}};
    for (const auto& [key, pageName] : choices) {
        ASSERT_TRUE(selectSidebarRow(key));
        EXPECT_EQ(page()->objectName(), QString::fromLatin1(pageName)) << key.toStdString();
    }
}

TEST_F(MainWindowTest, SevenSessionsGiveTheFiveNewestRows)
{
    withoutPhones();
    CameraDevice device = offlineDevice(QStringLiteral("Galaxy"), kStoreNow.addDays(-2));
    writeRegistry({device});
    QList<BackupSession> sessions;
    for (int i = 0; i < 7; ++i) {
        // Session i starts 7 - i hours before now with 100 + i files and i + 1 million bytes. The
        // last one, i = 6, is therefore an hour old with 106 files and 7 MB. They are added oldest
        // first, so the newest-first rows cannot simply follow the order of adding.
        BackupSession session = sessionOf(device, kStoreNow.addSecs(-3600 * (7 - i)), 100 + i, 1'000'000LL * (i + 1));
        session.imageCount = i;
        session.videoCount = i % 2;
        // Only the newest session has a failed file and an output format, which gives it the
        // warning symbol and the MP4 badge.
        session.filesFailed = i == 6 ? 1 : 0;
        session.outputFormats = i == 6 ? QStringList{QStringLiteral("MP4")} : QStringList{};
        sessions.append(session);
    }
    // The ledger is filled before the start, because the store is expected to have loaded the
    // sessions right after it.
    addLedgerSessions(device, sessions);
    startShell();
    ASSERT_EQ(store->sessions().size(), 7);

    const QList<QQuickItem*> rows = findItems(page(), QStringLiteral("sessionRow"));
    // The five rows are sessions 6 down to 2, so the last row shows 100 + 2 = 102 files and, with
    // no failure, the check mark.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_FALSE(findItem(page(), QStringLiteral("noBackups")));
    // Newest first: the session that started an hour before now.
    EXPECT_EQ(shownTexts(rows[0]).mid(0, 4),
              (QStringList{QStringLiteral("Galaxy"), QStringLiteral("Mar 5, 2026 at 8:04 AM"),
                           QStringLiteral("106 files"), QStringLiteral("7 MB")}));
    EXPECT_EQ(findItem(rows[0], QStringLiteral("outcomeIcon"))->property("symbol").toString(),
              QStringLiteral("exclamationmark.triangle.fill"));
    QStringList badges;
    for (QQuickItem* badge : findItems(rows[0], QStringLiteral("badge")))
        badges.append(accessibleName(badge));
    // Session 6 has 6 images and 6 % 2 = 0 videos, so there is an image badge and none for videos.
    EXPECT_EQ(badges, (QStringList{QStringLiteral("Images"), QStringLiteral("MP4")}));
    EXPECT_EQ(findItem(rows[4], QStringLiteral("filesText"))->property("text").toString(), QStringLiteral("102 files"));
    EXPECT_EQ(findItem(rows[4], QStringLiteral("outcomeIcon"))->property("symbol").toString(),
              QStringLiteral("checkmark.circle.fill"));

    // The device card summarises the newest session.
    QQuickItem* card = findItem(page(), QStringLiteral("deviceCard"));
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->property("hasLatest").toBool());
    EXPECT_TRUE(findText(card, QStringLiteral("6 images")));
    EXPECT_TRUE(findText(card, QStringLiteral("MP4")));
}

// The history tells a run that never finished from a finished one, on the screen and to a screen
// reader, at the smallest window and a larger one; the ledger's rows stay as they were.
TEST_F(MainWindowTest, TheHistoryShowsARunThatNeverFinishedAsInterrupted)
{
    withoutPhones();
    CameraDevice device = offlineDevice(QStringLiteral("Galaxy"), kStoreNow.addDays(-2));
    writeRegistry({device});
    // Two hours old, so it comes below the other run. Its review status must not make it look
    // interrupted: it keeps the check mark.
    BackupSession finished = sessionOf(device, kStoreNow.addSecs(-7200), 6, 823'000);
    finished.status = BackupStatus::review;
    BackupSession cancelled = sessionOf(device, kStoreNow.addSecs(-3600), 6, 823'000);
    // No finish time together with a status that still says backing up is how a run that never
    // ended stands in the ledger.
    cancelled.finishedAt.reset();
    cancelled.status = BackupStatus::backingUp;
    addLedgerSessions(device, {finished, cancelled});
    startShell();
    ASSERT_EQ(store->sessions().size(), 2);
    // The whole session is compared, so loading may change neither the status nor the missing
    // finish time. Being the newer one, it comes first.
    EXPECT_EQ(store->sessions()[0], cancelled);
    ASSERT_TRUE(selectSidebarRow(QStringLiteral("history")));

    for (const QSize size : {QSize(960, 620), QSize(1120, 720)}) {
        SCOPED_TRACE(size.width());
        mainWindow()->resize(size);
        processEvents();
        // The rows are looked up again for each size, so the checks do not rely on items from
        // before the resize.
        const QList<QQuickItem*> rows = findItems(page(), QStringLiteral("sessionRow"));
        ASSERT_EQ(rows.size(), 2);
        QQuickItem* interrupted = findItem(rows[0], QStringLiteral("interrupted"));
        ASSERT_TRUE(interrupted && isShown(interrupted));
        EXPECT_EQ(interrupted->property("text").toString(), QStringLiteral("Interrupted"));
        // Whole, beside the start and inside its row.
        EXPECT_LE(interrupted->property("implicitWidth").toReal(), interrupted->width() + 0.5);
        // Everything is measured in the row's coordinates, as the items may have different
        // parents. The label must begin after the start time ends and end before the file count
        // begins.
        const QRectF at =
            interrupted->mapRectToItem(rows[0], QRectF(0, 0, interrupted->width(), interrupted->height()));
        EXPECT_LE(at.right(), findItem(rows[0], QStringLiteral("filesText"))->mapToItem(rows[0], QPointF(0, 0)).x());
        QQuickItem* started = findItem(rows[0], QStringLiteral("startedAt"));
        // The label must not squeeze the start time into a second line, even at 960 wide.
        EXPECT_EQ(started->property("lineCount").toInt(), 1);
        EXPECT_GE(at.left(), started->mapToItem(rows[0], QPointF(started->width(), 0)).x());
        EXPECT_EQ(findItem(rows[0], QStringLiteral("outcomeIcon"))->property("symbol").toString(),
                  QStringLiteral("xmark.circle"));
        // Read out, the state comes right after the device name; 823,000 bytes are worded as 823
        // KB, in steps of a thousand.
        EXPECT_EQ(accessibleName(rows[0]),
                  QStringLiteral("Galaxy, Interrupted, Mar 5, 2026 at 8:04 AM, 6 files, 823 KB"));

        EXPECT_FALSE(isShown(findItem(rows[1], QStringLiteral("interrupted"))));
        EXPECT_FALSE(shownTexts(rows[1]).contains(QStringLiteral("Interrupted")));
        EXPECT_EQ(findItem(rows[1], QStringLiteral("outcomeIcon"))->property("symbol").toString(),
                  QStringLiteral("checkmark.circle.fill"));
        EXPECT_EQ(accessibleName(rows[1]), QStringLiteral("Galaxy, Mar 5, 2026 at 7:04 AM, 6 files, 823 KB"));
    }
    // A separate database object reads the ledger file itself, so this checks what is stored and
    // not what the running store holds in memory.
    KelvarroDatabase ledger(supportFolder() + QStringLiteral("/Kelvarro.sqlite"));
    EXPECT_EQ(ledger.fetchSession(cancelled.id), cancelled);
}

// Needs no fixture, since the function works on a plain list of sessions and a device id.
TEST(LatestSession, LatestStartWinsAndTiesGoToTheFirstInStoreOrder)
{
    const CameraDevice device = offlineDevice(QStringLiteral("Galaxy"), kStoreNow);
    const CameraDevice other = offlineDevice(QStringLiteral("Other"), kStoreNow);
    const BackupSession older = sessionOf(device, kStoreNow.addSecs(-600), 1);
    const BackupSession tieFirst = sessionOf(device, kStoreNow.addSecs(-60), 2);
    const BackupSession tieSecond = sessionOf(device, kStoreNow.addSecs(-60), 3);
    // This session starts later than the others, so it would win for the first device if sessions
    // were not matched by device.
    const BackupSession foreign = sessionOf(other, kStoreNow, 4);
    // The store's order is not necessarily by start time.
    const QList<BackupSession> store{older, foreign, tieFirst, tieSecond};
    EXPECT_EQ(ui::latestSession(store, device.id)->id, tieFirst.id);
    // With the two equal starts swapped, the other one wins, so the place in the list decides and
    // not the file count.
    EXPECT_EQ(ui::latestSession({tieSecond, older, tieFirst}, device.id)->id, tieSecond.id);
    EXPECT_EQ(ui::latestSession(store, other.id)->id, foreign.id);
    // An id without sessions gives an empty optional.
    EXPECT_FALSE(ui::latestSession(store, QUuid::createUuid()).has_value());
}

TEST_F(MainWindowTest, ADeviceWithoutSessionsHasNoMediaSummary)
{
    withoutPhones();
    writeRegistry({offlineDevice(QStringLiteral("Galaxy"), kStoreNow.addDays(-2))});
    startShell();
    QQuickItem* card = findItem(page(), QStringLiteral("deviceCard"));
    ASSERT_TRUE(card);
    EXPECT_FALSE(card->property("hasLatest").toBool());
    // The media summary must be missing altogether, not just empty.
    EXPECT_FALSE(findItem(card, QStringLiteral("mediaCounts")));
    EXPECT_EQ(findItem(card, QStringLiteral("waitingLine"))->property("text").toString(),
              QStringLiteral("Last seen 2 days ago"));
}

TEST_F(MainWindowTest, EachCardShowsItsDevicesPictureOrElseItsSymbol)
{
    withoutPhones();
    // The folder and the picture in it are deleted when this object goes out of scope, so it has
    // to live until the cards have been checked.
    QTemporaryDir folder;
    const QString own = folder.filePath(QStringLiteral("mine.png"));
    QImage image(QSize(8, 6), QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(own));
    // This local name hides the fixture's fake phone for the rest of the test.
    CameraDevice phone = offlineDevice(QStringLiteral("Galaxy"), kStoreNow);
    CameraDevice camera = offlineDevice(QStringLiteral("Camera"), kStoreNow);
    camera.category = DeviceCategory::camera;
    CameraDevice pictured = offlineDevice(QStringLiteral("Pictured"), kStoreNow);
    pictured.customImagePath = own;
    // The cards are expected in the order written here, which is also the order of the table
    // below.
    writeRegistry({phone, camera, pictured});
    startShell();

    const QList<QQuickItem*> cards = findItems(page(), QStringLiteral("deviceCard"));
    ASSERT_EQ(cards.size(), 3);
    // Either the picture or the symbol is shown, never both.
    const struct {
        QUrl image;
        QString symbol;
    } shown[] = {
        {{}, QStringLiteral("smartphone")}, {ui::defaultCameraPictureUrl(), {}}, {QUrl::fromLocalFile(own), {}}};
    for (int i = 0; i < 3; ++i) {
        const QQuickItem* picture = findItem(cards[i], QStringLiteral("deviceImage"));
        const QQuickItem* symbol = findItem(cards[i], QStringLiteral("deviceSymbol"));
        // A missing item counts as an empty value, so each pair of checks also demands that the
        // other kind is absent. For the camera, index 1, the picture must be the default one and
        // the symbol empty.
        EXPECT_EQ(picture ? picture->property("source").toUrl() : QUrl(), shown[i].image) << i;
        EXPECT_EQ(symbol ? symbol->property("symbol").toString() : QString(), shown[i].symbol) << i;
    }
}

TEST_F(MainWindowTest, ClosingWithoutATrayQuits)
{
    withoutPhones();
    startShell(/*trayAvailable=*/false);
    mainWindow()->close();
    processEvents();
    // Without a tray there is nothing left to reopen the window from, so closing it must ask to
    // quit, exactly once.
    EXPECT_EQ(quitRequests, 1);
}

TEST_F(MainWindowTest, ReopeningTheMainWindowKeepsTheSameStore)
{
    withoutPhones();
    startShell(/*trayAvailable=*/true);
    // The start records its events once. The same number after reopening shows that the window was
    // built again without a second start of the store.
    const qsizetype startupEvents = store->events().size();
    // A QPointer turns null when its object is destroyed, which tells a deleted window from a
    // hidden one. Events are processed after closing so that a deferred deletion can take place.
    QPointer<QQuickWindow> first = mainWindow();
    // Leaving the dashboard first makes the later check mean something: the rebuilt window starts
    // on the dashboard and does not take over the old selection.
    ASSERT_TRUE(selectSidebarRow(QStringLiteral("help")));
    first->close();
    processEvents();
    EXPECT_EQ(quitRequests, 0);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(mainWindow(), nullptr);

    // The panel's "Open Kelvarro" builds the window again, on the dashboard, on the same store.
    shell->togglePanel(QPoint(100, 0));
    QQuickWindow* panel = shell->panel();
    ASSERT_TRUE(panel && panel->isVisible());
    ASSERT_TRUE(click(findItem(panel, QStringLiteral("openKelvarroButton"))));
    ASSERT_TRUE(mainWindow());
    EXPECT_TRUE(mainWindow()->isVisible());
    EXPECT_EQ(mainWindow()->property("selection").toString(), QStringLiteral("dashboard"));
    EXPECT_EQ(store->events().size(), startupEvents);
    EXPECT_TRUE(findText(page(), QStringLiteral("No backups yet")));
}

TEST_F(MainWindowTest, CtrlQQuitsAndCtrlOOpensTheMainWindow)
{
    withoutPhones();
    startShell(/*trayAvailable=*/true);
    // Once the main window is closed, this window remains to receive the shortcut. The test waits
    // until it is exposed before sending keys to it.
    shell->openSettingsWindow();
    QQuickWindow* settings = shell->settingsWindow();
    ASSERT_TRUE(settings && QTest::qWaitForWindowExposed(settings));
    // With a tray, closing does not ask to quit, so the single request counted at the end comes
    // from Ctrl+Q.
    mainWindow()->close();
    processEvents();
    ASSERT_EQ(mainWindow(), nullptr);
    QTest::keyClick(settings, Qt::Key_O, Qt::ControlModifier);
    processEvents();
    ASSERT_TRUE(mainWindow());
    // Sent to the rebuilt main window, so the shortcut has to work in a window opened after the
    // start too.
    QTest::keyClick(mainWindow(), Qt::Key_Q, Qt::ControlModifier);
    processEvents();
    EXPECT_EQ(quitRequests, 1);
}

} // namespace
} // namespace kelvarro::testing
