// Where a storage service's copies count: in its current folder, on the disk that folder had.

#include "catchup/CatchUpFixture.h"
#include "engine/FolderDisk.h"
#include "platform/FileSystemIdentity.h"
#include "support/LoopDisks.h"

#include <QDir>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

// Before any thread starts.
const bool kMountsArePrivate = enterPrivateMountNamespace();

const QString kPhotos = QStringLiteral("Pixel 8 Pro/Photos/2024/03/");

class StorageFolderDiskTest : public CatchUpTest {
protected:
    QString folder(const char* name) const { return storage_.filePath(QString::fromUtf8(name)); }

    ServiceConfiguration nasIn(const QString& folder) const
    {
        ServiceConfiguration moved = nas_;
        moved.destination = folder;
        return moved;
    }

    // Runs the deletion with the archive and `target` required; returns its refusal, empty when
    // it deleted.
    QString deletionRefusal(const ServiceConfiguration& target)
    {
        AppConfiguration withTarget = configuration;
        withTarget.services[0].isRequiredForDeletion = true;
        ServiceConfiguration required = target;
        required.isRequiredForDeletion = true;
        withTarget.services.append(required);
        try {
            engine().verifyAndDeleteAndroid(device, withTarget, {});
        } catch (const std::exception& error) {
            return userFacingMessage(error);
        }
        return {};
    }

    QTemporaryDir storage_;
    ServiceConfiguration nas_ = service(ServiceKind::storage, QStringLiteral("NAS"));
};

// A share mounted at the storage folder, then gone: its mount point is a bare folder on the
// local disk. Nothing may be copied there, nothing there counts; the share back under another
// device number is the same share.
TEST_F(StorageFolderDiskTest, AFolderWhoseDiskIsNotMountedTakesNoCopiesAndCountsNone)
{
    if (const QString why = whyDisksCannotBeMade(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(kMountsArePrivate);
    const QString mountPoint = folder("NAS");
    LoopDisk share(folder("share.img"), LoopDisk::Format::ext4, 16);
    ASSERT_TRUE(share.ok());
    ASSERT_TRUE(share.plugIn(mountPoint));
    const FileSystemIdentity shareDisk = fileSystemIdentity(mountPoint);
    const ServiceConfiguration nas = nasIn(mountPoint);
    backUp({{"IMG_1.jpg", "first photo"}});
    catchUp(nas);
    ASSERT_EQ(receiptsOf(nas, ArtifactType::original).size(), 1);
    const QString pluggedDevice = share.device();

    share.unplug();
    ASSERT_TRUE(QFileInfo(mountPoint).isDir()) << "the bare mount point stays";
    backUp({{"IMG_2.jpg", "second photo"}});
    const QString away = QStringLiteral("NAS's folder ") + mountPoint + QStringLiteral(" lies on ") +
                         shareDisk.description() + QStringLiteral(", which is not mounted at ") + mountPoint +
                         QStringLiteral("; mount it and press Recheck");

    EXPECT_EQ(catchUpError(nas), QStringLiteral("The destination is not mounted or writable: ") + away);
    EXPECT_EQ(filesBelow(mountPoint), QStringList()) << "nothing lands on the local disk";
    EXPECT_EQ(receiptsOf(nas, ArtifactType::original).size(), 1);
    EXPECT_EQ(deletionRefusal(nas),
              QStringLiteral("Deletion blocked: ") + away + QStringLiteral(". Nothing was deleted."));
    EXPECT_EQ(database.verifiedSourceFiles(device.id).size(), 2) << "both originals stay";

    ASSERT_TRUE(share.plugIn(mountPoint));
    ASSERT_NE(share.device(), pluggedDevice);
    EXPECT_EQ(catchUpError(nas), QString());
    EXPECT_EQ(filesBelow(mountPoint).filter(QStringLiteral(".jpg")),
              (QStringList{kPhotos + "IMG_1.jpg", kPhotos + "IMG_2.jpg"}));
    EXPECT_EQ(deletionRefusal(nas), QString());
}

// The folder's disk swapped for another one at the same place: refused until the user accepts it.
TEST_F(StorageFolderDiskTest, AnotherDiskAtTheFolderCountsOnceItIsAccepted)
{
    if (const QString why = whyDisksCannotBeMade(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(kMountsArePrivate);
    const QString mountPoint = folder("NAS");
    LoopDisk first(folder("first.img"), LoopDisk::Format::ext4, 16);
    LoopDisk second(folder("second.img"), LoopDisk::Format::ext4, 16);
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_TRUE(first.plugIn(mountPoint));
    const ServiceConfiguration nas = nasIn(mountPoint);
    backUp({{"IMG_1.jpg", "first photo"}});
    catchUp(nas);
    first.unplug();
    ASSERT_TRUE(second.plugIn(mountPoint));

    EXPECT_TRUE(catchUpError(nas).contains(QStringLiteral(" and is now on ext4 disk ") + second.uuid()));
    EXPECT_EQ(filesBelow(mountPoint).filter(QStringLiteral(".jpg")), QStringList());

    FolderDisk(database, destinationID(nas.id), nas.name, mountPoint).accept();
    EXPECT_EQ(catchUpError(nas), QString());
    EXPECT_EQ(filesBelow(mountPoint).filter(QStringLiteral(".jpg")), QStringList{kPhotos + "IMG_1.jpg"});
    EXPECT_EQ(deletionRefusal(nas), QString());
}

// Moved to a new folder, the service copies every file there; the copies it left in the old
// folder no longer count, though their receipts stay on record.
TEST_F(StorageFolderDiskTest, AServiceMovedToAnotherFolderCopiesThereAndOnlyThoseCopiesCount)
{
    const QString before = folder("NAS");
    const QString after = folder("New NAS");
    ASSERT_TRUE(QDir().mkpath(before) && QDir().mkpath(after));
    backUp({{"IMG_1.jpg", "first photo"}, {"IMG_2.jpg", "second photo"}});
    catchUp(nasIn(before));
    const ServiceConfiguration moved = nasIn(after);

    EXPECT_EQ(deletionRefusal(moved), QStringLiteral("Deletion blocked: NAS has no verified receipt for IMG_2.jpg in "
                                                     "its folder ") +
                                          after + QStringLiteral("; its copy lies in ") + before + QLatin1Char('/') +
                                          kPhotos.chopped(1) + QStringLiteral(". Nothing was deleted."));

    catchUpReports.clear();
    catchUp(moved);
    EXPECT_EQ(catchUpReports, (std::vector<Report>{{0, 2, "Copying to NAS: IMG_1.jpg"},
                                                   {1, 2, "Copying to NAS: IMG_2.jpg"},
                                                   {2, 2, "NAS catch-up complete"}}));
    EXPECT_EQ(filesBelow(after), (QStringList{kPhotos + "IMG_1.jpg", kPhotos + "IMG_2.jpg"}));
    QStringList paths;
    for (const TransferReceipt& receipt : receiptsOf(moved, ArtifactType::original))
        paths.append(receipt.destinationPath);
    EXPECT_EQ(paths, (QStringList{before + "/" + kPhotos + "IMG_1.jpg", before + "/" + kPhotos + "IMG_2.jpg",
                                  after + "/" + kPhotos + "IMG_1.jpg", after + "/" + kPhotos + "IMG_2.jpg"}));
    EXPECT_EQ(deletionRefusal(moved), QString());
}

// The NAS's service removed and added again (a new id), or its folder named through a link to the
// mount point, while the NAS is not mounted: the folder still has the NAS's disk, so the bare
// mount point takes no copies and counts none.
TEST_F(StorageFolderDiskTest, AFolderKeepsItsDiskForAServiceAddedAgainOrNamedThroughALink)
{
    if (const QString why = whyDisksCannotBeMade(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(kMountsArePrivate);
    const QString mountPoint = folder("NAS");
    LoopDisk share(folder("share.img"), LoopDisk::Format::ext4, 16);
    ASSERT_TRUE(share.ok());
    ASSERT_TRUE(share.plugIn(mountPoint));
    const FileSystemIdentity shareDisk = fileSystemIdentity(mountPoint);
    backUp({{"IMG_1.jpg", "first photo"}, {"IMG_2.jpg", "second photo"}});
    catchUp(nasIn(mountPoint));
    share.unplug();
    const QString link = folder("Link to NAS");
    ASSERT_TRUE(QFile::link(mountPoint, link));

    const struct {
        const char* what;
        QString folder;
    } cases[] = {
        {"added again", mountPoint}, {"named through a link", link}, {"spelled with a slash", mountPoint + "/"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServiceConfiguration again = nasIn(c.folder);
        again.id = makeUuid();
        const QString away = QStringLiteral("NAS's folder ") + destinationFolder(again, catalogFiles) +
                             QStringLiteral(" lies on ") + shareDisk.description() +
                             QStringLiteral(", which is not mounted at ") + mountPoint +
                             QStringLiteral("; mount it and press Recheck");
        EXPECT_EQ(catchUpError(again), QStringLiteral("The destination is not mounted or writable: ") + away);
        EXPECT_EQ(filesBelow(mountPoint), QStringList()) << "nothing lands on the local disk";
        EXPECT_EQ(deletionRefusal(again),
                  QStringLiteral("Deletion blocked: ") + away + QStringLiteral(". Nothing was deleted."));
    }
    EXPECT_EQ(database.verifiedSourceFiles(device.id).size(), 2) << "both originals stay";
}

// A share listed in /etc/fstab (noauto, as such shares are) and not mounted at its first use: the
// bare mount point is not the share's folder, and the message names the mount point.
TEST_F(StorageFolderDiskTest, AListedMountPointThatIsNotMountedTakesNoCopiesAtFirstUse)
{
    if (const QString why = whyDisksCannotBeMade(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(kMountsArePrivate);
    const QString mountPoint = folder("NAS");
    const QString photos = mountPoint + "/Photos";
    ASSERT_TRUE(QDir().mkpath(photos)) << "a folder left on the local disk below the mount point";
    QFile fstab(folder("fstab"));
    ASSERT_TRUE(fstab.open(QIODevice::WriteOnly));
    fstab.write("# the NAS\nUUID=1234 / ext4 defaults 0 1\n//nas/photos " + QFile::encodeName(mountPoint) +
                " cifs noauto,user 0 0\n");
    fstab.close();
    ASSERT_EQ(::mount(QFile::encodeName(fstab.fileName()).constData(), "/etc/fstab", nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    const auto unbind = qScopeGuard([] { ::umount2("/etc/fstab", MNT_DETACH); });
    backUp({{"IMG_1.jpg", "first photo"}});

    for (const QString& target : {mountPoint, photos}) {
        SCOPED_TRACE(target.toStdString());
        const ServiceConfiguration nas = nasIn(target);
        const QString away = QStringLiteral("NAS's folder ") + target + QStringLiteral(" lies below ") + mountPoint +
                             QStringLiteral(", which /etc/fstab lists and is not mounted; is the share mounted?");
        EXPECT_EQ(catchUpError(nas), QStringLiteral("The destination is not mounted or writable: ") + away);
        EXPECT_EQ(filesBelow(mountPoint), QStringList());
        // A receipt an earlier build made there counts for nothing either.
        TransferReceipt taken = receiptsOf(configuration.services[0], ArtifactType::original).value(0);
        taken.operationID = makeUuid();
        taken.destinationID = destinationID(nas.id);
        taken.destinationPath = target + "/IMG_1.jpg";
        database.insertReceipt(taken);
        EXPECT_EQ(deletionRefusal(nas),
                  QStringLiteral("Deletion blocked: ") + away + QStringLiteral(" Nothing was deleted."));
        EXPECT_FALSE(FolderDisk(database, destinationID(nas.id), nas.name, target).state().mayAcceptNewDisk());
    }
    EXPECT_EQ(database.verifiedSourceFiles(device.id).size(), 1) << "the original stays";

    LoopDisk share(folder("share.img"), LoopDisk::Format::ext4, 16);
    ASSERT_TRUE(share.ok());
    ASSERT_TRUE(share.plugIn(mountPoint));
    ServiceConfiguration mounted = nasIn(mountPoint);
    mounted.id = makeUuid(); // none of the receipts made up above
    EXPECT_EQ(catchUpError(mounted), QString());
    EXPECT_EQ(filesBelow(mountPoint).filter(QStringLiteral(".jpg")), QStringList{kPhotos + "IMG_1.jpg"});
}

// The window's reading of a folder's disk: a share that is away is never a new disk to accept, and
// nothing asks once it is back; another disk at the place is named as what is there now.
TEST_F(StorageFolderDiskTest, AMountPointThatIsAwayIsNeverANewDisk)
{
    if (const QString why = whyDisksCannotBeMade(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(kMountsArePrivate);
    const QString mountPoint = folder("NAS");
    LoopDisk share(folder("share.img"), LoopDisk::Format::ext4, 16);
    LoopDisk other(folder("other.img"), LoopDisk::Format::ext4, 16);
    ASSERT_TRUE(share.ok() && other.ok());
    ASSERT_TRUE(share.plugIn(mountPoint));
    const FileSystemIdentity shareDisk = fileSystemIdentity(mountPoint);
    const ServiceConfiguration nas = nasIn(mountPoint);
    backUp({{"IMG_1.jpg", "first photo"}});
    catchUp(nas);
    FolderDisk disk(database, destinationID(nas.id), nas.name, mountPoint);
    EXPECT_EQ(disk.state().kind, FolderDiskState::Kind::fine);
    EXPECT_EQ(disk.state().message, QString());

    share.unplug();
    const FileSystemIdentity bare = fileSystemIdentity(mountPoint);
    FolderDiskState away = disk.state();
    EXPECT_EQ(away.kind, FolderDiskState::Kind::notMounted);
    EXPECT_EQ(away.mountRoot, mountPoint);
    EXPECT_EQ(away.message, QStringLiteral("NAS's folder ") + mountPoint + QStringLiteral(" lies on ") +
                                shareDisk.description() + QStringLiteral(", which is not mounted at ") + mountPoint +
                                QStringLiteral("; mount it and press Recheck"));
    EXPECT_EQ(away.recorded, shareDisk);
    EXPECT_EQ(away.now, bare);
    EXPECT_FALSE(away.mayAcceptNewDisk());
    EXPECT_THROW(disk.accept(), FolderDiskError);
    EXPECT_EQ(disk.state().kind, FolderDiskState::Kind::notMounted) << "the refused accept recorded nothing";

    ASSERT_TRUE(other.plugIn(mountPoint));
    const FolderDiskState another = disk.state();
    EXPECT_EQ(another.kind, FolderDiskState::Kind::otherDisk);
    EXPECT_EQ(another.message, QStringLiteral("NAS's folder ") + mountPoint + QStringLiteral(" was on ") +
                                   shareDisk.description() + QStringLiteral(" and is now on ") +
                                   fileSystemIdentity(mountPoint).description() +
                                   QStringLiteral("; is the disk mounted?"));
    EXPECT_TRUE(another.mayAcceptNewDisk());
    other.unplug();

    ASSERT_TRUE(share.plugIn(mountPoint));
    EXPECT_EQ(disk.state().kind, FolderDiskState::Kind::fine);
    EXPECT_EQ(disk.state().message, QString());
    EXPECT_EQ(disk.require(), shareDisk);
}

// The archive moved to a new folder: the next backup fills it, though the old folder still holds
// the copies, and only the copies in the new folder count.
TEST_F(StorageFolderDiskTest, AMovedArchiveIsFilledAtTheNextBackupAndOnlyItsCopiesCount)
{
    backUp({{"IMG_1.jpg", "first photo"}, {"IMG_2.jpg", "second photo"}});
    const QString before = archiveRoot();
    const QString after = folder("Moved Archive");
    configuration.services[0].destination = after;
    configuration.services[0].isRequiredForDeletion = true;
    const auto deletionRefusal = [&]() -> QString {
        try {
            engine().verifyAndDeleteAndroid(device, configuration, {});
        } catch (const std::exception& error) {
            return userFacingMessage(error);
        }
        return {};
    };

    EXPECT_EQ(deletionRefusal(), QStringLiteral("Deletion blocked: Local Device Archive has no verified receipt for "
                                                "IMG_2.jpg in its folder ") +
                                     after + QStringLiteral("; its copy lies in ") + before + QLatin1Char('/') +
                                     kPhotos.chopped(1) + QStringLiteral(". Nothing was deleted."));
    EXPECT_EQ(database.verifiedSourceFiles(device.id).size(), 2) << "both originals stay";

    backUp({});
    const QStringList layout{kPhotos + "IMG_1.jpg", kPhotos + "IMG_2.jpg"};
    EXPECT_EQ(filesBelow(after).filter(QStringLiteral(".jpg")), layout);
    EXPECT_EQ(filesBelow(before).filter(QStringLiteral(".jpg")), layout) << "the old copies stay where they are";
    EXPECT_EQ(deletionRefusal(), QString());
    EXPECT_FALSE(phone.exists(kPhoneSerial, "/sdcard/DCIM/Camera/IMG_1.jpg"));
}

// A share that drops while the deletion rechecks the copies, after the folder's disk was checked:
// each copy is read from a descriptor whose own disk is checked, so the files an earlier drop left
// on the bare mount point, at the same paths and with the same bytes, count for nothing.
TEST_F(StorageFolderDiskTest, ACopyCountsOnlyOnItsFolderDiskAtTheMomentItIsRead)
{
    if (const QString why = whyDisksCannotBeMade(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(kMountsArePrivate);
    const QString mountPoint = folder("NAS");
    const QList<std::pair<QByteArray, QByteArray>> photos{
        {"IMG_1.jpg", "first photo"}, {"IMG_2.jpg", "second photo"}, {"IMG_3.jpg", "third photo"}};
    backUp(photos);
    for (const auto& [name, content] : photos)
        writeFile(mountPoint + "/" + kPhotos + QString::fromUtf8(name), content);
    const FileSystemIdentity bare = fileSystemIdentity(mountPoint);
    LoopDisk share(folder("share.img"), LoopDisk::Format::ext4, 16);
    ASSERT_TRUE(share.ok());
    ASSERT_TRUE(share.plugIn(mountPoint));
    const FileSystemIdentity shareDisk = fileSystemIdentity(mountPoint);
    ServiceConfiguration nas = nasIn(mountPoint);
    catchUp(nas);
    ASSERT_EQ(receiptsOf(nas, ArtifactType::original).size(), 3);

    AppConfiguration withNAS = configuration;
    withNAS.services[0].isRequiredForDeletion = true;
    nas.isRequiredForDeletion = true;
    withNAS.services.append(nas);
    // The share drops once the first file's copies were checked.
    const auto dropAfterFirst = [&](const EngineProgress& progress) {
        if (progress.message == QStringLiteral("Rechecking source and required destinations") &&
            progress.completedFiles == 1 && share.isPluggedIn())
            share.unplug();
    };
    QString refusal;
    try {
        engine().verifyAndDeleteAndroid(device, withNAS, dropAfterFirst);
    } catch (const std::exception& error) {
        refusal = userFacingMessage(error);
    }
    EXPECT_FALSE(share.isPluggedIn());
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("Deletion blocked: NAS's copy of IMG_"))) << refusal.toStdString();
    EXPECT_TRUE(refusal.endsWith(QStringLiteral(" lies on ") + bare.description() +
                                 QStringLiteral(", not on its folder's disk ") + shareDisk.description() +
                                 QStringLiteral(". Nothing was deleted.")))
        << refusal.toStdString();
    for (const auto& [name, content] : photos)
        EXPECT_TRUE(phone.exists(kPhoneSerial, "/sdcard/DCIM/Camera/" + name)) << name.constData();
}

} // namespace
