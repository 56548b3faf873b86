/*
 * Finds out whether two folders show the same files by making a temporary marker file in one and
 * looking for its name through the other. One entry point tests a pair in both directions and
 * keeps the answer in the object; another makes a single marker and looks for it at, above and
 * below each folder of a list. The marker object has to outlive the lookups, so it stays a local
 * of the function that searches. Creating a path link by link-free step is separate from this and
 * uses no marker.
 */
#include "engine/FolderSeparation.h"

#include "engine/FileServices.h"
#include "engine/TemporaryFiles.h"
#include "platform/FileSystemError.h"
#include "platform/UniqueDescriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvarro {
namespace {

// Whether a marker made in the folder `made` shows in the folder `seen`.
bool markerShows(const QString& made, const QString& seen)
{
    // The lambda only adds the folder's name to a failure. `marker` itself lives to the end of the
    // function, because the file must still be there when the other side is searched.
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
    // Saved at once, since the close that follows may overwrite errno.
    const int error = errno;
    ::close(folder);
    if (result == 0)
        return true;
    // Only a plain "no such entry" counts as not showing; any other failure is thrown, so that an
    // unreadable folder is not taken for a separate one.
    if (error == ENOENT)
        return false;
    throw FileSystemError(error, QStringLiteral("Could not look for a marker file in ") + seen);
}

// Nested deeper than any archive or share layout; a view that shows itself below itself ends here.
constexpr int kMaxWalkDepth = 64;

// Whether the item `name` is in the open folder `folder` (shown as `path`).
bool holds(int folder, const QByteArray& name, const QString& path)
{
    struct stat status {};
    if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    throw FileSystemError(errno, QStringLiteral("Could not look for a marker file in ") + path);
}

// Looks for `name` in every folder below the open folder `folder` (shown as `path`), links not
// followed, each folder once.
bool showsBelow(int folder, const QString& path, const QByteArray& name, int depth,
                std::set<std::pair<dev_t, ino_t>>& seen)
{
    // The first call has depth 1 and looks in folders one level down, so the search reaches 64
    // levels below the start; at depth 65 it gives up with false.
    if (depth > kMaxWalkDepth)
        return false;
    // fdopendir takes over the descriptor it is given and closedir closes it. The duplicate keeps
    // `folder` open for the openat calls made after the listing.
    const int listing = ::dup(folder);
    if (listing < 0)
        throw FileSystemError(errno, QStringLiteral("Could not read the folder ") + path);
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        const int error = errno;
        ::close(listing);
        throw FileSystemError(error, QStringLiteral("Could not read the folder ") + path);
    }
    // Names are collected first and entered after closedir, so the recursion holds one descriptor
    // per level and no open directory stream.
    QList<QByteArray> folders;
    // Our record folder holds no copies, and no view shows through it.
    const QByteArray recordFolder = QFile::encodeName(TemporaryFiles::recordFolderName());
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(entries)) {
        const QByteArray child(entry->d_name);
        if (child == "." || child == "..")
            continue;
        if (child == recordFolder)
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems do not report entry types, so the entry is inspected without following
        // links. One that vanished meanwhile counts as no folder.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status {};
            isFolder = ::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
        }
        if (isFolder)
            folders.append(child);
        errno = 0;
    }
    const int readError = errno;
    ::closedir(entries);
    if (readError != 0)
        throw FileSystemError(readError, QStringLiteral("Could not read the folder ") + path);
    for (const QByteArray& child : folders) {
        const QString childPath = path + QLatin1Char('/') + QFile::decodeName(child);
        // O_NOFOLLOW makes the open fail if the folder was swapped for a link after it was listed.
        const UniqueDescriptor opened(
            ::openat(folder, child.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (opened.get() < 0) {
            // Gone since the listing, turned into a link, or closed to this user: nothing shows there.
            if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EACCES || errno == EPERM)
                continue;
            throw FileSystemError(errno, QStringLiteral("Could not open ") + childPath);
        }
        struct stat status {};
        if (::fstat(opened.get(), &status) != 0)
            throw FileSystemError(errno, QStringLiteral("Could not inspect ") + childPath);
        // A folder reached again under the same device and inode is not walked twice, which also
        // ends loops that keep their numbers.
        if (!seen.insert({status.st_dev, status.st_ino}).second)
            continue;
        // The child itself is checked before its subfolders. The starting folder is never checked
        // here, so the caller must have done that.
        if (holds(opened.get(), name, childPath) || showsBelow(opened.get(), childPath, name, depth + 1, seen))
            return true;
    }
    return false;
}

} // namespace

std::optional<FolderSeparation::Sighting> FolderSeparation::whereMarkerShows(const QString& folder,
                                                                             const QStringList& others)
{
    if (others.isEmpty())
        return std::nullopt;
    TemporaryFiles::Temporary marker = [&] {
        try {
            return TemporaryFiles::Temporary::createFile(folder);
        } catch (const FileSystemError& error) {
            throw FileSystemError(error.code(), QStringLiteral("Could not create a marker file in ") + folder);
        }
    }();
    ::close(marker.takeDescriptor());
    const QByteArray name = QFile::encodeName(QFileInfo(marker.path()).fileName());

    // The first folder in the list that shows the marker wins. Within each, the two short checks
    // (the folder itself, then those above it) come before the walk of everything below.
    for (qsizetype index = 0; index < others.size(); ++index) {
        const QString other = QFileInfo(others[index]).canonicalFilePath();
        if (other.isEmpty())
            continue; // not there: nothing of it shows anywhere
        const UniqueDescriptor opened(::open(QFile::encodeName(other).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (opened.get() < 0)
            throw FileSystemError(errno, QStringLiteral("Could not open ") + other);
        if (holds(opened.get(), name, other))
            return Sighting{index, FolderPlacement::same};
        // Climbs from "/mnt/a/b" to "/mnt/a", "/mnt" and "/", whose parent is itself, which ends
        // the loop. A marker found above means `folder` holds the other one. A parent that cannot
        // be opened is passed over.
        for (QString above = QFileInfo(other).path(); above != other;) {
            const UniqueDescriptor up(::open(QFile::encodeName(above).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (up.get() >= 0 && holds(up.get(), name, above))
                return Sighting{index, FolderPlacement::containing};
            const QString next = QFileInfo(above).path();
            if (next == above)
                break;
            above = next;
        }
        struct stat status {};
        if (::fstat(opened.get(), &status) != 0)
            throw FileSystemError(errno, QStringLiteral("Could not inspect ") + other);
        std::set<std::pair<dev_t, ino_t>> seen{{status.st_dev, status.st_ino}};
        if (showsBelow(opened.get(), other, name, 1, seen))
            return Sighting{index, FolderPlacement::inside};
    }
    return std::nullopt;
}

bool FolderSeparation::areApart(const QString& folder, const QString& other)
{
    // Cleaned so that "/a/b/" and "/a/b" share one entry in `proven_`.
    const QString a = QDir::cleanPath(folder);
    const QString b = QDir::cleanPath(other);
    const auto known = proven_.find({a, b});
    if (known != proven_.end())
        return known->second;
    const std::optional<FileIdentity> identity = fileIdentity(a);
    // The order matters: equal text or equal identity settles it before any marker is written.
    // When no identity is known, the markers decide, one in each direction. If a marker check
    // throws, nothing is stored and the next call tries again.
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
            // EEXIST is accepted because another process may have created the name since the
            // lstat; the second lstat then shows what is really there, which may be a link or a
            // file.
            if (::mkdir(native.constData(), 0777) != 0 && errno != EEXIST)
                throw FileSystemError(errno, QStringLiteral("Could not create folder ") + path);
            if (::lstat(native.constData(), &status) != 0)
                throw FileSystemError(errno, QStringLiteral("Could not inspect ") + path);
        }
        // lstat describes the link and not its target, so nothing gets created behind it. Folders
        // already made on the way stay.
        if (S_ISLNK(status.st_mode))
            return path;
        if (!S_ISDIR(status.st_mode))
            throw FileSystemError(ENOTDIR, QStringLiteral("Could not create folder ") + path);
    }
    return std::nullopt;
}

} // namespace kelvarro
