/*
 * Converts the application's settings to and from JSON and supplies the default services and
 * destination rules. AppConfiguration is the root: its toJson and fromJson call those of the
 * coordination block, the services and the rules, and encoded() and decode() wrap them in bytes.
 * Reading fails by JsonDecodeError, which decode() turns into an empty optional, so a caller gets
 * a whole configuration or none. Each key is spelled once in a toJson and once in the matching
 * fromJson, and the two must change together. The remaining functions turn settings into paths: a
 * sample path for a rule, and the usable folder of a service.
 */
#include "model/Configuration.h"

#include "model/JsonCoding.h"
#include "platform/FileManager.h"
#include "platform/HostName.h"
#include "platform/JsonWriter.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QJsonArray>
#include <QSet>

namespace kelvarro {

namespace {

// Gives the service a new id on each call and derives `isRequiredForDeletion` from the kind: it is
// true for local storage alone. A null `outputFormat` or `privacy` leaves that field as the struct
// initialises it, which is not the same as passing an empty string.
ServiceConfiguration makeService(ServiceKind kind, const char* name, bool enabled, qint64 priority, const char* detail,
                                 std::optional<QString> destination, std::set<MediaKind> media,
                                 const char* outputFormat, bool transcode, std::optional<QString> remoteLocation,
                                 const char* privacy)
{
    ServiceConfiguration service;
    service.id = makeUuid();
    service.kind = kind;
    service.name = QString::fromUtf8(name);
    service.isEnabled = enabled;
    service.priority = priority;
    service.isRequiredForDeletion = kind == ServiceKind::localStorage;
    service.detail = QString::fromUtf8(detail);
    service.destination = std::move(destination);
    service.acceptedMedia = std::move(media);
    if (outputFormat)
        service.outputFormat = QString::fromUtf8(outputFormat);
    service.transcodeEnabled = transcode;
    service.remoteLocation = std::move(remoteLocation);
    if (privacy)
        service.privacy = QString::fromUtf8(privacy);
    return service;
}

// Just the local archive starts enabled; the others wait until they are switched on. Priorities
// are not unique (Flickr, Apple Photos and the compatibility copies all have 4), so a priority
// cannot serve to identify a service. The two entries with "MP4" as output format are also the two
// that transcode.
QList<ServiceConfiguration> buildDefaultServices()
{
    using M = MediaKind;
    const std::set<M> all{M::photo, M::raw, M::video, M::other};
    const QString album = QStringLiteral("Kelvarro");
    const QString nasAddress = QStringLiteral("smb://%1/Media").arg(QString::fromUtf8(kPlaceholderNASHost));
    return {
        makeService(ServiceKind::localStorage, "Local Device Archive", true, 0,
                    "Verified safety copy on this Mac; retained while offline and until required destinations succeed",
                    QStringLiteral("~/Pictures/Kelvarro/Archive"), all, "Original", false, std::nullopt, nullptr),
        makeService(ServiceKind::storage, "Primary NAS Archive", false, 1,
                    "Copy and SHA-256 verify archival files after you choose a mounted destination",
                    QStringLiteral("/Volumes/NAS"), all, "Original", false, nasAddress, nullptr),
        makeService(ServiceKind::youtube, "YouTube Video Backup", false, 2, "Upload new videos privately to YouTube",
                    std::nullopt, {M::video}, "MP4", true, album, "Private"),
        makeService(ServiceKind::googlePhotos, "Google Photos", false, 3,
                    "Upload verified photos and videos to Google Photos", std::nullopt, {M::photo, M::raw, M::video},
                    "Original", false, album, "Private"),
        makeService(ServiceKind::flickr, "Flickr", false, 4,
                    "Upload verified photos and videos directly to Flickr without Flickr Uploadr", std::nullopt,
                    {M::photo, M::video}, "Original", false, album, "Private"),
        makeService(ServiceKind::photos, "Apple Photos", false, 4, "Import compatible photos into Photos", std::nullopt,
                    {M::photo}, "Original", false, std::nullopt, nullptr),
        makeService(ServiceKind::derivative, "Compatibility Video Copies", false, 4,
                    "Create easy-to-play MP4 copies for incompatible video while preserving the original",
                    QStringLiteral("~/Movies/Kelvarro/Compatibility Videos"), {M::video}, "MP4", true, std::nullopt,
                    nullptr),
        makeService(ServiceKind::neofinder, "NeoFinder", false, 5, "Catalog verified destination files", std::nullopt,
                    all, nullptr, false, std::nullopt, nullptr),
    };
}

// Pads to at least two digits: 7 gives "07" and 12 stays "12". The width is a minimum, so a longer
// number would not be cut.
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

// An empty host name is replaced, so the result is never an empty string.
QString defaultCoordinatorName()
{
    const QString name = localizedHostName();
    return name.isEmpty() ? QStringLiteral("This Mac") : name;
}

// MARK: CoordinationConfiguration

QJsonObject CoordinationConfiguration::toJson() const
{
    return QJsonObject{
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("mode"), enumToJson(mode)},
        {QStringLiteral("coordinatorName"), coordinatorName},
        {QStringLiteral("coordinatorAddress"), coordinatorAddress},
        {QStringLiteral("requireCoordinatorForDeletion"), requireCoordinatorForDeletion},
        {QStringLiteral("allowOfflineCaching"), allowOfflineCaching},
        {QStringLiteral("leaseMinutes"), leaseMinutes},
        {QStringLiteral("writeNASReceipts"), writeNASReceipts},
    };
}

CoordinationConfiguration CoordinationConfiguration::fromJson(const QJsonValue& value)
{
    const JsonObjectReader in(value);
    CoordinationConfiguration c;
    c.enabled = in.boolean(QStringLiteral("enabled"));
    c.mode = readEnum<CoordinationMode>(in, QStringLiteral("mode"));
    c.coordinatorName = in.string(QStringLiteral("coordinatorName"));
    c.coordinatorAddress = in.string(QStringLiteral("coordinatorAddress"));
    c.requireCoordinatorForDeletion = in.boolean(QStringLiteral("requireCoordinatorForDeletion"));
    c.allowOfflineCaching = in.boolean(QStringLiteral("allowOfflineCaching"));
    c.leaseMinutes = in.integer(QStringLiteral("leaseMinutes"));
    c.writeNASReceipts = in.boolean(QStringLiteral("writeNASReceipts"));
    return c;
}

// MARK: ServiceConfiguration

const QList<ServiceConfiguration>& ServiceConfiguration::defaults()
{
    // Built on the first call and kept until the process ends, so the random ids stay the same for
    // every caller in one run. Another run makes other ids, so a default service keeps its id
    // across runs only by being saved and read back. Adding the same default twice to one
    // configuration gives a duplicate id, which AppConfiguration::fromJson refuses.
    static const QList<ServiceConfiguration> services = buildDefaultServices();
    return services;
}

QJsonObject ServiceConfiguration::toJson() const
{
    QJsonObject o{
        {QStringLiteral("id"), uuidString(id)},
        {QStringLiteral("kind"), enumToJson(kind)},
        {QStringLiteral("name"), name},
        {QStringLiteral("isEnabled"), isEnabled},
        {QStringLiteral("priority"), priority},
        {QStringLiteral("isRequiredForDeletion"), isRequiredForDeletion},
        {QStringLiteral("detail"), detail},
        {QStringLiteral("acceptedMedia"), enumSetToJson(acceptedMedia)},
        {QStringLiteral("transcodeEnabled"), transcodeEnabled},
    };
    // These four may be unset, so they are written apart from the fixed keys above and read back
    // with optionalString.
    putOptional(o, QStringLiteral("destination"), destination);
    putOptional(o, QStringLiteral("outputFormat"), outputFormat);
    putOptional(o, QStringLiteral("remoteLocation"), remoteLocation);
    putOptional(o, QStringLiteral("privacy"), privacy);
    return o;
}

ServiceConfiguration ServiceConfiguration::fromJson(const QJsonValue& value)
{
    const JsonObjectReader in(value);
    ServiceConfiguration s;
    s.id = in.uuid(QStringLiteral("id"));
    s.kind = readEnum<ServiceKind>(in, QStringLiteral("kind"));
    s.name = in.string(QStringLiteral("name"));
    s.isEnabled = in.boolean(QStringLiteral("isEnabled"));
    s.priority = in.integer(QStringLiteral("priority"));
    s.isRequiredForDeletion = in.boolean(QStringLiteral("isRequiredForDeletion"));
    s.detail = in.string(QStringLiteral("detail"));
    s.destination = in.optionalString(QStringLiteral("destination"));
    s.acceptedMedia = readEnumSet<MediaKind>(in, QStringLiteral("acceptedMedia"));
    s.outputFormat = in.optionalString(QStringLiteral("outputFormat"));
    s.transcodeEnabled = in.boolean(QStringLiteral("transcodeEnabled"));
    s.remoteLocation = in.optionalString(QStringLiteral("remoteLocation"));
    s.privacy = in.optionalString(QStringLiteral("privacy"));
    return s;
}

// MARK: DestinationRule

QList<DestinationRule> DestinationRule::defaults()
{
    // With these templates a photo taken in July 2024 gets the example path
    // ~/Pictures/Kelvarro/Photos/2024/07/IMG_8432.JPG. Videos get an extra "Originals" level, and
    // other files are split by device as well as by month.
    const QString monthly = QStringLiteral("{year}/{month}/{filename}");
    return {
        {MediaKind::photo, true, QStringLiteral("~/Pictures/Kelvarro/Photos"), monthly},
        {MediaKind::raw, true, QStringLiteral("~/Pictures/Kelvarro/RAW"), monthly},
        {MediaKind::video, true, QStringLiteral("~/Pictures/Kelvarro/Video"),
         QStringLiteral("{year}/{month}/Originals/{filename}")},
        {MediaKind::other, true, QStringLiteral("~/Pictures/Kelvarro/Extras"),
         QStringLiteral("{year}/{month}/{device}/{filename}")},
    };
}

QString sampleFileName(MediaKind kind)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a kind is added. Until it has a case, such a kind gets the empty string below.
    switch (kind) {
    case MediaKind::photo:
        return QStringLiteral("IMG_8432.JPG");
    case MediaKind::raw:
        return QStringLiteral("IMG_8432.ARW");
    case MediaKind::video:
        return QStringLiteral("C0007.MOV");
    case MediaKind::other:
        return QStringLiteral("IMG_8432.XMP");
    }
    return {};
}

// Fills the template with sample values and joins it to `root`, without touching the disk; a
// leading "~" in `root` is kept as it is. Each placeholder is replaced wherever it occurs, and
// text in braces that is not one of the five stays in the path.
QString DestinationRule::example(const QString& device, const QDateTime& date, const QTimeZone& zone) const
{
    // The zone is applied before the day is taken, since it can change the folder: 23:30 UTC on 30
    // June 2024 is 01:30 on 1 July at UTC+2, which gives "2024/07" and not "2024/06".
    const QDate day = date.toTimeZone(zone).date();
    QString path = pathTemplate;
    path.replace(QStringLiteral("{year}"), QString::number(day.year()));
    path.replace(QStringLiteral("{month}"), twoDigits(day.month()));
    path.replace(QStringLiteral("{day}"), twoDigits(day.day()));
    // Works on a copy, because replace() changes the string it is called on and `device` is const.
    // "Card Reader 1" becomes "Card_Reader_1".
    path.replace(QStringLiteral("{device}"), QString(device).replace(u' ', u'_'));
    path.replace(QStringLiteral("{filename}"), sampleFileName(kind));

    // Appending a relative path to a folder location: exactly one separator between the two.
    QString base = root;
    // Stops at one character so that the file system root survives: "/Photos//" becomes "/Photos",
    // while "//" becomes "/" and not an empty string.
    while (base.size() > 1 && base.endsWith(u'/'))
        base.chop(1);
    // Leading slashes go, so a template such as "/{year}/{filename}" is still placed below the
    // root folder.
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    // An empty template, or one of slashes alone, shows just the folder.
    if (path.isEmpty())
        return base;
    // Without a root the result stays relative; adding a separator here would turn it into an
    // absolute path.
    if (base.isEmpty())
        return path;
    // After the trimming above, `base` can end in a slash only when it is "/" itself: "/" and
    // "2024/07/C0007.MOV" give "/2024/07/C0007.MOV", with no doubled slash.
    return base.endsWith(u'/') ? base + path : base + u'/' + path;
}

QJsonObject DestinationRule::toJson() const
{
    return QJsonObject{
        {QStringLiteral("kind"), enumToJson(kind)},
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("root"), root},
        {QStringLiteral("pathTemplate"), pathTemplate},
    };
}

DestinationRule DestinationRule::fromJson(const QJsonValue& value)
{
    const JsonObjectReader in(value);
    DestinationRule r;
    r.kind = readEnum<MediaKind>(in, QStringLiteral("kind"));
    r.enabled = in.boolean(QStringLiteral("enabled"));
    r.root = in.string(QStringLiteral("root"));
    r.pathTemplate = in.string(QStringLiteral("pathTemplate"));
    return r;
}

// MARK: AppConfiguration

QJsonObject AppConfiguration::toJson() const
{
    // Services and rules are written as arrays in list order, so the order survives a round trip
    // through fromJson.
    QJsonArray serviceArray;
    for (const ServiceConfiguration& service : services)
        serviceArray.append(service.toJson());
    QJsonArray ruleArray;
    for (const DestinationRule& rule : destinations)
        ruleArray.append(rule.toJson());

    QJsonObject o{
        {QStringLiteral("launchAtLogin"), launchAtLogin},
        {QStringLiteral("startAutomatically"), startAutomatically},
        {QStringLiteral("notifications"), notifications},
        {QStringLiteral("deletionPolicy"), enumToJson(deletionPolicy)},
        {QStringLiteral("preserveUnknownFiles"), preserveUnknownFiles},
        {QStringLiteral("safetyMarginPercent"), safetyMarginPercent},
        {QStringLiteral("offlineCacheEnabled"), offlineCacheEnabled},
        {QStringLiteral("offlineCacheDirectory"), offlineCacheDirectory},
        {QStringLiteral("offlineCacheMaximumGB"), offlineCacheMaximumGB},
        {QStringLiteral("offlineCacheMinimumFreeGB"), offlineCacheMinimumFreeGB},
        {QStringLiteral("retrySyncAutomatically"), retrySyncAutomatically},
        {QStringLiteral("releaseCacheAfterVerification"), releaseCacheAfterVerification},
        {QStringLiteral("cacheAllowsSourceDeletion"), cacheAllowsSourceDeletion},
        {QStringLiteral("nasHost"), nasHost},
        {QStringLiteral("nasShare"), nasShare},
        {QStringLiteral("nasMountPath"), nasMountPath},
        {QStringLiteral("nasUsesKeychain"), nasUsesKeychain},
        {QStringLiteral("mountAutomatically"), mountAutomatically},
        {QStringLiteral("coordination"), coordination.toJson()},
        {QStringLiteral("services"), serviceArray},
        {QStringLiteral("destinations"), ruleArray},
    };
    // The three transcode settings may be unset, and fromJson reads them with the optional
    // readers; the keys above have a value in every configuration.
    putOptional(o, QStringLiteral("transcodeIncompatibleVideos"), transcodeIncompatibleVideos);
    putOptional(o, QStringLiteral("transcodeDestination"), transcodeDestination);
    putOptional(o, QStringLiteral("transcodePreset"), transcodePreset);
    return o;
}

AppConfiguration AppConfiguration::fromJson(const QJsonValue& value)
{
    // Fills a local value and returns it at the end, so an exception on the way leaves the caller
    // with no half-read configuration.
    const JsonObjectReader in(value);
    AppConfiguration c;
    c.launchAtLogin = in.boolean(QStringLiteral("launchAtLogin"));
    c.startAutomatically = in.boolean(QStringLiteral("startAutomatically"));
    c.notifications = in.boolean(QStringLiteral("notifications"));
    c.deletionPolicy = readEnum<DeletionPolicy>(in, QStringLiteral("deletionPolicy"));
    c.preserveUnknownFiles = in.boolean(QStringLiteral("preserveUnknownFiles"));
    c.safetyMarginPercent = in.number(QStringLiteral("safetyMarginPercent"));
    c.offlineCacheEnabled = in.boolean(QStringLiteral("offlineCacheEnabled"));
    c.offlineCacheDirectory = in.string(QStringLiteral("offlineCacheDirectory"));
    c.offlineCacheMaximumGB = in.number(QStringLiteral("offlineCacheMaximumGB"));
    c.offlineCacheMinimumFreeGB = in.number(QStringLiteral("offlineCacheMinimumFreeGB"));
    c.retrySyncAutomatically = in.boolean(QStringLiteral("retrySyncAutomatically"));
    c.releaseCacheAfterVerification = in.boolean(QStringLiteral("releaseCacheAfterVerification"));
    c.cacheAllowsSourceDeletion = in.boolean(QStringLiteral("cacheAllowsSourceDeletion"));
    c.nasHost = in.string(QStringLiteral("nasHost"));
    c.nasShare = in.string(QStringLiteral("nasShare"));
    c.nasMountPath = in.string(QStringLiteral("nasMountPath"));
    c.nasUsesKeychain = in.boolean(QStringLiteral("nasUsesKeychain"));
    c.mountAutomatically = in.boolean(QStringLiteral("mountAutomatically"));
    // The nested block is handed on as a raw JSON value, and CoordinationConfiguration::fromJson
    // does its own reading of it.
    c.coordination = CoordinationConfiguration::fromJson(in.required(QStringLiteral("coordination")));
    c.services = in.list<ServiceConfiguration>(QStringLiteral("services"), ServiceConfiguration::fromJson);
    // Receipts name their service by its id: with two services on one id (a block copied in the
    // file) the second finds the first one's receipts and counts as done without a copy of its own.
    QSet<QUuid> ids;
    for (const ServiceConfiguration& service : c.services) {
        // Compares parsed ids, not their text, so one id written in upper and in lower case counts
        // as the same. For the ids A, B, A the third service throws, and the whole configuration
        // is refused rather than the one entry dropped.
        if (ids.contains(service.id))
            throw JsonDecodeError(QStringLiteral("two services with one id"));
        ids.insert(service.id);
    }
    c.destinations = in.list<DestinationRule>(QStringLiteral("destinations"), DestinationRule::fromJson);
    c.transcodeIncompatibleVideos = in.optionalBoolean(QStringLiteral("transcodeIncompatibleVideos"));
    c.transcodeDestination = in.optionalString(QStringLiteral("transcodeDestination"));
    c.transcodePreset = in.optionalString(QStringLiteral("transcodePreset"));
    return c;
}

QByteArray AppConfiguration::encoded() const
{
    return prettyJson(toJson());
}

std::optional<AppConfiguration> AppConfiguration::decode(const QByteArray& data)
{
    // Catches JsonDecodeError alone; another exception, such as a failed allocation, passes
    // through. Two services on one id end here too, and the empty result does not tell the caller
    // the reason.
    try {
        return fromJson(parseJson(data));
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

// Gives the absolute, tidied folder of a service, or an empty string when there is none to use, so
// callers must test for empty before building a path on it. An unset destination and a blank one
// are treated alike.
QString destinationFolder(const ServiceConfiguration& service, const FileManager& files)
{
    const QString configured = service.destination.value_or(QString());
    // The trimming serves this test only; the path goes on below as it was typed.
    if (configured.trimmed().isEmpty())
        return {};
    const QString folder = files.expandingTilde(configured);
    // A path still relative after the tilde step is refused, since it would depend on the working
    // directory of the process. cleanPath works on the text alone, without looking at the disk or
    // following links: "/Volumes/NAS/./Media/" becomes "/Volumes/NAS/Media".
    return QDir::isAbsolutePath(folder) ? QDir::cleanPath(folder) : QString();
}

} // namespace kelvarro
