// YouTube catch-up: every archived video as a private upload.

#include "catchup/CatchUpPass.h"
#include "services/GooglePhotosClient.h"
#include "storage/Database.h"

#include <QFileInfo>

namespace kelvarro {

void ServiceReprocessor::uploadToYouTube(const QList<TransferReceipt>& receipts, const ServiceConfiguration& service,
                                         Pass& pass)
{
    if (!googlePhotos_)
        throw ServiceReprocessError::unsupported(service.name);
    static const QSet<QString> videos{QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v"),
                                      QStringLiteral("mkv"), QStringLiteral("avi")};
    const QList<TransferReceipt> eligible = withArchivedExtension(receipts, videos);
    const qint64 total = eligible.size();
    const QString serviceID = destinationID(service.id);
    const QString artifact = QString::fromUtf8(ArtifactType::youtubePrivate);
    const auto uploaded = [&](const TransferReceipt& original) {
        return database_.hasReceipt(original.contentSHA256, original.byteSize, serviceID, artifact);
    };

    qint64 done = std::count_if(eligible.begin(), eligible.end(), uploaded);
    for (const TransferReceipt& original : eligible) {
        pass.throwIfCancelled();
        if (uploaded(original))
            continue;
        pass.report(done, total, QStringLiteral("Uploading privately to YouTube: ") + original.filename);
        const QString title = QFileInfo(original.filename).completeBaseName();
        const QString link = pass.waiting(
            [&] { return googlePhotos_->uploadToYouTube(original.destinationPath, title, pass.stopToken()); });
        database_.insertReceipt(receiptFor(original, serviceID, artifact, link, original.contentSHA256));
        ++done;
    }
    pass.report(total, total, QStringLiteral("YouTube private backup complete"));
}

} // namespace kelvarro
