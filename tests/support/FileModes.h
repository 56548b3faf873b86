#pragma once

// Permission bits of files and folders, and a umask for the length of a test.

#include <QFile>
#include <QString>

#include <string>

#include <sys/stat.h>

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

} // namespace kelvarro::testing
