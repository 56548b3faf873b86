/*
 * Keeps the store's list of services, works out the status text for each row, and runs account
 * setup and catch-up as background tasks. The line held per service in serviceOperations_ doubles
 * as its state, because its opening words decide whether work is running, can resume or may give
 * way to a new setup. Changes to the list go through storeServices into the configuration. Folder
 * questions are answered from a FolderSnapshot, so the "From" methods can share one look at the
 * disks. Worker tasks use copies of the configuration and hand results back through the bridge,
 * where status, events and signals are handled on the main thread.
 */
#include "store/AppStore.h"

#include "catchup/ServiceReprocessor.h"
#include "engine/FolderDisk.h"
#include "model/ServiceKindFacts.h"
#include "platform/FolderAnswers.h"
#include "platform/UserFacingError.h"
#include "platform/Uuid.h"
#include "services/FlickrClient.h"
#include "services/GooglePhotosClient.h"
#include "services/GooglePhotosError.h"
#include "storage/Database.h"
#include "store/ServiceFolderWait.h"
#include "store/StoreErrorMessage.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace kelvarro {
namespace {

// Compared as a whole, while the Flickr variant that starts with "Catch-up complete ·" is matched
// by prefix. Changing the wording here alone would make statusIsRunning take the longer form and
// this one for different states.
const QString kCatchUpComplete = QStringLiteral("Catch-up complete");
// Starts with "Setup", so the tests for "Failed" do not match it: a failed setup is neither
// resumable nor remembered across a restart.
const QString kSetupFailed = QStringLiteral("Setup failed · ");
// The stored failure text leaves this prefix out; restoreServiceFailures puts it back. It has to
// begin with "Failed" for statusCanResume to recognize the line.
const QString kFailedPrefix = QStringLiteral("Failed · ");

// What a service added from the list's menu starts with, by kind.
struct ServiceTemplate {
    ServiceKind kind;
    const char* name;
    const char* detail;
    const char* destination; // none: nullptr
    std::set<MediaKind> acceptedMedia;
    const char* outputFormat;
    bool transcodeEnabled;
    const char* remoteLocation;
    const char* privacy;
};

// A null pointer becomes "no value", which is different from an empty string. The table below
// relies on this for fields that a kind does not have.
std::optional<QString> optionalText(const char* text)
{
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

// Fills in the texts and media types by kind. A kind without a row in the table, such as
// localStorage, comes back with its kind set and the other fields at their defaults. The id,
// priority and enabled state are left to addService.
ServiceConfiguration serviceTemplate(ServiceKind kind)
{
    using M = MediaKind;
    const std::set<MediaKind> all{M::photo, M::raw, M::video, M::other};
    const ServiceTemplate templates[] = {
        {ServiceKind::storage, "Additional Storage", "Additional verified archive destination", "/Volumes/Backup", all,
         "Original", false, nullptr, nullptr},
        {ServiceKind::s3, "Amazon S3", "Upload verified originals to an S3 bucket", nullptr, all, "Original", false,
         "s3://kelvarro", "Private bucket"},
        {ServiceKind::youtube,
         "YouTube Video Backup",
         "Upload new videos privately to YouTube",
         nullptr,
         {M::video},
         "MP4",
         true,
         "Kelvarro",
         "Private"},
        {ServiceKind::googlePhotos,
         "Google Photos",
         "Upload verified photos and videos to Google Photos",
         nullptr,
         {M::photo, M::raw, M::video},
         "Original",
         false,
         "Kelvarro",
         "Private"},
        {ServiceKind::flickr,
         "Flickr",
         "Upload verified photos and videos directly to Flickr without Flickr Uploadr",
         nullptr,
         {M::photo, M::video},
         "Original",
         false,
         "Kelvarro",
         "Private"},
        {ServiceKind::amazonPhotos,
         "Amazon Photos",
         "Upload compatible media to Amazon Photos",
         nullptr,
         {M::photo, M::video},
         "Original",
         false,
         "Kelvarro",
         "Private"},
        {ServiceKind::iCloud, "iCloud Drive", "Copy verified media into iCloud Drive",
         "~/Library/Mobile Documents/com~apple~CloudDocs/Kelvarro", all, "Original", false, "iCloud Drive/Kelvarro",
         "Private"},
        {ServiceKind::photos,
         "Apple Photos",
         "Import compatible photos into Photos",
         nullptr,
         {M::photo},
         "Original",
         false,
         nullptr,
         nullptr},
        {ServiceKind::neofinder, "NeoFinder", "Catalog verified destination files", nullptr, all, nullptr, false,
         nullptr, nullptr},
        {ServiceKind::derivative,
         "Compatibility Video Copies",
         "Create easy-to-play MP4 copies while preserving the original video",
         "~/Movies/Kelvarro/Compatibility Videos",
         {M::video},
         "MP4",
         true,
         nullptr,
         nullptr},
    };
    ServiceConfiguration service;
    service.kind = kind;
    // The loop runs on after a match, which is harmless while a kind has a single row. With two
    // rows for one kind, the later one would win.
    for (const ServiceTemplate& t : templates) {
        if (t.kind != kind)
            continue;
        service.name = QString::fromUtf8(t.name);
        service.detail = QString::fromUtf8(t.detail);
        service.destination = optionalText(t.destination);
        service.acceptedMedia = t.acceptedMedia;
        service.outputFormat = optionalText(t.outputFormat);
        service.transcodeEnabled = t.transcodeEnabled;
        service.remoteLocation = optionalText(t.remoteLocation);
        service.privacy = optionalText(t.privacy);
    }
    return service;
}

// Recognizes the lines that belong to a setup rather than a catch-up. The waiting texts must match
// word for word those set by the configure methods; if one differed, canStartSetup would treat
// that setup as an ordinary running operation and refuse to start it over.
bool isSetupText(const QString& line)
{
    return line.startsWith(kSetupFailed) || line == QStringLiteral("Reading OAuth client file…") ||
           line == QStringLiteral("Waiting for Google authorization in your browser…") ||
           line == QStringLiteral("Waiting for YouTube authorization in your browser…") ||
           line == QStringLiteral("Waiting for Flickr authorization in your browser…");
}

} // namespace

// --- status lines ---------------------------------------------------------------------------------

bool AppStore::statusIsRunning(const std::optional<QString>& status)
{
    // Running is defined by exclusion: a line that has none of the finished forms below counts as
    // running. "3 of 10 · IMG.jpg" is running, "Failed · disk full" is not. A new kind of final
    // line must therefore be added here, or its service would look busy forever.
    if (!status)
        return false;
    // A failed setup is over: a service still authorized from before may be caught up again.
    return !status->startsWith(QStringLiteral("Failed")) && !status->startsWith(QStringLiteral("Skipped")) &&
           !status->startsWith(kSetupFailed) && *status != kCatchUpComplete &&
           !status->startsWith(QStringLiteral("Catch-up complete ·"));
}

// No line at all gives false, and so does "Setup failed · …", since only the first word is
// compared and there was no catch-up to take up again.
bool AppStore::statusCanResume(const std::optional<QString>& status)
{
    return status && (status->startsWith(QStringLiteral("Failed")) || status->startsWith(QStringLiteral("Skipped")));
}

// A service without an entry is passed on as "no status", which counts as not running.
bool AppStore::serviceOperationIsRunning(const QUuid& serviceID) const
{
    const auto it = serviceOperations_.constFind(serviceID);
    return statusIsRunning(it == serviceOperations_.constEnd() ? std::nullopt : std::optional<QString>(*it));
}

bool AppStore::serviceCanResume(const QUuid& serviceID) const
{
    const auto it = serviceOperations_.constFind(serviceID);
    return statusCanResume(it == serviceOperations_.constEnd() ? std::nullopt : std::optional<QString>(*it));
}

// A waiting setup counts as running, yet it may be replaced, for example when the browser window
// was closed without an answer. A line such as "Starting catch-up…" blocks a new setup until it
// ends.
bool AppStore::canStartSetup(const QUuid& serviceID) const
{
    const auto it = serviceOperations_.constFind(serviceID);
    return it == serviceOperations_.constEnd() || !statusIsRunning(*it) || isSetupText(*it);
}

namespace {

// A service's last failure is kept until it next completes, so that its row still says so after
// a restart.
QString lastFailureKey(const QUuid& serviceID)
{
    return QStringLiteral("lastServiceFailure.") + uuidString(serviceID);
}

} // namespace

// Writes into serviceOperations_ directly instead of through setServiceOperation, so nothing is
// saved again and no signal is sent. A stored "disk full" appears as "Failed · disk full", which
// also makes the service resumable.
void AppStore::restoreServiceFailures()
{
    for (const ServiceConfiguration& service : configuration_.services) {
        if (const std::optional<QString> failure = environment_.defaults->string(lastFailureKey(service.id)))
            serviceOperations_.insert(service.id, kFailedPrefix + *failure);
    }
}

// Sets or, with no value, clears a service's line, and keeps the stored failure in step with it.
// Progress lines leave the stored failure alone, so an application that quits in the middle of a
// retry still shows the earlier failure at the next start.
void AppStore::setServiceOperation(const QUuid& serviceID, const std::optional<QString>& line)
{
    // Saving comes before the comparison with the present line, so the stored failure is right
    // even when the method then returns early because the text is unchanged.
    if (line && line->startsWith(kFailedPrefix))
        environment_.defaults->setString(lastFailureKey(serviceID), line->mid(kFailedPrefix.size()));
    else if (line && (*line == kCatchUpComplete || line->startsWith(QStringLiteral("Catch-up complete ·"))))
        environment_.defaults->remove(lastFailureKey(serviceID));
    // The signal goes out only for a real change: a repeated line returns early, and so does
    // clearing a service that has no line.
    if (line) {
        const auto it = serviceOperations_.constFind(serviceID);
        if (it != serviceOperations_.constEnd() && *it == *line)
            return;
        serviceOperations_.insert(serviceID, *line);
    } else if (!serviceOperations_.remove(serviceID)) {
        return;
    }
    emit serviceOperationsChanged();
}

void AppStore::setVideoProcessingStatus(const std::optional<QString>& status)
{
    if (videoProcessingStatus_ == status)
        return;
    videoProcessingStatus_ = status;
    emit videoProcessingStatusChanged();
}

void AppStore::setGooglePhotosAPIActivationURL(const std::optional<QUrl>& url)
{
    if (googlePhotosAPIActivationURL_ == url)
        return;
    googlePhotosAPIActivationURL_ = url;
    emit googlePhotosAPIActivationURLChanged();
}

// Only ever turns a flag on. The setting is written on each call, while the signal is sent only
// when the flag was off before. The member pointers let one method serve the Google Photos,
// YouTube and Flickr flags.
void AppStore::setAuthorized(bool& field, const char* userDefault, void (AppStore::*changed)())
{
    const bool was = field;
    field = true;
    environment_.defaults->setBool(QString::fromLatin1(userDefault), true);
    if (!was)
        emit(this->*changed)();
}

QString AppStore::progressLine(qint64 done, qint64 total, const QString& message)
{
    // The message goes in last on purpose: a file name containing "%1" would otherwise be taken as
    // a place for the next argument. With 3, 10 and "IMG.jpg" the line reads "3 of 10 · IMG.jpg".
    return QStringLiteral("%1 of %2 · %3").arg(done).arg(total).arg(message);
}

// --- service list ---------------------------------------------------------------------------------

QList<ServiceConfiguration> AppStore::priorityOrder(const QList<ServiceConfiguration>& services)
{
    // Sorts a copy and leaves the configuration as it is. The sort is stable, so services with
    // equal priority keep their stored order and rows do not jump about between calls.
    QList<ServiceConfiguration> ordered = services;
    std::stable_sort(ordered.begin(), ordered.end(), [](const ServiceConfiguration& a, const ServiceConfiguration& b) {
        return a.priority < b.priority;
    });
    return ordered;
}

// With renumber, priorities become the list positions 0, 1, 2 and so on, so the caller must pass
// the list in the order it wants. Without it, the priorities are stored as given.
void AppStore::storeServices(QList<ServiceConfiguration> services, bool renumber)
{
    if (renumber) {
        for (qsizetype i = 0; i < services.size(); ++i)
            services[i].priority = i;
    }
    updateConfiguration([&](AppConfiguration& c) { c.services = std::move(services); });
}

// Moves rows given by their positions on the page, which leaves out derivative services. Take the
// full order L, D, A, B, C with D a derivative: the page holds positions 0, 2, 3, 4. Moving row 3
// to row 1 means moving position 4 in front of position 2, giving L, D, C, A, B.
void AppStore::moveServices(const QList<int>& from, int to)
{
    const QList<ServiceConfiguration> ordered = priorityOrder(configuration_.services);
    QList<qsizetype> page; // full-list positions of the page's rows
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        if (ordered[i].kind != ServiceKind::derivative)
            page.append(i);
    }
    // Positions outside the page are ignored, and a position given twice counts once because this
    // is a set.
    QSet<qsizetype> moved;
    for (int position : from) {
        if (position >= 0 && position < page.size())
            moved.insert(page[position]);
    }
    // A target outside the page, negative ones included, means the end of the full list, after any
    // derivative services there.
    const qsizetype destination = (to >= 0 && to < page.size()) ? page[to] : ordered.size();

    // Built in three passes: unmoved rows before the destination, then the moved rows, then the
    // remaining unmoved rows. Since each pass walks the old order, the moved rows keep their order
    // among themselves, whatever the order of the positions in the request.
    QList<ServiceConfiguration> result;
    for (qsizetype i = 0; i < destination && i < ordered.size(); ++i) {
        if (!moved.contains(i))
            result.append(ordered[i]);
    }
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        if (moved.contains(i))
            result.append(ordered[i]);
    }
    for (qsizetype i = destination; i < ordered.size(); ++i) {
        if (!moved.contains(i))
            result.append(ordered[i]);
    }
    // The archive goes back to the front wherever the move left it. The rotation shifts the rows
    // before it down by one and keeps their order: A, L, B becomes L, A, B.
    const auto archive = std::find_if(result.begin(), result.end(), [](const ServiceConfiguration& s) {
        return s.kind == ServiceKind::localStorage;
    });
    if (archive != result.end())
        std::rotate(result.begin(), archive, archive + 1);
    storeServices(result, true);
}

// Places the dragged service in front of the target. Nothing changes if the two are the same, if
// either is unknown, or if the archive is the one being dragged.
void AppStore::moveService(const QUuid& dragged, const QUuid& target)
{
    if (dragged == target)
        return;
    QList<ServiceConfiguration> ordered = priorityOrder(configuration_.services);
    const auto byID = [&](const QUuid& id) {
        return std::find_if(ordered.begin(), ordered.end(), [&](const ServiceConfiguration& s) { return s.id == id; });
    };
    const auto draggedIt = byID(dragged);
    if (draggedIt == ordered.end() || byID(target) == ordered.end())
        return;
    if (draggedIt->kind == ServiceKind::localStorage)
        return;
    // Copied before the erase, which invalidates the iterator.
    const ServiceConfiguration moving = *draggedIt;
    ordered.erase(draggedIt);
    // The target is looked up again after the erase, because it moves up by one when the dragged
    // row stood above it. Dragging A onto C in L, A, B, C leaves L, B, C; C is now at 2, and the
    // result is L, B, A, C.
    const qsizetype targetIndex = byID(target) - ordered.begin();
    // At least 1, so a drop on the first row lands below it and the archive stays on top. Position
    // 1 is valid because the target itself is still in the list.
    ordered.insert(std::max<qsizetype>(targetIndex, 1), moving);
    storeServices(ordered, true);
}

// Adds a service from its template. The archive cannot be added this way, and deleteService will
// not remove it either.
void AppStore::addService(ServiceKind kind)
{
    if (kind == ServiceKind::localStorage)
        return;
    ServiceConfiguration service = serviceTemplate(kind);
    service.id = makeUuid();
    service.isEnabled = true;
    // A new service starts without a say in whether originals may be deleted; that has to be
    // turned on separately.
    service.isRequiredForDeletion = false;
    // With priorities 0 to 3 in use, the new service gets 4 and sorts last, so the others need no
    // renumbering.
    service.priority = configuration_.services.size();
    QList<ServiceConfiguration> services = configuration_.services;
    services.append(service);
    storeServices(services, false);
}

void AppStore::deleteService(const QUuid& serviceID)
{
    const auto found = std::find_if(configuration_.services.begin(), configuration_.services.end(),
                                    [&](const ServiceConfiguration& s) { return s.id == serviceID; });
    if (found == configuration_.services.end() || found->kind == ServiceKind::localStorage)
        return;
    QList<ServiceConfiguration> services = configuration_.services;
    // Works on a copy, because the configuration is changed only through updateConfiguration. The
    // renumbering that follows closes the gap the removed service leaves.
    services.removeIf([&](const ServiceConfiguration& s) { return s.id == serviceID; });
    storeServices(services, true);
}

// Says whether the folder answers within the window's patience. An empty path counts as answering,
// since there is nothing to wait for.
bool AppStore::folderAnswers(const QString& path) const
{
    if (path.isEmpty())
        return true;
    // Whoever waits here is the window: a share that stopped answering must not freeze it. A folder
    // that answers later brings the warnings and status lines up to date.
    const std::weak_ptr<MainThreadBridge> bridge = bridge_;
    // The late answer has to run validateConfiguration, which a const method cannot call on this.
    // That work is posted to the bridge and does not happen during this call.
    AppStore* const self = const_cast<AppStore*>(this);
    return answersWithin(path, environment_.windowFolderPatience, [bridge, self] {
        // If the bridge is already gone, the late answer is dropped and the store is not touched.
        if (const std::shared_ptr<MainThreadBridge> open = bridge.lock())
            open->post([self] {
                self->validateConfiguration();
                emit self->folderDisksChanged();
            });
    });
}

// Takes its own look at the service's folder, waiting no longer than the window's patience.
// Callers that already hold a snapshot should use capabilityFrom and spare the disk a second look.
QString AppStore::serviceCapability(const ServiceConfiguration& service) const
{
    return capabilityFrom(service, lookAtFoldersNow({service}, environment_.windowFolderPatience));
}

// The first of these that applies gives the text: a running operation, a folder problem, the last
// operation's line, and finally a line made from the service's kind and the snapshot.
QString AppStore::capabilityFrom(const ServiceConfiguration& service, const FolderSnapshot& facts) const
{
    const auto line = serviceOperations_.constFind(service.id);
    const bool hasLine = line != serviceOperations_.constEnd();
    if (hasLine && statusIsRunning(*line))
        return *line;
    // A folder off its disk says so until the user accepts the disk, whatever the last run said.
    if (const std::optional<QString> problem = folderProblemFrom(service, facts))
        return QStringLiteral("Unavailable · ") + *problem;
    // No entry means the snapshot holds nothing about this service's folder yet. The pointer is
    // then null, and the cases below say that the folder is still being checked.
    const auto found = facts.folders.constFind(service.id);
    const FolderFact* folder = found == facts.folders.constEnd() ? nullptr : &*found;
    // A further folder's line tells what the folder holds now, not how the last run ended.
    const bool folderAnswers =
        service.kind == ServiceKind::storage && folder && folder->answers && folder->state == FolderState::writable;
    // Stays 0 when the folder does not answer, is not writable or has not been counted, so an
    // unknown number is never shown as work to do.
    const qint64 toCopy = folderAnswers ? folder->filesToCopy.value_or(0) : 0;
    // For a writable further folder, "Failed · disk full" becomes "Last catch-up failed · disk
    // full": the folder is usable now, only the last run ended badly. A plain "Catch-up complete"
    // gives way to the number of files when some are missing again. Other lines are shown
    // unchanged.
    if (hasLine) {
        if (folderAnswers && line->startsWith(kFailedPrefix))
            return QStringLiteral("Last catch-up failed · ") + line->mid(kFailedPrefix.size());
        if (*line == kCatchUpComplete && toCopy > 0)
            return filesToCopyText(toCopy);
        return *line;
    }
    switch (service.kind) {
    case ServiceKind::localStorage:
        if (!folder)
            return QStringLiteral("Checking the archive folder…");
        switch (folder->state) {
        case FolderState::writable:
            return QStringLiteral("Operational · verified local archive");
        case FolderState::unset:
            return QStringLiteral("Unavailable · no archive folder is set");
        case FolderState::missing:
            return QStringLiteral("Unavailable · archive folder not found");
        case FolderState::notAFolder:
            return QStringLiteral("Unavailable · archive folder is a file, not a folder");
        case FolderState::readOnly:
            return QStringLiteral("Unavailable · archive folder is read-only");
        }
        break;
    case ServiceKind::storage:
        if (!folder)
            return QStringLiteral("Checking the folder…");
        switch (folder->state) {
        case FolderState::writable:
            return toCopy > 0 ? QStringLiteral("Operational · ") + filesToCopyText(toCopy)
                              : QStringLiteral("Operational · catch-up available");
        case FolderState::unset:
            return QStringLiteral("Unavailable · destination not mounted/writable");
        case FolderState::missing:
            return QStringLiteral("Unavailable · destination folder not found");
        case FolderState::notAFolder:
            return QStringLiteral("Unavailable · destination is a file, not a folder");
        case FolderState::readOnly:
            return QStringLiteral("Unavailable · destination folder is read-only");
        }
        break;
    case ServiceKind::youtube:
        return youtubeAuthorized_ ? QStringLiteral("Operational · private uploads authorized · limit 100 uploads/day")
                                  : QStringLiteral("Setup required · authorize private YouTube uploads");
    case ServiceKind::googlePhotos:
        return googlePhotosAuthorized_ ? QStringLiteral("Operational · Google account authorized")
                                       : QStringLiteral("Setup required · select downloaded OAuth JSON");
    case ServiceKind::flickr:
        return flickrAuthorized_ ? QStringLiteral("Operational · Flickr account authorized")
                                 : QStringLiteral("Setup required · Flickr API key and write authorization");
    case ServiceKind::photos:
        if (!environment_.scripts->isAvailable())
            return QStringLiteral("Unavailable · ") + ScriptRunner::unavailableDescription();
        return QStringLiteral("Operational · the system will request Photos permission");
    case ServiceKind::neofinder:
        if (!environment_.scripts->isAvailable())
            return QStringLiteral("Unavailable · ") + ScriptRunner::unavailableDescription();
        return facts.neoFinderInstalled ? QStringLiteral("Operational · catalog/update automation available")
                                        : QStringLiteral("Unavailable · NeoFinder is not installed");
    case ServiceKind::derivative:
        return facts.converterAvailable ? QStringLiteral("Operational · uses the kelvarro-avconvert tool")
                                        : QStringLiteral("Unavailable · kelvarro-avconvert or ffmpeg was not found");
    // These kinds can be added from a template, but they have no transfer of their own, so they
    // fall through to the closing line. operationalFrom returns false for them as well.
    case ServiceKind::s3:
    case ServiceKind::amazonPhotos:
    case ServiceKind::iCloud:
        break;
    }
    return QStringLiteral("Unavailable · transfer adapter is not implemented yet");
}

bool AppStore::serviceIsOperational(const ServiceConfiguration& service) const
{
    return operationalFrom(service, lookAtFoldersNow({service}, environment_.windowFolderPatience));
}

// Answers from the kind, the authorizations and the snapshot, not from the service's status line:
// a service whose last catch-up failed can still be operational.
bool AppStore::operationalFrom(const ServiceConfiguration& service, const FolderSnapshot& facts) const
{
    switch (service.kind) {
    case ServiceKind::localStorage:
        return true;
    case ServiceKind::photos:
        return environment_.scripts->isAvailable();
    case ServiceKind::storage: {
        // A further folder needs an entry in the snapshot, a path, write access and no open
        // question about its disk. A writable folder on a disk the user has not accepted is
        // therefore not operational.
        const auto folder = facts.folders.constFind(service.id);
        return folder != facts.folders.constEnd() && !folder->folder.isEmpty() && folder->writable &&
               !folderProblemFrom(service, facts);
    }
    case ServiceKind::youtube:
    case ServiceKind::googlePhotos:
    case ServiceKind::flickr:
        return isAuthorized(service.kind);
    case ServiceKind::neofinder:
        return environment_.scripts->isAvailable() && facts.neoFinderInstalled;
    case ServiceKind::derivative:
        return facts.converterAvailable;
    case ServiceKind::s3:
    case ServiceKind::amazonPhotos:
    case ServiceKind::iCloud:
        break;
    }
    return false;
}

// --- folder disks -----------------------------------------------------------------------------------

std::optional<QString> AppStore::folderDiskProblem(const ServiceConfiguration& service) const
{
    return folderProblemFrom(service, lookAtFoldersNow({service}, environment_.windowFolderPatience));
}

// No value means that no problem is known, which includes a service without a folder or without an
// entry in the snapshot.
std::optional<QString> AppStore::folderProblemFrom(const ServiceConfiguration& service,
                                                   const FolderSnapshot& facts) const
{
    const auto fact = facts.folders.constFind(service.id);
    if (fact == facts.folders.constEnd() || fact->folder.isEmpty())
        return std::nullopt;
    // Checked before the enabled state, so a silent folder is reported for a disabled service too.
    // A message about the disk is reported only for an enabled one.
    if (!fact->answers)
        return service.name + QStringLiteral("'s folder ") + fact->folder +
               QStringLiteral(" does not answer; is the share or disk reachable?");
    if (!service.isEnabled || fact->disk.message.isEmpty())
        return std::nullopt;
    return fact->disk.message;
}

bool AppStore::canAcceptFolderDisk(const ServiceConfiguration& service) const
{
    return mayAcceptDiskFrom(service, lookAtFoldersNow({service}, environment_.windowFolderPatience));
}

// Needs the database, because FolderDisk works on it when the new disk is accepted. A folder that
// does not answer cannot be accepted.
bool AppStore::mayAcceptDiskFrom(const ServiceConfiguration& service, const FolderSnapshot& facts) const
{
    const auto fact = facts.folders.constFind(service.id);
    return database_ && service.isEnabled && fact != facts.folders.constEnd() && fact->answers &&
           !fact->folder.isEmpty() && fact->disk.mayAcceptNewDisk();
}

// Puts the service's folder on the disk it is on now, after a fresh look. When the caller passes
// the disk that the question named, it must still be the one found; without it, only
// mayAcceptDiskFrom decides.
void AppStore::acceptFolderDisk(const QUuid& serviceID, const std::optional<FileSystemIdentity>& asked)
{
    const QList<ServiceConfiguration>& services = configuration_.services;
    const auto service = std::find_if(services.begin(), services.end(),
                                      [&](const ServiceConfiguration& s) { return s.id == serviceID; });
    if (service == services.end() || !database_ || !serviceKindFacts(service->kind).keepsFolderCopies)
        return;
    const QString folder = destinationFolder(*service, *environment_.fileManager);
    if (folder.isEmpty())
        return;
    // Only a disk the user may take, and only the one the question named: a share mounted again
    // meanwhile, or another disk plugged in, is not what the user agreed to.
    const FolderSnapshot now = lookAtFoldersNow({*service}, environment_.windowFolderPatience);
    // The snapshot is const, so an unknown id gives a default fact instead of adding an entry;
    // mayAcceptDiskFrom then refuses.
    const FolderFact& fact = now.folders[service->id];
    if (!mayAcceptDiskFrom(*service, now) || (asked && !(fact.disk.now && *fact.disk.now == *asked))) {
        insertEvent(ActivityEvent::Severity::warning,
                    service->name + QStringLiteral("'s folder ") + folder +
                        QStringLiteral(" keeps its disk: its disk changed since you were asked; look again"));
        lookAtFoldersAgain();
        return;
    }
    try {
        // A failure here ends up as an error event and not as an exception for the caller. The
        // refresh below runs in both cases, so the window shows what is true after the attempt.
        const FileSystemIdentity disk =
            FolderDisk(*database_, destinationID(service->id), service->name, folder).accept();
        noteDiskAccepted(*service, folder);
        insertEvent(ActivityEvent::Severity::success, service->name + QStringLiteral("'s folder ") + folder +
                                                          QStringLiteral(" is now on ") + disk.description());
    } catch (const std::exception& error) {
        insertEvent(ActivityEvent::Severity::error, service->name + QStringLiteral("'s folder ") + folder +
                                                        QStringLiteral(" keeps its disk: ") + userFacingMessage(error));
    }
    // The fact is the one from before the acceptance. If its message stands among the
    // configuration warnings, the whole configuration is validated again to bring them up to date;
    // otherwise fresh folder facts are enough.
    if (fact.disk.message.isEmpty() || !configurationWarnings_.contains(fact.disk.message))
        showFolderFacts(lookAtFoldersNow(configuration_.services, environment_.windowFolderPatience), std::nullopt);
    else
        validateConfiguration();
    // The copies the folder lacks on its new disk are counted by the worker.
    lookAtFoldersAgain();
    emit folderDisksChanged();
}

// Stores a new folder for a service, or remembers why it was refused. A refusal leaves the
// configuration as it was.
void AppStore::chooseServiceFolder(const QUuid& serviceID, const QString& folder)
{
    const auto chosen = std::find_if(configuration_.services.cbegin(), configuration_.services.cend(),
                                     [&](const ServiceConfiguration& s) { return s.id == serviceID; });
    if (chosen == configuration_.services.cend())
        return;
    // The folder is tried on a copy, so that destinationFolder can resolve it to the real path
    // without touching the stored service.
    ServiceConfiguration candidate = *chosen;
    candidate.destination = folder;
    // The place of a disk or share that is not mounted is a bare folder on the disk above it.
    if (const std::optional<QString> refusal =
            whyFolderCannotBeChosen(destinationFolder(candidate, *environment_.fileManager))) {
        refusedChoices_.insert(serviceID, *refusal);
        emit folderDisksChanged();
        return;
    }
    // An accepted choice clears an earlier refusal. The signal at the end is sent only if there
    // was one, since the row then has a message to drop.
    const bool wasRefused = refusedChoices_.remove(serviceID) > 0;
    // The service is searched again by id, as the change is made on the configuration handed to
    // this function and not through the iterator found above.
    updateConfiguration([&](AppConfiguration& c) {
        for (ServiceConfiguration& service : c.services) {
            if (service.id == serviceID) {
                service.destination = folder;
                break;
            }
        }
    });
    // A folder on another disk than its copies is taken only through "Use This Disk", which asks.
    if (wasRefused)
        emit folderDisksChanged();
}

// --- setup ------------------------------------------------------------------------------------------

void AppStore::startSetup(const QUuid& serviceID, const SetupTexts& texts,
                          std::function<void(std::stop_token, const std::function<void(const QString&)>&)> authorize)
{
    // Once the store is shutting down, no new task may start.
    if (shutDown_)
        return;
    // A new setup releases the one still waiting for the browser; that one then changes nothing.
    if (const auto earlier = setupTasks_.constFind(serviceID); earlier != setupTasks_.constEnd())
        tasks_->cancel(*earlier);
    // Runs authorize on a worker. Returning normally means the account is authorized, and an
    // exception means the setup failed; both outcomes are posted back and count only while this
    // task is still the service's current setup.
    const TaskRegistry::TaskID task = tasks_->start(
        [this, bridge = bridge_, serviceID, texts, authorize](std::stop_token stop, TaskRegistry::TaskID id) {
            // Main thread only: whether this is still the service's setup.
            const auto isCurrent = [this, serviceID, id] { return setupTasks_.value(serviceID) == id; };
            // The block given to await refers to this frame's variables, while the posted ones
            // carry copies, because they may run after this function has ended.
            const auto showLine = [&](const QString& line) {
                bridge->await([&] {
                    if (isCurrent())
                        setServiceOperation(serviceID, line);
                });
            };
            try {
                authorize(stop, showLine);
                bridge->post([this, serviceID, texts, isCurrent] {
                    if (!isCurrent())
                        return;
                    setupTasks_.remove(serviceID);
                    // The flag is set before the line is cleared. Clearing sends a signal, and
                    // whoever then asks for the row's text already finds the service authorized
                    // instead of "Setup required".
                    setAuthorized(this->*texts.flag, texts.userDefault, texts.flagChanged);
                    setServiceOperation(serviceID, std::nullopt);
                    insertEvent(ActivityEvent::Severity::success, QString::fromUtf8(texts.successEvent));
                    emit serviceSetupFinished(serviceID);
                });
            } catch (const std::exception& error) {
                // Turned into text here, because the exception no longer exists when the posted
                // block runs.
                const QString message = userFacingMessage(error);
                bridge->post([this, serviceID, texts, isCurrent, message] {
                    if (!isCurrent())
                        return;
                    setupTasks_.remove(serviceID);
                    setServiceOperation(serviceID, kSetupFailed + message);
                    insertEvent(ActivityEvent::Severity::error, QString::fromUtf8(texts.failureEvent) + message);
                    emit serviceSetupFinished(serviceID);
                });
            }
        });
    // Recorded after the start, which is early enough: the task checks isCurrent only in blocks on
    // the main thread, and those cannot run until this method has returned there.
    setupTasks_.insert(serviceID, task);
}

void AppStore::configureGooglePhotos(const QString& clientFile, const QUuid& serviceID)
{
    // Set before the task starts, so the row shows the setup at once. This is one of the lines
    // isSetupText knows.
    setServiceOperation(serviceID, QStringLiteral("Reading OAuth client file…"));
    const SetupTexts texts{"Google Photos setup failed: ", "Google Photos account authorized",
                           "authorized.googlePhotos", &AppStore::googlePhotosAuthorized_,
                           &AppStore::googlePhotosAuthorizedChanged};
    // The file is opened and read on the worker, so a slow disk does not hold up the window.
    // Errors are thrown and reach the user as "Setup failed · …".
    startSetup(serviceID, texts, [client = googlePhotos_, clientFile](std::stop_token stop, const auto& showLine) {
        QFile file(clientFile);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(
                QStringLiteral("Could not read %1: %2").arg(clientFile, file.errorString()).toStdString());
        const QByteArray data = file.readAll();
        // readAll cannot report an error and returns whatever it had read. Without this check, a
        // file cut short by a read error would be imported as if it were whole.
        if (file.error() != QFileDevice::NoError)
            throw std::runtime_error(
                QStringLiteral("Could not read %1: %2").arg(clientFile, file.errorString()).toStdString());
        showLine(QStringLiteral("Waiting for Google authorization in your browser…"));
        client->importAndAuthorize(data, stop);
    });
}

// Goes through the same client as Google Photos, but has its own flag and setting: authorizing one
// does not mark the other as authorized.
void AppStore::configureYouTube(const QUuid& serviceID)
{
    setServiceOperation(serviceID, QStringLiteral("Waiting for YouTube authorization in your browser…"));
    const SetupTexts texts{"YouTube setup failed: ", "YouTube authorized for private video uploads",
                           "authorized.youtube", &AppStore::youtubeAuthorized_, &AppStore::youtubeAuthorizedChanged};
    startSetup(serviceID, texts,
               [client = googlePhotos_](std::stop_token stop, const auto&) { client->authorizeYouTube(stop); });
}

void AppStore::configureFlickr(const QString& key, const QString& secret, const QUuid& serviceID)
{
    setServiceOperation(serviceID, QStringLiteral("Waiting for Flickr authorization in your browser…"));
    const SetupTexts texts{"Flickr setup failed: ", "Flickr account authorized with write access", "authorized.flickr",
                           &AppStore::flickrAuthorized_, &AppStore::flickrAuthorizedChanged};
    startSetup(serviceID, texts, [client = flickr_, key, secret](std::stop_token stop, const auto&) {
        client->configureAndAuthorize(key, secret, stop);
    });
}

// A kind that needs no authorization gives false here, not true. Callers have to ask
// needsAuthorization first, as canReprocess does.
bool AppStore::isAuthorized(ServiceKind kind) const
{
    switch (serviceKindFacts(kind).authorization) {
    case ServiceAuthorization::none:
        return false;
    case ServiceAuthorization::googlePhotos:
        return googlePhotosAuthorized_;
    case ServiceAuthorization::youtube:
        return youtubeAuthorized_;
    case ServiceAuthorization::flickr:
        return flickrAuthorized_;
    }
    return false;
}

// --- catch-up ---------------------------------------------------------------------------------------

bool AppStore::canReprocess(const ServiceConfiguration& service) const
{
    // A disabled or busy service cannot start. The running test also covers a setup still waiting
    // for the browser, so the two do not write to the same line at once.
    if (!service.isEnabled || serviceOperationIsRunning(service.id))
        return false;
    const ServiceKindFacts facts = serviceKindFacts(service.kind);
    return facts.catchesUp && (!facts.needsAuthorization() || isAuthorized(service.kind));
}

// Brings one service up to date from the archive on a worker. It waits for the service's folder,
// runs the reprocessor and then reports the end through serviceCatchUpFinished, whether the run
// succeeded or failed. Nothing happens without an archive service or a reprocessor, or during
// shutdown.
void AppStore::reprocessService(const QUuid& serviceID)
{
    const QList<ServiceConfiguration>& services = configuration_.services;
    const auto service = std::find_if(services.begin(), services.end(),
                                      [&](const ServiceConfiguration& s) { return s.id == serviceID; });
    const auto local = std::find_if(services.begin(), services.end(),
                                    [](const ServiceConfiguration& s) { return s.kind == ServiceKind::localStorage; });
    if (service == services.end() || local == services.end() || !reprocessor_ || shutDown_)
        return;
    // Set before the task starts, so canReprocess already returns false while the worker is
    // getting under way.
    setServiceOperation(serviceID, QStringLiteral("Starting catch-up…"));
    // Target, archive and list are copies, so edits made during the run do not affect it. The
    // reprocessor is passed as a plain pointer and has to outlive the task.
    tasks_->start([this, bridge = bridge_, reprocessor = reprocessor_.get(), target = *service, archive = *local,
                   services = configuration_.services](std::stop_token stop) {
        const QUuid id = target.id;
        const auto progress = [&](qint64 done, qint64 total, const QString& message) {
            bridge->await([&] {
                // Flickr's last message becomes the final line itself: at 10 of 10, "Flickr
                // complete…" turns into "Catch-up complete · Flickr complete…". That form counts
                // as finished and clears the stored failure, which "10 of 10 · …" would not do.
                const bool flickrDone = done == total && message.startsWith(QStringLiteral("Flickr complete"));
                setServiceOperation(id, flickrDone ? QStringLiteral("Catch-up complete · ") + message
                                                   : progressLine(done, total, message));
                if (message.startsWith(QStringLiteral("Already on Flickr")))
                    insertEvent(ActivityEvent::Severity::info, message);
            });
        };
        try {
            // One set of looks serves both the wait and the run, so the folders found silent in
            // either can be listed afterwards.
            FolderLooks looks(environment_.folderPatience, stop);
            awaitServiceFolder(target, looks,
                               [&](const QString& line) { bridge->await([&] { setServiceOperation(id, line); }); });
            reprocessor->run(target, archive, services, progress, stop, &looks);
            // The warning text is made here on the worker, because it needs looks, which is gone
            // once this function ends.
            for (const QString& silent : looks.silent()) {
                bridge->post([this, line = keptApartByPath(target.name, silent, looks)] {
                    insertEvent(ActivityEvent::Severity::warning, line);
                });
            }
            bridge->post([this, target] {
                // Flickr already has its own, more detailed closing line from the progress
                // callback; the plain text would overwrite it.
                if (target.kind != ServiceKind::flickr)
                    setServiceOperation(target.id, kCatchUpComplete);
                insertEvent(ActivityEvent::Severity::success, target.name + QStringLiteral(" catch-up completed"));
                emit serviceCatchUpFinished(target.id);
            });
        } catch (const std::exception& error) {
            const QString message = userFacingMessage(error);
            // What is needed from the exception is taken out now, before posting, since it does
            // not live beyond this block.
            const auto* google = dynamic_cast<const GooglePhotosError*>(&error);
            const bool isGoogle = google != nullptr;
            const std::optional<QUrl> activation = google && google->kind() == GooglePhotosError::Kind::serviceDisabled
                                                       ? offeredActivationURL(google->activationURL())
                                                       : std::nullopt;
            bridge->post([this, target, message, isGoogle, activation] {
                // A Google error replaces the offered link: it is set when the service is disabled
                // and cleared for other Google errors. Failures of other services leave the link
                // alone.
                if (isGoogle)
                    setGooglePhotosAPIActivationURL(activation);
                // Must start with kFailedPrefix, so that setServiceOperation stores the message
                // and the service can be resumed.
                setServiceOperation(target.id, QStringLiteral("Failed · ") + message);
                insertEvent(ActivityEvent::Severity::error,
                            target.name + QStringLiteral(" catch-up failed: ") + message);
                emit serviceCatchUpFinished(target.id);
            });
        }
    });
}

// Makes compatibility copies of videos from the archive, in the same way as reprocessService but
// with one status for the whole store. An unset option counts as off.
void AppStore::catchUpVideoProcessing()
{
    if (!configuration_.transcodeIncompatibleVideos.value_or(false))
        return;
    const QList<ServiceConfiguration>& services = configuration_.services;
    const auto local = std::find_if(services.begin(), services.end(),
                                    [](const ServiceConfiguration& s) { return s.kind == ServiceKind::localStorage; });
    if (local == services.end() || !reprocessor_ || shutDown_)
        return;
    setVideoProcessingStatus(QStringLiteral("Starting…"));
    // The whole configuration is copied, so changing settings during the run has no effect on it.
    tasks_->start([this, bridge = bridge_, reprocessor = reprocessor_.get(), configuration = configuration_,
                   archive = *local](std::stop_token stop) {
        const auto progress = [&](qint64 done, qint64 total, const QString& message) {
            bridge->await([&] { setVideoProcessingStatus(progressLine(done, total, message)); });
        };
        try {
            reprocessor->transcodeCompatibilityCopies(configuration, archive, progress, stop);
            bridge->post([this] {
                insertEvent(ActivityEvent::Severity::success, QStringLiteral("Video processing catch-up completed"));
                emit videoProcessingFinished();
            });
        } catch (const std::exception& error) {
            const QString message = userFacingMessage(error);
            bridge->post([this, message] {
                // Unlike a service's failure, this one is kept only in memory and is gone after a
                // restart.
                setVideoProcessingStatus(QStringLiteral("Failed · ") + message);
                insertEvent(ActivityEvent::Severity::error,
                            QStringLiteral("Video processing catch-up failed: ") + message);
                emit videoProcessingFinished();
            });
        }
    });
}

} // namespace kelvarro
