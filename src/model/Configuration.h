#pragma once

#include "model/Enumerations.h"
#include "platform/JsonReader.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>
#include <set>

namespace kelvarro {

class FileManager;

// Placeholders that stand for machines the user replaces; they name no real host.
inline constexpr const char* kPlaceholderNASHost = "nas.example.local";
inline constexpr const char* kPlaceholderCoordinatorAddress = "https://coordinator.example.local:7443";

// The coordinator name when the system gives no host name.
QString defaultCoordinatorName();

struct CoordinationConfiguration {
    bool enabled = false;
    CoordinationMode mode = CoordinationMode::standalone;
    QString coordinatorName = defaultCoordinatorName(); // asks the system each time
    QString coordinatorAddress = QString::fromUtf8(kPlaceholderCoordinatorAddress);
    bool requireCoordinatorForDeletion = true;
    bool allowOfflineCaching = true;
    qint64 leaseMinutes = 30;
    bool writeNASReceipts = true;

    bool operator==(const CoordinationConfiguration&) const = default;

    QJsonObject toJson() const;
    static CoordinationConfiguration fromJson(const QJsonValue& value); // throws JsonDecodeError
};

struct ServiceConfiguration {
    QUuid id;
    ServiceKind kind = ServiceKind::localStorage;
    QString name;
    bool isEnabled = false;
    qint64 priority = 0;
    bool isRequiredForDeletion = false;
    QString detail;
    std::optional<QString> destination;
    std::set<MediaKind> acceptedMedia;
    std::optional<QString> outputFormat;
    bool transcodeEnabled = false;
    std::optional<QString> remoteLocation;
    std::optional<QString> privacy;

    bool operator==(const ServiceConfiguration&) const = default;

    // The eight first-run services. Built once per run: every call in one run gives the same ids.
    static const QList<ServiceConfiguration>& defaults();

    QJsonObject toJson() const;
    static ServiceConfiguration fromJson(const QJsonValue& value); // throws JsonDecodeError
};

// The folder of a folder service, spelled one way for every step that writes, checks or counts a
// copy there: "~" expanded, "." and ".." taken out, no trailing slash, and otherwise exactly as
// configured (a space at the end is part of the folder's name). Empty when the service names no
// absolute folder.
QString destinationFolder(const ServiceConfiguration& service, const FileManager& files);

struct DestinationRule {
    MediaKind kind = MediaKind::photo;
    bool enabled = true;
    QString root;
    QString pathTemplate;

    bool operator==(const DestinationRule&) const = default;

    static QList<DestinationRule> defaults();

    // Preview of where a file of this rule's kind from `device` taken at `date` would go, with the
    // date read in `zone`. The root is used as stored ("~" stays).
    QString example(const QString& device, const QDateTime& date,
                    const QTimeZone& zone = QTimeZone::systemTimeZone()) const;

    QJsonObject toJson() const;
    static DestinationRule fromJson(const QJsonValue& value); // throws JsonDecodeError
};

// The sample file name that previews use for a kind.
QString sampleFileName(MediaKind kind);

struct AppConfiguration {
    bool launchAtLogin = false;
    bool startAutomatically = true;
    bool notifications = true;
    DeletionPolicy deletionPolicy = DeletionPolicy::ask;
    bool preserveUnknownFiles = true;
    double safetyMarginPercent = 10.0;
    bool offlineCacheEnabled = true;
    QString offlineCacheDirectory = QStringLiteral("~/Pictures/Kelvarro/Offline Cache");
    double offlineCacheMaximumGB = 250.0;
    double offlineCacheMinimumFreeGB = 25.0;
    bool retrySyncAutomatically = true;
    bool releaseCacheAfterVerification = true;
    bool cacheAllowsSourceDeletion = false;
    QString nasHost = QString::fromUtf8(kPlaceholderNASHost);
    QString nasShare = QStringLiteral("Media");
    QString nasMountPath = QStringLiteral("/Volumes/NAS");
    bool nasUsesKeychain = true;
    bool mountAutomatically = true;
    CoordinationConfiguration coordination;
    QList<ServiceConfiguration> services = ServiceConfiguration::defaults();
    QList<DestinationRule> destinations = DestinationRule::defaults();
    // Defaults only in a configuration built from scratch; empty when absent from a file.
    std::optional<bool> transcodeIncompatibleVideos = false;
    std::optional<QString> transcodeDestination = QStringLiteral("~/Movies/Kelvarro/Compatibility Videos");
    std::optional<QString> transcodePreset = QStringLiteral("PresetHEVCHighestQuality");

    bool operator==(const AppConfiguration&) const = default;

    QJsonObject toJson() const;
    static AppConfiguration fromJson(const QJsonValue& value); // throws JsonDecodeError

    // configuration.json: pretty-printed, sorted keys. Decoding gives nothing for a document
    // that breaks any rule, two services with one id among them; nothing is taken from a
    // rejected document.
    QByteArray encoded() const;
    static std::optional<AppConfiguration> decode(const QByteArray& data);
};

} // namespace kelvarro
