#pragma once

#include "engine/FolderDisk.h"
#include "model/Configuration.h"
#include "platform/FileSystemIdentity.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace kelvarro {

class FileManager;
class KelvarroDatabase;

// The disk state of `folder` (the service's folder as destinationFolder spells it). Looks at the
// ledger and the file system: never on the window's thread.
FolderDiskState folderDiskState(KelvarroDatabase& database, const ServiceConfiguration& service, const QString& folder);

// The mount points the machine lists for mounting (/etc/fstab, systemd mount units), whether or
// not anything is mounted there now.
QStringList listedMountPoints();

// The listed mount point at or above `folder` that nothing is mounted on now; none when the folder
// lies below no such point.
std::optional<QString> unmountedListedMountPoint(const QString& folder);

// Why a folder chosen in the settings cannot be used: it lies at or below a listed mount point that
// is not mounted, so its place is a bare folder on the disk above. None when it may be used.
std::optional<QString> whyFolderCannotBeChosen(const QString& folder);

// What a folder is, for its status line. Looked at only: nothing is created.
enum class FolderState { writable, unset, missing, notAFolder, readOnly };

// The disk a folder lies on (its nearest existing folder's, for one not made yet).
struct DiskSpace {
    QString description;
    qint64 totalBytes = 0;
    qint64 freeBytes = 0;

    bool operator==(const DiskSpace&) const = default;
};

// What one look at a folder service's folder found.
struct FolderFact {
    QString folder; // as destinationFolder spells it; empty when the service names none
    // False when the folder did not answer within the look's patience: nothing else was looked at.
    bool answers = true;
    FolderState state = FolderState::unset;
    bool writable = false; // the item there may be written (a folder, or a file)
    FolderDiskState disk;
    std::optional<DiskSpace> space;
    bool onArchiveDisk = false; // its disk is the one the archive's folder lies on
    bool onSystemDisk = false;  // its disk is the computer's own, the one of "/"
    // A further folder's: how many archived files have no copy there the ledger counts; none
    // when not counted (no ledger, no archive, a look made on the window's thread).
    std::optional<qint64> filesToCopy;
    // The archive's: how many archived files have copies only in earlier archive folders, and
    // those folders.
    std::optional<qint64> filesLeftBehind;
    QStringList earlierFolders;
    std::optional<qint64> archivedFiles; // the archive's: every archived file, wherever it lies

    bool operator==(const FolderFact&) const = default;
};

// Every fact the window shows that needs a look at the disks, and when it was taken.
struct FolderSnapshot {
    QDateTime takenAt;
    QHash<QUuid, FolderFact> folders; // by service id, for the services that keep folder copies
    bool converterAvailable = false;
    bool neoFinderInstalled = false;

    // The same facts, whenever taken.
    bool sameFacts(const FolderSnapshot& other) const
    {
        return folders == other.folders && converterAvailable == other.converterAvailable &&
               neoFinderInstalled == other.neoFinderInstalled;
    }
};

// What a look needs, copied so that it can run on any thread.
struct FolderLookRequest {
    QList<ServiceConfiguration> services;
    QString converterPath;
    // By service id: since when the folder's disk is the one the user accepted; copies verified
    // before lie on the disk it replaced.
    QHash<QUuid, QDateTime> diskAcceptedAt;
    // The archive folders the store saw before the current one, oldest first.
    QStringList earlierArchiveFolders;
};

// The ledger's counts of uncopied contents, kept from one look to the next: each look reads only
// the receipts added since the one before. Used by one thread at a time.
class UncopiedCounts {
public:
    // The number `count` asks for, up to the ledger's newest receipt; none while a count over many
    // receipts is still under way (each call reads a bounded number). `key` names the count, so a
    // change of what it asks starts it again.
    std::optional<qint64> count(KelvarroDatabase& database, const QString& key, const UncopiedContents& count);

private:
    struct Kept {
        UncopiedContents what;
        std::int64_t mark = 0;
        std::int64_t renewals = 0;
        qint64 number = 0;
    };
    QHash<QString, Kept> kept_;
};

// Looks at the folders of `request` on the calling thread. Each folder gets `patience` to answer a
// first look-up; one that does not is reported as such, and `answeredLate` runs (on another
// thread) once it does. `database` may be null (no ledger); without `counts` nothing is counted.
// `looking` hears of each service before its folder is looked at, and of none once all were.
FolderSnapshot lookAtFolders(const FolderLookRequest& request, KelvarroDatabase* database, const FileManager& files,
                             std::chrono::milliseconds patience, const std::function<void()>& answeredLate,
                             const std::function<void(std::optional<QUuid>)>& looking = {},
                             UncopiedCounts* counts = nullptr);

// The worker that looks at the folders for the window: the window's thread asks, the worker looks
// and hands each snapshot to `publish` (on the worker's thread), so no refresh of the window ever
// waits on a disk. Asks that come while a look is under way are folded into one next look.
class FolderFacts {
public:
    using Look = std::function<FolderSnapshot(const FolderLookRequest&)>;
    using Publish = std::function<void(FolderSnapshot, quint64 generation)>;

    FolderFacts(Look look, Publish publish);
    // Waits for the look under way, if any.
    ~FolderFacts();
    FolderFacts(const FolderFacts&) = delete;
    FolderFacts& operator=(const FolderFacts&) = delete;

    // Any thread: looks again with `request` (the last one when none), and returns the generation
    // whose snapshot answers it.
    quint64 lookAgain(std::optional<FolderLookRequest> request = std::nullopt);
    // Ends the worker once the look under way, if any, is done; later asks are not looked at.
    void stop();

    // The service whose folder the worker is looking at, and since when: a share that stops
    // answering after its first look-up holds the worker there.
    struct Looking {
        QUuid serviceID;
        std::chrono::steady_clock::time_point since;
    };
    void noteLooking(std::optional<QUuid> serviceID);
    std::optional<Looking> looking();

private:
    void run(std::stop_token stop);

    Look look_;
    Publish publish_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    FolderLookRequest last_;
    quint64 requested_ = 0;
    quint64 looked_ = 0;
    std::optional<Looking> looking_;
    std::jthread thread_; // last: it starts once everything above is there
};

} // namespace kelvarro
