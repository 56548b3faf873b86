#pragma once

#include "android/ADBAdapter.h"
#include "engine/VideoTranscoder.h"
#include "model/Configuration.h"
#include "model/DeviceRecords.h"
#include "model/EngineRecords.h"
#include "platform/Clock.h"
#include "platform/FileManager.h"
#include "platform/ProcessLock.h"
#include "platform/UserDefaults.h"
#include "platform/UserFacingError.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <vector>

namespace kelvarro {

class FolderLooks;
class KelvarroCredentialVault;
class KelvarroDatabase;

// What one completed backup run produced.
struct BackupRunResult {
    BackupSession session;
    QList<ActivityEvent> events; // newest first
};

// A failure of one file of a backup run, told by its message alone.
class BackupFileError : public UserFacingError {
public:
    QString message() const override { return message_; }
    const char* what() const noexcept override { return what_.constData(); }

protected:
    explicit BackupFileError(QString message) : message_(std::move(message)), what_(message_.toUtf8()) {}

private:
    QString message_;
    QByteArray what_;
};

// A pulled file whose size is not the size the phone listed: the file was still being written
// (a video still recording), so neither its receipt's size nor a later deletion check would hold.
class SourceSizeChangedError : public BackupFileError {
public:
    SourceSizeChangedError(const QString& filename, qint64 listedSize, qint64 copiedSize);
};

// The archived copy a receipt names is not the file the receipt proves, or cannot be made again.
class ArchivedCopyDamagedError : public BackupFileError {
public:
    explicit ArchivedCopyDamagedError(QString message) : BackupFileError(std::move(message)) {}
};

// Everything the store does with a phone's files or the local archive goes through here.
//
// One operation computes at a time: an operation holds the engine's executor while it works and
// releases it while it waits (on the adapter, the transcoder or an awaited progress report), so
// another operation may interleave at those points. Operations are synchronous calls made on a
// worker thread; a progress callback is called on that thread and returns once the report was
// applied, except the backup run's listing texts, which come from a thread of their own.
class BackupEngine {
public:
    using ProgressCallback = std::function<void(const EngineProgress&)>;
    using TextProgressCallback = std::function<void(const QString&)>;
    // Told the session once its row is in the ledger, before the first file; called on the run's
    // thread, it must not wait for anything. A run that does not finish leaves that row unfinished.
    using SessionCallback = std::function<void(const BackupSession&)>;

    // The fixed device folder for a device whose name leaves nothing usable after sanitizing.
    static inline const QString unnamedDeviceFolder = QStringLiteral("Unnamed Device");
    // The compatibility-copy root when the configuration names none.
    static inline const QString defaultCompatibilityRoot =
        QStringLiteral("~/Movies/Quorvel Kelvarro Compatibility Videos");
    static inline const QString defaultTranscodePreset = QStringLiteral("PresetHEVCHighestQuality");

    // `adb` may be null (no executable found at start-up). Reads, and when it is missing or not
    // UUID text replaces, the "machineID" user default. Creates nothing on disk. `vault` holds the
    // cloud accounts whose receipts the deletion counts; none: the shared vault.
    BackupEngine(KelvarroDatabase& database, std::shared_ptr<ADBAdapter> adb, const QString& applicationSupport,
                 UserDefaults& defaults = UserDefaults::standard(),
                 const FileManager& fileManager = FileManager::defaultManager(), const Clock& clock = Clock::system(),
                 VideoTranscoder transcoder = VideoTranscoder(), KelvarroCredentialVault* vault = nullptr);

    BackupEngine(const BackupEngine&) = delete;
    BackupEngine& operator=(const BackupEngine&) = delete;

    KelvarroDatabase& database() const { return database_; }
    ADBAdapter* adb() const { return adb_.get(); }
    const QUuid& machineID() const { return machineID_; }
    const QString& stagingRoot() const { return stagingRoot_; }

    // No adapter: an empty list.
    std::vector<AndroidDeviceSnapshot> discoverAndroid();
    // Read-only listing; the adapter's texts reach `progress` unchanged. A stop on `stopToken`
    // ends it with EngineError::cancelled.
    AndroidListing scanAndroid(const QString& serial, const QStringList& folders,
                               const TextProgressCallback& progress = {}, std::stop_token stopToken = {});

    // The verified backup of one phone into the local archive. Throws the error that ended the run
    // (EngineError, DatabaseError, ADBError, FileSystemError, …). A cancel ends the run at once
    // with EngineError::cancelled, whatever step runs: the listing, a phone command, the staging
    // hash, the archive copy (between chunks) or the conversion; a file not verified by then
    // keeps no receipt, no staging copy and nothing under an archive name. The archive copy of
    // one file is made on a thread of the run's own while the next file is hashed and pulled.
    // Refused at once with ProcessLockHeldError while another process runs a backup or deletion
    // on the same application-support folder. Staging files that an earlier, killed run left
    // behind are removed first, and so are the hidden temporaries that ended processes journalled
    // (TemporaryFiles); the run's own empty staging folder goes at its end.
    // A phone that adb reports gone ends the run with that ADBError (kind deviceMissing), whatever
    // step runs; no file fails for it.
    BackupRunResult backupAndroid(const CameraDevice& device, const QString& serial, const QStringList& folders,
                                  const AppConfiguration& configuration, const ProgressCallback& progress,
                                  std::stop_token stopToken = {}, const SessionCallback& sessionStarted = {});

    // Deletes the device's verified originals from the phone, only after every one of them passed
    // every check: unchanged hash on the phone, a receipt from every required service that accepts
    // its kind, intact folder copies on disk. Files gone from folders listed completely are marked
    // deleted first (a folder missing on the phone or read only in part proves no file gone); a
    // file whose size or time changed since the listing is never deleted.
    // A folder copy also fails its check when its folder shows the same files as the folder of an
    // earlier service's copy (another mount of it), told by marker files, and a further folder's
    // copy fails when it is any archive copy the ledger knows of the file (the archive enabled
    // or not) or lies inside an archive folder once mounts are resolved.
    // Refused at once while a deletion hold is placed in the application-support folder.
    // Its last report ("Deletion complete") counts as failed the listed files that no verified
    // record names: they stay on the phone.
    // Returns how many were deleted. Throws EngineError (deletionBlocked for a failed check),
    // ADBError, DatabaseError or FileSystemError. A cancel ends it at once with
    // EngineError::cancelled, in the listing, the preflight or a deletion's attempts and pauses:
    // nothing is deleted after it, and a preflight cut short deletes nothing at all. A phone that
    // adb reports gone ends it the same way, with that ADBError, and without retrying a deletion.
    // Refused like a backup while another process runs one.
    // Only the folders of the services it counts are swept of temporaries. The folders it keeps
    // their copies apart from are looked at through `looks`, the run's (its own, with the default
    // patience, when none); an archive folder not in use (switched off, or known only from
    // receipts) only where the mount table leaves its copies on the file system of a counted copy.
    qint64 verifyAndDeleteAndroid(const CameraDevice& device, const AppConfiguration& configuration,
                                  const ProgressCallback& progress, std::stop_token stopToken = {},
                                  FolderLooks* looks = nullptr);
    // Whether a regular file (not a link) with this size and SHA-256 is at `destination`, read from
    // the disk, not from cached pages. Throws FileSystemError when nothing can be read there
    // (missing, or its volume not mounted).
    // A triggered `stop` ends the hash with CancellationError.
    static bool archivedCopyIsVerified(const QString& destination, qint64 expectedSize, const QString& expectedHash,
                                       std::stop_token stop = {});

    // Archive layout and receipt files, used by the backup run.

    // Where the archive copy of `file` goes below `root`.
    QString destinationURL(const QString& root, const CameraDevice& device, const RemoteAndroidFile& file) const;
    // A text usable as one folder name: separators and control or format characters split the
    // name, empty pieces are dropped, the rest joined with "_". A name that leaves nothing usable
    // ("", "." or "..", which would name the parent folder) gives unnamedDeviceFolder.
    static QString sanitize(const QString& name);
    // The receipt file of an archive copy, written atomically below `destinationRoot`.
    static void writeReceipt(const TransferReceipt& receipt, const QString& destinationRoot);
    static QString receiptFilePath(const TransferReceipt& receipt, const QString& destinationRoot);

    // Creates `root` when missing and proves it writable with a probe file that is removed again,
    // and able to hold the record of its temporaries (TemporaryFiles).
    static void validateDestination(const QString& root);

private:
    friend class BackupRun;

    QString compatibilityCopyPath(const QString& root, const CameraDevice& device, const RemoteAndroidFile& file) const;

    // Held for a whole backup or deletion: two processes racing on one ledger and archive would
    // write duplicate receipt files and fail each other's files.
    ProcessLock holdRunLock() const;
    // Needs the executor.
    void removeStaleStaging() const;
    // What the journals of an older release name (TemporaryFiles::removeOldJournals); throws
    // EngineError::cancelled.
    void removeOldJournals(const std::stop_token& stop) const;

    KelvarroDatabase& database_;
    std::shared_ptr<ADBAdapter> adb_;
    QUuid machineID_;
    QString stagingRoot_;
    QString runLockPath_;
    QString applicationSupport_;      // where a deletion hold is placed (DeletionHold)
    std::set<QUuid> runningSessions_; // whose staging folders are in use; guarded by the executor
    const FileManager& fileManager_;
    const Clock& clock_;
    VideoTranscoder transcoder_;
    KelvarroCredentialVault& vault_;
    std::mutex executor_;
};

} // namespace kelvarro
