// MP4 compatibility copies of archived videos that many players cannot open.

#include "catchup/CatchUpPass.h"
#include "engine/BackupEngine.h"
#include "engine/TemporaryFiles.h"
#include "model/MediaClassifier.h"
#include "storage/Database.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

namespace kelvarro {
namespace {

// The output folder. A blank or relative folder counts as none: copies must never land below
// the working folder.
QString outputRoot(const AppConfiguration& configuration, const FileManager& files)
{
    // The tilde is expanded before the test for an absolute path, because "~/Movies" would
    // otherwise count as relative and be replaced by the default. A setting such as "Movies/out"
    // does fall back to the default.
    const QString root = files.expandingTilde(configuration.transcodeDestination.value_or(QString()));
    if (root.trimmed().isEmpty() || !QDir::isAbsolutePath(root))
        return files.expandingTilde(BackupEngine::defaultCompatibilityRoot);
    return root;
}

// OUTPUT/Imported Devices/YEAR/MONTH/STEM.mp4, by the month the original was verified.
QString compatibilityCopyPath(const QString& root, const TransferReceipt& original, const QTimeZone& zone)
{
    // The zone can change the folder: an original verified on 31 January at 23:30 UTC is filed
    // under 02 when the zone is one hour ahead.
    const QDate verified = original.verifiedAt.toTimeZone(zone).date();
    // Only the last extension is replaced, so clip.final.avi becomes clip.final.mp4. The month is
    // padded to two digits, March being 03, which keeps the folders in calendar order when sorted
    // by name.
    return root + QStringLiteral("/Imported Devices/") + QString::number(verified.year()) + QLatin1Char('/') +
           QStringLiteral("%1").arg(verified.month(), 2, 10, QLatin1Char('0')) + QLatin1Char('/') +
           QFileInfo(original.filename).completeBaseName() + QStringLiteral(".mp4");
}

} // namespace

void ServiceReprocessor::transcodeCompatibilityCopies(const AppConfiguration& configuration,
                                                      const ServiceConfiguration& localService,
                                                      const ProgressCallback& progress, std::stop_token stopToken)
{
    Pass pass(executor_, progress, std::move(stopToken), nullptr);
    QList<TransferReceipt> videos;
    for (const TransferReceipt& receipt : archiveReceipts(localService)) {
        const QString extension = archivedExtension(receipt);
        if (MediaClassifier::videos().contains(extension) && !VideoTranscoder::alreadyCompatible().contains(extension))
            videos.append(receipt);
    }
    const QString root = outputRoot(configuration, fileManager_);
    TemporaryFiles::use(root, pass.stopToken());
    const QString configuredPreset = configuration.transcodePreset.value_or(QString());
    const QString preset = configuredPreset.isEmpty() ? BackupEngine::defaultTranscodePreset : configuredPreset;
    const qint64 total = videos.size();
    if (total == 0)
        return pass.report(0, 0, QStringLiteral("No incompatible videos need transcoding"));

    // Finished copies are filed under the fixed video processing destination, not under the id of
    // `localService`, which only selects the archive receipts to look at.
    forEachPendingFile(
        videos, QString::fromUtf8(kVideoProcessingDestinationID), QString::fromUtf8(ArtifactType::transcodedMP4), pass,
        [](const TransferReceipt& original) {
            return QStringLiteral("Transcoding ") + original.filename + QStringLiteral(" to MP4");
        },
        [&](const TransferReceipt& original) {
            // Videos of one name and month share `output`: each but the first gets a free name.
            const QString output = compatibilityCopyPath(root, original, clock_.timeZone());
            // Transcoding can take long, so the executor is released meanwhile. The inner lambda
            // may capture by reference because `waiting` returns its result before these locals
            // end.
            const AtomicFileTransfer::PlacedCopy mp4 = pass.waiting(
                [&] { return transcoder_.transcodeToMP4(original.destinationPath, output, preset, pass.stopToken()); });
            // The path is the one the copy really got, which can differ from `output`, and the
            // hash is that of the MP4, whose bytes are not the original's.
            return Placed{mp4.path, mp4.hash};
        });
    pass.report(total, total, QStringLiteral("Video compatibility catch-up complete"));
}

} // namespace kelvarro
