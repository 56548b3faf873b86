#include "platform/FileSystemError.h"

#include <QFile>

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

} // namespace kelvarro
