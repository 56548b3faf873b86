#include "engine/VideoTranscoder.h"

#include "engine/FileServices.h"
#include "engine/TemporaryFiles.h"
#include "platform/CancellationError.h"
#include "platform/ProcessRunner.h"
#include "platform/Uuid.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace kelvarro {

namespace {

QString temporaryOutputFor(const QString& destination)
{
    const QFileInfo info(destination);
    const QString uuid = uuidString(makeUuid());
    return info.path() + QStringLiteral("/.") + info.completeBaseName() + QLatin1Char('.') + uuid +
           QStringLiteral(".partial.mp4");
}

} // namespace

VideoTranscodeError::VideoTranscodeError(const QString& errorOutput)
    : errorOutput_(errorOutput), what_(message().toUtf8())
{
}

QString VideoTranscodeError::message() const
{
    return QStringLiteral("Video conversion failed: ") +
           (errorOutput_.isEmpty() ? QStringLiteral("avconvert returned an error") : errorOutput_);
}

const QSet<QString>& VideoTranscoder::alreadyCompatible()
{
    static const QSet<QString> extensions = {QStringLiteral("mp4"), QStringLiteral("mkv")};
    return extensions;
}

QString VideoTranscoder::installedConverterPath()
{
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    const QString folder = error ? QStringLiteral(".")
                                 : QFile::decodeName(QByteArray::fromStdString(executable.parent_path().string()));
    return folder + QStringLiteral("/kelvarro-avconvert");
}

VideoTranscoder::VideoTranscoder(QString converterPath) : converterPath_(std::move(converterPath)) {}

AtomicFileTransfer::PlacedCopy VideoTranscoder::transcodeToMP4(const QString& source, const QString& destination,
                                                               const QString& preset, std::stop_token stopToken) const
{
    createFolders(QFileInfo(destination).path());
    TemporaryFiles::beforeWritingInto(QFileInfo(destination).path());
    const QString temporary = temporaryOutputFor(destination);
    // Declared before the run, so it acts only after the runner has reaped the converter.
    const RemoveFileOnExit removeTemporary(temporary);
    if (stopToken.stop_requested())
        throw CancellationError();

    ProcessRequest request;
    request.program = converterPath_;
    request.arguments = {QStringLiteral("--source"), source, QStringLiteral("--preset"), preset,
                         QStringLiteral("--output"), temporary, QStringLiteral("--disableMetadataFilter")};
    request.pollInterval = pollInterval;
    request.stopToken = stopToken;
    const ProcessResult result = runProcess(request);

    if (result.cancelled)
        throw CancellationError();
    if (!result.succeeded())
        throw VideoTranscodeError::failed(result.standardErrorText().trimmed());

    const QString hash = FileHasher::sha256(temporary);
    return {moveToFreeName(temporary, destination), hash};
}

} // namespace kelvarro
