#include "platform/FileSystemError.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>

#include <filesystem>

namespace kelvarro {

FileSystemError::FileSystemError(std::error_code code, const QString& context)
    : code_(code),
      message_(context + QStringLiteral(": ") + QString::fromStdString(code.message())),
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

void replaceFileAtomically(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    errno = 0;
    const bool written = file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
    if (!written)
        throw FileSystemError(errno != 0 ? errno : EIO, QStringLiteral("Could not write ") + path);
}

} // namespace kelvarro
