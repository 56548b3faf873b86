/*
 * Runs an external converter program to turn one video into an MP4 and places the finished file
 * beside its final name. The conversion goes into a temporary folder next to the destination, is
 * hashed there, and is moved to a free name as the last step. A stop, a failed run or a failed
 * hash leaves by an exception before that move, and the folder object cleans up as it goes out of
 * scope.
 */
#include "engine/VideoTranscoder.h"

#include "engine/FileServices.h"
#include "engine/TemporaryFiles.h"
#include "platform/CancellationError.h"
#include "platform/ProcessRunner.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace kelvarro {

// `what_` is built by calling message(), which reads `errorOutput_`, so `errorOutput_` must stay
// declared first in the class. Storing the bytes keeps the pointer that what() returns valid for
// the life of the error.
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
    // With an error code the link is read without throwing; on failure the converter is looked for
    // in the current working directory.
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    const QString folder =
        error ? QStringLiteral(".") : QFile::decodeName(QByteArray::fromStdString(executable.parent_path().string()));
    return folder + QStringLiteral("/kelvarro-avconvert");
}

VideoTranscoder::VideoTranscoder(QString converterPath) : converterPath_(std::move(converterPath)) {}

AtomicFileTransfer::PlacedCopy VideoTranscoder::transcodeToMP4(const QString& source, const QString& destination,
                                                               const QString& preset, std::stop_token stopToken) const
{
    createFolders(QFileInfo(destination).path());
    if (stopToken.stop_requested())
        throw CancellationError();
    // The converter creates its output itself, so it writes into a folder of ours, whose identity
    // is journalled before the converter starts. Declared before the run, so it goes only after
    // the runner has reaped the converter.
    const TemporaryFiles::Temporary folder =
        TemporaryFiles::Temporary::createFolder(QFileInfo(destination).path(), QStringLiteral("output.mp4"));
    const QString temporary = folder.outputPath();

    ProcessRequest request;
    request.program = converterPath_;
    request.arguments = {QStringLiteral("--source"),
                         source,
                         QStringLiteral("--preset"),
                         preset,
                         QStringLiteral("--output"),
                         temporary,
                         QStringLiteral("--disableMetadataFilter")};
    request.pollInterval = pollInterval;
    request.stopToken = stopToken;
    const ProcessResult result = runProcess(request);

    // Checked before the exit status, so that a stopped converter is reported as a cancellation
    // and not as a failed conversion.
    if (result.cancelled)
        throw CancellationError();
    if (!result.succeeded())
        throw VideoTranscodeError::failed(result.standardErrorText().trimmed());

    // Hashed under the temporary path, which no longer exists once the next line has moved the
    // file away.
    const QString hash = FileHasher::sha256(temporary, stopToken);
    return {moveToFreeName(temporary, destination), hash};
}

} // namespace kelvarro
