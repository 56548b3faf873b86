// The deletion preflight and the verified deletion: the only code that deletes anything on a phone.

#include "engine/BackupEngine.h"

#include "engine/CountedCopy.h"
#include "engine/DeletionHold.h"
#include "engine/FileServices.h"
#include "engine/FolderDisk.h"
#include "engine/FolderSeparation.h"
#include "engine/PlacementRule.h"
#include "engine/TemporaryFiles.h"
#include "model/Configuration.h"
#include "model/MediaClassifier.h"
#include "model/ServiceKindFacts.h"
#include "platform/CancellationError.h"
#include "platform/Executor.h"
#include "platform/FileManager.h"
#include "platform/FileSystemError.h"
#include "platform/FolderAnswers.h"
#include "platform/MountTable.h"
#include "storage/Database.h"
#include "storage/HeldAccounts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace kelvarro {
namespace {

const QString kPreflightPhase = QStringLiteral("Deletion preflight");
const QString kDeletingPhase = QStringLiteral("Deleting verified originals");
const QString kCompletePhase = QStringLiteral("Deletion complete");

// Compatibility copies are derived from the originals and never prove that an original is safe.
bool countsForDeletion(const ServiceConfiguration& service)
{
    return service.isEnabled && service.isRequiredForDeletion && service.kind != ServiceKind::derivative;
}

QList<ServiceConfiguration> requiredServices(const AppConfiguration& configuration)
{
    QList<ServiceConfiguration> required;
    for (const ServiceConfiguration& service : configuration.services) {
        if (countsForDeletion(service))
            required.append(service);
    }
    return required;
}

// The archive services, enabled or not, each with its folder: a further folder's copy must lie
// apart from every archive copy, also from those of an archive switched off since.
struct ArchiveFolder {
    ServiceConfiguration service;
    QString root; // empty when it names none
};

QList<ArchiveFolder> archiveFolders(const AppConfiguration& configuration, const FileManager& files)
{
    QList<ArchiveFolder> archives;
    for (const ServiceConfiguration& service : configuration.services) {
        if (service.kind != ServiceKind::localStorage)
            continue;
        archives.append({service, destinationFolder(service, files)});
    }
    return archives;
}

// The count of each required folder service's copies, in its current folder on its folder's disk.
// A folder that is not on the disk its copies were verified on counts none: a share that is not
// mounted shows its bare mount point, a re-plugged disk its own copies.
std::map<QUuid, CountedCopy> folderCopyCounts(KelvarroDatabase& database, const QList<ServiceConfiguration>& required,
                                              const FileManager& files)
{
    std::map<QUuid, CountedCopy> counts;
    for (const ServiceConfiguration& service : required) {
        const ServiceKindFacts facts = serviceKindFacts(service.kind);
        if (!facts.keepsFolderCopies)
            continue;
        const QString folder = destinationFolder(service, files);
        FolderDisk disk(database, destinationID(service.id), service.name, folder);
        try {
            counts.try_emplace(service.id, database, destinationID(service.id), QString::fromUtf8(facts.artifactType),
                               folder, disk.require());
        } catch (const FolderDiskError& error) {
            throw EngineError::deletionBlocked(error.message());
        }
    }
    return counts;
}

// One file on disk that proves a folder service's copy of one original.
struct FolderCopy {
    FileIdentity identity;
    QString folder; // the folder that holds the file
    QUuid serviceID;
    ServiceKind serviceKind;
    QString serviceName;

    // Told apart by id and kind: a storage service given the archive's id is still not the archive.
    bool isOf(const ServiceConfiguration& service) const
    {
        return serviceID == service.id && serviceKind == service.kind;
    }
};

// One call of verifyAndDeleteAndroid: the reports it sends and the checks of one candidate.
class Deletion {
    // A step that the cancel (or a shutdown) ended ends the operation as cancelled. A deletion
    // ended so may have removed its file or not; it stays unmarked until a later listing tells.
    template <typename Step>
    static decltype(auto) cancellable(Step&& step)
    {
        try {
            return std::forward<Step>(step)();
        } catch (const CancellationError&) {
            throw EngineError::cancelled();
        }
    }

    // Phone commands wait with the executor released.
    template <typename Wait>
    decltype(auto) onPhone(Wait&& wait)
    {
        return cancellable([&]() -> decltype(auto) { return whileReleased(executor_, std::forward<Wait>(wait)); });
    }

public:
    Deletion(KelvarroDatabase& database, ADBAdapter& adb, std::unique_lock<std::mutex>& executor,
             const CameraDevice& device, const BackupEngine::ProgressCallback& progress, QDateTime startedAt,
             QList<ArchiveFolder> archives, const FileManager& files, std::stop_token stop,
             KelvarroCredentialVault& vault, FolderLooks& looks)
        : database_(database), adb_(adb), executor_(executor), device_(device), progress_(progress),
          startedAt_(std::move(startedAt)), archives_(std::move(archives)), files_(files), stop_(std::move(stop)),
          looks_(looks), accounts_(vault)
    {
    }

    void report(BackupStatus status, qsizetype completed, qsizetype total, std::optional<QString> currentFile,
                double fraction, const QString& message, const QString& phase, qsizetype failed = 0)
    {
        if (!progress_)
            return;
        const EngineProgress progress{.status = status,
                                      .completedFiles = completed,
                                      .totalFiles = total,
                                      .currentFile = std::move(currentFile),
                                      .fraction = fraction,
                                      .message = message,
                                      .phase = phase,
                                      .failedFiles = failed,
                                      .startedAt = startedAt_,
                                      .archivingFile = std::nullopt,
                                      .countsBytes = false,
                                      .folder = std::nullopt};
        whileReleased(executor_, [&] { progress_(progress); });
    }

    void reportCandidate(const PersistedFileRecord& candidate, qsizetype index, qsizetype count, const QString& message,
                         const QString& phase)
    {
        report(BackupStatus::verifying, index, count, candidate.filename, double(index) / double(count), message,
               phase);
    }

    // The records whose source path the phone still lists; the others below a folder listed
    // completely are marked deleted. Records below folders not listed this time, missing on the
    // phone or read only in part are neither: their absence from the listing proves nothing.
    QList<PersistedFileRecord> reconcile(const QList<PersistedFileRecord>& records)
    {
        const AndroidListing listing =
            onPhone([&] { return adb_.scan(device_.volumeUUID, device_.sourceFolders, {}, stop_); });
        for (const RemoteAndroidFile& file : listing.files)
            listed_.insert(file.path, {file.size, file.modifiedAt});
        QList<PersistedFileRecord> candidates;
        for (const PersistedFileRecord& record : records) {
            if (listed_.contains(record.sourcePath))
                candidates.append(record);
            else if (listing.coversCompletely(record.sourcePath))
                database_.markSourceDeleted(record.sourcePath, device_.id);
        }
        return candidates;
    }

    // The files of the listing that no verified record names: they stay on the phone.
    qsizetype unverifiedListed(const QList<PersistedFileRecord>& candidates) const
    {
        QSet<QString> verified;
        for (const PersistedFileRecord& candidate : candidates)
            verified.insert(candidate.sourcePath);
        return listed_.size() - verified.size();
    }

    // Throws on the first check that does not pass.
    void preflight(const PersistedFileRecord& candidate, qsizetype index, qsizetype count,
                   const QList<ServiceConfiguration>& required)
    {
        if (!candidate.sha256 || candidate.sha256->isEmpty())
            throw EngineError::deletionBlocked(QStringLiteral("Missing source hash for ") + candidate.filename);
        const QString& expectedHash = *candidate.sha256;
        reportCandidate(candidate, index, count, QStringLiteral("Rechecking source and required destinations"),
                        kPreflightPhase);
        const QString phoneHash =
            onPhone([&] { return adb_.sourceSHA256(device_.volumeUUID, candidate.sourcePath, stop_); });
        if (phoneHash != expectedHash)
            throw EngineError::deletionBlocked(QStringLiteral("Source changed since backup: ") + candidate.filename);

        // The backup stored the kind its file name gives; any other stored kind cannot say which
        // services may be passed over, so every one must vouch for the file.
        const bool kindIsKnown = MediaClassifier::kindFor(candidate.filename) == candidate.kind;
        bool consulted = false;
        std::vector<FolderCopy> copies = archivedOriginals(candidate, expectedHash);
        for (const ServiceConfiguration& service : required) {
            if (kindIsKnown && !service.acceptedMedia.contains(candidate.kind))
                continue;
            consulted = true;
            checkService(service, candidate, expectedHash, copies, required);
        }
        // Without a single consulted service nothing at all would vouch for this file.
        if (!consulted)
            throw EngineError::deletionBlocked(QStringLiteral("No required service accepts ") + candidate.filename);
    }

    // The file may have been edited since its listing and hash (a phone can sit in the preflight
    // for many minutes), so its size and time are looked at once more right before it goes, and
    // its size and hash before any retry. A file already gone counts as deleted.
    void remove(const PersistedFileRecord& candidate)
    {
        const RemoteFileState preflight = listed_.value(candidate.sourcePath);
        const VerifiedContent verified{candidate.size, candidate.sha256.value_or(QString())};
        const bool unchanged = onPhone([&] {
            const std::optional<RemoteFileState> now =
                adb_.sourceState(device_.volumeUUID, candidate.sourcePath, stop_);
            if (now && *now != preflight)
                return false;
            return adb_.deleteVerifiedSource(device_.volumeUUID, candidate.sourcePath, verified, stop_) ==
                   SourceDeletion::deleted;
        });
        if (!unchanged)
            throw EngineError::deletionBlocked(QStringLiteral("Source changed since backup: ") + candidate.filename);
        database_.markSourceDeleted(candidate.sourcePath, device_.id);
    }

    // The count of each required folder service's copies; set before the first preflight.
    void countFolderCopiesWith(std::map<QUuid, CountedCopy> counts) { counts_ = std::move(counts); }

private:
    // Every archive copy of the candidate the ledger knows, whether the archive is required,
    // enabled or still the configured one: no other service's receipt may name one as a copy of
    // its own. The backup runs' records name the copies of archives no longer configured too.
    std::vector<FolderCopy> archivedOriginals(const PersistedFileRecord& candidate, const QString& expectedHash)
    {
        unusedArchiveCopies_.clear();
        QStringList paths;
        for (const ArchiveFolder& archive : archives_) {
            if (const std::optional<TransferReceipt> receipt =
                    database_.findReceipt(expectedHash, candidate.size, destinationID(archive.service.id),
                                          QString::fromUtf8(ArtifactType::original)))
                paths.append(receipt->destinationPath);
        }
        paths += database_.archivedCopyPaths(expectedHash, candidate.size);
        paths.removeDuplicates();
        const ServiceConfiguration archive = archives_.isEmpty() ? ServiceConfiguration{} : archives_[0].service;
        const QString name = archives_.isEmpty() ? QStringLiteral("the archive") : archive.name;
        std::vector<FolderCopy> copies;
        for (const QString& path : paths) {
            // A copy in an archive folder the run does not use is not looked at unless it must be.
            if (!inEnabledArchive(path)) {
                unusedArchiveCopies_.append({path, name});
                continue;
            }
            if (const std::optional<FileIdentity> identity = fileIdentity(path))
                copies.push_back({*identity, QFileInfo(path).path(), archive.id, ServiceKind::localStorage, name});
        }
        return copies;
    }

    // The mount the mount table's text puts `path` on, the last mounted of several on one point:
    // told without a look at the path (MountTable::holding opens it).
    const MountEntry* mountByPath(const QString& path) const
    {
        const MountEntry* best = nullptr;
        for (const MountEntry& entry : mounts_->entries()) {
            const QString& point = entry.mountPoint;
            const bool below = path == point || point == QLatin1String("/") ||
                               path.startsWith(point.endsWith(QLatin1Char('/')) ? point : point + QLatin1Char('/'));
            if (below && (!best || point.size() >= best->mountPoint.size()))
                best = &entry;
        }
        return best;
    }

    bool inEnabledArchive(const QString& path) const
    {
        const QString clean = QDir::cleanPath(path);
        return std::any_of(archives_.begin(), archives_.end(), [&](const ArchiveFolder& archive) {
            return archive.service.isEnabled && !archive.root.isEmpty() &&
                   clean.startsWith(archive.root.endsWith(QLatin1Char('/')) ? archive.root
                                                                            : archive.root + QLatin1Char('/'));
        });
    }

    // Refuses `service`'s copy of the candidate, the file `identity` at `copyPath`, when it is one of
    // the archive copies in folders the run does not use. Such a copy is told by its recorded path,
    // and looked at (through the run's looks, off this thread) only when it may be the same file: on
    // the file system of the copy by the mount table. One whose folder does not answer may be.
    void requireApartFromUnusedArchives(const ServiceConfiguration& service, const PersistedFileRecord& candidate,
                                        const FileIdentity& identity, const QString& copyPath)
    {
        const QString subject = service.name + QStringLiteral("'s copy of ") + candidate.filename;
        const QString resolved = QFileInfo(copyPath).canonicalFilePath();
        for (const UnusedArchiveCopy& copy : std::as_const(unusedArchiveCopies_)) {
            const QString path = QDir::cleanPath(copy.path);
            if (path == QDir::cleanPath(copyPath) || path == resolved)
                throw EngineError::deletionBlocked(subject + QStringLiteral(" is the same file as ") +
                                                   copy.archiveName + QStringLiteral("'s copy"));
            if (!mounts_)
                mounts_ = MountTable::current();
            const MountEntry* mount = mountByPath(path);
            if (mount && quint64(makedev(mount->major, mount->minor)) != identity.device)
                continue; // on another file system: never the same file
            const QString folder = QFileInfo(path).path();
            const QString root = archiveLayoutRoot(folder).isEmpty() ? folder : archiveLayoutRoot(folder);
            const auto found = std::make_shared<std::optional<FileIdentity>>();
            const bool answered =
                cancellable([&] { return looks_.look(root, [found, path] { *found = fileIdentity(path); }); });
            if (!answered)
                throw EngineError::deletionBlocked(
                    subject + QStringLiteral(" cannot be told apart from ") + copy.archiveName +
                    QStringLiteral("'s copy ") + path + QStringLiteral(": its folder ") + root +
                    QStringLiteral(" did not answer in %1 s")
                        .arg(std::chrono::duration_cast<std::chrono::seconds>(looks_.patience()).count()));
            if (*found == identity)
                throw EngineError::deletionBlocked(subject + QStringLiteral(" is the same file as ") +
                                                   copy.archiveName + QStringLiteral("'s copy"));
        }
    }

    // The placement rule for `service`'s copies: apart from every archive folder, configured or
    // known to the ledger, and from the folder of every other required folder service.
    PlacementRule& placementFor(const ServiceConfiguration& service, const QList<ServiceConfiguration>& required)
    {
        std::unique_ptr<PlacementRule>& rule = placements_[&service];
        if (rule)
            return *rule;
        QList<ServiceConfiguration> archives;
        for (const ArchiveFolder& archive : archives_)
            archives.append(archive.service);
        QList<ServiceConfiguration> others;
        for (const ServiceConfiguration& other : required) {
            if (&other != &service)
                others.append(other);
        }
        const QList<KeptFolder> kept = PlacementRule::keptFolders(database_, archives, others, files_);
        rule = std::make_unique<PlacementRule>(kept, &looks_);
        return *rule;
    }

    // A further folder's copy in or around an archive folder or another required folder service's,
    // reached through any view of it, is one more file there and no copy of its own.
    void requirePlacedApart(const ServiceConfiguration& service, const PersistedFileRecord& candidate,
                            const QString& copy, const QList<ServiceConfiguration>& required)
    {
        const QString folder = QFileInfo(copy).path();
        const auto refuse = [&](const PlacementConflict& conflict) {
            throw EngineError::deletionBlocked(conflictSentence(
                service.name + QStringLiteral("'s copy of ") + candidate.filename, folder, true, conflict));
        };
        PlacementRule& rule = placementFor(service, required);
        if (const std::optional<PlacementConflict> conflict = cancellable([&] { return rule.namedConflict(folder); }))
            refuse(*conflict);
        // The service's own folder is proven once, so that copies below it need no marker of their own.
        const QString root = destinationFolder(service, files_);
        if (!rootsProven_.contains(&service) && !root.isEmpty() && QFileInfo(root).isDir()) {
            if (const std::optional<PlacementConflict> conflict = cancellable([&] { return rule.conflict(root); }))
                throw EngineError::deletionBlocked(
                    conflictSentence(service.name + QStringLiteral("'s folder ") + root, root, false, *conflict));
            rootsProven_.insert(&service);
        }
        if (const std::optional<PlacementConflict> conflict = cancellable([&] { return rule.conflict(folder); }))
            refuse(*conflict);
    }

    // `copies`: the folder copies of this candidate proven so far; a verified one joins them.
    void checkService(const ServiceConfiguration& service, const PersistedFileRecord& candidate,
                      const QString& expectedHash, std::vector<FolderCopy>& copies,
                      const QList<ServiceConfiguration>& required)
    {
        const ServiceKindFacts facts = serviceKindFacts(service.kind);
        const QString noReceipt = service.name + QStringLiteral(" has no verified receipt for ") + candidate.filename;
        if (!facts.keepsFolderCopies) {
            // An account service's receipt counts only in the account the vault holds now.
            if (!accounts_.firstHeld(service.kind,
                                     database_.findReceipts(expectedHash, candidate.size, destinationID(service.id),
                                                            QString::fromUtf8(facts.artifactType))))
                throw EngineError::deletionBlocked(noReceipt);
            return;
        }
        const auto count = counts_.find(service.id);
        if (count == counts_.end())
            throw EngineError::deletionBlocked(noReceipt);
        // Read back from the disk, through the descriptor whose disk was checked.
        const CountedCopy::Answer answer = cancellable(
            [&] { return count->second.find(expectedHash, candidate.size, CountedCopy::Check::hashed, stop_); });
        switch (answer.kind) {
        case CountedCopy::Answer::Kind::counts:
            break;
        case CountedCopy::Answer::Kind::noReceipt:
            throw EngineError::deletionBlocked(noReceipt);
        case CountedCopy::Answer::Kind::elsewhere:
            // A service moved to another folder counts none of the copies it left behind.
            throw EngineError::deletionBlocked(noReceipt + QStringLiteral(" in its folder ") + count->second.folder() +
                                               QStringLiteral("; its copy lies in ") +
                                               QFileInfo(answer.receipt->destinationPath).path());
        case CountedCopy::Answer::Kind::offDisk:
            throw EngineError::deletionBlocked(service.name + QStringLiteral("'s copy of ") + candidate.filename +
                                               QLatin1Char(' ') + answer.reason);
        case CountedCopy::Answer::Kind::missing:
        case CountedCopy::Answer::Kind::notCounted:
            throw EngineError::deletionBlocked(service.name + QStringLiteral(" failed on-disk verification for ") +
                                               candidate.filename);
        }
        const TransferReceipt& receipt = *answer.receipt;
        // One file on disk is one copy, however many receipts name it.
        const FileIdentity identity = *answer.file;
        for (const FolderCopy& copy : copies) {
            if (!copy.isOf(service) && copy.identity == identity)
                throw EngineError::deletionBlocked(service.name + QStringLiteral("'s copy of ") + candidate.filename +
                                                   QStringLiteral(" is the same file as ") + copy.serviceName +
                                                   QStringLiteral("'s copy"));
        }
        requireApartFromUnusedArchives(service, candidate, identity, receipt.destinationPath);
        if (service.kind != ServiceKind::localStorage)
            requirePlacedApart(service, candidate, receipt.destinationPath, required);
        const QString folder = QFileInfo(receipt.destinationPath).path();
        for (const FolderCopy& copy : copies) {
            // Another mount of the other's folder shows its file under other numbers.
            if (!copy.isOf(service) && !separation_.areApart(folder, copy.folder))
                throw EngineError::deletionBlocked(service.name + QStringLiteral("'s copy of ") + candidate.filename +
                                                   QStringLiteral(" lies in ") + folder +
                                                   QStringLiteral(", which shows the same files as ") +
                                                   copy.serviceName + QStringLiteral("'s folder ") + copy.folder);
        }
        copies.push_back({identity, folder, service.id, service.kind, service.name});
    }

    KelvarroDatabase& database_;
    ADBAdapter& adb_;
    std::unique_lock<std::mutex>& executor_;
    const CameraDevice& device_;
    const BackupEngine::ProgressCallback& progress_;
    const QDateTime startedAt_;
    const QList<ArchiveFolder> archives_;
    const FileManager& files_;
    const std::stop_token stop_;
    FolderLooks& looks_;
    // The candidate's archive copies in folders the run does not use, by their recorded paths.
    struct UnusedArchiveCopy {
        QString path;
        QString archiveName;
    };
    QList<UnusedArchiveCopy> unusedArchiveCopies_;
    std::optional<MountTable> mounts_; // read at the first copy that needs it
    std::map<const ServiceConfiguration*, std::unique_ptr<PlacementRule>> placements_; // of each required service
    std::set<const ServiceConfiguration*> rootsProven_;
    QHash<QString, RemoteFileState> listed_; // what the listing saw of each phone path
    FolderSeparation separation_;            // each pair of folders proven once per deletion
    HeldAccounts accounts_;                  // read from the vault once per deletion
    std::map<QUuid, CountedCopy> counts_;    // of each required folder service
};

} // namespace

qint64 BackupEngine::verifyAndDeleteAndroid(const CameraDevice& device, const AppConfiguration& configuration,
                                            const ProgressCallback& progress, std::stop_token stopToken,
                                            FolderLooks* looks)
{
    const ProcessLock lock = holdRunLock();
    std::unique_lock executor(executor_);
    if (DeletionHold::isPlaced(applicationSupport_))
        throw EngineError::deletionBlocked(DeletionHold::reason());
    if (!adb_)
        throw EngineError::sourceUnavailable(QStringLiteral("ADB is not installed"));
    removeOldJournals(stopToken);
    const QList<ServiceConfiguration> required = requiredServices(configuration);
    if (required.isEmpty())
        throw EngineError::deletionBlocked(QStringLiteral("No services are marked as required"));
    std::optional<FolderLooks> ownLooks;
    if (!looks)
        looks = &ownLooks.emplace(defaultFolderPatience, stopToken);
    // Only the folders of the services it counts are swept; the archives it marks to prove them
    // apart (FolderSeparation) record their markers and are left to the runs that use them.
    try {
        for (const ArchiveFolder& archive : archiveFolders(configuration, fileManager_)) {
            if (archive.service.isEnabled)
                TemporaryFiles::recordIn(archive.root);
        }
        for (const ServiceConfiguration& service : required) {
            if (serviceKindFacts(service.kind).keepsFolderCopies)
                TemporaryFiles::use(destinationFolder(service, fileManager_), stopToken);
        }
    } catch (const CancellationError&) {
        throw EngineError::cancelled();
    }
    const QList<PersistedFileRecord> records = database_.verifiedSourceFiles(device.id);

    Deletion deletion(database_, *adb_, executor, device, progress, clock_.now(),
                      archiveFolders(configuration, fileManager_), fileManager_, stopToken, vault_, *looks);
    const auto nothingToDelete = [&](qsizetype kept) {
        deletion.report(BackupStatus::idle, 0, 0, std::nullopt, 1,
                        QStringLiteral("No verified originals remain on this device"), kCompletePhase, kept);
        return 0;
    };
    // Originals deleted earlier leave nothing to check: that is done, not blocked.
    if (records.isEmpty())
        return nothingToDelete(0);
    deletion.report(BackupStatus::verifying, 0, records.size(), std::nullopt, 0,
                    QStringLiteral("Reconciling files still present on the source"), kPreflightPhase);
    const QList<PersistedFileRecord> candidates = deletion.reconcile(records);
    const qsizetype count = candidates.size();
    const qsizetype kept = deletion.unverifiedListed(candidates);
    if (count == 0)
        return nothingToDelete(kept);

    deletion.countFolderCopiesWith(folderCopyCounts(database_, required, fileManager_));
    // Every candidate passes every check before the first file is deleted.
    for (qsizetype index = 0; index < count; ++index) {
        if (stopToken.stop_requested())
            throw EngineError::cancelled();
        deletion.preflight(candidates[index], index, count, required);
    }

    for (qsizetype index = 0; index < count; ++index) {
        if (stopToken.stop_requested())
            throw EngineError::cancelled();
        deletion.reportCandidate(candidates[index], index, count,
                                 QStringLiteral("All required checks passed; deleting source file"), kDeletingPhase);
        deletion.remove(candidates[index]);
    }
    deletion.report(BackupStatus::idle, count, count, std::nullopt, 1,
                    QStringLiteral("Deleted %1 originals after all required checks passed").arg(count), kCompletePhase,
                    kept);
    return count;
}

bool BackupEngine::archivedCopyIsVerified(const QString& destination, qint64 expectedSize, const QString& expectedHash,
                                          std::stop_token stop)
{
    // The item itself, not what a link at its place points to: the engine only ever writes
    // regular files, so anything else is not the copy it verified.
    struct stat attributes {};
    if (::lstat(QFile::encodeName(destination).constData(), &attributes) != 0) {
        const int error = errno;
        throw FileSystemError(error, QStringLiteral("Could not read the attributes of ") + destination);
    }
    if (!S_ISREG(attributes.st_mode))
        return false;
    if (qint64(attributes.st_size) != expectedSize)
        return false;
    // From the disk: the pages may still be cached from the copy's own writing.
    return FileHasher::sha256FromDisk(destination, std::move(stop)) == expectedHash;
}

} // namespace kelvarro
