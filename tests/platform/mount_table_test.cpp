#include "platform/MountTable.h"

#include "support/LoopDisks.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <optional>

#include <sys/mount.h>

#include <gtest/gtest.h>

namespace kelvarro {
namespace {

// Lines as the kernel writes them: optional fields before the "-", octal escapes in paths, an
// overlay's layers in its options, and a line cut short.
const QByteArray kMountinfo =
    "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "35 22 254:0 /srv/photo\\040archive/2024 /mnt/NAS\\040copy rw,relatime shared:1 master:7 - ext4 /dev/vda rw\n"
    "36 22 0:41 / /merged rw,relatime - overlay overlay "
    "rw,lowerdir=/layers/top\\072colon:/layers/base,upperdir=/data/up\\134per,workdir=/data/work\n"
    "37 22 0:42 / /newer rw - overlay overlay rw,lowerdir+=/l1,lowerdir+=/l2,datadir+=/d1,upperdir=/u\n"
    "38 22 0:43 / /cut rw\n";

TEST(MountTable, ReadsTheKernelsLinesWithTheirEscapes)
{
    const MountTable table = MountTable::parse(kMountinfo);
    ASSERT_EQ(table.entries().size(), 4);

    const MountEntry& bind = table.entries()[1];
    EXPECT_EQ(bind.major, 254u);
    EXPECT_EQ(bind.minor, 0u);
    EXPECT_EQ(bind.root, QStringLiteral("/srv/photo archive/2024"));
    EXPECT_EQ(bind.mountPoint, QStringLiteral("/mnt/NAS copy"));
    EXPECT_EQ(bind.fileSystemType, QStringLiteral("ext4"));
    EXPECT_TRUE(bind.lowerFolders.isEmpty());

    const MountEntry& overlay = table.entries()[2];
    EXPECT_EQ((std::pair{overlay.major, overlay.minor}), (std::pair{0u, 41u}));
    EXPECT_EQ(overlay.lowerFolders, (QStringList{QStringLiteral("/layers/top:colon"), QStringLiteral("/layers/base")}));
    EXPECT_EQ(overlay.upperFolder, QStringLiteral("/data/up\\per"));

    const MountEntry& newer = table.entries()[3];
    EXPECT_EQ(newer.lowerFolders, (QStringList{QStringLiteral("/l1"), QStringLiteral("/l2"), QStringLiteral("/d1")}));
    EXPECT_EQ(newer.upperFolder, QStringLiteral("/u"));
}

// The mount points the system is told to mount, from fstab lines and mount units as admins write
// them: comments, runs of blanks, escaped spaces, swap, a unit's keys outside [Mount].
TEST(MountTable, ListedMountPointsAreReadFromFstabAndMountUnits)
{
    const QByteArray fstab = "# <file system> <mount point> <type> <options>\n"
                             "UUID=1234-ABCD  /            ext4  errors=remount-ro 0 1\n"
                             "/dev/sdb2       none         swap  sw 0 0\n"
                             "  //nas/photos\t/mnt/Photo\\040NAS/  cifs  noauto,user 0 0\n"
                             "server:/export  relative/place  nfs  noauto 0 0\n"
                             "broken-line-without-fields\n";
    EXPECT_EQ(
        MountTable::parseFstab(fstab, QStringLiteral("/etc/fstab")),
        (QList<ListedMount>{{QStringLiteral("/"), QStringLiteral("ext4"), QStringLiteral("/etc/fstab")},
                            {QStringLiteral("/mnt/Photo NAS"), QStringLiteral("cifs"), QStringLiteral("/etc/fstab")}}));

    const QString unit = QStringLiteral("/etc/systemd/system/mnt-nas.mount");
    const struct {
        const char* what;
        QByteArray text;
        std::optional<ListedMount> listed;
    } units[] = {
        {"a share", "[Unit]\nDescription=NAS\n\n[Mount]\nWhat=//nas/photos\n Where = /mnt/nas/ \nType=cifs\n",
         ListedMount{QStringLiteral("/mnt/nas"), QStringLiteral("cifs"), unit}},
        {"no type", "[Mount]\nWhere=/media/usb\n", ListedMount{QStringLiteral("/media/usb"), QString(), unit}},
        {"Where outside [Mount]", "[Unit]\nWhere=/mnt/other\n[Install]\nWantedBy=multi-user.target\n", std::nullopt},
        {"a masked unit (a link to /dev/null)", "", std::nullopt},
    };
    for (const auto& c : units) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MountTable::parseMountUnit(c.text, unit), c.listed);
    }
}

TEST(MountTable, PlacesAreComparedByFileSystemAndPathWithinIt)
{
    const PhysicalLocation archive{254, 0, QStringLiteral("/srv/archive")};
    EXPECT_TRUE((PhysicalLocation{254, 0, QStringLiteral("/srv/archive")}).liesWithin(archive));
    EXPECT_TRUE((PhysicalLocation{254, 0, QStringLiteral("/srv/archive/2024/05/a.jpg")}).liesWithin(archive));
    EXPECT_FALSE((PhysicalLocation{254, 0, QStringLiteral("/srv/archive-copy/a.jpg")}).liesWithin(archive));
    EXPECT_FALSE((PhysicalLocation{254, 1, QStringLiteral("/srv/archive/a.jpg")}).liesWithin(archive));
    EXPECT_TRUE((PhysicalLocation{0, 41, QStringLiteral("/x")}).liesWithin({0, 41, QStringLiteral("/")}));
}

// Without mounts of their own, two folders of one file system are apart exactly when neither
// path lies in the other, links resolved; a path not there yet is placed by the part that is.
TEST(MountTable, FoldersOfOneFileSystemWithoutMounts)
{
    QTemporaryDir folder;
    const QString archive = folder.filePath(QStringLiteral("archive"));
    const QString storage = folder.filePath(QStringLiteral("storage"));
    ASSERT_TRUE(QDir().mkpath(archive + QStringLiteral("/2024")) && QDir().mkpath(storage));
    ASSERT_TRUE(QFile::link(archive + QStringLiteral("/2024"), storage + QStringLiteral("/link")));
    const MountTable table = MountTable::current();

    EXPECT_FALSE(table.liesWithin(storage + QStringLiteral("/a.jpg"), archive));
    EXPECT_FALSE(table.liesWithin(archive, storage));
    EXPECT_TRUE(table.liesWithin(archive + QStringLiteral("/2024/not yet/a.jpg"), archive));
    EXPECT_TRUE(table.liesWithin(storage + QStringLiteral("/link/a.jpg"), archive));
    ASSERT_EQ(table.locations(storage).size(), 1);
    EXPECT_TRUE(table.locations(storage)[0].path.endsWith(QStringLiteral("/storage")));
}

// Before any thread starts.
const bool kMountsArePrivate = testing::enterPrivateMountNamespace();

// What the system lists is read from /etc/fstab and the unit folders, fstab first; a unit masked
// in an earlier folder (a link to /dev/null) hides the one of its name in a later folder.
TEST(MountTable, ListedMountPointsComeFromFstabAndTheUnitFolders)
{
    if (!kMountsArePrivate || !QFileInfo::exists(QStringLiteral("/etc/fstab")))
        GTEST_SKIP() << "binding over /etc/fstab needs root and a mount namespace of its own";
    QTemporaryDir scratch;
    const auto write = [&](const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    QStringList bound;
    const auto bind = [&](const QString& source, const QString& target) {
        ASSERT_EQ(::mount(QFile::encodeName(source).constData(), QFile::encodeName(target).constData(), nullptr,
                          MS_BIND, nullptr),
                  0)
            << target.toStdString() << ": " << std::strerror(errno);
        bound.prepend(target);
    };
    const auto unbind = qScopeGuard([&] {
        for (const QString& target : std::as_const(bound))
            ::umount2(QFile::encodeName(target).constData(), MNT_DETACH);
    });
    write(scratch.filePath(QStringLiteral("fstab")), "//nas/a /mnt/a cifs noauto 0 0\n");
    bind(scratch.filePath(QStringLiteral("fstab")), QStringLiteral("/etc/fstab"));
    // Each unit folder there is stands empty, but for /etc's and /lib's; with /lib a link into
    // /usr, those two are one folder.
    const QString etc = QStringLiteral("/etc/systemd/system");
    const QString lib = QFileInfo(QStringLiteral("/lib/systemd/system")).canonicalFilePath();
    QStringList done;
    for (const QString& folder : MountTable::kMountUnitFolders) {
        const QString real = QFileInfo(folder).canonicalFilePath();
        if (real.isEmpty() || done.contains(real))
            continue;
        done.append(real);
        const QString standIn = scratch.filePath(QString::number(done.size()));
        ASSERT_TRUE(QDir().mkpath(standIn));
        if (real == etc) {
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), standIn + QStringLiteral("/mnt-masked.mount")));
            write(standIn + QStringLiteral("/mnt-c.mount"), "[Mount]\nWhere=/mnt/c\n");
            write(standIn + QStringLiteral("/mnt-a.mount"), "[Mount]\nWhere=/mnt/a\nType=nfs\n");
        } else if (real == lib) {
            write(standIn + QStringLiteral("/mnt-b.mount"), "[Mount]\nWhere=/mnt/b\nType=ext4\n");
            write(standIn + QStringLiteral("/mnt-masked.mount"), "[Mount]\nWhere=/mnt/masked\n");
            write(standIn + QStringLiteral("/other.service"), "[Mount]\nWhere=/mnt/not-a-mount-unit\n");
        }
        bind(standIn, real);
    }
    if (HasFatalFailure())
        return;
    QStringList points;
    for (const ListedMount& listed : MountTable::listedMountPoints())
        points.append(listed.mountPoint + QLatin1Char(' ') + listed.fileSystemType);
    const QStringList expected = lib.isEmpty() ? QStringList{QStringLiteral("/mnt/a cifs"), QStringLiteral("/mnt/c ")}
                                               : QStringList{QStringLiteral("/mnt/a cifs"), QStringLiteral("/mnt/c "),
                                                             QStringLiteral("/mnt/b ext4")};
    EXPECT_EQ(points, expected);
}

// A FUSE view shows the items of the folders it names: bindfs its source, a mergerfs pool its
// branches (which its mount source names only in part, the shared beginning left out).
TEST(MountTable, AnItemInAFuseViewLiesInTheFolderTheViewShows)
{
    if (!kMountsArePrivate || !QFileInfo::exists(QStringLiteral("/dev/fuse")))
        GTEST_SKIP() << "FUSE views need root, a mount namespace of its own and /dev/fuse";
    QTemporaryDir folder;
    const QString archive = folder.filePath(QStringLiteral("archive"));
    const QString spare = folder.filePath(QStringLiteral("spare"));
    ASSERT_TRUE(QDir().mkpath(archive + QStringLiteral("/Y")) && QDir().mkpath(spare));
    const std::unique_ptr<testing::FuseView> bindfs =
        testing::FuseView::bindfs(archive + QStringLiteral("/Y"), folder.filePath(QStringLiteral("bindfs")));
    const std::unique_ptr<testing::FuseView> pool =
        testing::FuseView::mergerfs({archive + QStringLiteral("/Y"), spare}, folder.filePath(QStringLiteral("pool")));
    ASSERT_TRUE(bindfs && pool);
    const MountTable table = MountTable::current();

    for (const QString& view : {bindfs->mountPoint(), pool->mountPoint()}) {
        SCOPED_TRACE(view.toStdString());
        EXPECT_TRUE(table.liesWithin(view + QStringLiteral("/2024/a.jpg"), archive));
        EXPECT_TRUE(table.liesWithin(view, archive + QStringLiteral("/Y")));
        EXPECT_FALSE(table.liesWithin(archive, view));
    }
    EXPECT_TRUE(table.liesWithin(pool->mountPoint() + QStringLiteral("/a.jpg"), spare));
    EXPECT_FALSE(table.liesWithin(bindfs->mountPoint() + QStringLiteral("/a.jpg"), spare));
}

} // namespace
} // namespace kelvarro

namespace kelvarro {
namespace {

// An item through views: its own path, then its place in the folder each view shows, views of
// views followed: a FUSE view of a folder, a bind mount of a folder, a bind mount of a folder of
// a FUSE view. A plain folder and a file system mounted whole are no view.
TEST(MountTable, AnItemIsFollowedThroughTheViewsThatShowIt)
{
    if (!kMountsArePrivate || !QFileInfo::exists(QStringLiteral("/dev/fuse")))
        GTEST_SKIP() << "FUSE views need root, a mount namespace of its own and /dev/fuse";
    QTemporaryDir folder;
    const QString nas = QFileInfo(folder.path()).canonicalFilePath() + QStringLiteral("/nas");
    ASSERT_TRUE(QDir().mkpath(nas + QStringLiteral("/Photos")));
    const std::unique_ptr<testing::FuseView> view = testing::FuseView::bindfs(nas, nas + QStringLiteral("-view"));
    const std::unique_ptr<testing::FuseView> outer =
        testing::FuseView::bindfs(view->mountPoint(), nas + QStringLiteral("-outer"));
    ASSERT_TRUE(view && outer);
    const QString bound = nas + QStringLiteral("-bound");
    const QString boundView = nas + QStringLiteral("-bound-view");
    ASSERT_TRUE(QDir().mkpath(bound) && QDir().mkpath(boundView));
    ASSERT_EQ(::mount(QFile::encodeName(nas + QStringLiteral("/Photos")).constData(),
                      QFile::encodeName(bound).constData(), nullptr, MS_BIND, nullptr),
              0)
        << std::strerror(errno);
    ASSERT_EQ(::mount(QFile::encodeName(view->mountPoint() + QStringLiteral("/Photos")).constData(),
                      QFile::encodeName(boundView).constData(), nullptr, MS_BIND, nullptr),
              0)
        << std::strerror(errno);
    const auto unmount = qScopeGuard([&] {
        ::umount2(QFile::encodeName(boundView).constData(), MNT_DETACH);
        ::umount2(QFile::encodeName(bound).constData(), MNT_DETACH);
    });
    const MountTable table = MountTable::current();

    const struct {
        QString path;
        QStringList places;
    } cases[] = {
        {nas + QStringLiteral("/Photos/2024"), {nas + QStringLiteral("/Photos/2024")}},
        {view->mountPoint() + QStringLiteral("/Photos/2024"),
         {view->mountPoint() + QStringLiteral("/Photos/2024"), nas + QStringLiteral("/Photos/2024")}},
        {outer->mountPoint() + QStringLiteral("/Photos"),
         {outer->mountPoint() + QStringLiteral("/Photos"), view->mountPoint() + QStringLiteral("/Photos"),
          nas + QStringLiteral("/Photos")}},
        {bound + QStringLiteral("/2024"), {bound + QStringLiteral("/2024"), nas + QStringLiteral("/Photos/2024")}},
        {boundView, {boundView, nas + QStringLiteral("/Photos")}},
        {QStringLiteral("/"), {QStringLiteral("/")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.throughViews(c.path), c.places) << c.path.toStdString();

    const MountEntry* viewMount = table.holding(outer->mountPoint());
    ASSERT_TRUE(viewMount && MountTable::isFolderView(*viewMount));
    EXPECT_EQ(table.behind(*viewMount), table.holding(nas));
    EXPECT_FALSE(MountTable::isFolderView(*table.holding(nas)));
}

} // namespace
} // namespace kelvarro
