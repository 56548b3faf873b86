// YouTube catch-up: every archived video as a private upload.

#include "catchup/CatchUpPass.h"
#include "services/GooglePhotosClient.h"
#include "storage/Database.h"

#include <QFileInfo>

#include <algorithm>

namespace kelvarro {

// Uploads the archived videos this service holds no receipt for and records one receipt per
// finished upload. The ledger, looked up by content hash and size, decides what is left, so a
// repeated pass continues where the last one ended. A changed archive copy is noted and the loop
// goes on, while any other error leaves at once. The noted copies are raised only after the loop,
// before the closing report.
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

    // Videos with a receipt are counted up front, which is why the loop skips them without
    // counting: with 10 eligible and 4 receipted, the first report says 4 of 10.
    qint64 done = std::count_if(eligible.begin(), eligible.end(), uploaded);
    ChangedCopies changed;
    for (const TransferReceipt& original : eligible) {
        pass.throwIfCancelled();
        // Asked again for each file, because an earlier turn of this loop may have just receipted
        // the same content under another name.
        if (uploaded(original))
            continue;
        pass.report(done, total, QStringLiteral("Uploading privately to YouTube: ") + original.filename);
        const QString title = QFileInfo(original.filename).completeBaseName();
        // The session is kept with the file from its opening until its upload completes.
        bool completed = false;
        const YouTubeUploadSession session{
            database_.uploadSession(serviceID, original.contentSHA256, original.byteSize),
            [&](const QString& address) {
                database_.saveUploadSession(serviceID, original.contentSHA256, original.byteSize, address);
            },
            [&] { completed = true; }};
        const auto forgetSession = [&] {
            // An upload that broke off keeps its saved address for a later pass; only a completed
            // one drops it, even when an error follows the completion.
            if (completed)
                database_.removeUploadSession(serviceID, original.contentSHA256, original.byteSize);
        };
        QString link;
        try {
            link = pass.waiting([&] {
                return googlePhotos_->uploadToYouTube(original.destinationPath, title, originalContent(original),
                                                      session, pass.stopToken());
            });
        } catch (const ChangedArchiveCopyError& error) {
            forgetSession();
            changed.fail(database_, clock_, error, original);
            pass.report(++done, total, error.message());
            continue;
        } catch (...) {
            forgetSession();
            throw;
        }
        // One transaction, so the ledger never holds the new receipt beside a session that is
        // already used up.
        database_.transaction([&] {
            database_.insertReceipt(receiptFor(original, serviceID, artifact, link, original.contentSHA256));
            forgetSession();
        });
        ++done;
    }
    changed.throwIfAny();
    pass.report(total, total, QStringLiteral("YouTube private backup complete"));
}

} // namespace kelvarro
