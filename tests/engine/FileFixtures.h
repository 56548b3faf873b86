/*
 * Lets tests write, read, list, hash and date real files in one call, throwing std::runtime_error
 * when a file cannot be written, read, dated or examined, so that a broken setup is not mistaken
 * for empty content.
 */
#pragma once

#include "engine/TemporaryFiles.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

#include <stdexcept>
#include <utility>

namespace kelvarro::testing {

// Creates missing parent folders and replaces existing content. A failed mkpath is not checked by
// itself; it surfaces when the open fails.
inline void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        throw std::runtime_error("cannot write test file");
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read test file");
    return file.readAll();
}

// Every entry of a folder, hidden ones included; the record folder of temporaries is passed over,
// as every listing of a destination does.
inline QStringList entriesOf(const QString& folder)
{
    QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    entries.removeAll(TemporaryFiles::recordFolderName());
    return entries;
}

// Gives 64 lower-case hex digits, also for empty content.
inline QString sha256Of(const QByteArray& content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

inline void setModificationTime(const QString& path, timespec time)
{
    // The first entry is the access time, which UTIME_OMIT leaves as it is; only the second, the
    // modification time, changes.
    const timespec times[2] = {{0, UTIME_OMIT}, time};
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0)
        throw std::runtime_error("cannot set test file time");
}

// Returns seconds and nanoseconds, so a comparison also notices a lost fraction of a second.
inline std::pair<long, long> modificationTime(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        throw std::runtime_error("cannot stat test file");
    return {status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

} // namespace kelvarro::testing
