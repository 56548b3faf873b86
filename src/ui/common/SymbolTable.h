#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

namespace kelvarro::ui {

// The one table from the system symbol names the views use ("checkmark.circle.fill") to an icon of
// the Adwaita symbolic set (Debian's adwaita-icon-theme). Every view draws a symbol through it.

// The icon's file name below the theme's scalable folder ("emblems/emblem-default-symbolic.svg");
// empty for a name the table does not know.
QString symbolIconFile(const QString& symbol);

// The icon file on this machine, found through the data folders; empty when the name is unknown or
// the theme is not installed.
QString symbolIconPath(const QString& symbol);

// The symbol's icon at `size`, every pixel of its shape in `color`; a null image when the
// symbol or its icon file is missing.
QImage symbolImage(const QString& symbol, QSize size, const QColor& color);

// Every symbol name of the table.
QStringList knownSymbols();

} // namespace kelvarro::ui
