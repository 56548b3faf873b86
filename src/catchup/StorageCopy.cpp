// Catch-up of a further folder: a second verified copy of the archive, in the archive's layout.

#include "catchup/CatchUpPass.h"
#include "engine/FileServices.h"
#include "storage/Database.h"

#include <QDir>

#include <algorithm>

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

// The storage services whose folders `service` keeps off: the enabled ones that come before it in
// priority order, or all enabled ones when it is not configured itself.
QList<ServiceConfiguration> storageServicesBefore(const ServiceConfiguration& service,
                                                  QList<ServiceConfiguration> services)
{
    std::stable_sort(services.begin(), services.end(),
                     [](const ServiceConfiguration& a, const ServiceConfiguration& b) { return a.priority < b.priority; });
    QList<ServiceConfiguration> before;
    for (const ServiceConfiguration& other : services) {
        if (other.id == service.id)
            break;
        if (other.kind == ServiceKind::storage && other.isEnabled)
            before.append(other);
    }
    return before;
}

// Fails `service` when its folder is, lies inside or holds `otherFolder` (called `owner`): every
// copy there would be the other's file, or land in the other's tree, instead of a copy of its own.
void requireApart(const ServiceConfiguration& service, const QString& folder, const QString& owner,
                  const QString& otherFolder)
{
    QString relation;
    switch (folderPlacement(folder, otherFolder)) {
    case FolderPlacement::apart:
        return;
    case FolderPlacement::same:
        relation = QStringLiteral(" is ") + owner + (otherFolder == folder ? QString() : QLatin1Char(' ') + otherFolder);
        break;
    case FolderPlacement::inside:
        relation = QStringLiteral(" lies inside ") + owner + QLatin1Char(' ') + otherFolder;
        break;
    case FolderPlacement::containing:
        relation = QStringLiteral(" contains ") + owner + QLatin1Char(' ') + otherFolder;
        break;
    }
    throw ServiceReprocessError::sharedFolder(service.name + QStringLiteral("'s folder ") + folder + relation +
                                              QStringLiteral("; choose a folder on another drive or share"));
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
                                       const ServiceConfiguration& localService,
                                       const QList<ServiceConfiguration>& services, Pass& pass)
{
    const QString folder = storageFolder(service, fileManager_);
    const QString configuredArchive = localService.destination.value_or(QString());
    const QString archiveRoot =
        configuredArchive.isEmpty() ? QString() : QDir::cleanPath(fileManager_.expandingTilde(configuredArchive));
    if (QDir::isAbsolutePath(archiveRoot))
        requireApart(service, folder, QStringLiteral("the local archive's folder"), archiveRoot);
    for (const ServiceConfiguration& other : storageServicesBefore(service, services)) {
        const QString otherFolder = fileManager_.expandingTilde(other.destination.value_or(QString()).trimmed());
        if (QDir::isAbsolutePath(otherFolder))
            requireApart(service, folder, other.name + QStringLiteral("'s folder"), QDir::cleanPath(otherFolder));
    }
    forEachPendingFile(
        receipts, destinationID(service.id), QString::fromUtf8(ArtifactType::original), pass,
        [&](const TransferReceipt& original) {
            return QStringLiteral("Copying to ") + service.name + QStringLiteral(": ") + original.filename;
        },
        [&](const TransferReceipt& original) {
            // A different file already holding the name is never a reason to leave this one without a copy.
            const AtomicFileTransfer::PlacedCopy copy = AtomicFileTransfer::copyToFreeName(
                original.destinationPath, folder + QLatin1Char('/') + relativeArchivePath(original, archiveRoot),
                original.contentSHA256);
            return Placed{copy.path, copy.hash};
        });
    const qint64 total = receipts.size();
    pass.report(total, total, service.name + QStringLiteral(" catch-up complete"));
}

} // namespace kelvarro
