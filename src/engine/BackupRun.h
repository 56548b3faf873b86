#pragma once

// The state and steps of one verified backup run; used only by BackupEngine::backupAndroid.

#include "engine/BackupEngine.h"
#include "engine/CountedCopy.h"
#include "engine/FileServices.h"
#include "engine/FolderDisk.h"
#include "platform/Executor.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace kelvarro {

class BackupRun {
public:
    struct Request {
        const CameraDevice& device;
        const QString& serial;
        const QStringList& folders;
        const AppConfiguration& configuration;
        const BackupEngine::ProgressCallback& progress;
        std::stop_token stopToken;
        const BackupEngine::SessionCallback& sessionStarted;
    };

    // `executor` is the engine's, held by the caller; the run releases it only while it waits.
    BackupRun(BackupEngine& engine, std::unique_lock<std::mutex>& executor, Request request);
    // Needs the executor, like every step.
    ~BackupRun();
    BackupRun(const BackupRun&) = delete;
    BackupRun& operator=(const BackupRun&) = delete;

    BackupRunResult run();

private:
    class ArchiveWriter;

    // A file whose archive copy the writer is making while the run goes on with the next file.
    struct PendingCopy {
        const RemoteAndroidFile* file;
        qsizetype index;
        QString hash;
        std::optional<TransferReceipt> existing;
    };

    void prepare();
    // Fails the run, with the destination unavailable, when the archive folder is not on the disk
    // its copies were verified on.
    void requireArchiveDisk();
    // Starts this run's use of a destination folder (TemporaryFiles::use); throws EngineError::cancelled.
    void useFolder(const QString& root);
    void list();
    void createSession();
    // Inserts the file's row and sets it to hashing; returns the failure of the latter, which
    // fails only this file.
    std::exception_ptr startFile(const RemoteAndroidFile& file);
    void handleFile(const RemoteAndroidFile& file, qsizetype index, std::exception_ptr failure);
    std::optional<TransferReceipt> findOriginalReceipt(const QString& hash, qint64 size);
    void skip(const RemoteAndroidFile& file, const QString& hash, const TransferReceipt& receipt);
    bool archivedCopyIsPresent(const TransferReceipt& receipt);
    // `existing`: the receipt of this content whose copy went missing; it is made again at its path.
    void copy(const RemoteAndroidFile& file, qsizetype index, const QString& hash,
              const std::optional<TransferReceipt>& existing);
    // `stagedHash`: the staging copy's hash, `hash` the phone's.
    void verifyStagingCopy(const RemoteAndroidFile& file, const QString& staging, const QString& stagedHash,
                           const QString& hash);
    // Hands the archive copy of a verified staging copy to the writer; settle() finishes the file.
    void startArchiveCopy(const RemoteAndroidFile& file, qsizetype index, const QString& hash,
                          const std::optional<TransferReceipt>& existing, const QString& staging,
                          std::unique_ptr<RemoveFileOnExit> removeStaging);
    // Waits for the pending archive copy, if any, and finishes its file as the copy path does:
    // receipt, state, receipt file, counters, event and MP4 copy, or the failure of that file;
    // then writes the session row, whose failure ends the run wherever settle() is called. A
    // copy or conversion stopped by a cancel ends the run the same way, as cancelled.
    void settle();
    void recordCopy(const PendingCopy& pending, const AtomicFileTransfer::PlacedCopy& placed);
    // Writes the session row (the run's own, or `session`); a failure of this write ends the run,
    // wherever it happens.
    void writeSession();
    void writeSession(const BackupSession& session);
    bool isEligibleForCompatibilityCopy(const RemoteAndroidFile& file) const;
    void makeCompatibilityCopy(const RemoteAndroidFile& file, qsizetype index, const QString& hash,
                               const QString& archivePath);
    void failFile(const RemoteAndroidFile& file, const std::exception& error);
    BackupRunResult finish();

    ActivityEvent newEvent(ActivitySeverity severity, const QString& message) const;
    // Writes the event to the ledger, then keeps it; throws when the write fails.
    void record(ActivitySeverity severity, const QString& message);
    void recordIgnoringFailure(ActivitySeverity severity, const QString& message);

    void send(const EngineProgress& report);
    EngineProgress scanningReport(const QString& message) const;
    EngineProgress fileReport(const RemoteAndroidFile& file, double fraction, const QString& message,
                              const QString& phase) const;
    // Completed bytes over total bytes, or `otherwise` when there are no bytes.
    double bytesFraction(double otherwise) const;
    double positionFraction(qsizetype index) const;

    QString stagingPath(const RemoteAndroidFile& file) const;
    TransferReceipt receipt(const RemoteAndroidFile& file, const QString& hash) const;

    template <typename Wait>
    decltype(auto) waiting(Wait&& wait)
    {
        return whileReleased(executor_, std::forward<Wait>(wait));
    }

    BackupEngine& engine_;
    KelvarroDatabase& database_;
    std::unique_lock<std::mutex>& executor_;
    Request request_;

    ServiceConfiguration archive_;
    QString archiveRoot_;
    QString archiveID_;
    std::optional<FolderDisk> archiveDisk_;        // set by prepare()
    std::optional<CountedCopy> archiveCopies_;     // set by prepare()
    AtomicFileTransfer::CopyTarget archiveTarget_; // set by prepare()
    QString compatibilityRoot_;                    // the MP4 folder once this run uses it
    QDateTime startedAt_;
    std::vector<RemoteAndroidFile> files_;
    std::vector<ListedFolder> listedFolders_; // how completely each folder was listed
    qint64 totalBytes_ = 0;
    BackupSession session_; // holds V, F, X and M in its counters
    qint64 completedBytes_ = 0;
    qint64 skippedFiles_ = 0;
    QList<ActivityEvent> events_; // newest first
    std::optional<PendingCopy> pending_;
    std::unique_ptr<ArchiveWriter> writer_; // last: its copy in progress ends before the rest goes
};

} // namespace kelvarro
