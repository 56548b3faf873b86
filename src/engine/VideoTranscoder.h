#pragma once

#include "engine/FileServices.h"
#include "platform/UserFacingError.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <chrono>
#include <exception>
#include <stop_token>

namespace kelvarro {

// The converter ended with a non-zero status; carries its trimmed error output.
class VideoTranscodeError : public UserFacingError {
public:
    static VideoTranscodeError failed(const QString& errorOutput) { return VideoTranscodeError(errorOutput); }

    const QString& errorOutput() const { return errorOutput_; }
    QString message() const override;
    const char* what() const noexcept override { return what_.constData(); }

private:
    explicit VideoTranscodeError(const QString& errorOutput);

    QString errorOutput_;
    QByteArray what_;
};

// Makes MP4 compatibility copies of videos with the converter program, written atomically: a
// copy's name is either absent or holds a finished conversion.
class VideoTranscoder {
public:
    // Lower-case extensions of videos that need no compatibility copy.
    static const QSet<QString>& alreadyCompatible();

    // How often a running conversion is looked at.
    static constexpr std::chrono::milliseconds pollInterval{250};

    // The converter shim installed beside the running executable.
    static QString installedConverterPath();

    // `converterPath` is the program started for each conversion; it takes the command line
    // --source FILE --preset NAME --output FILE --disableMetadataFilter.
    explicit VideoTranscoder(QString converterPath = installedConverterPath());

    const QString& converterPath() const { return converterPath_; }

    // Converts `source` with the converter preset `preset` into an MP4 file of its own: at
    // `destination`, or at the first free numbered name after it ("CLIP (2).mp4") when another
    // file holds that name; whatever is there already stays untouched, since it may be the copy
    // of another video. Returns where the MP4 now is and its SHA-256. Runs until the converter
    // ends or `stopToken` is triggered.
    // Throws VideoTranscodeError, CancellationError (the converter is stopped and no temporary
    // file is left), ProcessLaunchError or FileSystemError.
    AtomicFileTransfer::PlacedCopy transcodeToMP4(const QString& source, const QString& destination,
                                                  const QString& preset, std::stop_token stopToken = {}) const;

private:
    QString converterPath_;
};

} // namespace kelvarro
