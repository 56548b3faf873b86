#pragma once

#include "model/Enumerations.h"
#include "platform/FileManager.h"
#include "platform/ProcessRunner.h"
#include "platform/UserFacingError.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace kelvarro {

class ADBError : public UserFacingError {
public:
    enum class Kind { command, timeout, invalidResponse };

    // `errorOutput`: the failed command's trimmed error output.
    static ADBError command(QString errorOutput) { return ADBError(Kind::command, std::move(errorOutput)); }
    // `argument`: the first argument of the command line that ran out of time.
    static ADBError timeout(QString argument) { return ADBError(Kind::timeout, std::move(argument)); }
    // `message`: the complete message.
    static ADBError invalidResponse(QString message) { return ADBError(Kind::invalidResponse, std::move(message)); }

    Kind kind() const { return kind_; }
    const QString& text() const { return text_; }
    QString message() const override;
    const char* what() const noexcept override { return what_.constData(); }

private:
    ADBError(Kind kind, QString text);

    Kind kind_;
    QString text_;
    QByteArray what_;
};

// What discovery reports for one phone.
struct AndroidDeviceSnapshot {
    QString serial;
    QString manufacturer;
    QString model;
    QString product;
    QString androidVersion;
    QString apiLevel;
    QString connection;
    bool isAuthorized = false;

    bool operator==(const AndroidDeviceSnapshot&) const = default;
};

// One supported media file found on a phone by one listing.
struct RemoteAndroidFile {
    QUuid id;
    QString path;
    QString relativePath;
    QString filename;
    qint64 size = 0;
    QDateTime modifiedAt;
    MediaKind kind = MediaKind::other;
};

// What a phone reports of one file besides its path: enough to tell cheaply that it changed.
struct RemoteFileState {
    qint64 size = 0;
    QDateTime modifiedAt;

    bool operator==(const RemoteFileState&) const = default;
};

// The only way to a phone: every phone command runs as a child process of the `adb` found at
// creation. One adapter serializes every command of the application: an operation holds the
// adapter for its whole run, a deletion's retries and pauses included. Operations block the
// calling thread and may be called from any thread.
class ADBAdapter {
public:
    using ProcessFunction = std::function<ProcessResult(const ProcessRequest&)>;
    using PauseFunction = std::function<void(std::chrono::milliseconds)>;
    using ProgressFunction = std::function<void(const QString&)>;

    // Seams for tests: how children are run and how the adapter pauses between attempts.
    struct Options {
        ProcessFunction runProcess = kelvarro::runProcess;
        PauseFunction pause = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
    };

    // The adapter for the first candidate path that holds an executable, or none.
    static std::unique_ptr<ADBAdapter> create(const FileManager& fileManager, Options options);
    static std::unique_ptr<ADBAdapter> create(const FileManager& fileManager) { return create(fileManager, {}); }
    // Where `adb` is looked for, in order; the search path of the environment is not consulted.
    static QStringList candidatePaths(const QString& homeDirectory);
    // The phone shell's form of one path: a single word whatever it holds.
    static QString quoted(const QString& path);

    const QString& executablePath() const { return executablePath_; }

    std::vector<AndroidDeviceSnapshot> discover();
    // `progress` runs between the listing's commands while the adapter is held: it must not wait
    // for anything that may itself need the adapter.
    std::vector<RemoteAndroidFile> scan(const QString& serial, const QStringList& folders,
                                        const ProgressFunction& progress = {});
    // The hash the phone computes; its answer must name `path` itself. A stop request on `stop`
    // ends the command, like a shutdown does: both throw CancellationError.
    QString sourceSHA256(const QString& serial, const QString& path, std::stop_token stop = {});
    // Size and modification time of one file as a listing reports them; none when nothing is at
    // `path` any more.
    std::optional<RemoteFileState> sourceState(const QString& serial, const QString& path);
    // `stop` as for sourceSHA256.
    void pull(const QString& serial, const QString& remotePath, const QString& localPath, std::stop_token stop = {});
    void deleteVerifiedSource(const QString& serial, const QString& remotePath);

private:
    ADBAdapter(QString executablePath, Options options);

    QMap<QString, QString> deviceProperties(const QString& serial);
    std::vector<RemoteAndroidFile> listFolder(const QString& serial, const QString& folder, qint64& totalSize);
    QString run(const QStringList& arguments, double timeout, std::stop_token stop = {});

    const QString executablePath_;
    const Options options_;
    std::mutex executor_;
};

} // namespace kelvarro
