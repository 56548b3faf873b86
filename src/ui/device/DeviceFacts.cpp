/*
 * Turns device and session records into display rows and lines, and picks records out of lists by
 * device id. The functions keep no state and work only on their arguments, so presenters can call
 * them again after each store change. findDevice() hands back a pointer into the caller's list,
 * while the session functions return copies.
 */
#include "ui/device/DeviceFacts.h"

namespace kelvarro::ui {

const CameraDevice* findDevice(const QList<CameraDevice>& devices, const QUuid& id)
{
    for (const CameraDevice& device : devices) {
        if (device.id == id)
            return &device;
    }
    return nullptr;
}

bool isPhone(const CameraDevice& device)
{
    return device.category == DeviceCategory::androidPhone;
}

QString factsBoxTitle(const CameraDevice& device)
{
    return isPhone(device) ? QStringLiteral("Device & Camera Facts") : QStringLiteral("Camera Facts");
}

// Row order is display order. Rows with nothing to show stay with an empty value, except
// "Recommended", which is left out.
QList<FactRow> deviceFacts(const CameraDevice& device)
{
    const bool phone = isPhone(device);
    QStringList capacities;
    // Capacities of 64 and 128 are shown as "64 GB, 128 GB".
    for (qint64 gb : device.observedCardCapacitiesGB)
        capacities << QString::number(gb) + QStringLiteral(" GB");

    // Each row is name, symbol, value. The shootsRAW flag, not the format list, decides the RAW
    // wording, and an absent release year reads "Unknown". Phones and cameras differ only in the
    // name and symbol of the capacity row.
    QList<FactRow> rows{
        {QStringLiteral("Introduced"), QStringLiteral("calendar"),
         device.releaseYear ? QString::number(*device.releaseYear) : QStringLiteral("Unknown")},
        {QStringLiteral("Sensor"), QStringLiteral("camera.aperture"), device.sensorDescription},
        {QStringLiteral("RAW photos"), QStringLiteral("photo.badge.checkmark"),
         device.shootsRAW ? QStringLiteral("Yes · ") + device.rawFormats.join(QStringLiteral(", "))
                          : QStringLiteral("No RAW files detected")},
        {QStringLiteral("Video"), QStringLiteral("video"), device.videoCapability},
        {QStringLiteral("Video formats"), QStringLiteral("film"), device.videoFormats.join(QStringLiteral(", "))},
        {phone ? QStringLiteral("Storage seen") : QStringLiteral("Card sizes seen"),
         phone ? QStringLiteral("internaldrive") : QStringLiteral("sdcard"), capacities.join(QStringLiteral(", "))},
        {QStringLiteral("Card type"), QStringLiteral("sdcard"), device.supportedCardTypes.join(QStringLiteral(" · "))},
        {QStringLiteral("Card speed"), QStringLiteral("gauge.with.dots.needle.67percent"), device.recommendedCardSpeed},
    };
    if (!device.recommendedCardMakers.isEmpty()) {
        rows.append({QStringLiteral("Recommended"), QStringLiteral("checkmark.seal"),
                     device.recommendedCardMakers.join(QStringLiteral(", "))});
    }
    return rows;
}

QString manufacturerModelLine(const CameraDevice& device)
{
    return device.manufacturer + QStringLiteral(" · ") + device.model;
}

QList<BackupSession> sessionsOfDevice(const QList<BackupSession>& sessions, const QUuid& deviceID)
{
    QList<BackupSession> result;
    for (const BackupSession& session : sessions) {
        if (session.deviceID == deviceID)
            result.append(session);
    }
    return result;
}

// Compares start times instead of relying on list order. The strict > keeps the first of equals:
// for starts at 10:00, 12:00 and 12:00 the second entry wins.
std::optional<BackupSession> lastBackupSession(const QList<BackupSession>& sessions, const QUuid& deviceID)
{
    // A pointer avoids copying a session at each step; only the winner is copied, on return.
    const BackupSession* latest = nullptr;
    for (const BackupSession& session : sessions) {
        if (session.deviceID == deviceID && (!latest || session.startedAt > latest->startedAt))
            latest = &session;
    }
    if (!latest)
        return std::nullopt;
    return *latest;
}

QList<FactRow> lastBackupContentLabels(const BackupSession& session)
{
    // Only a count of exactly 1 takes the singular: 0 gives "0 images", 1 gives "1 image".
    const auto counted = [](qint64 count, const char* singular, const char* plural) {
        return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? singular : plural);
    };
    // The whole label sits in the name, so the row's value stays empty.
    QList<FactRow> labels{
        {counted(session.imageCount, "image", "images"), QStringLiteral("photo"), {}},
        {counted(session.videoCount, "video", "videos"), QStringLiteral("film"), {}},
    };
    // Audio and transcoded labels appear from a count of 1; neither word needs a plural form.
    if (session.audioCount >= 1)
        labels.append({QString::number(session.audioCount) + QStringLiteral(" audio"), QStringLiteral("waveform"), {}});
    if (session.transcodedCount >= 1) {
        labels.append({QString::number(session.transcodedCount) + QStringLiteral(" transcoded"),
                       QStringLiteral("arrow.triangle.2.circlepath"),
                       {}});
    }
    return labels;
}

// With no output formats the line is just the "Formats: " prefix.
QString lastBackupFormatsLine(const BackupSession& session)
{
    return QStringLiteral("Formats: ") + session.outputFormats.join(QStringLiteral(", "));
}

} // namespace kelvarro::ui
