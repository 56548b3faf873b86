#pragma once

#include "platform/Clock.h"
#include "ui/common/UiContext.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QQmlApplicationEngine;
#include <QQuickWindow>
class QSystemTrayIcon;
class QMenu;

namespace kelvarro {
class AppStore;
}

namespace kelvarro::ui {

class DeviceRowsModel;
class RecentSessionsModel;
class SettingsSections;
class ShellPresenter;

// The application's three scenes on the one store: the main window, the tray icon with its
// panel, and the settings window. The store is the caller's and outlives every window: closing
// the main window and opening it again builds a new window on the same store.
//
// Without a tray (no status-notifier host) closing the main window quits, since nothing else
// would bring it back.
class ApplicationShell final : public QObject, public WindowController {
    Q_OBJECT
public:
    struct Platform {
        const Clock* clock = &Clock::system();
        UrlOpener* urlOpener = nullptr;     // the desktop's when absent
        FileChooser* fileChooser = nullptr; // the toolkit's dialogs when absent
        bool trayAvailable = false;
        QLocale locale = QLocale();
        QTimeZone timeZone = QTimeZone::systemTimeZone();
    };

    ApplicationShell(AppStore& store, Platform platform, QObject* parent = nullptr);
    ~ApplicationShell() override;

    // Shows the main window and, where a tray exists, the tray icon.
    void start();

    QQmlApplicationEngine& engine() { return *engine_; }
    UiContext& context() { return *context_; }
    ShellPresenter& presenter() { return *presenter_; }
    QQuickWindow* mainWindow() const { return mainWindow_; }
    QQuickWindow* settingsWindow() const { return settingsWindow_; }
    QQuickWindow* panel() const { return panel_; }
    // The symbol the tray icon shows now.
    QString trayIconSymbol() const { return traySymbol_; }
    bool trayAvailable() const { return platform_.trayAvailable; }

    // Shows the panel at `position` (the tray icon's place), or hides it when shown.
    void togglePanel(QPoint position);

    void openMainWindow() override;
    void openSettingsWindow() override;
    // Asks the application to end (`quitRequested`); the store writes its pending saves when it
    // is destroyed.
    void quit() override;

signals:
    void quitRequested();
    void mainWindowChanged();

private:
    QQuickWindow* createWindow(const QString& qrcPath);
    void mainWindowClosed();
    void updateTrayIcon();
    void createTray();

    AppStore& store_;
    Platform platform_;
    std::unique_ptr<UrlOpener> ownOpener_;
    std::unique_ptr<FileChooser> ownChooser_;
    std::unique_ptr<UiContext> context_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    std::unique_ptr<ShellPresenter> presenter_;
    std::unique_ptr<DeviceRowsModel> deviceRows_;
    std::unique_ptr<RecentSessionsModel> recentSessions_;
    std::unique_ptr<SettingsSections> settingsSections_;
    QPointer<QQuickWindow> mainWindow_;
    QPointer<QQuickWindow> settingsWindow_;
    QPointer<QQuickWindow> panel_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QMenu> trayMenu_;
    QString traySymbol_;
};

} // namespace kelvarro::ui
