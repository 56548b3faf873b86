#pragma once

#include "model/Enumerations.h"
#include "platform/JsonReader.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace kelvarro {

// Records below are identified by `id`; equality covers every field, so a changed value with
// the same identity is a different value. Each `fromJson` throws JsonDecodeError on any bad field.

// One known source device: a camera card or an Android phone.
struct CameraDevice {
    QUuid id;
    QString displayName;
    QString model;
    QString volumeName;
    QString volumeUUID; // the volume's UUID for a card, the adb serial for a phone
    bool isConnected = false;
    QDateTime lastSeen;
    qint64 filesWaiting = 0;
    QString manufacturer;
    std::optional<qint64> releaseYear;
    QString sensorDescription;
    QList<qint64> observedCardCapacitiesGB;
    QString videoCapability;
    bool shootsRAW = false;
    QStringList rawFormats;
    QStringList videoFormats;
    std::optional<QString> customImagePath;
    DeviceCategory category = DeviceCategory::androidPhone;
    std::optional<AndroidConnectionMethod> androidConnectionMethod;
    QStringList sourceFolders;
    QStringList supportedCardTypes;
    QString recommendedCardSpeed;
    QStringList recommendedCardMakers;
    std::optional<QString> operatingSystem;
    std::optional<QString> connectionProvider;
    std::optional<QString> connectionDetail;
    std::optional<qint64> usableStorageGiB;
    std::optional<qint64> usedStorageGiB;
    std::optional<qint64> freeStorageGiB;
    std::optional<qint64> detectedImageCount;
    std::optional<qint64> detectedVideoCount;
    QStringList availableConnectionMethods;

    bool operator==(const CameraDevice&) const = default;

    QJsonObject toJson() const;
    static CameraDevice fromJson(const QJsonValue& value);
};

// device-registry.json: one JSON array of devices in list order (pretty-printed, sorted keys).
// Decoding gives nothing when any device is malformed.
QByteArray encodeDeviceRegistry(const QList<CameraDevice>& devices);
std::optional<QList<CameraDevice>> decodeDeviceRegistry(const QByteArray& data);

// One backup run of one device.
struct BackupSession {
    QUuid id;
    QUuid deviceID;
    QString deviceName;
    QDateTime startedAt;
    std::optional<QDateTime> finishedAt;
    BackupStatus status = BackupStatus::idle;
    qint64 filesFound = 0;
    qint64 filesVerified = 0;
    qint64 filesFailed = 0;
    qint64 bytesTransferred = 0;
    qint64 imageCount = 0;
    qint64 videoCount = 0;
    qint64 audioCount = 0;
    QStringList outputFormats;
    qint64 transcodedCount = 0;

    bool operator==(const BackupSession&) const = default;

    QJsonObject toJson() const;
    static BackupSession fromJson(const QJsonValue& value);
};

// One time-stamped line of the activity log.
struct ActivityEvent {
    using Severity = ActivitySeverity;

    QUuid id;
    QDateTime timestamp;
    Severity severity = Severity::info;
    QString message;

    bool operator==(const ActivityEvent&) const = default;

    QJsonObject toJson() const;
    static ActivityEvent fromJson(const QJsonValue& value);
};

// One device of a coordinated setup.
struct CoordinationNode {
    QUuid id;
    QString name;
    NodePlatform platform = NodePlatform::macOS;
    CoordinationRole role = CoordinationRole::coordinator;
    QString detail;
    bool isOnline = false;
    bool isPrimary = false;
    QStringList capabilities;
    QDateTime lastSeen;

    bool operator==(const CoordinationNode&) const = default;

    QJsonObject toJson() const;
    static CoordinationNode fromJson(const QJsonValue& value);
};

// One client of the coordination pane's connection audit.
struct ClientConnectionRecord {
    QUuid id;
    QString clientName;
    NodePlatform platform = NodePlatform::macOS;
    QString address;
    ConnectionPath path = ConnectionPath::lan;
    bool isOnline = false;
    QDateTime firstConnected;
    QDateTime lastConnected;
    QStringList syncedSources;

    bool operator==(const ClientConnectionRecord&) const = default;

    QJsonObject toJson() const;
    static ClientConnectionRecord fromJson(const QJsonValue& value);
};

} // namespace kelvarro
