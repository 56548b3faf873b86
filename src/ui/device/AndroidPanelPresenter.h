#pragma once

#include "ui/device/ConnectionAssistant.h"
#include "ui/device/DeviceFacts.h"
#include "ui/device/DevicePagePresenter.h"
#include "ui/device/WorkflowActions.h"

#include <QList>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kelvarro::ui {

// A source folder as the panel lists it: the short label, and the full path for its tooltip.
struct SourceFolderRow {
    Q_GADGET
    QML_VALUE_TYPE(sourceFolderRow)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString path MEMBER path)
public:
    QString label;
    QString path;

    bool operator==(const SourceFolderRow&) const = default;
};

// The phone's panel: connection, details, storage, media counts, the connection choice, source
// folders and the archive destination.
struct AndroidPanelTexts {
    Q_GADGET
    QML_VALUE_TYPE(androidPanelTexts)
    Q_PROPERTY(bool connected MEMBER connected)
    Q_PROPERTY(QString provider MEMBER provider)
    Q_PROPERTY(QString detail MEMBER detail)
    Q_PROPERTY(QList<kelvarro::ui::FactRow> details MEMBER details)
    Q_PROPERTY(bool hasStorage MEMBER hasStorage)
    Q_PROPERTY(QString storageUsedFree MEMBER storageUsedFree)
    Q_PROPERTY(double storageUsed MEMBER storageUsed)
    Q_PROPERTY(double storageUsable MEMBER storageUsable)
    Q_PROPERTY(QString storageUsableText MEMBER storageUsableText)
    Q_PROPERTY(double imageCount MEMBER imageCount)
    Q_PROPERTY(double videoCount MEMBER videoCount)
    Q_PROPERTY(int methodIndex MEMBER methodIndex)
    Q_PROPERTY(QString explanation MEMBER explanation)
    Q_PROPERTY(bool showsAssistant MEMBER showsAssistant)
    Q_PROPERTY(bool showsMtpNotice MEMBER showsMtpNotice)
    Q_PROPERTY(QString mtpNotice MEMBER mtpNotice)
    Q_PROPERTY(QStringList availableMethods MEMBER availableMethods)
    Q_PROPERTY(QList<kelvarro::ui::SourceFolderRow> folders MEMBER folders)
    Q_PROPERTY(QString destination MEMBER destination)
public:
    bool connected = false;
    QString provider;
    QString detail;
    QList<FactRow> details;
    bool hasStorage = false;
    QString storageUsedFree;
    double storageUsed = 0;
    double storageUsable = 0;
    QString storageUsableText;
    double imageCount = 0; // a number as QML reads one
    double videoCount = 0;
    int methodIndex = 0;
    QString explanation;
    bool showsAssistant = false;
    bool showsMtpNotice = false;
    QString mtpNotice;
    QStringList availableMethods;
    QList<SourceFolderRow> folders;
    QString destination;
};

// The Android panel of one phone: live details, connection choice, folders, the five actions
// and their confirmations.
class AndroidPanelPresenter : public kelvarro::ui::DeviceViewPresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kelvarro::ui::AndroidPanelTexts panel READ panel NOTIFY changed)
    Q_PROPERTY(QStringList connectionMethods READ connectionMethods CONSTANT)
    Q_PROPERTY(kelvarro::ui::WorkflowButtons actions READ actions NOTIFY changed)
    // The open confirmation: none ("") or "backup", "fullWorkflow", "fullWorkflowDeletion",
    // "deletion", with its texts.
    Q_PROPERTY(QString confirmation READ confirmation NOTIFY confirmationChanged)
    Q_PROPERTY(kelvarro::ui::ConfirmationText confirmationTexts READ confirmationTexts NOTIFY confirmationChanged)
    // The connection assistant's fixed table.
    Q_PROPERTY(QList<kelvarro::ui::ConnectionAdapter> adapters READ adapters CONSTANT)
    Q_PROPERTY(QString adaptersDetected READ adaptersDetected CONSTANT)

public:
    explicit AndroidPanelPresenter(QObject* parent = nullptr);

    AndroidPanelTexts panel() const;
    QStringList connectionMethods() const;
    WorkflowButtons actions() const;
    QString confirmation() const;
    ConfirmationText confirmationTexts() const;
    QList<ConnectionAdapter> adapters() const;
    QString adaptersDetected() const;

    // The assistant's open adapter after pressing the details button of `adapterName` ("" for
    // none), and the help texts of one adapter.
    Q_INVOKABLE QString toggledHelp(const QString& expanded, const QString& adapterName) const;
    Q_INVOKABLE kelvarro::ui::AdapterHelp adapterHelp(const QString& adapterName) const;

    // The picker's choice; the store saves the registry once per call.
    Q_INVOKABLE void chooseConnectionMethod(int index);
    Q_INVOKABLE void probeAgain();
    // Scan & Preview runs at once; it is read-only.
    Q_INVOKABLE void preview();

    // Opens a confirmation for this panel's phone. The dialog keeps that phone: confirming runs
    // the action for it even if the page shows another device by then. The wording is chosen
    // when the dialog opens.
    Q_INVOKABLE void requestConfirmation(const QString& kind);
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void dismissConfirmation();

protected:
    void attach(AppStore& store) override;

private:
    struct OpenConfirmation {
        Confirmation kind;
        QUuid deviceID;
        ConfirmationText texts;
    };
    std::optional<OpenConfirmation> open_;

signals:
    void confirmationChanged();
    // An operation was asked of the store from this panel: a preview or a confirmed action.
    void started();
};

} // namespace kelvarro::ui
