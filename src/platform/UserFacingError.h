#pragma once

#include <QString>

#include <exception>

namespace kelvarro {

// The base of the system's own errors. `message()` is the text a person reads in the window, an
// event or a result; `what()` keeps a text for logs (the same one, except where a class says).
class UserFacingError : public std::exception {
public:
    virtual QString message() const = 0;
};

// The user-facing message of any error: the message of the system's own errors, otherwise the
// error's own description.
QString userFacingMessage(const std::exception& error);

} // namespace kelvarro
