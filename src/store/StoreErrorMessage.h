#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace kelvarro {

// The activation address of a disabled Google API as it may be offered to the user: only an https
// address on Google's own console; anything else gives none.
std::optional<QUrl> offeredActivationURL(const QString& address);

} // namespace kelvarro
