#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <chrono>
#include <exception>
#include <stop_token>

namespace kelvarro {

// The converter ended with a non-zero status; carries its trimmed error output.
class VideoTranscodeError : public std::exception {
public:
    static VideoTranscodeError failed(const QString& errorOutput) { return VideoTranscodeError(errorOutput); }

    const QString& errorOutput() const { return errorOutput_; }
    QString message() const;
    const char* what() const noexcept override { return what_.constData(); }

private:
    explicit VideoTranscodeError(const QString& errorOutput);

    QString errorOutput_;
    QByteArray what_;
};

// Makes MP4 compatibility copies of videos with the converter program, written atomically: the
// destination is either absent or holds a finished conversion.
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

    // Converts `source` into the MP4 `destination` with the converter preset `preset` and returns
    // the SHA-256 of the file at `destination`. An existing destination is kept and its hash
    // returned without converting. Runs until the converter ends or `stopToken` is triggered.
    // Throws VideoTranscodeError, CancellationError (the converter is stopped and no temporary
    // file is left), ProcessLaunchError or FileSystemError.
    QString transcodeToMP4(const QString& source, const QString& destination, const QString& preset,
                           std::stop_token stopToken = {}) const;

private:
    QString converterPath_;
};

} // namespace kelvarro
