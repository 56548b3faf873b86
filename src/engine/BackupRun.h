#pragma once

// The state and steps of one verified backup run; used only by BackupEngine::backupAndroid.

#include "engine/BackupEngine.h"
#include "engine/Executor.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <mutex>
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
    };

    // `executor` is the engine's, held by the caller; the run releases it only while it waits.
    BackupRun(BackupEngine& engine, std::unique_lock<std::mutex>& executor, Request request);

    BackupRunResult run();

private:
    void prepare();
    void list();
    void createSession();
    void handleFile(const RemoteAndroidFile& file, qsizetype index);
    void skip(const RemoteAndroidFile& file, const QString& hash);
    bool archivedCopyIsPresent(const TransferReceipt& receipt) const;
    // `existing`: the receipt of this content whose copy went missing; it is made again at its path.
    void copy(const RemoteAndroidFile& file, qsizetype index, const QString& hash,
              const std::optional<TransferReceipt>& existing);
    void verifyStagingCopy(const RemoteAndroidFile& file, const QString& staging, const QString& hash);
    bool isEligibleForCompatibilityCopy(const RemoteAndroidFile& file) const;
    void makeCompatibilityCopy(const RemoteAndroidFile& file, qsizetype index, const QString& hash,
                               const QString& archivePath);
    void failFile(const RemoteAndroidFile& file, const std::exception& error);
    BackupRunResult finish();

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
    QDateTime startedAt_;
    std::vector<RemoteAndroidFile> files_;
    qint64 totalBytes_ = 0;
    BackupSession session_; // holds V, F, X and M in its counters
    qint64 completedBytes_ = 0;
    qint64 skippedFiles_ = 0;
    QList<ActivityEvent> events_; // newest first
};

} // namespace kelvarro
