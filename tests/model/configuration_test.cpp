/*
 * Checks the application configuration: its default values, its JSON form, the folder a service
 * resolves to and the example paths of destination rules. Most decoding tests encode a default
 * configuration, change part of the JSON object and decode it again, where an empty optional means
 * the document was rejected. The default services are built once per run and carry generated ids,
 * so comparisons between separately made configurations hold only because those ids are shared.
 */
#include "model/Configuration.h"

#include "platform/FileManager.h"
#include "platform/FileSystemError.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "platform/Uuid.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace kelvarro;

namespace {

// A file that cannot be opened reads as empty bytes, the same as an empty file, so a comparison of
// two results alone does not prove that the file exists.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives a fresh object that is known to decode, so a test that edits it can blame its own change
// for a rejection.
QJsonObject defaultConfigurationObject()
{
    return QJsonDocument::fromJson(AppConfiguration().encoded()).object();
}

// Applies `change` to the first service entry of a configuration object.
QJsonObject withFirstService(QJsonObject configuration, const std::function<void(QJsonObject&)>& change)
{
    // Qt's JSON containers are values: toArray and toObject return copies. The edited entry must
    // go back into the array and the array into the object, or the change would be lost.
    QJsonArray services = configuration.value(QStringLiteral("services")).toArray();
    QJsonObject first = services.at(0).toObject();
    change(first);
    services.replace(0, first);
    configuration.insert(QStringLiteral("services"), services);
    return configuration;
}

// Goes back through JSON text, so that an edited object meets the same parser as a stored file.
std::optional<AppConfiguration> decode(const QJsonObject& object)
{
    return AppConfiguration::decode(QJsonDocument(object).toJson());
}

} // namespace

TEST(Configuration, DefaultsAreTheFirstRunConfiguration)
{
    const AppConfiguration c;
    EXPECT_FALSE(c.launchAtLogin);
    EXPECT_TRUE(c.startAutomatically);
    EXPECT_EQ(c.deletionPolicy, DeletionPolicy::ask);
    EXPECT_EQ(c.safetyMarginPercent, 10.0);
    EXPECT_EQ(c.offlineCacheDirectory, QStringLiteral("~/Pictures/Kelvarro/Offline Cache"));
    EXPECT_EQ(c.offlineCacheMaximumGB, 250.0);
    EXPECT_EQ(c.offlineCacheMinimumFreeGB, 25.0);
    EXPECT_FALSE(c.cacheAllowsSourceDeletion);
    EXPECT_EQ(c.nasShare, QStringLiteral("Media"));
    EXPECT_EQ(c.nasMountPath, QStringLiteral("/Volumes/NAS"));
    EXPECT_EQ(c.transcodeIncompatibleVideos, false);
    EXPECT_EQ(c.transcodeDestination, QStringLiteral("~/Movies/Kelvarro/Compatibility Videos"));
    EXPECT_EQ(c.transcodePreset, QStringLiteral("PresetHEVCHighestQuality"));

    EXPECT_FALSE(c.coordination.enabled);
    EXPECT_EQ(c.coordination.mode, CoordinationMode::standalone);
    EXPECT_FALSE(c.coordination.coordinatorName.isEmpty());
    // Only the scheme and the port are fixed here; the host between them is left open.
    EXPECT_TRUE(c.coordination.coordinatorAddress.startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(c.coordination.coordinatorAddress.endsWith(QStringLiteral(":7443")));
    EXPECT_EQ(c.coordination.leaseMinutes, 30);
    // Compares ids too, which match because defaults() gives the same list for the whole run.
    EXPECT_EQ(c.services, ServiceConfiguration::defaults());
    EXPECT_EQ(c.destinations, DestinationRule::defaults());
}

TEST(Configuration, EightDefaultServicesBuiltOncePerRun)
{
    using M = MediaKind;
    const std::set<M> all{M::photo, M::raw, M::video, M::other};
    // Expected values for one default service, in list order. An empty optional means that the
    // field is unset, which differs from an empty text.
    struct Row {
        ServiceKind kind;
        const char* name;
        bool enabled;
        qint64 priority;
        std::optional<QString> destination;
        std::set<M> media;
        std::optional<QString> outputFormat;
        bool transcode;
        std::optional<QString> privacy;
    };
    const std::optional<QString> none;
    const QString original = QStringLiteral("Original"), mp4 = QStringLiteral("MP4"), priv = QStringLiteral("Private");
    const Row rows[] = {
        {ServiceKind::localStorage, "Local Device Archive", true, 0, QStringLiteral("~/Pictures/Kelvarro/Archive"), all,
         original, false, none},
        {ServiceKind::storage, "Primary NAS Archive", false, 1, QStringLiteral("/Volumes/NAS"), all, original, false,
         none},
        {ServiceKind::youtube, "YouTube Video Backup", false, 2, none, {M::video}, mp4, true, priv},
        {ServiceKind::googlePhotos,
         "Google Photos",
         false,
         3,
         none,
         {M::photo, M::raw, M::video},
         original,
         false,
         priv},
        {ServiceKind::flickr, "Flickr", false, 4, none, {M::photo, M::video}, original, false, priv},
        {ServiceKind::photos, "Apple Photos", false, 4, none, {M::photo}, original, false, none},
        {ServiceKind::derivative,
         "Compatibility Video Copies",
         false,
         4,
         QStringLiteral("~/Movies/Kelvarro/Compatibility Videos"),
         {M::video},
         mp4,
         true,
         none},
        {ServiceKind::neofinder, "NeoFinder", false, 5, none, all, none, false, none},
    };
    const QList<ServiceConfiguration>& services = ServiceConfiguration::defaults();
    // Stops before the loop, which uses one index for both lists: a ninth service would read past
    // the end of rows.
    ASSERT_EQ(services.size(), 8);
    for (qsizetype i = 0; i < services.size(); ++i) {
        const ServiceConfiguration& s = services[i];
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(s.kind, row.kind);
        EXPECT_EQ(s.name, QString::fromUtf8(row.name));
        EXPECT_EQ(s.isEnabled, row.enabled);
        // Not a unique key: the services at indexes 4, 5 and 6 all have priority 4, so their order
        // comes from the list itself.
        EXPECT_EQ(s.priority, row.priority);
        // Only the local archive at index 0 has to succeed before an original may be deleted.
        EXPECT_EQ(s.isRequiredForDeletion, i == 0);
        EXPECT_EQ(s.destination, row.destination);
        EXPECT_EQ(s.acceptedMedia, row.media);
        EXPECT_EQ(s.outputFormat, row.outputFormat);
        EXPECT_EQ(s.transcodeEnabled, row.transcode);
        EXPECT_EQ(s.privacy, row.privacy);
        EXPECT_FALSE(s.detail.isEmpty());
        EXPECT_FALSE(s.id.isNull());
    }
    EXPECT_EQ(services[0].detail,
              QStringLiteral(
                  "Verified safety copy on this Mac; retained while offline and until required destinations succeed"));
    EXPECT_EQ(services[4].detail,
              QStringLiteral("Upload verified photos and videos directly to Flickr without Flickr Uploadr"));
    // Dereferences the optional, so this service must have a remote location. Its last part is the
    // same "Media" as the default nasShare.
    EXPECT_TRUE(services[1].remoteLocation->startsWith(QStringLiteral("smb://")));
    EXPECT_TRUE(services[1].remoteLocation->endsWith(QStringLiteral("/Media")));
    // The three upload services: YouTube, Google Photos and Flickr.
    for (int i : {2, 3, 4})
        EXPECT_EQ(services[i].remoteLocation, QStringLiteral("Kelvarro"));

    // Built once: two default configurations of one run share the ids, and every id is distinct.
    EXPECT_EQ(AppConfiguration().services, AppConfiguration().services);
    // A set drops duplicates, so eight entries from eight services means that no id is repeated.
    QSet<QUuid> ids;
    for (const ServiceConfiguration& s : services)
        ids.insert(s.id);
    EXPECT_EQ(ids.size(), 8);
}

TEST(Configuration, WrittenAndReadBackEqual)
{
    AppConfiguration c;
    c.deletionPolicy = DeletionPolicy::automatic;
    // Has an exact binary form, as 12.75 = 51/4, so the round trip can be compared with plain
    // equality.
    c.safetyMarginPercent = 12.75;
    // The curly quotes test text outside ASCII, and the slash tests the escaping, as it is written
    // as \/ and must come back as a plain slash.
    c.coordination.coordinatorName = QStringLiteral("Studio “Main” / Mac");
    c.coordination.mode = CoordinationMode::coordinated;
    c.services[1].isEnabled = true;
    c.services[1].destination = QStringLiteral("/mnt/nas/Photos Archive");
    c.destinations[2].enabled = false;
    // Has a default value, so the round trip also shows that an emptied optional stays empty and
    // does not return to the default.
    c.transcodeDestination.reset();

    const QByteArray json = c.encoded();
    EXPECT_FALSE(json.endsWith('\n'));
    // Fixes the layout of the text: a space on both sides of the colon and each slash escaped. The
    // doubled backslashes are C++ escapes for single ones in the file.
    EXPECT_TRUE(json.contains("\"nasMountPath\" : \"\\/Volumes\\/NAS\""));
    EXPECT_FALSE(json.contains("transcodeDestination")); // an empty optional is left out
    // decode returns an optional, and an empty one never equals a configuration, so a rejected
    // document fails here as well.
    EXPECT_EQ(AppConfiguration::decode(json), c);
    EXPECT_EQ(AppConfiguration::decode(AppConfiguration().encoded()), AppConfiguration());
}

// A number JSON cannot hold makes the encoding fail before anything is written, so the file
// already there stays as it was and keeps its service ids.
TEST(Configuration, NonFiniteNumberIsNotWrittenAndLeavesThePreviousFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("configuration.json"));
    const AppConfiguration saved;
    replaceFileAtomically(path, saved.encoded());
    // The raw bytes are kept, so the check in the loop notices any rewrite, even one that would
    // decode to the same values.
    const QByteArray before = readAll(path);

    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        AppConfiguration broken = saved;
        broken.offlineCacheMaximumGB = bad;
        // The argument is evaluated before replaceFileAtomically is entered, so when encoded()
        // throws, the file has not been touched.
        EXPECT_THROW(replaceFileAtomically(path, broken.encoded()), JsonEncodeError) << bad;
        EXPECT_EQ(readAll(path), before);
    }
    // Also proves that the first write worked. Had it failed, both reads above would be empty and
    // still compare equal.
    EXPECT_EQ(AppConfiguration::decode(readAll(path)), saved);
}

TEST(Configuration, ServiceEntryGoldenForm)
{
    // Index 6 is the compatibility copies service. Its id differs from run to run, so a fixed one
    // is set before the text is compared.
    ServiceConfiguration s = ServiceConfiguration::defaults()[6];
    s.id = *uuidFromString(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
    // Keys come out in alphabetical order, and unset optionals such as privacy have no line at
    // all. The id was given in lower case and is written in upper case.
    EXPECT_EQ(prettyJson(s.toJson()), QByteArray(R"({
  "acceptedMedia" : [
    "Video"
  ],
  "destination" : "~\/Movies\/Kelvarro\/Compatibility Videos",
  "detail" : "Create easy-to-play MP4 copies for incompatible video while preserving the original",
  "id" : "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D",
  "isEnabled" : false,
  "isRequiredForDeletion" : false,
  "kind" : "Compatibility Video Copies",
  "name" : "Compatibility Video Copies",
  "outputFormat" : "MP4",
  "priority" : 4,
  "transcodeEnabled" : true
})"));
}

TEST(Configuration, AbsentOptionalsStayEmptyAndSetsCollapse)
{
    QJsonObject object = defaultConfigurationObject();
    // Two ways for an optional to be absent, a missing key and an explicit null. Both must decode
    // to an empty optional, not to the default value.
    object.remove(QStringLiteral("transcodePreset"));
    object.insert(QStringLiteral("transcodeDestination"), QJsonValue::Null);
    object.insert(QStringLiteral("somethingNewer"), 42); // unknown keys are ignored
    object = withFirstService(object, [](QJsonObject& s) {
        // The list names Video twice, but the field is a set, so one entry is left after decoding.
        s.insert(QStringLiteral("acceptedMedia"), QJsonArray{QStringLiteral("Video"), QStringLiteral("Video")});
        s.remove(QStringLiteral("outputFormat"));
    });
    const auto c = decode(object);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->transcodePreset, std::nullopt);
    EXPECT_EQ(c->transcodeDestination, std::nullopt);
    EXPECT_EQ(c->transcodeIncompatibleVideos, false);
    EXPECT_EQ(c->services[0].acceptedMedia, std::set<MediaKind>{MediaKind::video});
    EXPECT_EQ(c->services[0].outputFormat, std::nullopt);

    // "Apple Photos" is the stored text of ServiceKind::photos. The shorter "Photos" is rejected
    // in the test below.
    const auto photos = decode(withFirstService(defaultConfigurationObject(), [](QJsonObject& s) {
        s.insert(QStringLiteral("kind"), QStringLiteral("Apple Photos"));
    }));
    ASSERT_TRUE(photos);
    EXPECT_EQ(photos->services[0].kind, ServiceKind::photos);
}

// Each case makes one change to a valid document, and decode must then refuse all of it instead of
// falling back to a default for the damaged part.
TEST(Configuration, BadDocumentsAreRejectedWhole)
{
    using Change = std::function<QJsonObject(QJsonObject)>;
    const auto set = [](const char* key, QJsonValue value) -> Change {
        // Captures by value, because the returned function runs later from the table, when the
        // parameters of the outer lambda no longer exist.
        return [=](QJsonObject o) {
            o.insert(QString::fromUtf8(key), value);
            return o;
        };
    };
    const auto remove = [](const char* key) -> Change {
        return [=](QJsonObject o) {
            o.remove(QString::fromUtf8(key));
            return o;
        };
    };
    const auto service = [](const char* key, QJsonValue value) -> Change {
        return [=](QJsonObject o) {
            // References are enough here, since withFirstService calls the function before it
            // returns. An undefined value is the sign to remove the key instead of setting it.
            return withFirstService(o, [&](QJsonObject& s) {
                if (value.isUndefined())
                    s.remove(QString::fromUtf8(key));
                else
                    s.insert(QString::fromUtf8(key), value);
            });
        };
    };
    // A copied block: the last service answers to the first one's id.
    const auto sharedID = [](bool lowerCase) -> Change {
        return [=](QJsonObject o) {
            QJsonArray services = o.value(QStringLiteral("services")).toArray();
            const QString id = services.at(0).toObject().value(QStringLiteral("id")).toString();
            QJsonObject last = services.last().toObject();
            // The encoder writes ids in upper case, so the lower-case variant differs as text yet
            // is the same UUID. Comparing the id strings would miss that duplicate.
            last.insert(QStringLiteral("id"), lowerCase ? id.toLower() : id);
            services.replace(services.size() - 1, last);
            o.insert(QStringLiteral("services"), services);
            return o;
        };
    };
    // The label is printed when a case fails. Several cases keep the meaning but change the JSON
    // type, such as 1 for true or "10" for 10, and these are refused instead of converted.
    const std::pair<const char*, Change> cases[] = {
        {"missing nasShare", remove("nasShare")},
        {"null nasHost", set("nasHost", QJsonValue::Null)},
        {"deletion policy of one word", set("deletionPolicy", QStringLiteral("ask"))},
        {"Boolean as text", set("notifications", QStringLiteral("true"))},
        {"Boolean as number", set("launchAtLogin", 1)},
        {"number as text", set("safetyMarginPercent", QStringLiteral("10"))},
        {"services not a list", set("services", QJsonObject{})},
        {"missing coordination", remove("coordination")},
        {"coordination lease with a fraction",
         [](QJsonObject o) {
             QJsonObject c = o.value(QStringLiteral("coordination")).toObject();
             // The lease is a whole number of minutes. 30.5 must be refused, not rounded to 30 or
             // 31.
             c.insert(QStringLiteral("leaseMinutes"), 30.5);
             o.insert(QStringLiteral("coordination"), c);
             return o;
         }},
        {"unknown coordination mode",
         [](QJsonObject o) {
             QJsonObject c = o.value(QStringLiteral("coordination")).toObject();
             c.insert(QStringLiteral("mode"), QStringLiteral("Standalone"));
             o.insert(QStringLiteral("coordination"), c);
             return o;
         }},
        {"optional of the wrong type", set("transcodePreset", 7)},
        {"service kind that is a media kind", service("kind", QStringLiteral("Photos"))},
        {"service id not a UUID", service("id", QStringLiteral("local-archive"))},
        {"service without detail", service("detail", QJsonValue::Undefined)},
        {"unknown accepted media", service("acceptedMedia", QJsonArray{QStringLiteral("Audio")})},
        {"two services with one id", sharedID(false)},
        {"two services with one id in two spellings", sharedID(true)},
        {"destination rule of unknown kind",
         [](QJsonObject o) {
             QJsonArray rules = o.value(QStringLiteral("destinations")).toArray();
             QJsonObject rule = rules.at(3).toObject();
             // "Extras" is the folder name in this rule's default root, not the text of a media
             // kind.
             rule.insert(QStringLiteral("kind"), QStringLiteral("Extras"));
             rules.replace(3, rule);
             o.insert(QStringLiteral("destinations"), rules);
             return o;
         }},
    };
    // The control case: the unchanged document decodes, so each rejection below comes from the
    // change made to it.
    ASSERT_TRUE(decode(defaultConfigurationObject()));
    for (const auto& [label, change] : cases)
        EXPECT_EQ(decode(change(defaultConfigurationObject())), std::nullopt) << label;

    // Covers empty text, an object that is never closed, and valid JSON whose root is not an
    // object.
    for (const char* text : {"", "[]", "{", "null", "\"text\""})
        EXPECT_EQ(AppConfiguration::decode(text), std::nullopt) << text;
}

// Every step reads a folder service's folder through this one spelling.
TEST(Configuration, AFolderServicesFolderIsSpelledOneWay)
{
    // The home folder is given explicitly, so "~" becomes /home/ann whoever runs the test.
    const FileManager files(QStringLiteral("/home/ann"));
    // Unset, blank and relative destinations all give an empty string, which stands for no usable
    // folder. For absolute ones a final slash is dropped and "." and ".." are resolved, so
    // /media/disk/x/../Archive/./ becomes /media/disk/Archive. A trailing space is kept, because
    // it can be part of a real folder name.
    const struct {
        std::optional<QString> configured;
        QString folder;
    } cases[] = {
        {std::nullopt, QString()},
        {QStringLiteral("  "), QString()},
        {QStringLiteral("Pictures/Archive"), QString()},
        {QStringLiteral("~/Pictures/Archive/"), QStringLiteral("/home/ann/Pictures/Archive")},
        {QStringLiteral("/media/disk/Archive "), QStringLiteral("/media/disk/Archive ")},
        {QStringLiteral("/media/disk/x/../Archive/./"), QStringLiteral("/media/disk/Archive")},
    };
    for (const auto& c : cases) {
        ServiceConfiguration service;
        service.destination = c.configured;
        EXPECT_EQ(destinationFolder(service, files), c.folder)
            << c.configured.value_or(QStringLiteral("none")).toStdString();
    }
}

TEST(DestinationRule, DefaultsAndExample)
{
    const QList<DestinationRule> rules = DestinationRule::defaults();
    // The loop and the examples below index the rules by position: photo, raw, video, other.
    ASSERT_EQ(rules.size(), 4);
    const std::pair<MediaKind, const char*> roots[] = {{MediaKind::photo, "~/Pictures/Kelvarro/Photos"},
                                                       {MediaKind::raw, "~/Pictures/Kelvarro/RAW"},
                                                       {MediaKind::video, "~/Pictures/Kelvarro/Video"},
                                                       {MediaKind::other, "~/Pictures/Kelvarro/Extras"}};
    for (qsizetype i = 0; i < rules.size(); ++i) {
        EXPECT_EQ(rules[i].kind, roots[i].first);
        EXPECT_EQ(rules[i].root, QString::fromUtf8(roots[i].second));
        EXPECT_TRUE(rules[i].enabled);
    }

    // 23:30 UTC on 4 March is already 5 March in Tokyo.
    const QDateTime date(QDate(2026, 3, 4), QTime(23, 30), QTimeZone::utc());
    const QTimeZone tokyo("Asia/Tokyo");
    // Fails when the system has no data for this zone. Without the check the later differences
    // would look like errors in the date handling.
    ASSERT_TRUE(tokyo.isValid());
    const QString device = QStringLiteral("Galaxy S22 Ultra");
    // The device name is used with its spaces turned into underscores. Both time zones fall in
    // March 2026, so these paths do not show which one was used; the {day} case below does.
    EXPECT_EQ(rules[3].example(device, date, tokyo),
              QStringLiteral("~/Pictures/Kelvarro/Extras/2026/03/Galaxy_S22_Ultra/IMG_8432.XMP"));
    EXPECT_EQ(rules[2].example(device, date, tokyo),
              QStringLiteral("~/Pictures/Kelvarro/Video/2026/03/Originals/C0007.MOV"));
    EXPECT_EQ(rules[0].example(device, date, QTimeZone::utc()),
              QStringLiteral("~/Pictures/Kelvarro/Photos/2026/03/IMG_8432.JPG"));

    struct Case {
        const char* root;
        const char* pathTemplate;
        const char* expected;
    };
    // Each row tests one joining or replacing rule. Text without placeholders is kept, {day} is
    // replaced at both places and gives 05 from the Tokyo date, and {YEAR} stays because names are
    // case-sensitive. A slash at the end of the root or the start of the template is not doubled,
    // and an empty template gives the root alone.
    const Case cases[] = {
        {"/Volumes/Archive", "no placeholders", "/Volumes/Archive/no placeholders"},
        {"/Volumes/Archive/", "{day}-{day}/{YEAR}/{filename}", "/Volumes/Archive/05-05/{YEAR}/IMG_8432.ARW"},
        {"/Volumes/Archive", "/{year}", "/Volumes/Archive/2026"},
        {"/", "{device}", "/Galaxy_S22_Ultra"},
        {"/Volumes/Archive", "", "/Volumes/Archive"},
    };
    for (const Case& c : cases) {
        // The kind chooses the sample file name, so {filename} becomes IMG_8432.ARW for raw.
        const DestinationRule rule{MediaKind::raw, true, QString::fromUtf8(c.root), QString::fromUtf8(c.pathTemplate)};
        EXPECT_EQ(rule.example(device, date, tokyo), QString::fromUtf8(c.expected)) << c.pathTemplate;
    }
    // A year of three digits is written as it is, 987 and not 0987, while month 1 and day 9 are
    // padded to 01 and 09.
    const QDateTime newYear(QDate(987, 1, 9), QTime(12, 0), QTimeZone::utc());
    // The parentheses around the rule are needed: braces do not protect commas in a macro call, so
    // without them EXPECT_EQ would see too many arguments.
    EXPECT_EQ(
        (DestinationRule{MediaKind::photo, true, QStringLiteral("r"), QStringLiteral("{year}/{month}/{day}")}.example(
            device, newYear, QTimeZone::utc())),
        QStringLiteral("r/987/01/09"));
}
