/*
 * Tries the three cloud error classes in turn with pointer casts, which give null on a mismatch
 * instead of throwing, so an error of another class falls through to nullopt.
 */
#include "services/CloudErrorMessage.h"

#include "services/FlickrError.h"
#include "services/GooglePhotosError.h"
#include "services/HttpClient.h"

namespace kelvarro {

std::optional<QString> cloudErrorMessage(const std::exception& error)
{
    if (const auto* google = dynamic_cast<const GooglePhotosError*>(&error))
        return google->message();
    if (const auto* flickr = dynamic_cast<const FlickrError*>(&error))
        return flickr->message();
    if (const auto* transport = dynamic_cast<const HttpTransportError*>(&error))
        return transport->message();
    return std::nullopt;
}

} // namespace kelvarro
