#pragma once

#include "ui/device/DevicePagePresenter.h"
#include "ui/device/WorkflowActions.h"

#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kelvarro::ui {

// The Android panel of one phone: live details, connection choice, folders, the five actions
// and their confirmations.
class AndroidPanelPresenter : public kelvarro::ui::DeviceViewPresenter {
    Q_OBJECT
    QML_ELEMENT
    // connected, provider, detail, details (name, symbol, value), hasStorage, storageUsedFree,
    // storageUsed, storageUsable, storageUsableText, imageCount, videoCount, methodIndex,
    // explanation, showsAssistant, showsMtpNotice, availableMethods, folders (label, path).
    Q_PROPERTY(QVariantMap panel READ panel NOTIFY changed)
    Q_PROPERTY(QStringList connectionMethods READ connectionMethods CONSTANT)
    Q_PROPERTY(kelvarro::ui::WorkflowButtons actions READ actions NOTIFY changed)
    // The open confirmation: none ("") or "backup", "fullWorkflow", "fullWorkflowDeletion",
    // "deletion", with its texts.
    Q_PROPERTY(QString confirmation READ confirmation NOTIFY confirmationChanged)
    Q_PROPERTY(kelvarro::ui::ConfirmationText confirmationTexts READ confirmationTexts NOTIFY confirmationChanged)
    // The connection assistant's fixed table: name, status, symbol, tint, detail.
    Q_PROPERTY(QVariantList adapters READ adapters CONSTANT)
    Q_PROPERTY(QString adaptersDetected READ adaptersDetected CONSTANT)

public:
    explicit AndroidPanelPresenter(QObject* parent = nullptr);

    QVariantMap panel() const;
    QStringList connectionMethods() const;
    WorkflowButtons actions() const;
    QString confirmation() const;
    ConfirmationText confirmationTexts() const;
    QVariantList adapters() const;
    QString adaptersDetected() const;

    // The assistant's open adapter after pressing the details button of `adapterName` ("" for
    // none), and the help texts (whatItIs, setup) of one adapter.
    Q_INVOKABLE QString toggledHelp(const QString& expanded, const QString& adapterName) const;
    Q_INVOKABLE QVariantMap adapterHelp(const QString& adapterName) const;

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
