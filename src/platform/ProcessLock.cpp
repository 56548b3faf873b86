/*
 * Hands out shared holders of one flock per path, so a repeated request inside the process joins
 * the existing lock while another process is refused without waiting.
 */
#include "platform/ProcessLock.h"

#include "platform/FileSystemError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kelvarro {

ProcessLockHeldError::ProcessLockHeldError(QString message) : message_(std::move(message)), what_(message_.toUtf8()) {}

struct ProcessLock::Held {
    int fd;
    ~Held() { ::close(fd); } // closing the only descriptor releases the lock
};

ProcessLock ProcessLock::acquire(const QString& path, const QString& heldMessage)
{
    static std::mutex mutex;
    // Weak references keep this table from holding a lock alive; an expired entry yields null
    // below and is overwritten by the next successful acquire.
    static std::map<QString, std::weak_ptr<Held>> heldHere;
    const std::lock_guard guard(mutex);
    // A second open of the same file would conflict with our own flock, even within one process.
    if (std::shared_ptr<Held> held = heldHere[path].lock())
        return ProcessLock(std::move(held));

    createFolders(QFileInfo(path).path());
    // Close-on-exec: a child, or a server it starts, must not keep the lock after we are gone.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw FileSystemError(errno, QStringLiteral("Could not open ") + path);
    // Owned from here on, so either throw below closes the descriptor.
    std::shared_ptr<Held> held(new Held{fd});
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Saved before building the message, which may change errno.
        const int error = errno;
        if (error == EWOULDBLOCK)
            throw ProcessLockHeldError(heldMessage);
        throw FileSystemError(error, QStringLiteral("Could not lock ") + path);
    }
    heldHere[path] = held;
    return ProcessLock(std::move(held));
}

} // namespace kelvarro
