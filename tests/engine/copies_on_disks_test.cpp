// Copies written to and verified on real disks: loop-mounted images, by the kernel or through FUSE.

#include "engine/BackupFixture.h"
#include "engine/FileServices.h"
#include "engine/FolderDisk.h"
#include "engine/TemporaryFiles.h"
#include "platform/FileSystemIdentity.h"
#include "support/LoopDisks.h"

#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <functional>
#include <future>
#include <optional>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

// Before any thread starts.
const bool kMountsArePrivate = enterPrivateMountNamespace();

const QString kPhotos = QStringLiteral("Pixel 8 Pro/Photos/2024/03/");

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// The page counts of a file's cache (the kernel's cachestat): what is cached, and of that what the
// disk has not taken yet.
struct CachedPages {
    quint64 cached = 0;
    quint64 dirty = 0;
    quint64 writeback = 0;
    quint64 evicted = 0;
    quint64 recentlyEvicted = 0;
};

std::optional<CachedPages> cachedPages(int fd)
{
#if defined(__x86_64__) || defined(__aarch64__)
    constexpr long kCachestat = 451; // the same number on every architecture; older headers lack its name
    struct {
        quint64 offset = 0;
        quint64 length = 0; // to the end
    } range;
    CachedPages pages;
    if (::syscall(kCachestat, fd, &range, &pages, 0) == 0)
        return pages;
#else
    (void)fd;
#endif
    return std::nullopt;
}

class CopiesOnDisksTest : public BackupTest {
protected:
    ~CopiesOnDisksTest() override { AtomicFileTransfer::observeCopySteps({}); }

    // A disk at a fresh mount point; null, with the reason in `skipReason`, where this machine
    // cannot make one.
    LoopDisk* plugIn(LoopDisk::Format format, LoopDisk::Driver driver, int megabytes = 64)
    {
        skipReason = whyDisksCannotBeMade();
        const QString tool = driver == LoopDisk::Driver::kernel  ? QString()
                             : format == LoopDisk::Format::exfat ? QStringLiteral("mount.exfat-fuse")
                                                                 : QStringLiteral("ntfs-3g");
        if (skipReason.isEmpty() && !tool.isEmpty() && QStandardPaths::findExecutable(tool).isEmpty())
            skipReason = tool + QStringLiteral(" is not installed");
        if (!skipReason.isEmpty())
            return nullptr;
        image_ = place_.filePath(QStringLiteral("disk.img"));
        disk_ = std::make_unique<LoopDisk>(image_, format, megabytes);
        if (!disk_->ok() || !disk_->plugIn(place_.filePath(QStringLiteral("disk")), driver)) {
            skipReason = QStringLiteral("the disk could not be made or mounted here");
            return nullptr;
        }
        return disk_.get();
    }

    // Changes, in the disk's image beneath the mounted file system, one byte of the block that
    // holds `content` (random bytes, so found once): the disk then keeps other bytes than it was
    // given, while the file system's cache still holds the ones written.
    bool changeOnDisk(const QByteArray& content)
    {
        QFile image(image_);
        if (!image.open(QIODevice::ReadWrite))
            return false;
        const QByteArray bytes = image.readAll();
        const qsizetype at = bytes.indexOf(content.left(256));
        if (at < 0 || bytes.indexOf(content.left(256), at + 1) >= 0)
            return false;
        const char changed = char(~bytes[at + 100]);
        return image.seek(at + 100) && image.write(&changed, 1) == 1 && image.flush();
    }

    QString skipReason;

private:
    QTemporaryDir place_;
    QString image_;
    std::unique_ptr<LoopDisk> disk_; // last: unplugged before the rest goes
};

// The deletion's re-check reads the archive copy from the disk: pages still cached from the
// copy's own writing are not what the disk holds.
TEST_F(CopiesOnDisksTest, ADiskThatKeepsOtherBytesBlocksTheDeletion)
{
    LoopDisk* disk = plugIn(LoopDisk::Format::ext4, LoopDisk::Driver::kernel);
    if (!disk)
        GTEST_SKIP() << skipReason.toStdString();
    configuration.services[0].destination = disk->mountPoint() + QStringLiteral("/Archive");
    configuration.services[0].isRequiredForDeletion = true;
    const QByteArray photo = randomBytes(256 * 1024);
    addPhoneFile("/sdcard/DCIM/IMG_0001.jpg", photo);
    ASSERT_EQ(backup().session.filesFailed, 0);
    ASSERT_TRUE(changeOnDisk(photo));

    QString refusal;
    try {
        engine().verifyAndDeleteAndroid(device, configuration, {});
    } catch (const EngineError& error) {
        refusal = error.message();
    }

    EXPECT_EQ(refusal, QStringLiteral("Deletion blocked: ") + configuration.services[0].name +
                           QStringLiteral(" failed on-disk verification for IMG_0001.jpg. Nothing was deleted."));
    EXPECT_EQ(phone.content(kPhoneSerial, "/sdcard/DCIM/IMG_0001.jpg"), photo);
}

// A copy counts once it is read back from the disk after its flush, never from what was written.
TEST_F(CopiesOnDisksTest, ACopyIsReadBackFromTheDisk)
{
    LoopDisk* disk = plugIn(LoopDisk::Format::ext4, LoopDisk::Driver::kernel);
    if (!disk)
        GTEST_SKIP() << skipReason.toStdString();
    QTemporaryDir sourceFolder;
    const QString source = sourceFolder.filePath(QStringLiteral("IMG_0001.jpg"));
    struct Case {
        const char* name;
        std::function<void(const QString& destination, const QString& hash)> copy;
    };
    const Case cases[] = {
        {"to its own name (an archive copy again)",
         [&](const QString& destination, const QString& hash) {
             AtomicFileTransfer::copyAndVerify(source, destination, hash);
         }},
        {"to a free name (an archive or storage copy)",
         [&](const QString& destination, const QString& hash) {
             AtomicFileTransfer::copyToFreeName(source, destination, hash);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray photo = randomBytes(256 * 1024);
        writeFile(source, photo);
        bool changed = false;
        AtomicFileTransfer::observeCopySteps([&](AtomicFileTransfer::CopyStep step, const QString&) {
            if (step == AtomicFileTransfer::CopyStep::flushed)
                changed = changeOnDisk(photo);
        });
        const QString destination = disk->mountPoint() + QStringLiteral("/") + kPhotos + QStringLiteral("IMG_0001.jpg");

        EXPECT_THROW(c.copy(destination, sha256Of(photo)), EngineError);

        EXPECT_TRUE(changed);
        EXPECT_FALSE(QFileInfo::exists(destination));
        EXPECT_EQ(temporariesBelow(disk->mountPoint()), QStringList());
    }
}

// The copy sends what it writes to the disk as it goes, so the last flush, which a cancel cannot
// cut short, has little left to write.
TEST_F(CopiesOnDisksTest, ACopyLeavesLittleUnwrittenAsItGoes)
{
    LoopDisk* disk = plugIn(LoopDisk::Format::ext4, LoopDisk::Driver::kernel, 400);
    if (!disk)
        GTEST_SKIP() << skipReason.toStdString();
    QTemporaryDir sourceFolder;
    const QString source = sourceFolder.filePath(QStringLiteral("VID_0001.mp4"));
    constexpr qint64 kSize = 256 * 1024 * 1024;
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block = randomBytes(1024 * 1024);
        for (qint64 written = 0; written < kSize; written += block.size())
            ASSERT_EQ(file.write(block), block.size());
    }
    const QString folder = disk->mountPoint() + QStringLiteral("/Video");
    ASSERT_TRUE(QDir().mkpath(folder));
    int probe = -1;

    std::future<AtomicFileTransfer::PlacedCopy> copy = std::async(std::launch::async, [&] {
        return AtomicFileTransfer::copyToFreeName(source, folder + QStringLiteral("/VID_0001.mp4"),
                                                  FileHasher::sha256(source));
    });
    // Every few moments while the copy runs: what of its temporary file the disk has not taken.
    quint64 mostUnwritten = 0;
    int samples = 0;
    while (copy.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        // Sampled at once when found: on a busy machine the copy may end before the next round.
        if (probe < 0) {
            const QStringList found = temporariesBelow(folder);
            if (!found.isEmpty())
                probe =
                    ::open(QFile::encodeName(folder + QLatin1Char('/') + found[0]).constData(), O_RDONLY | O_CLOEXEC);
            if (probe < 0)
                continue;
        }
        const std::optional<CachedPages> pages = cachedPages(probe);
        if (!pages)
            break;
        mostUnwritten = std::max(mostUnwritten, (pages->dirty + pages->writeback) * quint64(::getpagesize()));
        ++samples;
    }
    const bool measured = probe >= 0 && cachedPages(probe).has_value();
    if (probe >= 0)
        ::close(probe);
    ASSERT_EQ(copy.get().hash, FileHasher::sha256(source));
    ASSERT_GE(probe, 0) << "the copy's temporary file was never seen";
    if (!measured)
        GTEST_SKIP() << "this kernel does not tell a file's dirty pages";
    ASSERT_GT(samples, 0);

    EXPECT_LT(mostUnwritten, quint64(kSize / 2)) << "samples: " << samples;
}

// The archive in a bindfs view of its disk's mount point (to map owners). After a restart with the
// disk away, the view is mounted again over the bare mount point: its own type and source are the
// recorded ones, but it shows the computer's own disk. The backup verifies nothing into it and the
// deletion refuses, naming the disk, whether /etc/fstab lists both mounts or a login script mounts
// the view.
TEST_F(CopiesOnDisksTest, AnArchiveInAViewOverItsDisksBareMountPointTakesNoCopies)
{
    if (const QString why = whyDisksCannotBeMade(); !why.isEmpty() || !kMountsArePrivate)
        GTEST_SKIP() << why.toStdString();
    ServiceConfiguration& archive = configuration.services[0];
    archive.isRequiredForDeletion = true;
    for (const bool listed : {true, false}) {
        SCOPED_TRACE(listed ? "both listed in /etc/fstab" : "the view mounted by a login script");
        QTemporaryDir work;
        const QString mountPoint = work.filePath(QStringLiteral("mnt/nas"));
        const QString viewPoint = work.filePath(QStringLiteral("home/nas"));
        std::optional<PrivateFstab> fstab;
        if (listed)
            fstab.emplace("LABEL=NAS " + QFile::encodeName(mountPoint) + " ext4 noauto,nofail 0 0\n" +
                          QFile::encodeName(mountPoint) + ' ' + QFile::encodeName(viewPoint) +
                          " fuse.bindfs noauto,nofail 0 0\n");
        ASSERT_TRUE(!fstab || fstab->ok());
        LoopDisk disk(work.filePath(QStringLiteral("nas.img")), LoopDisk::Format::ext4, 16);
        ASSERT_TRUE(disk.ok() && disk.plugIn(mountPoint));
        std::unique_ptr<FuseView> view = FuseView::bindfs(mountPoint, viewPoint);
        ASSERT_TRUE(view);
        const FileSystemIdentity nasDisk = fileSystemIdentity(mountPoint);
        archive.destination = viewPoint;
        const QByteArray name = listed ? "/sdcard/DCIM/listed_" : "/sdcard/DCIM/script_";
        addPhoneFile(name + "1.jpg", name + "first photo");
        ASSERT_EQ(backup().session.filesFailed, 0);

        view->end();
        disk.unplug();
        view = FuseView::bindfs(mountPoint, viewPoint);
        ASSERT_TRUE(view);
        addPhoneFile(name + "2.jpg", name + "second photo");
        const QString away = archive.name + QStringLiteral("'s folder ") + viewPoint + QStringLiteral(" lies on ") +
                             nasDisk.description() + QStringLiteral(", which is not mounted at ") + mountPoint +
                             QStringLiteral("; mount it and press Recheck");

        EXPECT_EQ(backupError(), QStringLiteral("Destination is unavailable or not writable: ") + away);
        EXPECT_EQ(filesBelow(mountPoint), QStringList()) << "nothing lands on the computer's own disk";
        QString refusal;
        try {
            engine().verifyAndDeleteAndroid(device, configuration, {});
        } catch (const EngineError& error) {
            refusal = error.message();
        }
        EXPECT_EQ(refusal, QStringLiteral("Deletion blocked: ") + away + QStringLiteral(". Nothing was deleted."));
        EXPECT_TRUE(phone.exists(kPhoneSerial, name + "1.jpg"));
        view->end();
    }
}

class FuseDiskTest : public CopiesOnDisksTest, public ::testing::WithParamInterface<LoopDisk::Format> {};

// A file system that can neither rename without replacing nor link (exFAT through FUSE) takes
// verified archive copies like any other, never over an existing name; NTFS through FUSE as well.
TEST_P(FuseDiskTest, TakesVerifiedArchiveCopiesBesideExistingNames)
{
    LoopDisk* disk = plugIn(GetParam(), LoopDisk::Driver::fuse);
    if (!disk)
        GTEST_SKIP() << skipReason.toStdString();
    const QString archive = disk->mountPoint() + QStringLiteral("/Archive");
    configuration.services[0].destination = archive;
    configuration.services[0].isRequiredForDeletion = true;
    addPhoneFile("/sdcard/DCIM/IMG_0001.jpg", "camera photo");
    addPhoneFile("/sdcard/DCIM/IMG_0002.jpg", "second photo");
    writeFile(archive + QLatin1Char('/') + kPhotos + QStringLiteral("IMG_0001.jpg"), "someone else's photo");

    const BackupRunResult result = backup();

    EXPECT_EQ(result.session.filesFailed, 0) << messages(result.events).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(filesBelow(archive + QLatin1Char('/') + kPhotos.chopped(1)),
              (QStringList{"IMG_0001 (2).jpg", "IMG_0001.jpg", "IMG_0002.jpg"}));
    EXPECT_EQ(readFile(archive + QLatin1Char('/') + kPhotos + QStringLiteral("IMG_0001.jpg")), "someone else's photo");
    EXPECT_EQ(readFile(archive + QLatin1Char('/') + kPhotos + QStringLiteral("IMG_0001 (2).jpg")), "camera photo");
    EXPECT_EQ(readFile(archive + QLatin1Char('/') + kPhotos + QStringLiteral("IMG_0002.jpg")), "second photo");
    EXPECT_EQ(engine().verifyAndDeleteAndroid(device, configuration, {}), 2);
}

INSTANTIATE_TEST_SUITE_P(Formats, FuseDiskTest, ::testing::Values(LoopDisk::Format::exfat, LoopDisk::Format::ntfs),
                         [](const auto& info) {
                             return std::string(info.param == LoopDisk::Format::exfat ? "exFAT" : "NTFS");
                         });

} // namespace

// A share that drops (a lazy unmount, as a pulled cable or an expiring share does) after its
// folder's disk was checked leaves its mount point behind, a bare folder on this machine's disk:
// a copy then fails, naming both disks, and nothing lands under the bare mount point, whether the
// share dropped before the copy began or while it was flushed.
TEST_F(CopiesOnDisksTest, AShareThatDropsAfterItsCheckTakesNoCopyOnTheBareMountPoint)
{
    const QByteArray photo = randomBytes(2 * 1024 * 1024);
    const QString source = supportFolder() + QStringLiteral("/IMG_0001.jpg");
    writeFile(source, photo);
    for (const bool duringTheCopy : {false, true}) {
        SCOPED_TRACE(duringTheCopy ? "while the copy is flushed" : "before the copy");
        if (const QString why = whyDisksCannotBeMade(); !why.isEmpty() || !kMountsArePrivate)
            GTEST_SKIP() << why.toStdString();
        QTemporaryDir work;
        const QString mountPoint = work.filePath(QStringLiteral("nas"));
        LoopDisk disk(work.filePath(QStringLiteral("nas.img")), LoopDisk::Format::ext4, 64);
        ASSERT_TRUE(disk.ok() && disk.plugIn(mountPoint));
        const QString root = mountPoint + QStringLiteral("/NAS");
        ASSERT_TRUE(QDir().mkpath(root));
        const AtomicFileTransfer::CopyTarget target{root, fileSystemIdentity(root), std::make_shared<DiskIdentities>()};
        const auto drop = [&] {
            ASSERT_TRUE(runTool(QStringLiteral("umount"), {QStringLiteral("-l"), mountPoint}));
            ASSERT_TRUE(QDir().mkpath(root)) << "the bare mount point looks like the folder";
        };
        if (duringTheCopy) {
            AtomicFileTransfer::observeCopySteps([&](AtomicFileTransfer::CopyStep step, const QString&) {
                if (step == AtomicFileTransfer::CopyStep::flushed)
                    drop();
            });
        } else {
            drop();
        }

        QString error;
        try {
            AtomicFileTransfer::copyToFreeName(source, root + QLatin1Char('/') + kPhotos + "IMG_0001.jpg",
                                               sha256Of(photo), target);
        } catch (const FolderDiskError& refused) {
            error = refused.message();
        }
        AtomicFileTransfer::observeCopySteps({});

        EXPECT_TRUE(error.startsWith(root) && error.contains(QStringLiteral(" was on ") + target.disk->description()) &&
                    error.endsWith(QStringLiteral("; is the disk or share mounted?")))
            << error.toStdString();
        EXPECT_EQ(filesBelow(mountPoint), QStringList()) << "nothing on the bare mount point";
        QDir(root).removeRecursively();
    }
}
