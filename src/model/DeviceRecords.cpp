/*
 * Turns the in-memory records for devices, backup runs, log events, coordination nodes and client
 * connections into JSON objects and back. Each toJson builds an object from the record's members,
 * and the matching fromJson wraps the incoming value in a JsonObjectReader and fills a fresh
 * record under the same keys, so the two must change together. Dates and lists of integers pass
 * through two small helpers on the way out. Whole-file handling exists here for the device list
 * alone: encoding and decoding run the per-device pair over a JSON array, and decoding turns a
 * JsonDecodeError into an empty optional. The other records leave that exception to their callers.
 */
#include "model/DeviceRecords.h"

#include "model/JsonCoding.h"
#include "platform/Dates.h"
#include "platform/JsonWriter.h"
#include "platform/Uuid.h"

#include <QJsonArray>

namespace kelvarro {

namespace {

// Every date written below goes through this one conversion, so all records share one
// representation, the one that referenceDate and optionalReferenceDate read back. Formatting a
// single field some other way, for example as text, would break its round trip.
QJsonValue dateJson(const QDateTime& date)
{
    return secondsSinceReferenceDate(date);
}

// QJsonArray has a ready-made conversion for string lists but not for lists of qint64, hence the
// loop. Order and duplicates are kept: 64, 128, 64 becomes [64, 128, 64], and an empty list
// becomes [].
QJsonArray integersJson(const QList<qint64>& values)
{
    QJsonArray array;
    for (qint64 value : values)
        array.append(value);
    return array;
}

} // namespace

// MARK: CameraDevice

QJsonObject CameraDevice::toJson() const
{
    // These keys are written whatever their value, so an empty string or an empty list still
    // appears in the object. That matters because fromJson reads them with the non-optional
    // readers. The optional members are added afterwards; QJsonObject keeps its keys sorted, so
    // adding them late does not change the order of the output.
    QJsonObject o{
        {QStringLiteral("id"), uuidString(id)},
        {QStringLiteral("displayName"), displayName},
        {QStringLiteral("model"), model},
        {QStringLiteral("volumeName"), volumeName},
        {QStringLiteral("volumeUUID"), volumeUUID},
        {QStringLiteral("isConnected"), isConnected},
        {QStringLiteral("lastSeen"), dateJson(lastSeen)},
        {QStringLiteral("filesWaiting"), filesWaiting},
        {QStringLiteral("manufacturer"), manufacturer},
        {QStringLiteral("sensorDescription"), sensorDescription},
        {QStringLiteral("observedCardCapacitiesGB"), integersJson(observedCardCapacitiesGB)},
        {QStringLiteral("videoCapability"), videoCapability},
        {QStringLiteral("shootsRAW"), shootsRAW},
        {QStringLiteral("rawFormats"), QJsonArray::fromStringList(rawFormats)},
        {QStringLiteral("videoFormats"), QJsonArray::fromStringList(videoFormats)},
        {QStringLiteral("category"), enumToJson(category)},
        {QStringLiteral("sourceFolders"), QJsonArray::fromStringList(sourceFolders)},
        {QStringLiteral("supportedCardTypes"), QJsonArray::fromStringList(supportedCardTypes)},
        {QStringLiteral("recommendedCardSpeed"), recommendedCardSpeed},
        {QStringLiteral("recommendedCardMakers"), QJsonArray::fromStringList(recommendedCardMakers)},
        {QStringLiteral("availableConnectionMethods"), QJsonArray::fromStringList(availableConnectionMethods)},
    };
    putOptional(o, QStringLiteral("releaseYear"), releaseYear);
    putOptional(o, QStringLiteral("customImagePath"), customImagePath);
    // Written out by hand because the enum has to pass through enumToJson before it is stored. The
    // test must come first, since dereferencing an empty optional is undefined; when there is no
    // method, the key is left out.
    if (androidConnectionMethod)
        o.insert(QStringLiteral("androidConnectionMethod"), enumToJson(*androidConnectionMethod));
    putOptional(o, QStringLiteral("operatingSystem"), operatingSystem);
    putOptional(o, QStringLiteral("connectionProvider"), connectionProvider);
    putOptional(o, QStringLiteral("connectionDetail"), connectionDetail);
    putOptional(o, QStringLiteral("usableStorageGiB"), usableStorageGiB);
    putOptional(o, QStringLiteral("usedStorageGiB"), usedStorageGiB);
    putOptional(o, QStringLiteral("freeStorageGiB"), freeStorageGiB);
    putOptional(o, QStringLiteral("detectedImageCount"), detectedImageCount);
    putOptional(o, QStringLiteral("detectedVideoCount"), detectedVideoCount);
    return o;
}

// Fills a local device and returns it only after the last field has been read, so an exception
// part-way leaves the caller with no half-filled record. A member that is added to the struct but
// not read here would silently keep its default, and because equality compares every member, a
// saved and reloaded device could then differ from the original.
CameraDevice CameraDevice::fromJson(const QJsonValue& value)
{
    const JsonObjectReader in(value);
    CameraDevice d;
    d.id = in.uuid(QStringLiteral("id"));
    d.displayName = in.string(QStringLiteral("displayName"));
    d.model = in.string(QStringLiteral("model"));
    d.volumeName = in.string(QStringLiteral("volumeName"));
    d.volumeUUID = in.string(QStringLiteral("volumeUUID"));
    d.isConnected = in.boolean(QStringLiteral("isConnected"));
    d.lastSeen = in.referenceDate(QStringLiteral("lastSeen"));
    d.filesWaiting = in.integer(QStringLiteral("filesWaiting"));
    d.manufacturer = in.string(QStringLiteral("manufacturer"));
    d.releaseYear = in.optionalInteger(QStringLiteral("releaseYear"));
    d.sensorDescription = in.string(QStringLiteral("sensorDescription"));
    d.observedCardCapacitiesGB = in.integerList(QStringLiteral("observedCardCapacitiesGB"));
    d.videoCapability = in.string(QStringLiteral("videoCapability"));
    d.shootsRAW = in.boolean(QStringLiteral("shootsRAW"));
    d.rawFormats = in.stringList(QStringLiteral("rawFormats"));
    d.videoFormats = in.stringList(QStringLiteral("videoFormats"));
    d.customImagePath = in.optionalString(QStringLiteral("customImagePath"));
    d.category = readEnum<DeviceCategory>(in, QStringLiteral("category"));
    d.androidConnectionMethod =
        readOptionalEnum<AndroidConnectionMethod>(in, QStringLiteral("androidConnectionMethod"));
    d.sourceFolders = in.stringList(QStringLiteral("sourceFolders"));
    d.supportedCardTypes = in.stringList(QStringLiteral("supportedCardTypes"));
    d.recommendedCardSpeed = in.string(QStringLiteral("recommendedCardSpeed"));
    d.recommendedCardMakers = in.stringList(QStringLiteral("recommendedCardMakers"));
    d.operatingSystem = in.optionalString(QStringLiteral("operatingSystem"));
    d.connectionProvider = in.optionalString(QStringLiteral("connectionProvider"));
    d.connectionDetail = in.optionalString(QStringLiteral("connectionDetail"));
    // The three storage figures are read independently and none is worked out from the others.
    // With usable 119 and used 40 but no free value in the object, freeStorageGiB stays empty and
    // does not become 79.
    d.usableStorageGiB = in.optionalInteger(QStringLiteral("usableStorageGiB"));
    d.usedStorageGiB = in.optionalInteger(QStringLiteral("usedStorageGiB"));
    d.freeStorageGiB = in.optionalInteger(QStringLiteral("freeStorageGiB"));
    d.detectedImageCount = in.optionalInteger(QStringLiteral("detectedImageCount"));
    d.detectedVideoCount = in.optionalInteger(QStringLiteral("detectedVideoCount"));
    d.availableConnectionMethods = in.stringList(QStringLiteral("availableConnectionMethods"));
    return d;
}

// List order becomes array order, and an empty list gives an empty array, which decodes again as
// an empty list and not as a failure.
QByteArray encodeDeviceRegistry(const QList<CameraDevice>& devices)
{
    QJsonArray array;
    for (const CameraDevice& device : devices)
        array.append(device.toJson());
    return prettyJson(array);
}

// The result has to be tested before use: an empty optional means the data was rejected, while an
// optional holding an empty list means a valid registry without devices. Ids are not compared with
// each other, so two entries with the same id both end up in the list.
std::optional<QList<CameraDevice>> decodeDeviceRegistry(const QByteArray& data)
{
    try {
        // Declared inside the try block so that a failure discards the devices gathered so far. If
        // the third of five entries is malformed, the first two are dropped as well.
        QList<CameraDevice> devices;
        for (const QJsonValue& element : jsonArray(parseJson(data)))
            devices.append(CameraDevice::fromJson(element));
        return devices;
    } catch (const JsonDecodeError&) {
        // Only JsonDecodeError is turned into an empty result; an exception of another type would
        // pass on to the caller.
        return std::nullopt;
    }
}

// MARK: BackupSession

QJsonObject BackupSession::toJson() const
{
    // The counters are written as they stand, with no total derived from them. The end time is
    // left out of this list because a session may not have one yet.
    QJsonObject o{
        {QStringLiteral("id"), uuidString(id)},
        {QStringLiteral("deviceID"), uuidString(deviceID)},
        {QStringLiteral("deviceName"), deviceName},
        {QStringLiteral("startedAt"), dateJson(startedAt)},
        {QStringLiteral("status"), enumToJson(status)},
        {QStringLiteral("filesFound"), filesFound},
        {QStringLiteral("filesVerified"), filesVerified},
        {QStringLiteral("filesFailed"), filesFailed},
        {QStringLiteral("bytesTransferred"), bytesTransferred},
        {QStringLiteral("imageCount"), imageCount},
        {QStringLiteral("videoCount"), videoCount},
        {QStringLiteral("audioCount"), audioCount},
        {QStringLiteral("outputFormats"), QJsonArray::fromStringList(outputFormats)},
        {QStringLiteral("transcodedCount"), transcodedCount},
    };
    // The key is present only once the session has an end time, so its absence is how an
    // unfinished run is stored; fromJson reads it back with the optional date reader.
    if (finishedAt)
        o.insert(QStringLiteral("finishedAt"), dateJson(*finishedAt));
    return o;
}

// Each counter is taken from its own key without being checked against the rest. A session with 10
// files found, 7 verified and 2 failed loads with exactly those numbers, and code that needs the
// remaining 1 must subtract for itself.
BackupSession BackupSession::fromJson(const QJsonValue& value)
{
    const JsonObjectReader in(value);
    BackupSession s;
    s.id = in.uuid(QStringLiteral("id"));
    s.deviceID = in.uuid(QStringLiteral("deviceID"));
    s.deviceName = in.string(QStringLiteral("deviceName"));
    s.startedAt = in.referenceDate(QStringLiteral("startedAt"));
    s.finishedAt = in.optionalReferenceDate(QStringLiteral("finishedAt"));
    s.status = readEnum<BackupStatus>(in, QStringLiteral("status"));
    s.filesFound = in.integer(QStringLiteral("filesFound"));
    s.filesVerified = in.integer(QStringLiteral("filesVerified"));
    s.filesFailed = in.integer(QStringLiteral("filesFailed"));
    s.bytesTransferred = in.integer(QStringLiteral("bytesTransferred"));
    s.imageCount = in.integer(QStringLiteral("imageCount"));
    s.videoCount = in.integer(QStringLiteral("videoCount"));
    s.audioCount = in.integer(QStringLiteral("audioCount"));
    s.outputFormats = in.stringList(QStringLiteral("outputFormats"));
    s.transcodedCount = in.integer(QStringLiteral("transcodedCount"));
    return s;
}

// MARK: ActivityEvent

QJsonObject ActivityEvent::toJson() const
{
    // An event has no optional members, so the whole object can be built in one expression, and
    // all four keys are always present.
    return QJsonObject{
        {QStringLiteral("id"), uuidString(id)},
        {QStringLiteral("timestamp"), dateJson(timestamp)},
        {QStringLiteral("severity"), enumToJson(severity)},
        {QStringLiteral("message"), message},
    };
}

ActivityEvent ActivityEvent::fromJson(const QJsonValue& value)
{
    const JsonObjectReader in(value);
    ActivityEvent e;
    e.id = in.uuid(QStringLiteral("id"));
    e.timestamp = in.referenceDate(QStringLiteral("timestamp"));
    // Severity is the alias declared inside ActivityEvent for ActivitySeverity; it resolves here
    // without a qualifier because this is a member function.
    e.severity = readEnum<Severity>(in, QStringLiteral("severity"));
    e.message = in.string(QStringLiteral("message"));
    return e;
}

// MARK: CoordinationNode

QJsonObject CoordinationNode::toJson() const
{
    // The role and the primary flag are stored as separate facts, so changing one on a node does
    // not alter the other in the output.
    return QJsonObject{
        {QStringLiteral("id"), uuidString(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("platform"), enumToJson(platform)},
        {QStringLiteral("role"), enumToJson(role)},
        {QStringLiteral("detail"), detail},
        {QStringLiteral("isOnline"), isOnline},
        {QStringLiteral("isPrimary"), isPrimary},
        {QStringLiteral("capabilities"), QJsonArray::fromStringList(capabilities)},
        {QStringLiteral("lastSeen"), dateJson(lastSeen)},
    };
}

// Online state and last-seen time come back exactly as they were saved, so just after loading they
// describe the moment of saving and not the present.
CoordinationNode CoordinationNode::fromJson(const QJsonValue& value)
{
    const JsonObjectReader in(value);
    CoordinationNode n;
    n.id = in.uuid(QStringLiteral("id"));
    n.name = in.string(QStringLiteral("name"));
    n.platform = readEnum<NodePlatform>(in, QStringLiteral("platform"));
    n.role = readEnum<CoordinationRole>(in, QStringLiteral("role"));
    n.detail = in.string(QStringLiteral("detail"));
    n.isOnline = in.boolean(QStringLiteral("isOnline"));
    n.isPrimary = in.boolean(QStringLiteral("isPrimary"));
    n.capabilities = in.stringList(QStringLiteral("capabilities"));
    n.lastSeen = in.referenceDate(QStringLiteral("lastSeen"));
    return n;
}

// MARK: ClientConnectionRecord

QJsonObject ClientConnectionRecord::toJson() const
{
    // Platform and path are enums and go through enumToJson, while the address is stored as plain
    // text exactly as held.
    return QJsonObject{
        {QStringLiteral("id"), uuidString(id)},
        {QStringLiteral("clientName"), clientName},
        {QStringLiteral("platform"), enumToJson(platform)},
        {QStringLiteral("address"), address},
        {QStringLiteral("path"), enumToJson(path)},
        {QStringLiteral("isOnline"), isOnline},
        {QStringLiteral("firstConnected"), dateJson(firstConnected)},
        {QStringLiteral("lastConnected"), dateJson(lastConnected)},
        {QStringLiteral("syncedSources"), QJsonArray::fromStringList(syncedSources)},
    };
}

// The first and last connection times are both required and are not compared with each other, so
// their order is whatever the stored object says.
ClientConnectionRecord ClientConnectionRecord::fromJson(const QJsonValue& value)
{
    const JsonObjectReader in(value);
    ClientConnectionRecord r;
    r.id = in.uuid(QStringLiteral("id"));
    r.clientName = in.string(QStringLiteral("clientName"));
    r.platform = readEnum<NodePlatform>(in, QStringLiteral("platform"));
    r.address = in.string(QStringLiteral("address"));
    r.path = readEnum<ConnectionPath>(in, QStringLiteral("path"));
    r.isOnline = in.boolean(QStringLiteral("isOnline"));
    r.firstConnected = in.referenceDate(QStringLiteral("firstConnected"));
    r.lastConnected = in.referenceDate(QStringLiteral("lastConnected"));
    r.syncedSources = in.stringList(QStringLiteral("syncedSources"));
    return r;
}

} // namespace kelvarro
