#include "store/StoreFixture.h"

#include "storage/Database.h"
#include "support/FileModes.h"

#include <QDirIterator>

namespace kelvarro::testing {
namespace {

const QByteArray kPhoto1 = "/sdcard/DCIM/Camera/IMG_0001.jpg";
const QByteArray kPhoto2 = "/sdcard/DCIM/Camera/IMG_0002.jpg";
constexpr qint64 kMarch2024 = 1709633700;

class WorkflowTest : public StoreTest {
protected:
    WorkflowTest()
    {
        phone.addFile(kSerial, kPhoto1, "first photo", kMarch2024);
        phone.addFile(kSerial, kPhoto2, "second photo", kMarch2024);
    }

    // The store with the phone discovered, reading only its camera folder (fewer phone commands).
    void startWithPhone()
    {
        start();
        QList<CameraDevice> devices = store->devices();
        ASSERT_EQ(devices.size(), 1);
        devices[0].sourceFolders = {QStringLiteral("/sdcard/DCIM/Camera")};
        store->setDevices(devices);
    }

    QUuid phoneID() const { return store->devices().value(0).id; }

    // Runs the event loop until the next Android operation task ended.
    void waitForOperation()
    {
        bool finished = false;
        const auto connection = QObject::connect(store.get(), &AppStore::androidOperationFinished, [&] { finished = true; });
        EXPECT_TRUE(waitUntil([&] { return finished; }));
        QObject::disconnect(connection);
    }

    QStringList log() const
    {
        QStringList lines;
        for (const TransferLogEntry& entry : store->transferLog())
            lines.append(entry.message);
        return lines;
    }

    // An enabled folder service on this machine, and its folder.
    QString addFolderService(bool required = false)
    {
        const QString folder = home() + QStringLiteral("/NAS");
        QDir().mkpath(folder);
        store->updateConfiguration([&](AppConfiguration& c) {
            c.services[1].isEnabled = true;
            c.services[1].destination = folder;
            c.services[1].isRequiredForDeletion = required;
        });
        return folder;
    }

    bool phoneHasOriginals() const { return phone.exists(kSerial, kPhoto1) && phone.exists(kSerial, kPhoto2); }
};

TEST_F(WorkflowTest, FullWorkflowWithDeletionLogsEveryStep)
{
    startWithPhone();
    addFolderService();
    store->runFullWorkflow(phoneID(), true);
    EXPECT_TRUE(store->androidOperationRunning());
    EXPECT_EQ(store->transferProgress()->phase, QStringLiteral("Scanning phone"));
    EXPECT_TRUE(defaults.boolean(QStringLiteral("approvedDevice.") + kSerial));
    waitForOperation();

    const QStringList scan{QStringLiteral("Scanning folder 1 of 1: Camera"),
                           QStringLiteral("Finished Camera: 2 supported files found")};
    QStringList expected{QStringLiteral("Full workflow with verified source deletion requested for Samsung Galaxy S22 Ultra")};
    expected += scan;
    expected.append(QStringLiteral("Preview complete: 2 supported files"));
    expected.append(QStringLiteral("Scanning: Scanning Android media folders"));
    for (const QString& line : scan)
        expected.append(QStringLiteral("Scanning: ") + line);
    for (const char* file : {"IMG_0001.jpg", "IMG_0002.jpg"}) {
        const QString name = QString::fromLatin1(file);
        expected.append(QStringLiteral("Hashing source: %1 — Calculating the source SHA-256 on the phone").arg(name));
        expected.append(QStringLiteral("Copying: %1 — Copying from phone into interruption-safe staging").arg(name));
        expected.append(QStringLiteral("Verifying SHA-256: %1 — Comparing phone, staging, and archive hashes").arg(name));
    }
    expected += QStringList{
        QStringLiteral("Complete: All files copied and SHA-256 verified"),
        QStringLiteral("Starting service: Primary NAS Archive"),
        QStringLiteral("Completed service: Primary NAS Archive"),
        QStringLiteral("All required services completed; starting final deletion preflight"),
        QStringLiteral("Deletion preflight: Reconciling files still present on the source"),
    };
    // The engine's own order of the files in its preflight and deletion is its business.
    QStringList deletion{
        QStringLiteral("Deletion preflight: IMG_0001.jpg — Rechecking source and required destinations"),
        QStringLiteral("Deletion preflight: IMG_0002.jpg — Rechecking source and required destinations"),
        QStringLiteral("Deleting verified originals: IMG_0001.jpg — All required checks passed; deleting source file"),
        QStringLiteral("Deleting verified originals: IMG_0002.jpg — All required checks passed; deleting source file"),
    };
    const QStringList lines = log();
    ASSERT_EQ(lines.size(), expected.size() + deletion.size() + 2);
    EXPECT_EQ(lines.mid(0, expected.size()), expected);
    QStringList engineDeletion = lines.mid(expected.size(), deletion.size());
    engineDeletion.sort();
    deletion.sort();
    EXPECT_EQ(engineDeletion, deletion);
    EXPECT_EQ(lines.mid(lines.size() - 2),
              (QStringList{QStringLiteral("Deletion complete: Deleted 2 originals after all required checks passed"),
                           QStringLiteral("Deletion complete: 2 verified originals removed from Samsung Galaxy S22 Ultra")}));

    EXPECT_FALSE(phone.exists(kSerial, kPhoto1));
    EXPECT_FALSE(store->androidOperationRunning());
    EXPECT_EQ(store->status(), BackupStatus::review);
    EXPECT_EQ(store->transferProgress()->phase, QStringLiteral("Workflow and deletion complete"));
    EXPECT_EQ(store->transferProgress()->fraction, 1.0);
    EXPECT_EQ(store->events()[0].message,
              QStringLiteral("Full workflow completed and deleted 2 verified originals from Samsung Galaxy S22 Ultra"));
    EXPECT_EQ(store->devices()[0].filesWaiting, 0);
    EXPECT_EQ(store->sessions().size(), 1);
    EXPECT_EQ(store->serviceOperations().value(store->configuration().services[1].id), QStringLiteral("Catch-up complete"));
}

TEST_F(WorkflowTest, ARequiredServiceThatCannotRunBlocksDeletion)
{
    startWithPhone();
    store->addService(ServiceKind::s3);
    store->updateConfiguration([](AppConfiguration& c) { c.services.last().isRequiredForDeletion = true; });
    const QUuid s3 = store->configuration().services.last().id;
    store->runFullWorkflow(phoneID(), true);
    waitForOperation();
    const QString blocked =
        QStringLiteral("Deletion blocked: Required services did not complete: Amazon S3. Nothing was deleted.");
    EXPECT_EQ(log().last(), QStringLiteral("Full workflow stopped: ") + blocked);
    EXPECT_TRUE(log().contains(QStringLiteral("Skipped service: Amazon S3 — setup or adapter required")));
    EXPECT_EQ(store->serviceOperations().value(s3), QStringLiteral("Skipped · setup or adapter required"));
    EXPECT_EQ(store->events()[0].message, QStringLiteral("Full workflow failed: ") + blocked);
    EXPECT_EQ(store->status(), BackupStatus::failed);
    EXPECT_TRUE(phoneHasOriginals());
}

TEST_F(WorkflowTest, OneAndroidOperationAtATime)
{
    startWithPhone();
    const QUuid id = phoneID();
    store->runFullWorkflow(id, false);
    const QStringList before = log();
    const BackupStatus status = store->status();
    // The engine's first report waits for this thread, so the workflow is still running. A
    // preview would empty the workflow's log and take over its status.
    store->runFullWorkflow(id, true);
    store->verifyAndDelete(id);
    store->previewAndroid(id);
    EXPECT_EQ(log(), before);
    EXPECT_EQ(store->status(), status);
    waitForOperation();
    EXPECT_EQ(store->status(), BackupStatus::review);
    EXPECT_EQ(store->transferProgress()->phase, QStringLiteral("Full workflow complete"));
    EXPECT_EQ(store->events()[0].message, QStringLiteral("Full workflow completed for Samsung Galaxy S22 Ultra"));
    EXPECT_TRUE(phoneHasOriginals());
    // A device id nobody has changes nothing.
    store->runFullWorkflow(makeUuid(), true);
    EXPECT_FALSE(store->androidOperationRunning());
}

TEST_F(WorkflowTest, CancelDuringTheServicesPhaseStopsBeforeDeletion)
{
    startWithPhone();
    addFolderService();
    store->addService(ServiceKind::photos);
    const QUuid nas = store->configuration().services[1].id;
    const QUuid photos = store->configuration().services.last().id;
    QObject::connect(store.get(), &AppStore::serviceOperationsChanged, [&] {
        if (store->serviceOperations().value(nas) == QStringLiteral("Starting…") && store->androidOperationRunning())
            store->cancelBackup();
    });
    store->runFullWorkflow(phoneID(), true);
    waitForOperation();
    EXPECT_TRUE(store->serviceOperations().value(nas).startsWith(QStringLiteral("Failed · ")));
    EXPECT_FALSE(store->serviceOperations().contains(photos));
    EXPECT_EQ(log().last(), QStringLiteral("Full workflow stopped: Backup was cancelled"));
    EXPECT_FALSE(log().contains(QStringLiteral("All required services completed; starting final deletion preflight")));
    EXPECT_TRUE(phoneHasOriginals());
}

TEST_F(WorkflowTest, CancelAtTheDeletionPreflightDeletesNothing)
{
    startWithPhone();
    const QString preflight = QStringLiteral("All required services completed; starting final deletion preflight");
    QObject::connect(store->transferLogModel(), &QAbstractItemModel::rowsInserted, [&] {
        if (store->transferLog().last().message == preflight)
            store->cancelBackup();
    });
    store->runFullWorkflow(phoneID(), true);
    waitForOperation();
    EXPECT_TRUE(log().contains(preflight));
    EXPECT_EQ(log().last(), QStringLiteral("Full workflow stopped: Backup was cancelled"));
    EXPECT_EQ(store->events()[0].message, QStringLiteral("Full workflow failed: Backup was cancelled"));
    EXPECT_TRUE(phoneHasOriginals());
}

TEST_F(WorkflowTest, BackupNeedsAPreviewAndStartsFromItsCount)
{
    startWithPhone();
    const QUuid id = phoneID();
    store->startAndroidBackup(id);
    EXPECT_FALSE(store->androidOperationRunning());
    EXPECT_TRUE(log().isEmpty());

    store->previewAndroid(id);
    EXPECT_EQ(store->status(), BackupStatus::scanning);
    EXPECT_EQ(log(), (QStringList{QStringLiteral("Scan requested for Samsung Galaxy S22 Ultra"),
                                  QStringLiteral("Reading 1 configured folders over ADB; no files will be copied")}));
    waitForOperation();
    EXPECT_EQ(store->status(), BackupStatus::idle);
    EXPECT_EQ(store->devices()[0].filesWaiting, 2);
    EXPECT_EQ(store->devices()[0].detectedImageCount, std::optional<qint64>(2));
    EXPECT_EQ(store->devices()[0].detectedVideoCount, std::optional<qint64>(0));
    EXPECT_EQ(store->transferProgress()->phase, QStringLiteral("Preview complete"));
    EXPECT_EQ(log().last(), QStringLiteral("Preview complete: 2 supported files, 23 bytes total"));
    EXPECT_EQ(store->events()[0].message, QStringLiteral("Preview complete: 2 supported files found on Samsung Galaxy S22 Ultra"));

    store->startAndroidBackup(id);
    EXPECT_TRUE(store->androidOperationRunning());
    EXPECT_EQ(store->transferProgress()->totalFiles, 2);
    EXPECT_EQ(store->transferProgress()->phase, QStringLiteral("Preparing"));
    waitForOperation();
    EXPECT_FALSE(store->androidOperationRunning());
    EXPECT_EQ(store->sessions().size(), 1);
    EXPECT_EQ(store->status(), BackupStatus::review);
}

TEST_F(WorkflowTest, AFailedBackupLogsWhatStoppedIt)
{
    startWithPhone();
    const QUuid id = phoneID();
    store->previewAndroid(id);
    waitForOperation();
    store->updateConfiguration([](AppConfiguration& c) { c.services[0].destination = QString(); });
    store->startAndroidBackup(id);
    waitForOperation();
    EXPECT_EQ(store->status(), BackupStatus::failed);
    const QString event = store->events()[0].message;
    ASSERT_TRUE(event.startsWith(QStringLiteral("Backup failed: Destination is unavailable"))) << event.toStdString();
    EXPECT_EQ(log().last(), QStringLiteral("Verified backup stopped: ") + event.mid(QStringLiteral("Backup failed: ").size()));
}

TEST_F(WorkflowTest, ACancelledTaskLeavesTheNewOperationsSlotAlone)
{
    startWithPhone();
    const QUuid id = phoneID();
    store->previewAndroid(id);
    waitForOperation();
    store->startAndroidBackup(id);
    store->cancelBackup();
    EXPECT_FALSE(store->androidOperationRunning());
    EXPECT_EQ(store->transferProgress()->phase, QStringLiteral("Cancelled"));
    EXPECT_EQ(store->status(), BackupStatus::idle);

    store->verifyAndDelete(id);
    EXPECT_TRUE(store->androidOperationRunning());
    int finished = 0;
    QObject::connect(store.get(), &AppStore::androidOperationFinished, [&] { ++finished; });
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    ASSERT_TRUE(waitUntil([&] { return finished == 2; }));
    EXPECT_FALSE(store->androidOperationRunning());
    const QStringList messages = messagesOf(store->events());
    EXPECT_TRUE(messages.contains(QStringLiteral("Backup cancelled safely")));
    // Nothing was backed up, so the preflight deletes nothing.
    EXPECT_TRUE(phoneHasOriginals());
}

// The support folder names every photo, the phones and the accounts: under the usual umask it
// is still its owner's alone, also where an earlier version left it open. The archive is the
// user's, shared as the umask says.
TEST_F(WorkflowTest, TheSupportFolderStaysTheOwnersAloneThroughABackup)
{
    const ScopedUmask umask(022);
    const QString staging = supportFolder() + QStringLiteral("/Staging");
    const QString ledger = supportFolder() + QStringLiteral("/Kelvarro.sqlite");
    ASSERT_TRUE(QDir().mkpath(staging));
    {
        const KelvarroDatabase earlier(ledger);
    }
    for (const QString& path : {supportFolder(), staging})
        ASSERT_TRUE(setMode(path, 0755));
    ASSERT_TRUE(setMode(ledger, 0644));

    startWithPhone();
    EXPECT_EQ(modeOf(supportFolder()), "700");
    EXPECT_EQ(modeOf(staging), "700");
    EXPECT_EQ(modeOf(ledger), "600");

    store->updateConfiguration([](AppConfiguration& c) { c.notifications = false; }); // written for the first time
    ASSERT_TRUE(QDir(staging).removeRecursively()) << "a backup makes it again";
    store->previewAndroid(phoneID());
    waitForOperation();
    store->startAndroidBackup(phoneID());
    waitForOperation();
    ASSERT_EQ(store->sessions().value(0).filesVerified, 2);
    store->shutdown(); // writes the pending configuration and registry; the ledger stays open
    EXPECT_EQ(modeOf(staging), "700");
    for (const QString& file : {configurationPath(), registryPath(), ledger, ledger + QStringLiteral("-wal"),
                                ledger + QStringLiteral("-shm")})
        EXPECT_EQ(modeOf(file), "600") << file.toStdString();

    const QString archive = home() + QStringLiteral("/Pictures/Kelvarro/Archive");
    QStringList photos;
    for (QDirIterator it(archive, {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        photos.append(it.next());
    ASSERT_EQ(photos.size(), 2);
    for (const QString& photo : photos) {
        EXPECT_EQ(modeOf(photo), "644") << photo.toStdString();
        EXPECT_EQ(modeOf(QFileInfo(photo).path()), "755") << photo.toStdString();
    }
}

} // namespace
} // namespace kelvarro::testing
