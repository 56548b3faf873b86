#include "platform/Clock.h"
#include "ui/common/Formatters.h"
#include "ui/common/SessionSummary.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvarro::ui {
namespace {

QStringList textsOf(const QList<SymbolText>& items)
{
    QStringList texts;
    for (const SymbolText& item : items)
        texts.append(item.text);
    return texts;
}

class SessionWidgetsTest : public ::testing::Test {
protected:
    FixedClock clock{QDateTime(QDate(2026, 3, 5), QTime(9, 4), QTimeZone::utc())};
    Formatters format{clock, QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc()};
};

TEST_F(SessionWidgetsTest, BadgesShowCountedMediaAndOnlyMp4AndFlacFormats)
{
    BackupSession session;
    session.outputFormats = {QStringLiteral("mp4"), QStringLiteral("Flac"), QStringLiteral("JPG")};
    EXPECT_EQ(textsOf(outcomeBadges(session)), (QStringList{QStringLiteral("mp4"), QStringLiteral("Flac")}));
    EXPECT_EQ(outputFormatsLine(session), QStringLiteral("mp4 · Flac · JPG"));

    BackupSession mixed;
    mixed.imageCount = 1;
    mixed.transcodedCount = 2;
    const QList<SymbolText> badges = outcomeBadges(mixed);
    EXPECT_EQ(textsOf(badges), (QStringList{QStringLiteral("Images"), QStringLiteral("2 transcoded")}));
    EXPECT_EQ(badges[0].symbol, QStringLiteral("photo"));
    EXPECT_EQ(badges[1].symbol, QStringLiteral("arrow.triangle.2.circlepath"));

    BackupSession all;
    all.imageCount = 3;
    all.videoCount = 1;
    all.outputFormats = {QStringLiteral("MP4")};
    EXPECT_EQ(textsOf(outcomeBadges(all)),
              (QStringList{QStringLiteral("Images"), QStringLiteral("Video"), QStringLiteral("MP4")}));
}

TEST_F(SessionWidgetsTest, AnEmptySessionHasNoBadgesAndEmptySummaryLines)
{
    const BackupSession empty;
    EXPECT_TRUE(outcomeBadges(empty).isEmpty());
    EXPECT_TRUE(mediaSummaryItems(empty, format).isEmpty());
    EXPECT_EQ(outputFormatsLine(empty), QString());
}

TEST_F(SessionWidgetsTest, MediaSummaryCountsEachKindShownOnlyWhenCounted)
{
    BackupSession session;
    session.imageCount = 12;
    session.audioCount = 1;
    const QList<SymbolText> items = mediaSummaryItems(session, format);
    EXPECT_EQ(textsOf(items), (QStringList{QStringLiteral("12 images"), QStringLiteral("1 audio")}));
    EXPECT_EQ(items[1].symbol, QStringLiteral("waveform"));
}

TEST_F(SessionWidgetsTest, OutcomeIconWarnsForAnyNonZeroFailedCount)
{
    for (const qint64 failed : {qint64(1), qint64(-1), qint64(7)}) {
        BackupSession session;
        session.filesFailed = failed;
        EXPECT_EQ(sessionOutcomeSymbol(session), QStringLiteral("exclamationmark.triangle.fill")) << failed;
    }
    EXPECT_EQ(sessionOutcomeSymbol(BackupSession()), QStringLiteral("checkmark.circle.fill"));
}

TEST_F(SessionWidgetsTest, SessionCardTexts)
{
    BackupSession session;
    session.deviceName = QStringLiteral("Galaxy");
    session.startedAt = clock.now();
    session.filesVerified = 1234;
    session.bytesTransferred = 2'500'000'000;
    const SessionWidgets widgets(format);
    const QVariantMap card = widgets.session(QVariant::fromValue(session));
    EXPECT_EQ(card.value("deviceName").toString(), QStringLiteral("Galaxy"));
    EXPECT_EQ(card.value("started").toString(), QStringLiteral("Mar 5, 2026 at 9:04 AM"));
    EXPECT_EQ(card.value("filesText").toString(), QStringLiteral("1234 files"));
    EXPECT_EQ(card.value("bytesText").toString(), QStringLiteral("2.5 GB"));
    EXPECT_FALSE(card.value("failed").toBool());
    EXPECT_TRUE(widgets.session(QVariant(42)).isEmpty());
}

TEST_F(SessionWidgetsTest, DevicePictureFallsBackFromCustomImageToBundledPictureOrSymbol)
{
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("mine.png"));
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    const QString notAnImage = folder.filePath(QStringLiteral("notes.png"));
    QFile text(notAnImage);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();

    CameraDevice camera;
    camera.category = DeviceCategory::camera;
    EXPECT_EQ(devicePicture(camera).image, defaultCameraPictureUrl());

    CameraDevice phone;
    phone.category = DeviceCategory::androidPhone;
    EXPECT_TRUE(devicePicture(phone).image.isEmpty());
    EXPECT_EQ(devicePicture(phone).symbol, QStringLiteral("smartphone"));

    for (CameraDevice device : {camera, phone}) {
        device.customImagePath = picture;
        EXPECT_EQ(devicePicture(device).image, QUrl::fromLocalFile(picture));
        // A missing or unreadable picture falls back silently.
        device.customImagePath = notAnImage;
        EXPECT_NE(devicePicture(device).image, QUrl::fromLocalFile(notAnImage));
        device.customImagePath = folder.filePath(QStringLiteral("gone.png"));
        EXPECT_NE(devicePicture(device).image, QUrl::fromLocalFile(*device.customImagePath));
    }
}

} // namespace
} // namespace kelvarro::ui
