#pragma once

// Permission bits of files and folders, and a umask for the length of a test.

#include <QFile>
#include <QString>

#include <optional>
#include <string>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvarro::testing {

// The permission bits of `path` (of its target, for a symbolic link) in octal, as in "600";
// "missing" when nothing is there. Text, so that a failed comparison reads as a mode.
inline std::string modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return "missing";
    return QString::number(info.st_mode & 07777, 8).toStdString();
}

inline bool setMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// The process's umask while it lives. The umask is the whole process's: set it before the code
// under test starts threads.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

// A file or folder that cannot be written while this lives, for root as well: its write bits are
// cleared and, for root (whom modes do not stop), the file system's immutable flag is set, as
// `chattr +i` does. Both are undone at the end. `held()` is false where neither holds.
class ReadOnlyPath {
public:
    explicit ReadOnlyPath(const QString& path) : path_(QFile::encodeName(path))
    {
        struct stat info {};
        if (::stat(path_.constData(), &info) != 0)
            return;
        mode_ = info.st_mode & 07777;
        ::chmod(path_.constData(), *mode_ & ~mode_t(0222));
        if (::geteuid() != 0) {
            held_ = ::access(path_.constData(), W_OK) != 0;
            return;
        }
        immutable_ = setImmutable(true);
        held_ = immutable_ && ::access(path_.constData(), W_OK) != 0;
    }
    ~ReadOnlyPath()
    {
        if (immutable_)
            setImmutable(false);
        if (mode_)
            ::chmod(path_.constData(), *mode_);
    }
    ReadOnlyPath(const ReadOnlyPath&) = delete;
    ReadOnlyPath& operator=(const ReadOnlyPath&) = delete;

    bool held() const { return held_; }

private:
    bool setImmutable(bool on) const
    {
        const int fd = ::open(path_.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QByteArray path_;
    std::optional<mode_t> mode_;
    bool immutable_ = false;
    bool held_ = false;
};

} // namespace kelvarro::testing
