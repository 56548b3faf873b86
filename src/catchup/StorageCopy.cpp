// Catch-up of a further folder: a second verified copy of the archive, in the archive's layout.

#include "catchup/CatchUpPass.h"
#include "engine/BackupEngine.h"
#include "engine/FileServices.h"
#include "storage/Database.h"

#include <QDir>
#include <QFileInfo>

namespace kelvarro {
namespace {

// "name (2).ext", "name (3).ext", … for `copy` ≥ 2; the path itself for 1.
QString numberedPath(const QString& path, int copy)
{
    if (copy < 2)
        return path;
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    return info.path() + QLatin1Char('/') + stem + QStringLiteral(" (%1)").arg(copy) + extension;
}

// Where the copy of `original` goes: the first of `path`, "STEM (2).EXT", … that is free or
// already holds this very content (left by an earlier run that stopped before its receipt).
QString freeOrSameContentPath(const QString& path, const TransferReceipt& original)
{
    for (int copy = 1;; ++copy) {
        const QString candidate = numberedPath(path, copy);
        if (!somethingExistsAt(candidate) ||
            BackupEngine::archivedCopyIsVerified(candidate, original.byteSize, original.contentSHA256))
            return candidate;
    }
}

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
        const QString destination =
            freeOrSameContentPath(folder + QLatin1Char('/') + relativeArchivePath(original, archiveRoot), original);
        const QString hash =
            AtomicFileTransfer::copyAndVerify(original.destinationPath, destination, original.contentSHA256);
        database_.insertReceipt(receiptFor(original, serviceID, artifact, destination, hash));
    }
    pass.report(total, total, service.name + QStringLiteral(" catch-up complete"));
}

} // namespace kelvarro
