#include "engine/BackupEngine.h"

#include "engine/BackupRun.h"
#include "engine/FileServices.h"
#include "engine/TemporaryFiles.h"
#include "platform/CancellationError.h"
#include "platform/FileSystemError.h"
#include "platform/Uuid.h"
#include "storage/CredentialVault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelvarro {
namespace {

const QString kMachineIDKey = QStringLiteral("machineID");

QUuid settledMachineID(UserDefaults& defaults)
{
    if (const std::optional<QString> stored = defaults.string(kMachineIDKey)) {
        if (const std::optional<QUuid> id = uuidFromString(*stored))
            return *id;
    }
    const QUuid fresh = makeUuid();
    defaults.setString(kMachineIDKey, uuidString(fresh));
    return fresh;
}

} // namespace

SourceSizeChangedError::SourceSizeChangedError(const QString& filename, qint64 listedSize, qint64 copiedSize)
    : BackupFileError(QStringLiteral("%1 changed on the phone while it was being copied (listed with %2 bytes, "
                                     "copied with %3 bytes); back it up again once it is complete")
                          .arg(filename, QString::number(listedSize), QString::number(copiedSize)))
{
}

BackupEngine::BackupEngine(KelvarroDatabase& database, std::shared_ptr<ADBAdapter> adb,
                           const QString& applicationSupport, UserDefaults& defaults, const FileManager& fileManager,
                           const Clock& clock, VideoTranscoder transcoder, KelvarroCredentialVault* vault)
    : database_(database), adb_(std::move(adb)), machineID_(settledMachineID(defaults)),
      stagingRoot_(applicationSupport + QStringLiteral("/Staging")),
      runLockPath_(applicationSupport + QStringLiteral("/Kelvarro.lock")), applicationSupport_(applicationSupport),
      fileManager_(fileManager), clock_(clock), transcoder_(std::move(transcoder)),
      vault_(vault ? *vault : KelvarroCredentialVault::shared())
{
}

// Discovery and listing only wait on the adapter and compute nothing themselves, so they never
// take the executor.
std::vector<AndroidDeviceSnapshot> BackupEngine::discoverAndroid()
{
    if (!adb_)
        return {};
    return adb_->discover();
}

AndroidListing BackupEngine::scanAndroid(const QString& serial, const QStringList& folders,
                                         const TextProgressCallback& progress, std::stop_token stopToken)
{
    if (!adb_)
        throw EngineError::sourceUnavailable(QStringLiteral("ADB is not installed"));
    try {
        return adb_->scan(serial, folders, progress, stopToken);
    } catch (const CancellationError&) {
        // A shutdown ends a listing too; only the caller's stop is its cancel.
        if (!stopToken.stop_requested())
            throw;
        throw EngineError::cancelled();
    }
}

BackupRunResult BackupEngine::backupAndroid(const CameraDevice& device, const QString& serial,
                                            const QStringList& folders, const AppConfiguration& configuration,
                                            const ProgressCallback& progress, std::stop_token stopToken,
                                            const SessionCallback& sessionStarted)
{
    const ProcessLock lock = holdRunLock();
    std::unique_lock executor(executor_);
    removeStaleStaging();
    removeOldJournals(stopToken);
    // Private like the support folder around it; a run makes it again whenever it is gone.
    createPrivateFolders(stagingRoot_);
    BackupRun run(*this, executor,
                  {device, serial, folders, configuration, progress, std::move(stopToken), sessionStarted});
    return run.run();
}

ProcessLock BackupEngine::holdRunLock() const
{
    return ProcessLock::acquire(runLockPath_,
                                QStringLiteral("Another Quorvel Kelvarro process is running a backup or deletion "
                                               "with this ledger; try again when it has finished"));
}

// A staging folder is named after its session and holds one ".partial" file per file in transfer.
// Other processes cannot be running (the run lock is held), so a folder whose session does not
// run here is what a killed run left behind. Nothing but those files and folders is touched.
void BackupEngine::removeStaleStaging() const
{
    QDir root(stagingRoot_);
    for (const QFileInfo& folder : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const std::optional<QUuid> session = uuidFromString(folder.fileName());
        if (!session || folder.isSymLink() || runningSessions_.contains(*session))
            continue;
        for (const QFileInfo& file : QDir(folder.filePath()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (file.suffix() == QLatin1String("partial") && uuidFromString(file.completeBaseName()))
                QFile::remove(file.filePath());
        }
        root.rmdir(folder.fileName()); // only once nothing else is left in it
    }
}

void BackupEngine::validateDestination(const QString& root)
{
    createFolders(root);
    const QString probe = root + QStringLiteral("/.kelvarro-write-test-") + uuidString(makeUuid());
    QFile file(probe);
    const bool written = file.open(QIODevice::WriteOnly);
    file.close();
    if (!written || !QFile::remove(probe))
        throw EngineError::destinationUnavailable(root);
    // Its copies' temporaries are recorded in it: a folder that cannot hold the record takes none.
    try {
        TemporaryFiles::requireRecordFolder(root);
    } catch (const FileSystemError&) {
        throw EngineError::destinationUnavailable(root);
    }
}

void BackupEngine::removeOldJournals(const std::stop_token& stop) const
{
    try {
        TemporaryFiles::removeOldJournals(applicationSupport_ + QStringLiteral("/Temporaries"), stop);
    } catch (const CancellationError&) {
        throw EngineError::cancelled();
    }
}

} // namespace kelvarro
