/*
 * Maps a backup status to the wording and symbol names of the dashboard, the status badge, the
 * tray icon and the menu-bar panel, as pure functions without shared state.
 */
#include "ui/shell/StatusTexts.h"

namespace kelvarro::ui {

QString dashboardStatusMessage(BackupStatus status, const std::optional<QString>& currentFile)
{
    if (status == BackupStatus::idle)
        return QStringLiteral("Monitoring for camera media");
    if (status == BackupStatus::review)
        return QStringLiteral("A verified backup is ready for review");
    // Reached only after idle and review have returned, so a file name left over from a finished
    // run cannot hide those two sentences.
    if (currentFile)
        return *currentFile;
    return rawValue(status);
}

QString statusBadgeSymbol(BackupStatus status)
{
    switch (status) {
    case BackupStatus::idle:
        return QStringLiteral("checkmark.circle.fill");
    case BackupStatus::failed:
        return QStringLiteral("exclamationmark.triangle.fill");
    // The states listed without a result of their own share the circling arrows below; naming them
    // instead of using a default lets the compiler notice a new status.
    case BackupStatus::scanning:
    case BackupStatus::backingUp:
    case BackupStatus::verifying:
    case BackupStatus::review:
        break;
    }
    return QStringLiteral("arrow.triangle.2.circlepath");
}

QString trayIconSymbol(BackupStatus status)
{
    switch (status) {
    case BackupStatus::idle:
        return QStringLiteral("camera");
    case BackupStatus::review:
        return QStringLiteral("checkmark.circle");
    case BackupStatus::failed:
        return QStringLiteral("exclamationmark.triangle");
    case BackupStatus::scanning:
    case BackupStatus::backingUp:
    case BackupStatus::verifying:
        break;
    }
    return QStringLiteral("arrow.triangle.2.circlepath");
}

QString panelStatusLine(BackupStatus status)
{
    return status == BackupStatus::idle ? QStringLiteral("No active backups") : rawValue(status);
}

} // namespace kelvarro::ui
