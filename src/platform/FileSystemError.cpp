#include "platform/FileSystemError.h"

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

} // namespace kelvarro
