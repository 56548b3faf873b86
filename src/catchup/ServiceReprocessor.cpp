/*
 * Runs the catch-up of one service from the ledger. The receipts of the local archive form the
 * work list, the service's kind picks the adapter that gets it, and a receipt under the service's
 * own destination id marks a file as finished. Adapters can share one loop that skips, reports,
 * works and records, or keep their own and use only the receipt builder, as the Google Photos
 * upload does.
 */
#include "catchup/ServiceReprocessor.h"

#include "catchup/CatchUpPass.h"
#include "engine/CountedCopy.h"
#include "model/MediaClassifier.h"
#include "platform/Uuid.h"
#include "storage/Database.h"

#include <QFileInfo>

namespace kelvarro {
namespace {

// Text that does not parse is treated like a missing value. The id goes into every receipt built
// here, so with the fallback the receipts of two component lifetimes carry different machine ids.
QUuid machineIDFrom(const UserDefaults& defaults)
{
    if (const std::optional<QString> stored = defaults.string(QStringLiteral("machineID"))) {
        if (const std::optional<QUuid> id = uuidFromString(*stored))
            return *id;
    }
    return makeUuid();
}

} // namespace

const QSet<QString>& photoLibraryExtensions()
{
    // Built once, on the first call. Entries must be lowercase, because the extension they are
    // compared with is lowercased first.
    static const QSet<QString> extensions{
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("heic"), QStringLiteral("png"),
        QStringLiteral("gif"), QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("dng"),
        QStringLiteral("mov"), QStringLiteral("mp4"),  QStringLiteral("m4v"),
    };
    return extensions;
}

QString archivedExtension(const TransferReceipt& receipt)
{
    // Taken from the path of the archived copy, not from the receipt's filename.
    return MediaClassifier::lowercasedExtension(receipt.destinationPath);
}

// Keeps the order of the receipts, which the grouping by session relies on for its own order.
QList<TransferReceipt> withArchivedExtension(const QList<TransferReceipt>& receipts, const QSet<QString>& extensions)
{
    QList<TransferReceipt> selected;
    for (const TransferReceipt& receipt : receipts) {
        if (extensions.contains(archivedExtension(receipt)))
            selected.append(receipt);
    }
    return selected;
}

// The database, file manager, clock and script runner are kept as references and must outlive this
// object; the defaults are only read here.
ServiceReprocessor::ServiceReprocessor(KelvarroDatabase& database, std::shared_ptr<GooglePhotosClient> googlePhotos,
                                       std::shared_ptr<FlickrClient> flickr, UserDefaults& defaults,
                                       const FileManager& fileManager, const Clock& clock, ScriptRunner& scripts,
                                       VideoTranscoder transcoder)
    : database_(database), machineID_(machineIDFrom(defaults)), googlePhotos_(std::move(googlePhotos)),
      flickr_(std::move(flickr)), fileManager_(fileManager), clock_(clock), scripts_(scripts),
      transcoder_(std::move(transcoder))
{
}

ServiceReprocessor::~ServiceReprocessor() = default;

void ServiceReprocessor::run(const ServiceConfiguration& service, const ServiceConfiguration& localService,
                             const QList<ServiceConfiguration>& services, const ProgressCallback& progress,
                             std::stop_token stopToken, FolderLooks* looks)
{
    Pass pass(executor_, progress, std::move(stopToken), looks);
    const QList<TransferReceipt> receipts = archiveReceipts(localService);
    switch (service.kind) {
    case ServiceKind::storage:
        return copyToStorage(receipts, service, localService, services, pass);
    case ServiceKind::googlePhotos:
        return uploadToGooglePhotos(receipts, service, pass);
    case ServiceKind::flickr:
        return uploadToFlickr(receipts, service, pass);
    case ServiceKind::youtube:
        return uploadToYouTube(receipts, service, pass);
    case ServiceKind::photos:
        return importIntoPhotos(receipts, service, pass);
    case ServiceKind::neofinder:
        return catalogWithNeoFinder(receipts, service, localService, pass);
    // Kinds without an adapter leave the switch and end in the unsupported error, which carries
    // the service's name. They are listed instead of caught by a default, so a compiler can warn
    // when a new kind is not handled.
    case ServiceKind::localStorage:
    case ServiceKind::s3:
    case ServiceKind::amazonPhotos:
    case ServiceKind::iCloud:
    case ServiceKind::derivative:
        break;
    }
    throw ServiceReprocessError::unsupported(service.name);
}

void ServiceReprocessor::forEachPendingFile(const QList<TransferReceipt>& files, const QString& destinationID,
                                            const QString& artifactType, Pass& pass,
                                            const std::function<QString(const TransferReceipt&)>& message,
                                            const std::function<Placed(const TransferReceipt&)>& work,
                                            CountedCopy* folderCopies)
{
    const auto isDone = [&](const TransferReceipt& original) {
        // Without a folder to look into, the ledger alone decides: same content hash, size,
        // destination and artifact type.
        if (!folderCopies)
            return database_.hasReceipt(original.contentSHA256, original.byteSize, destinationID, artifactType);
        // A copy gone from the folder (its disk replaced and accepted), left in a folder the service
        // had before, or not on the folder's disk is made again.
        return folderCopies->find(original.contentSHA256, original.byteSize, CountedCopy::Check::present).kind ==
               CountedCopy::Answer::Kind::counts;
    };
    const qint64 total = files.size();
    for (qint64 index = 0; index < total; ++index) {
        const TransferReceipt& original = files[index];
        // Tested before the lookup, so a long stretch of finished files can be cancelled too.
        pass.throwIfCancelled();
        if (isDone(original))
            continue;
        // The index is the file's place in the whole list, skipped files included: with three
        // files and the first one done, the second reports 1 of 3.
        pass.report(index, total, message(original));
        // An exception from the work leaves the loop before the receipt is written, so the file is
        // still pending on the next run.
        const Placed placed = work(original);
        const TransferReceipt receipt = receiptFor(original, destinationID, artifactType, placed.path, placed.sha256);
        // A folder copy made again at its old path (its disk replaced) proves it anew.
        if (folderCopies)
            database_.renewReceipt(receipt);
        else
            database_.insertReceipt(receipt);
    }
}

QList<TransferReceipt> ServiceReprocessor::archiveReceipts(const ServiceConfiguration& localService)
{
    return database_.fetchReceipts(destinationID(localService.id), QString::fromUtf8(ArtifactType::original));
}

// The destinationID parameter hides the function of that name, so callers pass the id already
// converted from the service's id.
TransferReceipt ServiceReprocessor::receiptFor(const TransferReceipt& original, const QString& destinationID,
                                               const QString& artifactType, const QString& destinationPath,
                                               const QString& destinationSHA256) const
{
    TransferReceipt receipt;
    receipt.operationID = makeUuid();
    receipt.machineID = machineID_;
    receipt.sessionID = original.sessionID;
    receipt.sourceDeviceID = original.sourceDeviceID;
    receipt.sourceRelativePath = original.sourceRelativePath;
    receipt.filename = original.filename;
    // Hash and size are copied from the original even when the destination holds other bytes,
    // because later runs look a file up by these two values.
    receipt.contentSHA256 = original.contentSHA256;
    receipt.byteSize = original.byteSize;
    receipt.destinationID = destinationID;
    receipt.destinationPath = destinationPath;
    receipt.destinationSHA256 = destinationSHA256;
    receipt.artifactType = artifactType;
    receipt.verifiedAt = clock_.now();
    return receipt;
}

} // namespace kelvarro
