#pragma once

#include "model/Configuration.h"
#include "model/DeviceRecords.h"
#include "model/EngineRecords.h"
#include "store/FolderFacts.h"
#include "store/RecordListModel.h"
#include "store/StoreEnvironment.h"
#include "store/StoreTasks.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <chrono>
#include <memory>
#include <optional>

namespace kelvarro {

class ADBAdapter;
class BackupEngine;
class FolderLooks;
class FlickrClient;
class GooglePhotosClient;
class KelvarroDatabase;
class ServiceReprocessor;
struct AndroidDeviceSnapshot;

// One line of the live transfer log.
struct TransferLogEntry {
    QUuid id;
    QDateTime timestamp;
    QString message;

    bool operator==(const TransferLogEntry&) const = default;
    QJsonObject toJson() const;
};

// The start-up migrations of a loaded (or default) configuration, in their order: Google Photos and
// Flickr services appended when missing, the compatibility-copy service's settings carried over and
// never required, cloud privacy locked.
void applyStartupMigrations(AppConfiguration& configuration);

using DeviceListModel = RecordListModel<CameraDevice>;
using SessionListModel = RecordListModel<BackupSession>;
using EventListModel = RecordListModel<ActivityEvent>;
using TransferLogModel = RecordListModel<TransferLogEntry>;
using CoordinationNodeListModel = RecordListModel<CoordinationNode>;
using ClientConnectionListModel = RecordListModel<ClientConnectionRecord>;

// The one observable store of the application: everything the views show, the only writer of
// configuration.json and device-registry.json, and the owner of every long operation.
//
// Lives on the main thread and changes only there; each long operation runs as a task on a
// worker thread and hands its results back through the main thread's event loop. Every field
// signals its change; lists are list models that report inserts, moves and removals.
class AppStore : public QObject {
    Q_OBJECT

public:
    // Runs the whole start-up: folder, configuration with migrations, adb probe, registry, ledger,
    // components, the defaults written when no configuration was read, history, start-up events.
    // The configuration check, the adb warning and the first discovery follow from the event loop
    // once the constructor has returned and a task has looked at the folders' disks.
    explicit AppStore(StoreEnvironment environment = {}, QObject* parent = nullptr);
    // Stops and joins every task, then writes any save still pending.
    ~AppStore() override;
    // The ledger's file in the application support folder `applicationSupport`.
    static QString ledgerPath(const QString& applicationSupport);

    // Stops every task, waits for them to end and writes the pending saves. Idempotent; the store
    // makes no further change afterwards. When the application is about to quit, the store first
    // requests the process-wide shutdown (Shutdown.h), which ends running phone commands,
    // converters and uploads, and then shuts down.
    void shutdown();
    // Tasks started and not yet ended. A task posts its last report before it ends, so once this
    // is 0 the reports still to come are all waiting in the event loop.
    int runningTaskCount() { return tasks_->runningCount(); }

    // --- observable state ---------------------------------------------------------------------
    const AppConfiguration& configuration() const { return configuration_; }
    // Every assignment schedules the configuration save, an equal value included.
    void setConfiguration(const AppConfiguration& configuration);
    // An in-place change of nested fields: one assignment. This is how the settings window changes
    // the settings, so a change made here is the user's: a change of the services the deletion
    // follows, once saved, lifts the deletion hold that unreadable or lost settings placed. The
    // store's own assignments, and changes of any other setting, never do.
    template <typename Edit>
    void updateConfiguration(Edit&& edit)
    {
        AppConfiguration next = configuration_;
        edit(next);
        if (servicesDifferForDeletion(next.services, configuration_.services))
            serviceChangePending_ = true;
        setConfiguration(next);
    }
    // Whether deletion is held until the user changed the services and saved them (DeletionHold).
    bool deletionHeld() const { return deletionHeld_; }

    BackupStatus status() const { return status_; }
    double progress() const { return progress_; }
    const std::optional<QString>& currentFile() const { return currentFile_; }
    const std::optional<EngineProgress>& transferProgress() const { return transferProgress_; }
    const QList<TransferLogEntry>& transferLog() const { return transferLog_->items(); }
    const QHash<QUuid, QString>& serviceOperations() const { return serviceOperations_; }
    bool googlePhotosAuthorized() const { return googlePhotosAuthorized_; }
    const std::optional<QUrl>& googlePhotosAPIActivationURL() const { return googlePhotosAPIActivationURL_; }
    bool flickrAuthorized() const { return flickrAuthorized_; }
    bool youtubeAuthorized() const { return youtubeAuthorized_; }
    const std::optional<QString>& videoProcessingStatus() const { return videoProcessingStatus_; }
    const std::optional<QUuid>& draggedServiceID() const { return draggedServiceID_; }
    void setDraggedServiceID(const std::optional<QUuid>& id);
    CacheSyncStatus cacheSyncStatus() const { return CacheSyncStatus::idle; }
    int cachedFileCount() const { return 0; }
    qint64 cachedBytes() const { return 0; }
    const QString& nasConnectionStatus() const { return nasConnectionStatus_; }
    bool nasIsConnected() const { return nasIsConnected_; }
    const QList<CameraDevice>& devices() const { return devices_->items(); }
    // Every assignment schedules the registry save.
    void setDevices(const QList<CameraDevice>& devices);
    const QList<BackupSession>& sessions() const { return sessions_->items(); }
    const QList<ActivityEvent>& events() const { return events_->items(); }
    // Puts an event at the front of `events` (memory only; the ledger holds the engine's events).
    void insertEvent(ActivityEvent::Severity severity, const QString& message);
    const QList<CoordinationNode>& coordinationNodes() const { return coordinationNodes_->items(); }
    const QList<ClientConnectionRecord>& clientConnections() const { return clientConnections_->items(); }
    const QSet<QUuid>& previewedDeviceIDs() const { return previewedDeviceIDs_; }
    bool needsInitialSetup() const { return needsInitialSetup_; }
    const QStringList& configurationWarnings() const { return configurationWarnings_; }
    bool adbAvailable() const { return adbAvailable_; }
    // The start-up warning, and the dashboard's notice, when no adb executable was found.
    static QString missingADBWarning();
    // The configuration warning while deletion is held for unreadable or lost settings.
    static QString deletionHeldWarning();
    // The start-up warning when configuration.json is missing although the ledger holds receipts.
    static QString lostSettingsWarning();

    DeviceListModel* devicesModel() const { return devices_; }
    SessionListModel* sessionsModel() const { return sessions_; }
    EventListModel* eventsModel() const { return events_; }
    TransferLogModel* transferLogModel() const { return transferLog_; }
    CoordinationNodeListModel* coordinationNodesModel() const { return coordinationNodes_; }
    ClientConnectionListModel* clientConnectionsModel() const { return clientConnections_; }

    // Whether the ledger opened, so that the engine exists (and with it discovery and every
    // Android operation).
    bool hasEngine() const { return engine_ != nullptr; }
    // How the ledger opened at start-up: one that cannot be written is refused as one that does
    // not open at all, so that no run starts that could not record its receipts.
    enum class LedgerState { open, readOnly, unavailable };
    LedgerState ledgerState() const { return ledgerState_; }
    // The start-up error event when the ledger did not open; for a read-only one it names what is
    // read-only.
    QString ledgerFailure() const;
    // The file tests and "~" of this store's home, for views that show paths the way it reads them.
    const FileManager& fileManager() const { return *environment_.fileManager; }
    // The platform layers the store runs on; the views read the same defaults, clock and home.
    const StoreEnvironment& environment() const { return environment_; }

    // --- start-up and configuration checks ------------------------------------------------------
    // Replaces `configurationWarnings` and adds one warning event per warning.
    Q_INVOKABLE void validateConfiguration();
    Q_INVOKABLE void completeInitialSetup();

    // --- devices --------------------------------------------------------------------------------
    // Discovers the phones adb sees and merges them into the registry; returns at once, the work
    // runs as a task. `sourcesRefreshed` follows when it ended (also when there is no engine).
    Q_INVOKABLE void refreshSources();
    void setDeviceImage(const QUuid& deviceID, const std::optional<QString>& path);
    void setAndroidConnectionMethod(const QUuid& deviceID, AndroidConnectionMethod method);

    // --- NAS ------------------------------------------------------------------------------------
    Q_INVOKABLE void mockTestNASConnection();

    // --- service list -----------------------------------------------------------------------------
    // Positions of the services page's list (priority order without compatibility copies).
    void moveServices(const QList<int>& from, int to);
    void moveService(const QUuid& dragged, const QUuid& target);
    void addService(ServiceKind kind);
    void deleteService(const QUuid& serviceID);
    QString serviceCapability(const ServiceConfiguration& service) const;
    bool serviceIsOperational(const ServiceConfiguration& service) const;

    // --- folder disks -----------------------------------------------------------------------------
    // Why a folder service's folder takes and counts no copies now: it is not on the disk its
    // copies were verified on, or it is missing while it held copies. Nothing when it does.
    std::optional<QString> folderDiskProblem(const ServiceConfiguration& service) const;
    // Whether the folder is there, on another disk than recorded, so the user may accept its disk.
    bool canAcceptFolderDisk(const ServiceConfiguration& service) const;
    // The user's word that the service's folder now lies on the disk it is on: recorded in the
    // ledger, so that runs and deletions use the folder again. `folderDisksChanged` follows. With
    // `asked`, the disk the user was asked about: another disk there now is not taken.
    void acceptFolderDisk(const QUuid& serviceID, const std::optional<FileSystemIdentity>& asked = std::nullopt);
    // The folder chosen for a service. A folder at or below a listed mount point where nothing is
    // mounted is refused: the service keeps its folder and `folderChoiceRefusal` says why.
    void chooseServiceFolder(const QUuid& serviceID, const QString& folder);
    // Why the last folder chosen for the service was refused; empty once one was taken.
    QString folderChoiceRefusal(const QUuid& serviceID) const { return refusedChoices_.value(serviceID); }

    // --- the window's folder facts ----------------------------------------------------------------
    // The window reads these and never looks itself: a worker looks at the folders (whether they
    // answer, their disks, what they are) when the services change, after runs, and every few
    // seconds, and each new snapshot comes with `folderDisksChanged`.
    const FolderSnapshot& shownFolders() const { return shownFolders_; }
    // Whether the snapshot shown answers every look asked for so far.
    bool folderFactsSettled() const { return shownGeneration_ >= askedGeneration_; }
    void lookAtFoldersAgain();
    // The service's status line, whether it is operational, why its folder takes no copies and
    // whether its disk may be accepted, all from the snapshot shown.
    QString shownCapability(const ServiceConfiguration& service) const;
    bool shownOperational(const ServiceConfiguration& service) const;
    std::optional<QString> shownFolderProblem(const ServiceConfiguration& service) const;
    bool shownMayAcceptDisk(const ServiceConfiguration& service) const;
    // The service's fact in the snapshot shown, when it is of the folder the service names now.
    const FolderFact* shownFolderFact(const ServiceConfiguration& service) const;

    // --- a moved archive ----------------------------------------------------------------------------
    // How many archived files have copies only in earlier archive folders, and where: until they
    // have copies in the current folder or the user dismissed it for this folder.
    std::optional<QString> archiveLeftBehindNote() const;
    void dismissArchiveLeftBehindNote();
    // What moving the archive service to `folder` leaves behind, asked before the folder changes;
    // none when nothing would.
    std::optional<QString> archiveMoveQuestion(const QUuid& serviceID, const QString& folder) const;
    static QString filesToCopyText(qint64 count);
    static QString leftBehindText(qint64 count, const QStringList& folders);
    // The services in run order: sorted by priority, ties in list order.
    static QList<ServiceConfiguration> priorityOrder(const QList<ServiceConfiguration>& services);

    // --- service setup ----------------------------------------------------------------------------
    // Each returns at once; the authorization runs as a task and reports through the service's
    // status line, the authorization flags and events. Starting a setup again releases the
    // earlier setup of the same service (one still waiting for the browser) and starts afresh.
    void configureGooglePhotos(const QString& clientFile, const QUuid& serviceID);
    void configureYouTube(const QUuid& serviceID);
    void configureFlickr(const QString& key, const QString& secret, const QUuid& serviceID);
    // Whether the setup action of a cloud service may start: nothing but its own setup (failed,
    // or waiting for the browser) stands in its status line.
    bool canStartSetup(const QUuid& serviceID) const;

    // --- Android operations -----------------------------------------------------------------------
    // Each returns at once after its checks; a refused call changes nothing. Verified backup,
    // verify-and-delete and the full workflow share one slot, the only cancellable task.
    void runFullWorkflow(const QUuid& deviceID, bool deleteAfterSuccess);
    void previewAndroid(const QUuid& deviceID);
    void startAndroidBackup(const QUuid& deviceID);
    void verifyAndDelete(const QUuid& deviceID);
    // Asks the operation in the slot to stop (a preview is not stopped). The panel reads
    // "Cancelling…" until its thread has ended, and only then "Cancelled"; the slot stays taken
    // until then, so nothing new starts beside a run that is still ending.
    Q_INVOKABLE void cancelBackup();
    // Whether an operation holds the slot: cancel is available for the whole of it.
    bool androidOperationRunning() const { return backupTask_.has_value(); }
    // Whether the operation in the slot was cancelled and has not ended yet.
    bool androidOperationEnding() const { return backupTask_.has_value() && cancelling_ == backupTask_; }
    // Whether a backup run of this store is still writing the session: from the moment its row is
    // in the ledger until the run's task lists it in `sessions`.
    bool sessionIsRunning(const QUuid& sessionID) const { return runningSessions_.contains(sessionID); }
    void appendTransferLog(const QString& message);
    void applyEngineProgress(const EngineProgress& progress);

    // --- catch-up ---------------------------------------------------------------------------------
    bool canReprocess(const ServiceConfiguration& service) const;
    // Whether the account a kind sends to is authorized; false for kinds without one.
    bool isAuthorized(ServiceKind kind) const;
    bool serviceOperationIsRunning(const QUuid& serviceID) const;
    bool serviceCanResume(const QUuid& serviceID) const;
    void reprocessService(const QUuid& serviceID);
    Q_INVOKABLE void catchUpVideoProcessing();
    // Whether a status text counts as a running operation, and as a resumable one.
    static bool statusIsRunning(const std::optional<QString>& status);
    static bool statusCanResume(const std::optional<QString>& status);

    // `serviceOperations` keyed by the services' id texts, as the bench driver reports it.
    QVariantMap serviceOperationsValue() const;

    // A change to the configuration or the registry waits for its debounced save.
    bool savesPending() const { return pendingConfiguration_.has_value() || pendingDeviceRegistry_.has_value(); }

signals:
    void configurationChanged();
    void statusChanged();
    void progressChanged();
    void currentFileChanged();
    void transferProgressChanged();
    void serviceOperationsChanged();
    void googlePhotosAuthorizedChanged();
    void googlePhotosAPIActivationURLChanged();
    void flickrAuthorizedChanged();
    void youtubeAuthorizedChanged();
    void videoProcessingStatusChanged();
    void draggedServiceIDChanged();
    void nasConnectionStatusChanged();
    void nasIsConnectedChanged();
    void previewedDeviceIDsChanged();
    void needsInitialSetupChanged();
    void configurationWarningsChanged();
    void folderDisksChanged();
    // A refresh of the registry ended (merged, failed, or had nothing to do).
    void sourcesRefreshed();
    void androidOperationRunningChanged();
    // A preview, verified backup, verify-and-delete or full workflow task ended (after its outcome).
    void androidOperationFinished();
    // A NAS test ended.
    void nasTestFinished();
    // A setup, a service catch-up or a video catch-up ended (its outcome is already applied).
    void serviceSetupFinished(const QUuid& serviceID);
    void serviceCatchUpFinished(const QUuid& serviceID);
    void videoProcessingFinished();
    // A debounced save reached its file (or failed silently): `path` is the file.
    void fileSaved(const QString& path);

private:
    QString configurationURL() const;
    QString deviceRegistryURL() const;

    // Start-up steps.
    void loadConfiguration();
    void loadDeviceRegistry();
    void openLedgerAndComponents(std::shared_ptr<ADBAdapter> adb);
    // Every component the store holds is made here, on the ledger when it opened.
    void createComponents(std::shared_ptr<ADBAdapter> adb);
    void restoreHistory();
    // The newest session of each phone in `sessions` (newest first), when it never recorded its
    // end: its run was killed or crashed, and the phone waits with what that run listed less what
    // the ledger marks deleted, counted once (the user default "interruptedRunCounted." and the
    // phone's id names the session).
    void takeInInterruptedSessions(const QList<BackupSession>& sessions);
    // The enabled services whose folders take copies, in their order.
    QList<ServiceConfiguration> folderDestinations() const;
    // The start-up's configuration check: the folders are looked at on a task, then the check
    // with what was found, the adb warning and the first discovery.
    void checkConfigurationAtStart();
    // validateConfiguration with the folders as `lookedAt` found them.
    void checkConfiguration(FolderSnapshot lookedAt);
    // A file that exists but cannot be read or decoded is renamed out of the way before anything
    // is written over it; returns the warning that names the kept file.
    QString setAsideUnreadable(const QString& path, const QString& replacement, bool& writable);
    // Keeps such a file where it is, and never writes over it during this run.
    QString leftUnreadable(const QString& path, const QString& replacement, bool& writable);
    // Holds deletion for an unreadable or lost configuration; false when the hold's file could not
    // be written (the hold then lasts for this run only).
    bool holdDeletion();
    void liftDeletionHold();
    // Writes the defaults that stand in for a missing or set-aside configuration.json, so their
    // services keep their ids; first holds deletion when the settings were lost.
    void writeStandInConfiguration();
    // Whether the ledger holds receipts, or may: one that did not open or cannot be read counts.
    bool ledgerMayHoldReceipts();
    // Whether two service lists differ in what the deletion follows: which services there are,
    // and each one's enabled state, folder and required flag.
    static bool servicesDifferForDeletion(const QList<ServiceConfiguration>& a, const QList<ServiceConfiguration>& b);

    // Debounced saves.
    void scheduleSave();
    void scheduleDeviceSave();
    void writeConfigurationNow();
    void writeDeviceRegistryNow();
    void flushPendingSaves();

    // Devices.
    void mergeDiscovered(const std::vector<AndroidDeviceSnapshot>& snapshots);
    CameraDevice androidDevice(const AndroidDeviceSnapshot& snapshot, const std::optional<QString>& nickname);
    QUuid stableDeviceID(const QString& serial);

    // Field writers that signal.
    void setStatus(BackupStatus status);
    void setProgress(double progress);
    void setCurrentFile(const std::optional<QString>& file);
    void setTransferProgress(const std::optional<EngineProgress>& progress);
    void setNasConnection(const QString& status, std::optional<bool> connected);
    void setServiceOperation(const QUuid& serviceID, const std::optional<QString>& line);
    // The failures of the last runs that no run since has mended, as the services' lines.
    void restoreServiceFailures();
    void setVideoProcessingStatus(const std::optional<QString>& status);
    void setGooglePhotosAPIActivationURL(const std::optional<QUrl>& url);
    void setAuthorized(bool& field, const char* userDefault, void (AppStore::*changed)());

    // Service list.
    void storeServices(QList<ServiceConfiguration> services, bool renumber);
    // Whether `path` answers a look-up at once (a share may have stopped answering); see
    // answersWithin. Main thread only.
    bool folderAnswers(const QString& path) const;

    // Folder facts. A look on the calling thread, each folder given `patience`; one that answers
    // late has the worker look again.
    FolderSnapshot lookAtFoldersNow(const QList<ServiceConfiguration>& services,
                                    std::chrono::milliseconds patience) const;
    FolderLookRequest folderLookRequest(const QList<ServiceConfiguration>& services) const;
    // Copies in `folder` verified before now lie on the disk the user's accepted one replaced.
    void noteDiskAccepted(const ServiceConfiguration& service, const QString& folder);
    // Keeps the archive folder the store saw last, and the earlier ones that held copies.
    void noteArchiveFolder();
    const FolderFact* shownArchiveFact() const;
    void startFolderFacts();
    void stopFolderFacts();
    // Main thread: takes a snapshot of the worker's look `generation` unless a newer one is shown;
    // no generation: a look made on this thread now. True when its facts differ from those shown.
    bool takeFolderSnapshot(FolderSnapshot snapshot, std::optional<quint64> generation);
    // Takes it, and shows the warnings that follow from it.
    void showFolderFacts(FolderSnapshot snapshot, std::optional<quint64> generation);
    // The texts and states of a service from `facts` (a look made now, or the snapshot shown).
    QString capabilityFrom(const ServiceConfiguration& service, const FolderSnapshot& facts) const;
    bool operationalFrom(const ServiceConfiguration& service, const FolderSnapshot& facts) const;
    std::optional<QString> folderProblemFrom(const ServiceConfiguration& service, const FolderSnapshot& facts) const;
    bool mayAcceptDiskFrom(const ServiceConfiguration& service, const FolderSnapshot& facts) const;
    // The configuration warnings that follow from the settings and `facts`. Only with `madeArchive`
    // is a missing archive folder made (the start-up and the Recheck do so); it tells whether one was.
    QStringList configurationWarningsFrom(const FolderSnapshot& facts, bool* madeArchive);

    // Setup: runs `authorize` as the service's one setup task.
    struct SetupTexts {
        const char* failureEvent;
        const char* successEvent;
        const char* userDefault;
        bool AppStore::*flag;
        void (AppStore::*flagChanged)();
    };
    void startSetup(const QUuid& serviceID, const SetupTexts& texts,
                    std::function<void(std::stop_token, const std::function<void(const QString&)>&)> authorize);
    // Android operations.
    using AndroidTask = std::function<void(std::stop_token, TaskRegistry::TaskID)>;
    // Starts `body` in the slot; `body` gets its own id for clearing the slot.
    void startAndroidTask(AndroidTask body);
    // Empties the slot only while it still holds `id`: a cancel may have emptied it already, or a
    // newer operation may hold it.
    void releaseSlot(TaskRegistry::TaskID id);
    // Whether `id` is the newest operation that took the slot. Only the newest shows itself in
    // status, progress, the current file, the transfer progress, the transfer log, the device
    // list and the service status lines: a cancelled task that ends after another operation
    // started adds its own events and session, and nothing else.
    bool isNewestAndroidTask(TaskRegistry::TaskID id) const { return newestAndroidTask_ == id; }
    // Whether `id` is the newest and not being cancelled: the panel follows its steps.
    bool showsLive(TaskRegistry::TaskID id) const { return isNewestAndroidTask(id) && cancelling_ != id; }
    const CameraDevice* deviceWithID(const QUuid& deviceID) const;
    // Changes one device of the registry (a registry save follows); nothing when it is gone.
    void updateDevice(const QUuid& deviceID, const std::function<void(CameraDevice&)>& edit);
    // Shows a phone that adb reports gone as discovery shows a phone it no longer finds.
    void markDisconnected(const QUuid& deviceID);
    // The backup run's session callback: notes the session's id in `started` (task thread) and
    // counts the session running.
    std::function<void(const BackupSession&)> followSession(std::optional<QUuid>& started);
    // The session `started` names as the ledger holds it now, for a run that ended without its
    // result (task thread); none without a session or when the ledger cannot be read.
    std::optional<BackupSession> recordedSession(const std::optional<QUuid>& started) const;
    // Main thread: the run's session stops running and, when `recorded`, goes to the front of
    // `sessions`.
    void listEndedSession(const std::optional<QUuid>& started, const std::optional<BackupSession>& recorded);
    // How an Android operation ends, applied on the main thread in this order: `record` always,
    // `show` only while the operation is the newest (a preview always shows), the event when it
    // has one, `showAfter` as `show`; then the slot is freed and `androidOperationFinished` follows.
    struct OperationEnding {
        std::function<void()> record = {};
        std::function<void()> show = {};
        std::optional<ActivityEvent::Severity> severity = {};
        QString event = {};
        std::function<void()> showAfter = {};
        // The operation did all it was asked: a cancel that came too late does not hide that.
        bool completed = false;
    };
    // Task thread: posts `ending` for the operation in slot `id`, or for a preview without one.
    void endAndroidOperation(std::optional<TaskRegistry::TaskID> id, OperationEnding ending);
    // Task thread: ends the workflow in slot `id` as `endAndroidOperation` does, after its listed
    // `session` recorded its end in the ledger; the list then shows it ended.
    void endWorkflow(TaskRegistry::TaskID id, const std::optional<QUuid>& session, OperationEnding ending);
    // Main thread: the listed row of `session` shows it as given.
    void replaceListedSession(const BackupSession& session);
    // Task thread: runs `work` on the main thread, and waits for it, while `id` is the newest and
    // not being cancelled.
    void showWhileNewest(TaskRegistry::TaskID id, const std::function<void()>& work);
    // Task thread: the folder the step of `id` under way works in, which "Cancelling…" names;
    // empty when none.
    void noteRunFolder(TaskRegistry::TaskID id, const QString& folder);
    // The full workflow and its steps, on the task thread. Each step throws what stops the workflow.
    void fullWorkflow(std::stop_token stop, TaskRegistry::TaskID id, const CameraDevice& device,
                      const AppConfiguration& configuration, bool deleteAfterSuccess, bool deletionHeld);
    void workflowScan(std::stop_token stop, TaskRegistry::TaskID id, const CameraDevice& device);
    struct WorkflowBackupEnd {
        std::optional<EngineProgress> shown = {}; // the backup's last report, which stays what the workflow shows
        qint64 failedFiles = 0;
        BackupSession session = {};
    };
    // `unlisted` holds the backup's session until the step lists it.
    WorkflowBackupEnd workflowBackup(std::stop_token stop, TaskRegistry::TaskID id, const CameraDevice& device,
                                     const AppConfiguration& configuration, std::optional<QUuid>& unlisted);
    // A required service that did not complete, and why.
    struct UnfinishedService {
        QString name;
        QString reason;
    };
    // Runs every enabled service in priority order; returns the required ones that did not complete.
    QList<UnfinishedService> workflowServices(std::stop_token stop, TaskRegistry::TaskID id,
                                              const AppConfiguration& configuration, FolderLooks& looks);
    // Runs one service; the reason when it failed.
    std::optional<QString> workflowService(std::stop_token stop, TaskRegistry::TaskID id,
                                           const ServiceConfiguration& service, const ServiceConfiguration& local,
                                           const AppConfiguration& configuration, FolderLooks& looks);
    // Task thread: the log line and warning event for each folder that stopped answering while
    // `service` ran (`before`: how many had before), whose copies it kept apart by path alone.
    void noteSilentFolders(TaskRegistry::TaskID id, const ServiceConfiguration& service, const FolderLooks& looks,
                           qsizetype before);
    // What the panel names while a service runs: "Copying to NAS".
    static QString serviceStep(const ServiceConfiguration& service);
    // Main thread: the panel and the status tell the running service's `step`, with the
    // service's own counts when it has any.
    void showServiceStep(const QString& step, const QString& detail, const std::optional<QString>& folder,
                         qint64 done = 0, qint64 total = 0);
    // Task thread: waits for the folder of a service that keeps folder copies to answer, for the
    // environment's patience, telling `waiting` the line to show about once a second. Throws a
    // user-facing error naming the folder when it did not answer, CancellationError on `stop`.
    void awaitServiceFolder(const ServiceConfiguration& service, FolderLooks& looks,
                            const std::function<void(const QString& line)>& waiting) const;
    // Task thread: waits for the folder of every required service that keeps folder copies before a
    // deletion reads them. Throws EngineError: deletion blocked when one did not answer, cancelled.
    void awaitRequiredFolders(TaskRegistry::TaskID id, const AppConfiguration& configuration, FolderLooks& looks);
    // Task thread: the backup's session, once listed, is marked as needing attention in the ledger
    // and the list, as one with failed files is.
    void markSessionNeedsAttention(const BackupSession& session);
    void workflowDeletion(std::stop_token stop, TaskRegistry::TaskID id, const CameraDevice& device,
                          const AppConfiguration& configuration, const WorkflowBackupEnd& backup, FolderLooks& looks);
    // Applies the engine's reports of task `id` while it is the newest; drops them afterwards.
    // `adjust` changes each report on the main thread before it is applied.
    std::function<void(const EngineProgress&)> engineProgressCallback(TaskRegistry::TaskID id,
                                                                      std::function<void(EngineProgress&)> adjust = {});
    // The closing line of a deletion and the device's counts without `deletedNames`; `kept` files
    // without the copies needed stay on the phone.
    void finishDeletion(const CameraDevice& device, qint64 deleted, const QStringList& deletedNames, qint64 kept = 0);
    // Task thread: the number of supported files the phone lists now; 0 when it cannot be listed.
    qint64 filesLeftOnPhone(const CameraDevice& device, std::stop_token stop);
    // Changes the last report, when there is one.
    void amendTransferProgress(const std::function<void(EngineProgress&)>& edit);
    // The end of a run that left files behind: status failed, the last report and the current
    // file tell `message` under `phase`, and the log's last line says it.
    void showNeedsAttention(const QString& phase, const QString& message);
    // The end of a run that stopped: the last report tells `reason` under its heading.
    void showStopped(const QString& reason);
    // Status idle, no current file, the last report marked cancelled.
    void showCancelled();
    // The last report reads "Cancelling…", naming the folder the run works in, if any.
    void showCancelling();

    // Catch-up progress text for one report.
    static QString progressLine(qint64 done, qint64 total, const QString& message);

    StoreEnvironment environment_;
    std::shared_ptr<MainThreadBridge> bridge_;
    std::unique_ptr<TaskRegistry> tasks_;

    AppConfiguration configuration_;
    BackupStatus status_ = BackupStatus::idle;
    double progress_ = 0;
    std::optional<QString> currentFile_;
    std::optional<EngineProgress> transferProgress_;
    QHash<QUuid, QString> serviceOperations_;
    bool googlePhotosAuthorized_ = false;
    std::optional<QUrl> googlePhotosAPIActivationURL_;
    bool flickrAuthorized_ = false;
    bool youtubeAuthorized_ = false;
    std::optional<QString> videoProcessingStatus_;
    std::optional<QUuid> draggedServiceID_;
    QString nasConnectionStatus_ = QStringLiteral("Not tested");
    bool nasIsConnected_ = false;
    QSet<QUuid> previewedDeviceIDs_;
    bool needsInitialSetup_ = true;
    QStringList configurationWarnings_;
    bool adbAvailable_ = false;
    LedgerState ledgerState_ = LedgerState::open;
    QString readOnlyLedger_; // what is read-only, as DatabaseError::readOnly names it

    DeviceListModel* devices_;
    SessionListModel* sessions_;
    EventListModel* events_;
    TransferLogModel* transferLog_;
    CoordinationNodeListModel* coordinationNodes_;
    ClientConnectionListModel* clientConnections_;

    // Components, created once at start-up.
    std::unique_ptr<KelvarroDatabase> database_;
    std::unique_ptr<BackupEngine> engine_;
    std::unique_ptr<ServiceReprocessor> reprocessor_;
    std::shared_ptr<GooglePhotosClient> googlePhotos_;
    std::shared_ptr<FlickrClient> flickr_;

    // Debounced saves: the copy waiting to be written and its timer.
    QTimer saveTimer_;
    QTimer deviceSaveTimer_;
    std::optional<AppConfiguration> pendingConfiguration_;
    std::optional<QList<CameraDevice>> pendingDeviceRegistry_;
    // False when a file that could not be read could not be set aside either: it is never
    // written over during this run.
    bool configurationWritable_ = true;
    bool deviceRegistryWritable_ = true;
    // Deletion refused until the user's change of the services was saved; kept in memory too, for
    // a hold whose file could not be written.
    bool deletionHeld_ = false;
    // The save waiting to be written holds a change of the services the user made in the
    // settings window.
    bool serviceChangePending_ = false;
    // The services as the start-up found them: a held deletion needs a saved change from these.
    QList<ServiceConfiguration> heldServices_;
    // No configuration was read at start-up and the defaults stand in; `configurationMissing_`
    // when there was no file at all.
    bool standInConfiguration_ = false;
    bool configurationMissing_ = false;
    // Sessions whose backup runs have not yet been listed (sessionIsRunning).
    QSet<QUuid> runningSessions_;
    // The one Android operation that may be cancelled.
    std::optional<TaskRegistry::TaskID> backupTask_;
    // The operation that took the slot last; a cancel does not change it.
    TaskRegistry::TaskID newestAndroidTask_ = 0;
    // The operation in the slot that was cancelled and has not ended.
    std::optional<TaskRegistry::TaskID> cancelling_;
    // The folder the step under way works in (noteRunFolder).
    QString runFolder_;
    // The running setup task of each service, so a new setup can release it.
    QHash<QUuid, TaskRegistry::TaskID> setupTasks_;
    bool initializing_ = true;
    // The window's folder facts: the worker, the snapshot shown, the looks asked and shown.
    std::shared_ptr<FolderFacts> folderFacts_;
    FolderSnapshot shownFolders_;
    quint64 askedGeneration_ = 0;
    quint64 shownGeneration_ = 0;
    QTimer folderLookTimer_;
    // Archive folders the last check could not make; they stay in the warnings until made.
    QSet<QString> uncreatedArchives_;
    QHash<QUuid, QString> refusedChoices_;
    // Warnings found while loading the files, posted with the start-up events.
    QStringList startupWarnings_;
    bool shutDown_ = false;
};

} // namespace kelvarro
