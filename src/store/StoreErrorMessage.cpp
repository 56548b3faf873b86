/*
 * Chooses the text an Android failure shows and decides whether an activation address may be
 * offered as a link.
 */
#include "store/StoreErrorMessage.h"

#include "android/ADBAdapter.h"
#include "platform/UserFacingError.h"

namespace kelvarro {

OperationFailure describeFailure(const std::exception& error, const QString& deviceName)
{
    if (ADBError::isDeviceMissing(error))
        return {QStringLiteral("%1 was disconnected; reconnect it, unlock it and press Probe Again").arg(deviceName),
                true};
    return {userFacingMessage(error), false};
}

std::optional<QUrl> offeredActivationURL(const QString& address)
{
    // StrictMode rejects malformed input instead of repairing it, so the checks below judge the
    // address as written.
    const QUrl url(address, QUrl::StrictMode);
    const QString host = url.host();
    // Port -1 means none was given; the host must match in full.
    if (url.isValid() && url.scheme() == QStringLiteral("https") && url.userInfo().isEmpty() &&
        (url.port() == -1 || url.port() == 443) &&
        (host == QStringLiteral("console.cloud.google.com") || host == QStringLiteral("console.developers.google.com")))
        return url;
    return std::nullopt;
}

} // namespace kelvarro
