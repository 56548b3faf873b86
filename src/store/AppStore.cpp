/*
 * Changes the store's observable fields, signals the changes and writes the configuration and the
 * device registry to disk after a short delay. A setter leaves a copy of the new value as pending
 * and restarts a timer; the write functions take that copy, encode it and replace the file.
 * Shutdown first blocks new copies, then ends the background work and flushes what is still
 * pending. The NAS check reports through the same field writers and the event list.
 */
#include "store/AppStore.h"

#include "catchup/ServiceReprocessor.h"
#include "engine/BackupEngine.h"
#include "platform/Dates.h"
#include "platform/Uuid.h"
#include "services/FlickrClient.h"
#include "services/GooglePhotosClient.h"
#include "storage/Database.h"

#include <QSaveFile>
#include <QThread>

#include <utility>

namespace kelvarro {
namespace {

// 0.25 s after the last change: a burst of edits writes each file once.
constexpr int kSaveDelayMs = 250;

// Writes `bytes` whole and atomically: a temporary file beside the target, then renamed over it.
// The file is its owner's alone: it names the phones, the folders and the accounts. A file system
// without modes refuses that; the file is still saved.
bool writeAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Set before the first byte is written, so the contents do not lie under wider permissions in
    // the meantime. The result is ignored on purpose.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

QJsonObject TransferLogEntry::toJson() const
{
    return {{"id", uuidString(id)}, {"timestamp", secondsSinceReferenceDate(timestamp)}, {"message", message}};
}

AppStore::~AppStore()
{
    shutdown();
}

void AppStore::shutdown()
{
    if (shutDown_)
        return;
    // Set before the tasks are stopped: a setter that runs from here on still changes its field
    // but schedules no save. It also turns the destructor's call into a no-op after an explicit
    // shutdown.
    shutDown_ = true;
    stopFolderFacts();
    tasks_->shutdown();
    flushPendingSaves();
}

QString AppStore::configurationURL() const
{
    return environment_.applicationSupport + QStringLiteral("/configuration.json");
}

QString AppStore::deviceRegistryURL() const
{
    return environment_.applicationSupport + QStringLiteral("/device-registry.json");
}

// --- field writers ------------------------------------------------------------------------------

void AppStore::setConfiguration(const AppConfiguration& configuration)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Compared before the assignment, after which the two would be equal. Only the signal depends
    // on it; the save is scheduled either way, except during start-up.
    const bool changed = !(configuration_ == configuration);
    configuration_ = configuration;
    if (changed)
        emit configurationChanged();
    if (!initializing_)
        scheduleSave();
}

void AppStore::setDevices(const QList<CameraDevice>& devices)
{
    Q_ASSERT(QThread::currentThread() == thread());
    devices_->setItems(devices);
    if (!initializing_)
        scheduleDeviceSave();
}

void AppStore::insertEvent(ActivityEvent::Severity severity, const QString& message)
{
    Q_ASSERT(QThread::currentThread() == thread());
    events_->insert(0, ActivityEvent{makeUuid(), environment_.clock->now(), severity, message});
}

void AppStore::setDraggedServiceID(const std::optional<QUuid>& id)
{
    if (draggedServiceID_ == id)
        return;
    draggedServiceID_ = id;
    emit draggedServiceIDChanged();
}

void AppStore::setStatus(BackupStatus status)
{
    // Without a ledger nothing can be backed up or deleted: never read "Ready" then.
    if (!database_ && status == BackupStatus::idle)
        status = BackupStatus::failed;
    // Compared after the substitution above, so setting idle again without a ledger finds failed
    // already in place and signals nothing.
    if (status_ == status)
        return;
    status_ = status;
    emit statusChanged();
}

void AppStore::setProgress(double progress)
{
    if (progress_ == progress)
        return;
    progress_ = progress;
    emit progressChanged();
}

void AppStore::setCurrentFile(const std::optional<QString>& file)
{
    if (currentFile_ == file)
        return;
    currentFile_ = file;
    emit currentFileChanged();
}

void AppStore::setTransferProgress(const std::optional<EngineProgress>& progress)
{
    if (transferProgress_ == progress)
        return;
    transferProgress_ = progress;
    emit transferProgressChanged();
}

void AppStore::setNasConnection(const QString& status, std::optional<bool> connected)
{
    // An absent `connected` changes only the text and keeps the last known result, as while a test
    // is still under way.
    if (connected && nasIsConnected_ != *connected) {
        nasIsConnected_ = *connected;
        emit nasIsConnectedChanged();
    }
    if (nasConnectionStatus_ != status) {
        nasConnectionStatus_ = status;
        emit nasConnectionStatusChanged();
    }
}

// --- bench driver's form ------------------------------------------------------------------------

QVariantMap AppStore::serviceOperationsValue() const
{
    QVariantMap map;
    for (auto it = serviceOperations_.begin(); it != serviceOperations_.end(); ++it)
        map.insert(uuidString(it.key()), it.value());
    return map;
}

// --- debounced saves ----------------------------------------------------------------------------

void AppStore::scheduleSave()
{
    if (shutDown_)
        return;
    pendingConfiguration_ = configuration_;
    // Starting a running timer restarts it: edits at 0, 100 and 200 ms lead to one write at about
    // 450 ms, holding the last copy.
    saveTimer_.start(kSaveDelayMs);
}

void AppStore::scheduleDeviceSave()
{
    if (shutDown_)
        return;
    pendingDeviceRegistry_ = devices();
    deviceSaveTimer_.start(kSaveDelayMs);
}

void AppStore::writeConfigurationNow()
{
    saveTimer_.stop();
    if (!pendingConfiguration_)
        return;
    const AppConfiguration copy = std::move(*pendingConfiguration_);
    // A moved-from optional still has a value; without the reset, savesPending() would stay true
    // and the next call would write the emptied copy.
    pendingConfiguration_.reset();
    // Taken along with the copy it belongs to, so a later save of some other setting cannot lift
    // the hold on its account. A save that fails uses it up as well and leaves the hold in place.
    const bool serviceChange = std::exchange(serviceChangePending_, false);
    // Returns before the signal: fileSaved reports an attempted write, not one that was ruled out.
    if (!configurationWritable_)
        return;
    // An encoding or write failure is dropped: the atomic write leaves the previous file intact.
    bool saved = false;
    try {
        const QByteArray bytes = copy.encoded();
        saved = !bytes.isEmpty() && writeAtomically(configurationURL(), bytes);
    } catch (const std::exception&) {
    }
    // The saved services must also differ from those found at start-up: a required flag switched
    // off and back on before the save leaves both lists alike, and deletion stays held.
    if (saved && serviceChange && deletionHeld_ && servicesDifferForDeletion(copy.services, heldServices_))
        liftDeletionHold();
    emit fileSaved(configurationURL());
}

void AppStore::writeDeviceRegistryNow()
{
    deviceSaveTimer_.stop();
    if (!pendingDeviceRegistry_)
        return;
    const QList<CameraDevice> copy = std::move(*pendingDeviceRegistry_);
    pendingDeviceRegistry_.reset();
    if (!deviceRegistryWritable_)
        return;
    try {
        const QByteArray bytes = encodeDeviceRegistry(copy);
        // An empty encoding counts as a failure; writing it would replace the registry with an
        // empty file. The write's own result is not used, since nothing here depends on it.
        if (!bytes.isEmpty())
            writeAtomically(deviceRegistryURL(), bytes);
    } catch (const std::exception&) {
    }
    emit fileSaved(deviceRegistryURL());
}

// Each write function returns at once when it has nothing pending, so this may be called at any
// time without rewriting unchanged files.
void AppStore::flushPendingSaves()
{
    writeConfigurationNow();
    writeDeviceRegistryNow();
}

// --- NAS connection test ------------------------------------------------------------------------

void AppStore::mockTestNASConnection()
{
    setNasConnection(QStringLiteral("Checking…"), std::nullopt);
    insertEvent(ActivityEvent::Severity::info,
                QStringLiteral("Testing NAS connection to %1/%2").arg(configuration_.nasHost, configuration_.nasShare));
    // The pause runs on the main thread's timer; the path is read after it, as it stands then.
    QTimer::singleShot(700, this, [this] {
        // The store may be shut down but not yet destroyed when the timer fires; the test then
        // ends without a result or nasTestFinished.
        if (shutDown_)
            return;
        // The order matters: a share that has stopped answering fails the first test, and the
        // writability test, which could block the main thread on it, is then skipped.
        const bool writable = folderAnswers(configuration_.nasMountPath) &&
                              environment_.fileManager->isWritableFile(configuration_.nasMountPath);
        const QString result = writable ? QStringLiteral("Connected and writable")
                                        : QStringLiteral("Unavailable — offline cache will be used");
        setNasConnection(result, writable);
        insertEvent(writable ? ActivityEvent::Severity::success : ActivityEvent::Severity::warning, result);
        emit nasTestFinished();
    });
}

} // namespace kelvarro
