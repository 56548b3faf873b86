/*
 * Builds the value structs that QML binds to for one phone and passes button presses on to the
 * store. panel() and actions() look the device up afresh and compute everything from the store's
 * present state; the `changed` signal makes QML read them again. The four confirmed actions take
 * two steps that share open_: requestConfirmation() fills it, then confirm() empties it and calls
 * the store, or dismissConfirmation() just empties it. preview() goes to the store directly.
 */
#include "ui/device/AndroidPanelPresenter.h"

#include "store/AppStore.h"
#include "ui/device/AndroidPanel.h"
#include "ui/device/ConnectionAssistant.h"

namespace kelvarro::ui {

namespace {

// Pairs each kind with the text QML uses for it. One table serves both directions, so the two
// lookups below cannot disagree.
struct ConfirmationName {
    Confirmation kind;
    const char* name;
};
// A kind left out here could not be opened from QML, and nameOf() would give it "", which QML
// reads as no open dialog.
constexpr ConfirmationName kConfirmationNames[] = {
    {Confirmation::backup, "backup"},
    {Confirmation::fullWorkflow, "fullWorkflow"},
    {Confirmation::fullWorkflowDeletion, "fullWorkflowDeletion"},
    {Confirmation::deletion, "deletion"},
};

// The match is exact and case-sensitive: "deletion" gives Confirmation::deletion, while "Deletion"
// gives nullopt and requestConfirmation() then does nothing.
std::optional<Confirmation> confirmationNamed(const QString& name)
{
    for (const ConfirmationName& entry : kConfirmationNames) {
        if (name == QLatin1String(entry.name))
            return entry.kind;
    }
    return std::nullopt;
}

QString nameOf(Confirmation kind)
{
    for (const ConfirmationName& entry : kConfirmationNames) {
        if (entry.kind == kind)
            return QString::fromLatin1(entry.name);
    }
    return {};
}

} // namespace

AndroidPanelPresenter::AndroidPanelPresenter(QObject* parent) : DeviceViewPresenter(parent) {}

void AndroidPanelPresenter::attach(AppStore& store)
{
    // The base connects the device list; without this call, edits to the phone's record would not
    // refresh the panel.
    DeviceViewPresenter::attach(store);
    // Status, previewed ids and the running flag feed actions(); the configuration feeds the
    // destination in panel(). Each signal is forwarded straight to `changed`.
    connect(&store, &AppStore::statusChanged, this, &DeviceViewPresenter::changed);
    connect(&store, &AppStore::previewedDeviceIDsChanged, this, &DeviceViewPresenter::changed);
    connect(&store, &AppStore::configurationChanged, this, &DeviceViewPresenter::changed);
    connect(&store, &AppStore::androidOperationRunningChanged, this, &DeviceViewPresenter::changed);
}

AndroidPanelTexts AndroidPanelPresenter::panel() const
{
    // May be null. The helpers from AndroidPanel.h accept that, but the folders and available
    // methods read the device here and need their own checks.
    const CameraDevice* device = lookup();
    // One value drives the picker index, the explanation and both flags, so the panel cannot show
    // the text of one method beside the index of another.
    const AndroidConnectionMethod method = preferredConnectionMethod(device);
    QList<SourceFolderRow> folders;
    if (device) {
        for (const QString& path : device->sourceFolders)
            folders.append({sourceFolderLabel(path), path});
    }
    AndroidPanelTexts panel;
    panel.connected = isConnected(device);
    panel.provider = connectionProviderText(device);
    panel.detail = connectionDetailText(device);
    panel.details = phoneDetailRows(device);
    // A double holds whole numbers exactly up to 2^53, so the cast from qint64 loses nothing for
    // realistic counts.
    panel.imageCount = double(detectedImageCount(device));
    panel.videoCount = double(detectedVideoCount(device));
    // QML uses this as a position in connectionMethods(), so the enum's numeric values must start
    // at 0 and follow the order of allCases().
    panel.methodIndex = int(method);
    panel.explanation = connectionExplanation(method);
    panel.showsAssistant = showsConnectionAssistant(method);
    panel.showsMtpNotice = showsMtpNotice(method);
    panel.mtpNotice = QString::fromUtf8(kMtpNotice);
    panel.availableMethods = device ? device->availableConnectionMethods : QStringList();
    panel.folders = folders;
    panel.destination = appStore() ? localDestination(appStore()->configuration().services) : QString();
    // Without a storage block hasStorage stays false and the sizes stay 0, so views must test the
    // flag before they use the numbers.
    if (const auto storage = storageBlock(device)) {
        panel.hasStorage = true;
        panel.storageUsedFree = storage->usedFreeText;
        panel.storageUsed = storage->used;
        panel.storageUsable = storage->usable;
        panel.storageUsableText = storage->usableText;
    }
    return panel;
}

// Same order as the list chooseConnectionMethod() indexes; the two must keep using allCases().
QStringList AndroidPanelPresenter::connectionMethods() const
{
    QStringList methods;
    for (AndroidConnectionMethod method : allCases<AndroidConnectionMethod>())
        methods << rawValue(method);
    return methods;
}

WorkflowButtons AndroidPanelPresenter::actions() const
{
    const CameraDevice* device = lookup();
    // Without a store the status counts as idle and the other flags as false, so the labels still
    // have a defined state.
    const BackupStatus status = appStore() ? appStore()->status() : BackupStatus::idle;
    const bool previewed = appStore() && appStore()->previewedDeviceIDs().contains(deviceID());
    const bool running = appStore() && appStore()->androidOperationRunning();
    const ActionEnabling enabled = actionEnabling(isConnected(device), status, previewed, running);
    const ButtonLabel scan = scanPreviewLabel(status);
    const ButtonLabel backup = localBackupLabel(status);
    // Designated initialisers must follow the order in which WorkflowButtons declares its members.
    return {
        .fullWorkflow = enabled.fullWorkflow,
        .scanPreview = enabled.scanPreview,
        .localBackup = enabled.localBackup,
        .syncAllServices = enabled.syncAllServices,
        .verifyDelete = enabled.verifyDelete,
        .scanLabel = scan.text,
        .scanSymbol = scan.symbol,
        .backupLabel = backup.text,
        .backupSymbol = backup.symbol,
        .showsFilesReady = device && previewed,
        .filesReady = device ? filesReadyText(device->filesWaiting) : QString(),
        .waitNote = actionsWaitNote(appStore() && appStore()->androidOperationEnding()),
    };
}

QString AndroidPanelPresenter::confirmation() const
{
    return open_ ? nameOf(open_->kind) : QString();
}

ConfirmationText AndroidPanelPresenter::confirmationTexts() const
{
    return open_ ? open_->texts : ConfirmationText();
}

QList<ConnectionAdapter> AndroidPanelPresenter::adapters() const
{
    return connectionAdapters();
}

QString AndroidPanelPresenter::adaptersDetected() const
{
    return QString::fromUtf8(kAdaptersDetectedText);
}

// QML has no std::optional, so "" stands for none in both directions. With "" open, pressing "ADB
// over USB" returns that name; pressing it again returns "".
QString AndroidPanelPresenter::toggledHelp(const QString& expanded, const QString& adapterName) const
{
    const std::optional<QString> open = expanded.isEmpty() ? std::nullopt : std::optional<QString>(expanded);
    return ui::toggledHelp(open, adapterName).value_or(QString());
}

AdapterHelp AndroidPanelPresenter::adapterHelp(const QString& adapterName) const
{
    // The ui:: prefix picks the free function; without it the member would call itself without
    // end.
    return ui::adapterHelp(adapterName);
}

void AndroidPanelPresenter::chooseConnectionMethod(int index)
{
    const auto& methods = allCases<AndroidConnectionMethod>();
    // Rejects a negative index, such as the -1 a combo box reports for no selection, and any
    // position past the last method.
    if (!appStore() || index < 0 || index >= int(methods.size()))
        return;
    appStore()->setAndroidConnectionMethod(deviceID(), methods[std::size_t(index)]);
}

void AndroidPanelPresenter::probeAgain()
{
    if (appStore())
        appStore()->refreshSources();
}

void AndroidPanelPresenter::preview()
{
    if (!appStore())
        return;
    appStore()->previewAndroid(deviceID());
    emit started();
}

// An unknown name or a lack of store leaves an already open confirmation as it is; a valid request
// replaces it.
void AndroidPanelPresenter::requestConfirmation(const QString& kind)
{
    const auto confirmation = confirmationNamed(kind);
    if (!confirmation || !appStore())
        return;
    const CameraDevice* device = lookup();
    const bool approved = isApprovedDevice(*appStore()->environment().defaults, device);
    // The id and finished texts are copied in, so later changes to deviceID() or the device record
    // do not alter the open dialog.
    open_ = OpenConfirmation{*confirmation, deviceID(),
                             confirmationText(*confirmation, confirmationDeviceName(device), approved)};
    emit confirmationChanged();
}

void AndroidPanelPresenter::confirm()
{
    if (!open_)
        return;
    // Copied because reset() destroys the stored value. Clearing before the store call means a
    // second confirm() finds nothing open and cannot run the action twice.
    const OpenConfirmation confirmed = *open_;
    open_.reset();
    emit confirmationChanged();
    // The store may have gone while the dialog was open; the dialog still closes, but `started` is
    // not emitted.
    if (!appStore())
        return;
    // Both workflow kinds use the same store call and differ only in the flag: false for
    // fullWorkflow, true for fullWorkflowDeletion. The id comes from the dialog, not from
    // deviceID().
    switch (confirmed.kind) {
    case Confirmation::backup:
        appStore()->startAndroidBackup(confirmed.deviceID);
        break;
    case Confirmation::fullWorkflow:
        appStore()->runFullWorkflow(confirmed.deviceID, false);
        break;
    case Confirmation::fullWorkflowDeletion:
        appStore()->runFullWorkflow(confirmed.deviceID, true);
        break;
    case Confirmation::deletion:
        appStore()->verifyAndDelete(confirmed.deviceID);
        break;
    }
    emit started();
}

void AndroidPanelPresenter::dismissConfirmation()
{
    // With nothing open there is no change to report, so no signal is sent.
    if (!open_)
        return;
    open_.reset();
    emit confirmationChanged();
}

} // namespace kelvarro::ui
