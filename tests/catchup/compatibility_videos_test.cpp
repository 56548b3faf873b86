#include "catchup/CatchUpFixture.h"

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

class CompatibilityVideosTest : public CatchUpTest {
protected:
    void transcode()
    {
        reprocessor().transcodeCompatibilityCopies(configuration, archiveService(), recorder());
    }
};

TEST_F(CompatibilityVideosTest, CopiesLandUnderImportedDevicesByTheMonthTheOriginalWasVerified)
{
    // 23:30 UTC on 31 March is already April on this Mac.
    clock.set(QDateTime::fromSecsSinceEpoch(1743463800, QTimeZone::utc()));
    backUp({{"CLIP0001.MOV", "first clip"}, {"keep.mp4", "compatible"}, {"other.mkv", "compatible too"},
            {"IMG_1.jpg", "photo"}, {"old.avi", "second clip"}});
    configuration.transcodeDestination.reset();
    const QString folder = phone.home() + "/Movies/Quorvel Kelvarro Compatibility Videos/Imported Devices/2025/04/";
    // A copy already in place is taken after hashing, not converted again.
    writeFile(folder + "old.mp4", "made earlier");

    transcode();

    EXPECT_EQ(catchUpReports, (std::vector<Report>{{0, 2, "Transcoding CLIP0001.MOV to MP4"},
                                                   {1, 2, "Transcoding old.avi to MP4"},
                                                   {2, 2, "Video compatibility catch-up complete"}}));
    const QList<TransferReceipt> copies =
        database.fetchReceipts(QStringLiteral("video-processing-mp4"), QStringLiteral("transcoded-mp4"));
    ASSERT_EQ(copies.size(), 2);
    EXPECT_EQ(copies[0].destinationPath, folder + "CLIP0001.mp4");
    EXPECT_EQ(readFile(folder + "CLIP0001.mp4"), "converted:first clip");
    EXPECT_EQ(copies[0].destinationSHA256, sha256Of("converted:first clip"));
    EXPECT_EQ(copies[0].contentSHA256, sha256Of("first clip"));
    EXPECT_EQ(copies[0].filename, "CLIP0001.MOV");
    EXPECT_EQ(copies[1].destinationPath, folder + "old.mp4");
    EXPECT_EQ(readFile(folder + "old.mp4"), "made earlier");
    EXPECT_EQ(copies[1].destinationSHA256, sha256Of("made earlier"));

    catchUpReports.clear();
    transcode();
    EXPECT_EQ(catchUpReports, (std::vector<Report>{{2, 2, "Video compatibility catch-up complete"}}));
}

TEST_F(CompatibilityVideosTest, ConfiguredFolderAndAnArchiveWithoutIncompatibleVideos)
{
    backUp({{"keep.mp4", "compatible"}, {"other.mkv", "compatible too"}});
    transcode();
    EXPECT_EQ(catchUpReports, (std::vector<Report>{{0, 0, "No incompatible videos need transcoding"}}));

    addPhoneFile("/sdcard/DCIM/Camera/CLIP.m4v", "clip");
    backup();
    configuration.transcodeDestination = QStringLiteral("~/Videos/Compat");
    transcode();
    EXPECT_EQ(readFile(phone.home() + "/Videos/Compat/Imported Devices/2026/03/CLIP.mp4"), "converted:clip");
}

TEST_F(CompatibilityVideosTest, AFailedConversionEndsTheRunWithoutAReceipt)
{
    backUp({{"CLIP.MOV", "clip"}});
    configuration.transcodePreset = QStringLiteral("fail-padded");
    try {
        transcode();
        FAIL() << "the conversion fails";
    } catch (const VideoTranscodeError& error) {
        EXPECT_EQ(error.message(), "Video conversion failed: Cannot decode clip.avi");
    }
    EXPECT_TRUE(database.fetchReceipts(QStringLiteral("video-processing-mp4"), QStringLiteral("transcoded-mp4")).isEmpty());
}

} // namespace
