#pragma once

#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace kelvarro {

// The user-facing message of any error that reaches the store from a component: the cloud
// clients', the catch-up's and the engine's own messages; a client file that is no JSON of the
// expected form reads as the platform decoder's message.
QString storeErrorMessage(const std::exception& error);

// The activation address of a disabled Google API as it may be offered to the user: only an https
// address on Google's own console; anything else gives none.
std::optional<QUrl> offeredActivationURL(const QString& address);

} // namespace kelvarro
