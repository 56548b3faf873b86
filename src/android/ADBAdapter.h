#pragma once

#include "model/Enumerations.h"
#include "platform/FileManager.h"
#include "platform/ProcessRunner.h"
#include "platform/Sleeper.h"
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
    // deviceMissing: adb itself answered that the phone is not there (not attached, no phone at
    // all, or offline); its message reads like command's.
    enum class Kind { command, timeout, invalidResponse, deviceMissing };

    // `errorOutput`: what the failed command said (see failureText).
    static ADBError command(QString errorOutput) { return ADBError(Kind::command, std::move(errorOutput)); }
    // The failure of a command that ran to its end: deviceMissing when all adb printed was its
    // own word that the phone named after "-s" in `arguments` (or any phone) is gone, else command.
    static ADBError failed(const ProcessResult& result, const QStringList& arguments);
    // Whether `error` is an ADBError of kind deviceMissing.
    static bool isDeviceMissing(const std::exception& error);
    // `command`: the command line that ran out of time as a person reads it (adb's arguments
    // after the phone's serial).
    static ADBError timeout(QString command) { return ADBError(Kind::timeout, std::move(command)); }
    // `message`: the complete message.
    static ADBError invalidResponse(QString message) { return ADBError(Kind::invalidResponse, std::move(message)); }

    // What a failed child said: its error output, else the end of its output, else its status;
    // never empty.
    static QString failureText(const ProcessResult& result);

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

// How much of one configured folder a listing saw.
enum class FolderListing {
    complete,   // every file below it was listed
    missing,    // the phone has no such folder; nothing was listed
    incomplete, // some of it could not be read; the files the phone printed were listed
};

// The outcome of one folder of a listing.
struct ListedFolder {
    QString path;
    FolderListing listing = FolderListing::complete;
    // The phone's own words about what it could not read (incomplete only), first line.
    QString phoneMessage;

    // The activity event that tells the user about a folder not fully listed; empty when complete.
    QString note(const QString& deviceName) const;
    ActivitySeverity severity() const;
};

// What one listing found: the files, and per configured folder, in the given order, how
// completely it was listed.
struct AndroidListing {
    std::vector<RemoteAndroidFile> files;
    std::vector<ListedFolder> folders;

    // Whether `path` lies below a folder of this listing and every such folder was seen
    // completely: only then does the absence of `path` from `files` prove the file is gone.
    bool coversCompletely(const QString& path) const;
};

// What a phone reports of one file besides its path: enough to tell cheaply that it changed.
struct RemoteFileState {
    qint64 size = 0;
    QDateTime modifiedAt;

    bool operator==(const RemoteFileState&) const = default;
};

// What the verified copy of a phone file holds: a deletion's retry deletes only a file that still
// holds it.
struct VerifiedContent {
    qint64 size = 0;
    QString sha256; // lower case
};

// How a deletion ended that did not fail.
enum class SourceDeletion {
    deleted, // nothing is at the path any more
    changed, // the file at the path no longer holds the verified content; it was left as it is
};

// The only way to a phone: every phone command runs as a child process of the `adb` found at
// creation. One adapter serializes every command of the application: an operation holds the
// adapter for its whole run, a deletion's retries and pauses included. Operations block the
// calling thread and may be called from any thread.
class ADBAdapter {
public:
    using ProcessFunction = std::function<ProcessResult(const ProcessRequest&)>;
    // Returns after the duration, or throws CancellationError once `stop` is triggered.
    using PauseFunction = std::function<void(std::chrono::milliseconds, std::stop_token)>;
    using ProgressFunction = std::function<void(const QString&)>;

    // Seams for tests: how children are run and how the adapter pauses between attempts.
    struct Options {
        ProcessFunction runProcess = kelvarro::runProcess;
        PauseFunction pause = [](std::chrono::milliseconds duration, std::stop_token stop) {
            Sleeper::standard().sleep(duration, std::move(stop));
        };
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

    // A stop request on the `stop` of any operation below ends its command at once, like a
    // shutdown does, and no further command starts: both throw CancellationError.
    //
    // `progress` runs between the listing's commands while the adapter is held: it must not wait
    // for anything that may itself need the adapter.
    // A folder the phone does not have and a folder it can read only in part do not fail it;
    // any other failure of a folder's command fails the whole listing.
    AndroidListing scan(const QString& serial, const QStringList& folders, const ProgressFunction& progress = {},
                        std::stop_token stop = {});
    // The hash the phone computes; its answer must name `path` itself.
    QString sourceSHA256(const QString& serial, const QString& path, std::stop_token stop = {});
    // Size and modification time of one file as a listing reports them; none when nothing is at
    // `path` any more.
    std::optional<RemoteFileState> sourceState(const QString& serial, const QString& path, std::stop_token stop = {});
    // The local file is private to this user (0600), whatever mode it has on the phone; its
    // missing folders are made private too (0700).
    void pull(const QString& serial, const QString& remotePath, const QString& localPath, std::stop_token stop = {});
    // A stop also ends the pauses between its attempts; the file may then be gone or not. A phone
    // that is gone (ADBError deviceMissing) gets no further attempt. An attempt that failed may
    // still have removed the file, and something else may have been written there since: before
    // each further attempt the file is looked at again, and only one that still holds `verified`
    // is deleted again.
    SourceDeletion deleteVerifiedSource(const QString& serial, const QString& remotePath,
                                        const VerifiedContent& verified, std::stop_token stop = {});

private:
    ADBAdapter(QString executablePath, Options options);

    QMap<QString, QString> deviceProperties(const QString& serial);
    ListedFolder listFolder(const QString& serial, const QString& folder, qint64& totalSize,
                            std::vector<RemoteAndroidFile>& files, std::stop_token stop);
    // The child's result once it ended by itself; throws on a time-out or a stop.
    ProcessResult runToEnd(const QStringList& arguments, double timeout, std::stop_token stop = {});
    // Its standard output; throws ADBError::command with what went wrong when it did not succeed.
    QString run(const QStringList& arguments, double timeout, std::stop_token stop = {});
    // sourceSHA256 and sourceState for a caller that holds the adapter already.
    QString hashOf(const QString& serial, const QString& path, std::stop_token stop);
    std::optional<RemoteFileState> stateOf(const QString& serial, const QString& path, std::stop_token stop);

    const QString executablePath_;
    const Options options_;
    std::mutex executor_;
};

} // namespace kelvarro
