#include "platform/ByteCountFormatter.h"

namespace kelvarro {

QString formatFileByteCount(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    if (bytes == 1)
        return QStringLiteral("1 byte");
    return QStringLiteral("%1 bytes").arg(bytes);
}

} // namespace kelvarro
