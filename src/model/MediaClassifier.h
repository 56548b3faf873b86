#pragma once

#include "model/Enumerations.h"

#include <QSet>
#include <QString>

#include <optional>

namespace kelvarro {

// Which files are media the system handles, decided by the lower-cased file extension alone.
namespace MediaClassifier {

const QSet<QString>& photos();
const QSet<QString>& raw();
const QSet<QString>& videos();
// Companion files (edits, thumbnails, low-resolution proxies): supported, of kind other.
const QSet<QString>& sidecars();

// The lower-cased text after the last dot of the path's last component; empty without a dot.
QString lowercasedExtension(const QString& path);

// The kind of the file at `path` (a local or phone path), or none for an unsupported file.
std::optional<MediaKind> kindFor(const QString& path);

} // namespace MediaClassifier

} // namespace kelvarro
