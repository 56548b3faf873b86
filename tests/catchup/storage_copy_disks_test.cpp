// Storage copies on real disks mounted through FUSE.

#include "catchup/CatchUpFixture.h"
#include "support/LoopDisks.h"

#include <QStandardPaths>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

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
    // Different content at the name the first photo would take, so its copy has to become IMG_1
    // (2).jpg; IMG_2.jpg is free and keeps its name.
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

    // The deletion now needs both the archive and this service. `nas` keeps the id it had during
    // the catch-up, so the receipts made there count for it, and both photos can go.
    configuration.services[0].isRequiredForDeletion = true;
    nas.isRequiredForDeletion = true;
    configuration.services.append(nas);
    EXPECT_EQ(engine().verifyAndDeleteAndroid(device, configuration, {}), 2);
}

INSTANTIATE_TEST_SUITE_P(Formats, StorageOnFuseDiskTest,
                         ::testing::Values(LoopDisk::Format::exfat, LoopDisk::Format::ntfs), [](const auto& info) {
                             return std::string(info.param == LoopDisk::Format::exfat ? "exFAT" : "NTFS");
                         });

// An archive folder the runs no longer use, on a share that stopped answering: switched off and
// kept in the list, or known only from the receipts of an archive that moved.
class UnusedArchiveOnAStalledShareTest : public CatchUpTest, public ::testing::WithParamInterface<bool> {
protected:
    // Runs `work` on a thread of its own; false when it has not ended within two minutes (it is
    // then left to end once the share answers).
    bool endsInTime(const std::function<void()>& work)
    {
        struct Ending {
            std::mutex mutex;
            std::condition_variable ended;
            bool done = false;
        };
        // Shared with the thread because a timeout returns from here while the thread still runs:
        // the mutex and the flag have to outlive this call.
        const auto ending = std::make_shared<Ending>();
        // Assigning to a std::thread that is still joinable ends the program, so a second call
        // needs worker_ joined first. An exception that leaves `work` would end it too.
        worker_ = std::thread([ending, work] {
            work();
            const std::lock_guard lock(ending->mutex);
            ending->done = true;
            ending->ended.notify_all();
        });
        std::unique_lock lock(ending->mutex);
        // The predicate is checked before waiting and after each wake-up, so work that ended early
        // is noticed and a spurious wake-up is not mistaken for the end.
        return ending->ended.wait_for(lock, std::chrono::minutes(2), [&] { return ending->done; });
    }

    // Lets the share answer before joining: a worker stuck on the stalled share would otherwise
    // keep join() waiting. Runs after a skipped test as well, when there may be neither share nor
    // thread.
    void TearDown() override
    {
        if (share_)
            share_->resume();
        if (worker_.joinable())
            worker_.join();
    }

    // Members are destroyed in reverse order, so the share goes before the folder that holds its
    // mount point.
    QTemporaryDir place;
    std::unique_ptr<FuseView> share_;
    std::thread worker_;
};

TEST_P(UnusedArchiveOnAStalledShareTest, NeitherTheCatchUpNorTheDeletionWaitsForIt)
{
    const bool switchedOff = GetParam();
    if (const QString reason = whyDisksCannotBeMade(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    ASSERT_TRUE(kMountsArePrivate);
    QDir().mkpath(place.filePath(QStringLiteral("served")));
    share_ = FuseView::bindfs(place.filePath(QStringLiteral("served")), place.filePath(QStringLiteral("Old")));
    ASSERT_TRUE(share_);
    // The first backup still writes through the share, so the receipt of IMG_1.jpg points into the
    // folder that stalls later.
    ServiceConfiguration old = configuration.services[0];
    old.destination = share_->mountPoint();
    configuration.services[0] = old;
    backUp({{"IMG_1.jpg", "first photo"}});
    // The new archive takes another id, so it and the old one have receipts of their own. The
    // second backup has to bring both photos into it, as the deletion below needs it for both.
    ServiceConfiguration moved = old;
    moved.id = makeUuid();
    moved.destination = place.filePath(QStringLiteral("New"));
    moved.isRequiredForDeletion = true;
    configuration.services = {moved};
    if (switchedOff) {
        old.name = QStringLiteral("Old Archive");
        old.isEnabled = false;
        configuration.services.append(old);
    }
    backUp({{"IMG_2.jpg", "second photo"}});
    ServiceConfiguration nas = service(ServiceKind::storage, QStringLiteral("NAS"), place.filePath("NAS"));
    nas.isRequiredForDeletion = true;
    nas.priority = 1;
    QDir().mkpath(*nas.destination);
    configuration.services.append(nas);
    // Stalled only now, after both backups, the first of which writes to it; from here on a step
    // that touches the old folder can block.
    share_->stall();

    QString failure;
    ASSERT_TRUE(endsInTime([&] { failure = catchUpError(nas); })) << "the catch-up waits for the stalled share";
    EXPECT_EQ(failure, QString());
    EXPECT_EQ(receiptsOf(nas, ArtifactType::original).size(), 2);
    // Starts at -1 so that a deletion that returned 0 can be told from one that gave no result.
    qint64 deleted = -1;
    // Frees worker_ for the second endsInTime().
    worker_.join();
    ASSERT_TRUE(endsInTime([&] {
        try {
            deleted = engine().verifyAndDeleteAndroid(device, configuration, {});
        } catch (const std::exception& error) {
            failure = userFacingMessage(error);
        }
    })) << "the deletion waits for the stalled share";
    EXPECT_EQ(failure, QString());
    EXPECT_EQ(deleted, 2);
}

INSTANTIATE_TEST_SUITE_P(Archives, UnusedArchiveOnAStalledShareTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "SwitchedOff" : "Moved"); });

} // namespace
