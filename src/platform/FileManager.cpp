/*
 * Expands home-relative paths and answers yes-or-no questions about files, asking the file system
 * afresh on each call. The home folder is the only state, fixed at construction.
 */
#include "platform/FileManager.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace kelvarro {

FileManager::FileManager() : home_(QDir::homePath()) {}

FileManager::FileManager(QString homeDirectory) : home_(std::move(homeDirectory)) {}

FileManager& FileManager::defaultManager()
{
    static FileManager manager;
    return manager;
}

QString FileManager::expandingTilde(const QString& path) const
{
    if (path == QLatin1String("~"))
        return home_;
    // With home "/home/a", "~/x" gives "/home/a/x", since mid(1) keeps the slash; "~bob/x" passes
    // through unchanged.
    if (path.startsWith(QLatin1String("~/")))
        return home_ + path.mid(1);
    return path;
}

bool FileManager::fileExists(const QString& path) const
{
    return QFileInfo::exists(path);
}

bool FileManager::isDirectory(const QString& path) const
{
    return QFileInfo(path).isDir();
}

bool FileManager::isExecutableFile(const QString& path) const
{
    const QFileInfo info(path);
    // Folders are ruled out first because their execute bit means search permission.
    return info.exists() && !info.isDir() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

bool FileManager::isWritableFile(const QString& path) const
{
    return QFileInfo::exists(path) && ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

} // namespace kelvarro
