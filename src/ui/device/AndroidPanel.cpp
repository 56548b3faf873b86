/*
 * Turns what is known of a phone into the texts and values that a page shows. The functions that
 * take a device accept null and answer as they do for a missing field, so a page needs no check of
 * its own. Nothing is stored here, and the functions can be called in any order.
 */
#include "ui/device/AndroidPanel.h"

namespace kelvarro::ui {

AndroidConnectionMethod preferredConnectionMethod(const CameraDevice* device)
{
    if (device && device->androidConnectionMethod)
        return *device->androidConnectionMethod;
    return AndroidConnectionMethod::mtp;
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a method is added; until then its text is empty.
QString connectionExplanation(AndroidConnectionMethod method)
{
    switch (method) {
    case AndroidConnectionMethod::automatic:
        return QStringLiteral("Kelvarro detects installed adapters, tests them without changing files, and chooses "
                              "the best working connection. It automatically falls back if that method becomes "
                              "unavailable.");
    case AndroidConnectionMethod::mtp:
        return QStringLiteral("Uses direct open-source MTP access. Unlock the phone and choose File Transfer when "
                              "connected by USB. Developer Mode is not required.");
    case AndroidConnectionMethod::adbUSB:
        return QStringLiteral("Uses Android Debug Bridge over USB. Requires Developer Options, USB debugging, and "
                              "one-time authorization of this computer.");
    case AndroidConnectionMethod::adbWiFi:
        return QStringLiteral("Uses Android 11+ wireless debugging. The phone and computer must be reachable on the "
                              "same network or VPN.");
    }
    return {};
}

// This and showsMtpNotice are never both true, and for the two adb methods both are false.
bool showsConnectionAssistant(AndroidConnectionMethod method)
{
    return method == AndroidConnectionMethod::automatic;
}

bool showsMtpNotice(AndroidConnectionMethod method)
{
    return method == AndroidConnectionMethod::mtp;
}

bool isConnected(const CameraDevice* device)
{
    return device && device->isConnected;
}

QString connectionProviderText(const CameraDevice* device)
{
    if (device && device->connectionProvider)
        return *device->connectionProvider;
    return QStringLiteral("Not connected");
}

QString connectionDetailText(const CameraDevice* device)
{
    if (device && device->connectionDetail)
        return *device->connectionDetail;
    return QStringLiteral("Connect the phone to inspect it");
}

QList<FactRow> phoneDetailRows(const CameraDevice* device)
{
    const QString unknown = QStringLiteral("Unknown");
    // Only the operating system can be missing on a known device. Its model and ID are shown as
    // stored, even when empty.
    return {
        {QStringLiteral("Model"), QStringLiteral("smartphone"), device ? device->model : unknown},
        {QStringLiteral("Software"), QStringLiteral("gearshape.2"),
         device && device->operatingSystem ? *device->operatingSystem : unknown},
        {QStringLiteral("Device ID"), QStringLiteral("number"), device ? device->volumeUUID : unknown},
    };
}

std::optional<StorageBlock> storageBlock(const CameraDevice* device)
{
    // All three figures must be present; a stored 0 counts as present.
    if (!device || !device->usableStorageGiB || !device->usedStorageGiB || !device->freeStorageGiB)
        return std::nullopt;
    StorageBlock block;
    // Used 100 and free 376 read "100 GiB used · 376 GiB free". Both are taken as stored, not
    // derived from the usable size.
    block.usedFreeText =
        QStringLiteral("%1 GiB used · %2 GiB free").arg(*device->usedStorageGiB).arg(*device->freeStorageGiB);
    block.used = double(*device->usedStorageGiB);
    block.usable = double(*device->usableStorageGiB);
    block.usableText = QStringLiteral("512 GB model · approximately %1 GiB usable").arg(*device->usableStorageGiB);
    return block;
}

// No device, no count yet and a count of 0 all give 0, so a caller cannot tell them apart.
qint64 detectedImageCount(const CameraDevice* device)
{
    return device ? device->detectedImageCount.value_or(0) : 0;
}

qint64 detectedVideoCount(const CameraDevice* device)
{
    return device ? device->detectedVideoCount.value_or(0) : 0;
}

QString sourceFolderLabel(const QString& path)
{
    // Works on a copy, since remove edits in place. "/sdcard/DCIM/Camera" becomes "Camera", while
    // a path without that exact text stays whole.
    return QString(path).remove(QStringLiteral("/sdcard/DCIM/"));
}

QString localDestination(const QList<ServiceConfiguration>& services)
{
    for (const ServiceConfiguration& service : services) {
        // The first local service decides: if it has no destination the default name is used, even
        // when a later local service has one.
        if (service.kind == ServiceKind::localStorage)
            return service.destination.value_or(QStringLiteral("Local Device Archive"));
    }
    return QStringLiteral("Local Device Archive");
}

bool transferIsRunning(BackupStatus status)
{
    return status == BackupStatus::scanning || status == BackupStatus::backingUp;
}

} // namespace kelvarro::ui
