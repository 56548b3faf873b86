#include "engine/FolderSeparation.h"

#include "engine/FileServices.h"
#include "engine/TemporaryFiles.h"
#include "platform/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvarro {
namespace {

// Whether a marker made in the folder `made` shows in the folder `seen`.
bool markerShows(const QString& made, const QString& seen)
{
    TemporaryFiles::Temporary marker = [&] {
        try {
            return TemporaryFiles::Temporary::createFile(made);
        } catch (const FileSystemError& error) {
            throw FileSystemError(error.code(), QStringLiteral("Could not create a marker file in ") + made);
        }
    }();
    ::close(marker.takeDescriptor());
    const QString name = QFileInfo(marker.path()).fileName();

    // Looked up through a fresh open of the folder, which makes a network file system look again.
    const int folder = ::open(QFile::encodeName(seen).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        throw FileSystemError(errno, QStringLiteral("Could not open ") + seen);
    struct stat status {};
    const int result = ::fstatat(folder, QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW);
    const int error = errno;
    ::close(folder);
    if (result == 0)
        return true;
    if (error == ENOENT)
        return false;
    throw FileSystemError(error, QStringLiteral("Could not look for a marker file in ") + seen);
}

} // namespace

bool FolderSeparation::areApart(const QString& folder, const QString& other)
{
    const QString a = QDir::cleanPath(folder);
    const QString b = QDir::cleanPath(other);
    const auto known = proven_.find({a, b});
    if (known != proven_.end())
        return known->second;
    const std::optional<FileIdentity> identity = fileIdentity(a);
    const bool apart = a != b && !(identity && identity == fileIdentity(b)) && !markerShows(b, a) && !markerShows(a, b);
    proven_[{a, b}] = apart;
    proven_[{b, a}] = apart;
    return apart;
}

std::optional<QString> FolderSeparation::createWithoutLinks(const QString& root, const QString& relative)
{
    QString path = QDir::cleanPath(root);
    for (const QString& name : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + name;
        const QByteArray native = QFile::encodeName(path);
        struct stat status {};
        if (::lstat(native.constData(), &status) != 0) {
            if (errno != ENOENT)
                throw FileSystemError(errno, QStringLiteral("Could not inspect ") + path);
            if (::mkdir(native.constData(), 0777) != 0 && errno != EEXIST)
                throw FileSystemError(errno, QStringLiteral("Could not create folder ") + path);
            if (::lstat(native.constData(), &status) != 0)
                throw FileSystemError(errno, QStringLiteral("Could not inspect ") + path);
        }
        if (S_ISLNK(status.st_mode))
            return path;
        if (!S_ISDIR(status.st_mode))
            throw FileSystemError(ENOTDIR, QStringLiteral("Could not create folder ") + path);
    }
    return std::nullopt;
}

} // namespace kelvarro
