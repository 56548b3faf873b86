#include "platform/FileSystemIdentity.h"

#include "platform/FileSystemError.h"
#include "support/LoopDisks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace kelvarro {

void PrintTo(const FileSystemIdentity& identity, std::ostream* os)
{
    *os << identity.key().toStdString();
}

namespace {

using testing::DiskKind;
using testing::FuseView;
using testing::kReplugKinds;
using testing::LoopDisk;

// Before any thread starts.
const bool kMountsArePrivate = testing::enterPrivateMountNamespace();

TEST(FileSystemIdentity, TheStoredFormReadsBackAndComparesByWhatOutlivesAReplug)
{
    const FileSystemIdentity disk{QStringLiteral("1234-ABCD"), QStringLiteral("/dev/sdb1"), QStringLiteral("exfat")};
    const FileSystemIdentity share{QString(), QStringLiteral("//nas/photos:a"), QStringLiteral("cifs")};
    for (const FileSystemIdentity& identity : {disk, share}) {
        const std::optional<FileSystemIdentity> read = FileSystemIdentity::fromKey(identity.key());
        ASSERT_TRUE(read) << identity.key().toStdString();
        EXPECT_EQ(read->uuid, identity.uuid);
        EXPECT_EQ(read->source, identity.source);
        EXPECT_EQ(read->type, identity.type);
    }
    EXPECT_FALSE(FileSystemIdentity::fromKey(QStringLiteral("8:1")));

    struct Case {
        const char* name;
        FileSystemIdentity other;
        bool same;
    };
    const Case cases[] = {
        {"same UUID under another device", {disk.uuid, QStringLiteral("/dev/sdc1"), QStringLiteral("fuseblk")}, true},
        {"another UUID on the same device", {QStringLiteral("99-1"), disk.source, disk.type}, false},
        {"no UUID read on the same device", {QString(), disk.source, disk.type}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(disk == c.other, c.same) << c.name;
    EXPECT_EQ(share, (FileSystemIdentity{QString(), share.source, share.type}));
    EXPECT_NE(share, (FileSystemIdentity{QString(), share.source, QStringLiteral("nfs")}));
}

TEST(FileSystemIdentity, ThrowsForAnItemThatIsNotThere)
{
    QTemporaryDir folder;
    EXPECT_THROW(fileSystemIdentity(folder.filePath(QStringLiteral("missing"))), FileSystemError);
}

// A disk pulled out and plugged in again comes back under another device; it is still its disk,
// and another disk of the same kind is not, nor the folder the disk was mounted on.
TEST(FileSystemIdentity, ADiskKeepsItsIdentityAcrossAReplugUnderAnotherDevice)
{
    if (const QString why = testing::whyDisksCannotBeMade(); !why.isEmpty() || !kMountsArePrivate)
        GTEST_SKIP() << why.toStdString();
    const DiskKind kinds[] = {
        kReplugKinds[0], kReplugKinds[1], {"ntfs-3g", LoopDisk::Format::ntfs, LoopDisk::Driver::fuse}};
    for (const DiskKind& c : kinds) {
        SCOPED_TRACE(c.name);
        QTemporaryDir work;
        const QString mountPoint = work.filePath(QStringLiteral("disk"));
        ASSERT_TRUE(QDir().mkpath(mountPoint));
        const FileSystemIdentity bare = fileSystemIdentity(mountPoint);
        LoopDisk disk(work.filePath(QStringLiteral("disk.img")), c.format, 16);
        LoopDisk other(work.filePath(QStringLiteral("other.img")), c.format, 16);
        ASSERT_TRUE(disk.ok() && other.ok());

        ASSERT_TRUE(disk.plugIn(mountPoint, c.driver));
        const QString firstDevice = disk.device();
        const FileSystemIdentity first = fileSystemIdentity(mountPoint);
        EXPECT_EQ(first.uuid, disk.uuid());
        EXPECT_FALSE(first.uuid.isEmpty());
        EXPECT_NE(first, bare);
        disk.unplug();
        EXPECT_EQ(fileSystemIdentity(mountPoint), bare);

        ASSERT_TRUE(disk.plugIn(mountPoint, c.driver));
        EXPECT_NE(disk.device(), firstDevice);
        EXPECT_EQ(fileSystemIdentity(mountPoint), first);
        disk.unplug();

        ASSERT_TRUE(other.plugIn(mountPoint, c.driver));
        EXPECT_NE(fileSystemIdentity(mountPoint), first);
        other.unplug();
    }
}

// An open file is on the disk it was opened on, whatever its path leads to later: once the disk
// is pulled (a lazy detach, as a busy disk's unmount is) its path leads to the bare mount point,
// while the open file names no mounted disk at all.
TEST(FileSystemIdentity, AnOpenFileIsOnTheDiskItWasOpenedOn)
{
    if (const QString why = testing::whyDisksCannotBeMade(); !why.isEmpty() || !kMountsArePrivate)
        GTEST_SKIP() << why.toStdString();
    for (const DiskKind& c : kReplugKinds) {
        SCOPED_TRACE(c.name);
        QTemporaryDir work;
        const QString mountPoint = work.filePath(QStringLiteral("disk"));
        ASSERT_TRUE(QDir().mkpath(mountPoint));
        const FileSystemIdentity bare = fileSystemIdentity(mountPoint);
        LoopDisk disk(work.filePath(QStringLiteral("disk.img")), c.format, 16);
        ASSERT_TRUE(disk.ok() && disk.plugIn(mountPoint, c.driver));
        const FileSystemIdentity onDisk = fileSystemIdentity(mountPoint);

        const QByteArray path = QFile::encodeName(mountPoint + QStringLiteral("/a.jpg"));
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        DiskIdentities identities;
        EXPECT_EQ(fileSystemIdentityOf(fd), onDisk);
        EXPECT_EQ(identities.of(fd), onDisk);

        disk.unplug(); // busy: detached lazily
        EXPECT_THROW(fileSystemIdentityOf(fd), FileSystemError);
        const int bareFd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(bareFd, 0);
        EXPECT_EQ(identities.of(bareFd), bare);
        ::close(bareFd);
        ::close(fd);
    }
}

// A FUSE view has no UUID of its own; what it shows and how name it.
TEST(FileSystemIdentity, AFuseViewIsNamedByTheFolderItShows)
{
    if (const QString why = testing::whyDisksCannotBeMade(); !why.isEmpty() || !kMountsArePrivate)
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir work;
    const QString shown = work.filePath(QStringLiteral("shown"));
    ASSERT_TRUE(QDir().mkpath(shown));
    const std::unique_ptr<FuseView> view = FuseView::bindfs(shown, work.filePath(QStringLiteral("view")));
    ASSERT_TRUE(view);
    const FileSystemIdentity identity = fileSystemIdentity(view->mountPoint());
    EXPECT_EQ(identity.type, QStringLiteral("fuse"));
    EXPECT_TRUE(identity.uuid.isEmpty());
    EXPECT_NE(identity, fileSystemIdentity(shown));
}

// A view of a folder is known by the disk behind it as well, a view of a view too, for a path and
// for an open file: the same view mounted again over the disk's bare mount point is not the view
// of the disk, though its own type and source are the same; nor is it once the disk is mounted
// beneath it.
TEST(FileSystemIdentity, AFuseViewIsKnownByTheDiskBehindIt)
{
    if (const QString why = testing::whyDisksCannotBeMade(); !why.isEmpty() || !kMountsArePrivate)
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir work;
    const QString mountPoint = work.filePath(QStringLiteral("nas"));
    const QString viewPoint = work.filePath(QStringLiteral("view"));
    const QString outerPoint = work.filePath(QStringLiteral("outer"));
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    const FileSystemIdentity bare = fileSystemIdentity(mountPoint);
    LoopDisk disk(work.filePath(QStringLiteral("nas.img")), LoopDisk::Format::ext4, 16);
    ASSERT_TRUE(disk.ok() && disk.plugIn(mountPoint));
    const FileSystemIdentity nas = fileSystemIdentity(mountPoint);
    ASSERT_FALSE(nas.behind) << "a disk has nothing behind it";

    std::unique_ptr<FuseView> view = FuseView::bindfs(mountPoint, viewPoint);
    const std::unique_ptr<FuseView> outer = FuseView::bindfs(viewPoint, outerPoint);
    ASSERT_TRUE(view && outer);
    const FileSystemIdentity onDisk = fileSystemIdentity(viewPoint);
    ASSERT_TRUE(onDisk.behind);
    EXPECT_EQ(*onDisk.behind, nas);
    EXPECT_EQ(onDisk.description(),
              onDisk.type + QStringLiteral(" ") + mountPoint + QStringLiteral(" on ") + nas.description());
    const FileSystemIdentity outerOnDisk = fileSystemIdentity(outerPoint);
    ASSERT_TRUE(outerOnDisk.behind);
    EXPECT_EQ(*outerOnDisk.behind, nas) << "a view of a view: the disk at the end";
    const QByteArray path = QFile::encodeName(outerPoint + QStringLiteral("/a.jpg"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    DiskIdentities identities;
    EXPECT_EQ(identities.of(fd), outerOnDisk);
    ASSERT_TRUE(identities.of(fd).behind);
    ::close(fd);

    outer->end();
    view->end();
    disk.unplug();
    view = FuseView::bindfs(mountPoint, viewPoint);
    ASSERT_TRUE(view);
    const FileSystemIdentity overBare = fileSystemIdentity(viewPoint);
    EXPECT_EQ(overBare.source, onDisk.source);
    EXPECT_EQ(overBare.type, onDisk.type);
    ASSERT_TRUE(overBare.behind);
    EXPECT_EQ(*overBare.behind, bare);
    EXPECT_NE(overBare, onDisk);
    EXPECT_EQ(overBare, (FileSystemIdentity{QString(), onDisk.source, onDisk.type}))
        << "a record that knows no disk behind compares by the view alone";

    // The disk mounted again beneath the view, which still shows the bare folder: not the disk.
    ASSERT_TRUE(disk.plugIn(mountPoint));
    EXPECT_THROW(fileSystemIdentity(viewPoint), FileSystemError);
    view->end();
    view = FuseView::bindfs(mountPoint, viewPoint);
    ASSERT_TRUE(view);
    EXPECT_EQ(fileSystemIdentity(viewPoint), onDisk);
}

} // namespace
} // namespace kelvarro
