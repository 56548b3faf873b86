/*
 * Drives the device page through the running user interface: a test opens the page, finds items by
 * object name, then reads the texts shown or presses buttons and looks at the store. Renaming an
 * item therefore breaks these tests even if the page looks the same. Where the interface or a save
 * may lag behind an action, settle() waits for the condition before the next check relies on it.
 */
#include "DeviceUiFixture.h"

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

class DevicePageTest : public DeviceUiTest {};

TEST_F(DevicePageTest, KnownModelShowsItsFactsAndThePhonePanel)
{
    QQuickItem* devicePage = openDevicePage();
    ASSERT_TRUE(devicePage);
    EXPECT_EQ(devicePage->objectName(), "devicePage");
    EXPECT_EQ(textOf("nicknameField"), "Samsung Galaxy S22 Ultra");
    EXPECT_EQ(textOf("manufacturerModel"), "Samsung · Galaxy S22 Ultra · SM-S908B");
    EXPECT_EQ(textOf("connectionWord"), "Connected");

    const QStringList texts = shownTexts(item("factsBox"));
    EXPECT_EQ(texts.first(), "Device & Camera Facts");
    for (const char* expected : {"Introduced", "2022", "RAW photos", "Yes · DNG, Expert RAW", "Storage seen", "512 GB",
                                 "Video formats", "MP4, HEVC", "Card type", "No removable memory-card slot"}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    }
    // These two rows belong to the camera form of the facts; the phone shows "Storage seen" in
    // place of "Card sizes seen".
    EXPECT_FALSE(texts.contains("Recommended"));
    EXPECT_FALSE(texts.contains("Card sizes seen"));

    EXPECT_TRUE(item("androidPanel"));
    EXPECT_EQ(textOf("volumeUUID"), kSerial);
    EXPECT_EQ(textOf("lastSeen"), shell->context().formatters().longDateShortTime(kStoreNow));
    // Nothing has been backed up yet, so the box is left out altogether and the history has no
    // rows.
    EXPECT_FALSE(item("lastBackupBox"));
    EXPECT_TRUE(findItems(devicePage, "sessionRow").isEmpty());
}

// At the window's minimum size the nickname shows whole from its first letter, and each fact's
// name starts beside its icon at the column's leading edge.
TEST_F(DevicePageTest, TheHeaderAndTheFactNamesAtTheMinimumWindowSize)
{
    startShell();
    // The window is resized before the page is opened, so the page is laid out at the small size
    // from the start.
    mainWindow()->resize(960, 620);
    openDevicePage();
    QQuickItem* field = item("nicknameField");
    ASSERT_TRUE(field);
    // Until the layout has given the field a width, the room computed below would be zero or
    // negative.
    ASSERT_TRUE(settle([&] { return field->width() > 0; }));
    const qreal room =
        field->width() - field->property("leftPadding").toReal() - field->property("rightPadding").toReal();
    // Text wider than the room between the paddings would be cut or scrolled. Half a pixel is
    // allowed for rounding.
    EXPECT_LE(field->property("contentWidth").toReal(), room + 0.5);
    QRectF first;
    ASSERT_TRUE(QMetaObject::invokeMethod(field, "positionToRectangle", Q_RETURN_ARG(QRectF, first), Q_ARG(int, 0)));
    // The first character must not lie left of the padding, as it would if the field had scrolled
    // towards the end of the name.
    EXPECT_GE(first.x(), field->property("leftPadding").toReal() - 0.5);

    const QList<QQuickItem*> names = findItems(item("factsBox"), "factName");
    ASSERT_FALSE(names.isEmpty());
    const qreal left = names.first()->mapToScene(QPointF()).x();
    for (QQuickItem* name : names) {
        EXPECT_EQ(name->mapToScene(QPointF()).x(), left);
        // The text right after the icon: the name is no wider than what it draws.
        EXPECT_EQ(name->width(), name->implicitWidth()) << name->property("text").toString().toStdString();
    }
}

TEST_F(DevicePageTest, UnknownDeviceIsNotFound)
{
    // A fresh random id matches no device in the registry.
    openDevicePage(QUuid::createUuid());
    EXPECT_TRUE(item("deviceNotFound"));
    EXPECT_TRUE(findText(mainWindow(), "Device not found"));
    EXPECT_FALSE(item("factsBox"));
    EXPECT_FALSE(item("androidPanel"));
}

TEST_F(DevicePageTest, NicknameWritesThroughTheStoreAndAPictureIsChosen)
{
    openDevicePage();
    // The phone's discovery saves the registry as well: only the nickname's own write is counted.
    ASSERT_TRUE(settle([&] { return !store->savesPending(); }));
    const auto writes = countWrites(registryPath());
    QQuickItem* field = item("nicknameField");
    ASSERT_TRUE(press(field));
    // Selects the old nickname so that typing replaces it instead of adding to it.
    QTest::keyClick(mainWindow(), Qt::Key_A, Qt::ControlModifier);
    typeText("Work phone ");
    processEvents();
    // The store holds the name before the file is written, and the trailing space is kept: nothing
    // trims it while the user is still typing.
    EXPECT_EQ(firstDevice().displayName, "Work phone ");
    ASSERT_TRUE(settle([&] { return *writes >= 1; }));
    EXPECT_FALSE(store->savesPending());
    // Eleven typed characters end in a single write, so saves are gathered and not made per key.
    EXPECT_EQ(*writes, 1);

    EXPECT_FALSE(item("useModelImageButton"));
    // An empty answer stands for a cancelled chooser, which must leave the picture unset.
    chooser.answers.push_back(std::nullopt);
    ASSERT_TRUE(press("chooseImageButton"));
    EXPECT_FALSE(firstDevice().customImagePath);
    chooser.answers.push_back(QStringLiteral("/tmp/picture.png"));
    ASSERT_TRUE(press("chooseImageButton"));
    EXPECT_EQ(firstDevice().customImagePath, "/tmp/picture.png");
    ASSERT_TRUE(settle([&] { return item("useModelImageButton") != nullptr; }));
    ASSERT_TRUE(press("useModelImageButton"));
    EXPECT_FALSE(firstDevice().customImagePath);
    EXPECT_TRUE(settle([&] { return item("useModelImageButton") == nullptr; }));
}

TEST_F(DevicePageTest, LastBackupContentsAndHistory)
{
    start();
    const CameraDevice galaxy = firstDevice();
    // The first start is needed to learn the phone's registered identity. The store is then
    // released before sessions are added to the ledger, and the page is opened afterwards.
    store.reset();
    BackupSession older = sessionOf(galaxy, kStoreNow.addDays(-2), 3);
    BackupSession newer = sessionOf(galaxy, kStoreNow.addDays(-1), 7);
    newer.imageCount = 5;
    newer.videoCount = 2;
    newer.audioCount = 1;
    newer.outputFormats = {QStringLiteral("MP4")};
    CameraDevice other = offlineDevice(QStringLiteral("Old phone"), kStoreNow.addDays(-30));
    addLedgerSessions(galaxy, {older, newer});
    // This session is the newest of all but belongs to another device. It must stay off this page,
    // yet it counts as the third row of the history page below.
    addLedgerSessions(other, {sessionOf(other, kStoreNow, 9)});

    openDevicePage(galaxy.id);
    EXPECT_EQ(findItems(page(), "sessionRow").size(), 2);
    const QStringList contents = shownTexts(item("lastBackupBox"));
    for (const char* expected : {"Last Backup Contents", "5 images", "2 videos", "1 audio", "Formats: MP4"})
        EXPECT_TRUE(contents.contains(QString::fromUtf8(expected))) << expected << contents.join('|').toStdString();
    EXPECT_FALSE(contents.contains("0 transcoded"));

    ASSERT_TRUE(selectSidebarRow("history"));
    EXPECT_EQ(page()->objectName(), "historyPage");
    EXPECT_TRUE(settle([&] { return findItems(page(), "sessionRow").size() == 3; }));
}

} // namespace
