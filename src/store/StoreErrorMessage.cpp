#include "store/StoreErrorMessage.h"

#include "catchup/ServiceReprocessor.h"
#include "engine/ErrorMessage.h"
#include "platform/JsonReader.h"
#include "services/CloudErrorMessage.h"

namespace kelvarro {

QString storeErrorMessage(const std::exception& error)
{
    if (const std::optional<QString> message = cloudErrorMessage(error))
        return *message;
    if (const auto* catchUp = dynamic_cast<const ServiceReprocessError*>(&error))
        return catchUp->message();
    if (dynamic_cast<const JsonDecodeError*>(&error))
        return QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
    return userFacingMessage(error);
}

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
