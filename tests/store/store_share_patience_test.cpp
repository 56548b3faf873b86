// A required folder service on a share that is slow to answer, stops answering or is full: a run
// waits for it as long as a disk takes to wake, says what it waits for, and never reads complete
// without the copies it was asked for.

#include "store/StoreFixture.h"

#include "platform/Uuid.h"
#include "storage/Database.h"
#include "support/LoopDisks.h"

#include <QDirIterator>
#include <QTimer>

namespace kelvarro::testing {
namespace {

// Before any thread starts.
const bool kMountsArePrivate = enterPrivateMountNamespace();

constexpr qint64 kMarch2024 = 1709633700;
const QString kNasName = QStringLiteral("Primary NAS Archive");
const QString kAdditionalName = QStringLiteral("Additional Storage");

class SharePatienceTest : public StoreTest {
protected:
    void SetUp() override
    {
        if (const QString why = whyDisksCannotBeMade(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(kMountsArePrivate);
        phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0001.jpg", "first photo", kMarch2024);
        phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0002.jpg", "second photo", kMarch2024);
    }

    QString nas() const { return home() + QStringLiteral("/NAS"); }

    // The NAS service required, its folder at `folder`, and after it, with `additional`, a second
    // required folder service there; written as the application writes them.
    void writeSettings(const QString& folder, const QString& additional = {})
    {
        AppConfiguration chosen;
        chosen.services[0].destination = home() + QStringLiteral("/Archive");
        chosen.services[1].isEnabled = true;
        chosen.services[1].isRequiredForDeletion = true;
        chosen.services[1].destination = folder;
        if (!additional.isEmpty()) {
            ServiceConfiguration second = chosen.services[1];
            second.id = makeUuid();
            second.name = kAdditionalName;
            second.destination = additional;
            second.priority = chosen.services[1].priority + 1;
            chosen.services.append(second);
            QDir().mkpath(additional);
        }
        QDir().mkpath(supportFolder());
        writeFile(configurationPath(), chosen.encoded());
    }

    // A bindfs view of a folder of this disk at nas(), standing for the share.
    std::unique_ptr<FuseView> shareView(const QString& additional = {})
    {
        const QString served = home() + QStringLiteral("/served");
        QDir().mkpath(served);
        std::unique_ptr<FuseView> share = FuseView::bindfs(served, nas());
        if (share)
            writeSettings(nas(), additional);
        return share;
    }

    void startWithPhone()
    {
        start();
        QList<CameraDevice> devices = store->devices();
        ASSERT_EQ(devices.size(), 1);
        devices[0].sourceFolders = {QStringLiteral("/sdcard/DCIM/Camera")};
        store->setDevices(devices);
    }

    QUuid phoneID() const { return store->devices().value(0).id; }
    ServiceConfiguration nasService() const { return store->configuration().services[1]; }
    QString nasLine() const { return store->serviceOperations().value(nasService().id); }

    bool eventSays(const QString& text) const
    {
        return std::any_of(store->events().begin(), store->events().end(),
                           [&](const ActivityEvent& event) { return event.message.contains(text); });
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

    // What a run that left the NAS's copies unmade must never read.
    void expectNoCleanEnding()
    {
        EXPECT_TRUE(store->events().value(0).message.startsWith(
            QStringLiteral("Full workflow for Samsung Galaxy S22 Ultra needs attention: ")))
            << store->events().value(0).message.toStdString();
        EXPECT_NE(store->transferProgress()->phase, QStringLiteral("Full workflow complete"));
        EXPECT_FALSE(log().join('\n').contains(QStringLiteral("setup or adapter required")));
        const BackupSession session = store->sessions().value(0);
        EXPECT_EQ(session.status, BackupStatus::failed) << "the history shows the run as a success";
        ASSERT_TRUE(database());
        EXPECT_EQ(database()->fetchSession(session.id).value().status, BackupStatus::failed);
    }

    std::unique_ptr<KelvarroDatabase> database() const
    {
        return std::make_unique<KelvarroDatabase>(supportFolder() + QStringLiteral("/Kelvarro.sqlite"));
    }
};

// A share that takes a second and a half to wake, with the normal patience: the run waits, says
// so on the panel and the service's row, and makes every copy.
TEST_F(SharePatienceTest, AShareThatAnswersAfterASecondAndAHalfGetsEveryCopy)
{
    const std::unique_ptr<FuseView> share = shareView();
    ASSERT_TRUE(share);
    startWithPhone();
    share->stall();
    store->runFullWorkflow(phoneID(), false);
    const QString waiting = QStringLiteral("Waiting for ") + kNasName + QStringLiteral("'s folder to answer · ");
    ASSERT_TRUE(waitUntil([&] { return nasLine().startsWith(waiting); }));
    EXPECT_TRUE(store->transferProgress()->phase.startsWith(waiting)) << store->transferProgress()->phase.toStdString();
    EXPECT_EQ(store->status(), BackupStatus::backingUp) << "the panel reads the run as finished";
    QTimer::singleShot(500, [&] { share->resume(); });
    waitForOperation();

    EXPECT_EQ(photosBelow(home() + QStringLiteral("/served")), (QStringList{"IMG_0001.jpg", "IMG_0002.jpg"}));
    EXPECT_EQ(nasLine(), QStringLiteral("Catch-up complete"));
    EXPECT_EQ(store->transferProgress()->phase, QStringLiteral("Full workflow complete"));
    EXPECT_EQ(store->status(), BackupStatus::review);
    EXPECT_TRUE(eventSays(QStringLiteral("Full workflow completed for ")));
}

// A share that stays silent, with the patience shortened: the required service fails saying so,
// the run needs attention, a catch-up fails the same way instead of hanging, and neither a
// workflow with deletion nor Verify & Delete deletes anything.
TEST_F(SharePatienceTest, AShareThatStaysSilentFailsTheRequiredServiceAndNothingReadsComplete)
{
    adjustEnvironment = [](StoreEnvironment& env) { env.folderPatience = std::chrono::seconds(3); };
    const std::unique_ptr<FuseView> share = shareView();
    ASSERT_TRUE(share);
    startWithPhone();
    share->stall();
    const QString silent = kNasName + QStringLiteral("'s folder ") + nas() +
                           QStringLiteral(" did not answer in 3 s; is the share reachable?");

    store->runFullWorkflow(phoneID(), false);
    waitForOperation();
    EXPECT_EQ(store->transferProgress()->phase, QStringLiteral("Needs attention"));
    EXPECT_EQ(store->transferProgress()->message,
              QStringLiteral("Required service did not complete: ") + kNasName + QStringLiteral(" — ") + silent);
    EXPECT_EQ(store->status(), BackupStatus::failed);
    EXPECT_EQ(nasLine(), QStringLiteral("Failed · ") + silent);
    EXPECT_TRUE(store->serviceCanResume(nasService().id));
    EXPECT_EQ(store->events().value(0).severity, ActivityEvent::Severity::warning);
    EXPECT_FALSE(eventSays(QStringLiteral("Full workflow completed")));
    expectNoCleanEnding();

    bool caughtUp = false;
    QObject::connect(store.get(), &AppStore::serviceCatchUpFinished, [&] { caughtUp = true; });
    store->reprocessService(nasService().id);
    ASSERT_TRUE(waitUntil([&] { return caughtUp; }));
    EXPECT_EQ(nasLine(), QStringLiteral("Failed · ") + silent);

    store->runFullWorkflow(phoneID(), true);
    waitForOperation();
    EXPECT_TRUE(log().last().startsWith(QStringLiteral("Full workflow stopped: Deletion blocked")));
    store->verifyAndDelete(phoneID());
    waitForOperation();
    EXPECT_TRUE(log().last().contains(silent)) << log().last().toStdString();
    EXPECT_TRUE(phone.exists(kSerial, "/sdcard/DCIM/Camera/IMG_0001.jpg"));
    EXPECT_TRUE(phone.exists(kSerial, "/sdcard/DCIM/Camera/IMG_0002.jpg"));
    share->resume();
}

// A cancel while the run waits for the share ends the wait: the service reads cancelled, not
// silent (the normal patience would have given up much later) nor waiting for setup.
TEST_F(SharePatienceTest, ACancelWhileWaitingForTheShareEndsTheRun)
{
    const std::unique_ptr<FuseView> share = shareView();
    ASSERT_TRUE(share);
    startWithPhone();
    share->stall();
    store->runFullWorkflow(phoneID(), false);
    ASSERT_TRUE(waitUntil([&] { return nasLine().startsWith(QStringLiteral("Waiting for ")); }, 20000))
        << log().join('\n').toStdString() << nasLine().toStdString();
    store->cancelBackup();
    // Until the run's thread has ended the panel says so, and names where the run was.
    EXPECT_EQ(store->transferProgress()->phase, QStringLiteral("Cancelling…"));
    EXPECT_EQ(store->transferProgress()->message,
              QStringLiteral("Waiting for ") + kNasName + QStringLiteral("'s folder ") + nas());
    EXPECT_TRUE(store->androidOperationEnding());
    waitForOperation();
    EXPECT_EQ(store->transferProgress()->phase, QStringLiteral("Cancelled"));
    EXPECT_FALSE(store->androidOperationRunning());

    EXPECT_EQ(nasLine(), QStringLiteral("Failed · The operation was cancelled"));
    EXPECT_FALSE(log().join('\n').contains(QStringLiteral("did not answer")));
    EXPECT_FALSE(log().join('\n').contains(QStringLiteral("setup or adapter required")));
    EXPECT_FALSE(eventSays(QStringLiteral("Full workflow completed")));
    EXPECT_EQ(photosBelow(home() + QStringLiteral("/served")), QStringList());
    share->resume();
}

// Two required folders, the first silent past its patience: the second's step does not look at the
// first's folder again to keep its copies apart, so it makes its copies at once, and the run ends.
TEST_F(SharePatienceTest, ASilentShareHoldsNoLaterStep)
{
    adjustEnvironment = [](StoreEnvironment& env) { env.folderPatience = std::chrono::seconds(3); };
    const QString additional = home() + QStringLiteral("/Additional");
    const std::unique_ptr<FuseView> share = shareView(additional);
    ASSERT_TRUE(share);
    startWithPhone();
    share->stall();
    bool finished = false;
    QObject::connect(store.get(), &AppStore::androidOperationFinished, [&] { finished = true; });
    store->runFullWorkflow(phoneID(), false);
    // Far less than the share stays silent; the old code waited until it answered.
    const ServiceConfiguration second = store->configuration().services.last();
    const bool ended = waitUntil([&] { return finished; }, 120000);
    const QString additionalLine = store->serviceOperations().value(second.id);
    if (!ended)
        share->resume();
    ASSERT_TRUE(ended) << additionalLine.toStdString();

    EXPECT_EQ(additionalLine, QStringLiteral("Catch-up complete"));
    EXPECT_EQ(photosBelow(additional), (QStringList{"IMG_0001.jpg", "IMG_0002.jpg"}));
    EXPECT_TRUE(nasLine().endsWith(QStringLiteral(" did not answer in 3 s; is the share reachable?")))
        << nasLine().toStdString();
    EXPECT_EQ(store->transferProgress()->phase, QStringLiteral("Needs attention"));
    expectNoCleanEnding();

    // Its own catch-up asks the share once, within its patience, and says what it could not ask.
    bool caughtUp = false;
    QObject::connect(store.get(), &AppStore::serviceCatchUpFinished, [&] { caughtUp = true; });
    store->reprocessService(second.id);
    const bool caughtUpInTime = waitUntil([&] { return caughtUp; }, 120000);
    share->resume();
    ASSERT_TRUE(caughtUpInTime);
    EXPECT_EQ(store->serviceOperations().value(second.id), QStringLiteral("Catch-up complete"));
    EXPECT_TRUE(eventSays(kAdditionalName + QStringLiteral(" kept its copies apart from ") + nas() +
                          QStringLiteral(" did not answer in 3 s, by its path alone")));
}

// The disk of a folder that already holds copies is not plugged in: its mount point is a bare
// folder. The service fails with the folder disk's own reason; nothing needs setting up.
TEST_F(SharePatienceTest, ADiskThatIsNotPluggedInFailsTheServiceWithItsOwnReason)
{
    const QString usb = home() + QStringLiteral("/USB");
    LoopDisk disk(home() + QStringLiteral("/usb.img"), LoopDisk::Format::ext4, 16);
    ASSERT_TRUE(disk.ok());
    ASSERT_TRUE(disk.plugIn(usb));
    writeSettings(usb);
    startWithPhone();
    store->runFullWorkflow(phoneID(), false);
    waitForOperation();
    ASSERT_EQ(photosBelow(usb).size(), 2);
    disk.unplug();

    store->runFullWorkflow(phoneID(), false);
    waitForOperation();
    EXPECT_TRUE(nasLine().startsWith(QStringLiteral("Failed · "))) << nasLine().toStdString();
    EXPECT_TRUE(nasLine().contains(kNasName + QStringLiteral("'s folder ") + usb + QStringLiteral(" lies on ")))
        << nasLine().toStdString();
    EXPECT_TRUE(nasLine().endsWith(QStringLiteral(" is not mounted at ") + usb +
                                   QStringLiteral("; mount it and press Recheck")))
        << nasLine().toStdString();
    EXPECT_EQ(store->transferProgress()->phase, QStringLiteral("Needs attention"));
    expectNoCleanEnding();
    EXPECT_EQ(photosBelow(usb), QStringList());
}

// A required USB disk too small for the photos: the copy fails on a full disk, and the run, its
// history entry and the service's row all say so.
TEST_F(SharePatienceTest, ARequiredDiskThatIsFullEndsTheRunAsNeedingAttentionAndItsRowSaysSoUntilItCompletes)
{
    const QString usb = home() + QStringLiteral("/USB");
    LoopDisk disk(home() + QStringLiteral("/usb.img"), LoopDisk::Format::ext4, 8);
    ASSERT_TRUE(disk.ok());
    ASSERT_TRUE(disk.plugIn(usb));
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/VID_0003.mp4", QByteArray(12 * 1024 * 1024, 'v'), kMarch2024);
    writeSettings(usb);
    startWithPhone();

    store->runFullWorkflow(phoneID(), false);
    waitForOperation();

    EXPECT_EQ(store->transferProgress()->phase, QStringLiteral("Needs attention"));
    EXPECT_TRUE(store->transferProgress()->message.startsWith(QStringLiteral("Required service did not complete: ") +
                                                              kNasName + QStringLiteral(" — ")));
    EXPECT_TRUE(store->transferProgress()->message.contains(QStringLiteral("No space left on device")))
        << store->transferProgress()->message.toStdString();
    EXPECT_TRUE(nasLine().startsWith(QStringLiteral("Failed · "))) << nasLine().toStdString();
    EXPECT_TRUE(nasLine().contains(QStringLiteral("No space left on device")));
    // The row tells the failure, as the past once the window's folder worker saw the disk answer.
    const QString failed = nasLine();
    const QString reason = failed.mid(QStringLiteral("Failed · ").size());
    const auto rowTellsTheFailure = [&] {
        const QString row = store->serviceCapability(nasService());
        return row == failed || row == QStringLiteral("Last catch-up failed · ") + reason;
    };
    EXPECT_TRUE(rowTellsTheFailure()) << store->serviceCapability(nasService()).toStdString();
    expectNoCleanEnding();

    // The row keeps saying so after a restart, until the service next completes.
    store.reset();
    startWithPhone();
    EXPECT_TRUE(rowTellsTheFailure()) << store->serviceCapability(nasService()).toStdString();
    const QString roomy = home() + QStringLiteral("/Roomy");
    QDir().mkpath(roomy);
    store->updateConfiguration([&](AppConfiguration& c) { c.services[1].destination = roomy; });
    bool caughtUp = false;
    QObject::connect(store.get(), &AppStore::serviceCatchUpFinished, [&] { caughtUp = true; });
    store->reprocessService(nasService().id);
    ASSERT_TRUE(waitUntil([&] { return caughtUp; }));
    EXPECT_EQ(nasLine(), QStringLiteral("Catch-up complete"));
    store.reset();
    startWithPhone();
    EXPECT_EQ(store->serviceCapability(nasService()), QStringLiteral("Operational · catch-up available"));
    store.reset();
    disk.unplug();
}

} // namespace
} // namespace kelvarro::testing
