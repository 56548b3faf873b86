/*
 * Decides which workflow buttons are enabled and words their labels, notes and confirmations. The
 * functions hold no state and start no work; connection, status and approval come in as arguments.
 * isApprovedDevice() reads a flag kept per volume, and approval changes the wording of a
 * confirmation but not which buttons are enabled.
 */
#include "ui/device/WorkflowActions.h"

#include "platform/UserDefaults.h"

namespace kelvarro::ui {

ActionEnabling actionEnabling(bool connected, BackupStatus status, bool previewed, bool operationRunning)
{
    // A running operation outranks the rest: the default value is returned before connection or
    // status is looked at.
    if (operationRunning)
        return {};
    // The full workflow and the verified deletion need one of these three statuses. A status that
    // is neither listed here nor scanning or backing up leaves them off, yet still permits a
    // preview or a service sync.
    const bool settled =
        status == BackupStatus::idle || status == BackupStatus::review || status == BackupStatus::failed;
    const bool notCopying = status != BackupStatus::scanning && status != BackupStatus::backingUp;
    // The local backup asks for a preview instead of a connection. Disconnected but previewed at
    // idle, it is the only one of the five enabled; connected without a preview at review, the
    // other four are.
    return {
        .fullWorkflow = connected && settled,
        .scanPreview = connected && notCopying,
        .localBackup = previewed && notCopying,
        .syncAllServices = connected && notCopying,
        .verifyDelete = connected && settled,
    };
}

ButtonLabel scanPreviewLabel(BackupStatus status)
{
    // During a backup the label keeps its normal wording, although actionEnabling() turns the
    // button off then too.
    if (status == BackupStatus::scanning)
        return {QStringLiteral("Scanning…"), QStringLiteral("hourglass")};
    return {QStringLiteral("Scan & Preview"), QStringLiteral("magnifyingglass")};
}

QString actionsWaitNote(bool operationEnding)
{
    return operationEnding ? QStringLiteral("Waiting for the cancelled run to end") : QString();
}

ButtonLabel localBackupLabel(BackupStatus status)
{
    // Both labels share the symbol, so only the text changes when the backup starts.
    const QString symbol = QStringLiteral("externaldrive.badge.checkmark");
    if (status == BackupStatus::backingUp)
        return {QStringLiteral("Backup Running…"), symbol};
    return {QStringLiteral("Local Verified Backup"), symbol};
}

QString filesReadyText(qint64 filesWaiting)
{
    return QString::number(filesWaiting) + QStringLiteral(" files ready");
}

// An approval saved under any other spelling is not found by isApprovedDevice(), so changing the
// prefix loses earlier approvals.
QString approvalKey(const QString& volumeUUID)
{
    return QStringLiteral("approvedDevice.") + volumeUUID;
}

bool isApprovedDevice(const UserDefaults& defaults, const CameraDevice* device)
{
    // The null test comes first, so a missing device is simply not approved. The lookup goes by
    // volume, not by display name, so two devices with the same name are told apart by their
    // UUIDs.
    return device && defaults.boolean(approvalKey(device->volumeUUID));
}

QString confirmationDeviceName(const CameraDevice* device)
{
    // A name of spaces only counts as missing, so a confirmation title does not end in a gap.
    // Trimming serves the test alone; a name with outer spaces is returned unchanged.
    if (!device || device->displayName.trimmed().isEmpty())
        return QStringLiteral("this device");
    return device->displayName;
}

ConfirmationText confirmationText(Confirmation kind, const QString& deviceName, bool approved)
{
    // The approved flag alters the wording of the two workflow kinds alone, and the device name
    // appears only in the two kinds that delete originals. Those two are also the ones whose last
    // value is true.
    switch (kind) {
    case Confirmation::backup:
        return {QStringLiteral("Start verified backup?"),
                QStringLiteral("Kelvarro will copy the previewed files to Local Device Archive, compare SHA-256 "
                               "hashes, and write receipts. Nothing will be deleted from the phone."),
                QStringLiteral("Start Backup"), false};
    case Confirmation::fullWorkflow:
        return {approved ? QStringLiteral("Run full workflow?")
                         : QStringLiteral("Add this new device and run its first workflow?"),
                QStringLiteral("Kelvarro will scan and preview, create the verified local archive, then run every "
                               "enabled operational service in priority order. This workflow never deletes source "
                               "files; deletion is a separate confirmed action on this device page."),
                approved ? QStringLiteral("Run Enabled Services") : QStringLiteral("Add Device and Run"), false};
    case Confirmation::fullWorkflowDeletion:
        return {QStringLiteral("Run everything, verify every required destination, then delete originals from ") +
                    deviceName + QStringLiteral("?"),
                QStringLiteral("Kelvarro will scan, create and verify the local staging copy, run every enabled "
                               "service in priority order, and perform a complete deletion preflight. All cloud "
                               "uploads are PRIVATE ONLY by design. Source files are deleted only if every "
                               "applicable service marked ‘Must succeed before deleting source’ has a verified "
                               "receipt. Optional failures are logged and later services continue. Deletion from "
                               "this connected device cannot be undone."),
                approved ? QStringLiteral("Run Everything & Delete Verified Originals")
                         : QStringLiteral("Add Device, Run Everything & Delete Verified Originals"),
                true};
    case Confirmation::deletion:
        return {QStringLiteral("Verify required copies, then delete originals from ") + deviceName +
                    QStringLiteral("?"),
                QStringLiteral("All candidate files and every enabled service marked ‘Must succeed before deleting "
                               "source’ are checked before deletion begins. If any preflight check fails, nothing is "
                               "deleted. Once checks pass, deletion from this specific connected device cannot be "
                               "undone."),
                QStringLiteral("Verify All Required Copies & Delete Originals"), true};
    }
    // Reached only by a value without a case above; as there is no default label, compilers can
    // warn when a new kind is left out.
    return {};
}

} // namespace kelvarro::ui
