/*
 * Checks that device and history records survive the trip to JSON and back, and that malformed
 * input is refused. The device tests start from one filled-in phone record, alter a copy of it or
 * of its JSON object, and send the result through the registry encoder and decoder, where failure
 * comes back as an empty optional. The history tests call toJson and fromJson on single records,
 * where an unknown enumeration text throws JsonDecodeError instead. Round trips are judged with
 * ==, which compares more than the id.
 */
#include "model/DeviceRecords.h"

#include "platform/Uuid.h"
#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

using namespace kelvarro;

namespace {

// Writes n as twelve zero-padded decimal digits in the last group, so 10 gives
// 00000000-0000-4000-8000-000000000010. The parsed optional is dereferenced unchecked, so n must
// not be negative: a minus sign is no hex digit.
QUuid fixedUuid(int n)
{
    return *uuidFromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Fixes the zone to UTC, so the seconds expected in the JSON do not shift with the local zone of
// the machine that runs the tests.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

// Sets the optional fields that later tests clear, so a test only has to take away what it wants
// absent. Each call builds a new value, so changes stay in one test.
CameraDevice phone()
{
    CameraDevice d;
    d.id = fixedUuid(1);
    d.displayName = QStringLiteral("Galaxy S22 Ultra");
    d.model = QStringLiteral("SM-S908B");
    d.volumeName = QStringLiteral("Galaxy S22 Ultra");
    d.volumeUUID = QStringLiteral("R5CT1234ABC");
    d.isConnected = true;
    d.lastSeen = utc(2026, 3, 5, 9, 4, 7, 250);
    d.filesWaiting = 1234;
    d.manufacturer = QStringLiteral("samsung");
    d.releaseYear = 2022;
    d.sensorDescription = QStringLiteral("108 MP wide");
    d.observedCardCapacitiesGB = {256, 512};
    d.videoCapability = QStringLiteral("8K 24p");
    d.shootsRAW = true;
    d.rawFormats = {QStringLiteral("DNG")};
    d.videoFormats = {QStringLiteral("MP4"), QStringLiteral("HEVC")};
    d.customImagePath = QStringLiteral("/home/ann/phone.png");
    d.category = DeviceCategory::androidPhone;
    d.androidConnectionMethod = AndroidConnectionMethod::adbUSB;
    d.sourceFolders = {QStringLiteral("/sdcard/DCIM"), QStringLiteral("/sdcard/Pictures")};
    d.supportedCardTypes = {QStringLiteral("Internal storage")};
    d.recommendedCardSpeed = QStringLiteral("Not applicable");
    d.recommendedCardMakers = {};
    d.operatingSystem = QStringLiteral("Android 14 (API 34)");
    d.connectionProvider = QStringLiteral("ADB over USB");
    d.connectionDetail = QStringLiteral("Authorized");
    d.usableStorageGiB = 238;
    d.usedStorageGiB = 120;
    d.freeStorageGiB = 118;
    d.detectedImageCount = 900;
    d.detectedVideoCount = 334;
    d.availableConnectionMethods = {QStringLiteral("ADB over USB"), QStringLiteral("ADB over Wi-Fi")};
    return d;
}

QJsonObject phoneObject()
{
    return phone().toJson();
}

// Turns the array into bytes first, so hand-altered objects pass through the same parsing as
// stored registry text.
std::optional<QList<CameraDevice>> decodeRegistry(const QJsonArray& array)
{
    return decodeDeviceRegistry(QJsonDocument(array).toJson());
}

} // namespace

TEST(CameraDevice, RegistryWrittenAndReadBackEqual)
{
    // The second device lacks three optionals that the first one has, so a single registry covers
    // both present and absent values.
    CameraDevice card = phone();
    card.id = fixedUuid(2);
    card.category = DeviceCategory::camera;
    card.androidConnectionMethod.reset();
    card.customImagePath.reset();
    card.releaseYear.reset();
    const QList<CameraDevice> devices{phone(), card};

    const QByteArray json = encodeDeviceRegistry(devices);
    // Pins the layout as well as the data: two-space indents and a space before each colon, where
    // Qt's own indented output has four spaces and none. The enumeration appears as its raw text.
    EXPECT_TRUE(json.startsWith("[\n  {\n    \"androidConnectionMethod\" : \"ADB over USB\",\n"));
    // Dates are seconds since 2001-01-01 UTC. From there to 2026-03-05 is 9194 days, or 794361600
    // s; 09:04:07 adds 32647 s and the 250 ms add .25.
    EXPECT_TRUE(json.contains("\"lastSeen\" : 794394247.25,"));
    EXPECT_TRUE(json.contains("\"sourceFolders\" : [\n      \"\\/sdcard\\/DCIM\",\n"));
    EXPECT_EQ(decodeDeviceRegistry(json), devices);
    // An empty list still encodes to an array, and reading an empty array gives a list with no
    // devices, not the empty optional that means failure.
    EXPECT_EQ(encodeDeviceRegistry({}), QByteArray("[\n\n]"));
    EXPECT_EQ(decodeDeviceRegistry("[]"), QList<CameraDevice>{});
}

TEST(CameraDevice, AbsentOptionalsStayEmpty)
{
    QJsonObject object = phoneObject();
    for (const char* key :
         {"androidConnectionMethod", "customImagePath", "releaseYear", "operatingSystem", "connectionProvider",
          "connectionDetail", "usableStorageGiB", "usedStorageGiB", "freeStorageGiB", "detectedImageCount"})
        object.remove(QString::fromUtf8(key));
    // An explicit null reads the same as a missing key for an optional field, whereas a null in
    // the required displayName rejects the registry in the next test.
    object.insert(QStringLiteral("detectedVideoCount"), QJsonValue::Null);
    // Zero is the epoch itself, so it must read as 2001-01-01 and not as a missing date.
    object.insert(QStringLiteral("lastSeen"), 0);
    const auto devices = decodeRegistry({object});
    ASSERT_TRUE(devices);
    const CameraDevice& d = devices->at(0);
    EXPECT_EQ(d.androidConnectionMethod, std::nullopt);
    EXPECT_EQ(d.customImagePath, std::nullopt);
    EXPECT_EQ(d.releaseYear, std::nullopt);
    EXPECT_EQ(d.usableStorageGiB, std::nullopt);
    EXPECT_EQ(d.detectedVideoCount, std::nullopt);
    EXPECT_EQ(d.lastSeen, utc(2001, 1, 1));

    // Reuses the stripped object to show that the raw text is matched whole: "MTP (recommended)"
    // is a case, while plain "MTP" is refused below.
    object.insert(QStringLiteral("androidConnectionMethod"), QStringLiteral("MTP (recommended)"));
    EXPECT_EQ(decodeRegistry({object})->at(0).androidConnectionMethod, AndroidConnectionMethod::mtp);
}

TEST(CameraDevice, OneMalformedDeviceRejectsTheRegistry)
{
    using Change = std::function<void(QJsonObject&)>;
    const std::pair<const char*, Change> cases[] = {
        {"no sourceFolders", [](QJsonObject& o) { o.remove(QStringLiteral("sourceFolders")); }},
        {"unknown category", [](QJsonObject& o) { o.insert(QStringLiteral("category"), QStringLiteral("Phone")); }},
        {"connection method without its words",
         [](QJsonObject& o) { o.insert(QStringLiteral("androidConnectionMethod"), QStringLiteral("MTP")); }},
        {"date as text",
         [](QJsonObject& o) { o.insert(QStringLiteral("lastSeen"), QStringLiteral("2026-03-05T09:04:07Z")); }},
        {"null display name", [](QJsonObject& o) { o.insert(QStringLiteral("displayName"), QJsonValue::Null); }},
        {"capacity with a fraction",
         [](QJsonObject& o) { o.insert(QStringLiteral("observedCardCapacitiesGB"), QJsonArray{64.5}); }},
        {"folder that is not text", [](QJsonObject& o) { o.insert(QStringLiteral("sourceFolders"), QJsonArray{1}); }},
        {"id that is no UUID", [](QJsonObject& o) { o.insert(QStringLiteral("id"), QStringLiteral("R5CT1234ABC")); }},
    };
    for (const auto& [label, change] : cases) {
        QJsonObject broken = phoneObject();
        change(broken);
        // The intact device comes first, so a decoder that merely skipped bad entries would return
        // a list of one and fail here. Each case alters a fresh object, so one defect cannot hide
        // another.
        EXPECT_EQ(decodeRegistry({phoneObject(), broken}), std::nullopt) << label;
    }
    EXPECT_EQ(decodeDeviceRegistry(QJsonDocument(phoneObject()).toJson()), std::nullopt); // not an array
}

TEST(CameraDevice, SameIdentityIsNotTheSameValue)
{
    CameraDevice renamed = phone();
    renamed.displayName = QStringLiteral("Work phone");
    EXPECT_EQ(renamed.id, phone().id);
    EXPECT_NE(renamed, phone());
    CameraDevice seenLater = phone();
    // A single second in lastSeen is enough to make two records with the same id unequal.
    seenLater.lastSeen = seenLater.lastSeen.addSecs(1);
    EXPECT_NE(seenLater, phone());
    EXPECT_EQ(phone(), phone());
}

TEST(HistoryRecords, RoundTripThroughTheirJsonForm)
{
    // The values are matched to fields by position, so reordering the fields of the record means
    // reordering them here. The byte count of 5,000,000,000 lies above the 32-bit limit of
    // 4,294,967,295 and has to come back whole.
    BackupSession session{fixedUuid(10),
                          fixedUuid(1),
                          QStringLiteral("Pixel 8 Pro"),
                          utc(2026, 3, 5, 9),
                          utc(2026, 3, 5, 9, 30, 0, 500),
                          BackupStatus::review,
                          12,
                          10,
                          2,
                          5'000'000'000LL,
                          8,
                          4,
                          0,
                          {QStringLiteral("Original"), QStringLiteral("MP4")},
                          3};
    EXPECT_EQ(BackupSession::fromJson(session.toJson()), session);
    session.finishedAt.reset();
    // An unset optional leaves its key out altogether; it is not written as null.
    EXPECT_FALSE(session.toJson().contains(QStringLiteral("finishedAt")));
    EXPECT_EQ(BackupSession::fromJson(session.toJson()), session);

    const ActivityEvent event{fixedUuid(11), utc(2026, 3, 5, 9, 0, 1), ActivityEvent::Severity::warning,
                              QStringLiteral("Deletion blocked: one file changed. Nothing was deleted.")};
    EXPECT_EQ(ActivityEvent::fromJson(event.toJson()), event);
    QJsonObject badSeverity = event.toJson();
    // The raw text is "Warning" with a capital, so the enumerator's own spelling must be refused.
    badSeverity.insert(QStringLiteral("severity"), QStringLiteral("warning"));
    EXPECT_THROW(ActivityEvent::fromJson(badSeverity), JsonDecodeError);

    const CoordinationNode node{fixedUuid(12),
                                QStringLiteral("studio"),
                                NodePlatform::linux,
                                CoordinationRole::coordinator,
                                QStringLiteral("This computer"),
                                true,
                                true,
                                {QStringLiteral("Backup"), QStringLiteral("Verify")},
                                utc(2026, 3, 5)};
    EXPECT_EQ(CoordinationNode::fromJson(node.toJson()), node);

    const ClientConnectionRecord client{fixedUuid(13),
                                        QStringLiteral("Laptop"),
                                        NodePlatform::windows,
                                        QStringLiteral("192.168.1.20"),
                                        ConnectionPath::vpn,
                                        false,
                                        utc(2025, 12, 1),
                                        utc(2026, 3, 1),
                                        {QStringLiteral("Pixel 8 Pro")}};
    EXPECT_EQ(ClientConnectionRecord::fromJson(client.toJson()), client);
    QJsonObject badPath = client.toJson();
    badPath.insert(QStringLiteral("path"), QStringLiteral("WAN"));
    EXPECT_THROW(ClientConnectionRecord::fromJson(badPath), JsonDecodeError);
}
