#pragma once

#include "platform/UserFacingError.h"

#include <QString>

#include <exception>

namespace kelvarro {

// Thrown by an operation that stopped because its task's stop token was triggered.
class CancellationError : public UserFacingError {
public:
    QString message() const override { return QStringLiteral("The operation was cancelled"); }
    const char* what() const noexcept override { return "The operation was cancelled"; }
};

} // namespace kelvarro
