/*
 * Runs the step that makes MP4 copies of archived videos and checks what it leaves behind:
 * progress reports, files and receipts. Each test puts files into the archive, by a whole backup
 * or directly, calls transcode() and compares the results. Receipts in the database carry over
 * from one run to the next, so a repeated run has nothing left to convert. Reports pile up in
 * catchUpReports across runs until a test clears them.
 */
#include "catchup/CatchUpFixture.h"

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

class CompatibilityVideosTest : public CatchUpTest {
protected:
    // Reads `configuration` at the time of the call, so a test sets the destination or the preset
    // first; errors of the step pass through to the test.
    void transcode() { reprocessor().transcodeCompatibilityCopies(configuration, archiveService(), recorder()); }
};

TEST_F(CompatibilityVideosTest, CopiesLandUnderImportedDevicesByTheMonthTheOriginalWasVerified)
{
    // 23:30 UTC on 31 March is already April on this Mac.
    clock.set(QDateTime::fromSecsSinceEpoch(1743463800, QTimeZone::utc()));
    // Two of the five files need a copy, CLIP0001.MOV and old.avi, which gives the total of 2 in
    // the reports; the MP4, the MKV and the photo are not counted.
    backUp({{"CLIP0001.MOV", "first clip"},
            {"keep.mp4", "compatible"},
            {"other.mkv", "compatible too"},
            {"IMG_1.jpg", "photo"},
            {"old.avi", "second clip"}});
    configuration.transcodeDestination.reset();
    const QString folder = phone.home() + "/Movies/Quorvel Kelvarro Compatibility Videos/Imported Devices/2025/04/";
    // No receipt of this video names the file at its name: it is some other file, kept as it is.
    writeFile(folder + "old.mp4", "made earlier");

    transcode();

    // A report gives the videos finished so far and the total: {0, 2} comes before the first
    // conversion, {2, 2} after the last.
    EXPECT_EQ(catchUpReports, (std::vector<Report>{{0, 2, "Transcoding CLIP0001.MOV to MP4"},
                                                   {1, 2, "Transcoding old.avi to MP4"},
                                                   {2, 2, "Video compatibility catch-up complete"}}));
    const QList<TransferReceipt> copies =
        database.fetchReceipts(QStringLiteral("video-processing-mp4"), QStringLiteral("transcoded-mp4"));
    ASSERT_EQ(copies.size(), 2);
    EXPECT_EQ(copies[0].destinationPath, folder + "CLIP0001.mp4");
    EXPECT_EQ(readFile(folder + "CLIP0001.mp4"), "converted:first clip");
    EXPECT_EQ(copies[0].destinationSHA256, sha256Of("converted:first clip"));
    // contentSHA256 is the hash of the original and destinationSHA256 that of the converted file,
    // so a receipt ties the two together.
    EXPECT_EQ(copies[0].contentSHA256, sha256Of("first clip"));
    EXPECT_EQ(copies[0].filename, "CLIP0001.MOV");
    EXPECT_EQ(copies[1].destinationPath, folder + "old (2).mp4");
    EXPECT_EQ(readFile(folder + "old (2).mp4"), "converted:second clip");
    EXPECT_EQ(copies[1].destinationSHA256, sha256Of("converted:second clip"));
    EXPECT_EQ(readFile(folder + "old.mp4"), "made earlier");

    catchUpReports.clear();
    transcode();
    // Both videos have receipts now and count as done from the start, so only the closing report
    // comes.
    EXPECT_EQ(catchUpReports, (std::vector<Report>{{2, 2, "Video compatibility catch-up complete"}}));
}

TEST_F(CompatibilityVideosTest, TwoVideosOfOneNameAndMonthGetACopyEach)
{
    // The archive keeps them as VID.MOV and VID (2).MOV; both would be VID.mp4.
    addPhoneFile("/sdcard/DCIM/Camera/VID.MOV", "first video");
    addPhoneFile("/sdcard/DCIM/Other/VID.MOV", "second video");
    backup();
    catchUpReports.clear();
    const QString folder = phone.home() + "/Movies/Kelvarro/Compatibility Videos/Imported Devices/2026/03/";

    transcode();
    transcode();

    const QList<TransferReceipt> copies =
        database.fetchReceipts(QStringLiteral("video-processing-mp4"), QStringLiteral("transcoded-mp4"));
    ASSERT_EQ(copies.size(), 2);
    EXPECT_NE(copies[0].destinationPath, copies[1].destinationPath);
    for (const TransferReceipt& copy : copies) {
        // The order of the two receipts is left open: the hash of the original tells which video a
        // copy belongs to, and the next check fails for a hash that is neither.
        const QByteArray original = copy.contentSHA256 == sha256Of("first video") ? "first video" : "second video";
        EXPECT_EQ(copy.contentSHA256, sha256Of(original));
        EXPECT_EQ(copy.destinationSHA256, sha256Of("converted:" + original));
        EXPECT_EQ(readFile(copy.destinationPath), "converted:" + original);
    }
    // chopped(1) takes off the trailing slash. A space sorts before a dot, so VID (2).mp4 comes
    // first.
    EXPECT_EQ(filesBelow(folder.chopped(1)), (QStringList{"VID (2).mp4", "VID.mp4"}));
    EXPECT_EQ(catchUpReports, (std::vector<Report>{{0, 2, "Transcoding VID.MOV to MP4"},
                                                   {1, 2, "Transcoding VID.MOV to MP4"},
                                                   {2, 2, "Video compatibility catch-up complete"},
                                                   {2, 2, "Video compatibility catch-up complete"}}));
}

TEST_F(CompatibilityVideosTest, ConfiguredFolderAndAnArchiveWithoutIncompatibleVideos)
{
    archiveFile(QStringLiteral("keep.mp4"), "compatible");
    archiveFile(QStringLiteral("other.MKV"), "compatible too");
    transcode();
    EXPECT_EQ(catchUpReports, (std::vector<Report>{{0, 0, "No incompatible videos need transcoding"}}));

    archiveFile(QStringLiteral("CLIP.m4v"), "clip");
    configuration.transcodeDestination = QStringLiteral("~/Videos/Compat");
    transcode();
    EXPECT_EQ(readFile(phone.home() + "/Videos/Compat/Imported Devices/2026/03/CLIP.mp4"), "converted:clip");

    // A relative folder would land below the working folder: the default folder is taken instead.
    archiveFile(QStringLiteral("OTHER.3gp"), "other");
    configuration.transcodeDestination = QStringLiteral("Compat");
    transcode();
    EXPECT_EQ(
        readFile(phone.home() + "/Movies/Quorvel Kelvarro Compatibility Videos/Imported Devices/2026/03/OTHER.mp4"),
        "converted:other");
}

TEST_F(CompatibilityVideosTest, AFailedConversionEndsTheRunWithoutAReceipt)
{
    archiveFile(QStringLiteral("CLIP.MOV"), "clip");
    configuration.transcodePreset = QStringLiteral("fail-padded");
    try {
        transcode();
        // FAIL() returns from the test, so the receipt check below runs only when the expected
        // error was caught.
        FAIL() << "the conversion fails";
    } catch (const VideoTranscodeError& error) {
        EXPECT_EQ(error.message(), "Video conversion failed: Cannot decode clip.avi");
    }
    EXPECT_TRUE(
        database.fetchReceipts(QStringLiteral("video-processing-mp4"), QStringLiteral("transcoded-mp4")).isEmpty());
}

} // namespace
