/*
 * Carries out the store's phone operations: the preview, the verified backup, the deletion of
 * verified originals, and the workflow that chains scan, backup, services and an optional
 * deletion. Each of these four entries checks its preconditions on the store's thread, copies the
 * device and starts a worker. The worker calls the engine and changes what the store shows through
 * the bridge, waiting wherever a report has to be applied before it goes on. Every run closes
 * through `endAndroidOperation`, which records, shows and logs the end in a fixed order and then
 * frees the slot held in `backupTask_`. The preview alone runs without that slot.
 */
#include "store/AppStore.h"

#include "catchup/ServiceReprocessor.h"
#include "engine/BackupEngine.h"
#include "engine/DeletionHold.h"
#include "model/MediaClassifier.h"
#include "model/ServiceKindFacts.h"
#include "platform/ByteCountFormatter.h"
#include "platform/CancellationError.h"
#include "platform/FolderAnswers.h"
#include "platform/UserFacingError.h"
#include "platform/Uuid.h"
#include "storage/Database.h"
#include "store/ServiceFolderWait.h"
#include "store/StoreErrorMessage.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace kelvarro {
namespace {

constexpr qsizetype kTransferLogLimit = 100;

const QString kCancelledPhase = QStringLiteral("Cancelled");
const QString kCancellingPhase = QStringLiteral("Cancelling…");
const QString kCancelledMessage = QStringLiteral("Backup cancelled safely; source files were not changed");
// The engine's deletion phases.
const QString kDeletingPhase = QStringLiteral("Deleting verified originals");
// Compared with the phase of incoming reports, so this text and the one above have to match the
// engine's word for word: `applyEngineProgress` and the adjuster in `verifyAndDelete` test this
// one, `noteDeleted` the other.
const QString kDeletionCompletePhase = QStringLiteral("Deletion complete");
// The ends of runs that left files behind.
const QString kNeedsAttentionPhase = QStringLiteral("Needs attention");
const QString kDeletionNeedsAttentionPhase = QStringLiteral("Deletion needs attention");
// Says "deletion" as the clean end does: the panel's note that deletion is a separate action stays away.
const QString kWorkflowDeletionNeedsAttentionPhase = QStringLiteral("Workflow and deletion need attention");

// "1 file failed and was not backed up", "3 files failed and were not backed up".
QString failedNotBackedUp(qint64 failed)
{
    return failed == 1 ? QStringLiteral("1 file failed and was not backed up")
                       : QStringLiteral("%1 files failed and were not backed up").arg(failed);
}

QString deletedCount(qint64 deleted)
{
    // Completes the sentence begun by `failedAndStay` or `unverifiedStay`, so each count reads as
    // a clause: 0 gives "nothing was deleted", 8 gives "8 verified originals deleted".
    if (deleted == 0)
        return QStringLiteral("nothing was deleted");
    return deleted == 1 ? QStringLiteral("1 verified original deleted")
                        : QStringLiteral("%1 verified originals deleted").arg(deleted);
}

// "3 files failed and stay on the phone; 8 verified originals deleted".
QString failedAndStay(qint64 failed, qint64 deleted)
{
    return (failed == 1 ? QStringLiteral("1 file failed and stays on the phone")
                        : QStringLiteral("%1 files failed and stay on the phone").arg(failed)) +
           QStringLiteral("; ") + deletedCount(deleted);
}

// "2 files have no verified backup and stay on the phone; 8 verified originals deleted".
QString unverifiedStay(qint64 kept, qint64 deleted)
{
    return (kept == 1 ? QStringLiteral("1 file has no verified backup and stays on the phone")
                      : QStringLiteral("%1 files have no verified backup and stay on the phone").arg(kept)) +
           QStringLiteral("; ") + deletedCount(deleted);
}

// "3 files remain on the phone and none has the verified copies needed".
QString remainWithoutCopies(qint64 kept, const QString& where)
{
    // `where` is either "the phone" or a device's display name, so the sentence fits both the
    // panel and the log.
    return kept == 1
               ? QStringLiteral("1 file remains on %1 without the verified copies needed").arg(where)
               : QStringLiteral("%1 files remain on %2 and none has the verified copies needed").arg(kept).arg(where);
}

QString noneHasCopies(qint64 kept)
{
    return remainWithoutCopies(kept, QStringLiteral("the phone")) + QStringLiteral("; nothing was deleted");
}

// What a listing of the phone found: the files waiting and the media tiles' counts.
void setListedCounts(CameraDevice& device, const std::vector<RemoteAndroidFile>& files)
{
    qint64 images = 0;
    qint64 videos = 0;
    for (const RemoteAndroidFile& file : files) {
        // A comparison adds 1 or 0. Raw files count as images, and a file that is neither image
        // nor video only raises `filesWaiting`: two photos, one raw and one video give 4 waiting,
        // 3 images and 1 video.
        images += file.kind == MediaKind::photo || file.kind == MediaKind::raw;
        videos += file.kind == MediaKind::video;
    }
    device.filesWaiting = qint64(files.size());
    device.detectedImageCount = images;
    device.detectedVideoCount = videos;
}

// Notes the name of each file the deletion goes on to delete (main thread). With the deletion's
// success every one of them is gone from the phone.
std::function<void(EngineProgress&)> noteDeleted(std::shared_ptr<QStringList> names)
{
    return [names = std::move(names)](EngineProgress& report) {
        // One name is noted per report of the deleting phase that carries a file. The list is
        // shared with the worker's closing step, which hands it to `finishDeletion` only when the
        // engine's deletion returned without an error.
        if (report.phase == kDeletingPhase && report.currentFile)
            names->append(*report.currentFile);
    };
}

// "Required service did not complete: NAS — NAS's folder /mnt/nas did not answer in 30 s; is the share reachable?"
template <typename Unfinished>
QString unfinishedServices(const QList<Unfinished>& unfinished)
{
    // Works for a list of any type with `name` and `reason`. Callers test for an empty list first:
    // with none, the plural heading would stand alone.
    QStringList each;
    for (const Unfinished& service : unfinished)
        each.append(service.name + QStringLiteral(" — ") + service.reason);
    return (unfinished.size() == 1 ? QStringLiteral("Required service did not complete: ")
                                   : QStringLiteral("Required services did not complete: ")) +
           each.join(QStringLiteral("; "));
}

// A step of the run that counts files only, and only its own: none of the backup's figures stay.
void showOwnStep(EngineProgress& report, const QString& phase, const QString& message, qint64 done = 0,
                 qint64 total = 0, std::optional<QString> folder = std::nullopt)
{
    report.phase = phase;
    report.folder = std::move(folder);
    report.message = message;
    report.currentFile = std::nullopt;
    report.archivingFile = std::nullopt;
    report.completedFiles = done;
    report.totalFiles = total;
    // A step that does not know its total shows 0 instead of dividing by it; 3 of 12 gives 0.25.
    report.fraction = total > 0 ? double(done) / double(total) : 0;
    report.completedBytes = 0;
    report.totalBytes = 0;
    report.skippedFiles = 0;
    report.failedFiles = 0;
    report.countsBytes = false;
}

EngineProgress startReport(BackupStatus status, const QString& message, const QString& phase, const QDateTime& at)
{
    // Fields not set here keep the defaults of `EngineProgress`, so showing this report clears the
    // figures of an earlier run.
    EngineProgress report;
    report.status = status;
    report.message = message;
    report.phase = phase;
    report.startedAt = at;
    return report;
}

} // namespace

// --- shared by every Android operation ------------------------------------------------------------

void AppStore::appendTransferLog(const QString& message)
{
    transferLog_->append({makeUuid(), environment_.clock->now(), message});
    // At 101 entries the first one is removed, which leaves the newest 100.
    if (transferLog_->items().size() > kTransferLogLimit)
        transferLog_->removeItems(0, transferLog_->items().size() - kTransferLogLimit);
}

// Runs on the store's thread. Status and figures are set for each report, while the log gets a
// line only if it differs from the last one, so repeated reports do not push older entries out of
// the limited log.
void AppStore::applyEngineProgress(const EngineProgress& progress)
{
    setStatus(progress.status);
    setProgress(progress.fraction);
    // While no file is in hand, the message takes the place of the file name.
    setCurrentFile(progress.currentFile ? progress.currentFile : std::optional<QString>(progress.message));
    setTransferProgress(progress);
    // The store's own closing line, with the device's name, tells the end of a deletion.
    if (progress.phase == kDeletionCompletePhase)
        return;
    QString line;
    if (progress.currentFile)
        line = progress.phase + QStringLiteral(": ") + *progress.currentFile + QStringLiteral(" — ") + progress.message;
    else if (progress.message.startsWith(progress.phase))
        line = progress.message; // "Scanning: Scanning Android media folders" says it twice
    else
        line = progress.phase + QStringLiteral(": ") + progress.message;
    if (!transferLog().isEmpty() && transferLog().last().message == line)
        return;
    appendTransferLog(line);
}

// The engine calls the result on the worker, which blocks there until the store has applied the
// report. The callback keeps its own copy of `bridge_`. A report for a task that fails `showsLive`
// is dropped, and `adjust`, which may be empty, is not called for it.
std::function<void(const EngineProgress&)> AppStore::engineProgressCallback(TaskRegistry::TaskID id,
                                                                            std::function<void(EngineProgress&)> adjust)
{
    // The engine waits until the report is applied, so the store follows it report by report.
    return [this, bridge = bridge_, id, adjust = std::move(adjust)](const EngineProgress& report) {
        // The lambda can refer to the caller's `report` directly, since `await` returns only once
        // it ran or was dropped.
        bridge->await([&] {
            if (!showsLive(id))
                return;
            // The copy lets `adjust` reword what is shown while the engine's own report stays as
            // it was. `adjust` runs on the store's thread, so whatever it records is written
            // there.
            EngineProgress shown = report;
            if (adjust)
                adjust(shown);
            applyEngineProgress(shown);
        });
    };
}

// Called only for a deletion that returned normally. With nothing deleted, `kept` decides the
// wording: files that still lack their copies, or no verified originals left at all. The phone's
// counts are then lowered without listing it again.
void AppStore::finishDeletion(const CameraDevice& device, qint64 deleted, const QStringList& deletedNames, qint64 kept)
{
    if (deleted != 0)
        appendTransferLog(QStringLiteral("Deletion complete: %1 verified originals removed from %2")
                              .arg(deleted)
                              .arg(device.displayName));
    else if (kept != 0)
        appendTransferLog(QStringLiteral("Deletion complete: ") + remainWithoutCopies(kept, device.displayName) +
                          QStringLiteral("; nothing was deleted"));
    else
        appendTransferLog(QStringLiteral("Deletion complete: no verified originals remain on %1; nothing was deleted")
                              .arg(device.displayName));
    qint64 images = 0;
    qint64 videos = 0;
    for (const QString& name : deletedNames) {
        // The kind is worked out from the file name, because names are all that was collected.
        // `filesWaiting` falls by the engine's number instead, so it does not depend on a name
        // being recognised.
        const std::optional<MediaKind> kind = MediaClassifier::kindFor(name);
        images += kind == MediaKind::photo || kind == MediaKind::raw;
        videos += kind == MediaKind::video;
    }
    // The phone's counts from its last listing lose what is gone from it.
    updateDevice(device.id, [&](CameraDevice& d) {
        // Clamped at zero, since the last listing may not match what was deleted: 5 waiting and 7
        // deleted gives 0, not -2. The two media counts are touched only if they hold a value.
        d.filesWaiting = std::max<qint64>(0, d.filesWaiting - deleted);
        if (d.detectedImageCount)
            d.detectedImageCount = std::max<qint64>(0, *d.detectedImageCount - images);
        if (d.detectedVideoCount)
            d.detectedVideoCount = std::max<qint64>(0, *d.detectedVideoCount - videos);
    });
}

void AppStore::startAndroidTask(AndroidTask body)
{
    const TaskRegistry::TaskID id = tasks_->start(std::move(body));
    // Zero means the registry has shut down and started nothing, so the slot stays free and no
    // signal is sent.
    if (id == 0)
        return;
    backupTask_ = id;
    // Unlike `backupTask_`, this is not reset by `releaseSlot`: after a run has ended it still
    // tells which one came last.
    newestAndroidTask_ = id;
    emit androidOperationRunningChanged();
}

// Frees what belongs to this run and nothing else. The ids are compared first, so a late end of an
// older run can neither clear the cancel nor free the slot of a newer one.
void AppStore::releaseSlot(TaskRegistry::TaskID id)
{
    if (cancelling_ == id) {
        cancelling_.reset();
        runFolder_.clear();
    }
    if (backupTask_ != id)
        return;
    backupTask_.reset();
    emit androidOperationRunningChanged();
}

// The order matters. `record` runs even if a newer run has taken over the panel; `show` and
// `showAfter` run only for the newest, with the activity event inserted between them. The slot is
// released last but for the signal, so code reacting to those steps still finds it taken. The
// whole end is posted rather than awaited, which lets the worker return at once.
void AppStore::endAndroidOperation(std::optional<TaskRegistry::TaskID> id, OperationEnding ending)
{
    bridge_->post([this, id, ending = std::move(ending)] {
        if (ending.record)
            ending.record();
        // An operation outside the slot passes no id and has its end shown in every case.
        const bool shows = !id || isNewestAndroidTask(*id);
        if (shows && ending.show)
            ending.show();
        if (ending.severity)
            insertEvent(*ending.severity, ending.event);
        if (shows && ending.showAfter)
            ending.showAfter();
        // A run that finished before the cancel reached it shows how it finished.
        if (shows && id && cancelling_ == *id && !ending.completed &&
            ending.severity != ActivityEvent::Severity::success)
            showCancelled();
        // Has to come after the test for a cancel above, because `releaseSlot` resets
        // `cancelling_`.
        if (id)
            releaseSlot(*id);
        emit androidOperationFinished();
    });
}

// Closes the session that `workflowBackup` left open, then ends the run like any other. The ledger
// is written on the worker; the running set and the list of sessions are changed later, on the
// store's thread, within `record`.
void AppStore::endWorkflow(TaskRegistry::TaskID id, const std::optional<QUuid>& session, OperationEnding ending)
{
    // Read from the ledger again instead of being passed in, so that a status written meanwhile by
    // `markSessionNeedsAttention` is kept. Without a listed session this is empty, and nothing but
    // the caller's ending is carried out.
    std::optional<BackupSession> ended = recordedSession(session);
    if (ended && !ended->finishedAt) {
        ended->finishedAt = environment_.clock->now();
        // A status other than `backingUp` has already been decided and stays. Otherwise the
        // session's own count decides: 0 failed files gives `review`, 1 or more gives `failed`.
        if (ended->status == BackupStatus::backingUp)
            ended->status = ended->filesFailed == 0 ? BackupStatus::review : BackupStatus::failed;
        try {
            database_->updateSession(*ended);
        } catch (const std::exception&) {
            // Unrecorded, the end is told at the next start as an interrupted run's.
        }
    }
    // Wraps the caller's `record` instead of replacing it. The session leaves the running set
    // before its row is replaced, so the new row does not appear as a run in progress.
    ending.record = [this, record = std::move(ending.record), session, ended] {
        if (record)
            record();
        if (session)
            runningSessions_.remove(*session);
        if (ended)
            replaceListedSession(*ended);
    };
    endAndroidOperation(id, std::move(ending));
}

void AppStore::replaceListedSession(const BackupSession& session)
{
    const QList<BackupSession>& listed = sessions_->items();
    // A session that is not listed is not added. The return directly after `replace` also ends the
    // loop before it can go on over a list that has just changed.
    for (qsizetype row = 0; row < listed.size(); ++row) {
        if (listed[row].id == session.id) {
            sessions_->replace(row, session);
            return;
        }
    }
}

// Waits for the store, so `work` may refer to the worker's locals. If `showsLive` fails, the work
// is skipped without an error and the run itself goes on.
void AppStore::showWhileNewest(TaskRegistry::TaskID id, const std::function<void()>& work)
{
    bridge_->await([&] {
        if (showsLive(id))
            work();
    });
}

// Posted, not awaited: it is also called from a destructor, and the worker needs no answer. Posted
// calls arrive in order, so the call that clears a folder cannot overtake the one that set it.
void AppStore::noteRunFolder(TaskRegistry::TaskID id, const QString& folder)
{
    bridge_->post([this, id, folder] {
        if (!isNewestAndroidTask(id) || backupTask_ != id)
            return;
        runFolder_ = folder;
        // The cancelling text names the folder being waited for, so a change of folder during a
        // cancel has to rewrite it.
        if (cancelling_ == id)
            showCancelling();
    });
}

// The pointer is good only until the device list changes. Callers therefore copy the device before
// they start a worker or touch the list.
const CameraDevice* AppStore::deviceWithID(const QUuid& deviceID) const
{
    for (const CameraDevice& device : devices()) {
        if (device.id == deviceID)
            return &device;
    }
    return nullptr;
}

// Edits a copy of the list and hands the whole list back through `setDevices`, so the change goes
// through the setter. An unknown id sets nothing.
void AppStore::updateDevice(const QUuid& deviceID, const std::function<void(CameraDevice&)>& edit)
{
    QList<CameraDevice> list = devices();
    for (CameraDevice& device : list) {
        if (device.id == deviceID) {
            edit(device);
            setDevices(list);
            return;
        }
    }
}

// The callback writes through the reference it was given, so the caller's optional has to outlive
// the engine run. Once set, it tells a failed run which session to read back. The insert is posted
// before the run's end is, so the later removal finds the id in the set.
std::function<void(const BackupSession&)> AppStore::followSession(std::optional<QUuid>& started)
{
    return [this, bridge = bridge_, &started](const BackupSession& session) {
        started = session.id;
        bridge->post([this, id = session.id] { runningSessions_.insert(id); });
    };
}

std::optional<BackupSession> AppStore::recordedSession(const std::optional<QUuid>& started) const
{
    if (!started)
        return std::nullopt;
    // A read that fails counts as no session, because the end of the run still has to be reported.
    try {
        return database_->fetchSession(*started);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void AppStore::listEndedSession(const std::optional<QUuid>& started, const std::optional<BackupSession>& recorded)
{
    // No longer running before it is shown, so that its row reads as the run ended.
    if (started)
        runningSessions_.remove(*started);
    // May be empty although `started` is set, when the ledger could not be read: the session then
    // stops counting as running, but no row is added.
    if (recorded)
        sessions_->insert(0, *recorded);
}

// Changes parts of the report on show and keeps the rest. Without a report there is nothing to
// keep, so `edit` is not called; a run therefore has to set its first report before its steps can
// amend it.
void AppStore::amendTransferProgress(const std::function<void(EngineProgress&)>& edit)
{
    if (!transferProgress_)
        return;
    EngineProgress report = *transferProgress_;
    edit(report);
    setTransferProgress(report);
}

// Ends a run that came through but left files behind: the figures on show stay, the bar is full
// and the status is failed. A caller that wants the backup's figures there has to put them back
// with `setTransferProgress` first.
void AppStore::showNeedsAttention(const QString& phase, const QString& message)
{
    amendTransferProgress([&](EngineProgress& end) {
        end.status = BackupStatus::failed;
        end.phase = phase;
        end.message = message;
        end.fraction = 1.0;
    });
    setStatus(BackupStatus::failed);
    setCurrentFile(message);
    appendTransferLog(phase + QStringLiteral(": ") + message);
}

// Keeps the phase and the figures, so the panel still tells how far the run came. The store's own
// status is not touched here; callers set it beforehand.
void AppStore::showStopped(const QString& reason)
{
    amendTransferProgress([&](EngineProgress& end) {
        end.status = BackupStatus::failed;
        end.message = reason;
        end.currentFile = std::nullopt;
        end.archivingFile = std::nullopt;
    });
}

// Resets the status and the current file but leaves the report's figures as they were when the run
// stopped. Without a report on show, only the status and the current file change.
void AppStore::showCancelled()
{
    setStatus(BackupStatus::idle);
    setCurrentFile(std::nullopt);
    amendTransferProgress([](EngineProgress& report) {
        report.status = BackupStatus::idle;
        report.phase = kCancelledPhase;
        report.message = kCancelledMessage;
    });
}

// With `runFolder_` set to "NAS's folder /mnt/nas" the message reads "Waiting for NAS's folder
// /mnt/nas"; with none it speaks of the run in general. The status is left alone, as the run has
// not ended yet.
void AppStore::showCancelling()
{
    setCurrentFile(kCancellingPhase);
    amendTransferProgress([this](EngineProgress& report) {
        report.phase = kCancellingPhase;
        report.message = runFolder_.isEmpty() ? QStringLiteral("Waiting for the run to end")
                                              : QStringLiteral("Waiting for ") + runFolder_;
    });
}

// Only asks the run to stop. The slot stays taken until the run's own end arrives in
// `endAndroidOperation`, so no other run can start in the meantime. With nothing in the slot there
// is no end to wait for, and the cancelled state is shown at once.
void AppStore::cancelBackup()
{
    if (!backupTask_) {
        showCancelled();
        return;
    }
    tasks_->cancel(*backupTask_);
    // Compared before `cancelling_` is overwritten: a second cancel of the same run repeats the
    // request and the text, but not the signal.
    const bool first = cancelling_ != backupTask_;
    cancelling_ = backupTask_;
    showCancelling();
    if (first)
        emit androidOperationRunningChanged();
}

// --- full workflow ----------------------------------------------------------------------------------

void AppStore::runFullWorkflow(const QUuid& deviceID, bool deleteAfterSuccess)
{
    // Tested on the store's thread, where `startAndroidTask` also fills the slot before returning,
    // so two requests in a row cannot both start.
    if (backupTask_ || !engine_ || !reprocessor_ || shutDown_)
        return;
    const CameraDevice* found = deviceWithID(deviceID);
    if (!found)
        return;
    const CameraDevice device = *found;
    // Kept under the phone's volume id as soon as the workflow is requested; a run that fails
    // later does not take it back.
    environment_.defaults->setBool(QStringLiteral("approvedDevice.") + device.volumeUUID, true);
    const AppConfiguration configuration = configuration_;
    transferLog_->clear();
    appendTransferLog(QStringLiteral("Full workflow") +
                      (deleteAfterSuccess ? QStringLiteral(" with verified source deletion") : QString()) +
                      QStringLiteral(" requested for ") + device.displayName);
    // Has to be set before the worker starts, since the service steps and several endings only
    // amend a report that is already there.
    setTransferProgress(startReport(BackupStatus::scanning, QStringLiteral("Scanning configured phone folders"),
                                    QStringLiteral("Scanning phone"), environment_.clock->now()));
    // Told now: the configuration the deletion follows is the one of this moment.
    const bool held = deletionHeld_;
    startAndroidTask(
        [this, device, configuration, deleteAfterSuccess, held](std::stop_token stop, TaskRegistry::TaskID id) {
            fullWorkflow(stop, id, device, configuration, deleteAfterSuccess, held);
        });
}

// Runs on the worker. Scan, backup and services come first, then the checks that can refuse a
// deletion, then the deletion. Each way out calls `endWorkflow` once: here for success, for a run
// needing attention and for errors, and in `workflowDeletion` once a deletion has finished. A step
// that throws goes straight to the catch.
void AppStore::fullWorkflow(std::stop_token stop, TaskRegistry::TaskID id, const CameraDevice& device,
                            const AppConfiguration& configuration, bool deleteAfterSuccess, bool deletionHeld)
{
    // The backup's session until the workflow lists it, and once listed.
    std::optional<QUuid> unlisted;
    // These two ids steer the error path. If the backup itself fails, `unlisted` holds the session
    // and the catch adds a row for it; after the backup, `listed` holds it and `endWorkflow`
    // updates the row already there.
    std::optional<QUuid> listed;
    // What stopped the run, when the error's own message does not say it whole.
    std::optional<QString> reason;
    // A folder that did not answer one step is not asked again by the next.
    FolderLooks looks(environment_.folderPatience, stop);
    try {
        workflowScan(stop, id, device);
        const WorkflowBackupEnd backup = workflowBackup(stop, id, device, configuration, unlisted);
        listed = backup.session.id;
        const QList<UnfinishedService> unfinished = workflowServices(stop, id, configuration, looks);
        // A run that left a required copy unmade is not a clean one, in its history either.
        if (!unfinished.isEmpty())
            markSessionNeedsAttention(backup.session);
        // Tested after the services, so a held deletion still gets its backup and its service
        // copies; just the last step is refused.
        if (deleteAfterSuccess && deletionHeld)
            throw EngineError::deletionBlocked(DeletionHold::reason());
        if (deleteAfterSuccess && !unfinished.isEmpty()) {
            QStringList names;
            for (const UnfinishedService& service : unfinished)
                names.append(service.name);
            // The panel shows this text, with the reason for each service. The log and the event
            // use the failure's message, built from an error that carries the names only.
            reason = unfinishedServices(unfinished);
            throw EngineError::deletionBlocked(QStringLiteral("Required services did not complete: ") +
                                               names.join(QStringLiteral(", ")));
        }
        // A cancelled workflow ends here, with deletion or without: it never reports success.
        if (stop.stop_requested())
            throw EngineError::cancelled();
        // `workflowDeletion` ends the workflow itself, so nothing below may run after it.
        if (deleteAfterSuccess) {
            workflowDeletion(stop, id, device, configuration, backup, looks);
            return;
        }
        // The end tells the backup's figures, not those of the last service.
        const std::optional<EngineProgress> backupReport = backup.shown;
        // Both causes can apply at once. With 2 failed files and one unfinished service named NAS,
        // the text begins "2 files failed and were not backed up; Required service did not
        // complete: NAS — " and goes on with the reason.
        if (backup.failedFiles != 0 || !unfinished.isEmpty()) {
            QStringList parts;
            if (backup.failedFiles != 0)
                parts.append(failedNotBackedUp(backup.failedFiles));
            if (!unfinished.isEmpty())
                parts.append(unfinishedServices(unfinished));
            const QString message = parts.join(QStringLiteral("; "));
            endWorkflow(
                id, listed,
                {.show =
                     [this, backupReport, message] {
                         if (backupReport)
                             setTransferProgress(*backupReport);
                         showNeedsAttention(kNeedsAttentionPhase, message);
                     },
                 .severity = ActivityEvent::Severity::warning,
                 .event = QStringLiteral("Full workflow for %1 needs attention: %2").arg(device.displayName, message)});
            return;
        }
        endWorkflow(id, listed,
                    {.show =
                         [this, backupReport] {
                             // Put back first, because the report on show belongs to the last
                             // service step and the lines below only amend what they find.
                             if (backupReport)
                                 setTransferProgress(*backupReport);
                             amendTransferProgress([](EngineProgress& end) {
                                 end.phase = QStringLiteral("Full workflow complete");
                                 end.message =
                                     QStringLiteral("All operational enabled services finished in priority order");
                                 end.fraction = 1.0;
                             });
                             setStatus(BackupStatus::review);
                         },
                     .severity = ActivityEvent::Severity::success,
                     .event = QStringLiteral("Full workflow completed for ") + device.displayName});
    } catch (const std::exception& error) {
        // What the closures need is gathered here and captured by value, as they run later on the
        // store's thread, when this function's locals may be gone.
        const OperationFailure failure = describeFailure(error, device.displayName);
        // Filled only if the error came before the backup was listed. Otherwise both this and
        // `unlisted` are empty, and `listEndedSession` does nothing.
        const std::optional<BackupSession> recorded = recordedSession(unlisted);
        endWorkflow(id, listed,
                    {.record = [this, unlisted, recorded] { listEndedSession(unlisted, recorded); },
                     .show =
                         [this, failure, deviceID = device.id, why = reason.value_or(failure.message),
                          cancelled = stop.stop_requested()] {
                             if (failure.phoneGone)
                                 markDisconnected(deviceID);
                             setStatus(BackupStatus::failed);
                             // A cancelled run skips this text, since `endAndroidOperation` puts
                             // the cancelled one in place right after for the run named in
                             // `cancelling_`.
                             if (!cancelled)
                                 showStopped(why);
                             appendTransferLog(QStringLiteral("Full workflow stopped: ") + failure.message);
                         },
                     .severity = ActivityEvent::Severity::error,
                     .event = QStringLiteral("Full workflow failed: ") + failure.message});
    }
}

void AppStore::workflowScan(std::stop_token stop, TaskRegistry::TaskID id, const CameraDevice& device)
{
    // The listing's texts are posted without waiting. The backup run lists again and records the
    // folders it could not list completely.
    const std::vector<RemoteAndroidFile> files = engine_
                                                     ->scanAndroid(
                                                         device.volumeUUID, device.sourceFolders,
                                                         [this, bridge = bridge_, id](const QString& text) {
                                                             bridge->post([this, id, text] {
                                                                 if (showsLive(id))
                                                                     appendTransferLog(text);
                                                             });
                                                         },
                                                         stop)
                                                     .files;
    // Waits, so the lambda can read `files` in place, and the counts are in the store before the
    // backup begins.
    showWhileNewest(id, [&] {
        updateDevice(device.id, [&](CameraDevice& d) { setListedCounts(d, files); });
        // `startAndroidBackup` refuses a phone that is not in this set, so the workflow's scan
        // counts as a preview of it.
        previewedDeviceIDs_.insert(device.id);
        emit previewedDeviceIDsChanged();
        appendTransferLog(QStringLiteral("Preview complete: %1 supported files").arg(files.size()));
    });
}

// Backs up the phone, then reopens the session the engine has closed. An error from the engine
// passes through to `fullWorkflow` with `unlisted` still set; a failure to reopen the ledger's
// record does not stop the workflow.
AppStore::WorkflowBackupEnd AppStore::workflowBackup(std::stop_token stop, TaskRegistry::TaskID id,
                                                     const CameraDevice& device, const AppConfiguration& configuration,
                                                     std::optional<QUuid>& unlisted)
{
    const BackupRunResult result =
        engine_->backupAndroid(device, device.volumeUUID, device.sourceFolders, configuration,
                               engineProgressCallback(id), stop, followSession(unlisted));
    // The workflow's session ends with the workflow: one killed during its services or its
    // deletion then reads as interrupted, not as the backup's clean end.
    BackupSession open = result.session;
    open.finishedAt = std::nullopt;
    open.status = BackupStatus::backingUp;
    try {
        database_->updateSession(open);
    } catch (const std::exception&) {
        // The ledger keeps the backup's end; the list shows the run as it goes on.
    }
    // Carries the reopened session, so that marking it later does not write the backup's end back.
    // `shown` is filled below, once the engine's awaited reports have been applied and before the
    // services overwrite the figures.
    WorkflowBackupEnd end{.failedFiles = result.session.filesFailed, .session = open};
    // Resetting `unlisted` and inserting the row happen in one step on the store's thread. An
    // error after this point updates that row; one before it adds its own.
    bridge_->await([&] {
        // Still counted running: its row does not read as ended while the workflow goes on.
        unlisted.reset();
        sessions_->insert(0, open);
        events_->insertAll(0, result.events);
        if (isNewestAndroidTask(id))
            end.shown = transferProgress_;
    });
    return end;
}

// Tries the enabled services one after another and returns the required ones that did not
// complete. A failing service does not stop those after it.
QList<AppStore::UnfinishedService> AppStore::workflowServices(std::stop_token stop, TaskRegistry::TaskID id,
                                                              const AppConfiguration& configuration, FolderLooks& looks)
{
    // Taken whether or not it is enabled: each service run is given it, and without one no service
    // counts as runnable.
    std::optional<ServiceConfiguration> local;
    for (const ServiceConfiguration& service : configuration.services) {
        if (service.kind == ServiceKind::localStorage) {
            local = service;
            break;
        }
    }
    QList<ServiceConfiguration> enabled;
    for (const ServiceConfiguration& service : configuration.services) {
        if (service.isEnabled)
            enabled.append(service);
    }
    // Holds just the services that were reached. After a cancel the remaining ones are missing
    // from it, so an empty list does not prove that everything ran; `fullWorkflow` also tests the
    // stop token before it deletes or reports success.
    QList<UnfinishedService> unfinished;
    for (const ServiceConfiguration& service : priorityOrder(enabled)) {
        // A cancel stops the services phase: no further service starts.
        if (stop.stop_requested())
            break;
        // These two kinds are passed over without a log line and are not added to `unfinished`,
        // even when marked as required.
        if (service.kind == ServiceKind::localStorage || service.kind == ServiceKind::derivative)
            continue;
        // A folder service is tried on this thread, where it may wait for its folder: its own run
        // says why it cannot copy. The others need setup or an adapter, which the store knows.
        const ServiceKindFacts facts = serviceKindFacts(service.kind);
        bool runnable = local && facts.catchesUp;
        if (runnable && !facts.keepsFolderCopies)
            bridge_->await([&] { runnable = serviceIsOperational(service); });
        std::optional<QString> failure;
        if (!runnable) {
            failure = QStringLiteral("setup or adapter required");
            showWhileNewest(id, [&] {
                setServiceOperation(service.id, QStringLiteral("Skipped · setup or adapter required"));
                appendTransferLog(QStringLiteral("Skipped service: ") + service.name +
                                  QStringLiteral(" — setup or adapter required"));
            });
        } else {
            failure = workflowService(stop, id, service, *local, configuration, looks);
        }
        // An optional service that fails is shown and logged but does not block the deletion. A
        // required one does, even if it was merely skipped for want of setup.
        if (failure && service.isRequiredForDeletion)
            unfinished.append({service.name, *failure});
    }
    return unfinished;
}

// Returns nothing on success and the text for the user on failure. Errors from the wait for the
// folder and from the run itself are turned into that text here, so `workflowServices` can go on
// with the next service.
std::optional<QString> AppStore::workflowService(std::stop_token stop, TaskRegistry::TaskID id,
                                                 const ServiceConfiguration& service, const ServiceConfiguration& local,
                                                 const AppConfiguration& configuration, FolderLooks& looks)
{
    const QString step = serviceStep(service);
    // `looks` is shared by the whole workflow and may already hold folders that were silent for
    // earlier services. The count taken here limits the later note to those found during this one.
    const qsizetype silentBefore = looks.silent().size();
    std::optional<QString> folder;
    if (serviceKindFacts(service.kind).keepsFolderCopies)
        folder = destinationFolder(service, *environment_.fileManager);
    // Lets a cancel name what it is waiting for, such as "NAS's folder /mnt/nas". A service that
    // keeps no folder copies passes an empty text, which clears the name.
    noteRunFolder(id, folder && !folder->isEmpty() ? service.name + QStringLiteral("'s folder ") + *folder : QString());
    // The run works in no folder of the service once its step ended.
    struct Left {
        AppStore& store;
        TaskRegistry::TaskID id;
        // A destructor clears the name on success and on error alike, so a later cancel does not
        // name a folder the run has left.
        ~Left() { store.noteRunFolder(id, {}); }
    } left{*this, id};
    showWhileNewest(id, [&] {
        setServiceOperation(service.id, QStringLiteral("Starting…"));
        appendTransferLog(QStringLiteral("Starting service: ") + service.name);
        showServiceStep(step, QStringLiteral("Starting…"), folder);
    });
    try {
        // Done on the worker before the run starts, so a slow folder does not hold up the store's
        // thread. Each line reported while waiting becomes the title of the step, with the folder
        // beneath it.
        awaitServiceFolder(service, looks, [&](const QString& line) {
            showWhileNewest(id, [&] {
                setServiceOperation(service.id, line);
                showServiceStep(line, folder.value_or(QString()), folder);
            });
        });
        reprocessor_->run(
            service, local, configuration.services,
            [&](qint64 done, qint64 total, const QString& message) {
                showWhileNewest(id, [&] {
                    setServiceOperation(service.id, progressLine(done, total, message));
                    // With 3 of 12 files done, the title for a folder service named NAS reads
                    // "Copying to NAS · 3 of 12" and the fraction is 0.25.
                    showServiceStep(step + QStringLiteral(" · %1 of %2").arg(done).arg(total), message, folder, done,
                                    total);
                });
            },
            stop, &looks);
        noteSilentFolders(id, service, looks, silentBefore);
        showWhileNewest(id, [&] {
            setServiceOperation(service.id, QStringLiteral("Catch-up complete"));
            appendTransferLog(QStringLiteral("Completed service: ") + service.name);
        });
        return std::nullopt;
    } catch (const std::exception& error) {
        const QString message = userFacingMessage(error);
        // Uses `await` directly instead of `showWhileNewest`, because the activity event has to be
        // inserted even when a newer run owns the panel; only the service's state and the log line
        // depend on that.
        bridge_->await([&] {
            if (isNewestAndroidTask(id)) {
                setServiceOperation(service.id, QStringLiteral("Failed · ") + message);
                appendTransferLog(QStringLiteral("Service failed: ") + service.name + QStringLiteral(" — ") + message);
            }
            insertEvent(ActivityEvent::Severity::error, service.name + QStringLiteral(" catch-up failed: ") + message);
        });
        return message;
    }
}

QString AppStore::serviceStep(const ServiceConfiguration& service)
{
    // The first match names the step, so a folder service reads "Copying to" even if it also needs
    // authorization.
    if (serviceKindFacts(service.kind).keepsFolderCopies)
        return QStringLiteral("Copying to ") + service.name;
    if (serviceKindFacts(service.kind).needsAuthorization())
        return QStringLiteral("Uploading to ") + service.name;
    if (service.kind == ServiceKind::photos)
        return QStringLiteral("Importing into ") + service.name;
    return QStringLiteral("Running ") + service.name;
}

void AppStore::showServiceStep(const QString& step, const QString& detail, const std::optional<QString>& folder,
                               qint64 done, qint64 total)
{
    // The report is amended only if there is one; the status and the current file are set in
    // either case.
    amendTransferProgress([&](EngineProgress& report) { showOwnStep(report, step, detail, done, total, folder); });
    setStatus(BackupStatus::backingUp);
    setCurrentFile(step);
}

void AppStore::awaitServiceFolder(const ServiceConfiguration& service, FolderLooks& looks,
                                  const std::function<void(const QString& line)>& waiting) const
{
    // The qualification is needed: without it the call would find the member of the same name,
    // which hides the free function.
    kelvarro::awaitServiceFolder(service, *environment_.fileManager, looks, waiting);
}

void AppStore::noteSilentFolders(TaskRegistry::TaskID id, const ServiceConfiguration& service, const FolderLooks& looks,
                                 qsizetype before)
{
    // Starts with the first folder that fell silent during this service: with 2 before and 3 now,
    // only index 2 is noted. The log line needs the newest run, the warning event does not.
    for (qsizetype index = before; index < looks.silent().size(); ++index) {
        const QString line = keptApartByPath(service.name, looks.silent()[index], looks);
        bridge_->await([&] {
            if (isNewestAndroidTask(id))
                appendTransferLog(line);
            insertEvent(ActivityEvent::Severity::warning, line);
        });
    }
}

// Lists the phone once more, just to count. The empty callback leaves the listing's texts out of
// the log, and a listing that fails gives 0, so it cannot turn a deletion that has already
// returned into a failed one.
qint64 AppStore::filesLeftOnPhone(const CameraDevice& device, std::stop_token stop)
{
    try {
        return qint64(engine_->scanAndroid(device.volumeUUID, device.sourceFolders, {}, std::move(stop)).files.size());
    } catch (const std::exception&) {
        return 0; // the deletion's own answer stands
    }
}

// Called before the engine's deletion by both `workflowDeletion` and `verifyAndDelete`. It returns
// only if none of the folders it had to wait for raised an error; the first one that does ends the
// loop.
void AppStore::awaitRequiredFolders(TaskRegistry::TaskID id, const AppConfiguration& configuration, FolderLooks& looks)
{
    for (const ServiceConfiguration& service : configuration.services) {
        // Services that are switched off or not marked as required are not waited for, so their
        // folders cannot hold up or block a deletion at this point.
        if (!service.isEnabled || !service.isRequiredForDeletion)
            continue;
        // Both kinds of error caught below are rethrown as the engine's own, so the callers' catch
        // treats them like a stop or a refusal by the engine itself. Other exceptions pass through
        // unchanged.
        try {
            awaitServiceFolder(service, looks, [&](const QString& line) {
                showWhileNewest(id, [&] {
                    amendTransferProgress([&](EngineProgress& report) {
                        const QString folder = destinationFolder(service, *environment_.fileManager);
                        showOwnStep(report, line, folder, 0, 0, folder);
                    });
                    setCurrentFile(line);
                });
            });
        } catch (const CancellationError&) {
            throw EngineError::cancelled();
        } catch (const UserFacingError& error) {
            // Nothing is deleted while a copy that has to be checked cannot be read.
            throw EngineError::deletionBlocked(error.message());
        }
    }
}

void AppStore::markSessionNeedsAttention(const BackupSession& session)
{
    // A null id names no session, and one already marked as failed needs no second write.
    if (session.id.isNull() || session.status == BackupStatus::failed)
        return;
    // Made from the reopened session, so `finishedAt` stays empty until `endWorkflow` fills it in.
    // That call then finds `failed` and leaves the status as it is.
    BackupSession marked = session;
    marked.status = BackupStatus::failed;
    try {
        database_->updateSession(marked);
    } catch (const std::exception&) {
        // The list still tells it for this run; the ledger keeps its own word.
    }
    bridge_->await([&] { replaceListedSession(marked); });
}

// Reached only with no hold, no unfinished required service and no stop seen so far. Files that
// failed the backup do not prevent the deletion; they turn its end into a warning. Errors are left
// to the catch in `fullWorkflow`, which then ends the workflow.
void AppStore::workflowDeletion(std::stop_token stop, TaskRegistry::TaskID id, const CameraDevice& device,
                                const AppConfiguration& configuration, const WorkflowBackupEnd& backup,
                                FolderLooks& looks)
{
    const std::optional<EngineProgress>& backupReport = backup.shown;
    showWhileNewest(id, [&] {
        appendTransferLog(QStringLiteral("All required services completed; starting final deletion preflight"));
    });
    // The deletion's reports count its own checks and deletions; the end tells the backup's figures.
    const auto deletedNames = std::make_shared<QStringList>();
    awaitRequiredFolders(id, configuration, looks);
    // The callback fills `deletedNames` on the store's thread while the engine waits for each
    // report, and the closures below read it on that same thread, so the list needs no lock.
    const qint64 deleted = engine_->verifyAndDeleteAndroid(
        device, configuration, engineProgressCallback(id, noteDeleted(deletedNames)), stop, &looks);
    // The files that failed the backup have no verified copy: the deletion left them on the phone.
    if (backup.failedFiles != 0) {
        const QString message = failedAndStay(backup.failedFiles, deleted);
        // The split between `show` and `showAfter` sets the order: `finishDeletion` writes its
        // line and lowers the counts, the event is inserted, and then the backup's figures return
        // with the attention text over them.
        endWorkflow(
            id, backup.session.id,
            {.show = [this, device, deleted, deletedNames] { finishDeletion(device, deleted, *deletedNames); },
             .severity = ActivityEvent::Severity::warning,
             .event = QStringLiteral("Full workflow for %1 needs attention: %2").arg(device.displayName, message),
             .showAfter =
                 [this, backupReport, message] {
                     if (backupReport)
                         setTransferProgress(*backupReport);
                     showNeedsAttention(kWorkflowDeletionNeedsAttentionPhase, message);
                 }});
        return;
    }
    // The `success` severity also decides what a late cancel does: this end stays on show, whereas
    // the warning above would give way to the cancelled text.
    endWorkflow(id, backup.session.id,
                {.show = [this, device, deleted, deletedNames] { finishDeletion(device, deleted, *deletedNames); },
                 .severity = ActivityEvent::Severity::success,
                 .event = QStringLiteral("Full workflow completed and deleted %1 verified originals from %2")
                              .arg(deleted)
                              .arg(device.displayName),
                 .showAfter =
                     [this, backupReport] {
                         if (backupReport)
                             setTransferProgress(*backupReport);
                         amendTransferProgress([](EngineProgress& end) {
                             end.phase = QStringLiteral("Workflow and deletion complete");
                             end.message = QStringLiteral("All required services verified; source originals deleted");
                             end.fraction = 1.0;
                         });
                         setStatus(BackupStatus::review);
                     }});
}

// --- preview ------------------------------------------------------------------------------------------

void AppStore::previewAndroid(const QUuid& deviceID)
{
    // Beside a running operation a preview would empty that operation's log and take over the
    // status it reports through.
    if (backupTask_ || !engine_ || shutDown_)
        return;
    const CameraDevice* found = deviceWithID(deviceID);
    if (!found || found->category != DeviceCategory::androidPhone)
        return;
    const CameraDevice device = *found;
    // Taken once and captured by the worker, so the closing report, good or bad, carries the same
    // start as the first one.
    const QDateTime startedAt = environment_.clock->now();
    setStatus(BackupStatus::scanning);
    setCurrentFile(QStringLiteral("Reading selected folders"));
    setProgress(0);
    transferLog_->clear();
    appendTransferLog(QStringLiteral("Scan requested for ") + device.displayName);
    appendTransferLog(
        QStringLiteral("Reading %1 configured %2 over ADB; no files will be copied")
            .arg(device.sourceFolders.size())
            .arg(device.sourceFolders.size() == 1 ? QStringLiteral("folder") : QStringLiteral("folders")));
    setTransferProgress(startReport(BackupStatus::scanning,
                                    QStringLiteral("Reading Camera, Expert RAW, Google Photos, and Screenshots"),
                                    QStringLiteral("Scanning phone"), startedAt));
    // Not in the slot: a preview runs beside any other operation and is not cancelled.
    tasks_->start([this, bridge = bridge_, engine = engine_.get(), device, startedAt](std::stop_token) {
        try {
            const AndroidListing listing =
                engine->scanAndroid(device.volumeUUID, device.sourceFolders, [this, bridge](const QString& text) {
                    bridge->post([this, text] {
                        amendTransferProgress([&text](EngineProgress& report) {
                            report.message = text;
                            report.phase = QStringLiteral("Scanning phone");
                        });
                        // A text that repeats the last entry changes the report but adds no second
                        // line to the log.
                        if (transferLog().isEmpty() || transferLog().last().message != text)
                            appendTransferLog(text);
                    });
                });
            qint64 bytes = 0;
            for (const RemoteAndroidFile& file : listing.files)
                bytes += file.size;
            const qint64 count = qint64(listing.files.size());
            // Folders that were not listed completely. Each gets an event of its own from `show`,
            // ahead of the preview's closing event, so the count is not taken for the whole phone
            // without a word.
            std::vector<ListedFolder> partly;
            std::copy_if(listing.folders.begin(), listing.folders.end(), std::back_inserter(partly),
                         [](const ListedFolder& folder) { return folder.listing != FolderListing::complete; });
            // With no id, the end is shown whichever run is the newest, and no slot is released.
            endAndroidOperation(
                std::nullopt,
                {.show =
                     [this, device, startedAt, count, files = listing.files, bytes, partly] {
                         for (const ListedFolder& folder : partly)
                             insertEvent(folder.severity(), folder.note(device.displayName));
                         updateDevice(device.id, [&files](CameraDevice& d) { setListedCounts(d, files); });
                         previewedDeviceIDs_.insert(device.id);
                         emit previewedDeviceIDsChanged();
                         setStatus(BackupStatus::idle);
                         setCurrentFile(std::nullopt);
                         setProgress(0);
                         EngineProgress done = startReport(
                             BackupStatus::idle,
                             QStringLiteral("Preview found %1 supported files; no files were copied").arg(count),
                             QStringLiteral("Preview complete"), startedAt);
                         // Done equals total although nothing was copied, because the listing was
                         // the whole of the work: 40 files found read as 40 of 40, with their
                         // summed size in `totalBytes`.
                         done.completedFiles = count;
                         done.totalFiles = count;
                         done.fraction = 1.0;
                         done.totalBytes = bytes;
                         setTransferProgress(done);
                         appendTransferLog(QStringLiteral("Preview complete: %1 supported files, %2 total")
                                               .arg(count)
                                               .arg(formatFileByteCount(bytes)));
                     },
                 .severity = ActivityEvent::Severity::success,
                 .event = QStringLiteral("Preview complete: %1 supported files found on %2")
                              .arg(count)
                              .arg(device.displayName)});
        } catch (const std::exception& error) {
            const OperationFailure failure = describeFailure(error, device.displayName);
            endAndroidOperation(
                std::nullopt,
                {.show =
                     [this, startedAt, message = failure.message, gone = failure.phoneGone, deviceID = device.id] {
                         if (gone)
                             markDisconnected(deviceID);
                         setStatus(BackupStatus::failed);
                         setCurrentFile(std::nullopt);
                         // A fresh report instead of an amended one, so nothing of the broken
                         // listing stays on the panel.
                         setTransferProgress(
                             startReport(BackupStatus::failed, message, QStringLiteral("Preview failed"), startedAt));
                         appendTransferLog(QStringLiteral("Preview failed: ") + message);
                     },
                 .severity = ActivityEvent::Severity::error,
                 .event = QStringLiteral("Preview failed: ") + failure.message});
        }
    });
}

// --- verified backup ----------------------------------------------------------------------------------

void AppStore::startAndroidBackup(const QUuid& deviceID)
{
    // Besides a free slot this needs a completed listing of the phone, from a preview or from the
    // workflow's scan.
    if (backupTask_ || !previewedDeviceIDs_.contains(deviceID) || !engine_ || shutDown_)
        return;
    const CameraDevice* found = deviceWithID(deviceID);
    if (!found || found->category != DeviceCategory::androidPhone)
        return;
    const CameraDevice device = *found;
    const AppConfiguration configuration = configuration_;
    transferLog_->clear();
    appendTransferLog(QStringLiteral("Verified backup requested for ") + device.displayName);
    appendTransferLog(QStringLiteral("Scanning the phone again to create an exact transfer manifest"));
    EngineProgress preparing = startReport(BackupStatus::scanning, QStringLiteral("Preparing verified backup"),
                                           QStringLiteral("Preparing"), environment_.clock->now());
    // A figure from the last listing, shown until the engine's first report replaces it.
    preparing.totalFiles = device.filesWaiting;
    setTransferProgress(preparing);
    startAndroidTask([this, device, configuration](std::stop_token stop, TaskRegistry::TaskID id) {
        // Lives on the worker's stack for the length of the engine call, as the callback from
        // `followSession` holds a reference to it. It stays empty if the run fails before that
        // callback is called, and then no session is listed.
        std::optional<QUuid> started;
        try {
            const BackupRunResult result =
                engine_->backupAndroid(device, device.volumeUUID, device.sourceFolders, configuration,
                                       engineProgressCallback(id), stop, followSession(started));
            // Gives no `show` and no event of its own: the engine's last report is already on the
            // panel, and its events come with the result. Without a severity to go by, `completed`
            // is what keeps a late cancel from covering that report.
            endAndroidOperation(id, {.record =
                                         [this, started, result] {
                                             listEndedSession(started, result.session);
                                             events_->insertAll(0, result.events);
                                         },
                                     .completed = true});
        } catch (const std::exception& error) {
            // Either sign is enough, since stopping a run may surface as an error of another type.
            const bool cancelled = stop.stop_requested() || dynamic_cast<const CancellationError*>(&error);
            const OperationFailure failure = describeFailure(error, device.displayName);
            // A run that ended early is listed as the ledger holds it: unfinished.
            OperationEnding ending{.record = [this, started, recorded = recordedSession(started)] {
                listEndedSession(started, recorded);
            }};
            if (cancelled) {
                // Shown from here too, as `endAndroidOperation` does so only for a run that
                // `cancelling_` names.
                ending.show = [this] { showCancelled(); };
                ending.severity = ActivityEvent::Severity::warning;
                ending.event = QStringLiteral("Backup cancelled safely");
            } else {
                ending.show = [this, message = failure.message, gone = failure.phoneGone, deviceID = device.id] {
                    if (gone)
                        markDisconnected(deviceID);
                    setStatus(BackupStatus::failed);
                    setCurrentFile(std::nullopt);
                    // The panel names what stopped the run under its heading.
                    showStopped(message);
                    appendTransferLog(QStringLiteral("Verified backup stopped: ") + message);
                };
                ending.severity = ActivityEvent::Severity::error;
                ending.event = QStringLiteral("Backup failed: ") + failure.message;
            }
            endAndroidOperation(id, std::move(ending));
        }
    });
}

// --- verify and delete -------------------------------------------------------------------------------

void AppStore::verifyAndDelete(const QUuid& deviceID)
{
    if (backupTask_ || !engine_ || shutDown_)
        return;
    const CameraDevice* found = deviceWithID(deviceID);
    // Asks for a connected phone but, unlike the backup, not for a preview.
    if (!found || !found->isConnected)
        return;
    const CameraDevice device = *found;
    // Copied together with the hold, so settings changed while the worker runs do not alter which
    // copies this deletion asks for.
    const AppConfiguration configuration = configuration_;
    const bool held = deletionHeld_;
    transferLog_->clear();
    appendTransferLog(QStringLiteral("Verify & Delete requested for ") + device.displayName);
    appendTransferLog(QStringLiteral("Every preflight check must pass before the first source file is deleted"));
    startAndroidTask([this, device, configuration, held](std::stop_token stop, TaskRegistry::TaskID id) {
        try {
            // Thrown inside the task instead of being tested at the entry, so a held deletion ends
            // like other refusals, with a log line, a panel text and an event.
            if (held)
                throw EngineError::deletionBlocked(DeletionHold::reason());
            const auto deletedNames = std::make_shared<QStringList>();
            // The engine's last report counts the listed files without a verified copy.
            const auto unverified = std::make_shared<qint64>(0);
            // Runs on the store's thread for each report that is shown. Other phases only pass
            // through `noteDeleted`; the final one also leaves its count in `unverified`, which
            // the worker reads after the engine has returned.
            const auto adjust = [recordDeleted = noteDeleted(deletedNames), unverified](EngineProgress& report) {
                recordDeleted(report);
                if (report.phase != kDeletionCompletePhase)
                    return;
                *unverified = report.failedFiles;
                // With nothing deleted and 3 files left, the message becomes "3 files remain on
                // the phone and none has the verified copies needed; nothing was deleted".
                if (report.completedFiles == 0 && report.failedFiles != 0)
                    report.message = noneHasCopies(report.failedFiles);
            };
            FolderLooks looks(environment_.folderPatience, stop);
            // Comes before the engine call, so a required folder that cannot be read blocks the
            // run before the first file is deleted.
            awaitRequiredFolders(id, configuration, looks);
            const qint64 deleted = engine_->verifyAndDeleteAndroid(device, configuration,
                                                                   engineProgressCallback(id, adjust), stop, &looks);
            // Without a verified record the engine leaves the phone alone; what is still on it
            // is then counted here, so that "nothing left" is never said of a phone full of files.
            const qint64 kept = *unverified == 0 && deleted == 0 ? filesLeftOnPhone(device, stop) : *unverified;
            // With 2 unverified and 8 deleted, `kept` is 2 and the run ends with a warning. With 0
            // unverified and 8 deleted it is 0 and the run ends as a success. With 0 and 0, the
            // extra listing decides.
            if (kept != 0) {
                const QString message = deleted == 0 ? noneHasCopies(kept) : unverifiedStay(kept, deleted);
                endAndroidOperation(
                    id,
                    {.show = [this, device, deleted, deletedNames,
                              kept] { finishDeletion(device, deleted, *deletedNames, kept); },
                     .severity = ActivityEvent::Severity::warning,
                     .event =
                         QStringLiteral("Verify & Delete for %1 needs attention: %2").arg(device.displayName, message),
                     .showAfter =
                         [this, message, kept] {
                             // A count from the extra listing is not in the engine's report, so it
                             // is written there before the attention text goes over it.
                             amendTransferProgress([&](EngineProgress& end) { end.failedFiles = kept; });
                             showNeedsAttention(kDeletionNeedsAttentionPhase, message);
                         }});
                return;
            }
            // Also reached with nothing deleted and nothing counted as left; `finishDeletion` then
            // says that no verified originals remain.
            endAndroidOperation(
                id, {.show = [this, device, deleted, deletedNames] { finishDeletion(device, deleted, *deletedNames); },
                     .severity = ActivityEvent::Severity::success,
                     .event =
                         QStringLiteral("Deleted %1 verified originals from %2").arg(deleted).arg(device.displayName)});
        } catch (const std::exception& error) {
            const OperationFailure failure = describeFailure(error, device.displayName);
            // A cancel can arrive here as an error too. The texts below are then covered by the
            // cancelled ones, because the severity is not `success` and `cancelling_` names this
            // run.
            endAndroidOperation(id,
                                {.show =
                                     [this, message = failure.message, gone = failure.phoneGone, deviceID = device.id] {
                                         if (gone)
                                             markDisconnected(deviceID);
                                         setStatus(BackupStatus::failed);
                                         amendTransferProgress([&message](EngineProgress& report) {
                                             report.status = BackupStatus::failed;
                                             report.phase = QStringLiteral("Deletion blocked");
                                             report.message = message;
                                             report.currentFile = std::nullopt;
                                             report.failedFiles = 1;
                                         });
                                         appendTransferLog(message);
                                     },
                                 .severity = ActivityEvent::Severity::error,
                                 .event = failure.message});
        }
    });
}

} // namespace kelvarro
