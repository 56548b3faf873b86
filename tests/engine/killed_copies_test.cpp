// Copies and conversions killed at each of their steps on a disk that is then pulled out and plugged
// in again (another device number; through FUSE other inode numbers too): the next run leaves
// nothing but verified copies under their names.

#include "engine/BackupFixture.h"
#include "engine/FileServices.h"
#include "engine/TemporaryFiles.h"
#include "engine/VideoTranscoder.h"
#include "support/LoopDisks.h"

#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

// Before any thread starts.
const bool kMountsArePrivate = enterPrivateMountNamespace();

// Where a killed process stops.
enum class Step {
    writing,     // the temporary is being written
    flushed,     // the temporary is on the disk, not yet read back
    nameClaimed, // the final name is held by an empty placeholder (a file system that cannot
                 // rename without replacing)
    renamed,     // the copy has its final name, its folder is not flushed yet
    converting,  // the converter writes its output
};

struct StepCase {
    const char* name;
    Step step;
};

// In a process about to be killed: kills it once it reaches `step`. The converter's step is ended
// from outside.
void dieAt(Step step)
{
    using namespace AtomicFileTransfer;
    FlushCalls calls;
    switch (step) {
    case Step::writing:
        calls.syncFileRange = [](int, qint64, qint64, unsigned int) { return ::raise(SIGKILL); };
        replaceFlushCalls(calls);
        break;
    case Step::flushed:
    case Step::nameClaimed:
        observeCopySteps([step](CopyStep reached, const QString&) {
            if ((reached == CopyStep::flushed) == (step == Step::flushed))
                ::raise(SIGKILL);
        });
        break;
    case Step::renamed:
        calls.fsync = [](int fd) {
            struct stat status {};
            if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode))
                ::raise(SIGKILL);
            return ::fsync(fd);
        };
        replaceFlushCalls(calls);
        break;
    case Step::converting:
        break;
    }
}

// Runs `work` in a child process that dies at `step`: killed by itself, or by this process once
// `reached` says so. Whether it died there; false when it ended without reaching the step.
bool killedAt(Step step, const std::function<void()>& work, const std::function<bool()>& reached = {})
{
    const pid_t child = ::fork();
    if (child == 0) {
        dieAt(step);
        try {
            work();
        } catch (...) {
        }
        ::_exit(0);
    }
    if (reached) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!reached() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class KilledCopiesTest : public ::testing::Test {
protected:
    // On each disk kind, a fresh disk, and for each step: `killed` runs a copy into the destination
    // folder in a process that dies at the step (and says whether it did); the disk is pulled out
    // and plugged in again; `next` then runs the next copy to its end here, and looks at what the
    // destination holds. The destination is emptied between two steps.
    void afterAKillAtEachStep(std::initializer_list<StepCase> steps,
                              const std::function<bool(Step, const QString& root)>& killed,
                              const std::function<void(Step, const QString& root)>& next)
    {
        for (const DiskKind& kind : kReplugKinds) {
            SCOPED_TRACE(kind.name);
            if (kind.driver == LoopDisk::Driver::fuse && QStandardPaths::findExecutable("mount.exfat-fuse").isEmpty())
                continue;
            QTemporaryDir work;
            const QString mountPoint = work.filePath(QStringLiteral("disk"));
            const QString root = mountPoint + QStringLiteral("/Archive");
            LoopDisk disk(work.filePath(QStringLiteral("disk.img")), kind.format, 64);
            ASSERT_TRUE(disk.ok());
            ASSERT_TRUE(disk.plugIn(mountPoint, kind.driver));
            for (const StepCase& c : steps) {
                SCOPED_TRACE(c.name);
                if (killed(c.step, root)) {
                    const QString device = disk.device();
                    disk.unplug();
                    ASSERT_TRUE(disk.plugIn(mountPoint, kind.driver));
                    ASSERT_NE(disk.device(), device);
                    TemporaryFiles::use(root);
                    next(c.step, root);
                    EXPECT_EQ(entriesOf(root + QLatin1Char('/') + TemporaryFiles::recordFolderName()), QStringList());
                } else {
                    // This file system renames without replacing: no name is ever claimed.
                    EXPECT_EQ(c.step, Step::nameClaimed);
                }
                QDir(root).removeRecursively();
            }
            disk.unplug();
        }
    }

    void SetUp() override
    {
        if (const QString why = whyDisksCannotBeMade(); !why.isEmpty() || !kMountsArePrivate)
            GTEST_SKIP() << why.toStdString();
    }

    QTemporaryDir sources;
};

} // namespace

TEST_F(KilledCopiesTest, ACopyKilledAtAnyStepLeavesOnlyTheVerifiedCopyAfterTheNextRun)
{
    // Large enough that its writing is sent to the disk in steps.
    QByteArray photo(3 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(photo.data()), photo.size() / 4);
    const QString source = sources.filePath(QStringLiteral("IMG_0.jpg"));
    writeFile(source, photo);
    const QString hash = sha256Of(photo);
    const QString relative = QStringLiteral("Pixel/Photos/2024/03/IMG_0.jpg");
    afterAKillAtEachStep(
        {{"writing", Step::writing},
         {"flushed", Step::flushed},
         {"name claimed", Step::nameClaimed},
         {"renamed", Step::renamed}},
        [&](Step step, const QString& root) {
            return killedAt(step, [&] {
                TemporaryFiles::use(root);
                AtomicFileTransfer::copyToFreeName(source, root + QLatin1Char('/') + relative, hash);
            });
        },
        [&](Step, const QString& root) {
            const QString destination = root + QLatin1Char('/') + relative;
            EXPECT_EQ(AtomicFileTransfer::copyToFreeName(source, destination, hash).path, destination);
            EXPECT_EQ(filesBelow(root), QStringList{relative});
            EXPECT_EQ(readFile(destination), photo);
        });
}

TEST_F(KilledCopiesTest, AConversionKilledAtAnyStepLeavesOnlyFinishedCopiesAfterTheNextRun)
{
    const QString source = sources.filePath(QStringLiteral("clip.avi"));
    writeFile(source, "avi bytes");
    const VideoTranscoder transcoder{QStringLiteral(KELVARRO_SOURCE_DIR "/tests/support/fake-avconvert")};
    const QString folder = QStringLiteral("Imported Devices/2024/03/");
    // The fake converter notes its call beside the source, then writes its output.
    const auto converting = [&] {
        QFile call(source + QStringLiteral(".call"));
        if (!call.open(QIODevice::ReadOnly))
            return false;
        const QList<QByteArray> lines = call.readAll().split('\n');
        return lines.size() > 6 && QFileInfo::exists(QString::fromUtf8(lines[6]));
    };
    afterAKillAtEachStep(
        {{"converting", Step::converting}, {"name claimed", Step::nameClaimed}, {"renamed", Step::renamed}},
        [&](Step step, const QString& root) {
            QFile::remove(source + QStringLiteral(".call"));
            const bool hangs = step == Step::converting;
            return killedAt(
                step,
                [&] {
                    TemporaryFiles::use(root);
                    transcoder.transcodeToMP4(source, root + QLatin1Char('/') + folder + "clip.mp4",
                                              hangs ? QStringLiteral("hang") : QStringLiteral("ok"));
                },
                hangs ? std::function<bool()>(converting) : std::function<bool()>());
        },
        [&](Step step, const QString& root) {
            // A conversion killed once it had its name is finished: the next one takes the next name.
            const QStringList expected = step == Step::renamed
                                             ? QStringList{folder + "clip (2).mp4", folder + "clip.mp4"}
                                             : QStringList{folder + "clip.mp4"};
            EXPECT_EQ(transcoder.transcodeToMP4(source, root + QLatin1Char('/') + folder + "clip.mp4", "ok").path,
                      root + QLatin1Char('/') + expected.first());
            EXPECT_EQ(filesBelow(root), expected);
            for (const QString& copy : expected)
                EXPECT_EQ(readFile(root + QLatin1Char('/') + copy), "converted:avi bytes");
        });
}

// A disk pulled out right after a copy made its temporary, as its FUSE driver killed then: what the
// driver had not written to the disk is lost. Plugged in again, the next run finds the temporary
// named by its record and leaves nothing but its own verified copy.
TEST_F(KilledCopiesTest, ADriverKilledRightAfterATemporaryIsMadeLeavesNothingAfterTheNextRun)
{
    if (QStandardPaths::findExecutable("mount.exfat-fuse").isEmpty())
        GTEST_SKIP() << "exFAT through FUSE is not installed";
    QByteArray photo(3 * 1024 * 1024, Qt::Uninitialized); // written in steps: the first one is a seam
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(photo.data()), photo.size() / 4);
    const QString source = sources.filePath(QStringLiteral("IMG_0.jpg"));
    writeFile(source, photo);
    const QString relative = QStringLiteral("Pixel/Photos/2024/03/IMG_0.jpg");
    QTemporaryDir work;
    const QString mountPoint = work.filePath(QStringLiteral("disk"));
    const QString root = mountPoint + QStringLiteral("/Archive");
    LoopDisk disk(work.filePath(QStringLiteral("disk.img")), LoopDisk::Format::exfat, 64);
    ASSERT_TRUE(disk.ok());
    ASSERT_TRUE(disk.plugIn(mountPoint, LoopDisk::Driver::fuse));

    const pid_t child = ::fork();
    if (child == 0) {
        AtomicFileTransfer::FlushCalls calls;
        calls.syncFileRange = [&disk](int, qint64, qint64, unsigned int) {
            if (disk.killDriver())
                ::raise(SIGKILL);
            ::_exit(1);
            return -1;
        };
        AtomicFileTransfer::replaceFlushCalls(calls);
        try {
            TemporaryFiles::use(root);
            AtomicFileTransfer::copyToFreeName(source, root + QLatin1Char('/') + relative, sha256Of(photo));
        } catch (...) {
        }
        ::_exit(2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the driver was not killed while a copy ran";
    disk.unplug();
    ASSERT_TRUE(disk.plugIn(mountPoint, LoopDisk::Driver::fuse));

    TemporaryFiles::use(root);
    const QString destination = root + QLatin1Char('/') + relative;
    EXPECT_EQ(AtomicFileTransfer::copyToFreeName(source, destination, sha256Of(photo)).path, destination);
    EXPECT_EQ(filesBelow(root), QStringList{relative});
    EXPECT_EQ(entriesOf(root + QLatin1Char('/') + TemporaryFiles::recordFolderName()), QStringList());
}
