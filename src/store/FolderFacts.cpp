/*
 * Finds out how each folder service's folder stands, on disk and in the ledger, and repeats that
 * look on a worker thread. lookAtFolders asks each folder for a first answer, lets lookAtFolder
 * gather the file-system facts and countFolder add the ledger's counts, and collects one fact per
 * service. UncopiedCounts carries a count's progress from look to look, so a long count can spread
 * over several. FolderFacts owns the thread: lookAgain stores the request and raises a generation
 * under the mutex, and run takes both, looks without the lock and publishes the snapshot with that
 * generation.
 */
#include "store/FolderFacts.h"

#include "catchup/ServiceReprocessor.h"
#include "engine/FolderDisk.h"
#include "engine/PlacementRule.h"
#include "model/EngineRecords.h"
#include "model/ServiceKindFacts.h"
#include "platform/FileManager.h"
#include "platform/FileSystemError.h"
#include "platform/FolderAnswers.h"
#include "platform/MountTable.h"
#include "platform/UserFacingError.h"
#include "storage/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/statvfs.h>

namespace kelvarro {
namespace {

bool isAtOrBelow(const QString& path, const QString& folder)
{
    // The slash keeps "/mnt/nas2" from counting as below "/mnt/nas". "/" already ends in one;
    // adding another would give "//", which no ordinary path starts with.
    return path == folder || path.startsWith(folder == QLatin1String("/") ? folder : folder + QLatin1Char('/'));
}

// The nearest folder at or above `path` that exists; "/" at the last.
QString nearestExisting(const QString& path)
{
    QString folder = path;
    // Climbs one parent at a time: "/mnt/nas/a/b" becomes "/mnt" when neither "nas" nor what is
    // below it exists. The test for "/" ends the climb, since "/" is its own parent.
    while (!folder.isEmpty() && folder != QLatin1String("/") && !QFileInfo(folder).isDir())
        folder = QFileInfo(folder).path();
    return folder.isEmpty() ? QStringLiteral("/") : folder;
}

std::optional<FileSystemIdentity> identityOf(const QString& path)
{
    // A failed look-up becomes "not known", so one unreadable disk does not end the look at the
    // other folders.
    try {
        return fileSystemIdentity(nearestExisting(path));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<DiskSpace> spaceOf(const QString& folder, const std::optional<FileSystemIdentity>& disk)
{
    struct statvfs figures {};
    // statvfs fails on a path that does not exist, so a folder not made yet is measured at its
    // nearest existing one.
    if (!disk || ::statvfs(QFile::encodeName(nearestExisting(folder)).constData(), &figures) != 0)
        return std::nullopt;
    // statvfs counts blocks in f_frsize units; f_bsize steps in when that is zero. 1000 blocks of
    // 4096 bytes make 4,096,000 bytes.
    const auto unit = qint64(figures.f_frsize ? figures.f_frsize : figures.f_bsize);
    // f_bavail leaves out the blocks reserved for privileged users, so the free figure is what an
    // ordinary program can fill.
    return DiskSpace{disk->description(), qint64(figures.f_blocks) * unit, qint64(figures.f_bavail) * unit};
}

FolderState folderState(const FileManager& files, const QString& folder)
{
    // The order matters: each test takes the ones before it as passed, and the first that fails
    // names the state.
    if (folder.isEmpty())
        return FolderState::unset;
    if (!files.fileExists(folder))
        return FolderState::missing;
    if (!files.isDirectory(folder))
        return FolderState::notAFolder;
    return files.isWritableFile(folder) ? FolderState::writable : FolderState::readOnly;
}

const ServiceConfiguration* archiveOf(const QList<ServiceConfiguration>& services)
{
    // The first archive in the list wins. The pointer leads into `services`, so it holds only
    // while that list lives unchanged.
    for (const ServiceConfiguration& service : services) {
        if (service.kind == ServiceKind::localStorage)
            return &service;
    }
    return nullptr;
}

QString archiveFolderOf(const QList<ServiceConfiguration>& services, const FileManager& files)
{
    const ServiceConfiguration* archive = archiveOf(services);
    return archive ? destinationFolder(*archive, files) : QString();
}

// How many receipts one step of a count reads at most: the ledger serves the runs in between.
constexpr std::int64_t kReceiptsPerStep = 2000;
// Bounds one call of UncopiedCounts::count to 25 × 2000 = 50,000 marks. With the newest receipt at
// mark 120,000, a first count stops at 50,000, then at 100,000, and gives its number on the third
// look.
constexpr int kStepsPerLook = 25;

// The folder's counts of what the ledger says it lacks: for a further folder, the archived files
// it has no copy of; for the archive, those whose copies lie only in earlier archive folders.
void countFolder(FolderFact& fact, const ServiceConfiguration& service, const FolderLookRequest& request,
                 KelvarroDatabase& database, UncopiedCounts& counts)
{
    // Both kinds of count are measured against the archive's contents, so without an archive the
    // counts stay unset rather than zero.
    const ServiceConfiguration* archive = archiveOf(request.services);
    if (!archive || fact.folder.isEmpty())
        return;
    const QString original = QString::fromUtf8(ArtifactType::original);
    const QString archiveID = destinationID(archive->id);
    try {
        if (service.kind == ServiceKind::storage) {
            fact.filesToCopy = counts.count(database, QStringLiteral("copy ") + destinationID(service.id),
                                            {archiveID, destinationID(service.id), original, fact.folder,
                                             request.diskAcceptedAt.value(service.id)});
        } else if (service.kind == ServiceKind::localStorage) {
            // No receipt is of the empty destination: every archived content counts.
            fact.archivedFiles = counts.count(database, QStringLiteral("archived ") + archiveID,
                                              {archiveID, QString(), original, QStringLiteral("/"), {}});
            // The key has to differ from the "archived " one above: both counts ask about the same
            // archive, and under one key each would reset the other's progress at every look.
            fact.filesLeftBehind = counts.count(database, QStringLiteral("archive ") + archiveID,
                                                {archiveID, archiveID, original, fact.folder, {}});
            // An unfinished count reads as zero here too, so the earlier folders are named only
            // once files are known to be left behind.
            if (fact.filesLeftBehind.value_or(0) == 0)
                return;
            for (const QString& earlier : request.earlierArchiveFolders) {
                // The list may name the present folder, for instance after a change back to it,
                // and that one is not an earlier folder.
                if (earlier != fact.folder && !fact.earlierFolders.contains(earlier))
                    fact.earlierFolders.append(earlier);
            }
            // A ledger from before the store kept them names the oldest one it knows.
            if (fact.earlierFolders.isEmpty()) {
                if (const std::optional<QString> path =
                        database.oldestReceiptPathOutside(archiveID, original, fact.folder)) {
                    // The receipt names a file, so its folder is taken, and then the root that
                    // archiveLayoutRoot finds above it. With no root found, the file's own folder
                    // is named.
                    const QString folder = QFileInfo(*path).path();
                    const QString root = archiveLayoutRoot(folder);
                    fact.earlierFolders.append(root.isEmpty() ? folder : root);
                }
            }
        }
    } catch (const DatabaseError&) {
        // A busy or damaged ledger leaves the folder uncounted; the next look tries again.
        fact.filesToCopy.reset();
        // The error may come after some of the counts were set; clearing them all keeps a
        // half-counted folder from being shown.
        fact.filesLeftBehind.reset();
        fact.archivedFiles.reset();
        fact.earlierFolders.clear();
    }
}

FolderFact lookAtFolder(const ServiceConfiguration& service, const QString& folder, KelvarroDatabase* database,
                        const FileManager& files, const std::optional<FileSystemIdentity>& archiveDisk,
                        const std::optional<FileSystemIdentity>& systemDisk)
{
    FolderFact fact;
    fact.folder = folder;
    fact.state = folderState(files, folder);
    if (folder.isEmpty())
        return fact;
    fact.writable = files.isWritableFile(folder);
    // With a ledger, FolderDisk judges the folder. Without one, only a listed mount point with
    // nothing mounted on it can be told, and otherwise the disk state keeps its defaults.
    if (database)
        fact.disk = folderDiskState(*database, service, folder);
    else if (const std::optional<QString> root = unmountedListedMountPoint(folder)) {
        fact.disk.kind = FolderDiskState::Kind::notMounted;
        fact.disk.mountRoot = *root;
    }
    const std::optional<FileSystemIdentity> disk = identityOf(folder);
    fact.space = spaceOf(folder, disk);
    // The archive is not compared with itself. An identity that could not be read gives false, so
    // false here also covers "not known".
    fact.onArchiveDisk = disk && archiveDisk && service.kind != ServiceKind::localStorage && *disk == *archiveDisk;
    fact.onSystemDisk = disk && systemDisk && *disk == *systemDisk;
    return fact;
}

} // namespace

std::optional<qint64> UncopiedCounts::count(KelvarroDatabase& database, const QString& key,
                                            const UncopiedContents& count)
{
    // Read once, before the loop, so the target stays fixed: receipts added during the count wait
    // for the next call. A renewal during it is noticed then as well, because the older renewal
    // figure is the one kept.
    const std::int64_t mark = database.receiptMark();
    const std::int64_t renewals = database.receiptRenewals();
    // A new key gets an empty entry. An entry kept for another question, or one whose mark is
    // beyond the ledger's newest, is started again below.
    Kept& kept = kept_[key];
    // A renewed receipt keeps its old mark: what it changed is counted again from the start.
    if (!(kept.what == count) || kept.renewals != renewals || kept.mark > mark)
        kept = Kept{count, 0, renewals, 0};
    // A first count over a large ledger takes several looks: the folders' other facts go on
    // being published meanwhile.
    for (int step = 0; step < kStepsPerLook && kept.mark < mark; ++step) {
        // The last step is cut to the target: from 0 to a mark of 5000 the steps end at 2000, 4000
        // and 5000.
        const std::int64_t upto = std::min(mark, kept.mark + kReceiptsPerStep);
        kept.number += database.uncopiedContentsChange(count, kept.mark, upto);
        // Moved only after the change was added. If the read throws, number and mark still agree,
        // and the next call repeats just that step.
        kept.mark = upto;
    }
    // A partial number would pass for a final one, so none is given until the mark is reached.
    if (kept.mark < mark)
        return std::nullopt;
    return kept.number;
}

QStringList listedMountPoints()
{
    QStringList points;
    for (const ListedMount& listed : MountTable::listedMountPoints())
        points.append(listed.mountPoint);
    points.removeDuplicates();
    return points;
}

std::optional<QString> unmountedListedMountPoint(const QString& folder)
{
    if (folder.isEmpty())
        return std::nullopt;
    QStringList above;
    for (const QString& point : listedMountPoints()) {
        // "/" is left out because every absolute path lies below it, which would tell nothing
        // about this folder.
        if (point != QLatin1String("/") && isAtOrBelow(folder, point))
            above.append(point);
    }
    // Saves reading the mount table when no listed point concerns the folder.
    if (above.isEmpty())
        return std::nullopt;
    QStringList mounted;
    try {
        const MountTable table = MountTable::current();
        for (const MountEntry& mount : table.entries())
            mounted.append(mount.mountPoint);
    } catch (const std::exception&) {
        return std::nullopt; // without a mount table nothing is known to be away
    }
    std::optional<QString> deepest;
    for (const QString& point : above) {
        // Every point in `above` contains the folder, so the longer path is the deeper one. With
        // "/mnt" and "/mnt/nas" both listed and unmounted, "/mnt/nas/photos" gets "/mnt/nas".
        if (!mounted.contains(point) && (!deepest || point.size() > deepest->size()))
            deepest = point;
    }
    return deepest;
}

std::optional<QString> whyFolderCannotBeChosen(const QString& folder)
{
    const std::optional<QString> root = unmountedListedMountPoint(folder);
    if (!root)
        return std::nullopt;
    return folder + QStringLiteral(" lies on ") + *root +
           QStringLiteral(", where nothing is mounted; mount the disk or share, then choose the folder again");
}

FolderDiskState folderDiskState(KelvarroDatabase& database, const ServiceConfiguration& service, const QString& folder)
{
    try {
        return FolderDisk(database, destinationID(service.id), service.name, folder).state();
    } catch (const std::exception& error) {
        // A failure becomes a state with its message, so the look goes on and the status line can
        // show the reason.
        FolderDiskState state;
        state.kind = FolderDiskState::Kind::missing;
        state.message = userFacingMessage(error);
        return state;
    }
}

FolderSnapshot lookAtFolders(const FolderLookRequest& request, KelvarroDatabase* database, const FileManager& files,
                             std::chrono::milliseconds patience, const std::function<void()>& answeredLate,
                             const std::function<void(std::optional<QUuid>)>& looking, UncopiedCounts* counts)
{
    const auto note = [&](std::optional<QUuid> id) {
        if (looking)
            looking(id);
    };
    FolderSnapshot snapshot;
    const QString archive = archiveFolderOf(request.services, files);
    std::optional<FileSystemIdentity> archiveDisk;
    // Looked up before the loop because every other folder is compared with it. If the archive
    // does not answer, its disk stays unknown and no folder is marked as sharing it.
    if (archive.isEmpty() || answersWithin(archive, patience, answeredLate))
        archiveDisk = archive.isEmpty() ? std::nullopt : identityOf(archive);
    const std::optional<FileSystemIdentity> systemDisk = identityOf(QStringLiteral("/"));
    for (const ServiceConfiguration& service : request.services) {
        if (!serviceKindFacts(service.kind).keepsFolderCopies)
            continue;
        const QString folder = destinationFolder(service, files);
        // Told before the first access, so that a folder that hangs is already named while the
        // thread is held there.
        note(service.id);
        // An empty path has nothing to wait for and goes on to become `unset`. For a silent folder
        // only its path and the missing answer are recorded, since a further access could block.
        if (!folder.isEmpty() && !answersWithin(folder, patience, answeredLate)) {
            FolderFact silent;
            silent.folder = folder;
            silent.answers = false;
            snapshot.folders.insert(service.id, silent);
            continue;
        }
        FolderFact fact = lookAtFolder(service, folder, database, files, archiveDisk, systemDisk);
        if (database && counts)
            countFolder(fact, service, request, *database, *counts);
        snapshot.folders.insert(service.id, std::move(fact));
    }
    note(std::nullopt);
    // Both parts are needed: the converter at its configured path and ffmpeg on the search path.
    snapshot.converterAvailable = files.isExecutableFile(request.converterPath) &&
                                  !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
    snapshot.neoFinderInstalled = files.fileExists(ServiceReprocessor::neoFinderApplicationPath);
    snapshot.takenAt = QDateTime::currentDateTimeUtc();
    return snapshot;
}

// --- the worker -------------------------------------------------------------------------------------

FolderFacts::FolderFacts(Look look, Publish publish)
    : look_(std::move(look)), publish_(std::move(publish)), thread_([this](std::stop_token stop) { run(stop); })
{
}

FolderFacts::~FolderFacts()
{
    stop();
}

void FolderFacts::stop()
{
    thread_.request_stop();
    wake_.notify_all();
    // A thread cannot join itself, so a call from the worker, say out of publish_, only asks for
    // the stop. A repeated call finds nothing left to join.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

quint64 FolderFacts::lookAgain(std::optional<FolderLookRequest> request)
{
    quint64 generation = 0;
    {
        const std::lock_guard guard(mutex_);
        if (request)
            last_ = std::move(*request);
        // Raised even when no request is given; this is what makes the worker's wait condition
        // true.
        generation = ++requested_;
    }
    wake_.notify_all();
    return generation;
}

void FolderFacts::noteLooking(std::optional<QUuid> serviceID)
{
    const std::lock_guard guard(mutex_);
    // The steady clock keeps the time spent on a folder right when the system time is changed.
    if (!serviceID)
        looking_.reset();
    else
        looking_ = Looking{*serviceID, std::chrono::steady_clock::now()};
}

std::optional<FolderFacts::Looking> FolderFacts::looking()
{
    // The worker does not hold this mutex during a look, so asking here does not wait on a disk.
    const std::lock_guard guard(mutex_);
    return looking_;
}

void FolderFacts::run(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        FolderLookRequest request;
        quint64 generation = 0;
        {
            std::unique_lock guard(mutex_);
            // Gives false only when a stop was asked and no new ask stands.
            if (!wake_.wait(guard, stop, [this] { return requested_ > looked_; }))
                return;
            request = last_;
            // Marked as looked at before the look begins, so an ask arriving during it causes
            // another round. If asks 5, 6 and 7 come during look 4, one look follows with the
            // latest request and is published as 7; whoever waits for 5 must accept a higher
            // generation.
            generation = looked_ = requested_;
        }
        FolderSnapshot snapshot = look_(request);
        if (!stop.stop_requested())
            publish_(std::move(snapshot), generation);
    }
}

} // namespace kelvarro
