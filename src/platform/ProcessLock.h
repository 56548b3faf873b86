#pragma once

#include "platform/UserFacingError.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <memory>

namespace kelvarro {

// Another process holds the lock that was asked for.
class ProcessLockHeldError : public UserFacingError {
public:
    explicit ProcessLockHeldError(QString message);
    QString message() const override { return message_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    QString message_;
    QByteArray what_;
};

// An exclusive lock (flock) on one file, held by this process while any of its holders lives.
// Holders in this process share it, so work of one process may overlap itself; another process
// that asks for the same file is refused at once. The system drops the lock when the process
// dies, however it dies, so a killed run never leaves it behind.
class ProcessLock {
public:
    // Creates the file and its folder when missing. Throws ProcessLockHeldError with `heldMessage`
    // when another process holds the lock, FileSystemError when the file cannot be opened.
    static ProcessLock acquire(const QString& path, const QString& heldMessage);

private:
    struct Held;
    explicit ProcessLock(std::shared_ptr<Held> held) : held_(std::move(held)) {}

    std::shared_ptr<Held> held_;
};

} // namespace kelvarro
