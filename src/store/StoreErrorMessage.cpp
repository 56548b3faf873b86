#include "store/StoreErrorMessage.h"

namespace kelvarro {

std::optional<QUrl> offeredActivationURL(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString host = url.host();
    if (url.isValid() && url.scheme() == QStringLiteral("https") && url.userInfo().isEmpty() &&
        (url.port() == -1 || url.port() == 443) &&
        (host == QStringLiteral("console.cloud.google.com") || host == QStringLiteral("console.developers.google.com")))
        return url;
    return std::nullopt;
}

} // namespace kelvarro
