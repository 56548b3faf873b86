#pragma once

#include "model/Enumerations.h"

#include <QString>

#include <optional>

namespace kelvarro::ui {

// The dashboard's status line: the idle and review sentences, else the current file as it is
// (an empty one included), else the status's raw text.
QString dashboardStatusMessage(BackupStatus status, const std::optional<QString>& currentFile);

// The status badge's icon.
QString statusBadgeSymbol(BackupStatus status);

// The tray icon's symbol.
QString trayIconSymbol(BackupStatus status);

// The menu-bar panel's status line: "No active backups" when idle, else the raw text.
QString panelStatusLine(BackupStatus status);

} // namespace kelvarro::ui
