/*
 * Checks how a BackupSession and a CameraDevice turn into the texts, symbols and pictures that the
 * views show. The first tests call the free functions for badges, summary lines and outcome
 * symbols; the card tests pass whole records through SessionWidgets and compare the result with
 * those functions and with exact strings. The fixture's fixed clock, US English locale and UTC
 * zone keep the texts stable. The picture tests write real files to a temporary folder and observe
 * scaledPicture and PictureItem through the size and cache key of the decoded image.
 */
#include "platform/Clock.h"
#include "ui/common/Formatters.h"
#include "ui/common/SessionSummary.h"
#include "ui/common/SymbolItem.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvarro::ui {
namespace {

// Reduces the items to their texts in order, so one list comparison checks wording, order and the
// absence of extra entries.
QStringList textsOf(const QList<SymbolText>& items)
{
    QStringList texts;
    for (const SymbolText& item : items)
        texts.append(item.text);
    return texts;
}

// A picture file of that size in the folder.
QString savedPicture(const QTemporaryDir& folder, const QString& name, QSize size)
{
    const QString path = folder.filePath(name);
    QImage image(size, QImage::Format_RGB32);
    // A QImage built from a size holds uninitialised pixels until it is filled.
    image.fill(Qt::darkGreen);
    // save() picks the format from the extension of the name. ASSERT_TRUE needs a function
    // returning void, so a failed write is only reported here and the path is returned all the
    // same.
    EXPECT_TRUE(image.save(path)) << name.toStdString();
    return path;
}

// A file named like a picture that holds none.
QString notAPicture(const QTemporaryDir& folder)
{
    const QString path = folder.filePath(QStringLiteral("notes.png"));
    QFile text(path);
    EXPECT_TRUE(text.open(QIODevice::WriteOnly));
    // The QFile destructor closes the file on return, which flushes the text before the caller
    // reads it.
    text.write("not a picture");
    return path;
}

class SessionWidgetsTest : public ::testing::Test {
protected:
    // The clock must stay declared before format: members are initialised in declaration order,
    // and format is built from the clock.
    FixedClock clock{QDateTime(QDate(2026, 3, 5), QTime(9, 4), QTimeZone::utc())};
    Formatters format{clock, QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc()};
};

TEST_F(SessionWidgetsTest, BadgesShowCountedMediaAndOnlyMp4AndFlacFormats)
{
    BackupSession session;
    // The match with mp4 and flac ignores case, while the badge keeps the stored spelling: "Flac"
    // stays "Flac". JPG gets no badge but still appears in the formats line.
    session.outputFormats = {QStringLiteral("mp4"), QStringLiteral("Flac"), QStringLiteral("JPG")};
    EXPECT_EQ(textsOf(outcomeBadges(session)), (QStringList{QStringLiteral("mp4"), QStringLiteral("Flac")}));
    EXPECT_EQ(outputFormatsLine(session), QStringLiteral("mp4 · Flac · JPG"));

    BackupSession mixed;
    // The images badge carries no number, even for a single image, whereas the transcoded badge
    // does.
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
    // Media kinds come first, in a fixed order, and the formats follow.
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
    // One audio file reads "1 audio", and the video count, left at zero, adds no item at all.
    EXPECT_EQ(textsOf(items), (QStringList{QStringLiteral("12 images"), QStringLiteral("1 audio")}));
    EXPECT_EQ(items[1].symbol, QStringLiteral("waveform"));
}

TEST_F(SessionWidgetsTest, OutcomeIconWarnsForAnyNonZeroFailedCount)
{
    // The rule is "not zero" rather than "above zero", so a damaged negative count still warns.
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
    // The finish time keeps this card from reading as interrupted; no callback for running
    // sessions is given below.
    session.finishedAt = clock.now().addSecs(90);
    session.filesVerified = 1234;
    session.bytesTransferred = 2'500'000'000;
    session.imageCount = 3;
    session.transcodedCount = 1;
    session.outputFormats = {QStringLiteral("JPG"), QStringLiteral("MP4")};
    const SessionWidgets widgets(format);
    // session() takes a QVariant, so it has to tell a BackupSession from any other content at run
    // time; the number 42 further down is such other content.
    const SessionWidget card = widgets.session(QVariant::fromValue(session));
    EXPECT_TRUE(card.valid);
    EXPECT_EQ(card.deviceName, QStringLiteral("Galaxy"));
    EXPECT_EQ(card.started, QStringLiteral("Mar 5, 2026 at 9:04 AM"));
    // The file count has no thousands separator here, unlike groupedInteger, which would give
    // 1,234.
    EXPECT_EQ(card.filesText, QStringLiteral("1234 files"));
    EXPECT_EQ(card.bytesText, QStringLiteral("2.5 GB"));
    EXPECT_FALSE(card.failed);
    EXPECT_FALSE(card.interrupted);
    EXPECT_EQ(card.outcomeSymbol, QStringLiteral("checkmark.circle.fill"));
    // The spoken name joins device, start, files and bytes. It says nothing about the outcome,
    // because nothing failed and the session finished.
    EXPECT_EQ(card.accessibleName, QStringLiteral("Galaxy, Mar 5, 2026 at 9:04 AM, 1234 files, 2.5 GB"));
    EXPECT_EQ(card.badges, outcomeBadges(session));
    EXPECT_EQ(card.mediaItems, mediaSummaryItems(session, format));
    EXPECT_EQ(card.formatsLine, QStringLiteral("JPG · MP4"));
    EXPECT_TRUE(card.showsTranscoded);
    EXPECT_EQ(card.transcodedText, QStringLiteral("1 transcoded"));

    // Anything but a session gives the empty value, which the views read as no session.
    const SessionWidget none = widgets.session(QVariant(42));
    EXPECT_FALSE(none.valid);
    EXPECT_EQ(none.deviceName, QString());
    EXPECT_TRUE(none.badges.isEmpty());
    EXPECT_TRUE(none.mediaItems.isEmpty());
}

// A session without a finish time reads as interrupted, unless a run still writes it; the stored
// status plays no part, and the finished runs never read so. A screen reader hears what the icon
// warns of.
TEST_F(SessionWidgetsTest, ASessionThatNeverFinishedReadsInterruptedUnlessItStillRuns)
{
    // Each row lists the input fields first, then the expected flag, icon and spoken text.
    struct Case {
        const char* what;
        bool finished;
        bool running;
        qint64 failed;
        BackupStatus status;
        bool interrupted;
        const char* symbol;
        const char* spoken;
    };
    // Being interrupted outranks failures in the choice of icon: the row with 2 failed files shows
    // xmark.circle, and only its spoken text mentions both. Once a session is finished, a non-zero
    // failed count warns, and so does the failed status with a count of zero, spoken as "Needs
    // attention". A negative count is spoken without its number, as "Files failed".
    const Case cases[] = {
        {"cancelled", false, false, 0, BackupStatus::backingUp, true, "xmark.circle",
         "Galaxy, Interrupted, Mar 5, 2026 at 9:04 AM, 6 files, 823 KB"},
        {"stopped with failed files", false, false, 2, BackupStatus::backingUp, true, "xmark.circle",
         "Galaxy, Interrupted, 2 files failed, Mar 5, 2026 at 9:04 AM, 6 files, 823 KB"},
        {"unfinished, any status", false, false, 0, BackupStatus::review, true, "xmark.circle",
         "Galaxy, Interrupted, Mar 5, 2026 at 9:04 AM, 6 files, 823 KB"},
        {"still running", false, true, 0, BackupStatus::backingUp, false, "checkmark.circle.fill",
         "Galaxy, Mar 5, 2026 at 9:04 AM, 6 files, 823 KB"},
        {"finished", true, false, 0, BackupStatus::review, false, "checkmark.circle.fill",
         "Galaxy, Mar 5, 2026 at 9:04 AM, 6 files, 823 KB"},
        {"finished with a failed file", true, false, 1, BackupStatus::failed, false, "exclamationmark.triangle.fill",
         "Galaxy, 1 file failed, Mar 5, 2026 at 9:04 AM, 6 files, 823 KB"},
        {"finished with failed files", true, false, 3, BackupStatus::failed, false, "exclamationmark.triangle.fill",
         "Galaxy, 3 files failed, Mar 5, 2026 at 9:04 AM, 6 files, 823 KB"},
        {"a damaged count", true, false, -1, BackupStatus::failed, false, "exclamationmark.triangle.fill",
         "Galaxy, Files failed, Mar 5, 2026 at 9:04 AM, 6 files, 823 KB"},
        {"every file copied, a required copy unmade", true, false, 0, BackupStatus::failed, false,
         "exclamationmark.triangle.fill", "Galaxy, Needs attention, Mar 5, 2026 at 9:04 AM, 6 files, 823 KB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BackupSession session;
        // The callback below recognises a running session by its id, so the session needs a real
        // one.
        session.id = QUuid::createUuid();
        session.deviceName = QStringLiteral("Galaxy");
        session.startedAt = clock.now();
        if (c.finished)
            session.finishedAt = clock.now().addSecs(60);
        session.status = c.status;
        session.filesVerified = 6;
        session.filesFailed = c.failed;
        session.bytesTransferred = 823'000;
        // The free function is told directly whether the session runs; the card has to find out
        // through the callback. Both must agree.
        EXPECT_EQ(sessionIsInterrupted(session, c.running), c.interrupted);
        // For a session that is not running, the callback answers true for some other random id.
        // The card must therefore ask about its own session, not merely notice that a run is going
        // on.
        const QUuid running = c.running ? session.id : QUuid::createUuid();
        const SessionWidgets widgets(format, [running](const QUuid& id) { return id == running; });
        const SessionWidget card = widgets.session(QVariant::fromValue(session));
        EXPECT_EQ(card.interrupted, c.interrupted);
        EXPECT_EQ(card.outcomeSymbol, QString::fromLatin1(c.symbol));
        EXPECT_EQ(card.accessibleName, QString::fromUtf8(c.spoken));
    }
}

TEST_F(SessionWidgetsTest, DevicePictureFallsBackFromCustomImageToBundledPictureOrSymbol)
{
    QTemporaryDir folder;
    const QString picture = savedPicture(folder, QStringLiteral("mine.png"), QSize(8, 6));
    const QString notAnImage = notAPicture(folder);

    CameraDevice camera;
    camera.category = DeviceCategory::camera;
    // Without a custom image the category decides: a camera gets the bundled picture, an Android
    // phone an empty URL and a symbol.
    EXPECT_EQ(devicePicture(camera).image, defaultCameraPictureUrl());

    CameraDevice phone;
    phone.category = DeviceCategory::androidPhone;
    EXPECT_TRUE(devicePicture(phone).image.isEmpty());
    EXPECT_EQ(devicePicture(phone).symbol, QStringLiteral("smartphone"));

    // The braced list copies both devices and the loop variable copies them again, so setting
    // customImagePath leaves phone unchanged for the checks after the loop.
    for (CameraDevice device : {camera, phone}) {
        device.customImagePath = picture;
        EXPECT_EQ(devicePicture(device).image, QUrl::fromLocalFile(picture));
        // A missing or unreadable picture falls back silently.
        device.customImagePath = notAnImage;
        // Only the rejected file is ruled out here, since the replacement differs between the two
        // categories, as checked above.
        EXPECT_NE(devicePicture(device).image, QUrl::fromLocalFile(notAnImage));
        device.customImagePath = folder.filePath(QStringLiteral("gone.png"));
        EXPECT_NE(devicePicture(device).image, QUrl::fromLocalFile(*device.customImagePath));
    }

    // The views ask with a device record; anything else shows neither image nor symbol.
    const SessionWidgets widgets(format);
    EXPECT_EQ(widgets.picture(QVariant::fromValue(phone)).symbol, QStringLiteral("smartphone"));
    const DevicePicture none = widgets.picture(QVariant(42));
    EXPECT_TRUE(none.image.isEmpty());
    EXPECT_EQ(none.symbol, QString());
}

// A phone photo is decoded at the size it is shown, once per file version and size.
TEST(DevicePictureDecoding, AtTheShownSizeOncePerFileAndSize)
{
    QTemporaryDir folder;
    const QString path = savedPicture(folder, QStringLiteral("phone.jpg"), QSize(1600, 1200));

    const QImage shown = scaledPicture(path, QSize(200, 200));
    // Proportions are kept by taking the smaller factor: 200/1600 = 0.125 against 200/1200 =
    // 0.167, so the result is 1600 × 0.125 by 1200 × 0.125, or 200×150.
    EXPECT_EQ(shown.size(), QSize(200, 150));
    // Copies of a QImage share a cacheKey until one is modified, and a fresh decode gets a new
    // one. Equal keys therefore prove that the second call reused the first image.
    EXPECT_EQ(scaledPicture(path, QSize(200, 200)).cacheKey(), shown.cacheKey());
    const QImage smaller = scaledPicture(path, QSize(100, 100));
    EXPECT_EQ(smaller.size(), QSize(100, 75));
    EXPECT_NE(smaller.cacheKey(), shown.cacheKey());

    // The same name holding another picture is decoded again.
    savedPicture(folder, QStringLiteral("phone.jpg"), QSize(400, 400));
    // The modification time is moved 60 seconds ahead so that it surely differs from that of the
    // first picture, even when both were written within one tick of the file system's clock.
    // setFileTime needs the file to be open.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    // The new picture is square, so 200×200 instead of the earlier 200×150 shows that its content
    // was read.
    EXPECT_EQ(scaledPicture(path, QSize(200, 200)).size(), QSize(200, 200));

    // Never enlarged; nothing for a file that is no picture.
    const QString small = savedPicture(folder, QStringLiteral("small.png"), QSize(8, 6));
    EXPECT_EQ(scaledPicture(small, QSize(200, 200)).size(), QSize(8, 6));
    EXPECT_TRUE(scaledPicture(notAPicture(folder), QSize(200, 200)).isNull());

    // The item decodes for its own size, again when it is resized.
    PictureItem item;
    item.setSize(QSizeF(120, 90));
    item.setSource(QUrl::fromLocalFile(small));
    EXPECT_EQ(item.picture().size(), QSize(8, 6));
    // Puts the 4:3 picture back. The square one would come out as 90×90 in this item instead of
    // filling its 120×90.
    savedPicture(folder, QStringLiteral("phone.jpg"), QSize(1600, 1200));
    item.setSource(QUrl::fromLocalFile(path));
    EXPECT_EQ(item.picture().size(), QSize(120, 90));
    item.setSize(QSizeF(60, 60));
    // The width is the tighter limit: 60/1600 = 0.0375, and 1200 × 0.0375 = 45.
    EXPECT_EQ(item.picture().size(), QSize(60, 45));
}

} // namespace
} // namespace kelvarro::ui
