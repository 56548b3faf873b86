#pragma once

#include "model/Configuration.h"
#include "model/DeviceRecords.h"
#include "ui/device/DeviceFacts.h"

#include <QList>
#include <QString>

#include <optional>

namespace kelvarro::ui {

// Texts and rules of a phone's Android panel. A null device stands for an id that the store no
// longer knows: every element then shows its fixed fallback.

// The preferred method as the picker shows it: MTP when none is stored.
AndroidConnectionMethod preferredConnectionMethod(const CameraDevice* device);
QString connectionExplanation(AndroidConnectionMethod method);
bool showsConnectionAssistant(AndroidConnectionMethod method);
bool showsMtpNotice(AndroidConnectionMethod method);
inline constexpr const char* kMtpNotice =
    "Quit OpenMTP, Commander One, and MacDroid before direct MTP connects; only one app can control that interface.";

bool isConnected(const CameraDevice* device);
QString connectionProviderText(const CameraDevice* device);
QString connectionDetailText(const CameraDevice* device);
// "Model", "Software", "Device ID".
QList<FactRow> phoneDetailRows(const CameraDevice* device);

// The storage block, present only when all three sizes are known.
struct StorageBlock {
    QString usedFreeText;
    double used = 0;
    double usable = 0;
    QString usableText;
};
std::optional<StorageBlock> storageBlock(const CameraDevice* device);

qint64 detectedImageCount(const CameraDevice* device);
qint64 detectedVideoCount(const CameraDevice* device);

// A source folder as listed: every "/sdcard/DCIM/" taken out (the tooltip keeps the full path).
QString sourceFolderLabel(const QString& path);

// The first local-archive service's folder as stored, enabled or not; "Local Device Archive"
// without one.
QString localDestination(const QList<ServiceConfiguration>& services);

// What the live transfer panel is told about the application-wide status: running only while
// scanning or backing up.
bool transferIsRunning(BackupStatus status);

} // namespace kelvarro::ui
