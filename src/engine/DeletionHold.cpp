/*
 * Keeps the hold as a file whose mere existence is the state: isPlaced() never looks at its
 * contents. Placing and lifting both end by flushing the folder, since the entry in the folder is
 * what has to survive a crash.
 */
#include "engine/DeletionHold.h"

#include "platform/FileSystemError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvarro {
namespace {

// Makes a rename or removal in `folder` last through a crash.
void flushFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw FileSystemError(errno, QStringLiteral("Could not open ") + folder);
    const int result = ::fsync(fd);
    // Saved before close(), which may change errno.
    const int error = errno;
    ::close(fd);
    if (result != 0)
        throw FileSystemError(error, QStringLiteral("Could not flush ") + folder);
}

} // namespace

QString DeletionHold::path(const QString& applicationSupport)
{
    return applicationSupport + QStringLiteral("/deletion-held-until-settings-are-saved");
}

void DeletionHold::place(const QString& applicationSupport)
{
    replaceFileAtomically(path(applicationSupport),
                          "The saved settings could not be read. Deletion stays blocked until the settings "
                          "are changed and saved in the application's settings window.\n");
    flushFolder(applicationSupport);
}

void DeletionHold::lift(const QString& applicationSupport)
{
    // A file already gone is no error, and the folder is flushed even then, so calling this again
    // after a failed flush still completes the lift.
    if (::unlink(QFile::encodeName(path(applicationSupport)).constData()) != 0 && errno != ENOENT)
        throw FileSystemError(errno, QStringLiteral("Could not remove ") + path(applicationSupport));
    flushFolder(applicationSupport);
}

bool DeletionHold::isPlaced(const QString& applicationSupport)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path(applicationSupport)).constData(), &status) == 0)
        return true;
    // Only ENOENT proves there is no hold. With EACCES, for example, the answer is true and
    // deletion stays held.
    return errno != ENOENT;
}

QString DeletionHold::reason()
{
    return QStringLiteral("the saved settings could not be read and the defaults are in use; change the settings "
                          "in the Settings window to allow deletion again");
}

} // namespace kelvarro
