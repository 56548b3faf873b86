#pragma once

#include "ui/common/ViewObjects.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace kelvarro {
class AppStore;
}

namespace kelvarro::ui {

// What the dashboard, the menu-bar panel and the tray icon show of the store, as `Shell`. Every
// value is derived from the store when read; `changed` follows every change of what they read.
// The newest session as the menu-bar panel names it; empty without sessions.
struct LastBackupLine {
    Q_GADGET
    QML_VALUE_TYPE(lastBackupLine)
    Q_PROPERTY(QString deviceName MEMBER deviceName)
    Q_PROPERTY(QString verifiedText MEMBER verifiedText)
public:
    QString deviceName;
    QString verifiedText;
};

class ShellPresenter final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Shell)
    QML_SINGLETON
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY changed)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY changed)
    Q_PROPERTY(QString panelStatusLine READ panelStatusLine NOTIFY changed)
    Q_PROPERTY(QString trayIconSymbol READ trayIconSymbol NOTIFY changed)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool showsSetupCard READ showsSetupCard NOTIFY changed)
    Q_PROPERTY(QStringList configurationWarnings READ configurationWarnings NOTIFY changed)
    Q_PROPERTY(bool showsAdbNotice READ showsAdbNotice CONSTANT)
    Q_PROPERTY(QString adbNoticeText READ adbNoticeText CONSTANT)
    Q_PROPERTY(QString adbNoticeMarkup READ adbNoticeMarkup CONSTANT)
    Q_PROPERTY(bool hasSessions READ hasSessions NOTIFY changed)
    Q_PROPERTY(bool hasDevices READ hasDevices NOTIFY changed)
    Q_PROPERTY(bool showsCacheNotice READ showsCacheNotice NOTIFY changed)
    Q_PROPERTY(QString cacheNoticeText READ cacheNoticeText NOTIFY changed)
    Q_PROPERTY(QString archiveLeftBehindNote READ archiveLeftBehindNote NOTIFY changed)
    Q_PROPERTY(kelvarro::ui::LastBackupLine lastBackup READ lastBackup NOTIFY changed)

public:
    static ShellPresenter* create(QQmlEngine* engine, QJSEngine*) { return viewObject<ShellPresenter>(engine); }
    ShellPresenter(AppStore& store, QObject* parent = nullptr);

    QString statusText() const;
    QString statusSymbol() const;
    QString statusMessage() const;
    QString panelStatusLine() const;
    QString trayIconSymbol() const;
    bool showsProgress() const;
    double progress() const;
    bool showsSetupCard() const;
    QStringList configurationWarnings() const;
    bool showsAdbNotice() const;
    // The notice's explanation with the command as plain text, and with the command marked up.
    static QString adbNoticeText();
    static QString adbNoticeMarkup();
    bool hasSessions() const;
    bool hasDevices() const;
    bool showsCacheNotice() const;
    QString cacheNoticeText() const;
    // What earlier archive folders keep that the current one lacks; empty when nothing or dismissed.
    QString archiveLeftBehindNote() const;
    Q_INVOKABLE void dismissArchiveLeftBehindNote();
    LastBackupLine lastBackup() const;

    // A new discovery of the connected phones, as a phone's page starts it.
    Q_INVOKABLE void probeAgain();

signals:
    void changed();

private:
    AppStore& store_;
};

} // namespace kelvarro::ui
