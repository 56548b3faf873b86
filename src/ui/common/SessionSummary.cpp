/*
 * Derives what the views show of a backup session or a device from its stored record. The free
 * functions each work out one part, and SessionWidgets gathers them into one value for QML, adding
 * formatted texts and whether the session is running. Nothing is cached: each call computes afresh
 * from the record it is given.
 */
#include "ui/common/SessionSummary.h"

#include "ui/common/Formatters.h"

#include <QFile>
#include <QImageReader>

namespace kelvarro::ui {

namespace {

bool imageLoads(const QString& path)
{
    // Asks for format and size instead of decoding the pixels. A format that cannot tell its size
    // without decoding reports an invalid one, which is empty and so counts as not loading.
    QImageReader reader(path);
    return reader.canRead() && !reader.size().isEmpty();
}

// The ":/" form is for file access; defaultCameraPictureUrl puts "qrc" in front to make the URL
// form that QML loads.
const QString kDefaultPicture = QStringLiteral(":/ui/common/images/camera-default.png");

} // namespace

QList<SymbolText> outcomeBadges(const BackupSession& session)
{
    QList<SymbolText> badges;
    if (session.imageCount >= 1)
        badges.append({QStringLiteral("Images"), QStringLiteral("photo")});
    if (session.videoCount >= 1)
        badges.append({QStringLiteral("Video"), QStringLiteral("film")});
    for (const QString& format : session.outputFormats) {
        const QString upper = format.toUpper();
        // Compared in upper case but shown as stored: "mp4" gets a badge reading "mp4", while
        // "wav" gets none.
        if (upper == QLatin1String("MP4") || upper == QLatin1String("FLAC"))
            badges.append({format, QStringLiteral("doc.badge.gearshape")});
    }
    if (session.transcodedCount >= 1)
        badges.append({QStringLiteral("%1 transcoded").arg(session.transcodedCount),
                       QStringLiteral("arrow.triangle.2.circlepath")});
    return badges;
}

QList<SymbolText> mediaSummaryItems(const BackupSession& session, const Formatters& format)
{
    QList<SymbolText> items;
    if (session.imageCount >= 1)
        items.append({format.count(session.imageCount, QStringLiteral("image"), QStringLiteral("images")),
                      QStringLiteral("photo")});
    if (session.videoCount >= 1)
        items.append({format.count(session.videoCount, QStringLiteral("video"), QStringLiteral("videos")),
                      QStringLiteral("film")});
    // Singular and plural are the same word on purpose: "1 audio", "3 audio".
    if (session.audioCount >= 1)
        items.append({format.count(session.audioCount, QStringLiteral("audio"), QStringLiteral("audio")),
                      QStringLiteral("waveform")});
    return items;
}

QString outputFormatsLine(const BackupSession& session)
{
    return session.outputFormats.join(QStringLiteral(" · "));
}

QString sessionOutcomeSymbol(const BackupSession& session)
{
    // Tests against zero, not above it, so a damaged count of -1 warns as well.
    return session.filesFailed != 0 || session.status == BackupStatus::failed
               ? QStringLiteral("exclamationmark.triangle.fill")
               : QStringLiteral("checkmark.circle.fill");
}

bool sessionIsInterrupted(const BackupSession& session, bool running)
{
    return !session.finishedAt && !running;
}

QUrl defaultCameraPictureUrl()
{
    return QUrl(QStringLiteral("qrc") + kDefaultPicture);
}

DevicePicture devicePicture(const CameraDevice& device)
{
    // The order matters: a custom picture wins for phones too, and the phone check comes before
    // the bundled picture, so a phone never shows a camera.
    if (device.customImagePath && imageLoads(*device.customImagePath))
        return {QUrl::fromLocalFile(*device.customImagePath), {}};
    if (device.category == DeviceCategory::androidPhone)
        return {{}, QStringLiteral("smartphone")};
    if (QFile::exists(kDefaultPicture) && imageLoads(kDefaultPicture))
        return {defaultCameraPictureUrl(), {}};
    return {{}, QStringLiteral("camera.fill")};
}

SessionWidgets::SessionWidgets(const Formatters& format, std::function<bool(const QUuid&)> isRunning, QObject* parent)
    : QObject(parent), format_(format), isRunning_(std::move(isRunning))
{
}

SessionWidget SessionWidgets::session(const BackupSession& session) const
{
    // The plain fields come first, because the outcome symbol depends on interrupted and the
    // spoken name is put together from texts already set.
    SessionWidget widget;
    widget.valid = true;
    widget.deviceName = session.deviceName;
    widget.started = format_.abbreviatedDateTime(session.startedAt);
    widget.filesText = format_.count(session.filesVerified, QStringLiteral("file"), QStringLiteral("files"));
    widget.bytesText = format_.byteCount(session.bytesTransferred);
    // A run whose files all came over may still have left a required copy unmade.
    widget.failed = session.filesFailed != 0 || session.status == BackupStatus::failed;
    // An empty std::function throws when called, so it is tested first; without one, a session
    // with no finish time counts as interrupted.
    widget.interrupted = sessionIsInterrupted(session, isRunning_ && isRunning_(session.id));
    // Interruption outranks failure in the symbol, but failed stays set, so a view can still tell
    // that an interrupted session had failed files.
    widget.outcomeSymbol = widget.interrupted ? QStringLiteral("xmark.circle") : sessionOutcomeSymbol(session);
    widget.badges = outcomeBadges(session);
    widget.mediaItems = mediaSummaryItems(session, format_);
    widget.formatsLine = outputFormatsLine(session);
    widget.showsTranscoded = session.transcodedCount >= 1;
    widget.transcodedText =
        format_.count(session.transcodedCount, QStringLiteral("transcoded"), QStringLiteral("transcoded"));
    // Builds for example "Camera, Interrupted, 2 files failed, Mar 5, 2026 at 9:04 AM, 12 files,
    // 1.23 GB". Interruption and failure can both be spoken, though the icon shows just one of
    // them.
    QStringList spoken{widget.deviceName};
    if (widget.interrupted)
        spoken.append(QStringLiteral("Interrupted"));
    // The warning the outcome icon shows; a count below zero comes only from a damaged ledger row.
    if (session.filesFailed != 0)
        spoken.append(session.filesFailed > 0 ? format_.count(session.filesFailed, QStringLiteral("file failed"),
                                                              QStringLiteral("files failed"))
                                              : QStringLiteral("Files failed"));
    else if (widget.failed)
        spoken.append(QStringLiteral("Needs attention"));
    spoken << widget.started << widget.filesText << widget.bytesText;
    widget.accessibleName = spoken.join(QStringLiteral(", "));
    return widget;
}

SessionWidget SessionWidgets::session(const QVariant& record) const
{
    // QML may pass an undefined or foreign value; it gets the default widget, whose valid is
    // false.
    if (!record.canConvert<BackupSession>())
        return {};
    // The typed argument selects the BackupSession overload, so this does not call itself.
    return session(record.value<BackupSession>());
}

DevicePicture SessionWidgets::picture(const QVariant& record) const
{
    if (!record.canConvert<CameraDevice>())
        return {};
    return devicePicture(record.value<CameraDevice>());
}

} // namespace kelvarro::ui
