/*
 * Follows phones from the fake adb into the store's device list: how discovery describes them,
 * what a later refresh may change, and what a failed discovery must leave alone. start() performs
 * the first discovery, and refresh() below runs another one and waits for its end. Phones are
 * recognised by serial number, held in volumeUUID, while the id kept in the defaults ties one to
 * the same entry across starts. The last test turns to the list models and the row signals that
 * views depend on.
 */
#include "store/StoreFixture.h"

namespace kelvarro::testing {
namespace {

// Returns a pointer into the store's own list, or null when the serial is unknown. It holds only
// until that list changes, so a caller that goes on to alter devices must copy the entry first.
const CameraDevice* deviceWithSerial(const AppStore& store, const QString& serial)
{
    for (const CameraDevice& device : store.devices()) {
        if (device.volumeUUID == serial)
            return &device;
    }
    return nullptr;
}

// Runs one discovery to its end. It connects before asking, so the signal is caught however soon
// it comes, and disconnects before returning, because the lambda refers to a local variable.
void refresh(AppStore& store)
{
    bool refreshed = false;
    const auto connection = QObject::connect(&store, &AppStore::sourcesRefreshed, [&] { refreshed = true; });
    store.refreshSources();
    EXPECT_TRUE(waitUntil([&] { return refreshed; }));
    QObject::disconnect(connection);
}

// Covers three cases side by side: a model with a built-in profile, one without, and a phone that
// has not authorised this computer.
TEST_F(StoreTest, DiscoveryAddsPhonesWithTheirProfiles)
{
    FakePhone::Device pixel{.serial = QStringLiteral("PIXEL8"), .model = QStringLiteral("Pixel_8")};
    // Odd capitals on purpose. The store must tidy each word, so "gOOGLE inc" becomes "Google
    // Inc".
    pixel.properties[QStringLiteral("ro.product.manufacturer")] = QStringLiteral("gOOGLE inc");
    pixel.properties[QStringLiteral("ro.product.model")] = QStringLiteral("Pixel 8");
    phone.addDevice(pixel);
    phone.addDevice({.serial = QStringLiteral("LOCKED1"), .state = QStringLiteral("unauthorized")});
    start();

    const CameraDevice* s22 = deviceWithSerial(*store, kSerial);
    // An ASSERT, since a null pointer would be dereferenced on the next line.
    ASSERT_TRUE(s22);
    EXPECT_EQ(s22->displayName, QStringLiteral("Samsung Galaxy S22 Ultra"));
    EXPECT_EQ(s22->model, QStringLiteral("Galaxy S22 Ultra · SM-S908B"));
    EXPECT_EQ(s22->volumeName, QStringLiteral("SM-S908B"));
    EXPECT_EQ(s22->manufacturer, QStringLiteral("Samsung"));
    EXPECT_EQ(s22->releaseYear, std::optional<qint64>(2022));
    EXPECT_EQ(s22->observedCardCapacitiesGB, QList<qint64>{512});
    EXPECT_TRUE(s22->shootsRAW);
    EXPECT_EQ(s22->rawFormats, (QStringList{QStringLiteral("DNG"), QStringLiteral("Expert RAW")}));
    EXPECT_EQ(s22->sourceFolders,
              (QStringList{QStringLiteral("/sdcard/DCIM/Camera"), QStringLiteral("/sdcard/DCIM/Expert RAW"),
                           QStringLiteral("/sdcard/DCIM/Google Photos"), QStringLiteral("/sdcard/DCIM/Screenshots")}));
    EXPECT_EQ(s22->operatingSystem, std::optional<QString>(QStringLiteral("Android 14 · API 34")));
    EXPECT_EQ(s22->connectionDetail,
              std::optional<QString>(QStringLiteral("Authorized and ready for read-only scanning")));
    EXPECT_TRUE(s22->isConnected);
    // The id is stored in the defaults under the serial number, which lets a later start give the
    // same phone the same id.
    EXPECT_EQ(s22->id, uuidFromString(*defaults.string(QStringLiteral("deviceUUID.") + kSerial)));

    const CameraDevice* other = deviceWithSerial(*store, QStringLiteral("PIXEL8"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->displayName, QStringLiteral("Pixel 8"));
    EXPECT_EQ(other->model, QStringLiteral("Pixel 8"));
    EXPECT_EQ(other->manufacturer, QStringLiteral("Google Inc"));
    // Without a profile the whole DCIM folder is the source, and the release year and raw formats
    // stay empty rather than guessed.
    EXPECT_EQ(other->sourceFolders, QStringList{QStringLiteral("/sdcard/DCIM")});
    EXPECT_FALSE(other->releaseYear);
    EXPECT_TRUE(other->rawFormats.isEmpty());
    EXPECT_EQ(other->sensorDescription, QStringLiteral("Detected from media metadata after first scan"));

    const CameraDevice* locked = deviceWithSerial(*store, QStringLiteral("LOCKED1"));
    ASSERT_TRUE(locked);
    EXPECT_FALSE(locked->isConnected);
    EXPECT_EQ(locked->connectionDetail, std::optional<QString>(QStringLiteral("Authorization required on device")));
    // A phone without authorisation is listed but counts as not connected, so it sorts below the
    // connected ones.
    EXPECT_EQ(store->devices().last().volumeUUID, QStringLiteral("LOCKED1"));
    // Three phones are attached but only two are authorised, and the count covers just those.
    EXPECT_EQ(store->events()[0].message, QStringLiteral("Detected 2 authorized Android devices"));
    EXPECT_EQ(store->events()[0].severity, ActivityEvent::Severity::success);
}

TEST_F(StoreTest, ARefreshKeepsWhatTheUserGaveAKnownPhone)
{
    start();
    // A copy, because setDevices() below replaces the list this entry lives in.
    CameraDevice renamed = *deviceWithSerial(*store, kSerial);
    const QUuid id = renamed.id;
    renamed.displayName = QStringLiteral("Work phone");
    renamed.sourceFolders = {QStringLiteral("/sdcard/Pictures")};
    renamed.filesWaiting = 12;
    renamed.detectedImageCount = 10;
    renamed.detectedVideoCount = 2;
    // Cleared to show the limit of what is kept: raw formats belong to the profile, unlike the
    // name, folders and counts set above.
    renamed.rawFormats.clear();
    CameraDevice offline;
    offline.id = makeUuid();
    offline.displayName = QStringLiteral("Old phone");
    offline.volumeUUID = QStringLiteral("GONE");
    offline.lastSeen = kStoreNow.addDays(-1);
    // Marked as connected although the fake phone does not report it, so the refresh has to
    // correct it.
    offline.isConnected = true;
    // The absent phone goes first, so the refresh must also change the order.
    store->setDevices({offline, renamed});
    store->setDeviceImage(id, QStringLiteral("/home/me/phone.png"));
    store->setAndroidConnectionMethod(id, AndroidConnectionMethod::adbWiFi);
    // An id that belongs to no device must leave the list as it is; the size is still 2
    // afterwards.
    store->setDeviceImage(makeUuid(), QStringLiteral("/nowhere.png"));
    // With the stored id gone, a fresh one could be handed out. The known id must instead come
    // from the registry entry with the same serial.
    defaults.remove(QStringLiteral("deviceUUID.") + kSerial);
    // Time moves on, so that lastSeen can only equal the clock if the refresh set it.
    clock.advance(60000);

    // The change of order must reach views as one move of rows, which lets them keep selection and
    // scroll position, as a model reset would not.
    QSignalSpy moved(store->devicesModel(), &QAbstractItemModel::rowsMoved);
    refresh(*store);
    ASSERT_EQ(store->devices().size(), 2);
    const CameraDevice& merged = store->devices()[0];
    EXPECT_EQ(merged.id, id);
    EXPECT_EQ(merged.displayName, QStringLiteral("Work phone"));
    EXPECT_EQ(merged.customImagePath, std::optional<QString>(QStringLiteral("/home/me/phone.png")));
    EXPECT_EQ(merged.androidConnectionMethod, std::optional(AndroidConnectionMethod::adbWiFi));
    EXPECT_EQ(merged.sourceFolders, QStringList{QStringLiteral("/sdcard/Pictures")});
    EXPECT_EQ(merged.filesWaiting, 12);
    EXPECT_EQ(merged.detectedImageCount, std::optional<qint64>(10));
    EXPECT_EQ(merged.detectedVideoCount, std::optional<qint64>(2));
    EXPECT_EQ(merged.model, QStringLiteral("Galaxy S22 Ultra · SM-S908B"));
    EXPECT_EQ(merged.lastSeen, clock.now());
    // The profile brings raw formats back.
    EXPECT_EQ(merged.rawFormats.size(), 2);
    // The phone that was not reported is offline and moved below the connected one.
    EXPECT_FALSE(store->devices()[1].isConnected);
    EXPECT_EQ(store->devices()[1].connectionDetail,
              std::optional<QString>(QStringLiteral("Offline · reconnect this device to scan or sync")));
    EXPECT_EQ(moved.count(), 1);
}

TEST_F(StoreTest, ADiscoveryFailureLeavesTheRegistryAlone)
{
    start();
    // A full copy, so the comparison covers each field and the order, not just the number of
    // devices.
    const QList<CameraDevice> before = store->devices();
    phone.respond(QStringLiteral("devices"), {}, {}, 1, "cannot connect to daemon");
    // This also shows that sourcesRefreshed comes after a failure; without it the wait in
    // refresh() would fail.
    refresh(*store);
    EXPECT_EQ(store->devices(), before);
    EXPECT_TRUE(store->events()[0].message.startsWith(QStringLiteral("Android discovery failed: ")));
    EXPECT_EQ(store->events()[0].severity, ActivityEvent::Severity::error);
}

TEST_F(StoreTest, ListModelsReportInsertsAtTheFront)
{
    start();
    QSignalSpy inserted(store->eventsModel(), &QAbstractItemModel::rowsInserted);
    store->insertEvent(ActivityEvent::Severity::info, QStringLiteral("Hello"));
    ASSERT_EQ(inserted.count(), 1);
    // Argument 1 of rowsInserted is the first new row. It has to be 0, because the newest event
    // stands at the top.
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    const QHash<int, QByteArray> roles = store->eventsModel()->roleNames();
    // Looks the role up by name, as QML would, so the test does not depend on its number.
    const int messageRole = roles.key("message");
    EXPECT_EQ(store->eventsModel()->data(store->eventsModel()->index(0), messageRole).toString(),
              QStringLiteral("Hello"));
}

} // namespace
} // namespace kelvarro::testing
