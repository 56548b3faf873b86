#pragma once

#include <QString>

#include <exception>

namespace kelvarro {

// Thrown by an operation that stopped because its task's stop token was triggered.
class CancellationError : public std::exception {
public:
    QString message() const { return QStringLiteral("The operation was cancelled"); }
    const char* what() const noexcept override { return "The operation was cancelled"; }
};

} // namespace kelvarro
