#include "engine/ReceiptFileRepair.h"

#include "engine/BackupEngine.h"
#include "platform/UserFacingError.h"

#include <QFile>

#include <sys/stat.h>

namespace kelvarro {

std::optional<QString> restoreMissingReceiptFile(const TransferReceipt& receipt, const QString& filename,
                                                 const QString& archiveRoot)
{
    try {
        if (!receipt.destinationPath.startsWith(archiveRoot + QLatin1Char('/')))
            return std::nullopt;
        // Anything at the path, even a dangling link, is left alone; where nothing can be looked
        // at, the write tells why.
        struct stat status {};
        if (::lstat(QFile::encodeName(BackupEngine::receiptFilePath(receipt, archiveRoot)).constData(), &status) != 0)
            BackupEngine::writeReceipt(receipt, archiveRoot);
        return std::nullopt;
    } catch (const std::exception& error) {
        return QStringLiteral("Could not write the receipt file of %1 again: %2")
            .arg(filename, userFacingMessage(error));
    }
}

} // namespace kelvarro
