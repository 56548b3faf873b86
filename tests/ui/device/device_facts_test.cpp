/*
 * Pins the texts, rows and choices that free functions derive from a CameraDevice, its backup
 * sessions and the configured services, with no window or store involved. Each test fills plain
 * structs, calls the functions and compares the results, so no test depends on another. Rows are
 * compared by position, which makes their order part of what is promised to the user interface.
 * Several tests start from knownPhone() and change just the fields they are about.
 */
#include "ui/device/AndroidPanel.h"
#include "ui/device/ConnectionAssistant.h"
#include "ui/device/DeviceFacts.h"

#include "support/QtPrinters.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kelvarro;
using namespace kelvarro::ui;

namespace {

// Writes n in decimal, padded with zeros, as the last group of a fixed pattern: uuid(104) ends in
// 000000000104. An int has at most ten digits, so a non-negative n fits the twelve places, and
// different numbers give different ids.
QUuid uuid(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// What is left unset matters as much as what is set: the panel tests below rely on a phone that
// has no connection method and no storage figures until they add them.
CameraDevice knownPhone()
{
    CameraDevice d;
    d.id = uuid(1);
    d.category = DeviceCategory::androidPhone;
    d.releaseYear = 2022;
    d.sensorDescription = QStringLiteral("108 MP wide + multi-camera system");
    d.shootsRAW = true;
    d.rawFormats = {QStringLiteral("DNG"), QStringLiteral("Expert RAW")};
    d.videoCapability = QStringLiteral("8K video · 4K up to 60p");
    d.videoFormats = {QStringLiteral("MP4"), QStringLiteral("HEVC")};
    d.observedCardCapacitiesGB = {64, 128};
    d.supportedCardTypes = {QStringLiteral("No removable memory-card slot")};
    d.recommendedCardSpeed = QStringLiteral("Built-in storage");
    return d;
}

TEST(DeviceFacts, PhoneRows)
{
    const QList<FactRow> rows = deviceFacts(knownPhone());
    // The whole list is compared, so an added, dropped or reordered row fails here. This phone has
    // no recommended card makers and gets eight rows, without the "Recommended" row that the
    // camera below has.
    const QList<FactRow> expected{
        {"Introduced", "calendar", "2022"},
        {"Sensor", "camera.aperture", "108 MP wide + multi-camera system"},
        {"RAW photos", "photo.badge.checkmark", "Yes · DNG, Expert RAW"},
        {"Video", "video", "8K video · 4K up to 60p"},
        {"Video formats", "film", "MP4, HEVC"},
        {"Storage seen", "internaldrive", "64 GB, 128 GB"},
        {"Card type", "sdcard", "No removable memory-card slot"},
        {"Card speed", "gauge.with.dots.needle.67percent", "Built-in storage"},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(factsBoxTitle(knownPhone()), "Device & Camera Facts");
}

TEST(DeviceFacts, CameraAndEmptyValues)
{
    CameraDevice camera;
    camera.category = DeviceCategory::actionCamera;
    camera.shootsRAW = false;
    // A format is listed although RAW is off: the row must follow the flag and ignore the list,
    // hence "No RAW files detected" below.
    camera.rawFormats = {QStringLiteral("DNG")};
    camera.supportedCardTypes = {QStringLiteral("microSD"), QStringLiteral("UHS-I")};
    camera.recommendedCardMakers = {QStringLiteral("Maker A"), QStringLiteral("Maker B")};
    const QList<FactRow> rows = deviceFacts(camera);
    // Stops the test on a wrong count, because the checks below index up to rows[8].
    ASSERT_EQ(rows.size(), 9);
    EXPECT_EQ(factsBoxTitle(camera), "Camera Facts");
    // A release year that was never set reads "Unknown", while the empty lists behind rows 4 and 5
    // give an empty value and keep their rows.
    EXPECT_EQ(rows[0].value, "Unknown");
    EXPECT_EQ(rows[2].value, "No RAW files detected");
    EXPECT_EQ(rows[4].value, "");
    EXPECT_EQ(rows[5], (FactRow{"Card sizes seen", "sdcard", ""}));
    // Card types are joined with a middle dot, card makers and formats with a comma.
    EXPECT_EQ(rows[6].value, "microSD · UHS-I");
    EXPECT_EQ(rows[8], (FactRow{"Recommended", "checkmark.seal", "Maker A, Maker B"}));

    CameraDevice rawWithoutFormats = knownPhone();
    rawWithoutFormats.rawFormats.clear();
    EXPECT_EQ(deviceFacts(rawWithoutFormats)[2].value, "Yes · ");
}

TEST(DeviceFacts, LastBackupIsTheLatestStartedFirstInListOnTies)
{
    const QDateTime t(QDate(2026, 3, 5), QTime(9, 0), QTimeZone::utc());
    // Session ids start at 100 so that they can't be mistaken for the device ids 1, 2 and 9. The
    // minutes are counted from t.
    auto session = [&](int n, int device, int minutes) {
        BackupSession s;
        s.id = uuid(100 + n);
        s.deviceID = uuid(device);
        s.startedAt = t.addSecs(60 * minutes);
        return s;
    };
    // Device 1 has sessions at minutes 5, 5 and 30. Device 2 has the latest of all, at minute 50,
    // so a search that forgot to filter by device would answer 102.
    const QList<BackupSession> sessions{session(1, 1, 5), session(2, 2, 50), session(3, 1, 5), session(4, 1, 30)};
    EXPECT_EQ(sessionsOfDevice(sessions, uuid(1)).size(), 3);
    // Session 4 wins by its start time although it stands last in the list.
    EXPECT_EQ(lastBackupSession(sessions, uuid(1))->id, uuid(104));
    // Without session 4, sessions 1 and 3 tie at minute 5 and the earlier one in the list is kept.
    // Replacing the best so far on an equal time would give 103.
    EXPECT_EQ(lastBackupSession(sessions.mid(0, 3), uuid(1))->id, uuid(101));
    // A device without sessions gives an empty optional, so callers have to test the result before
    // they read it.
    EXPECT_FALSE(lastBackupSession(sessions, uuid(9)));
}

TEST(DeviceFacts, LastBackupContents)
{
    BackupSession s;
    s.imageCount = 12;
    s.videoCount = 3;
    QList<FactRow> labels = lastBackupContentLabels(s);
    // The audio and transcoded counts were not set, and a zero count gets no label at all.
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0].name, "12 images");
    EXPECT_EQ(labels[1].name, "3 videos");
    EXPECT_EQ(lastBackupFormatsLine(s), "Formats: ");

    // One image and one video take the singular, where 12 and 3 took the plural above. The count
    // is part of the row's name and its value stays empty.
    s.imageCount = 1;
    s.videoCount = 1;
    s.audioCount = 1;
    s.transcodedCount = 2;
    s.outputFormats = {QStringLiteral("HEIC"), QStringLiteral("MP4")};
    labels = lastBackupContentLabels(s);
    ASSERT_EQ(labels.size(), 4);
    EXPECT_EQ(labels[0].name, "1 image");
    EXPECT_EQ(labels[1].name, "1 video");
    EXPECT_EQ(labels[2], (FactRow{"1 audio", "waveform", ""}));
    EXPECT_EQ(labels[3], (FactRow{"2 transcoded", "arrow.triangle.2.circlepath", ""}));
    EXPECT_EQ(lastBackupFormatsLine(s), "Formats: HEIC, MP4");
}

TEST(AndroidPanel, UnknownDeviceFallbacks)
{
    // A null pointer stands for no known phone. Each function has to answer it with a fallback,
    // and the method falls back to MTP just as it does for a phone with no method set.
    EXPECT_EQ(preferredConnectionMethod(nullptr), AndroidConnectionMethod::mtp);
    EXPECT_FALSE(isConnected(nullptr));
    EXPECT_EQ(connectionProviderText(nullptr), "Not connected");
    EXPECT_EQ(connectionDetailText(nullptr), "Connect the phone to inspect it");
    for (const FactRow& row : phoneDetailRows(nullptr))
        EXPECT_EQ(row.value, "Unknown") << row.name.toStdString();
    EXPECT_FALSE(storageBlock(nullptr));
    EXPECT_EQ(detectedImageCount(nullptr), 0);
    EXPECT_EQ(detectedVideoCount(nullptr), 0);
}

TEST(AndroidPanel, PhoneDetailsAndStorage)
{
    CameraDevice phone = knownPhone();
    phone.model = QStringLiteral("Galaxy S22 Ultra · SM-S908B");
    phone.volumeUUID = QStringLiteral("R58M1");
    phone.operatingSystem = QStringLiteral("Android 14 · API 34");
    const QList<FactRow> rows = phoneDetailRows(&phone);
    EXPECT_EQ(rows[0], (FactRow{"Model", "smartphone", "Galaxy S22 Ultra · SM-S908B"}));
    EXPECT_EQ(rows[1], (FactRow{"Software", "gearshape.2", "Android 14 · API 34"}));
    EXPECT_EQ(rows[2], (FactRow{"Device ID", "number", "R58M1"}));
    phone.operatingSystem.reset();
    EXPECT_EQ(phoneDetailRows(&phone)[1].value, "Unknown");

    phone.usableStorageGiB = 476;
    phone.usedStorageGiB = 200;
    // Usable and used space alone are not enough: the block appears once the free figure is known
    // too, and it is not worked out as 476 - 200.
    EXPECT_FALSE(storageBlock(&phone));
    phone.freeStorageGiB = 276;
    const auto block = storageBlock(&phone);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->usedFreeText, "200 GiB used · 276 GiB free");
    // 476 GiB is about 511 decimal GB, which the text names by the model size of 512 GB.
    EXPECT_EQ(block->usableText, "512 GB model · approximately 476 GiB usable");
    EXPECT_EQ(block->used, 200.0);
    EXPECT_EQ(block->usable, 476.0);
}

TEST(AndroidPanel, MethodChoosesExplanationAssistantAndNotice)
{
    CameraDevice phone = knownPhone();
    EXPECT_EQ(preferredConnectionMethod(&phone), AndroidConnectionMethod::mtp);
    EXPECT_TRUE(showsMtpNotice(preferredConnectionMethod(&phone)));
    EXPECT_FALSE(showsConnectionAssistant(AndroidConnectionMethod::mtp));
    // Automatic is the reverse of MTP: the assistant is shown and the MTP notice is not.
    phone.androidConnectionMethod = AndroidConnectionMethod::automatic;
    EXPECT_EQ(preferredConnectionMethod(&phone), AndroidConnectionMethod::automatic);
    EXPECT_TRUE(showsConnectionAssistant(AndroidConnectionMethod::automatic));
    EXPECT_FALSE(showsMtpNotice(AndroidConnectionMethod::automatic));
    EXPECT_TRUE(connectionExplanation(AndroidConnectionMethod::automatic).startsWith("Kelvarro detects installed"));
    EXPECT_TRUE(connectionExplanation(AndroidConnectionMethod::adbWiFi).startsWith("Uses Android 11+"));
}

TEST(AndroidPanel, FolderLabelsAndDestination)
{
    // Just the folder below /sdcard/DCIM is shortened to its last part. DCIM itself and the same
    // folder under its /storage/emulated/0 path are shown whole.
    EXPECT_EQ(sourceFolderLabel("/sdcard/DCIM/Camera"), "Camera");
    EXPECT_EQ(sourceFolderLabel("/sdcard/DCIM"), "/sdcard/DCIM");
    EXPECT_EQ(sourceFolderLabel("/storage/emulated/0/DCIM/Camera"), "/storage/emulated/0/DCIM/Camera");

    ServiceConfiguration storage;
    storage.kind = ServiceKind::storage;
    storage.destination = QStringLiteral("/mnt/other");
    ServiceConfiguration local;
    local.kind = ServiceKind::localStorage;
    // The local service is found by its kind even when disabled, and the storage service ahead of
    // it must not be taken for it. Without a destination the default name returns.
    local.isEnabled = false;
    local.destination = QStringLiteral("~/Pictures/Kelvarro");
    EXPECT_EQ(localDestination({}), "Local Device Archive");
    EXPECT_EQ(localDestination({storage}), "Local Device Archive");
    EXPECT_EQ(localDestination({storage, local}), "~/Pictures/Kelvarro");
    local.destination.reset();
    EXPECT_EQ(localDestination({local}), "Local Device Archive");

    EXPECT_TRUE(transferIsRunning(BackupStatus::scanning));
    EXPECT_TRUE(transferIsRunning(BackupStatus::backingUp));
    EXPECT_FALSE(transferIsRunning(BackupStatus::verifying));
}

TEST(ConnectionAssistant, FixedTableAndOneOpenHelp)
{
    const auto& adapters = connectionAdapters();
    ASSERT_EQ(adapters.size(), 4);
    EXPECT_EQ(adapters[0].name, "ADB over USB");
    EXPECT_EQ(adapters[2].status, "Busy");
    EXPECT_EQ(adapters[3].symbol, "wifi.exclamationmark");

    // toggledHelp takes the open entry and the pressed one and returns what is open next. Another
    // name replaces the open one, and the same name closes it, so two are never open together.
    std::optional<QString> open = toggledHelp(std::nullopt, "OpenMTP / direct MTP");
    EXPECT_EQ(open, "OpenMTP / direct MTP");
    open = toggledHelp(open, "ADB over USB");
    EXPECT_EQ(open, "ADB over USB");
    EXPECT_FALSE(toggledHelp(open, "ADB over USB"));

    EXPECT_TRUE(adapterHelp("OpenMTP / direct MTP").whatItIs.startsWith("What it is: The standard Android File"));
    EXPECT_TRUE(adapterHelp("ADB over USB").setup.startsWith("Setup: Install Android Platform Tools"));
    // An unknown adapter name gets the Wi-Fi help instead of an empty one.
    EXPECT_EQ(adapterHelp("anything").setup, adapterHelp("ADB over Wi-Fi").setup);
}

} // namespace
