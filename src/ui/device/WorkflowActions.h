#pragma once

#include "model/DeviceRecords.h"
#include "model/Enumerations.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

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
// Why the actions wait while a cancelled run is still ending; empty otherwise.
QString actionsWaitNote(bool operationEnding);
ButtonLabel localBackupLabel(BackupStatus status);

// The phone page's workflow buttons as the page shows them: which may be pressed, the labels
// that follow the status, and the count of files a scan found.
struct WorkflowButtons {
    Q_GADGET
    QML_VALUE_TYPE(workflowButtons)
    Q_PROPERTY(bool fullWorkflow MEMBER fullWorkflow)
    Q_PROPERTY(bool scanPreview MEMBER scanPreview)
    Q_PROPERTY(bool localBackup MEMBER localBackup)
    Q_PROPERTY(bool syncAllServices MEMBER syncAllServices)
    Q_PROPERTY(bool verifyDelete MEMBER verifyDelete)
    Q_PROPERTY(QString scanLabel MEMBER scanLabel)
    Q_PROPERTY(QString scanSymbol MEMBER scanSymbol)
    Q_PROPERTY(QString backupLabel MEMBER backupLabel)
    Q_PROPERTY(QString backupSymbol MEMBER backupSymbol)
    Q_PROPERTY(bool showsFilesReady MEMBER showsFilesReady)
    Q_PROPERTY(QString filesReady MEMBER filesReady)
    Q_PROPERTY(QString waitNote MEMBER waitNote)
public:
    bool fullWorkflow = false;
    bool scanPreview = false;
    bool localBackup = false;
    bool syncAllServices = false;
    bool verifyDelete = false;
    QString scanLabel;
    QString scanSymbol;
    QString backupLabel;
    QString backupSymbol;
    bool showsFilesReady = false;
    QString filesReady;
    QString waitNote;
};

// "%lld files ready".
QString filesReadyText(qint64 filesWaiting);

// The four confirmation dialogs of a phone's page.
enum class Confirmation { backup, fullWorkflow, fullWorkflowDeletion, deletion };

struct ConfirmationText {
    Q_GADGET
    QML_VALUE_TYPE(confirmationText)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString message MEMBER message)
    Q_PROPERTY(QString confirmLabel MEMBER confirmLabel)
    Q_PROPERTY(bool destructive MEMBER destructive)
public:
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
