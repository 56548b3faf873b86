#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace kelvarro {

// The user-facing message of the cloud clients' own errors (GooglePhotosError, FlickrError,
// HttpTransportError); none for any other error, whose message its own layer gives.
std::optional<QString> cloudErrorMessage(const std::exception& error);

} // namespace kelvarro
