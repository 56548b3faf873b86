/*
 * Wraps folder and file calls so that a failure surfaces as an exception carrying the path and the
 * system's reason; createPrivateFileIfMissing and restrictToOwner report nothing instead. Private
 * folders and files get their mode at creation, while restrictToOwner narrows what already exists.
 */
#include "platform/FileSystemError.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>

#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvarro {

// what_ is built from message_, so message_ must stay declared before it; what() points into these
// stored bytes.
FileSystemError::FileSystemError(std::error_code code, const QString& context)
    : code_(code), message_(context + QStringLiteral(": ") + QString::fromStdString(code.message())),
      what_(message_.toUtf8())
{
}

FileSystemError::FileSystemError(int errorNumber, const QString& context)
    : FileSystemError(std::error_code(errorNumber, std::generic_category()), context)
{
}

void createFolders(const QString& folder)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
    if (error)
        throw FileSystemError(error, QStringLiteral("Could not create folder ") + folder);
}

void createPrivateFolders(const QString& folder)
{
    namespace fs = std::filesystem;
    const fs::path path(QFile::encodeName(folder).toStdString());
    std::vector<fs::path> missing;
    std::error_code error;
    // With only /a present, /a/b/c collects /a/b/c, then /a/b. The root is its own parent, hence
    // the break.
    for (fs::path each = path; !each.empty() && !fs::exists(fs::status(each, error)); each = each.parent_path()) {
        missing.push_back(each);
        if (each == each.parent_path())
            break;
    }
    // Parents first. mkdir applies the umask to 0700 too, which leaves it as it is unless the
    // umask takes the owner's own access away.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) == 0)
            continue;
        const int code = errno;
        if (code != EEXIST) // another thread's folder is fine
            throw FileSystemError(code, QStringLiteral("Could not create folder ") + folder);
    }
    // EEXIST also comes from a plain file in the way, which this check turns into an error.
    if (!fs::is_directory(path, error))
        throw FileSystemError(error ? error : std::make_error_code(std::errc::not_a_directory),
                              QStringLiteral("Could not create folder ") + folder);
}

void createPrivateFileIfMissing(const QString& path)
{
    // O_EXCL leaves an existing file untouched, and the mode applies from the moment of creation.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

void restrictToOwner(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0 || info.st_uid != ::geteuid())
        return;
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return;
    const mode_t mode = info.st_mode & 07777;
    // Mode 0644 becomes 0600 and 0750 becomes 0700; the owner's bits stay.
    if ((mode & 077) != 0)
        ::chmod(name.constData(), mode & ~mode_t(077));
}

void replaceFileAtomically(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    // Cleared so that an older error is not reported; a failure that sets no errno becomes EIO.
    errno = 0;
    const bool written = file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
    if (!written)
        throw FileSystemError(errno != 0 ? errno : EIO, QStringLiteral("Could not write ") + path);
}

} // namespace kelvarro
