#pragma once

#include "ui/common/BugReport.h"
#include "ui/common/Formatters.h"
#include "ui/common/PlatformSeams.h"
#include "ui/common/SessionSummary.h"
#include "ui/common/ViewObjects.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QQuickItem;

namespace kelvarro::ui {

// Chooses the views' controls: Fusion's, which assistive technology can press and toggle as a
// click does, which show a ring while they have the keyboard focus and whose texts take no "&"
// for a mnemonic. Call before the first window is built.
void useControlsStyle();

// What the views reach of the platform, callable from QML as `Ui`, and the store, for the pages'
// presenters (`Ui.store`) and the history (`Ui.sessions`).
class UiActions final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Ui)
    QML_SINGLETON
    Q_PROPERTY(QObject* store READ store CONSTANT)
    Q_PROPERTY(QAbstractItemModel* sessions READ sessions CONSTANT)
public:
    static UiActions* create(QQmlEngine* engine, QJSEngine*) { return viewObject<UiActions>(engine); }

    UiActions(QObject& store, QAbstractItemModel& sessions, UrlOpener& opener, FileChooser& chooser,
              WindowController& windows, QObject* parent = nullptr);

    QObject* store() const { return &store_; }
    QAbstractItemModel* sessions() const { return &sessions_; }

    Q_INVOKABLE void openUrl(const QUrl& url);
    // The chosen path, or null when the user cancelled.
    Q_INVOKABLE QVariant chooseFolder(const QString& title, const QString& startFolder);
    Q_INVOKABLE QVariant chooseFile(const QString& title, const QStringList& nameFilters, const QString& startFolder);
    Q_INVOKABLE void openMainWindow();
    Q_INVOKABLE void openSettingsWindow();
    Q_INVOKABLE void quit();
    // Scroll the pages around `item` so that it shows, once the layouts have placed it: the
    // least that shows it, or with its top at the top of the view.
    Q_INVOKABLE void scrollIntoView(QQuickItem* item);
    Q_INVOKABLE void showAtTop(QQuickItem* item);

private:
    QObject& store_;
    QAbstractItemModel& sessions_;
    UrlOpener& opener_;
    FileChooser& chooser_;
    WindowController& windows_;
};

// The objects every view finds in its engine: `Ui` (UiActions), `Format` (Formatters), `Widgets`
// (the shared session and device widgets) and `Links` (version and bug-report link). Pages add
// their presenters beside them.
class UiContext final : public QObject {
    Q_OBJECT
public:
    // `sessionIsRunning` tells the session of `sessions` that a backup run still writes.
    UiContext(QObject& store, QAbstractItemModel& sessions, std::function<bool(const QUuid&)> sessionIsRunning,
              const Clock& clock, UrlOpener& opener, FileChooser& chooser, WindowController& windows,
              QLocale locale = QLocale(), QTimeZone zone = QTimeZone::systemTimeZone(), QObject* parent = nullptr);

    // Installs the items' descriptions for assistive technology, the controls style's import path
    // and hands the objects above to `engine`.
    void install(QQmlEngine& engine);

    Formatters& formatters() { return formatters_; }
    const Formatters& formatters() const { return formatters_; }
    UiActions& actions() { return actions_; }
    const SessionWidgets& widgets() const { return widgets_; }

private:
    Formatters formatters_;
    SessionWidgets widgets_;
    UiActions actions_;
    Links links_;
};

} // namespace kelvarro::ui
