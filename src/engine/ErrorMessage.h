#pragma once

#include <QString>

#include <exception>

namespace kelvarro {

// The user-facing message of any error the engine raises or passes on: the message of the
// system's own error types, otherwise the error's own description.
QString userFacingMessage(const std::exception& error);

} // namespace kelvarro
