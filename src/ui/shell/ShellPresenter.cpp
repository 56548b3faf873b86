/*
 * Translates the store's state into the texts, symbols and flags that the shell's views and tray
 * icon show. It keeps no copy: each getter computes its answer from the store when read. The
 * constructor joins the store's signals and the changes of its session and device models into one
 * `changed`, upon which readers ask again. Commands from the views are handed straight to the
 * store.
 */
#include "ui/shell/ShellPresenter.h"

#include "store/AppStore.h"
#include "ui/shell/ShellModels.h"
#include "ui/shell/StatusTexts.h"

namespace kelvarro::ui {

namespace {

// The Linux wording of the start-up advice: Debian's package instead of Homebrew.
const QString kAdbCommand = QStringLiteral("sudo apt install adb");
// The %1 is where the plain and the markup version each put the install command.
const QString kAdbNotice = QStringLiteral(
    "Install ADB with Debian's adb package (%1) or Android Studio, then relaunch Kelvarro. ADB detects the device, "
    "scans media, verifies hashes on the device, copies files, and performs confirmed source deletion.");

} // namespace

ShellPresenter::ShellPresenter(AppStore& store, QObject* parent) : QObject(parent), store_(store)
{
    connect(&store, &AppStore::statusChanged, this, &ShellPresenter::changed);
    connect(&store, &AppStore::progressChanged, this, &ShellPresenter::changed);
    connect(&store, &AppStore::currentFileChanged, this, &ShellPresenter::changed);
    connect(&store, &AppStore::needsInitialSetupChanged, this, &ShellPresenter::changed);
    connect(&store, &AppStore::configurationWarningsChanged, this, &ShellPresenter::changed);
    connect(&store, &AppStore::configurationChanged, this, &ShellPresenter::changed);
    connect(&store, &AppStore::folderDisksChanged, this, &ShellPresenter::changed);
    // Sessions and devices report through their models, and hasSessions(), hasDevices() and
    // lastBackup() depend on them.
    onEveryChange(store.sessionsModel(), this, [this] { emit changed(); });
    onEveryChange(store.devicesModel(), this, [this] { emit changed(); });
}

QString ShellPresenter::statusText() const
{
    return rawValue(store_.status());
}

QString ShellPresenter::statusSymbol() const
{
    return statusBadgeSymbol(store_.status());
}

QString ShellPresenter::statusMessage() const
{
    return dashboardStatusMessage(store_.status(), store_.currentFile());
}

QString ShellPresenter::panelStatusLine() const
{
    // The `ui::` is needed: inside the class the plain name finds this method, which takes no
    // argument, and hides the free function. The same holds for trayIconSymbol().
    return ui::panelStatusLine(store_.status());
}

QString ShellPresenter::trayIconSymbol() const
{
    return ui::trayIconSymbol(store_.status());
}

bool ShellPresenter::showsProgress() const
{
    // Any status other than idle counts, not just a running copy.
    return store_.status() != BackupStatus::idle;
}

double ShellPresenter::progress() const
{
    return store_.progress();
}

bool ShellPresenter::showsSetupCard() const
{
    // Either reason is enough, so the card can return after the initial setup when the
    // configuration has warnings.
    return store_.needsInitialSetup() || !store_.configurationWarnings().isEmpty();
}

QStringList ShellPresenter::configurationWarnings() const
{
    return store_.configurationWarnings();
}

bool ShellPresenter::showsAdbNotice() const
{
    return !store_.adbAvailable();
}

QString ShellPresenter::adbNoticeText()
{
    return kAdbNotice.arg(kAdbCommand);
}

QString ShellPresenter::adbNoticeMarkup()
{
    // The text is escaped before the command goes in. The other way round, the code tags
    // themselves would be escaped and show up as text; escaping leaves the %1 untouched.
    return kAdbNotice.toHtmlEscaped().arg(QStringLiteral("<code>") + kAdbCommand.toHtmlEscaped() +
                                          QStringLiteral("</code>"));
}

bool ShellPresenter::hasSessions() const
{
    return !store_.sessions().isEmpty();
}

bool ShellPresenter::hasDevices() const
{
    return !store_.devices().isEmpty();
}

void ShellPresenter::probeAgain()
{
    store_.refreshSources();
}

bool ShellPresenter::showsCacheNotice() const
{
    // Both conditions must hold: files still cached after the offline cache was turned off raise
    // no notice.
    return store_.configuration().offlineCacheEnabled && store_.cachedFileCount() >= 1;
}

QString ShellPresenter::cacheNoticeText() const
{
    return QStringLiteral("%1 cached files waiting for NAS").arg(store_.cachedFileCount());
}

QString ShellPresenter::archiveLeftBehindNote() const
{
    // An absent note becomes an empty string.
    return store_.archiveLeftBehindNote().value_or(QString());
}

void ShellPresenter::dismissArchiveLeftBehindNote()
{
    store_.dismissArchiveLeftBehindNote();
}

LastBackupLine ShellPresenter::lastBackup() const
{
    // first() must not be called on an empty list, so without sessions a default line is returned.
    if (store_.sessions().isEmpty())
        return {};
    // Takes the first entry without comparing times, so the store's list must have its newest
    // session first. A session from "Pixel" with 12 verified files gives "Pixel" and "12
    // verified".
    const BackupSession& newest = store_.sessions().first();
    return {newest.deviceName, QStringLiteral("%1 verified").arg(newest.filesVerified)};
}

} // namespace kelvarro::ui
