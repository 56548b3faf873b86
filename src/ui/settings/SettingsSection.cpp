/*
 * Maps each settings section to its icon and to the URL of its QML pane, and serves both to the
 * sidebar as rows. The section's raw text links the two sides: a row carries it as its title, and
 * paneFor turns it back into a section. Rows are built anew from the case list on each call, so
 * nothing is cached here.
 */
#include "ui/settings/SettingsSection.h"

namespace kelvarro::ui {

QString settingsSectionIcon(SettingsSection section)
{
    switch (section) {
    case SettingsSection::general:
        return QStringLiteral("gear");
    case SettingsSection::services:
        return QStringLiteral("point.3.connected.trianglepath.dotted");
    case SettingsSection::videoProcessing:
        return QStringLiteral("film.stack");
    case SettingsSection::destinations:
        return QStringLiteral("externaldrive");
    case SettingsSection::networkStorage:
        return QStringLiteral("network");
    case SettingsSection::offlineCache:
        return QStringLiteral("internaldrive");
    case SettingsSection::coordination:
        return QStringLiteral("point.3.filled.connected.trianglepath.dotted");
    case SettingsSection::safety:
        return QStringLiteral("lock.shield");
    case SettingsSection::about:
        return QStringLiteral("info.circle");
    }
    // Reached only by a value outside the enumerators. Leaving out a default label lets the
    // compiler warn when a new section has no case.
    return {};
}

QString settingsSectionPane(SettingsSection section)
{
    switch (section) {
    case SettingsSection::general:
        return QStringLiteral("GeneralSettingsView");
    case SettingsSection::services:
        return QStringLiteral("ServicesSettingsView");
    case SettingsSection::videoProcessing:
        return QStringLiteral("VideoProcessingSettingsView");
    case SettingsSection::destinations:
        return QStringLiteral("DestinationsSettingsView");
    case SettingsSection::networkStorage:
        return QStringLiteral("NASConnectionsSettingsView");
    case SettingsSection::offlineCache:
        return QStringLiteral("OfflineCacheSettingsView");
    case SettingsSection::coordination:
        return QStringLiteral("CoordinationSettingsView");
    case SettingsSection::safety:
        return QStringLiteral("SafetySettingsView");
    case SettingsSection::about:
        return QStringLiteral("AboutView");
    }
    return {};
}

namespace {

// The general section, for instance, gives qrc:/ui/settings/GeneralSettingsView.qml, so a name in
// settingsSectionPane must match its resource file exactly.
QUrl paneUrl(SettingsSection section)
{
    return QUrl(QStringLiteral("qrc:/ui/settings/%1.qml").arg(settingsSectionPane(section)));
}

} // namespace

QList<SettingsSectionRow> SettingsSections::all() const
{
    QList<SettingsSectionRow> sections;
    for (SettingsSection section : allCases<SettingsSection>())
        sections.append({rawValue(section), settingsSectionIcon(section), paneUrl(section)});
    return sections;
}

QString SettingsSections::initial() const
{
    // A raw text that paneFor accepts, here "Services & Priority", which is the second row and not
    // the first.
    return rawValue(SettingsSection::services);
}

QUrl SettingsSections::paneFor(const QString& title) const
{
    // The fallback is the same section that initial() names; change both together.
    return paneUrl(fromRawValue<SettingsSection>(title).value_or(SettingsSection::services));
}

} // namespace kelvarro::ui
