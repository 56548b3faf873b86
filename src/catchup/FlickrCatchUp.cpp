// Flickr catch-up: private uploads with Flickr's duplicate detection. A file too large for Flickr
// is skipped with a warning and named in the run's final failure, so the user learns which
// originals a required Flickr service still holds back from deletion.

#include "catchup/CatchUpPass.h"
#include "model/MediaClassifier.h"
#include "platform/ByteCountFormatter.h"
#include "platform/Uuid.h"
#include "services/FlickrClient.h"
#include "storage/Database.h"
#include "storage/HeldAccounts.h"

#include <algorithm>

namespace kelvarro {
namespace {

// Both limits lie below the round figures that oversizeMessage names: a video of 995,000,000 bytes
// is skipped although the message speaks of 1 GB. A file of exactly the limit is still sent.
constexpr qint64 kLargestVideo = 990'000'000;
constexpr qint64 kLargestPhoto = 195'000'000;

// The entries are lower case and match because archivedExtension lowers the extension first. The
// set is built on the first call and lives until the process ends, so the reference stays valid.
const QSet<QString>& flickrExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
        QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("bmp"), QStringLiteral("mov"),
        QStringLiteral("mp4"),  QStringLiteral("m4v"),  QStringLiteral("avi"), QStringLiteral("wmv"),
        QStringLiteral("mpeg"), QStringLiteral("mpg"),  QStringLiteral("3gp"), QStringLiteral("m2ts"),
        QStringLiteral("ogg"),  QStringLiteral("ogv"),
    };
    return extensions;
}

// A file must pass both tests: a listed extension and a media kind the service accepts. A file of
// unknown kind is left out. Turning Video off for the service therefore removes its videos from
// the run, and with them their oversize failures.
bool isEligible(const TransferReceipt& receipt, const ServiceConfiguration& service)
{
    if (!flickrExtensions().contains(archivedExtension(receipt)))
        return false;
    const std::optional<MediaKind> kind = MediaClassifier::kindFor(receipt.destinationPath);
    return kind && service.acceptedMedia.contains(*kind);
}

// The warning for a file Flickr cannot take, or nothing when its size is within Flickr's limit.
std::optional<QString> oversizeMessage(const TransferReceipt& receipt)
{
    // A file without a known kind compares unequal to video and gets the smaller photo limit.
    const bool video = MediaClassifier::kindFor(receipt.destinationPath) == MediaKind::video;
    if (receipt.byteSize <= (video ? kLargestVideo : kLargestPhoto))
        return std::nullopt;
    return QStringLiteral("Flickr skipped ") + receipt.filename + QStringLiteral(" — ") +
           formatFileByteCount(receipt.byteSize) + QStringLiteral(" exceeds Flickr's ") +
           (video ? QStringLiteral("1 GB video") : QStringLiteral("200 MB photo")) + QStringLiteral(" limit");
}

QString counts(qint64 uploaded, qint64 alreadyThere)
{
    return QStringLiteral(" · %1 uploaded · %2 already there").arg(uploaded).arg(alreadyThere);
}

} // namespace

// Each pending file is uploaded, found to be a duplicate, skipped as too large, or failed as a
// changed copy. The first two get a receipt; the others get a warning event and no receipt, so a
// later run tries them again, and they make this run end in an error after the remaining files had
// their turn.
void ServiceReprocessor::uploadToFlickr(const QList<TransferReceipt>& receipts, const ServiceConfiguration& service,
                                        Pass& pass)
{
    if (!flickr_)
        throw ServiceReprocessError::unsupported(service.name);
    QList<TransferReceipt> eligible;
    for (const TransferReceipt& receipt : receipts) {
        if (isEligible(receipt, service))
            eligible.append(receipt);
    }
    const qint64 total = eligible.size();
    const QString serviceID = destinationID(service.id);
    const QString artifact = QString::fromUtf8(ArtifactType::flickr);
    // Only a receipt of the account the vault holds now counts: after a switch the files go to the
    // new account too.
    HeldAccounts accounts(flickr_->vault());
    const auto onFlickr = [&](const TransferReceipt& original) {
        return accounts
            .firstHeld(service.kind,
                       database_.findReceipts(original.contentSHA256, original.byteSize, serviceID, artifact))
            .has_value();
    };
    const auto record = [&](ActivitySeverity severity, const QString& message, const TransferReceipt& original) {
        database_.insertEvent({makeUuid(), clock_.now(), severity, message}, original.sessionID);
    };

    // Counted before the loop so that progress starts where earlier runs ended: with 10 eligible
    // files and 4 on Flickr, the first upload is reported as 4 of 10.
    const qint64 previouslyProcessed = std::count_if(eligible.begin(), eligible.end(), onFlickr);
    qint64 done = previouslyProcessed;
    qint64 uploaded = 0;
    qint64 alreadyThere = 0;
    QStringList oversized;
    ChangedCopies changed;
    // Raises `done` although nothing was stored, because the file has had its turn; its name in
    // `oversized` is what later turns the end of the run into a failure.
    const auto skip = [&](const TransferReceipt& original, const QString& message) {
        oversized.append(original.filename);
        record(ActivitySeverity::warning, message, original);
        ++done;
        pass.report(done, total, message);
    };

    for (const TransferReceipt& original : eligible) {
        pass.throwIfCancelled();
        // Looked up again at the file's turn, so receipts inserted during this run are considered
        // too. Files counted before the loop are already in `done`, so it is not raised here.
        if (onFlickr(original))
            continue;
        if (const std::optional<QString> message = oversizeMessage(original)) {
            skip(original, *message);
            continue;
        }
        pass.report(done, total, QStringLiteral("Uploading to Flickr: ") + original.filename);
        std::optional<FlickrUploadResult> result;
        try {
            result = pass.waiting([&] {
                return flickr_->uploadPrivate(original.destinationPath, original.filename, originalContent(original),
                                              pass.stopToken());
            });
        } catch (const ChangedArchiveCopyError& error) {
            changed.fail(database_, clock_, error, original);
            pass.report(++done, total, error.message());
            continue;
        } catch (const FlickrError& error) {
            // Only a refusal for size concerns this one file. Any other Flickr error ends the run
            // at once, past the summary below; the receipts and warning events inserted so far are
            // then what tells how far it came.
            if (error.kind() != FlickrError::Kind::entityTooLarge)
                throw;
            skip(original, QStringLiteral("Flickr skipped ") + original.filename +
                               QStringLiteral(" — Flickr rejected the request as too large"));
            continue;
        }
        // No report follows an upload: the next file's report, or the final one, shows the raised
        // count.
        if (result->kind == FlickrUploadResult::Kind::uploaded) {
            database_.insertReceipt(receiptFor(original, serviceID, artifact, result->photoPage.value_or(QString()),
                                               original.contentSHA256));
            ++uploaded;
            ++done;
            continue;
        }
        ++alreadyThere;
        const QString message = QStringLiteral("Already on Flickr — skipped duplicate: ") + original.filename;
        record(ActivitySeverity::info, message, original);
        ++done;
        pass.report(done, total, message + counts(uploaded, alreadyThere));
        // A duplicate gets a receipt as an upload does, since Flickr has the file. Without a photo
        // page, the content hash makes the placeholder location distinct for each content.
        const QString page = result->photoPage.value_or(QStringLiteral("flickr://duplicate/") + original.contentSHA256);
        database_.insertReceipt(receiptFor(original, serviceID, artifact, page, original.contentSHA256));
    }

    if (oversized.isEmpty()) {
        // Must come before the report, so that a run with changed copies does not announce
        // completion.
        changed.throwIfAny();
        pass.report(total, total,
                    QStringLiteral("Flickr complete") + counts(uploaded, alreadyThere) +
                        QStringLiteral(" · %1 previously processed").arg(previouslyProcessed));
        return;
    }
    const qsizetype k = oversized.size();
    // The numbers are filled in before the file names are appended, so a name containing %1 stays
    // as it is. One file gives "1 oversized item: a.mov", two give "2 oversized items: a.mov,
    // b.mov".
    const QString limit =
        QStringLiteral("Flickr processed eligible files but could not back up %1 oversized item%2: ")
            .arg(k)
            .arg(k == 1 ? QString() : QStringLiteral("s")) +
        oversized.join(QStringLiteral(", ")) +
        QStringLiteral(
            ". Disable Video for Flickr or make Flickr optional before deleting those originals; YouTube and "
            "storage receipts remain independent.");
    // When copies changed as well, this throws one error that names them and ends with the size
    // message; the provider limit error below is reached only when none did.
    changed.throwIfAny(limit);
    throw ServiceReprocessError::providerLimit(limit);
}

} // namespace kelvarro
