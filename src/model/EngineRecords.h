#pragma once

#include "model/Enumerations.h"
#include "platform/JsonReader.h"
#include "platform/UserFacingError.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <exception>
#include <optional>
#include <string>

namespace kelvarro {

// A snapshot of a running engine operation; never stored.
struct EngineProgress {
    BackupStatus status = BackupStatus::idle;
    qint64 completedFiles = 0;
    qint64 totalFiles = 0;
    std::optional<QString> currentFile;
    double fraction = 0;
    QString message;
    QString phase;
    qint64 completedBytes = 0;
    qint64 totalBytes = 0;
    qint64 skippedFiles = 0;
    qint64 failedFiles = 0;
    QDateTime startedAt;
    // The file whose archive copy is written and verified while `currentFile` comes off the phone.
    std::optional<QString> archivingFile;
    // Whether the step moves bytes it counts: the backup's copies do; a service, the deletion
    // preflight and the deletions count files only.
    bool countsBytes = true;
    // The folder the step reads or writes, when it is one folder.
    std::optional<QString> folder;

    bool operator==(const EngineProgress&) const = default;
};

// One source file of one backup session (a row of the ledger's files table).
struct PersistedFileRecord {
    QUuid id;
    QUuid sessionID;
    QString sourcePath;
    QString relativePath;
    QString filename;
    qint64 size = 0;
    QDateTime modifiedAt;
    MediaKind kind = MediaKind::other;
    std::optional<QString> sha256;
    std::optional<QString> destinationPath;
    std::optional<QString> destinationSHA256;
    FileTransferState state = FileTransferState::discovered;
    std::optional<QString> errorMessage;

    bool operator==(const PersistedFileRecord&) const = default;
};

// What kind of artifact a receipt proves.
namespace ArtifactType {
inline constexpr const char* original = "original";
inline constexpr const char* googlePhotos = "google-photos";
inline constexpr const char* flickr = "flickr";
inline constexpr const char* youtubePrivate = "youtube-private";
inline constexpr const char* photosImport = "photos-import";
inline constexpr const char* neofinderCatalog = "neofinder-catalog";
inline constexpr const char* transcodedMP4 = "transcoded-mp4";
} // namespace ArtifactType

// The destination id of every MP4 compatibility copy; every other receipt carries its service's
// id as upper-case UUID text (destinationID(service id)).
inline constexpr const char* kVideoProcessingDestinationID = "video-processing-mp4";
QString destinationID(const QUuid& serviceID);

// Proof that one content of one size reached one destination as one kind of artifact. Two
// receipts are the same proof when content hash, size, destination and artifact type agree.
struct TransferReceipt {
    QUuid operationID;
    QUuid machineID;
    QUuid sessionID;
    QUuid sourceDeviceID;
    QString sourceRelativePath;
    QString filename;
    QString contentSHA256;
    qint64 byteSize = 0;
    QString destinationID;
    QString destinationPath;
    QString destinationSHA256;
    QString artifactType;
    QDateTime verifiedAt;

    bool operator==(const TransferReceipt&) const = default;
    bool isSameProof(const TransferReceipt& other) const;

    // The record's JSON form with verifiedAt as seconds since 2001.
    QJsonObject toJson() const;
    static TransferReceipt fromJson(const QJsonValue& value); // throws JsonDecodeError

    // The receipt file: pretty-printed, sorted keys, verifiedAt as ISO 8601 in whole seconds.
    QByteArray encodedReceiptFile() const;
    static std::optional<TransferReceipt> decodeReceiptFile(const QByteArray& data);
};

// The engine's failures, each with its fixed user-facing message.
class EngineError : public UserFacingError {
public:
    enum class Kind {
        sourceUnavailable,
        destinationUnavailable,
        insufficientSpace,
        hashMismatch,
        deletionBlocked,
        cancelled,
    };

    static EngineError sourceUnavailable(const QString& detail);
    static EngineError destinationUnavailable(const QString& detail);
    static EngineError insufficientSpace(qint64 required, qint64 available);
    static EngineError hashMismatch(const QString& filename);
    static EngineError deletionBlocked(const QString& reason);
    static EngineError cancelled();

    Kind kind() const { return kind_; }
    // The text payload (empty for insufficientSpace and cancelled).
    const QString& payload() const { return payload_; }
    qint64 required() const { return required_; }
    qint64 available() const { return available_; }

    QString message() const override;
    const char* what() const noexcept override { return what_.c_str(); }

    bool operator==(const EngineError& other) const;

private:
    EngineError(Kind kind, QString payload, qint64 required = 0, qint64 available = 0);

    Kind kind_;
    QString payload_;
    qint64 required_;
    qint64 available_;
    std::string what_;
};

} // namespace kelvarro
