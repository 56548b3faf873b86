// Storage copies on real disks mounted through FUSE.

#include "catchup/CatchUpFixture.h"
#include "support/LoopDisks.h"

#include <QStandardPaths>

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

// Before any thread starts.
const bool kMountsArePrivate = enterPrivateMountNamespace();

const QString kPhotos = QStringLiteral("Pixel 8 Pro/Photos/2024/03/");

class StorageOnFuseDiskTest : public CatchUpTest, public ::testing::WithParamInterface<LoopDisk::Format> {
protected:
    QTemporaryDir place;
};

// A file system that can neither rename without replacing nor link (exFAT through FUSE) takes
// verified storage copies like any other, never over an existing name; NTFS through FUSE as well.
TEST_P(StorageOnFuseDiskTest, TakesVerifiedCopiesBesideExistingNames)
{
    backUp({{"IMG_1.jpg", "first photo"}, {"IMG_2.jpg", "second photo"}});
    const QString tool =
        GetParam() == LoopDisk::Format::exfat ? QStringLiteral("mount.exfat-fuse") : QStringLiteral("ntfs-3g");
    if (const QString reason = whyDisksCannotBeMade(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    if (QStandardPaths::findExecutable(tool).isEmpty())
        GTEST_SKIP() << tool.toStdString() << " is not installed";
    LoopDisk disk(place.filePath(QStringLiteral("disk.img")), GetParam(), 64);
    if (!disk.ok() || !disk.plugIn(place.filePath(QStringLiteral("disk")), LoopDisk::Driver::fuse))
        GTEST_SKIP() << "the disk could not be made or mounted here";
    const QString folder = disk.mountPoint() + QStringLiteral("/NAS");
    writeFile(folder + QLatin1Char('/') + kPhotos + QStringLiteral("IMG_1.jpg"), "someone else's photo");
    ServiceConfiguration nas = service(ServiceKind::storage, QStringLiteral("NAS"), folder);

    catchUp(nas);

    const QList<TransferReceipt> copies = receiptsOf(nas, ArtifactType::original);
    ASSERT_EQ(copies.size(), 2);
    EXPECT_EQ(copies[0].destinationPath, folder + QLatin1Char('/') + kPhotos + QStringLiteral("IMG_1 (2).jpg"));
    EXPECT_EQ(copies[1].destinationPath, folder + QLatin1Char('/') + kPhotos + QStringLiteral("IMG_2.jpg"));
    EXPECT_EQ(readFile(copies[0].destinationPath), "first photo");
    EXPECT_EQ(readFile(copies[1].destinationPath), "second photo");
    EXPECT_EQ(readFile(folder + QLatin1Char('/') + kPhotos + QStringLiteral("IMG_1.jpg")), "someone else's photo");
    EXPECT_EQ(filesBelow(folder),
              (QStringList{kPhotos + "IMG_1 (2).jpg", kPhotos + "IMG_1.jpg", kPhotos + "IMG_2.jpg"}));

    configuration.services[0].isRequiredForDeletion = true;
    nas.isRequiredForDeletion = true;
    configuration.services.append(nas);
    EXPECT_EQ(engine().verifyAndDeleteAndroid(device, configuration, {}), 2);
}

INSTANTIATE_TEST_SUITE_P(Formats, StorageOnFuseDiskTest,
                         ::testing::Values(LoopDisk::Format::exfat, LoopDisk::Format::ntfs), [](const auto& info) {
                             return std::string(info.param == LoopDisk::Format::exfat ? "exFAT" : "NTFS");
                         });

} // namespace
