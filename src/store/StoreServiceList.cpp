/*
 * Keeps the list of services in order and tells what each one can do at the moment. Both moves
 * sort a copy by priority, rearrange it, number it afresh and hand the finished list to
 * updateConfiguration. The localStorage service is held apart as the archive: it cannot be added,
 * deleted or dragged by itself, and a move of page rows ends with it in front. The status methods
 * draw on the progress line in serviceOperations_, the authorization flags and the file system;
 * the opening words of that line decide whether a service counts as running or resumable.
 */
#include "store/AppStore.h"

#include "platform/Uuid.h"

#include <algorithm>

namespace kelvarro {

namespace {

// Returns a sorted copy, so the configuration stays untouched until a move is complete. The sort
// is stable: two services that share a priority keep their stored order, and a row number means
// the same service on each call.
QList<ServiceConfiguration> priorityOrder(const QList<ServiceConfiguration>& services)
{
    QList<ServiceConfiguration> ordered = services;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const ServiceConfiguration& a, const ServiceConfiguration& b) { return a.priority < b.priority; });
    return ordered;
}

// Makes priority equal to list position, which closes gaps and removes duplicates: priorities 0,
// 2, 3 become 0, 1, 2. The list must already be in the wanted order, since old priorities are
// overwritten without being read.
void renumber(QList<ServiceConfiguration>& services)
{
    for (int i = 0; i < services.size(); ++i)
        services[i].priority = i;
}

// The index holds only for the list as passed in; after an insertion or removal it has to be
// looked up again, as moveService does for its target.
std::optional<int> positionOf(const QList<ServiceConfiguration>& services, const QUuid& id)
{
    for (int i = 0; i < services.size(); ++i) {
        if (services[i].id == id)
            return i;
    }
    return std::nullopt;
}

// Starting values that addService copies into a new service. The entries below fill it by
// position, and remoteLocation and privacy have the same type, so swapping those two would still
// compile.
struct Template {
    QString name;
    QString detail;
    std::optional<QString> destination;
    std::set<MediaKind> media;
    std::optional<QString> outputFormat;
    bool transcode;
    std::optional<QString> remoteLocation;
    std::optional<QString> privacy;
};

// Gives none for localStorage, which is what keeps addService from making a second archive. Only
// the youtube and derivative entries turn transcoding on, and both pair it with MP4 and accept
// video alone.
std::optional<Template> templateFor(ServiceKind kind)
{
    const std::set<MediaKind> all{MediaKind::photo, MediaKind::raw, MediaKind::video, MediaKind::other};
    const QString original = QStringLiteral("Original");
    const QString kelvarro = QStringLiteral("Kelvarro");
    const QString privateText = QStringLiteral("Private");
    switch (kind) {
    case ServiceKind::localStorage: return std::nullopt;
    case ServiceKind::storage:
        return Template{"Additional Storage", "Additional verified archive destination", QStringLiteral("/Volumes/Backup"),
                        all, original, false, std::nullopt, std::nullopt};
    case ServiceKind::s3:
        return Template{"Amazon S3", "Upload verified originals to an S3 bucket", std::nullopt, all, original, false,
                        QStringLiteral("s3://kelvarro"), QStringLiteral("Private bucket")};
    case ServiceKind::youtube:
        return Template{"YouTube Video Backup", "Upload new videos privately to YouTube", std::nullopt,
                        {MediaKind::video}, QStringLiteral("MP4"), true, kelvarro, privateText};
    case ServiceKind::googlePhotos:
        return Template{"Google Photos", "Upload verified photos and videos to Google Photos", std::nullopt,
                        {MediaKind::photo, MediaKind::raw, MediaKind::video}, original, false, kelvarro, privateText};
    case ServiceKind::flickr:
        return Template{"Flickr", "Upload verified photos and videos directly to Flickr without Flickr Uploadr",
                        std::nullopt, {MediaKind::photo, MediaKind::video}, original, false, kelvarro, privateText};
    case ServiceKind::amazonPhotos:
        return Template{"Amazon Photos", "Upload compatible media to Amazon Photos", std::nullopt,
                        {MediaKind::photo, MediaKind::video}, original, false, kelvarro, privateText};
    case ServiceKind::iCloud:
        // The tilde is stored as written; a file test needs it expanded first, as
        // serviceIsOperational does for storage.
        return Template{"iCloud Drive", "Copy verified media into iCloud Drive",
                        QStringLiteral("~/Library/Mobile Documents/com~apple~CloudDocs/Kelvarro"), all, original, false,
                        QStringLiteral("iCloud Drive/Kelvarro"), privateText};
    case ServiceKind::photos:
        return Template{"Apple Photos", "Import compatible photos into Photos", std::nullopt, {MediaKind::photo},
                        original, false, std::nullopt, std::nullopt};
    case ServiceKind::neofinder:
        return Template{"NeoFinder", "Catalog verified destination files", std::nullopt, all, std::nullopt, false,
                        std::nullopt, std::nullopt};
    case ServiceKind::derivative:
        return Template{"Compatibility Video Copies",
                        "Create easy-to-play MP4 copies while preserving the original video",
                        QStringLiteral("~/Movies/Kelvarro/Compatibility Videos"), {MediaKind::video},
                        QStringLiteral("MP4"), true, std::nullopt, std::nullopt};
    }
    // Reached only by a value that no case names. Leaving out a default label lets the compiler
    // warn when a new kind has no entry.
    return std::nullopt;
}

const QString kNeoFinderApplication = QStringLiteral("/Applications/NeoFinder.app");

} // namespace

// Moves page rows, which leave out derivative services, within the whole list, which includes
// them. Row numbers are therefore translated first: with archive, A, derivative, B the page has
// rows 0, 1, 2 at whole positions 0, 1, 3, so moving row 2 to row 1 gives archive, B, A,
// derivative.
void AppStore::moveServices(const std::set<int>& from, int to)
{
    const QList<ServiceConfiguration> whole = priorityOrder(configuration_.services);
    QList<int> page; // whole-order positions of the page's rows
    for (int i = 0; i < whole.size(); ++i) {
        if (whole[i].kind != ServiceKind::derivative)
            page.append(i);
    }
    std::set<int> moved;
    // Rows outside the page are dropped, and if none remain the configuration is not touched.
    for (int row : from) {
        if (row >= 0 && row < page.size())
            moved.insert(page[row]);
    }
    if (moved.empty())
        return;
    // A target past the last row, or a negative one, means the end of the whole list, behind any
    // derivative service there.
    const int destination = (to >= 0 && to < page.size()) ? page[to] : static_cast<int>(whole.size());

    QList<ServiceConfiguration> before;
    QList<ServiceConfiguration> movedServices;
    QList<ServiceConfiguration> after;
    // The destination is a position from before the move, so comparing original indices needs no
    // correction for rows taken from above it. In archive, A, B, C, moving row 1 to 3 leaves
    // archive, B before, A moved and C after. Each group keeps its relative order.
    for (int i = 0; i < whole.size(); ++i) {
        if (moved.contains(i))
            movedServices.append(whole[i]);
        else if (i < destination)
            before.append(whole[i]);
        else
            after.append(whole[i]);
    }
    QList<ServiceConfiguration> result = before + movedServices + after;
    const auto archive = std::find_if(result.begin(), result.end(),
                                      [](const ServiceConfiguration& s) { return s.kind == ServiceKind::localStorage; });
    // Whatever was moved, the archive returns to the front. It is copied first because erasing it
    // invalidates the iterator.
    if (archive != result.end()) {
        const ServiceConfiguration first = *archive;
        result.erase(archive);
        result.prepend(first);
    }
    renumber(result);
    updateConfiguration([&](AppConfiguration& configuration) { configuration.services = result; });
}

// Puts the dragged service directly before the target, in either direction. An unknown id, a drop
// on itself or dragging the archive changes nothing.
void AppStore::moveService(const QUuid& dragged, const QUuid& target)
{
    if (dragged == target)
        return;
    QList<ServiceConfiguration> ordered = priorityOrder(configuration_.services);
    const std::optional<int> from = positionOf(ordered, dragged);
    // The test of from must come first, since the last condition dereferences it.
    if (!from || !positionOf(ordered, target) || ordered[*from].kind == ServiceKind::localStorage)
        return;
    const ServiceConfiguration moving = ordered.takeAt(*from);
    // The target is looked up again because taking the dragged service out shifts those behind it:
    // in archive, A, B, C, dragging A onto C finds C at 2 and gives archive, B, A, C. The lower
    // bound of 1 makes a drop on an archive at position 0 land just behind it.
    const int at = std::max(1, *positionOf(ordered, target));
    ordered.insert(std::min(at, static_cast<int>(ordered.size())), moving);
    renumber(ordered);
    updateConfiguration([&](AppConfiguration& configuration) { configuration.services = ordered; });
}

void AppStore::addService(ServiceKind kind)
{
    const std::optional<Template> made = templateFor(kind);
    if (!made)
        return;
    ServiceConfiguration service;
    service.id = makeUuid();
    service.kind = kind;
    service.name = made->name;
    service.isEnabled = true;
    // With priorities numbered from 0, the count is the next free one: three services hold 0 to 2
    // and the new one gets 3.
    service.priority = configuration_.services.size();
    // A new service starts enabled but does not hold back deletion until this is changed.
    service.isRequiredForDeletion = false;
    service.detail = made->detail;
    service.destination = made->destination;
    service.acceptedMedia = made->media;
    service.outputFormat = made->outputFormat;
    service.transcodeEnabled = made->transcode;
    service.remoteLocation = made->remoteLocation;
    service.privacy = made->privacy;
    updateConfiguration([&](AppConfiguration& configuration) { configuration.services.append(service); });
}

void AppStore::deleteService(const QUuid& id)
{
    const std::optional<int> at = positionOf(configuration_.services, id);
    if (!at || configuration_.services[*at].kind == ServiceKind::localStorage)
        return;
    // Removal and renumbering share one update, so the configuration is not handed on with a gap
    // in its priorities.
    updateConfiguration([&](AppConfiguration& configuration) {
        configuration.services.removeIf([&](const ServiceConfiguration& s) { return s.id == id; });
        renumber(configuration.services);
    });
}

// A recorded operation line wins over the general state, even after the operation has ended, so a
// failure stays readable while its line is kept.
QString AppStore::serviceCapability(const ServiceConfiguration& service) const
{
    if (const auto line = serviceOperations_.constFind(service.id); line != serviceOperations_.constEnd())
        return *line;
    const bool operational = serviceIsOperational(service);
    switch (service.kind) {
    case ServiceKind::localStorage: return QStringLiteral("Operational · verified local archive");
    case ServiceKind::storage:
        return operational ? QStringLiteral("Operational · catch-up available")
                           : QStringLiteral("Unavailable · destination not mounted/writable");
    case ServiceKind::youtube:
        return operational ? QStringLiteral("Operational · private uploads authorized · limit 100 uploads/day")
                           : QStringLiteral("Setup required · authorize private YouTube uploads");
    case ServiceKind::googlePhotos:
        return operational ? QStringLiteral("Operational · Google account authorized")
                           : QStringLiteral("Setup required · select downloaded OAuth JSON");
    case ServiceKind::flickr:
        return operational ? QStringLiteral("Operational · Flickr account authorized")
                           : QStringLiteral("Setup required · Flickr API key and write authorization");
    case ServiceKind::photos: return QStringLiteral("Operational · macOS will request Photos permission");
    case ServiceKind::neofinder:
        return operational ? QStringLiteral("Operational · catalog/update automation available")
                           : QStringLiteral("Unavailable · NeoFinder is not installed");
    case ServiceKind::derivative:
        return operational ? QStringLiteral("Operational · uses the macOS avconvert tool")
                           : QStringLiteral("Unavailable · macOS avconvert was not found");
    case ServiceKind::s3:
    case ServiceKind::amazonPhotos:
    case ServiceKind::iCloud: return QStringLiteral("Unavailable · transfer adapter is not implemented yet");
    }
    return {};
}

// Account services answer from flags held by the store, while storage, neofinder and derivative
// ask the file system on each call, so their answer can change between two calls.
bool AppStore::serviceIsOperational(const ServiceConfiguration& service) const
{
    const FileManager& files = *environment_.fileManager;
    switch (service.kind) {
    case ServiceKind::localStorage:
    case ServiceKind::photos: return true;
    case ServiceKind::storage: return files.isWritableFile(files.expandingTilde(service.destination.value_or(QString())));
    case ServiceKind::youtube: return youtubeAuthorized_;
    case ServiceKind::googlePhotos: return googlePhotosAuthorized_;
    case ServiceKind::flickr: return flickrAuthorized_;
    case ServiceKind::neofinder: return files.fileExists(kNeoFinderApplication);
    case ServiceKind::derivative: return files.isExecutableFile(environment_.converterPath);
    case ServiceKind::s3:
    case ServiceKind::amazonPhotos:
    case ServiceKind::iCloud: return false;
    }
    return false;
}

// Narrower than being operational: the archive and derivative services give false here even when
// they work, and a disabled or running service is refused before its kind is considered.
bool AppStore::canReprocess(const ServiceConfiguration& service) const
{
    if (!service.isEnabled || serviceOperationIsRunning(service.id))
        return false;
    switch (service.kind) {
    case ServiceKind::storage:
    case ServiceKind::photos:
    case ServiceKind::neofinder: return true;
    case ServiceKind::googlePhotos: return googlePhotosAuthorized_;
    case ServiceKind::flickr: return flickrAuthorized_;
    case ServiceKind::youtube: return youtubeAuthorized_;
    default: return false;
    }
}

// Works by exclusion: a recorded line counts as running unless it has one of the known endings.
// Any new final wording must be added here, or the service would read as running and canReprocess
// would keep refusing it.
bool AppStore::serviceOperationIsRunning(const QUuid& id) const
{
    const auto line = serviceOperations_.constFind(id);
    if (line == serviceOperations_.constEnd())
        return false;
    // Completion must match exactly or continue with the separator, so "Catch-up complete · 5
    // files" is finished, while other text after "complete" still counts as running.
    return !line->startsWith(QStringLiteral("Failed")) && !line->startsWith(QStringLiteral("Skipped"))
        && *line != QStringLiteral("Catch-up complete") && !line->startsWith(QStringLiteral("Catch-up complete ·"));
}

// Not the opposite of running: a service with no line, or with a completed catch-up, is neither
// running nor resumable.
bool AppStore::serviceCanResume(const QUuid& id) const
{
    const auto line = serviceOperations_.constFind(id);
    return line != serviceOperations_.constEnd()
        && (line->startsWith(QStringLiteral("Failed")) || line->startsWith(QStringLiteral("Skipped")));
}

} // namespace kelvarro
