#pragma once

#include "model/DeviceRecords.h"
#include "model/Enumerations.h"

#include <QString>

namespace kelvarro {
class UserDefaults;
}

namespace kelvarro::ui {

// Which of the phone page's five actions may be pressed. "Connected" means the phone is in the
// store and connected; "previewed" that a scan of it succeeded in this run; "operationRunning"
// that an Android operation holds the store's slot, whatever status its last report left (during
// a workflow's services step the status still reads what the backup ended with).
struct ActionEnabling {
    bool fullWorkflow = false;
    bool scanPreview = false;
    bool localBackup = false;
    bool syncAllServices = false;
    bool verifyDelete = false;

    bool operator==(const ActionEnabling&) const = default;
};
ActionEnabling actionEnabling(bool connected, BackupStatus status, bool previewed, bool operationRunning);

struct ButtonLabel {
    QString text;
    QString symbol;
};
ButtonLabel scanPreviewLabel(BackupStatus status);
ButtonLabel localBackupLabel(BackupStatus status);

// "%lld files ready".
QString filesReadyText(qint64 filesWaiting);

// The four confirmation dialogs of a phone's page.
enum class Confirmation { backup, fullWorkflow, fullWorkflowDeletion, deletion };

struct ConfirmationText {
    QString title;
    QString message;
    QString confirmLabel;
    bool destructive = false;
};

// The user default that marks a phone whose full workflow has started at least once.
QString approvalKey(const QString& volumeUUID);
// False for a phone that the store no longer knows.
bool isApprovedDevice(const UserDefaults& defaults, const CameraDevice* device);

// The phone's nickname as a confirmation names it: "this device" when the phone is gone or its
// nickname is blank, so a title never ends in "from ?".
QString confirmationDeviceName(const CameraDevice* device);

ConfirmationText confirmationText(Confirmation kind, const QString& deviceName, bool approved);

} // namespace kelvarro::ui
