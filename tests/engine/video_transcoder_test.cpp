/*
 * Runs the transcoder against a fake converter and, in the last test, against the built one with
 * ffmpeg behind it. A fixture test calls transcodeToMP4 on a small source file, then compares the
 * returned path and hash, the entries of the destination folder and the call record that the fake
 * leaves beside the source. With the fake, the preset argument chooses the behaviour: succeed,
 * fail with or without error text, or hang until cancelled. An empty call record stands for a
 * converter that was not started.
 */
#include "engine/FileFixtures.h"
#include "engine/VideoTranscoder.h"
#include "platform/CancellationError.h"
#include "platform/ProcessRunner.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

class VideoTranscoderTest : public ::testing::Test {
protected:
    void SetUp() override { writeFile(source, "avi bytes"); }

    // The fake records its pid and arguments beside the source.
    QStringList recordedCall() const
    {
        // One item per line: the pid first, then the arguments in order. Skipping empty parts
        // drops the piece after a final newline, but would also hide an empty argument.
        QFile file(source + QStringLiteral(".call"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Must stay the first member: the paths below are built from it in declaration order, and its
    // destructor removes the whole tree.
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("originals/clip.avi"));
    const QString folder = dir.filePath(QStringLiteral("mp4/Pixel/2024/05"));
    const QString destination = folder + QStringLiteral("/clip.mp4");
    const VideoTranscoder transcoder{QStringLiteral(KELVARRO_SOURCE_DIR "/tests/support/fake-avconvert")};
};

} // namespace

TEST_F(VideoTranscoderTest, ConvertsThroughAHiddenTemporaryFileIntoNewFolders)
{
    const AtomicFileTransfer::PlacedCopy mp4 = transcoder.transcodeToMP4(source, destination, QStringLiteral("ok"));
    EXPECT_EQ(mp4.path, destination);
    // The fake writes "converted:" before the source bytes, so this is the hash of the result, not
    // of the source.
    EXPECT_EQ(mp4.hash, sha256Of("converted:avi bytes"));
    EXPECT_EQ(readFile(destination), QByteArray("converted:avi bytes"));
    EXPECT_EQ(entriesOf(folder), QStringList{"clip.mp4"});

    const QStringList call = recordedCall();
    // The pid plus seven arguments. Stops the test here, since the indexes up to 7 below would
    // otherwise run past the list.
    ASSERT_EQ(call.size(), 8);
    EXPECT_EQ(call.mid(1, 4), (QStringList{"--source", source, "--preset", "ok"}));
    EXPECT_EQ(call[5], QStringLiteral("--output"));
    // A hidden folder of its own beside the destination, whose name does not grow with the destination's.
    const QRegularExpression temporaryFolder(QStringLiteral("^\\.partial\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                                            "[0-9A-F]{4}-[0-9A-F]{12}$"));
    // For folder/.partial.UUID/output.mp4, the first path() strips output.mp4 and the second
    // strips the hidden folder, which leaves the destination folder.
    const QFileInfo output(call[6]);
    EXPECT_EQ(QFileInfo(output.path()).path(), folder);
    EXPECT_TRUE(temporaryFolder.match(QFileInfo(output.path()).fileName()).hasMatch()) << call[6].toStdString();
    EXPECT_EQ(output.fileName(), QStringLiteral("output.mp4"));
    EXPECT_EQ(call[7], QStringLiteral("--disableMetadataFilter"));
}

TEST_F(VideoTranscoderTest, ConvertsToTheLongestNameAFolderTakes)
{
    // 251 + 4 = 255 characters, the usual file name limit. A temporary name made by adding to this
    // one would be too long, while ".partial." and a UUID take 45 whatever the destination is
    // called.
    const QString name = QString(251, QLatin1Char('c')) + QStringLiteral(".mp4");
    const AtomicFileTransfer::PlacedCopy mp4 =
        transcoder.transcodeToMP4(source, folder + QLatin1Char('/') + name, QStringLiteral("ok"));
    EXPECT_EQ(mp4.path, folder + QLatin1Char('/') + name);
    EXPECT_EQ(readFile(mp4.path), QByteArray("converted:avi bytes"));
    EXPECT_EQ(entriesOf(folder), QStringList{name});
}

// What holds the name may be another video's copy: the conversion gets a name of its own.
TEST_F(VideoTranscoderTest, AFileAtTheNameIsNeverTakenAsTheOutput)
{
    writeFile(destination, "");
    // Holds exactly the bytes the conversion will give, so even an identical copy must not be
    // reused: the result moves on to "(3)".
    writeFile(folder + "/clip (2).mp4", "converted:avi bytes");
    const AtomicFileTransfer::PlacedCopy mp4 = transcoder.transcodeToMP4(source, destination, QStringLiteral("ok"));
    EXPECT_EQ(mp4.path, folder + "/clip (3).mp4");
    EXPECT_EQ(mp4.hash, sha256Of("converted:avi bytes"));
    EXPECT_EQ(readFile(mp4.path), "converted:avi bytes");
    EXPECT_FALSE(recordedCall().isEmpty());
    EXPECT_EQ(readFile(destination), QByteArray());
    EXPECT_EQ(entriesOf(folder), (QStringList{"clip (2).mp4", "clip (3).mp4", "clip.mp4"}));
}

TEST_F(VideoTranscoderTest, FailedConversionGivesTheTrimmedErrorOutputAndLeavesNothing)
{
    // Mode for the fake, then the full message. With no error output a general text follows the
    // prefix; padded output is trimmed first.
    const std::pair<const char*, const char*> cases[] = {
        {"fail-silently", "Video conversion failed: avconvert returned an error"},
        {"fail-padded", "Video conversion failed: Cannot decode clip.avi"},
    };
    for (const auto& [mode, message] : cases) {
        try {
            transcoder.transcodeToMP4(source, destination, QString::fromLatin1(mode));
            ADD_FAILURE() << mode;
        } catch (const VideoTranscodeError& error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(message));
        }
        // Checked after each mode, so the second one also starts from an empty folder.
        EXPECT_TRUE(entriesOf(folder).isEmpty()) << mode;
    }
}

TEST_F(VideoTranscoderTest, MissingConverterIsALaunchError)
{
    const VideoTranscoder missing(dir.filePath(QStringLiteral("no-such-converter")));
    EXPECT_THROW(missing.transcodeToMP4(source, destination, QStringLiteral("ok")), ProcessLaunchError);
    EXPECT_TRUE(entriesOf(folder).isEmpty());
}

TEST_F(VideoTranscoderTest, CancellingStopsTheConverterAndLeavesNoFile)
{
    // The jthread passes its own stop token to the lambda, so request_stop below reaches the
    // transcoder. If an assertion returns early, its destructor still requests the stop and joins.
    std::jthread conversion([&](std::stop_token stop) {
        EXPECT_THROW(transcoder.transcodeToMP4(source, destination, QStringLiteral("hang"), stop), CancellationError);
    });
    // Wait until the converter runs and has begun its output.
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((recordedCall().isEmpty() || entriesOf(folder).isEmpty()) && std::chrono::steady_clock::now() < giveUpAt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait may also have ended by its deadline, and first() needs a non-empty list.
    ASSERT_FALSE(recordedCall().isEmpty());
    const pid_t converter = recordedCall().first().toInt();

    conversion.request_stop();
    // After the join transcodeToMP4 has returned, so the checks below cannot race with its
    // cleanup.
    conversion.join();
    // Signal 0 delivers nothing and only asks whether the pid exists. ESRCH means it does not; an
    // ended child that was not yet waited for would still be found.
    EXPECT_EQ(::kill(converter, 0), -1) << "the converter outlived the cancellation";
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(entriesOf(folder).isEmpty());
}

TEST_F(VideoTranscoderTest, AlreadyCancelledTaskStartsNoConverter)
{
    std::stop_source stop;
    stop.request_stop();
    // The "ok" mode would succeed if it ran, so the exception can come only from the token.
    EXPECT_THROW(transcoder.transcodeToMP4(source, destination, QStringLiteral("ok"), stop.get_token()),
                 CancellationError);
    EXPECT_TRUE(recordedCall().isEmpty());
    EXPECT_TRUE(entriesOf(folder).isEmpty());
}

TEST(VideoTranscoderShim, TurnsAnAviIntoAnMp4WithFfmpeg)
{
    QTemporaryDir dir;
    const QString avi = dir.filePath(QStringLiteral("clip.avi"));
    ProcessRequest make;
    // Generates the input, one second at 5 frames a second, without a sample file. It is encoded
    // as mpeg4, so the hevc found below proves a real re-encoding.
    make.arguments = {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=duration=1:size=64x64:rate=5",
                      "-c:v",     "mpeg4",     avi};
    make.program = QStringLiteral("/usr/bin/ffmpeg");
    ASSERT_TRUE(runProcess(make).succeeded());

    const VideoTranscoder transcoder(QStringLiteral(KELVARRO_BINARY_DIR "/src/app/kelvarro-avconvert"));
    const QString mp4 = dir.filePath(QStringLiteral("out/clip.mp4"));
    const QString hash = transcoder.transcodeToMP4(avi, mp4, QStringLiteral("PresetHEVCHighestQuality")).hash;
    EXPECT_EQ(hash, sha256Of(readFile(mp4)));

    ProcessRequest probe;
    probe.program = QStringLiteral("/usr/bin/ffprobe");
    // Without section wrappers ffprobe prints bare key=value lines, the stream before the format,
    // so the whole output can be compared as one string.
    probe.arguments = {
        "-v", "error", "-show_entries", "format=format_name:stream=codec_name", "-of", "default=noprint_wrappers=1",
        mp4};
    const ProcessResult probed = runProcess(probe);
    ASSERT_TRUE(probed.succeeded()) << probed.standardErrorText().toStdString();
    EXPECT_EQ(probed.standardOutputText().toStdString(), "codec_name=hevc\nformat_name=mov,mp4,m4a,3gp,3g2,mj2\n");

    try {
        transcoder.transcodeToMP4(avi, dir.filePath(QStringLiteral("out/other.mp4")), QStringLiteral("PresetNone"));
        ADD_FAILURE() << "an unknown preset converted";
    } catch (const VideoTranscodeError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Video conversion failed: Unknown preset: PresetNone"));
    }
    // The failed second conversion leaves the first result in place and adds nothing beside it.
    EXPECT_EQ(entriesOf(dir.filePath(QStringLiteral("out"))), QStringList{"clip.mp4"});
}
