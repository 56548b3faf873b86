// Where a storage service's copies count: in its current folder, on the disk that folder had.

#include "catchup/CatchUpFixture.h"
#include "engine/FolderDisk.h"
#include "platform/FileSystemIdentity.h"
#include "support/LoopDisks.h"

#include <QDir>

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
    const QString away = QStringLiteral("NAS's folder ") + mountPoint + QStringLiteral(" was on ") +
                         shareDisk.description() + QStringLiteral(" and is now on ") +
                         fileSystemIdentity(mountPoint).description() + QStringLiteral("; is the disk mounted?");

    EXPECT_EQ(catchUpError(nas), QStringLiteral("The destination is not mounted or writable: ") + away);
    EXPECT_EQ(filesBelow(mountPoint), QStringList()) << "nothing lands on the local disk";
    EXPECT_EQ(receiptsOf(nas, ArtifactType::original).size(), 1);
    EXPECT_EQ(deletionRefusal(nas),
              QStringLiteral("Deletion blocked: ") + away + QStringLiteral(" Nothing was deleted."));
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

} // namespace
