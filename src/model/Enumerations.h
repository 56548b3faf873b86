/*
 * Declares the model's enumerations and gives each a RawEnumTraits specialization that ties its
 * cases to raw texts. rawValue and fromRawValue walk the two arrays by index, so cases and
 * rawTexts must keep the same length and order. Where a raw text is stored, changing it makes
 * older data unreadable under the new text: jsonEnum throws, and fromLedgerText falls back to the
 * default. The optional members switch on allCases, id and fromLedgerText, which do not compile
 * for an enumeration that lacks the matching member.
 */
#pragma once

#include "model/RawEnum.h"

namespace kelvarro {

// What a file is, decided from its extension; `other` is the kind of sidecar files.
enum class MediaKind { photo, raw, video, other };

template <>
struct RawEnumTraits<MediaKind> {
    // MediaKind::raw stands at index 1, so rawValue returns rawTexts[1], "RAW".
    static constexpr std::array cases{MediaKind::photo, MediaKind::raw, MediaKind::video, MediaKind::other};
    // Matching is exact: "Photos" reads as photo, while "photos" gives no value.
    static constexpr std::array rawTexts{"Photos", "RAW", "Video", "Other"};
    static constexpr bool listsAllCases = true;
    static constexpr bool identifiedByRawText = true;
    // Unknown ledger text becomes the same kind that sidecars have, so the two cannot be told
    // apart afterwards.
    static constexpr MediaKind ledgerDefault = MediaKind::other;
};

// What kind of destination a service is. `s3`, `amazonPhotos` and `iCloud` can be configured
// but have no transfer behaviour.
enum class ServiceKind {
    // Both storage kinds keep folder copies, but serviceKindFacts gives a catch-up transfer to
    // `storage` alone.
    localStorage,
    storage,
    s3,
    youtube,
    googlePhotos,
    flickr,
    amazonPhotos,
    iCloud,
    photos,
    neofinder,
    derivative
};

// A new kind needs an entry at the same position in both arrays and a case in serviceKindFacts.
// There is no ledgerDefault, so unknown text never turns into some other service through these
// helpers.
template <>
struct RawEnumTraits<ServiceKind> {
    static constexpr std::array cases{ServiceKind::localStorage, ServiceKind::storage,      ServiceKind::s3,
                                      ServiceKind::youtube,      ServiceKind::googlePhotos, ServiceKind::flickr,
                                      ServiceKind::amazonPhotos, ServiceKind::iCloud,       ServiceKind::photos,
                                      ServiceKind::neofinder,    ServiceKind::derivative};
    // The texts differ from the case names, so position alone links them: index 8 is `photos` and
    // reads "Apple Photos".
    static constexpr std::array rawTexts{"Local Device Storage",
                                         "Storage",
                                         "Amazon S3",
                                         "YouTube",
                                         "Google Photos",
                                         "Flickr",
                                         "Amazon Photos",
                                         "iCloud Drive",
                                         "Apple Photos",
                                         "NeoFinder",
                                         "Compatibility Video Copies"};
    static constexpr bool listsAllCases = true;
};

enum class DeletionPolicy { ask, automatic, never };

// Without a ledgerDefault, unknown text gives no value from fromRawValue, and the caller must
// decide what to do; it is not read as a policy that deletes.
template <>
struct RawEnumTraits<DeletionPolicy> {
    static constexpr std::array cases{DeletionPolicy::ask, DeletionPolicy::automatic, DeletionPolicy::never};
    static constexpr std::array rawTexts{"Always ask", "Delete verified originals automatically",
                                         "Never delete originals"};
    static constexpr bool listsAllCases = true;
    static constexpr bool identifiedByRawText = true;
};

enum class CoordinationMode { standalone, coordinated };

// jsonEnum rejects a text other than these two instead of assuming standalone.
template <>
struct RawEnumTraits<CoordinationMode> {
    static constexpr std::array cases{CoordinationMode::standalone, CoordinationMode::coordinated};
    static constexpr std::array rawTexts{"This Mac Only", "Multiple Devices"};
    static constexpr bool listsAllCases = true;
    static constexpr bool identifiedByRawText = true;
};

enum class CoordinationRole { coordinator, ingest, travel, mobile };

// None of the optional members is set, so only the conversions to and from raw text are available
// for roles.
template <>
struct RawEnumTraits<CoordinationRole> {
    static constexpr std::array cases{CoordinationRole::coordinator, CoordinationRole::ingest, CoordinationRole::travel,
                                      CoordinationRole::mobile};
    static constexpr std::array rawTexts{"Coordinator", "Ingest Station", "Travel Worker", "Mobile Source"};
};

enum class NodePlatform { macOS, android, windows, linux, iOS };

template <>
struct RawEnumTraits<NodePlatform> {
    // The order here differs from an alphabetical one and must follow the texts below: index 3 is
    // linux, "Linux".
    static constexpr std::array cases{NodePlatform::macOS, NodePlatform::android, NodePlatform::windows,
                                      NodePlatform::linux, NodePlatform::iOS};
    // Capitals count when reading: "macOS" is found, "MacOS" is not.
    static constexpr std::array rawTexts{"macOS", "Android", "Windows", "Linux", "iOS"};
};

enum class ConnectionPath { lan, vpn, offline };

template <>
struct RawEnumTraits<ConnectionPath> {
    static constexpr std::array cases{ConnectionPath::lan, ConnectionPath::vpn, ConnectionPath::offline};
    static constexpr std::array rawTexts{"LAN", "VPN", "Offline"};
};

// Shown only; never stored.
enum class CacheSyncStatus { available, caching, queued, syncing, idle };

// Since these texts are only shown, rewording one affects no stored data.
template <>
struct RawEnumTraits<CacheSyncStatus> {
    static constexpr std::array cases{CacheSyncStatus::available, CacheSyncStatus::caching, CacheSyncStatus::queued,
                                      CacheSyncStatus::syncing, CacheSyncStatus::idle};
    static constexpr std::array rawTexts{"NAS available", "Caching locally", "Waiting for NAS", "Syncing to NAS",
                                         "No queued files"};
};

enum class DeviceCategory { camera, actionCamera, androidPhone };

template <>
struct RawEnumTraits<DeviceCategory> {
    static constexpr std::array cases{DeviceCategory::camera, DeviceCategory::actionCamera,
                                      DeviceCategory::androidPhone};
    static constexpr std::array rawTexts{"Camera", "Action Camera", "Android Phone"};
    // A ledger row with a missing or unknown category is read as an Android phone, not dropped.
    static constexpr DeviceCategory ledgerDefault = DeviceCategory::androidPhone;
};

enum class AndroidConnectionMethod { automatic, mtp, adbUSB, adbWiFi };

template <>
struct RawEnumTraits<AndroidConnectionMethod> {
    static constexpr std::array cases{AndroidConnectionMethod::automatic, AndroidConnectionMethod::mtp,
                                      AndroidConnectionMethod::adbUSB, AndroidConnectionMethod::adbWiFi};
    // The words in brackets belong to the raw text, so fromRawValue finds "MTP (recommended)" but
    // not "MTP".
    static constexpr std::array rawTexts{"Automatic (recommended)", "MTP (recommended)", "ADB over USB",
                                         "ADB over Wi-Fi"};
    static constexpr bool listsAllCases = true;
    static constexpr bool identifiedByRawText = true;
};

enum class BackupStatus { idle, scanning, backingUp, verifying, review, failed };

template <>
struct RawEnumTraits<BackupStatus> {
    static constexpr std::array cases{BackupStatus::idle,      BackupStatus::scanning, BackupStatus::backingUp,
                                      BackupStatus::verifying, BackupStatus::review,   BackupStatus::failed};
    // Several texts differ from their case names: idle reads "Ready" and failed reads "Problem".
    static constexpr std::array rawTexts{"Ready", "Scanning", "Backing Up", "Verifying", "Review Required", "Problem"};
    // An unreadable status shows up as a problem instead of passing for an idle or finished
    // backup.
    static constexpr BackupStatus ledgerDefault = BackupStatus::failed;
};

// The severity of an ActivityEvent (also reachable as ActivityEvent::Severity).
enum class ActivitySeverity { info, success, warning, error };

template <>
struct RawEnumTraits<ActivitySeverity> {
    static constexpr std::array cases{ActivitySeverity::info, ActivitySeverity::success, ActivitySeverity::warning,
                                      ActivitySeverity::error};
    static constexpr std::array rawTexts{"Info", "Success", "Warning", "Error"};
    static constexpr bool listsAllCases = true;
    // Unknown severity text keeps the event but reads it at the mildest level, so it raises no
    // false warning.
    static constexpr ActivitySeverity ledgerDefault = ActivitySeverity::info;
};

// Where one file of a session stands. The ledger's statements name "verified", "safeToDelete"
// and "deleted" literally.
enum class FileTransferState { discovered, hashing, copying, copied, verified, cached, failed, safeToDelete, deleted };

// Here the raw texts equal the case names. Changing "verified", "safeToDelete" or "deleted" also
// means changing the ledger statements that spell them out.
template <>
struct RawEnumTraits<FileTransferState> {
    static constexpr std::array cases{
        FileTransferState::discovered, FileTransferState::hashing,      FileTransferState::copying,
        FileTransferState::copied,     FileTransferState::verified,     FileTransferState::cached,
        FileTransferState::failed,     FileTransferState::safeToDelete, FileTransferState::deleted};
    static constexpr std::array rawTexts{"discovered", "hashing", "copying",      "copied", "verified",
                                         "cached",     "failed",  "safeToDelete", "deleted"};
    static constexpr FileTransferState ledgerDefault = FileTransferState::verified;
};

} // namespace kelvarro
