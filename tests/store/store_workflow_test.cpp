#include "store/StoreFixture.h"

#include "engine/DeletionHold.h"
#include "storage/Database.h"
#include "support/FileModes.h"
#include "support/ProcessProbe.h"

#include <QDirIterator>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include <unistd.h>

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
    QString ledger() const { return supportFolder() + QStringLiteral("/Kelvarro.sqlite"); }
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
    QStringList expected{
        QStringLiteral("Full workflow with verified source deletion requested for Samsung Galaxy S22 Ultra")};
    expected += scan;
    expected.append(QStringLiteral("Preview complete: 2 supported files"));
    // A message that begins with its phase is not prefixed with it once more.
    expected +=
        QStringList{QStringLiteral("Scanning Android media folders"), scan[0], QStringLiteral("Scanning: ") + scan[1]};
    const auto hashing = [](const char* file) {
        return QStringLiteral("Hashing source: %1 — Calculating the source SHA-256 on the phone")
            .arg(QLatin1String(file));
    };
    const auto copying = [](const char* file) {
        return QStringLiteral("Copying: %1 — Copying from phone into interruption-safe staging")
            .arg(QLatin1String(file));
    };
    const auto verifying = [](const char* file) {
        return QStringLiteral("Verifying SHA-256: %1 — Comparing phone, staging, and archive hashes")
            .arg(QLatin1String(file));
    };
    const auto verified = [](const char* file) {
        return QStringLiteral("Verified: %1 — Archive copy verified; receipt recorded").arg(QLatin1String(file));
    };
    // The first file's archive copy is written while the second comes off the phone.
    expected += QStringList{hashing("IMG_0001.jpg"),   copying("IMG_0001.jpg"), verifying("IMG_0001.jpg"),
                            hashing("IMG_0002.jpg"),   copying("IMG_0002.jpg"), verified("IMG_0001.jpg"),
                            verifying("IMG_0002.jpg"), verified("IMG_0002.jpg")};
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
    ASSERT_EQ(lines.size(), expected.size() + deletion.size() + 1);
    EXPECT_EQ(lines.mid(0, expected.size()), expected);
    QStringList engineDeletion = lines.mid(expected.size(), deletion.size());
    engineDeletion.sort();
    deletion.sort();
    EXPECT_EQ(engineDeletion, deletion);
    // The end of the deletion is told once.
    EXPECT_EQ(lines.last(),
              QStringLiteral("Deletion complete: 2 verified originals removed from Samsung Galaxy S22 Ultra"));

    EXPECT_FALSE(phone.exists(kSerial, kPhoto1));
    EXPECT_FALSE(store->androidOperationRunning());
    EXPECT_EQ(store->status(), BackupStatus::review);
    EXPECT_EQ(store->transferProgress()->phase, QStringLiteral("Workflow and deletion complete"));
    EXPECT_EQ(store->transferProgress()->fraction, 1.0);
    // The end shows what the run copied, not the deletion's checks.
    const qint64 bytes = QByteArray("first photo").size() + QByteArray("second photo").size();
    EXPECT_EQ((std::vector<qint64>{store->transferProgress()->completedFiles, store->transferProgress()->skippedFiles,
                                   store->transferProgress()->completedBytes, store->transferProgress()->totalBytes}),
              (std::vector<qint64>{2, 0, bytes, bytes}));
    EXPECT_EQ(store->events()[0].message,
              QStringLiteral("Full workflow completed and deleted 2 verified originals from Samsung Galaxy S22 Ultra"));
    EXPECT_EQ(store->devices()[0].filesWaiting, 0);
    // The media tiles count what is still on the phone.
    EXPECT_EQ(store->devices()[0].detectedImageCount, std::optional<qint64>(0));
    EXPECT_EQ(store->devices()[0].detectedVideoCount, std::optional<qint64>(0));
    EXPECT_EQ(store->sessions().size(), 1);
    EXPECT_EQ(store->serviceOperations().value(store->configuration().services[1].id),
              QStringLiteral("Catch-up complete"));
}

// The workflow's session runs until the workflow ends: while it deletes, the ledger holds no end
// for it, so that a run killed there reads as interrupted; the end is recorded with the workflow's.
TEST_F(WorkflowTest, AWorkflowsSessionEndsWithTheWorkflowNotWithItsBackup)
{
    startWithPhone();
    addFolderService();
    std::vector<std::pair<bool, bool>> whileDeleting; // the ledger's row unended, the list's row running
    QObject::connect(store.get(), &AppStore::transferProgressChanged, [&] {
        if (!store->transferProgress() ||
            !store->transferProgress()->phase.startsWith(QStringLiteral("Deleting verified originals")))
            return;
        const BackupSession listed = store->sessions().value(0);
        const std::optional<BackupSession> recorded = KelvarroDatabase(ledger()).fetchSession(listed.id);
        whileDeleting.emplace_back(recorded && !recorded->finishedAt, store->sessionIsRunning(listed.id));
    });
    store->runFullWorkflow(phoneID(), true);
    waitForOperation();

    EXPECT_EQ(whileDeleting, (std::vector<std::pair<bool, bool>>(2, {true, true})));
    const BackupSession listed = store->sessions().value(0);
    const std::optional<BackupSession> recorded = KelvarroDatabase(ledger()).fetchSession(listed.id);
    ASSERT_TRUE(recorded);
    EXPECT_TRUE(recorded->finishedAt);
    EXPECT_EQ(recorded->status, BackupStatus::review);
    EXPECT_EQ(listed.finishedAt, recorded->finishedAt);
    EXPECT_FALSE(store->sessionIsRunning(listed.id));
}

// A run killed during its deletion (one of two originals deleted) left its session without an end
// and the registry counting both files: the next start lists it as the ledger holds it, and the
// phone waits with the one file the ledger does not mark deleted, counted once.
TEST_F(WorkflowTest, ARunThatNeverRecordedItsEndIsTakenInOnceAtTheNextStart)
{
    startWithPhone();
    store->runFullWorkflow(phoneID(), false);
    waitForOperation();
    const QUuid deviceID = phoneID();
    const QUuid sessionID = store->sessions().value(0).id;
    ASSERT_EQ(store->devices()[0].filesWaiting, 2);
    store.reset();
    {
        KelvarroDatabase database(ledger());
        BackupSession killed = database.fetchSession(sessionID).value();
        killed.finishedAt = std::nullopt;
        killed.status = BackupStatus::backingUp;
        database.updateSession(killed);
        database.markSourceDeleted(QString::fromUtf8(kPhoto1), deviceID);
    }

    start();
    const BackupSession session = store->sessions().value(0);
    EXPECT_EQ(session.id, sessionID);
    EXPECT_FALSE(session.finishedAt) << "an interrupted run reads as ended";
    EXPECT_FALSE(store->sessionIsRunning(sessionID));
    EXPECT_EQ(std::optional(session), KelvarroDatabase(ledger()).fetchSession(sessionID));
    EXPECT_EQ(store->devices()[0].filesWaiting, 1);

    // A later listing's count is the phone's: the session is not taken in again.
    QList<CameraDevice> devices = store->devices();
    devices[0].filesWaiting = 5;
    store->setDevices(devices);
    store.reset();
    start();
    EXPECT_EQ(store->devices()[0].filesWaiting, 5);
    EXPECT_FALSE(store->sessions().value(0).finishedAt);
}

// A run that leaves files behind says so and how many, as a warning, in the panel, the status line
// and the event; it never reads complete.
struct LeftBehindCase {
    const char* name;
    bool backupAlone; // a verified backup, then Verify & Delete, instead of the full workflow
    bool deletes;
    const char* phase;
    const char* message;
    const char* event;
};

class LeftBehindTest : public WorkflowTest, public ::testing::WithParamInterface<LeftBehindCase> {};

TEST_P(LeftBehindTest, ARunWithAFailedFileSaysHowManyStayOnThePhone)
{
    const LeftBehindCase& c = GetParam();
    const QByteArray april = "/sdcard/DCIM/Camera/IMG_0003.jpg";
    phone.addFile(kSerial, april, "third photo", 1712311200); // 2024-04-05
    blockArchiveMonth(QStringLiteral("2024/04"));
    startWithPhone();
    if (c.backupAlone) {
        store->previewAndroid(phoneID());
        waitForOperation();
        store->startAndroidBackup(phoneID());
        waitForOperation();
        ASSERT_EQ(store->transferProgress()->phase, QStringLiteral("Needs attention"));
        store->verifyAndDelete(phoneID());
    } else {
        store->runFullWorkflow(phoneID(), c.deletes);
    }
    waitForOperation();

    ASSERT_EQ(store->sessions().value(0).filesFailed, 1) << log().join(u'\n').toStdString();
    EXPECT_TRUE(phone.exists(kSerial, april));
    EXPECT_EQ(phoneHasOriginals(), !c.deletes);
    const EngineProgress shown = store->transferProgress().value();
    EXPECT_EQ(shown.phase, QString::fromUtf8(c.phase));
    EXPECT_EQ(shown.message, QString::fromUtf8(c.message));
    EXPECT_EQ(shown.status, BackupStatus::failed);
    EXPECT_EQ(shown.failedFiles, 1);
    EXPECT_EQ(shown.fraction, 1.0);
    // The dashboard reads the status and the current file.
    EXPECT_EQ(store->status(), BackupStatus::failed);
    EXPECT_EQ(store->currentFile(), std::optional<QString>(QString::fromUtf8(c.message)));
    EXPECT_EQ(log().last(), QString::fromUtf8(c.phase) + QStringLiteral(": ") + QString::fromUtf8(c.message));
    EXPECT_EQ(store->events()[0].severity, ActivityEvent::Severity::warning);
    EXPECT_EQ(store->events()[0].message, QString::fromUtf8(c.event));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LeftBehindTest,
    ::testing::Values(
        LeftBehindCase{"Workflow", false, false, "Needs attention", "1 file failed and was not backed up",
                       "Full workflow for Samsung Galaxy S22 Ultra needs attention: 1 file failed and was not backed "
                       "up"},
        LeftBehindCase{"WorkflowWithDeletion", false, true, "Workflow and deletion need attention",
                       "1 file failed and stays on the phone; 2 verified originals deleted",
                       "Full workflow for Samsung Galaxy S22 Ultra needs attention: 1 file failed and stays on the "
                       "phone; 2 verified originals deleted"},
        LeftBehindCase{"BackupThenVerifyAndDelete", true, true, "Deletion needs attention",
                       "1 file has no verified backup and stays on the phone; 2 verified originals deleted",
                       "Verify & Delete for Samsung Galaxy S22 Ultra needs attention: 1 file has no verified backup "
                       "and stays on the phone; 2 verified originals deleted"}),
    [](const auto& info) { return std::string(info.param.name); });

// With every original already deleted there is nothing to check: the run is done, not blocked.
TEST_F(WorkflowTest, VerifyAndDeleteWithNothingLeftEndsAsASuccess)
{
    startWithPhone();
    store->runFullWorkflow(phoneID(), true);
    waitForOperation();
    ASSERT_FALSE(phone.exists(kSerial, kPhoto1));

    store->verifyAndDelete(phoneID());
    waitForOperation();

    EXPECT_NE(store->status(), BackupStatus::failed);
    const EngineProgress shown = store->transferProgress().value();
    EXPECT_EQ(shown.phase, QStringLiteral("Deletion complete"));
    EXPECT_EQ(shown.message, QStringLiteral("No verified originals remain on this device"));
    EXPECT_EQ(shown.failedFiles, 0);
    EXPECT_EQ(log(),
              (QStringList{QStringLiteral("Verify & Delete requested for Samsung Galaxy S22 Ultra"),
                           QStringLiteral("Every preflight check must pass before the first source file is deleted"),
                           QStringLiteral("Deletion complete: no verified originals remain on Samsung Galaxy S22 "
                                          "Ultra; nothing was deleted")}));
    EXPECT_EQ(store->events()[0].severity, ActivityEvent::Severity::success);
    EXPECT_EQ(store->events()[0].message, QStringLiteral("Deleted 0 verified originals from Samsung Galaxy S22 Ultra"));
}

// Files on the phone without a verified copy are never "nothing left": whether the phone was
// never backed up or only holds photos taken since, the run says how many stay and why.
TEST_F(WorkflowTest, VerifyAndDeleteSaysHowManyFilesRemainWithoutTheCopiesNeeded)
{
    struct Case {
        const char* what;
        bool backedUpFirst;
        qint64 left;
        const char* message;
    };
    const Case cases[] = {
        {"never backed up", false, 2, "2 files remain on the phone and none has the verified copies needed"},
        {"only a photo taken since", true, 1, "1 file remains on the phone without the verified copies needed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startWithPhone();
        if (c.backedUpFirst) {
            store->runFullWorkflow(phoneID(), true);
            waitForOperation();
            ASSERT_FALSE(phone.exists(kSerial, kPhoto1));
            phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0003.jpg", "taken since", kMarch2024 + 60);
        }
        store->verifyAndDelete(phoneID());
        waitForOperation();

        const QString message = QString::fromUtf8(c.message) + QStringLiteral("; nothing was deleted");
        const EngineProgress shown = store->transferProgress().value();
        EXPECT_EQ(shown.phase, QStringLiteral("Deletion needs attention"));
        EXPECT_EQ(shown.message, message);
        EXPECT_EQ(shown.failedFiles, c.left);
        EXPECT_EQ(store->status(), BackupStatus::failed);
        EXPECT_EQ(log().last(), QStringLiteral("Deletion needs attention: ") + message);
        EXPECT_FALSE(log().join('\n').contains(QStringLiteral("no verified originals remain"), Qt::CaseInsensitive));
        EXPECT_EQ(store->events()[0].severity, ActivityEvent::Severity::warning);
        EXPECT_EQ(store->events()[0].message,
                  QStringLiteral("Verify & Delete for Samsung Galaxy S22 Ultra needs attention: ") + message);
        store.reset();
    }
}

// A required service that cannot run leaves its copies unmade: a run without deletion is not
// complete either, and its history entry says so. One that is not required keeps the clean end.
TEST_F(WorkflowTest, ARequiredServiceThatCannotRunLeavesASyncNeedingAttention)
{
    startWithPhone();
    store->addService(ServiceKind::s3);
    store->updateConfiguration([](AppConfiguration& c) { c.services.last().isRequiredForDeletion = true; });
    store->runFullWorkflow(phoneID(), false);
    waitForOperation();

    const QString message = QStringLiteral("Required service did not complete: Amazon S3 — setup or adapter required");
    EXPECT_EQ(store->transferProgress()->phase, QStringLiteral("Needs attention"));
    EXPECT_EQ(store->transferProgress()->message, message);
    EXPECT_EQ(store->status(), BackupStatus::failed);
    EXPECT_EQ(store->events()[0].message,
              QStringLiteral("Full workflow for Samsung Galaxy S22 Ultra needs attention: ") + message);
    EXPECT_FALSE(
        messagesOf(store->events()).contains(QStringLiteral("Full workflow completed for Samsung Galaxy S22 Ultra")));
    EXPECT_EQ(store->sessions().value(0).status, BackupStatus::failed);
    EXPECT_EQ(store->sessions().value(0).filesFailed, 0);

    store->updateConfiguration([](AppConfiguration& c) { c.services.last().isRequiredForDeletion = false; });
    store->runFullWorkflow(phoneID(), false);
    waitForOperation();
    EXPECT_EQ(store->transferProgress()->phase, QStringLiteral("Full workflow complete"));
    EXPECT_EQ(store->events()[0].message, QStringLiteral("Full workflow completed for Samsung Galaxy S22 Ultra"));
    EXPECT_EQ(store->sessions().value(0).status, BackupStatus::review);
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

// The settings the user chose: their own archive folder, and a folder copy and an upload both
// required before anything is deleted. Written as the application writes them.
void writeChosenSettings(const QString& configurationPath, const QString& home)
{
    AppConfiguration chosen;
    chosen.services[0].destination = home + QStringLiteral("/Chosen Archive");
    chosen.services[1].isEnabled = true;
    chosen.services[1].destination = home + QStringLiteral("/NAS");
    chosen.services[1].isRequiredForDeletion = true;
    for (ServiceConfiguration& service : chosen.services) {
        if (service.kind == ServiceKind::flickr) {
            service.isEnabled = true;
            service.isRequiredForDeletion = true;
        }
    }
    QDir().mkpath(QFileInfo(configurationPath).path());
    writeFile(configurationPath, chosen.encoded());
}

// Ways the file of chosen settings ends up unreadable.
struct Damage {
    const char* name;
    std::function<void(const QString& path)> apply;
};

void PrintTo(const Damage& d, std::ostream* os)
{
    *os << d.name;
}

const Damage kDamages[] = {
    {"Truncated",
     [](const QString& path) {
         const QByteArray whole = readFile(path);
         writeFile(path, whole.left(whole.size() / 2));
     }},
    {"MistypedFieldValue",
     [](const QString& path) {
         QJsonObject root = QJsonDocument::fromJson(readFile(path)).object();
         QJsonArray services = root.value(QStringLiteral("services")).toArray();
         QJsonObject nas = services[1].toObject();
         nas.insert(QStringLiteral("isRequiredForDeletion"), QStringLiteral("yes"));
         services[1] = nas;
         root.insert(QStringLiteral("services"), services);
         writeFile(path, QJsonDocument(root).toJson());
     }},
    {"RandomBytes",
     [](const QString& path) {
         QByteArray noise;
         quint32 state = 41;
         for (int i = 0; i < 4096; ++i) {
             state = state * 1664525u + 1013904223u;
             noise.append(char(state >> 24));
         }
         writeFile(path, noise);
     }},
    // A copied block: a second required folder service with its own folder, under the NAS service's id.
    {"TwoServicesWithOneId",
     [](const QString& path) {
         QJsonObject root = QJsonDocument::fromJson(readFile(path)).object();
         QJsonArray services = root.value(QStringLiteral("services")).toArray();
         QJsonObject copy = services[1].toObject();
         copy.insert(QStringLiteral("name"), QStringLiteral("Second NAS Archive"));
         copy.insert(QStringLiteral("destination"), copy.value(QStringLiteral("destination")).toString() + "-2");
         copy.insert(QStringLiteral("priority"), services.size());
         services.append(copy);
         root.insert(QStringLiteral("services"), services);
         writeFile(path, QJsonDocument(root).toJson());
     }},
    {"FolderInItsPlace",
     [](const QString& path) {
         ASSERT_TRUE(QFile::remove(path));
         ASSERT_TRUE(QDir().mkpath(path));
     }},
};

QString heldDeletion()
{
    return QStringLiteral("Deletion blocked: ") + DeletionHold::reason() + QStringLiteral(". Nothing was deleted.");
}

class DamagedSettingsTest : public WorkflowTest, public ::testing::WithParamInterface<Damage> {};

// On the defaults the archive alone would be required: the deletion must not run on them.
TEST_P(DamagedSettingsTest, TheWorkflowBacksUpButDeletesNothing)
{
    writeChosenSettings(configurationPath(), home());
    GetParam().apply(configurationPath());
    const bool damagedFile = QFileInfo(configurationPath()).isFile();
    const QByteArray damagedBytes = damagedFile ? readFile(configurationPath()) : QByteArray();
    startWithPhone();
    ASSERT_TRUE(store->deletionHeld());
    EXPECT_TRUE(QFileInfo::exists(DeletionHold::path(supportFolder())));
    EXPECT_EQ(store->configurationWarnings().value(0), AppStore::deletionHeldWarning());
    // Set aside as it was, never written over.
    const QStringList kept = QDir(supportFolder())
                                 .entryList({QStringLiteral("configuration.json.unreadable-*")},
                                            QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(kept.size(), 1);
    if (damagedFile) {
        EXPECT_EQ(readFile(supportFolder() + QLatin1Char('/') + kept[0]), damagedBytes);
    }

    store->runFullWorkflow(phoneID(), true);
    waitForOperation();

    EXPECT_TRUE(phoneHasOriginals());
    EXPECT_EQ(log().last(), QStringLiteral("Full workflow stopped: ") + heldDeletion());
    EXPECT_EQ(store->events()[0].message, QStringLiteral("Full workflow failed: ") + heldDeletion());
    // Backing up goes on.
    ASSERT_EQ(store->sessions().size(), 1);
    EXPECT_EQ(store->sessions()[0].filesVerified, 2);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedSettingsTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// The hold lasts across restarts, through the application's own saves and the user's saves of
// other settings; only a change of the services the user makes and the store saves lifts it.
TEST_F(WorkflowTest, OnlyASavedChangeOfTheServicesLiftsTheDeletionHold)
{
    writeChosenSettings(configurationPath(), home());
    kDamages[0].apply(configurationPath());
    startWithPhone();
    const QString hold = DeletionHold::path(supportFolder());
    ASSERT_TRUE(QFileInfo::exists(hold));

    // Saves of the application's own: the configuration and the device registry.
    auto writes = countWrites(configurationPath());
    store->setConfiguration(store->configuration());
    ASSERT_TRUE(waitUntil([&] { return *writes == 1 && !store->savesPending(); }));
    store.reset();
    startWithPhone();
    EXPECT_TRUE(store->deletionHeld());
    EXPECT_EQ(store->configurationWarnings().value(0), AppStore::deletionHeldWarning());
    store->verifyAndDelete(phoneID());
    waitForOperation();
    EXPECT_EQ(log().last(), heldDeletion());
    EXPECT_TRUE(phoneHasOriginals());

    // A change that changes nothing is no change.
    writes = countWrites(configurationPath());
    store->updateConfiguration([](AppConfiguration&) {});
    ASSERT_TRUE(waitUntil([&] { return *writes == 1; }));
    EXPECT_TRUE(store->deletionHeld());

    // Settings the deletion does not follow: the services were not looked at.
    store->updateConfiguration([](AppConfiguration& c) {
        c.notifications = !c.notifications;
        c.safetyMarginPercent = 20;
        c.services[1].name = QStringLiteral("Renamed NAS");
        c.services.move(2, 3);
    });
    ASSERT_TRUE(waitUntil([&] { return *writes == 2; }));
    EXPECT_TRUE(store->deletionHeld());
    EXPECT_TRUE(QFileInfo::exists(hold));

    const QSignalSpy warningsChanged(store.get(), &AppStore::configurationWarningsChanged);
    store->updateConfiguration([](AppConfiguration& c) { c.services[1].isRequiredForDeletion = true; });
    EXPECT_TRUE(store->deletionHeld()) << "held until the change is saved";
    ASSERT_TRUE(waitUntil([&] { return *writes == 3; }));
    EXPECT_FALSE(store->deletionHeld());
    EXPECT_FALSE(QFileInfo::exists(hold));
    EXPECT_FALSE(store->configurationWarnings().contains(AppStore::deletionHeldWarning()));
    EXPECT_EQ(warningsChanged.count(), 1);

    store->runFullWorkflow(phoneID(), true);
    waitForOperation();
    EXPECT_FALSE(phone.exists(kSerial, kPhoto1));
    EXPECT_FALSE(phone.exists(kSerial, kPhoto2));
}

// Where the hold cannot be written (here a folder with a file in it holds its name), the unreadable
// file stays where it is, so the next start holds deletion again instead of starting afresh.
TEST_F(WorkflowTest, AHoldThatCannotBeWrittenLeavesTheUnreadableFileInPlace)
{
    writeChosenSettings(configurationPath(), home());
    kDamages[0].apply(configurationPath());
    const QByteArray damaged = readFile(configurationPath());
    writeFile(DeletionHold::path(supportFolder()) + QStringLiteral("/in the way"), "x");
    startWithPhone();
    EXPECT_TRUE(store->deletionHeld());
    EXPECT_EQ(readFile(configurationPath()), damaged);
    store->verifyAndDelete(phoneID());
    waitForOperation();
    EXPECT_EQ(log().last(), heldDeletion());
    EXPECT_TRUE(phoneHasOriginals());
}

// Settings that vanish after backups were lost, not never made: the defaults would leave out the
// required folder service and upload, so deletion is held as for an unreadable file, across restarts.
TEST_F(WorkflowTest, SettingsRemovedAfterBackupsHoldDeletion)
{
    writeChosenSettings(configurationPath(), home());
    startWithPhone();
    store->runFullWorkflow(phoneID(), false);
    waitForOperation();
    ASSERT_EQ(store->sessions().value(0).filesVerified, 2);
    ASSERT_FALSE(store->deletionHeld());
    store.reset();
    ASSERT_TRUE(QFile::remove(configurationPath()));

    for (const bool firstStart : {true, false}) {
        SCOPED_TRACE(firstStart ? "the start that finds the settings gone" : "the next start");
        startWithPhone();
        ASSERT_TRUE(store->deletionHeld());
        EXPECT_TRUE(QFileInfo::exists(DeletionHold::path(supportFolder())));
        EXPECT_EQ(store->configurationWarnings().value(0), AppStore::deletionHeldWarning());
        if (firstStart) {
            EXPECT_TRUE(messagesOf(store->events()).contains(AppStore::lostSettingsWarning()));
        }
        store->verifyAndDelete(phoneID());
        waitForOperation();
        EXPECT_EQ(log().last(), heldDeletion());
        EXPECT_TRUE(phoneHasOriginals());
        store.reset();
    }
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

// The one road that protects the originals: a required service that throws blocks the deletion.
TEST_F(WorkflowTest, ARequiredServiceThatFailsBlocksDeletion)
{
    // Flickr counts as authorized, but the vault holds no access: its upload throws.
    defaults.setBool(QStringLiteral("authorized.flickr"), true);
    startWithPhone();
    store->updateConfiguration([](AppConfiguration& c) {
        for (ServiceConfiguration& service : c.services) {
            if (service.kind == ServiceKind::flickr) {
                service.isEnabled = true;
                service.isRequiredForDeletion = true;
            }
        }
    });
    store->runFullWorkflow(phoneID(), true);
    waitForOperation();
    EXPECT_TRUE(log().contains(QStringLiteral("Service failed: Flickr — Flickr is not authorized.")));
    const QString blocked =
        QStringLiteral("Deletion blocked: Required services did not complete: Flickr. Nothing was deleted.");
    EXPECT_EQ(log().last(), QStringLiteral("Full workflow stopped: ") + blocked);
    EXPECT_FALSE(log().contains(QStringLiteral("All required services completed; starting final deletion preflight")));
    EXPECT_EQ(store->status(), BackupStatus::failed);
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
                                  QStringLiteral("Reading 1 configured folder over ADB; no files will be copied")}));
    waitForOperation();
    EXPECT_EQ(store->status(), BackupStatus::idle);
    EXPECT_EQ(store->devices()[0].filesWaiting, 2);
    EXPECT_EQ(store->devices()[0].detectedImageCount, std::optional<qint64>(2));
    EXPECT_EQ(store->devices()[0].detectedVideoCount, std::optional<qint64>(0));
    EXPECT_EQ(store->transferProgress()->phase, QStringLiteral("Preview complete"));
    EXPECT_EQ(log().last(), QStringLiteral("Preview complete: 2 supported files, 23 bytes total"));
    EXPECT_EQ(store->events()[0].message,
              QStringLiteral("Preview complete: 2 supported files found on Samsung Galaxy S22 Ultra"));

    store->startAndroidBackup(id);
    EXPECT_TRUE(store->androidOperationRunning());
    EXPECT_EQ(store->transferProgress()->totalFiles, 2);
    EXPECT_EQ(store->transferProgress()->phase, QStringLiteral("Preparing"));
    waitForOperation();
    EXPECT_FALSE(store->androidOperationRunning());
    EXPECT_EQ(store->sessions().size(), 1);
    EXPECT_EQ(store->status(), BackupStatus::review);
}

TEST_F(WorkflowTest, APhoneWithoutSomeOfItsProfilesFoldersPreviewsAndBacksUpTheOthers)
{
    phone.addFile(kSerial, "/sdcard/DCIM/Screenshots/shot.png", "screenshot", kMarch2024);
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/Private/hidden.jpg", "unreadable", kMarch2024);
    phone.makeUnreadable(kSerial, "/sdcard/DCIM/Camera/Private");
    start();
    const QUuid id = phoneID();
    ASSERT_EQ(store->devices()[0].sourceFolders.size(), 4) << "the four folders of its profile";
    const QString name = store->devices()[0].displayName;
    const QStringList notes{
        QStringLiteral("Skipped folder /sdcard/DCIM/Google Photos on %1: it does not exist on the phone").arg(name),
        QStringLiteral("Skipped folder /sdcard/DCIM/Expert RAW on %1: it does not exist on the phone").arg(name),
        QStringLiteral("Folder /sdcard/DCIM/Camera on %1 was listed incompletely: "
                       "find: /sdcard/DCIM/Camera/Private: Permission denied")
            .arg(name),
    };
    const auto newestEvents = [this](qsizetype count) {
        QStringList messages;
        for (qsizetype i = 0; i < count && i < store->events().size(); ++i)
            messages.append(store->events()[i].message);
        return messages;
    };

    store->previewAndroid(id);
    waitForOperation();
    EXPECT_EQ(store->status(), BackupStatus::idle);
    EXPECT_EQ(store->devices()[0].filesWaiting, 3);
    EXPECT_TRUE(log().contains(QStringLiteral("Skipped Expert RAW: the folder does not exist on the phone")));
    EXPECT_EQ(newestEvents(4),
              QStringList{QStringLiteral("Preview complete: 3 supported files found on ") + name} + notes);

    store->startAndroidBackup(id);
    waitForOperation();
    ASSERT_EQ(store->sessions().size(), 1);
    EXPECT_EQ(store->sessions()[0].filesVerified, 3);
    EXPECT_EQ(store->status(), BackupStatus::review);
    QStringList recorded;
    for (const ActivityEvent& event : store->events())
        recorded.append(event.message);
    for (const QString& note : notes)
        EXPECT_EQ(recorded.count(note), 2) << note.toStdString() << ": by the preview and by the backup";
}

TEST_F(WorkflowTest, AListingThatFailsWithoutAWordSaysHowAdbEnded)
{
    startWithPhone();
    phone.respond(QStringLiteral("shell"), QStringLiteral("find "), {}, 1);
    store->previewAndroid(phoneID());
    waitForOperation();
    EXPECT_EQ(store->status(), BackupStatus::failed);
    EXPECT_EQ(log().last(), QStringLiteral("Preview failed: ADB failed: adb exited with status 1"));
    EXPECT_EQ(store->events()[0].message, QStringLiteral("Preview failed: ADB failed: adb exited with status 1"));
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
    // The newest of the run's events: the window's folder worker may log the missing folder's
    // configuration warning at any moment beside it.
    QString event;
    for (const ActivityEvent& e : store->events()) {
        if (!e.message.startsWith(QStringLiteral("Configuration warning: "))) {
            event = e.message;
            break;
        }
    }
    ASSERT_TRUE(event.startsWith(QStringLiteral("Backup failed: Destination is unavailable"))) << event.toStdString();
    EXPECT_EQ(log().last(),
              QStringLiteral("Verified backup stopped: ") + event.mid(QStringLiteral("Backup failed: ").size()));
}

TEST_F(WorkflowTest, ACancelledTaskLeavesTheNewOperationsSlotAlone)
{
    startWithPhone();
    const QUuid id = phoneID();
    store->previewAndroid(id);
    waitForOperation();
    store->startAndroidBackup(id);
    store->cancelBackup();
    waitForOperation();
    EXPECT_FALSE(store->androidOperationRunning());
    EXPECT_EQ(store->transferProgress()->phase, QStringLiteral("Cancelled"));
    EXPECT_EQ(store->status(), BackupStatus::idle);

    store->verifyAndDelete(id);
    EXPECT_TRUE(store->androidOperationRunning());
    waitForOperation();
    EXPECT_FALSE(store->androidOperationRunning());
    const QStringList messages = messagesOf(store->events());
    EXPECT_TRUE(messages.contains(QStringLiteral("Backup cancelled safely")));
    // Nothing was backed up, so the preflight deletes nothing.
    EXPECT_TRUE(phoneHasOriginals());
}

// A cancelled backup whose pull is still being ended: the panel reads "Cancelling…" and no
// other operation starts until its thread has ended; only then does it read "Cancelled".
TEST_F(WorkflowTest, ACancelledRunReadsCancelledOnlyOnceItHasEnded)
{
    startWithPhone();
    const QUuid id = phoneID();
    store->previewAndroid(id);
    waitForOperation();
    phone.hangOn(QStringLiteral("pull"));
    store->startAndroidBackup(id);
    const auto pull = [&]() -> qint64 {
        for (const FakePhone::Call& call : phone.calls()) {
            if (call.arguments.contains(QStringLiteral("pull")))
                return call.pid;
        }
        return 0;
    };
    ASSERT_TRUE(waitUntil([&] { return pull() != 0; }));
    bool finished = false;
    QObject::connect(store.get(), &AppStore::androidOperationFinished, [&] { finished = true; });
    store->cancelBackup();
    EXPECT_EQ(store->transferProgress()->phase, QStringLiteral("Cancelling…"));
    EXPECT_EQ(store->transferProgress()->message, QStringLiteral("Waiting for the run to end"));
    EXPECT_TRUE(store->androidOperationRunning());
    EXPECT_TRUE(store->androidOperationEnding());
    const QStringList lines = log();
    store->verifyAndDelete(id);
    store->runFullWorkflow(id, false);
    EXPECT_EQ(log(), lines) << "an operation started beside the one still ending";

    ::kill(pid_t(pull()), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_FALSE(store->androidOperationRunning());
    EXPECT_EQ(store->transferProgress()->phase, QStringLiteral("Cancelled"));
    EXPECT_EQ(store->status(), BackupStatus::idle);
    EXPECT_TRUE(messagesOf(store->events()).contains(QStringLiteral("Backup cancelled safely")));
    store->verifyAndDelete(id);
    EXPECT_TRUE(store->androidOperationRunning());
    waitForOperation();
    EXPECT_TRUE(phoneHasOriginals());
}

// A run that does not finish is in the history as soon as its task ends, exactly as the ledger
// holds it: unfinished. While the run writes it the store counts it running; afterwards not.
TEST_F(WorkflowTest, ACancelledRunIsListedAtOnceAsTheLedgerHoldsIt)
{
    for (const bool workflow : {false, true}) {
        SCOPED_TRACE(workflow ? "full workflow" : "verified backup");
        store.reset();
        startWithPhone();
        const QUuid id = phoneID();
        store->previewAndroid(id);
        waitForOperation();
        const qsizetype listed = store->sessions().size();
        KelvarroDatabase ledger(supportFolder() + QStringLiteral("/Kelvarro.sqlite"));
        std::optional<QUuid> running;
        const auto cancelling = QObject::connect(store.get(), &AppStore::transferProgressChanged, [&] {
            if (!running && store->transferProgress() && store->transferProgress()->phase == QLatin1String("Copying")) {
                // The store's clock stands still: the running session is the one it does not list.
                for (const BackupSession& stored : ledger.fetchSessions(10)) {
                    if (std::none_of(store->sessions().begin(), store->sessions().end(),
                                     [&](const BackupSession& shown) { return shown.id == stored.id; }))
                        running = stored.id;
                }
                ASSERT_TRUE(running);
                EXPECT_TRUE(store->sessionIsRunning(*running));
                store->cancelBackup();
            }
        });
        if (workflow)
            store->runFullWorkflow(id, true);
        else
            store->startAndroidBackup(id);
        waitForOperation();
        QObject::disconnect(cancelling);

        ASSERT_TRUE(running);
        ASSERT_EQ(store->sessions().size(), listed + 1);
        const BackupSession session = store->sessions()[0];
        EXPECT_EQ(session.id, *running);
        EXPECT_EQ(std::optional(session), ledger.fetchSession(session.id));
        EXPECT_EQ(session.finishedAt, std::nullopt);
        EXPECT_EQ(session.status, BackupStatus::backingUp);
        EXPECT_FALSE(store->sessionIsRunning(session.id));
        EXPECT_TRUE(phoneHasOriginals());
    }
}

// A phone pulled out during a backup, a workflow or a deletion ends the operation with one line
// that names it disconnected: no file fails for it, the phone reads as offline the way discovery
// shows one, nothing is deleted, and Probe Again finds it again once it is back.
// By the time an operation says it finished, all of its ending is in: its event, its last log line
// and its status, and the slot is free. The cases run one after another on one phone.
TEST_F(WorkflowTest, AnOperationHasEndedWholeWhenItSaysItFinished)
{
    startWithPhone();
    const QUuid id = phoneID();
    struct Seen {
        bool slotTaken;
        QString event;
        BackupStatus status;
        QString lastLine;
    };
    std::optional<Seen> seen;
    QObject::connect(store.get(), &AppStore::androidOperationFinished, [&] {
        seen = Seen{store->androidOperationRunning(), store->events().value(0).message, store->status(),
                    log().value(log().size() - 1)};
    });
    const auto requireS3 = [&](bool required) {
        store->updateConfiguration([&](AppConfiguration& c) {
            for (ServiceConfiguration& service : c.services) {
                if (service.kind == ServiceKind::s3)
                    service.isRequiredForDeletion = required;
            }
        });
    };
    store->addService(ServiceKind::s3);
    const QString blocked =
        QStringLiteral("Deletion blocked: Required services did not complete: Amazon S3. Nothing was deleted.");
    struct Case {
        const char* operation;
        std::function<void()> start;
        Seen expected;
    };
    const Case cases[] = {
        {"preview",
         [&] { store->previewAndroid(id); },
         {false, QStringLiteral("Preview complete: 2 supported files found on Samsung Galaxy S22 Ultra"),
          BackupStatus::idle, QStringLiteral("Preview complete: 2 supported files, 23 bytes total")}},
        {"backup",
         [&] { store->startAndroidBackup(id); },
         {false, QStringLiteral("Verified IMG_0002.jpg"), BackupStatus::review,
          QStringLiteral("Complete: All files copied and SHA-256 verified")}},
        {"workflow",
         [&] { store->runFullWorkflow(id, false); },
         {false, QStringLiteral("Full workflow completed for Samsung Galaxy S22 Ultra"), BackupStatus::review,
          QStringLiteral("Skipped service: Amazon S3 — setup or adapter required")}},
        {"blocked workflow",
         [&] {
             requireS3(true);
             store->runFullWorkflow(id, true);
         },
         {false, QStringLiteral("Full workflow failed: ") + blocked, BackupStatus::failed,
          QStringLiteral("Full workflow stopped: ") + blocked}},
        {"verify and delete",
         [&] {
             requireS3(false);
             store->verifyAndDelete(id);
         },
         {false, QStringLiteral("Deleted 2 verified originals from Samsung Galaxy S22 Ultra"), BackupStatus::idle,
          QStringLiteral("Deletion complete: 2 verified originals removed from Samsung Galaxy S22 Ultra")}},
        {"workflow with deletion",
         [&] { store->runFullWorkflow(id, true); },
         {false,
          QStringLiteral("Full workflow completed and deleted 0 verified originals from Samsung Galaxy S22 Ultra"),
          BackupStatus::review,
          QStringLiteral("Deletion complete: no verified originals remain on Samsung Galaxy S22 Ultra; nothing was "
                         "deleted")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        seen.reset();
        c.start();
        ASSERT_TRUE(store->androidOperationRunning() || QLatin1String(c.operation) == QLatin1String("preview"));
        ASSERT_TRUE(waitUntil([&] { return seen.has_value(); }));
        EXPECT_EQ(seen->slotTaken, c.expected.slotTaken);
        EXPECT_EQ(seen->event, c.expected.event);
        EXPECT_EQ(seen->status, c.expected.status);
        EXPECT_EQ(seen->lastLine, c.expected.lastLine);
    }
    EXPECT_FALSE(phone.exists(kSerial, kPhoto1));
}

TEST_F(WorkflowTest, APhonePulledOutEndsTheOperationWithOneLineAndShowsItOffline)
{
    struct Case {
        const char* operation;
        const char* unplugDuring;
        const char* stopLine; // the start of the line that ends the log
        const char* eventPrefix;
    };
    const Case cases[] = {
        {"backup", "sha256sum '/sdcard/DCIM/Camera/IMG_0002.jpg'", "Verified backup stopped: ", "Backup failed: "},
        {"workflow", "sha256sum '/sdcard/DCIM/Camera/IMG_0002.jpg'",
         "Full workflow stopped: ", "Full workflow failed: "},
        {"deletion", "rm -f -- ", "", ""},
    };
    const QString gone = QStringLiteral("Samsung Galaxy S22 Ultra was disconnected; reconnect it, unlock it and press "
                                        "Probe Again");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        store.reset();
        phone.plugIn(kSerial);
        startWithPhone();
        const QUuid id = phoneID();
        ASSERT_TRUE(store->devices()[0].isConnected);
        store->previewAndroid(id);
        waitForOperation();
        if (QLatin1String(c.operation) == QLatin1String("deletion")) {
            store->startAndroidBackup(id);
            waitForOperation();
        }
        const qsizetype listed = store->sessions().size();
        phone.unplugOn(QStringLiteral("shell"), QString::fromUtf8(c.unplugDuring));
        if (QLatin1String(c.operation) == QLatin1String("backup"))
            store->startAndroidBackup(id);
        else if (QLatin1String(c.operation) == QLatin1String("workflow"))
            store->runFullWorkflow(id, true);
        else
            store->verifyAndDelete(id);
        waitForOperation();

        const QString stop = QString::fromUtf8(c.stopLine) + gone;
        EXPECT_EQ(log().last(), stop);
        EXPECT_EQ(
            log().filter(QStringLiteral("disconnected")).size() + log().filter(QStringLiteral("not found")).size(), 1)
            << log().join('\n').toStdString();
        EXPECT_EQ(log().filter(QStringLiteral("Failed:")), QStringList());
        EXPECT_EQ(store->events()[0].message, QString::fromUtf8(c.eventPrefix) + gone);
        EXPECT_EQ(store->status(), BackupStatus::failed);
        const CameraDevice device = store->devices()[0];
        EXPECT_FALSE(device.isConnected);
        EXPECT_EQ(device.connectionDetail, QStringLiteral("Offline · reconnect this device to scan or sync"));
        EXPECT_TRUE(phoneHasOriginals());
        if (QLatin1String(c.operation) == QLatin1String("deletion")) {
            EXPECT_EQ(store->transferProgress()->phase, QStringLiteral("Deletion blocked"));
            EXPECT_EQ(store->transferProgress()->message, gone);
        } else {
            // The run is listed unfinished, with the file it verified before the phone went.
            ASSERT_EQ(store->sessions().size(), listed + 1);
            EXPECT_EQ(store->sessions()[0].finishedAt, std::nullopt);
            EXPECT_EQ(store->sessions()[0].filesVerified, 1);
            EXPECT_EQ(store->sessions()[0].filesFailed, 0);
        }

        phone.plugIn(kSerial);
        bool refreshed = false;
        const auto connection = QObject::connect(store.get(), &AppStore::sourcesRefreshed, [&] { refreshed = true; });
        store->refreshSources();
        ASSERT_TRUE(waitUntil([&] { return refreshed; }));
        QObject::disconnect(connection);
        EXPECT_TRUE(store->devices()[0].isConnected);
    }
}

// Quitting asks the whole process to shut down, so it is tried in a child process of its own.
class QuitTest : public WorkflowTest {
protected:
    // In the child: a slow pull, an upload the server never answers and a conversion that never
    // ends are under way, the configuration and the registry were just edited; then the
    // application quits. Exits with 0 when all of it ended and the edits are on disk sooner than
    // a quit that waited for any of them could be (the pull alone takes twenty minutes), else with
    // 1 and what failed. How soon a busy machine lets the quit end is no part of it.
    [[noreturn]] void quitWhileBusy()
    {
        QStringList failures;
        const auto check = [&](bool holds, const char* what) {
            if (!holds)
                failures.append(QString::fromLatin1(what));
        };
        phone.addFile(kSerial, "/sdcard/DCIM/Camera/CLIP.avi", "a video", kMarch2024);
        startWithPhone();
        const QUuid id = phoneID();
        store->previewAndroid(id);
        waitForOperation();
        store->startAndroidBackup(id);
        waitForOperation();

        // Flickr's upload of the first file gets no answer.
        const QUuid flickr = flickrID();
        bool setUp = false;
        QObject::connect(store.get(), &AppStore::serviceSetupFinished, [&] { setUp = true; });
        store->configureFlickr(FakeProviders::flickrKey, FakeProviders::flickrSecret, flickr);
        check(waitUntil([&] { return setUp; }), "Flickr set up");
        providers.stall(QStringLiteral("/services/upload/"));
        store->reprocessService(flickr);

        // The converter of the video never finishes.
        store->updateConfiguration([](AppConfiguration& c) {
            c.transcodeIncompatibleVideos = true;
            c.transcodePreset = QStringLiteral("hang");
        });
        store->catchUpVideoProcessing();

        // A new photo comes over the cable a byte every ten seconds: twenty minutes.
        phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0003.jpg", QByteArray(120, 'x'), kMarch2024);
        FakePhone::Rule slowPull;
        slowPull.action = FakePhone::Rule::Action::trickle;
        slowPull.verb = QStringLiteral("pull");
        slowPull.contains = QStringLiteral("IMG_0003");
        slowPull.burst = 1;
        slowPull.pauseMs = 10'000;
        phone.addRule(slowPull);
        store->previewAndroid(id);
        waitForOperation();
        store->startAndroidBackup(id);

        qint64 pull = 0;
        qint64 converter = 0;
        check(waitUntil([&] {
                  pull = pullOf("IMG_0003");
                  converter = converterPid();
                  return pull != 0 && converter != 0 &&
                         !providers.requests(QStringLiteral("/services/upload/")).isEmpty();
              }),
              "pull, upload and conversion under way");
        store->updateConfiguration([](AppConfiguration& c) { c.nasHost = QStringLiteral("quit.example"); });
        store->setDeviceImage(id, QStringLiteral("/pictures/quit-phone.png"));

        QElapsedTimer quitting;
        quitting.start();
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
        // The converter would take ten minutes, the pull twenty and the upload for ever.
        check(quitting.elapsed() < 120'000, "down before any of them would have ended");
        const auto written = [](const QString& path, const char* text) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
        };
        check(written(configurationPath(), "quit.example"), "configuration written");
        check(written(registryPath(), "quit-phone.png"), "registry written");
        check(pull != 0 && processEnds(pull), "no adb left running");
        check(converter != 0 && processEnds(converter), "no converter left running");

        store.reset();
        QDir(phone.home()).removeRecursively();
        QDir(supportFolder() + QStringLiteral("/..")).removeRecursively();
        const QByteArray report = failures.isEmpty() ? QByteArray("quit: done")
                                                     : "quit failed: " + failures.join(QStringLiteral(", ")).toUtf8();
        std::fprintf(stderr, "%s (%lld ms)\n", report.constData(), qint64(quitting.elapsed()));
        std::fflush(stderr);
        ::_exit(failures.isEmpty() ? 0 : 1);
    }

    QUuid flickrID()
    {
        QUuid flickr;
        store->updateConfiguration([&](AppConfiguration& c) {
            for (ServiceConfiguration& service : c.services) {
                if (service.kind == ServiceKind::flickr) {
                    service.isEnabled = true;
                    flickr = service.id;
                }
            }
        });
        return flickr;
    }

    qint64 pullOf(const QString& name) const
    {
        for (const FakePhone::Call& call : phone.calls()) {
            if (call.arguments.contains(QStringLiteral("pull")) && call.arguments.join(' ').contains(name))
                return call.pid;
        }
        return 0;
    }

    // The fake converter notes its process id beside its source.
    qint64 converterPid() const
    {
        QDirIterator files(phone.home(), {QStringLiteral("*.call")}, QDir::Files, QDirIterator::Subdirectories);
        if (!files.hasNext())
            return 0;
        QFile call(files.next());
        return call.open(QIODevice::ReadOnly) ? call.readLine().trimmed().toLongLong() : 0;
    }
};

TEST_F(QuitTest, EndsASlowPullAStalledUploadAndAConversionAndWritesWhatIsPending)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(quitWhileBusy(), ::testing::ExitedWithCode(0), "quit: done");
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
