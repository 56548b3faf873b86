/*
 * Exercises the Android panel of a device page against the fake phone: what it shows at first, how
 * choosing a connection method changes it and is saved, and how the setup assistant opens its
 * entries. The tests open the first device's page and look items up by object name. Many texts are
 * compared exactly, so a change to the fake phone's data or to the wording shows up here. Pop-ups
 * and saves follow a click with a delay, which is why the tests wait with settle().
 */
#include "DeviceUiFixture.h"

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

class AndroidPanelTest : public DeviceUiTest {
protected:
    // Picks an entry of the preferred-connection pop-up as a person does: open it, click the entry.
    bool pickMethod(const QString& text)
    {
        if (!press("methodPicker"))
            return false;
        QQuickItem* entry = nullptr;
        settle([&] {
            // The whole window is searched, not just the picker, because a pop-up's entries live
            // outside the control that opens it. Type, visibility and text together single out the
            // entry.
            for (QQuickItem* candidate : itemsBelow(mainWindow())) {
                if (candidate->inherits("QQuickAbstractButton") && isShown(candidate) &&
                    candidate->property("text").toString() == text) {
                    entry = candidate;
                    return true;
                }
            }
            return false;
        });
        // When the wait ends without a match, entry is still null and the method returns false
        // instead of clicking.
        return entry && click(entry);
    }
};

TEST_F(AndroidPanelTest, FirstSeenPhoneOffersAutomaticWithItsAssistantAndMethods)
{
    openDevicePage();
    QQuickItem* panel = item("androidPanel");
    // The panel is searched for folder rows further down, so the test stops here if it is absent.
    ASSERT_TRUE(panel);
    EXPECT_EQ(item("methodPicker")->property("displayText").toString(), "Automatic (recommended)");
    EXPECT_TRUE(textOf("connectionExplanation").startsWith("Kelvarro detects installed adapters"));
    EXPECT_TRUE(item("connectionAssistant"));
    EXPECT_FALSE(item("mtpNotice"));

    QStringList tags;
    for (QQuickItem* tag : findItems(item("availableMethods"), "tag"))
        tags << tag->property("text").toString();
    EXPECT_EQ(tags, (QStringList{"ADB over USB", "MacDroid File Provider", "OpenMTP / direct MTP", "ADB over Wi-Fi"}));

    // The two DCIM lines are checked by their labels only, without the counts beside them.
    const QStringList details = shownTexts(item("liveDetailsBox"));
    for (const char* expected :
         {"Live Phone Details", "Model", "Galaxy S22 Ultra · SM-S908B", "Software", "Android 14 · API 34", "Device ID",
          "R58M12345AB", "Connected", "Images in DCIM", "Videos in DCIM"}) {
        EXPECT_TRUE(details.contains(QString::fromUtf8(expected))) << expected << details.join('|').toStdString();
    }
    EXPECT_FALSE(item("storageBlock"));

    QStringList folders;
    for (QQuickItem* row : findItems(panel, "folderRow"))
        folders << row->property("text").toString();
    EXPECT_EQ(folders, (QStringList{"Camera", "Expert RAW", "Google Photos", "Screenshots"}));
    // Before any Android operation there is no transfer panel.
    EXPECT_FALSE(item("transferStatus"));
}

TEST_F(AndroidPanelTest, ChoosingAMethodWritesTheRegistryOnce)
{
    openDevicePage();
    // The phone's discovery saves the registry as well: only the choice's own write is counted.
    ASSERT_TRUE(settle([&] { return !store->savesPending(); }));
    // Counting starts only now, after the pending saves are done, and the total is read through
    // the returned handle as writes arrive.
    const auto writes = countWrites(registryPath());
    ASSERT_TRUE(pickMethod("ADB over USB"));
    EXPECT_EQ(firstDevice().androidConnectionMethod, AndroidConnectionMethod::adbUSB);
    EXPECT_TRUE(settle([&] { return item("connectionAssistant") == nullptr; }));
    EXPECT_TRUE(textOf("connectionExplanation").startsWith("Uses Android Debug Bridge over USB"));
    // Waiting for the first write alone could miss a second one queued behind it. That no save is
    // pending afterwards shows that the choice caused exactly one.
    ASSERT_TRUE(settle([&] { return *writes == 1; }));
    EXPECT_FALSE(store->savesPending());
    EXPECT_EQ(*writes, 1);

    ASSERT_TRUE(pickMethod("MTP (recommended)"));
    EXPECT_TRUE(settle([&] { return item("mtpNotice") != nullptr; }));
    // All shown texts are joined, so any additional text in the notice fails the check as well.
    EXPECT_EQ(shownTexts(item("mtpNotice")).join(""),
              "Quit OpenMTP, Commander One, and MacDroid before direct MTP connects; only one app can control that "
              "interface.");

    // Back to automatic: the assistant comes back with every detail closed.
    ASSERT_TRUE(pickMethod("Automatic (recommended)"));
    ASSERT_TRUE(settle([&] { return item("connectionAssistant") != nullptr; }));
    EXPECT_FALSE(item("adapterHelp"));
}

TEST_F(AndroidPanelTest, AssistantOpensOneAdapterAtATime)
{
    openDevicePage();
    const QList<QQuickItem*> buttons = findItems(item("connectionAssistant"), "adapterDetailsButton");
    // Buttons 0 and 2 are used by index below, so a wrong count must stop the test.
    ASSERT_EQ(buttons.size(), 4);
    QStringList statuses;
    for (QQuickItem* status : findItems(item("connectionAssistant"), "adapterStatus"))
        statuses << status->property("text").toString();
    // In the same order as the names below. The method is still automatic, and "Selected" marks
    // ADB over USB as the adapter it settled on.
    EXPECT_EQ(statuses, (QStringList{"Selected", "Ready fallback", "Busy", "Not paired"}));
    // One tooltip, four names: a screen reader tells the buttons apart.
    QStringList names;
    for (QQuickItem* button : buttons)
        names << accessibleName(button);
    EXPECT_EQ(names, (QStringList{"Setup details for ADB over USB", "Setup details for MacDroid File Provider",
                                  "Setup details for OpenMTP / direct MTP", "Setup details for ADB over Wi-Fi"}));

    ASSERT_TRUE(press(buttons[2]));
    EXPECT_TRUE(textOf("whatItIs").startsWith("What it is: The standard Android File Transfer protocol"));
    // The third entry is still open at this point. Finding a single adapterHelp after the click
    // proves that opening one entry closes the other.
    ASSERT_TRUE(press(buttons[0]));
    EXPECT_EQ(findItems(item("connectionAssistant"), "adapterHelp").size(), 1);
    EXPECT_TRUE(textOf("setupText").startsWith("Setup: Install Android Platform Tools"));
    // A second press on the same button closes its entry, leaving none open.
    ASSERT_TRUE(press(buttons[0]));
    EXPECT_FALSE(item("adapterHelp"));
}

} // namespace
