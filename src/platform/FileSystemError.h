#pragma once

#include "platform/UserFacingError.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <system_error>

namespace kelvarro {

// A failed file-system call: what was attempted, on which path, and the system's own reason.
class FileSystemError : public UserFacingError {
public:
    // `context` says what failed and where, e.g. "Could not open /a/b"; the system's text
    // for `code` is appended after a colon.
    FileSystemError(std::error_code code, const QString& context);

    FileSystemError(int errorNumber, const QString& context);

    std::error_code code() const { return code_; }
    QString message() const override { return message_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    std::error_code code_;
    QString message_;
    QByteArray what_;
};

// Creates `folder` with every missing parent; an existing folder is fine. Throws FileSystemError.
void createFolders(const QString& folder);

// As createFolders, but every folder it creates is open to its owner alone (0700), whatever the
// umask. Existing folders keep their mode. Throws FileSystemError.
void createPrivateFolders(const QString& folder);

// Creates an empty file at `path` that only its owner may read and write (0600), unless something
// is there already. A failure is left for the caller's own open of the file to report.
void createPrivateFileIfMissing(const QString& path);

// Takes group and others' access away from the file or folder at `path` (a symbolic link is
// followed) when it is ours, a regular file or a folder, and open to them. Anything else is left
// as it is; so is whatever fails.
void restrictToOwner(const QString& path);

// Replaces the file at `path` with `data` as a whole (a temporary file renamed over it), so a
// failed write leaves the previous file as it was. Throws FileSystemError.
void replaceFileAtomically(const QString& path, const QByteArray& data);

} // namespace kelvarro
