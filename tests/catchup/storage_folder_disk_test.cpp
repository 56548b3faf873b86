// Where a storage service's copies count: in its current folder, on the disk that folder had.

#include "catchup/CatchUpFixture.h"
#include "engine/FolderDisk.h"
#include "platform/FileSystemIdentity.h"
#include "support/LoopDisks.h"

#include <QDir>

#include <functional>
#include <optional>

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
    const PrivateFstab fstab("# the NAS\nUUID=1234 / ext4 defaults 0 1\n//nas/photos " + QFile::encodeName(mountPoint) +
                             " cifs noauto,user 0 0\n");
    ASSERT_TRUE(fstab.ok());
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

// The NAS disk at a mount point, the folder a bindfs view of that mount point (to map owners).
// After a restart with the disk away, the view is mounted again over the bare mount point: its own
// type and source are the recorded ones, but it shows the computer's own disk. Nothing is copied
// there and nothing there counts, whether /etc/fstab lists both mounts (noauto, nofail) or a login
// script mounts the view; with the disk mounted again beneath the view that still shows the bare
// folder, neither; with the view mounted again over the disk, the copies go to the disk.
TEST_F(StorageFolderDiskTest, AViewOverItsDisksBareMountPointTakesNoCopiesAndCountsNone)
{
    if (const QString why = whyDisksCannotBeMade(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(kMountsArePrivate);
    for (const bool listed : {true, false}) {
        SCOPED_TRACE(listed ? "both listed in /etc/fstab" : "the view mounted by a login script");
        const QString place = folder(listed ? "listed" : "script");
        ASSERT_TRUE(QDir().mkpath(place));
        const QString mountPoint = place + QStringLiteral("/mnt/nas");
        const QString viewPoint = place + QStringLiteral("/home/nas");
        const QByteArray fstabText = "UUID=1234 / ext4 defaults 0 1\nLABEL=NAS " + QFile::encodeName(mountPoint) +
                                     " ext4 noauto,nofail 0 0\n" + QFile::encodeName(mountPoint) + ' ' +
                                     QFile::encodeName(viewPoint) + " fuse.bindfs noauto,nofail 0 0\n";
        std::optional<PrivateFstab> fstab;
        if (listed)
            fstab.emplace(fstabText);
        ASSERT_TRUE(!fstab || fstab->ok());
        LoopDisk disk(place + QStringLiteral("/nas.img"), LoopDisk::Format::ext4, 16);
        ASSERT_TRUE(disk.ok() && disk.plugIn(mountPoint));
        std::unique_ptr<FuseView> view = FuseView::bindfs(mountPoint, viewPoint);
        ASSERT_TRUE(view);
        const FileSystemIdentity nasDisk = fileSystemIdentity(mountPoint);
        ServiceConfiguration nas = nasIn(viewPoint);
        nas.id = makeUuid();
        const QByteArray name = listed ? "listed" : "script";
        backUp({{name + "_1.jpg", name + " first photo"}});
        catchUp(nas);
        const qsizetype copied = receiptsOf(nas, ArtifactType::original).size();
        ASSERT_GE(copied, 1);

        view->end();
        disk.unplug();
        view = FuseView::bindfs(mountPoint, viewPoint);
        ASSERT_TRUE(view);
        backUp({{name + "_2.jpg", name + " second photo"}});
        const QString away = QStringLiteral("NAS's folder ") + viewPoint + QStringLiteral(" lies on ") +
                             nasDisk.description() + QStringLiteral(", which is not mounted at ") + mountPoint +
                             QStringLiteral("; mount it and press Recheck");

        EXPECT_EQ(catchUpError(nas), QStringLiteral("The destination is not mounted or writable: ") + away);
        EXPECT_EQ(filesBelow(mountPoint), QStringList()) << "nothing lands on the computer's own disk";
        EXPECT_EQ(receiptsOf(nas, ArtifactType::original).size(), copied);
        EXPECT_EQ(deletionRefusal(nas),
                  QStringLiteral("Deletion blocked: ") + away + QStringLiteral(". Nothing was deleted."));
        EXPECT_FALSE(FolderDisk(database, destinationID(nas.id), nas.name, viewPoint).state().mayAcceptNewDisk());

        // The disk mounted again below the view, which still shows the bare folder beneath it.
        ASSERT_TRUE(disk.plugIn(mountPoint));
        const QString stale = catchUpError(nas);
        EXPECT_TRUE(stale.contains(QStringLiteral(" shows another folder than ") + mountPoint +
                                   QStringLiteral(" holds now (mount the view again)")))
            << stale.toStdString();
        view->end();
        view = FuseView::bindfs(mountPoint, viewPoint);
        ASSERT_TRUE(view);
        EXPECT_EQ(catchUpError(nas), QString());
        EXPECT_EQ(filesBelow(mountPoint).filter(name),
                  (QStringList{kPhotos + name + "_1.jpg", kPhotos + name + "_2.jpg"}));
        view->end();
    }
    EXPECT_EQ(database.verifiedSourceFiles(device.id).size(), 4) << "every original stays";
}

// A view's disk recorded by an older ledger, which knew only the view's own type and source: the
// row counts while the view's source is no bare mount point of a disk on record or in /etc/fstab,
// and while it shows the copies made there, and takes the disk behind the view at its next run.
TEST_F(StorageFolderDiskTest, AnOlderLedgersViewCountsOnlyOverItsDisk)
{
    if (const QString why = whyDisksCannotBeMade(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(kMountsArePrivate);
    const QString mountPoint = folder("mnt/nas");
    const QString viewPoint = folder("home/nas");
    LoopDisk disk(folder("nas.img"), LoopDisk::Format::ext4, 16);
    ASSERT_TRUE(disk.ok() && disk.plugIn(mountPoint));
    std::unique_ptr<FuseView> view = FuseView::bindfs(mountPoint, viewPoint);
    ASSERT_TRUE(view);
    const FileSystemIdentity nasDisk = fileSystemIdentity(mountPoint);
    const FileSystemIdentity viewDisk = fileSystemIdentity(viewPoint);
    const ServiceConfiguration nas = nasIn(viewPoint);
    backUp({{"IMG_1.jpg", "first photo"}});
    catchUp(nas);
    const FolderDiskRecord older{viewPoint, viewDisk.key(), viewPoint, {}, {}};
    const auto recordAsAnOlderLedger = [&] { database.recordFolderDisk(older); };
    const auto awayAgain = [&] {
        view->end();
        disk.unplug();
        view = FuseView::bindfs(mountPoint, viewPoint);
        return view != nullptr;
    };

    // With the disk there, the next run records the disk behind the view.
    recordAsAnOlderLedger();
    EXPECT_EQ(catchUpError(nas), QString());
    const FolderDiskRecord upgraded{viewPoint, viewDisk.key(), viewPoint, nasDisk.key(), mountPoint};
    EXPECT_EQ(database.folderDisk(viewPoint), upgraded);

    backUp({{"IMG_2.jpg", "second photo"}});
    ASSERT_TRUE(awayAgain());
    const struct {
        const char* what;
        std::function<void()> known;
        QString refusal;
    } cases[] = {
        {"nothing known of the mount point: the copies made there do not show", [] {},
         QStringLiteral("NAS's folder ") + viewPoint + QStringLiteral(" is on ") +
             fileSystemIdentity(viewPoint).description() +
             QStringLiteral(" and shows none of the copies made there; ")},
        {"the disk recorded for a folder of its own, with its mount root",
         [&] {
             database.recordFolderDisk({mountPoint + QStringLiteral("/Backups"), nasDisk.key(), mountPoint});
         },
         QStringLiteral("NAS's folder ") + viewPoint + QStringLiteral(" lies on ") + nasDisk.description() +
             QStringLiteral(", which is not mounted at ") + mountPoint +
             QStringLiteral("; mount it and press Recheck")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recordAsAnOlderLedger();
        c.known();
        const QString catchUpRefusal = catchUpError(nas);
        EXPECT_TRUE(
            catchUpRefusal.startsWith(QStringLiteral("The destination is not mounted or writable: ") + c.refusal))
            << catchUpRefusal.toStdString();
        EXPECT_EQ(filesBelow(mountPoint), QStringList()) << "nothing lands on the computer's own disk";
        const QString deletion = deletionRefusal(nas);
        EXPECT_TRUE(deletion.startsWith(QStringLiteral("Deletion blocked: ") + c.refusal) &&
                    deletion.endsWith(QStringLiteral(" Nothing was deleted.")))
            << deletion.toStdString();
        EXPECT_EQ(database.folderDisk(viewPoint), older) << "no disk behind recorded while it is away";
    }
    EXPECT_EQ(database.verifiedSourceFiles(device.id).size(), 2) << "both originals stay";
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
