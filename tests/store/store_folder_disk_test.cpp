// The archive and storage folders on disks that can be pulled out, plugged in again or replaced.

#include "store/StoreFixture.h"

#include "platform/FileSystemIdentity.h"
#include "support/LoopDisks.h"

#include <QDirIterator>

namespace kelvarro::testing {
namespace {

// Before any thread starts.
const bool kMountsArePrivate = enterPrivateMountNamespace();

constexpr qint64 kMarch2024 = 1709633700;

class StoreFolderDiskTest : public StoreTest {
protected:
    void SetUp() override
    {
        if (const QString why = whyDisksCannotBeMade(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(kMountsArePrivate);
        phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0001.jpg", "first photo", kMarch2024);
        phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0002.jpg", "second photo", kMarch2024);
    }

    // Settings as the application writes them, with the archive in `archive`.
    void writeSettings(const QString& archive, const std::optional<QString>& storage = std::nullopt)
    {
        AppConfiguration chosen;
        chosen.services[0].destination = archive;
        if (storage) {
            chosen.services[1].isEnabled = true;
            chosen.services[1].destination = *storage;
        }
        QDir().mkpath(supportFolder());
        writeFile(configurationPath(), chosen.encoded());
    }

    void startWithPhone()
    {
        start();
        QList<CameraDevice> devices = store->devices();
        ASSERT_EQ(devices.size(), 1);
        devices[0].sourceFolders = {QStringLiteral("/sdcard/DCIM/Camera")};
        store->setDevices(devices);
    }

    void waitForOperation(const std::function<void()>& start)
    {
        bool finished = false;
        const auto connection =
            QObject::connect(store.get(), &AppStore::androidOperationFinished, [&] { finished = true; });
        start();
        EXPECT_TRUE(waitUntil([&] { return finished; }));
        QObject::disconnect(connection);
    }

    // A backup of the phone, after the preview a backup needs.
    void backUp()
    {
        const QUuid phone = store->devices().value(0).id;
        waitForOperation([&] { store->previewAndroid(phone); });
        waitForOperation([&] { store->startAndroidBackup(phone); });
    }

    void catchUp(const QUuid& serviceID)
    {
        bool finished = false;
        const auto connection =
            QObject::connect(store.get(), &AppStore::serviceCatchUpFinished, [&] { finished = true; });
        store->reprocessService(serviceID);
        EXPECT_TRUE(waitUntil([&] { return finished; }));
        QObject::disconnect(connection);
    }

    QStringList eventsContaining(const QString& text) const
    {
        QStringList found;
        for (const ActivityEvent& event : store->events()) {
            if (event.message.contains(text))
                found.append(event.message);
        }
        return found;
    }

    // The row the settings show for the service, once the worker's counts say `expected`.
    bool rowReads(const QUuid& serviceID, const QString& expected)
    {
        const auto row = [&] {
            for (const ServiceConfiguration& service : store->configuration().services) {
                if (service.id == serviceID)
                    return store->shownCapability(service);
            }
            return QString();
        };
        const bool read = waitUntil([&] { return row() == expected; });
        EXPECT_TRUE(read) << row().toStdString() << " instead of " << expected.toStdString();
        return read;
    }

    static QStringList photosBelow(const QString& folder)
    {
        QStringList photos;
        for (QDirIterator it(folder, {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();)
            photos.append(QFileInfo(it.next()).fileName());
        photos.sort();
        return photos;
    }
};

// The archive on a USB disk that is not plugged in when the application starts: its mount point
// is a bare folder on the local disk. Neither the start-up nor the backup makes the archive
// folder there; the disk plugged in again under another device number is the archive's disk.
TEST_F(StoreFolderDiskTest, AnArchiveDiskThatIsNotPluggedInIsNeitherRecreatedNorWrittenTo)
{
    const QString usb = home() + QStringLiteral("/USB");
    const QString archive = usb + QStringLiteral("/Archive");
    LoopDisk disk(home() + QStringLiteral("/usb.img"), LoopDisk::Format::ext4, 16);
    ASSERT_TRUE(disk.ok());
    ASSERT_TRUE(disk.plugIn(usb));
    const FileSystemIdentity usbDisk = fileSystemIdentity(usb);
    writeSettings(archive);
    startWithPhone();
    backUp();
    ASSERT_EQ(store->sessions().value(0).filesVerified, 2);
    store.reset();
    disk.unplug();

    startWithPhone();
    EXPECT_FALSE(QFileInfo::exists(archive)) << "the start-up made the archive folder on the local disk";
    const QString away = QStringLiteral("Local Device Archive's folder ") + archive + QStringLiteral(" lies on ") +
                         usbDisk.description() + QStringLiteral(", which is not mounted at ") + usb +
                         QStringLiteral("; mount it and press Recheck");
    EXPECT_TRUE(store->configurationWarnings().contains(away))
        << store->configurationWarnings().join('\n').toStdString();
    backUp();
    EXPECT_FALSE(QFileInfo::exists(archive));
    EXPECT_EQ(eventsContaining(QStringLiteral("Destination is unavailable or not writable: ") + away).size(), 1);

    ASSERT_TRUE(disk.plugIn(usb));
    backUp();
    EXPECT_EQ(store->sessions().value(0).filesVerified, 2);
    EXPECT_EQ(store->sessions().value(0).bytesTransferred, 0) << "both were skipped as verified";
    EXPECT_EQ(photosBelow(archive), (QStringList{"IMG_0001.jpg", "IMG_0002.jpg"}));
}

// A NAS share whose server stopped answering (a FUSE view whose daemon is stopped) holds every
// look-up there for as long as it likes. The window's thread never waits on it: the start ends,
// the warnings and the status line say the folder does not answer, and once the share answers
// again they say what it is.
TEST_F(StoreFolderDiskTest, AShareThatStopsAnsweringHoldsUpNeitherTheStartNorTheStatusLines)
{
    const QString nas = home() + QStringLiteral("/NAS");
    const QString shared = home() + QStringLiteral("/served");
    ASSERT_TRUE(QDir().mkpath(shared));
    const std::unique_ptr<FuseView> share = FuseView::bindfs(shared, nas);
    ASSERT_TRUE(share);
    writeSettings(home() + QStringLiteral("/Archive"), nas);
    share->stall();

    start();
    const ServiceConfiguration service = store->configuration().services[1];
    const QString silent = service.name + QStringLiteral("'s folder ") + nas +
                           QStringLiteral(" does not answer; is the share or disk reachable?");
    EXPECT_TRUE(store->configurationWarnings().contains(silent))
        << store->configurationWarnings().join('\n').toStdString();
    EXPECT_EQ(store->serviceCapability(service), QStringLiteral("Unavailable · ") + silent);
    EXPECT_FALSE(store->serviceIsOperational(service));

    share->resume();
    EXPECT_TRUE(waitUntil([&] { return !store->configurationWarnings().contains(silent); }));
    // A busy machine may keep the answer past the window's patience once more; it comes.
    EXPECT_TRUE(waitUntil([&] { return store->serviceCapability(service) == "Operational · catch-up available"; }))
        << store->serviceCapability(service).toStdString();
}

// The NAS disk replaced by another at the same folder: its status says so, and once the user
// accepts the new disk in the settings the catch-up copies onto it.
TEST_F(StoreFolderDiskTest, AcceptingTheNewDiskOfAFolderLetsItsCatchUpRunAgain)
{
    // Every folder here answers: the window's looks may wait as long as a busy machine takes.
    adjustEnvironment = [](StoreEnvironment& env) { env.windowFolderPatience = std::chrono::minutes(2); };
    const QString nas = home() + QStringLiteral("/NAS");
    LoopDisk first(home() + QStringLiteral("/first.img"), LoopDisk::Format::ext4, 16);
    LoopDisk second(home() + QStringLiteral("/second.img"), LoopDisk::Format::ext4, 16);
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_TRUE(first.plugIn(nas));
    const FileSystemIdentity firstDisk = fileSystemIdentity(nas);
    writeSettings(home() + QStringLiteral("/Archive"), nas);
    startWithPhone();
    backUp();
    const ServiceConfiguration storage = store->configuration().services[1];
    catchUp(storage.id);
    ASSERT_EQ(photosBelow(nas).size(), 2);
    first.unplug();
    ASSERT_TRUE(second.plugIn(nas));

    const QString problem = storage.name + QStringLiteral("'s folder ") + nas + QStringLiteral(" was on ") +
                            firstDisk.description() + QStringLiteral(" and is now on ") +
                            fileSystemIdentity(nas).description() + QStringLiteral("; is the disk mounted?");
    EXPECT_EQ(store->serviceCapability(storage), QStringLiteral("Unavailable · ") + problem);
    EXPECT_FALSE(store->serviceIsOperational(storage));
    EXPECT_TRUE(store->canAcceptFolderDisk(storage));
    catchUp(storage.id);
    EXPECT_EQ(photosBelow(nas), QStringList());

    store->acceptFolderDisk(storage.id);
    EXPECT_FALSE(store->canAcceptFolderDisk(storage));
    EXPECT_EQ(store->folderDiskProblem(storage), std::nullopt);
    catchUp(storage.id);
    EXPECT_EQ(store->serviceCapability(storage), QStringLiteral("Catch-up complete"));
    EXPECT_EQ(photosBelow(nas), (QStringList{"IMG_0001.jpg", "IMG_0002.jpg"}));
}

// A further folder's row tells what the folder holds now, counted from the ledger: the files
// backed up since its last catch-up, every file once its disk was replaced by an empty one, and a
// failed catch-up as the past once the disk is back.
TEST_F(StoreFolderDiskTest, AFolderRowSaysWhatItsFolderLacksNow)
{
    const QString usb = home() + QStringLiteral("/USB");
    LoopDisk first(home() + QStringLiteral("/first.img"), LoopDisk::Format::ext4, 16);
    LoopDisk second(home() + QStringLiteral("/second.img"), LoopDisk::Format::ext4, 16);
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_TRUE(first.plugIn(usb));
    writeSettings(home() + QStringLiteral("/Archive"), usb);
    startWithPhone();
    const QUuid storage = store->configuration().services[1].id;
    ASSERT_TRUE(rowReads(storage, QStringLiteral("Operational · catch-up available")));
    backUp();
    ASSERT_TRUE(rowReads(storage, QStringLiteral("Operational · 2 files to copy")));
    catchUp(storage);
    ASSERT_TRUE(rowReads(storage, QStringLiteral("Catch-up complete")));

    phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0003.jpg", "third photo", kMarch2024);
    backUp();
    ASSERT_TRUE(rowReads(storage, QStringLiteral("1 file to copy")));
    catchUp(storage);
    ASSERT_TRUE(rowReads(storage, QStringLiteral("Catch-up complete")));

    // Pulled out during a catch-up and plugged in again.
    first.unplug();
    catchUp(storage);
    const QString failure = store->serviceOperations().value(storage);
    ASSERT_TRUE(failure.startsWith(QStringLiteral("Failed · "))) << failure.toStdString();
    EXPECT_TRUE(waitUntil(
        [&] { return store->shownCapability(store->configuration().services[1]).startsWith("Unavailable · "); }));
    ASSERT_TRUE(first.plugIn(usb));
    ASSERT_TRUE(rowReads(storage, QStringLiteral("Last catch-up failed · ") + failure.mid(9)));
    catchUp(storage);
    ASSERT_TRUE(rowReads(storage, QStringLiteral("Catch-up complete")));

    // A new, empty disk in its place, taken with "Use This Disk".
    first.unplug();
    ASSERT_TRUE(second.plugIn(usb));
    clock.advance(1000);
    store->acceptFolderDisk(storage);
    ASSERT_TRUE(rowReads(storage, QStringLiteral("3 files to copy")));
    catchUp(storage);
    EXPECT_EQ(photosBelow(usb), (QStringList{"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg"}));
    EXPECT_TRUE(rowReads(storage, QStringLiteral("Catch-up complete")));
}

// The archive moved to another folder, in the window or in the configuration: the window names
// the files left in the earlier folder, asks before the move, moves nothing, and says it until
// they are archived in the new folder too or the user dismisses it.
TEST_F(StoreFolderDiskTest, AMovedArchiveNamesTheFilesItLeavesBehind)
{
    const QString first = home() + QStringLiteral("/Archive");
    const QString second = home() + QStringLiteral("/New Disk/Archive");
    const QString third = home() + QStringLiteral("/Third/Archive");
    writeSettings(first);
    startWithPhone();
    backUp();
    const QUuid archive = store->configuration().services[0].id;
    const QString leftInFirst =
        "2 archived files stay in " + first + "; they are not moved and no longer count for deletion";
    ASSERT_TRUE(waitUntil([&] { return store->archiveMoveQuestion(archive, second) == leftInFirst; }))
        << store->archiveMoveQuestion(archive, second).value_or("none").toStdString();
    EXPECT_EQ(store->archiveMoveQuestion(archive, first), std::nullopt);
    EXPECT_EQ(store->archiveLeftBehindNote(), std::nullopt);

    store->chooseServiceFolder(archive, second);
    ASSERT_TRUE(waitUntil([&] { return store->archiveLeftBehindNote() == leftInFirst; }))
        << store->archiveLeftBehindNote().value_or("none").toStdString();
    EXPECT_EQ(photosBelow(first), (QStringList{"IMG_0001.jpg", "IMG_0002.jpg"}));
    EXPECT_EQ(photosBelow(second), QStringList());
    // Moving back asks nothing: the first folder holds every archived file.
    EXPECT_EQ(store->archiveMoveQuestion(archive, first), std::nullopt);

    store->dismissArchiveLeftBehindNote();
    EXPECT_EQ(store->archiveLeftBehindNote(), std::nullopt);
    store.reset();

    // Changed in the configuration while the application was not running.
    writeSettings(third);
    startWithPhone();
    const QString leftInFirstOnly =
        "2 archived files stay in " + first + "; they are not moved and no longer count for deletion";
    // The second folder held no copies: only the first is named.
    ASSERT_TRUE(waitUntil([&] { return store->archiveLeftBehindNote() == leftInFirstOnly; }))
        << store->archiveLeftBehindNote().value_or("none").toStdString();
    backUp();
    EXPECT_EQ(photosBelow(third), (QStringList{"IMG_0001.jpg", "IMG_0002.jpg"}));
    EXPECT_TRUE(waitUntil([&] { return !store->archiveLeftBehindNote(); }));
}

} // namespace
} // namespace kelvarro::testing
