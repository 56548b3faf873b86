#pragma once

#include "model/RawEnum.h"
#include "ui/common/ViewObjects.h"

#include <QList>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace kelvarro::ui {

// The sections of the settings sidebar, in its order; the raw text is the title and the identity.
enum class SettingsSection {
    general,
    services,
    videoProcessing,
    destinations,
    networkStorage,
    offlineCache,
    coordination,
    safety,
    about
};

// The section's icon (a symbol name) and the QML file of its pane (qrc:/ui/settings/<name>.qml).
QString settingsSectionIcon(SettingsSection section);
QString settingsSectionPane(SettingsSection section);

// One row of the settings sidebar.
struct SettingsSectionRow {
    Q_GADGET
    QML_VALUE_TYPE(settingsSectionRow)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString icon MEMBER icon)
    Q_PROPERTY(QUrl pane MEMBER pane)
public:
    QString title;
    QString icon;
    QUrl pane;
};

// The sections for QML, as `SettingsSections`.
class SettingsSections final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SettingsSections)
    QML_SINGLETON
    // In sidebar order.
    Q_PROPERTY(QList<kelvarro::ui::SettingsSectionRow> all READ all CONSTANT)
    Q_PROPERTY(QString initial READ initial CONSTANT)
public:
    static SettingsSections* create(QQmlEngine* engine, QJSEngine*) { return viewObject<SettingsSections>(engine); }
    using QObject::QObject;
    QList<SettingsSectionRow> all() const;
    QString initial() const;
    // The pane of the section with that exact title; the Services & Priority pane for any other
    // text (no section selected).
    Q_INVOKABLE QUrl paneFor(const QString& title) const;
};

} // namespace kelvarro::ui

namespace kelvarro {

template <>
struct RawEnumTraits<ui::SettingsSection> {
    static constexpr std::array cases{
        ui::SettingsSection::general,      ui::SettingsSection::services,       ui::SettingsSection::videoProcessing,
        ui::SettingsSection::destinations, ui::SettingsSection::networkStorage, ui::SettingsSection::offlineCache,
        ui::SettingsSection::coordination, ui::SettingsSection::safety,         ui::SettingsSection::about};
    static constexpr std::array rawTexts{
        "General",       "Services & Priority", "Video Processing", "Destinations", "NAS Connections",
        "Offline Cache", "Coordination",        "Safety",           "About"};
    static constexpr bool listsAllCases = true;
    static constexpr bool identifiedByRawText = true;
};

} // namespace kelvarro
