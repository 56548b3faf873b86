// MP4 compatibility copies of archived videos that many players cannot open.

#include "catchup/CatchUpPass.h"
#include "engine/BackupEngine.h"
#include "model/MediaClassifier.h"
#include "storage/Database.h"

#include <QDate>
#include <QFileInfo>

namespace kelvarro {
namespace {

// Configured text, or `fallback` when there is none (an empty text would name no folder or preset).
QString configuredOr(const std::optional<QString>& configured, const QString& fallback)
{
    return configured.value_or(QString()).isEmpty() ? fallback : *configured;
}

// OUTPUT/Imported Devices/YEAR/MONTH/STEM.mp4, by the month the original was verified.
QString compatibilityCopyPath(const QString& root, const TransferReceipt& original, const QTimeZone& zone)
{
    const QDate verified = original.verifiedAt.toTimeZone(zone).date();
    return root + QStringLiteral("/Imported Devices/") + QString::number(verified.year()) + QLatin1Char('/') +
           QStringLiteral("%1").arg(verified.month(), 2, 10, QLatin1Char('0')) + QLatin1Char('/') +
           QFileInfo(original.filename).completeBaseName() + QStringLiteral(".mp4");
}

} // namespace

void ServiceReprocessor::transcodeCompatibilityCopies(const AppConfiguration& configuration,
                                                      const ServiceConfiguration& localService,
                                                      const ProgressCallback& progress, std::stop_token stopToken)
{
    Pass pass(executor_, progress, std::move(stopToken));
    QList<TransferReceipt> videos;
    for (const TransferReceipt& receipt : archiveReceipts(localService)) {
        const QString extension = archivedExtension(receipt);
        if (MediaClassifier::videos().contains(extension) && !VideoTranscoder::alreadyCompatible().contains(extension))
            videos.append(receipt);
    }
    const QString root = fileManager_.expandingTilde(
        configuredOr(configuration.transcodeDestination, BackupEngine::defaultCompatibilityRoot));
    const QString preset = configuredOr(configuration.transcodePreset, BackupEngine::defaultTranscodePreset);
    const qint64 total = videos.size();
    if (total == 0)
        return pass.report(0, 0, QStringLiteral("No incompatible videos need transcoding"));

    const QString destination = QString::fromUtf8(kVideoProcessingDestinationID);
    const QString artifact = QString::fromUtf8(ArtifactType::transcodedMP4);
    for (qint64 index = 0; index < total; ++index) {
        const TransferReceipt& original = videos[index];
        pass.throwIfCancelled();
        if (database_.hasReceipt(original.contentSHA256, original.byteSize, destination, artifact))
            continue;
        pass.report(index, total, QStringLiteral("Transcoding ") + original.filename + QStringLiteral(" to MP4"));
        const QString output = compatibilityCopyPath(root, original, clock_.timeZone());
        const QString hash = pass.waiting([&] {
            return transcoder_.transcodeToMP4(original.destinationPath, output, preset, pass.stopToken());
        });
        database_.insertReceipt(receiptFor(original, destination, artifact, output, hash));
    }
    pass.report(total, total, QStringLiteral("Video compatibility catch-up complete"));
}

} // namespace kelvarro
