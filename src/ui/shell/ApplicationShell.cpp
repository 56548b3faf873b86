/*
 * Builds and owns the user interface around a borrowed store: the QML engine, the objects its
 * views read, the windows and the tray icon. The constructor prepares everything the views look
 * up, and start() then creates the first window, so QML loads only after its objects are in place.
 * Windows are built on first use; the main window (with a tray) and the settings window are thrown
 * away when hidden, while the panel is kept and reused. Quitting is only a signal, left to its
 * receiver to act on.
 */
#include "ui/shell/ApplicationShell.h"

#include "store/AppStore.h"
#include "ui/common/FocusScrolling.h"
#include "ui/common/SymbolTable.h"
#include "ui/common/ViewObjects.h"
#include "ui/settings/SettingsPanes.h"
#include "ui/settings/SettingsSection.h"
#include "ui/settings/StoredSettingsPanes.h"
#include "ui/shell/ShellModels.h"
#include "ui/shell/ShellPresenter.h"
#include "ui/shell/StatusCardsPresenter.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>

// The views' modules register their types from static libraries, which the linker leaves out
// unless the program names their registration.
void qml_register_types_ui_common();
void qml_register_types_ui_device();
void qml_register_types_ui_settings();
void qml_register_types_ui_shell();
void qml_register_types_Kelvarro_Style();

namespace kelvarro::ui {

namespace {
void registerViewModules()
{
    for (void (*registration)() :
         {&qml_register_types_ui_common, &qml_register_types_ui_device, &qml_register_types_ui_settings,
          &qml_register_types_ui_shell, &qml_register_types_Kelvarro_Style}) {
        // Reading the address into a volatile keeps the compiler from dropping the reference the
        // linker needs. The registration functions are not called here.
        volatile auto linked = registration;
        (void)linked;
    }
}
} // namespace

ApplicationShell::ApplicationShell(AppStore& store, Platform platform, QObject* parent)
    : QObject(parent), store_(store), platform_(std::move(platform))
{
    // Fills the gaps in platform_ itself, so later code uses its pointers without asking whether
    // the caller or this shell owns the object behind them.
    if (!platform_.urlOpener) {
        ownOpener_ = std::make_unique<DesktopUrlOpener>();
        platform_.urlOpener = ownOpener_.get();
    }
    if (!platform_.fileChooser) {
        ownChooser_ = std::make_unique<DialogFileChooser>();
        platform_.fileChooser = ownChooser_.get();
    }
    // Dereferences the platform pointers, so the fallbacks above must come first. The clock has no
    // fallback here and must not be null.
    context_ = std::make_unique<UiContext>(
        store, *store.sessionsModel(), [&store](const QUuid& id) { return store.sessionIsRunning(id); },
        *platform_.clock, *platform_.urlOpener, *platform_.fileChooser, *this, platform_.locale, platform_.timeZone);
    engine_ = std::make_unique<QQmlApplicationEngine>();
    registerViewModules();
    context_->install(*engine_);

    presenter_ = std::make_unique<ShellPresenter>(store);
    deviceRows_ = std::make_unique<DeviceRowsModel>(store, context_->widgets(), context_->formatters());
    recentSessions_ = std::make_unique<RecentSessionsModel>(store);
    settingsSections_ = std::make_unique<SettingsSections>();
    // The singletons' create() functions look these objects up by engine, so they are handed over
    // before start() loads the first window.
    for (QObject* object : std::initializer_list<QObject*>{presenter_.get(), deviceRows_.get(), recentSessions_.get(),
                                                           settingsSections_.get()})
        provideToViews(*engine_, *object);
    storedPanes_ = std::make_unique<StoredSettingsPanes>(store, context_->formatters(), *platform_.urlOpener,
                                                         *platform_.fileChooser);
    storedPanes_->install(*engine_);
    statusCards_ = std::make_unique<StatusCardsPresenter>(store, context_->formatters());
    provideToViews(*engine_, *statusCards_);
    settingsPanes_ = std::make_unique<settings::SettingsPanes>(store, *platform_.clock, store.fileManager());
    settingsPanes_->install(*engine_);

    // Read once by hand, because `changed` reports only later changes. updateTrayIcon() compares
    // against this value, and createTray() takes its first icon from it.
    traySymbol_ = presenter_->trayIconSymbol();
    connect(presenter_.get(), &ShellPresenter::changed, this, &ApplicationShell::updateTrayIcon);
}

ApplicationShell::~ApplicationShell()
{
    // Windows go before the objects their bindings read, and their closing is no request to quit.
    for (QQuickWindow* window : {panel_.data(), settingsWindow_.data(), mainWindow_.data()}) {
        // A window that was never opened, or is already gone, reads as null. For the others this
        // cuts the visibleChanged handlers, which would otherwise run mainWindowClosed() during
        // destruction.
        if (window)
            window->disconnect(this);
    }
    delete panel_;
    delete settingsWindow_;
    delete mainWindow_;
}

void ApplicationShell::start()
{
    if (platform_.trayAvailable)
        createTray();
    openMainWindow();
}

QQuickWindow* ApplicationShell::createWindow(const QString& qrcPath)
{
    // The paths passed in begin with a colon, so ":/ui/shell/MainWindow.qml" becomes
    // "qrc:/ui/shell/MainWindow.qml". The caller owns the window returned, or gets null after a
    // logged error.
    QQmlComponent component(engine_.get(), QUrl(QStringLiteral("qrc") + qrcPath));
    QObject* object = component.create();
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        qWarning().noquote() << "Cannot create" << qrcPath << component.errorString();
        // The object is not null when the QML loaded but its root is no window; it would leak
        // without this. Deleting null does nothing.
        delete object;
        return nullptr;
    }
    followFocus(*window);
    return window;
}

void ApplicationShell::openMainWindow()
{
    // An existing window is only brought forward. After a failed creation the pointer stays null,
    // so the next call tries again.
    if (!mainWindow_) {
        mainWindow_ = createWindow(QStringLiteral(":/ui/shell/MainWindow.qml"));
        if (!mainWindow_)
            return;
        connect(mainWindow_, &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible)
                mainWindowClosed();
        });
        emit mainWindowChanged();
    }
    present(mainWindow_);
}

void ApplicationShell::present(QQuickWindow* window)
{
    window->show();
    // An already visible window is not moved to the front by show() alone.
    window->raise();
    window->requestActivate();
    if (panel_)
        panel_->hide();
}

void ApplicationShell::mainWindowClosed()
{
    // Reached whenever the window becomes hidden, whatever hid it. In this branch the window
    // object is kept, and the destructor deletes it.
    if (!platform_.trayAvailable) {
        quit();
        return;
    }
    // A closed window is gone; "Open Kelvarro" builds a new one on the same store.
    mainWindow_->deleteLater();
    // Cleared at once although the deletion waits for the event loop: this runs inside the
    // window's own signal, so it cannot be deleted here, yet openMainWindow() must already see
    // that a new one is needed.
    mainWindow_ = nullptr;
    emit mainWindowChanged();
}

void ApplicationShell::openSettingsWindow()
{
    if (!settingsWindow_) {
        settingsWindow_ = createWindow(QStringLiteral(":/ui/settings/SettingsWindow.qml"));
        if (!settingsWindow_)
            return;
        // Each opening starts again at Services & Priority.
        connect(settingsWindow_, &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible && settingsWindow_) {
                // Deferred for the same reason as for the main window: the signal being handled is
                // the window's own.
                settingsWindow_->deleteLater();
                settingsWindow_ = nullptr;
            }
        });
    }
    present(settingsWindow_);
}

void ApplicationShell::togglePanel(QPoint position)
{
    if (!panel_) {
        panel_ = createWindow(QStringLiteral(":/ui/shell/MenuBarPanel.qml"));
        if (!panel_)
            return;
    }
    // The panel is hidden, not deleted, so the next click shows the same object again.
    if (panel_->isVisible()) {
        panel_->hide();
        return;
    }
    // Below the icon, kept on the screen that holds it.
    QRect area = panel_->screen() ? panel_->screen()->availableGeometry() : QRect();
    // No screen holds a position outside all of them; the area of the panel's own screen then
    // stays in use.
    if (QScreen* screen = QGuiApplication::screenAt(position))
        area = screen->availableGeometry();
    QPoint topLeft(position.x() - panel_->width() / 2, position.y());
    if (!area.isEmpty()) {
        // With an area from 0 to 1919 and a panel 300 wide, an icon at x 1900 gives 1750, clamped
        // to 1619. The inner max keeps the upper bound from falling below the lower one, which
        // std::clamp requires; a panel wider than the screen starts at its left edge.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - panel_->width())));
        // For a bar at the bottom this lifts the panel: y 1079 with a height of 400 and an area
        // ending at 1039 becomes 639.
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - panel_->height())));
    }
    panel_->setPosition(topLeft);
    panel_->show();
    panel_->requestActivate();
}

void ApplicationShell::quit()
{
    emit quitRequested();
}

void ApplicationShell::updateTrayIcon()
{
    const QString symbol = presenter_->trayIconSymbol();
    // `changed` also fires for progress, files and settings, so most calls can leave the icon
    // alone.
    if (symbol == traySymbol_)
        return;
    traySymbol_ = symbol;
    // The symbol is recorded above even without a tray, which keeps trayIconSymbol() current.
    if (tray_)
        tray_->setIcon(QIcon(symbolIconPath(symbol)));
}

void ApplicationShell::createTray()
{
    tray_ = std::make_unique<QSystemTrayIcon>(QIcon(symbolIconPath(traySymbol_)));
    tray_->setToolTip(QStringLiteral("Quorvel Kelvarro"));
    // The menu repeats the panel's commands for desktops that show only menus.
    trayMenu_ = std::make_unique<QMenu>();
    trayMenu_->addAction(QStringLiteral("Open Kelvarro"), this, &ApplicationShell::openMainWindow);
    trayMenu_->addAction(QStringLiteral("Settings…"), this, &ApplicationShell::openSettingsWindow);
    trayMenu_->addAction(QStringLiteral("Quit Kelvarro"), this, &ApplicationShell::quit);
    // The tray icon does not take ownership of the menu; trayMenu_ keeps it alive.
    tray_->setContextMenu(trayMenu_.get());
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click toggles the panel; a request for the context menu arrives with
        // another reason and is ignored here.
        if (reason == QSystemTrayIcon::Trigger) {
            const QRect icon = tray_->geometry();
            // Some desktops do not report where the icon is; the mouse position then stands in for
            // it.
            togglePanel(icon.isValid() ? QPoint(icon.center().x(), icon.bottom()) : QCursor::pos());
        }
    });
    tray_->show();
}

} // namespace kelvarro::ui
