/*
 * Checks settings panes in the separate settings window by typing, clicking and answering a
 * scripted folder dialog. Each test begins with openSection(), which starts the shell, opens that
 * window and sets the `window` member that later key presses are sent to. The tests then compare
 * what the pane shows with what the store holds, including settings that are absent and a dialog
 * that is cancelled. The last one watches the configuration file and expects a burst of edits to
 * end in a single write.
 */
#include "ui/support/UiFixture.h"

#include <QQuickItem>
#include <QTest>

namespace kelvarro::testing {
namespace {

class SettingsPaneTest : public UiTest {
protected:
    // Starts the whole shell, so it is meant to be called once per test, before anything that uses
    // `window`.
    QQuickItem* openSection(const QString& title)
    {
        withoutPhones();
        startShell();
        shell->openSettingsWindow();
        window = shell->settingsWindow();
        // EXPECT_ is used because gtest's ASSERT_ macros need a function that returns void.
        EXPECT_TRUE(window && QTest::qWaitForWindowExposed(window));
        EXPECT_TRUE(click(findItem(window, QStringLiteral("settingsRow:") + title)));
        processEvents();
        return qvariant_cast<QQuickItem*>(findItem(window, QStringLiteral("settingsPane"))->property("item"));
    }
    QString text(QQuickItem* root, const char* name)
    {
        return findItem(root, QString::fromLatin1(name))->property("text").toString();
    }
    // Types into a field as a person does: select all, then the new text (or delete for none).
    void retype(QQuickItem* field, const QString& value)
    {
        field->forceActiveFocus();
        QTest::keySequence(window, QKeySequence::SelectAll);
        // Typing an empty text would leave the selected text in place, so the selection has to be
        // deleted instead.
        if (value.isEmpty())
            QTest::keyClick(window, Qt::Key_Delete);
        else
            typeAtOnce(window, value);
        processEvents();
    }

    // Null until openSection() has run; the typing helper and the tests send their keys here.
    QQuickWindow* window = nullptr;
};

TEST_F(SettingsPaneTest, VideoProcessingChoicesWithAbsentSettings)
{
    QQuickItem* pane = openSection(QStringLiteral("Video Processing"));
    ASSERT_TRUE(pane);
    // Neither setting stored yet, as in a configuration from before they existed.
    store->updateConfiguration([](AppConfiguration& c) {
        // The pane is already open, so it also has to follow when a stored value goes away.
        c.transcodeIncompatibleVideos.reset();
        c.transcodeDestination.reset();
    });
    processEvents();
    QQuickItem* toggle = findItem(pane, QStringLiteral("transcodeSwitch"));
    QQuickItem* catchUp = findItem(pane, QStringLiteral("catchUpVideos"));
    EXPECT_FALSE(toggle->property("checked").toBool());
    EXPECT_FALSE(catchUp->isEnabled());
    // The default folder is shown although nothing is stored, so the pane supplies it for display
    // only.
    EXPECT_EQ(text(pane, "destinationField"), "~/Movies/Kelvarro/Compatibility Videos");
    EXPECT_EQ(text(pane, "exampleLine"),
              "Example: " + home() + "/Movies/Kelvarro/Compatibility Videos/My Device/2026/08/VID_0001.mp4");
    EXPECT_FALSE(isShown(findItem(pane, QStringLiteral("videoStatus"))));
    EXPECT_TRUE(shownTexts(pane).contains("MP4 · hardware-accelerated HEVC when available"));
    // Reading wrote nothing.
    EXPECT_FALSE(store->configuration().transcodeIncompatibleVideos);
    EXPECT_FALSE(store->configuration().transcodeDestination);

    ASSERT_TRUE(click(toggle));
    EXPECT_EQ(store->configuration().transcodeIncompatibleVideos, true);
    EXPECT_TRUE(catchUp->isEnabled());

    retype(findItem(pane, QStringLiteral("destinationField")), QString());
    // An empty text is a stored value and not an absent one, so the default folder must not come
    // back. The example then starts with nothing: "" + "/My Device/2026/08/VID_0001.mp4".
    EXPECT_EQ(store->configuration().transcodeDestination, QString());
    EXPECT_EQ(text(pane, "destinationField"), "");
    EXPECT_EQ(text(pane, "exampleLine"), "Example: /My Device/2026/08/VID_0001.mp4");

    chooser.answers.push_back(home() + QStringLiteral("/Copies"));
    ASSERT_TRUE(click(findItem(pane, QStringLiteral("chooseDestination"))));
    EXPECT_EQ(store->configuration().transcodeDestination, home() + QStringLiteral("/Copies"));
    EXPECT_EQ(text(pane, "exampleLine"), "Example: " + home() + "/Copies/My Device/2026/08/VID_0001.mp4");
    // std::nullopt stands for a cancelled dialog, which must leave the chosen folder as it is.
    chooser.answers.push_back(std::nullopt);
    ASSERT_TRUE(click(findItem(pane, QStringLiteral("chooseDestination"))));
    EXPECT_EQ(store->configuration().transcodeDestination, home() + QStringLiteral("/Copies"));

    ASSERT_TRUE(click(catchUp));
    QQuickItem* status = findItem(pane, QStringLiteral("videoStatus"));
    // The progress text comes some time after the click, so the wait is for an item that is
    // visible and already contains " of ".
    ASSERT_TRUE(settle([&] {
        processEvents();
        return isShown(status) && status->property("text").toString().contains(" of ");
    }));

    ASSERT_TRUE(click(toggle));
    EXPECT_EQ(store->configuration().transcodeIncompatibleVideos, false);
    EXPECT_FALSE(catchUp->isEnabled());
}

TEST_F(SettingsPaneTest, DestinationEditorsShowTheirExamples)
{
    QQuickItem* pane = openSection(QStringLiteral("Destinations"));
    ASSERT_TRUE(pane);
    QStringList editors;
    for (QQuickItem* item : itemsBelow(pane)) {
        // "destinationEditor:" has 18 characters, so mid(18) leaves the rule's name. The list
        // keeps the order on the pane, which the comparison below checks too.
        if (item->objectName().startsWith(QStringLiteral("destinationEditor:")))
            editors << item->objectName().mid(18);
    }
    EXPECT_EQ(editors, (QStringList{"Photos", "RAW", "Video", "Other"}));

    QQuickItem* photos = findItem(pane, QStringLiteral("destinationEditor:Photos"));
    QQuickItem* other = findItem(pane, QStringLiteral("destinationEditor:Other"));
    EXPECT_EQ(findItem(photos, QStringLiteral("ruleIcon"))->property("symbol").toString(), "photo");
    // The date is taken in the test clock's zone, since around midnight the machine's own zone
    // could give another day.
    const QDate today = clock.now().toTimeZone(clock.timeZone()).date();
    // The month is padded to two digits, so August 2026 gives "2026/08".
    const QString month = QStringLiteral("%1/%2").arg(today.year()).arg(today.month(), 2, 10, QLatin1Char('0'));
    EXPECT_TRUE(text(photos, "examplePath").endsWith("/Photos/" + month + "/IMG_8432.JPG"))
        << text(photos, "examplePath").toStdString();
    EXPECT_TRUE(text(other, "examplePath").endsWith("/Extras/" + month + "/Sony_A7_IV/IMG_8432.XMP"));

    QQuickItem* templ = findItem(photos, QStringLiteral("templateField"));
    templ->forceActiveFocus();
    // End puts the cursor behind the existing template, so the new part is appended. It then
    // closes the whole path: on the 5th the example ends in "/05".
    QTest::keyClick(window, Qt::Key_End);
    typeAtOnce(window, QStringLiteral("/{day}"));
    processEvents();
    EXPECT_TRUE(text(photos, "examplePath").endsWith(QStringLiteral("/%1").arg(today.day(), 2, 10, QLatin1Char('0'))));

    ASSERT_TRUE(click(findItem(photos, QStringLiteral("ruleSwitch"))));
    // Switching a rule off dims its editor but keeps the fields usable, as the enabled root field
    // shows. Index 0 is Photos, the first editor in the list above.
    EXPECT_DOUBLE_EQ(photos->opacity(), 0.55);
    EXPECT_FALSE(store->configuration().destinations[0].enabled);
    EXPECT_TRUE(findItem(photos, QStringLiteral("rootField"))->isEnabled());

    chooser.answers.push_back(QStringLiteral("/srv/photos"));
    ASSERT_TRUE(click(findItem(photos, QStringLiteral("chooseRoot"))));
    EXPECT_EQ(text(photos, "rootField"), "/srv/photos");
    EXPECT_TRUE(text(photos, "examplePath").startsWith("/srv/photos/"));
    chooser.answers.push_back(std::nullopt);
    ASSERT_TRUE(click(findItem(photos, QStringLiteral("chooseRoot"))));
    EXPECT_EQ(text(photos, "rootField"), "/srv/photos");
}

TEST_F(SettingsPaneTest, TenFastEditsOfANameGiveOneSave)
{
    QQuickItem* pane = openSection(QStringLiteral("Services & Priority"));
    ASSERT_TRUE(pane);
    // Any save still pending from opening the pane has to land before counting starts, or it would
    // be counted as a write of its own.
    ASSERT_TRUE(settle([&] { return !store->savesPending(); }));
    const std::shared_ptr<int> writes = countWrites(configurationPath());
    QQuickItem* name = nullptr;
    // Several items may be called nameField, so the right one is picked by the text it shows.
    for (QQuickItem* item : itemsBelow(pane)) {
        if (item->objectName() == QLatin1String("nameField") && item->property("text").toString() == "Flickr")
            name = item;
    }
    ASSERT_TRUE(name);
    name->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_End);
    // These are ten characters, hence ten edits of the name in quick succession.
    typeAtOnce(window, QStringLiteral(" Family 10"));
    ASSERT_TRUE(settle([&] { return *writes > 0; }));
    // Nothing may be pending after the first write; otherwise a second one could follow after the
    // count is checked.
    EXPECT_FALSE(store->savesPending());
    EXPECT_EQ(*writes, 1);
    // Proves that all ten characters reached the store, so the single write is not the result of
    // lost edits.
    EXPECT_TRUE(std::any_of(store->configuration().services.begin(), store->configuration().services.end(),
                            [](const ServiceConfiguration& s) { return s.name == "Flickr Family 10"; }));
}

} // namespace
} // namespace kelvarro::testing
