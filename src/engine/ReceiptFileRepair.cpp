#include "engine/ReceiptFileRepair.h"

#include "engine/BackupEngine.h"
#include "engine/ErrorMessage.h"
#include "storage/Database.h"

#include <QFileInfo>

namespace kelvarro {

std::optional<QString> restoreMissingReceiptFile(KelvarroDatabase& database, const QString& filename,
                                                 const QString& contentSHA256, qint64 byteSize,
                                                 const QString& archiveID, const QString& archiveRoot)
{
    try {
        const std::optional<TransferReceipt> receipt =
            database.findReceipt(contentSHA256, byteSize, archiveID, QString::fromUtf8(ArtifactType::original));
        if (!receipt || !receipt->destinationPath.startsWith(archiveRoot + QLatin1Char('/')))
            return std::nullopt;
        const QFileInfo existing(BackupEngine::receiptFilePath(*receipt, archiveRoot));
        // Anything at the path, even a dangling link, is left alone.
        if (!existing.exists() && !existing.isSymLink())
            BackupEngine::writeReceipt(*receipt, archiveRoot);
        return std::nullopt;
    } catch (const std::exception& error) {
        return QStringLiteral("Could not write the receipt file of %1 again: %2").arg(filename, userFacingMessage(error));
    }
}

} // namespace kelvarro
