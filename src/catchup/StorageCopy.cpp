// Catch-up of a further folder: a second verified copy of the archive, in the archive's layout.

#include "catchup/CatchUpPass.h"
#include "engine/FileServices.h"
#include "storage/Database.h"

#include <QDir>

namespace kelvarro {
namespace {

// The storage folder, or the reason there is none to write to. A relative folder would land
// wherever the application happens to run, so only an absolute one counts as configured.
QString storageFolder(const ServiceConfiguration& service, const FileManager& files)
{
    const QString configured = service.destination.value_or(QString()).trimmed();
    const QString folder = configured.isEmpty() ? QString() : files.expandingTilde(configured);
    if (!QDir::isAbsolutePath(folder))
        throw ServiceReprocessError::destinationMissing();
    if (!files.isWritableFile(folder))
        throw ServiceReprocessError::destinationUnavailable(folder);
    return QDir::cleanPath(folder);
}

// The path below the archive root that the copy repeats; the file name alone for a file outside it.
QString relativeArchivePath(const TransferReceipt& original, const QString& archiveRoot)
{
    const QString source = QDir::cleanPath(original.destinationPath);
    const QString prefix = archiveRoot.endsWith(QLatin1Char('/')) ? archiveRoot : archiveRoot + QLatin1Char('/');
    if (!archiveRoot.isEmpty() && source.startsWith(prefix) && source.size() > prefix.size())
        return source.mid(prefix.size());
    return original.filename;
}

} // namespace

void ServiceReprocessor::copyToStorage(const QList<TransferReceipt>& receipts, const ServiceConfiguration& service,
                                       const ServiceConfiguration& localService, Pass& pass)
{
    const QString folder = storageFolder(service, fileManager_);
    const QString configuredArchive = localService.destination.value_or(QString());
    const QString archiveRoot =
        configuredArchive.isEmpty() ? QString() : QDir::cleanPath(fileManager_.expandingTilde(configuredArchive));
    const QString serviceID = destinationID(service.id);
    const QString artifact = QString::fromUtf8(ArtifactType::original);
    const qint64 total = receipts.size();

    for (qint64 index = 0; index < total; ++index) {
        const TransferReceipt& original = receipts[index];
        pass.throwIfCancelled();
        if (database_.hasReceipt(original.contentSHA256, original.byteSize, serviceID, artifact))
            continue;
        pass.report(index, total, QStringLiteral("Copying to ") + service.name + QStringLiteral(": ") + original.filename);
        // A different file already holding the name is never a reason to leave this one without a copy.
        const AtomicFileTransfer::PlacedCopy copy = AtomicFileTransfer::copyToFreeName(
            original.destinationPath, folder + QLatin1Char('/') + relativeArchivePath(original, archiveRoot),
            original.contentSHA256);
        database_.insertReceipt(receiptFor(original, serviceID, artifact, copy.path, copy.hash));
    }
    pass.report(total, total, service.name + QStringLiteral(" catch-up complete"));
}

} // namespace kelvarro
