/*
 * Keeps the store's device list in step with the Android devices that discovery finds.
 * refreshSources runs discovery as a task and posts the result through the bridge, where
 * mergeDiscovered lays it over the present list: androidDevice builds a fresh record for each
 * snapshot, and what the old record alone knows is carried over. The serial, kept as volumeUUID,
 * ties a snapshot to its record, and stableDeviceID ties it to an id that lasts between runs.
 * Changes are made on a copy of the list and take effect through setDevices.
 */
#include "store/AppStore.h"

#include "android/ADBAdapter.h"
#include "engine/BackupEngine.h"
#include "platform/UserFacingError.h"
#include "platform/Uuid.h"

#include <algorithm>

namespace kelvarro {
namespace {

const QString kOfflineDetail = QStringLiteral("Offline · reconnect this device to scan or sync");

// Sets the flag and its text together; both discovery and markDisconnected use it, so they leave a
// device in the same state.
void showOffline(CameraDevice& device)
{
    device.isConnected = false;
    device.connectionDetail = kOfflineDetail;
}

// Each word starts upper case, the rest of it lower case.
QString capitalized(const QString& text)
{
    QString out = text;
    bool wordStart = true;
    for (QChar& c : out) {
        if (c.isSpace()) {
            wordStart = true;
            continue;
        }
        // Only white space starts a new word: "ONE two-THREE" becomes "One Two-three".
        c = wordStart ? c.toUpper() : c.toLower();
        wordStart = false;
    }
    return out;
}

} // namespace

void AppStore::refreshSources()
{
    // The signal is sent even when nothing can be looked for, so whoever waits for the end of a
    // refresh gets it.
    if (!engine_ || shutDown_) {
        emit sourcesRefreshed();
        return;
    }
    BackupEngine* engine = engine_.get();
    // The task holds the engine by bare pointer, so the engine has to outlive it.
    tasks_->start([this, engine, bridge = bridge_](std::stop_token) {
        try {
            const std::vector<AndroidDeviceSnapshot> snapshots = engine->discoverAndroid();
            bridge->post([this, snapshots] {
                mergeDiscovered(snapshots);
                emit sourcesRefreshed();
            });
        } catch (const std::exception& error) {
            // Worded before posting, because the error itself does not outlive this handler.
            const QString message = userFacingMessage(error);
            bridge->post([this, message] {
                insertEvent(ActivityEvent::Severity::error, QStringLiteral("Android discovery failed: ") + message);
                emit sourcesRefreshed();
            });
        }
    });
}

void AppStore::mergeDiscovered(const std::vector<AndroidDeviceSnapshot>& snapshots)
{
    // The registry as it stands now: changes made while discovery ran are kept.
    QList<CameraDevice> working = devices();
    // Every device starts as offline, and only a snapshot can change that; a device that discovery
    // does not report stays so.
    for (CameraDevice& device : working)
        showOffline(device);
    for (const AndroidDeviceSnapshot& snapshot : snapshots) {
        const auto found = std::find_if(working.begin(), working.end(),
                                        [&](const CameraDevice& d) { return d.volumeUUID == snapshot.serial; });
        if (found == working.end()) {
            // Without a nickname the name comes from the model.
            working.append(androidDevice(snapshot, std::nullopt));
            continue;
        }
        // Refers to the entry in the list itself, so all that is to be kept must be copied before
        // *found is overwritten.
        const CameraDevice& known = *found;
        // The present name goes in as the nickname, so a renamed device keeps its name.
        CameraDevice updated = androidDevice(snapshot, known.displayName);
        updated.id = known.id;
        updated.customImagePath = known.customImagePath;
        updated.androidConnectionMethod = known.androidConnectionMethod;
        // androidDevice fills this and the neighbouring fields with defaults; without the
        // carry-over each refresh would undo the user's choices and reset the scan's figures.
        updated.sourceFolders = known.sourceFolders;
        updated.filesWaiting = known.filesWaiting;
        updated.detectedImageCount = known.detectedImageCount;
        updated.detectedVideoCount = known.detectedVideoCount;
        // A value from the new record wins; the old one only fills a gap.
        if (!updated.releaseYear)
            updated.releaseYear = known.releaseYear;
        if (updated.observedCardCapacitiesGB.isEmpty())
            updated.observedCardCapacitiesGB = known.observedCardCapacitiesGB;
        // Formats and flag are taken over as a pair, so they cannot contradict each other.
        if (updated.rawFormats.isEmpty()) {
            updated.rawFormats = known.rawFormats;
            updated.shootsRAW = known.shootsRAW;
        }
        *found = updated;
    }
    // Connected first, then the latest seen; ties keep their order.
    std::stable_sort(working.begin(), working.end(), [](const CameraDevice& a, const CameraDevice& b) {
        if (a.isConnected != b.isConnected)
            return a.isConnected;
        return a.lastSeen > b.lastSeen;
    });
    setDevices(working);

    // Devices still waiting for authorization are in the list but not in this number: two phones
    // with one authorized give "Detected 1 authorized Android device". With none, the event is
    // logged as info.
    const auto authorized = std::count_if(snapshots.begin(), snapshots.end(),
                                          [](const AndroidDeviceSnapshot& s) { return s.isAuthorized; });
    insertEvent(authorized > 0 ? ActivityEvent::Severity::success : ActivityEvent::Severity::info,
                QStringLiteral("Detected %1 authorized Android device%2")
                    .arg(authorized)
                    .arg(authorized == 1 ? QString() : QStringLiteral("s")));
}

void AppStore::markDisconnected(const QUuid& deviceID)
{
    updateDevice(deviceID, showOffline);
}

CameraDevice AppStore::androidDevice(const AndroidDeviceSnapshot& snapshot, const std::optional<QString>& nickname)
{
    // A match anywhere in the upper-cased model, so "sm-s908b" counts too. It decides between
    // fixed details and neutral texts in the fields below.
    const bool profile = snapshot.model.toUpper().contains(QStringLiteral("SM-S908"));
    CameraDevice device;
    device.id = stableDeviceID(snapshot.serial);
    device.displayName = nickname.value_or(profile ? QStringLiteral("Samsung Galaxy S22 Ultra") : snapshot.model);
    device.model = profile ? QStringLiteral("Galaxy S22 Ultra · ") + snapshot.model : snapshot.model;
    device.volumeName = snapshot.model;
    device.volumeUUID = snapshot.serial;
    // A phone that is attached but not authorized counts as not connected, so it is listed among
    // the offline devices, with its own detail text.
    device.isConnected = snapshot.isAuthorized;
    device.lastSeen = environment_.clock->now();
    device.filesWaiting = 0;
    device.manufacturer = capitalized(snapshot.manufacturer);
    device.releaseYear = profile ? std::optional<qint64>(2022) : std::nullopt;
    device.sensorDescription = profile ? QStringLiteral("108 MP wide + multi-camera system")
                                       : QStringLiteral("Detected from media metadata after first scan");
    device.observedCardCapacitiesGB = profile ? QList<qint64>{512} : QList<qint64>{};
    device.videoCapability =
        profile ? QStringLiteral("8K video · 4K up to 60p") : QStringLiteral("Detected after first scan");
    device.shootsRAW = profile;
    device.rawFormats = profile ? QStringList{QStringLiteral("DNG"), QStringLiteral("Expert RAW")} : QStringList{};
    device.videoFormats = {QStringLiteral("MP4"), QStringLiteral("HEVC")};
    device.category = DeviceCategory::androidPhone;
    device.androidConnectionMethod = AndroidConnectionMethod::automatic;
    device.sourceFolders =
        profile ? QStringList{QStringLiteral("/sdcard/DCIM/Camera"), QStringLiteral("/sdcard/DCIM/Expert RAW"),
                              QStringLiteral("/sdcard/DCIM/Google Photos"), QStringLiteral("/sdcard/DCIM/Screenshots")}
                : QStringList{QStringLiteral("/sdcard/DCIM")};
    device.supportedCardTypes = {QStringLiteral("No removable memory-card slot")};
    device.recommendedCardSpeed = QStringLiteral("Built-in storage");
    // Both values go in by one call, so a percent sign in the first is not taken for the second's
    // place.
    device.operatingSystem = QStringLiteral("Android %1 · API %2").arg(snapshot.androidVersion, snapshot.apiLevel);
    device.connectionProvider = snapshot.connection + QStringLiteral(" · automatically selected");
    device.connectionDetail = snapshot.isAuthorized ? QStringLiteral("Authorized and ready for read-only scanning")
                                                    : QStringLiteral("Authorization required on device");
    device.availableConnectionMethods = {QStringLiteral("ADB over USB"), QStringLiteral("MacDroid File Provider"),
                                         QStringLiteral("OpenMTP / direct MTP"), QStringLiteral("ADB over Wi-Fi")};
    return device;
}

QUuid AppStore::stableDeviceID(const QString& serial)
{
    const QString key = QStringLiteral("deviceUUID.") + serial;
    if (const std::optional<QString> stored = environment_.defaults->string(key)) {
        // A stored text that is no valid id is passed over, and the new id below replaces it.
        if (const std::optional<QUuid> id = uuidFromString(*stored))
            return *id;
    }
    const QUuid id = makeUuid();
    // Stored under the serial, so the next call for the same device returns this id.
    environment_.defaults->setString(key, uuidString(id));
    return id;
}

void AppStore::setDeviceImage(const QUuid& deviceID, const std::optional<QString>& path)
{
    QList<CameraDevice> list = devices();
    const auto found = std::find_if(list.begin(), list.end(), [&](const CameraDevice& d) { return d.id == deviceID; });
    // An unknown id changes nothing, and the list is not set again.
    if (found == list.end())
        return;
    // No path clears the image. Later refreshes keep it, as mergeDiscovered carries it over.
    found->customImagePath = path;
    setDevices(list);
}

void AppStore::setAndroidConnectionMethod(const QUuid& deviceID, AndroidConnectionMethod method)
{
    QList<CameraDevice> list = devices();
    const auto found = std::find_if(list.begin(), list.end(), [&](const CameraDevice& d) { return d.id == deviceID; });
    if (found == list.end())
        return;
    // Survives later refreshes too, although androidDevice itself starts from automatic.
    found->androidConnectionMethod = method;
    setDevices(list);
}

} // namespace kelvarro
