#pragma once

#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace kelvarro {

// What an Android operation's error tells the user. A phone that adb reports gone is named and
// said to be disconnected, whichever command found it gone; any other error gives its own message.
struct OperationFailure {
    QString message;
    bool phoneGone = false;
};
OperationFailure describeFailure(const std::exception& error, const QString& deviceName);

// The activation address of a disabled Google API as it may be offered to the user: only an https
// address on Google's own console; anything else gives none.
std::optional<QUrl> offeredActivationURL(const QString& address);

} // namespace kelvarro
