// Deleting phone originals after a real backup, through the fake phone: every refusal must leave
// every phone file in place.

#include "engine/BackupFixture.h"
#include "engine/DeletionHold.h"
#include "engine/FileServices.h"
#include "platform/FileSystemError.h"
#include "platform/FileSystemIdentity.h"
#include "platform/UserFacingError.h"
#include "storage/CredentialVault.h"
#include "storage/HeldAccounts.h"
#include "support/MemoryKeychain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace kelvarro::testing {
namespace {

// One original on the fake phone. The path is kept as bytes, as the phone names it, and modifiedAt
// counts seconds since the epoch.
struct PhoneFile {
    QByteArray path;
    QByteArray content;
    qint64 modifiedAt;

    // The part after the last slash; without a slash lastIndexOf gives -1 and the whole path is
    // returned.
    QString filename() const { return QString::fromUtf8(path.mid(path.lastIndexOf('/') + 1)); }
    // Lower-case hex computed from the table's content with Qt, so the expected hash does not
    // depend on the engine's own hasher or on what is on disk.
    QString sha256() const
    {
        return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    }
};

// Newest first, which is the order the ledger hands out candidates in.
const std::vector<PhoneFile> kFiles = {
    {"/sdcard/DCIM/Camera/a.jpg", "first photo", 1700000500},
    {"/sdcard/DCIM/Camera/b.jpg", "second photo", 1700000400},
    {"/sdcard/DCIM/Camera/clip.mp4", "a short video", 1700000300},
    {"/sdcard/DCIM/Camera/d.jpg", "fourth photo", 1700000200},
    {"/sdcard/DCIM/Camera/e.jpg", "fifth photo", 1700000100},
};
// References into kFiles, not copies: case tables compare addresses, as in &file != &kVideo, and a
// copy would never match.
const PhoneFile& kFirst = kFiles[0];
const PhoneFile& kSecond = kFiles[1];
const PhoneFile& kVideo = kFiles[2];

// The default for a required service. Cases that test media filtering pass a narrower set.
const std::set<MediaKind> kAllMedia{MediaKind::photo, MediaKind::raw, MediaKind::video, MediaKind::other};

// Besides checking reports, the cancel test uses this text to recognise the preflight and stop in
// it.
QString preflightMessage()
{
    return QStringLiteral("Rechecking source and required destinations");
}
// Also the signal by which a test edits a file once the deleting itself has begun.
QString deletingMessage()
{
    return QStringLiteral("All required checks passed; deleting source file");
}

// Rewrites the file in place, so an archived copy stays the same file on disk with other bytes. A
// failed ASSERT returns from this helper only: the test is marked as failed but its caller runs
// on.
void writeBytes(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

// A phone with five files, backed up for real into an archive that is the one required service.
// Members are public: the case tables arrange their cases through them.
class DeletionTest : public BackupTest {
public:
    using BackupTest::archiveRoot;
    using BackupTest::changeLedger;
    using BackupTest::clock;
    using BackupTest::configuration;
    using BackupTest::database;
    using BackupTest::device;
    using BackupTest::phone;
    using BackupTest::supportFolder;

    // Puts the files on the phone, builds an engine whose retries do not wait and runs a real
    // backup, so that the ledger rows, the archive's receipts and its copies come from the engine.
    // The configuration must be set before the backup, and the phone's calls are cleared last so
    // that a test's command list begins with its own deletion.
    void SetUp() override
    {
        ASSERT_FALSE(FakePhone::systemAdbShadowsFake()) << "an adb at a system path would be used instead";
        for (const PhoneFile& file : kFiles)
            addPhoneFile(file.path, file.content, file.modifiedAt);

        // Deletion retries pause between attempts; these tests need not wait for them.
        ADBAdapter::Options options;
        // Returns at once, so the five attempts of a failing deletion take no waiting time.
        options.pause = [](std::chrono::milliseconds, std::stop_token) {};
        makeEngine(ADBAdapter::create(files, options));

        // The configuration receives a copy. Cases change configuration.services[0], while this
        // member keeps the id by which archivedCopy() finds the receipts.
        archive = service(ServiceKind::localStorage, QStringLiteral("Archive"));
        archive.destination = archiveRoot();
        configuration.services = {archive};

        const BackupRunResult backup =
            engine->backupAndroid(device, kPhoneSerial, device.sourceFolders, configuration, {});
        // Each refusal below starts from five verified files; with fewer, a test could pass for
        // the wrong reason.
        ASSERT_EQ(backup.session.filesVerified, qint64(kFiles.size()));
        // Receipts and records made by hand are filed under this session and look as if they came
        // from the same backup.
        backupSession = backup.session.id;
        backedUpDevice = device.id;
        phone.clearCalls();
    }

    // Replaces the engine but keeps ledger, settings store, support folder and vault, so the
    // earlier backup still counts for the new one. A null adapter gives an engine without ADB.
    void makeEngine(std::shared_ptr<ADBAdapter> adb)
    {
        engine = std::make_unique<BackupEngine>(database, std::move(adb), supportFolder(), defaults, files, clock,
                                                VideoTranscoder(), &vault);
    }

    // The vault holds a Flickr access for `user`; the Flickr pages of its photos name that user.
    void holdFlickrAccount(const QString& user)
    {
        // The JSON is put together by hand, so `user` must hold nothing that needs escaping; the
        // ids used below do not.
        vault.save(R"({"secret":"s","token":"t","userID":")" + user.toUtf8() + R"("})", HeldAccounts::flickrAccessKey);
    }
    // The user's part of the address decides whether a receipt counts for the account held. The
    // first eight digits of the hash only give each file a page of its own.
    static QString flickrPage(const QString& user, const PhoneFile& file)
    {
        return QStringLiteral("https://www.flickr.com/photos/") + user + QLatin1Char('/') + file.sha256().left(8);
    }

    // The vault is built on the keychain and the engine is given the vault's address. Members go
    // in reverse order, so both must stay declared above `engine`, in this order.
    MemoryKeychain keychain;
    KelvarroCredentialVault vault{keychain, QStringLiteral("org.quorvel.kelvarro.test")};

    // Enabled, required and with a fresh id, so a service made here stands in the way of a
    // deletion until receipts satisfy it. It has no destination; folder services must be given
    // theirs.
    static ServiceConfiguration service(ServiceKind kind, const QString& name, std::set<MediaKind> accepted = kAllMedia)
    {
        ServiceConfiguration service;
        service.id = makeUuid();
        service.kind = kind;
        service.name = name;
        service.isEnabled = true;
        service.isRequiredForDeletion = true;
        service.acceptedMedia = std::move(accepted);
        return service;
    }

    // Writes a receipt straight into the ledger as if `file` had reached `service`. Hash, size,
    // device and session agree with the backup, so a refusal can only come from the service, the
    // artifact type or the destination path that the case chose. Nothing checks that a copy exists
    // at that path.
    void insertReceipt(const ServiceConfiguration& service, const PhoneFile& file, const QString& artifactType,
                       const QString& destinationPath = QStringLiteral("remote"))
    {
        TransferReceipt receipt;
        receipt.operationID = makeUuid();
        receipt.machineID = engine->machineID();
        receipt.sessionID = backupSession;
        receipt.sourceDeviceID = device.id;
        // Relative to the backed-up folder /sdcard/DCIM, below which the table's files lie in
        // Camera.
        receipt.sourceRelativePath = QStringLiteral("Camera/") + file.filename();
        receipt.filename = file.filename();
        receipt.contentSHA256 = file.sha256();
        receipt.byteSize = file.content.size();
        // Derived from the service's id alone, so two services with one id share their receipts.
        receipt.destinationID = destinationID(service.id);
        receipt.destinationPath = destinationPath;
        // Claims an intact copy whatever the disk holds. Only the engine's own look at the disk
        // can prove it wrong.
        receipt.destinationSHA256 = file.sha256();
        receipt.artifactType = artifactType;
        receipt.verifiedAt = clock.now();
        database.insertReceipt(receipt);
    }

    // A further folder service holding verified copies of every file.
    ServiceConfiguration storageWithCopies(const QString& name)
    {
        // The folder takes the service's name below `work`, so cases can reach a copy as, for
        // example, NAS/clip.mp4.
        return storageWithCopiesIn(work.filePath(name), name);
    }

    // `root`: the service's folder, when the copies lie below it rather than in it.
    ServiceConfiguration storageWithCopiesIn(const QString& folder, const QString& name, const QString& root = {})
    {
        // Writes real copies with their own bytes on disk, then a receipt for each, so the service
        // passes both the ledger check and the on-disk check.
        ServiceConfiguration storage = service(ServiceKind::storage, name);
        storage.destination = root.isEmpty() ? folder : root;
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
        EXPECT_TRUE(QDir().mkpath(folder));
        for (const PhoneFile& file : kFiles) {
            // The copies lie flat in the folder, which works because the filenames in kFiles
            // differ.
            const QString copy = folder + QLatin1Char('/') + file.filename();
            writeBytes(copy, file.content);
            insertReceipt(storage, file, QStringLiteral("original"), copy);
        }
        return storage;
    }

    // A further folder service whose copies are hard links to the archive's.
    ServiceConfiguration storageHardLinkedToTheArchive()
    {
        // The links have the right size and hash, so only comparing the files' identity on disk
        // can tell that no second copy exists.
        ServiceConfiguration nas = service(ServiceKind::storage, QStringLiteral("NAS"));
        nas.destination = work.path();
        for (const PhoneFile& file : kFiles) {
            const QString link = work.filePath(file.filename());
            // A hard link cannot cross file systems, so `work` and the archive have to lie on the
            // same one.
            EXPECT_EQ(::link(QFile::encodeName(archivedCopy(file)).constData(), QFile::encodeName(link).constData()),
                      0);
            insertReceipt(nas, file, QStringLiteral("original"), link);
        }
        return nas;
    }

    // Asks the ledger where the backup put the file, as the archive chooses folder and name
    // itself. The search uses the table's hash and size, so it still finds the path after the copy
    // on disk was changed or removed.
    QString archivedCopy(const PhoneFile& file)
    {
        const auto receipt = database.findReceipt(file.sha256(), file.content.size(), destinationID(archive.id),
                                                  QStringLiteral("original"));
        EXPECT_TRUE(receipt);
        // Without a receipt the failure is recorded above and an empty path returned, instead of
        // reading an empty optional.
        return receipt ? receipt->destinationPath : QString();
    }

    // Time moves on with every report, so a report stamped later than the call's start shows.
    qint64 verifyAndDelete(std::stop_token stop = {})
    {
        // report() puts this time into the reports it builds, so expected reports must be made
        // after this call, not before it.
        startedAt = clock.now();
        return engine->verifyAndDeleteAndroid(
            device, configuration,
            [this](const EngineProgress& report) {
                reports.push_back(report);
                clock.advance(1000);
            },
            stop);
    }

    // The user-facing message the call ended with; empty when it returned.
    QString failureOfVerifyAndDelete()
    {
        // Catches every standard exception, so engine, ADB and file system errors can all be
        // compared as one text.
        try {
            verifyAndDelete();
        } catch (const std::exception& error) {
            return userFacingMessage(error);
        }
        return {};
    }

    // Matches the start of the command, so giving more of it, up to the quoted path, narrows the
    // search to one file. The cancel test also calls this from a second thread while the engine is
    // running.
    QStringList shellCommandsStartingWith(const QString& start) const
    {
        QStringList matching;
        for (const QString& command : phone.shellCommands()) {
            if (command.startsWith(start))
                matching.append(command);
        }
        return matching;
    }

    // The originals the ledger still counts as verified for the device, in the ledger's order. A
    // file that was deleted, or reconciled as gone, drops out of this list.
    QStringList verifiedPaths()
    {
        QStringList paths;
        for (const PersistedFileRecord& record : database.verifiedSourceFiles(backedUpDevice))
            paths.append(record.sourcePath);
        return paths;
    }

    // Keeps the order it is given, so lists to be compared with verifiedPaths() must be written
    // newest first.
    static QStringList pathsOf(const std::vector<PhoneFile>& files)
    {
        QStringList paths;
        for (const PhoneFile& file : files)
            paths.append(QString::fromUtf8(file.path));
        return paths;
    }

    // Looks at existence only. Tests in which a file may be replaced compare its content as well.
    void expectOnPhone(const std::vector<PhoneFile>& files) const
    {
        for (const PhoneFile& file : files)
            EXPECT_TRUE(phone.exists(kPhoneSerial, file.path)) << file.path.toStdString();
    }

    void expectGoneFromPhone(const std::vector<PhoneFile>& files) const
    {
        for (const PhoneFile& file : files)
            EXPECT_FALSE(phone.exists(kPhoneSerial, file.path)) << file.path.toStdString();
    }

    // Both checks are needed: an rm that was tried and failed would leave the files there and show
    // only in the commands.
    void expectNothingDeleted() const
    {
        EXPECT_EQ(shellCommandsStartingWith(QStringLiteral("rm ")), QStringList());
        expectOnPhone(kFiles);
    }

    // Builds a whole report so that tests can compare with ==, which also catches a field nobody
    // thought of. Fields not named here, such as failedFiles, are expected at their defaults.
    EngineProgress report(BackupStatus status, qint64 completed, qint64 total, std::optional<QString> file,
                          double fraction, const QString& message, const QString& phase) const
    {
        return {.status = status,
                .completedFiles = completed,
                .totalFiles = total,
                .currentFile = std::move(file),
                .fraction = fraction,
                .message = message,
                .phase = phase,
                .startedAt = startedAt,
                .archivingFile = std::nullopt,
                .countsBytes = false,
                .folder = std::nullopt};
    }

    // The first report of a run that has verified records. `records` is their number before files
    // gone from the phone are taken out, so it can be higher than the totals that follow.
    EngineProgress reconcilingReport(qint64 records) const
    {
        return report(BackupStatus::verifying, 0, records, std::nullopt, 0,
                      QStringLiteral("Reconciling files still present on the source"),
                      QStringLiteral("Deletion preflight"));
    }

    QTemporaryDir work; // further folder services
    std::unique_ptr<BackupEngine> engine;
    // The service as it was backed up to, whatever a case later does to the configuration.
    ServiceConfiguration archive;
    QUuid backupSession;
    QUuid backedUpDevice;
    // verifyAndDelete() only appends, so a test that compares the reports of a second run must
    // clear them first.
    std::vector<EngineProgress> reports;
    QDateTime startedAt;
};

// Pins down the complete order of phone commands and reports for the plain case. With five files
// that is one listing, five hashes and five pairs of look and delete, 16 commands in all.
TEST_F(DeletionTest, DeletesEveryVerifiedOriginalWhenTheArchiveHoldsIntactCopies)
{
    EXPECT_EQ(verifyAndDelete(), qint64(kFiles.size()));

    expectGoneFromPhone(kFiles);
    EXPECT_EQ(verifiedPaths(), QStringList());
    // Every file is rechecked on the phone before the first one is deleted.
    QStringList expectedCommands{QStringLiteral("find -H '/sdcard/DCIM' -type f -exec stat -c '%s|%Y|%n' {} +")};
    // arg() fills only the numbered place marker, so the %s and %Y of stat stay in the command as
    // they are.
    for (const PhoneFile& file : kFiles)
        expectedCommands.append(QStringLiteral("sha256sum '%1'").arg(QString::fromUtf8(file.path)));
    // Each deletion comes right after a look at the file's size and time.
    for (const PhoneFile& file : kFiles) {
        // For a missing file the first test succeeds and prints nothing, so absence is an answer
        // and not a failed command.
        expectedCommands.append(
            QStringLiteral("test ! -e '%1' || stat -c '%s|%Y' '%1'").arg(QString::fromUtf8(file.path)));
        // rm -f also succeeds when there is nothing to remove, so the test after it makes the exit
        // status say that the file is gone. The two dashes keep a path from being read as an
        // option.
        expectedCommands.append(QStringLiteral("rm -f -- '%1' && test ! -e '%1'").arg(QString::fromUtf8(file.path)));
    }
    EXPECT_EQ(phone.shellCommands(), expectedCommands);

    const qint64 n = qint64(kFiles.size());
    // Twelve reports: one for the reconciliation, five for the preflight, five for the deletions
    // and a closing one.
    std::vector<EngineProgress> expected{reconcilingReport(n)};
    for (qint64 i = 0; i < n; ++i)
        expected.push_back(report(BackupStatus::verifying, i, n, kFiles[std::size_t(i)].filename(), double(i) / n,
                                  preflightMessage(), QStringLiteral("Deletion preflight")));
    // The count begins again for the second pass: completed runs from 0 to 4 and the fraction from
    // 0 to 0.8, because each report is sent before its file is dealt with. The status stays at
    // verifying while files are deleted.
    for (qint64 i = 0; i < n; ++i)
        expected.push_back(report(BackupStatus::verifying, i, n, kFiles[std::size_t(i)].filename(), double(i) / n,
                                  deletingMessage(), QStringLiteral("Deleting verified originals")));
    // Only the closing report reaches 5 of 5 and fraction 1, and it names no current file.
    expected.push_back(report(BackupStatus::idle, n, n, std::nullopt, 1,
                              QStringLiteral("Deleted 5 originals after all required checks passed"),
                              QStringLiteral("Deletion complete")));
    EXPECT_EQ(reports, expected);
    // The archive is only read.
    for (const PhoneFile& file : kFiles)
        EXPECT_EQ(FileHasher::sha256(archivedCopy(file)), file.sha256());
}

// Services that must not stand in the way of a deletion the archive proves safe.
struct PassingCase {
    const char* name;
    // Runs after SetUp's backup, so a service added here was no part of it and has only the
    // receipts the case gives it.
    std::function<void(DeletionTest&)> configure;
};

// GoogleTest calls this to show the parameter in its output; without it the struct would be
// printed as raw bytes.
void PrintTo(const PassingCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeletionPassesTest : public DeletionTest, public ::testing::WithParamInterface<PassingCase> {};

// Deleting everything is the proof: one service wrongly asked for a receipt would block all five
// files.
TEST_P(DeletionPassesTest, DeletesEverything)
{
    GetParam().configure(*this);

    EXPECT_EQ(verifyAndDelete(), qint64(kFiles.size()));
    expectGoneFromPhone(kFiles);
    EXPECT_EQ(verifiedPaths(), QStringList());
}

// The last argument turns each case's name into the test's name, so names must be unique and use
// only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Services, DeletionPassesTest,
    ::testing::Values(
        PassingCase{"CompatibilityCopiesNeverCount",
                    [](DeletionTest& t) {
                        // Required and enabled but without a single receipt, and the deletion
                        // still goes through: this kind is left out of the requirement.
                        t.configuration.services.append(DeletionTest::service(
                            ServiceKind::derivative, QStringLiteral("Compatibility Video Copies")));
                    }},
        PassingCase{"PhotosOnlyServiceIsNotAskedAboutTheVideo",
                    [](DeletionTest& t) {
                        // Accepts photos only. The four photos need its receipt beside the
                        // archive's, while clip.mp4 rests on the archive alone.
                        const ServiceConfiguration google = DeletionTest::service(
                            ServiceKind::googlePhotos, QStringLiteral("Google Photos"), {MediaKind::photo});
                        for (const PhoneFile& file : kFiles) {
                            if (&file != &kVideo)
                                t.insertReceipt(google, file, QStringLiteral("google-photos"));
                        }
                        t.configuration.services.append(google);
                    }},
        PassingCase{"EveryKindWithReceiptsOfItsArtifactType",
                    [](DeletionTest& t) {
                        // Pairs each kind with the artifact type its receipts must carry to count.
                        // The last three use "original", as the archive does.
                        const std::vector<std::pair<ServiceKind, QString>> kinds{
                            {ServiceKind::youtube, QStringLiteral("youtube-private")},
                            {ServiceKind::googlePhotos, QStringLiteral("google-photos")},
                            {ServiceKind::flickr, QStringLiteral("flickr")},
                            {ServiceKind::photos, QStringLiteral("photos-import")},
                            {ServiceKind::neofinder, QStringLiteral("neofinder-catalog")},
                            {ServiceKind::s3, QStringLiteral("original")},
                            {ServiceKind::amazonPhotos, QStringLiteral("original")},
                            {ServiceKind::iCloud, QStringLiteral("original")},
                        };
                        // Needed for the Flickr entry alone, whose receipts count only when their
                        // page names the user held in the vault.
                        t.holdFlickrAccount(QStringLiteral("12345678@N00"));
                        for (const auto& [kind, artifactType] : kinds) {
                            const ServiceConfiguration required = DeletionTest::service(kind, rawValue(kind));
                            for (const PhoneFile& file : kFiles) {
                                t.insertReceipt(required, file, artifactType,
                                                kind == ServiceKind::flickr
                                                    ? DeletionTest::flickrPage(QStringLiteral("12345678@N00"), file)
                                                    : QStringLiteral("remote"));
                            }
                            t.configuration.services.append(required);
                        }
                    }},
        // Each file reached the account held now after one held before.
        PassingCase{"FlickrReceiptsOfTheAccountHeldBesideOlderOnes",
                    [](DeletionTest& t) {
                        const ServiceConfiguration flickr =
                            DeletionTest::service(ServiceKind::flickr, QStringLiteral("Flickr"));
                        t.holdFlickrAccount(QStringLiteral("99999999@N00"));
                        // Leaves two receipts for each file, the one of the former account
                        // inserted first. Looking at just one receipt could meet the wrong user,
                        // so the engine has to find the match among them.
                        for (const QString user : {QStringLiteral("12345678@N00"), QStringLiteral("99999999@N00")}) {
                            for (const PhoneFile& file : kFiles)
                                t.insertReceipt(flickr, file, QStringLiteral("flickr"),
                                                DeletionTest::flickrPage(user, file));
                        }
                        t.configuration.services.append(flickr);
                    }},
        PassingCase{
            "StorageFolderWithIntactCopies",
            [](DeletionTest& t) { t.configuration.services.append(t.storageWithCopies(QStringLiteral("NAS"))); }},
        // A folder of its own on the archive's file system is a second copy, whatever the archive's state.
        PassingCase{"StorageFolderApartFromADisabledArchive",
                    [](DeletionTest& t) {
                        // The archive is then no longer required, and NAS alone carries the
                        // deletion.
                        t.configuration.services[0].isEnabled = false;
                        t.configuration.services.append(t.storageWithCopies(QStringLiteral("NAS")));
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// A check that fails: the whole deletion ends before anything on the phone is touched.
struct RefusalCase {
    const char* name;
    std::function<void(DeletionTest&)> arrange;
    // A function rather than a text, because some messages contain temporary paths that exist only
    // once the test runs.
    std::function<QString(DeletionTest&)> message;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeletionRefusedTest : public DeletionTest, public ::testing::WithParamInterface<RefusalCase> {};

// Each case must show the exact message, no rm command, all files on the phone and all five still
// verified in the ledger.
TEST_P(DeletionRefusedTest, DeletesNothing)
{
    GetParam().arrange(*this);
    // Taken after the arrangement, which may create what the message names, and before the engine
    // runs.
    const QString expected = GetParam().message(*this);

    EXPECT_EQ(failureOfVerifyAndDelete(), expected);
    expectNothingDeleted();
    EXPECT_EQ(verifiedPaths(), pathsOf(kFiles));
}

// The frame around a refusal's reason. It adds the full stop itself, so a reason that ends in a
// question mark cannot be built with it.
QString blocked(const QString& reason)
{
    return QStringLiteral("Deletion blocked: ") + reason + QStringLiteral(". Nothing was deleted.");
}

// For reasons known when the table is built. The reason is captured by value because the function
// outlives the argument.
std::function<QString(DeletionTest&)> blockedFor(const QString& reason)
{
    return [reason](DeletionTest&) { return blocked(reason); };
}

// Edits `file`'s archived copy in place.
std::function<void(DeletionTest&)> archivedCopyBecomes(const PhoneFile& file, QByteArray content)
{
    // Captures `file` by reference, so it must be an element of kFiles, which lives as long as the
    // program; the content is copied.
    return [&file, content](DeletionTest& t) { writeBytes(t.archivedCopy(file), content); };
}

// The message for a path where nothing exists.
QString unreadable(const QString& path)
{
    return QStringLiteral("Could not read the attributes of %1: No such file or directory").arg(path);
}

// Files are checked newest first, so a case that breaks all of them names a.jpg. Cases that break
// only b.jpg or clip.mp4 show that the files passing before it are not deleted either.
INSTANTIATE_TEST_SUITE_P(
    Checks, DeletionRefusedTest,
    ::testing::Values(
        RefusalCase{"NoAdapter", [](DeletionTest& t) { t.makeEngine(nullptr); },
                    [](DeletionTest&) { return QStringLiteral("Source is unavailable: ADB is not installed"); }},
        RefusalCase{"NoRequiredService",
                    [](DeletionTest& t) { t.configuration.services[0].isRequiredForDeletion = false; },
                    blockedFor(QStringLiteral("No services are marked as required"))},
        RefusalCase{"OnlyRequiredServiceDisabled",
                    [](DeletionTest& t) { t.configuration.services[0].isEnabled = false; },
                    blockedFor(QStringLiteral("No services are marked as required"))},
        RefusalCase{"ListingFails",
                    [](DeletionTest& t) {
                        // Makes the fake phone answer the listing with exit status 1. A failed
                        // listing must end the run, not pass for a phone that holds no files.
                        t.phone.respond(QStringLiteral("shell"), QStringLiteral("find "), {}, 1, "find: denied");
                    },
                    [](DeletionTest&) { return QStringLiteral("ADB failed: find: denied"); }},
        RefusalCase{"SourceEditedAfterBackup",
                    [](DeletionTest& t) {
                        // The time stays as it was but the content grows from 12 to 19 bytes, so
                        // an unchanged time does not prove an unchanged file.
                        t.phone.addFile(kPhoneSerial, kSecond.path, "edited on the phone", kSecond.modifiedAt);
                    },
                    blockedFor(QStringLiteral("Source changed since backup: b.jpg"))},
        RefusalCase{"PhoneCannotHash",
                    [](DeletionTest& t) {
                        // Only b.jpg fails to hash. A source that cannot be checked ends the run
                        // with the phone's own error and is not skipped.
                        t.phone.respond(QStringLiteral("shell"),
                                        QStringLiteral("sha256sum '/sdcard/DCIM/Camera/b.jpg'"), {}, 1,
                                        "sha256sum: b.jpg: Permission denied");
                    },
                    [](DeletionTest&) { return QStringLiteral("ADB failed: sha256sum: b.jpg: Permission denied"); }},
        RefusalCase{"HashAnswerNamesAnotherFile",
                    [](DeletionTest& t) {
                        // The hash is the right one for b.jpg, but the answer names a.jpg. A
                        // matching hash counts only with the path that was asked for.
                        t.phone.respond(QStringLiteral("shell"),
                                        QStringLiteral("sha256sum '/sdcard/DCIM/Camera/b.jpg'"),
                                        kSecond.sha256().toLatin1() + "  /sdcard/DCIM/Camera/a.jpg\n");
                    },
                    [](DeletionTest&) {
                        return QStringLiteral("The phone did not return a SHA-256 hash for /sdcard/DCIM/Camera/b.jpg");
                    }},
        RefusalCase{"MissingSourceHash",
                    [](DeletionTest& t) {
                        // A newer record of the first file whose hash text is empty.
                        PersistedFileRecord record;
                        record.id = makeUuid();
                        record.sessionID = t.backupSession;
                        record.sourcePath = QString::fromUtf8(kFirst.path);
                        record.relativePath = QStringLiteral("Camera/a.jpg");
                        record.filename = QStringLiteral("a.jpg");
                        record.size = kFirst.content.size();
                        // At 1700000560 it is newer than the backup's record of the same path at
                        // 1700000500. The test still expects five verified paths, so the ledger
                        // hands out one record for a path, and the refusal shows that it is this
                        // one.
                        record.modifiedAt = QDateTime::fromSecsSinceEpoch(kFirst.modifiedAt + 60, QTimeZone::utc());
                        record.kind = MediaKind::photo;
                        record.sha256 = QString();
                        record.state = FileTransferState::verified;
                        t.database.insertFile(record);
                    },
                    blockedFor(QStringLiteral("Missing source hash for a.jpg"))},
        RefusalCase{"RequiredServiceWithoutReceipts",
                    [](DeletionTest& t) {
                        // A service added after the backup has no receipts at all; the archive's
                        // do not count for it.
                        t.configuration.services.append(
                            DeletionTest::service(ServiceKind::s3, QStringLiteral("Offsite S3")));
                    },
                    blockedFor(QStringLiteral("Offsite S3 has no verified receipt for a.jpg"))},
        RefusalCase{"ReceiptOfAnotherArtifactType",
                    [](DeletionTest& t) {
                        const ServiceConfiguration flickr =
                            DeletionTest::service(ServiceKind::flickr, QStringLiteral("Flickr"));
                        // All files have a receipt for this service, but of Google Photos' type,
                        // which does not satisfy Flickr.
                        for (const PhoneFile& file : kFiles)
                            t.insertReceipt(flickr, file, QStringLiteral("google-photos"));
                        t.configuration.services.append(flickr);
                    },
                    blockedFor(QStringLiteral("Flickr has no verified receipt for a.jpg"))},
        // Flickr was authorized again as another user since: every receipt names the one before,
        // and only b.jpg has reached the account held now.
        RefusalCase{"FlickrReceiptsOfAnAccountNoLongerHeld",
                    [](DeletionTest& t) {
                        const ServiceConfiguration flickr =
                            DeletionTest::service(ServiceKind::flickr, QStringLiteral("Flickr"));
                        t.holdFlickrAccount(QStringLiteral("99999999@N00"));
                        for (const PhoneFile& file : kFiles)
                            t.insertReceipt(flickr, file, QStringLiteral("flickr"),
                                            DeletionTest::flickrPage("12345678@N00", file));
                        // b.jpg now has a receipt of each account and would pass, but a.jpg has
                        // none of the account held and blocks the whole deletion.
                        t.insertReceipt(flickr, kSecond, QStringLiteral("flickr"),
                                        DeletionTest::flickrPage("99999999@N00", kSecond));
                        t.configuration.services.append(flickr);
                    },
                    blockedFor(QStringLiteral("Flickr has no verified receipt for a.jpg"))},
        // b.jpg has not reached Google Photos yet, and its stored kind no longer reads as a photo.
        RefusalCase{"UnreadableMediaKindNeedsEveryService",
                    [](DeletionTest& t) {
                        const ServiceConfiguration google = DeletionTest::service(
                            ServiceKind::googlePhotos, QStringLiteral("Google Photos"), {MediaKind::photo});
                        // Leaves receipts for a.jpg, d.jpg and e.jpg. The video needs none here,
                        // so b.jpg is the only possible refusal.
                        for (const PhoneFile& file : kFiles) {
                            if (&file != &kVideo && &file != &kSecond)
                                t.insertReceipt(google, file, QStringLiteral("google-photos"));
                        }
                        t.configuration.services.append(google);
                        // The no-break space makes the stored text match no media kind. Were it
                        // read as some other kind, this photos-only service would not be asked and
                        // b.jpg would go without its copy there.
                        t.changeLedger(
                            QStringLiteral("UPDATE files SET media_kind = 'pho\u00a0to' WHERE filename = 'b.jpg'"));
                    },
                    blockedFor(QStringLiteral("Google Photos has no verified receipt for b.jpg"))},
        RefusalCase{"NoRequiredServiceAcceptsTheVideo",
                    [](DeletionTest& t) {
                        // The archive does hold a verified copy of the video, but a service that
                        // does not accept a kind cannot vouch for it.
                        t.configuration.services[0].acceptedMedia = {MediaKind::photo, MediaKind::raw};
                    },
                    blockedFor(QStringLiteral("No required service accepts clip.mp4"))},
        RefusalCase{"ArchivedCopyAltered", archivedCopyBecomes(kSecond, QByteArray("SECOND PHOTO")),
                    blockedFor(QStringLiteral("Archive failed on-disk verification for b.jpg"))},
        RefusalCase{"ArchivedCopyTruncated", archivedCopyBecomes(kSecond, kSecond.content.left(3)),
                    blockedFor(QStringLiteral("Archive failed on-disk verification for b.jpg"))},
        RefusalCase{"ArchivedCopyReplacedByFolder",
                    [](DeletionTest& t) {
                        // Something still exists at the path, so this shows that the check wants a
                        // regular file and not just any entry.
                        const QString copy = t.archivedCopy(kSecond);
                        ASSERT_TRUE(QFile::remove(copy));
                        ASSERT_TRUE(QDir().mkdir(copy));
                    },
                    blockedFor(QStringLiteral("Archive failed on-disk verification for b.jpg"))},
        RefusalCase{"StorageCopyAltered",
                    [](DeletionTest& t) {
                        t.configuration.services.append(t.storageWithCopies(QStringLiteral("NAS")));
                        // Keeps the size of 13 bytes, so only the hash gives it away. The
                        // archive's copy is intact, yet each required folder must pass on its own.
                        writeBytes(t.work.filePath(QStringLiteral("NAS/clip.mp4")), "a short VIDEO");
                    },
                    blockedFor(QStringLiteral("NAS failed on-disk verification for clip.mp4"))},
        // One file on disk is one copy, whichever receipts name it and by whichever path.
        RefusalCase{"StorageReceiptNamesTheArchivedOriginal",
                    [](DeletionTest& t) {
                        ServiceConfiguration nas = DeletionTest::service(ServiceKind::storage, QStringLiteral("NAS"));
                        // The service's folder is the archive's, and its receipts name the very
                        // files the archive's receipts name.
                        nas.destination = t.archiveRoot();
                        for (const PhoneFile& file : kFiles)
                            t.insertReceipt(nas, file, QStringLiteral("original"), t.archivedCopy(file));
                        t.configuration.services.append(nas);
                    },
                    blockedFor(QStringLiteral("NAS's copy of a.jpg is the same file as Archive's copy"))},
        // A folder service named by its folder has the archive's id when its folder is the archive's.
        RefusalCase{"StorageServiceWithTheArchivesId",
                    [](DeletionTest& t) {
                        ServiceConfiguration nas = DeletionTest::service(ServiceKind::storage, QStringLiteral("NAS"));
                        // No receipts are added: with the archive's id, the archive's own receipts
                        // answer for NAS as well.
                        nas.id = t.archive.id;
                        nas.destination = t.archiveRoot();
                        t.configuration.services.append(nas);
                    },
                    blockedFor(QStringLiteral("NAS's copy of a.jpg is the same file as Archive's copy"))},
        RefusalCase{"StorageReceiptNamesAHardLinkOfTheArchivedOriginalWhileTheArchiveIsNotRequired",
                    [](DeletionTest& t) {
                        // The archive is no longer required here, but its copies are still
                        // compared with those of NAS.
                        t.configuration.services[0].isRequiredForDeletion = false;
                        t.configuration.services.append(t.storageHardLinkedToTheArchive());
                    },
                    blockedFor(QStringLiteral("NAS's copy of a.jpg is the same file as Archive's copy"))},
        // The ledger still knows the archive's copies when the archive is switched off or gone
        // from the settings: a hard link to one (as a deduplicating tool leaves) is no second copy.
        RefusalCase{"StorageCopiesHardLinkedToTheArchiveWhileTheArchiveIsDisabled",
                    [](DeletionTest& t) {
                        // A disabled archive still lends its name to the message. In the next case
                        // no archive is configured and the text speaks of "the archive's copy"
                        // instead.
                        t.configuration.services[0].isEnabled = false;
                        t.configuration.services.append(t.storageHardLinkedToTheArchive());
                    },
                    blockedFor(QStringLiteral("NAS's copy of a.jpg is the same file as Archive's copy"))},
        RefusalCase{"StorageCopiesHardLinkedToTheArchiveOfNoConfiguredArchive",
                    [](DeletionTest& t) { t.configuration.services = {t.storageHardLinkedToTheArchive()}; },
                    blockedFor(QStringLiteral("NAS's copy of a.jpg is the same file as the archive's copy"))},
        RefusalCase{"HeldUntilTheSettingsAreSaved", [](DeletionTest& t) { DeletionHold::place(t.supportFolder()); },
                    blockedFor(DeletionHold::reason())},
        RefusalCase{"TwoStorageServicesNameOneFile",
                    [](DeletionTest& t) {
                        t.configuration.services.append(t.storageWithCopies(QStringLiteral("NAS")));
                        ServiceConfiguration second =
                            DeletionTest::service(ServiceKind::storage, QStringLiteral("Second Copy"));
                        // Both services have the same folder, and the refusal names that folder
                        // rather than two receipts for one file.
                        second.destination = t.work.filePath(QStringLiteral("NAS"));
                        for (const PhoneFile& file : kFiles)
                            t.insertReceipt(second, file, QStringLiteral("original"),
                                            t.work.filePath(QStringLiteral("NAS/") + file.filename()));
                        t.configuration.services.append(second);
                    },
                    [](DeletionTest& t) {
                        // Written as a function because the temporary folder's path is known only
                        // while the test runs.
                        return blocked(QStringLiteral("NAS's copy of a.jpg lies in Second Copy's folder ") +
                                       t.work.filePath(QStringLiteral("NAS")));
                    }},
        RefusalCase{"ArchivedCopyGone", [](DeletionTest& t) { ASSERT_TRUE(QFile::remove(t.archivedCopy(kSecond))); },
                    blockedFor(QStringLiteral("Archive failed on-disk verification for b.jpg"))},
        RefusalCase{"ArchiveVolumeNotMounted",
                    [](DeletionTest& t) {
                        // Moving the folder aside looks to the engine like a disk that is not
                        // mounted: the ledger remembers where the folder was, but nothing is
                        // there.
                        ASSERT_TRUE(QDir().rename(t.archiveRoot(), t.archiveRoot() + QStringLiteral(".away")));
                    },
                    [](DeletionTest& t) {
                        // The identity is read from `work`, since the archive's folder is gone;
                        // the text matches only because both lie on one file system. It ends in a
                        // question, so blocked() does not fit.
                        return QStringLiteral("Deletion blocked: Archive's folder ") + t.archiveRoot() +
                               QStringLiteral(" was on ") + fileSystemIdentity(t.work.path()).description() +
                               QStringLiteral(" and is now missing; is the disk mounted? Nothing was deleted.");
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// Mounts made below stay inside this test process: it enters a mount namespace of its own before
// any thread starts (a process with threads cannot), and nothing mounted in it reaches the machine.
const bool kMountsArePrivate = [] {
    // Needs the right to administer mounts. Without it the constant is false and the mount tests
    // are skipped.
    if (::unshare(CLONE_NEWNS) != 0)
        return false;
    // A new namespace may still pass its mounts back to the one it was copied from. Making the
    // whole tree private stops that.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

// Declared ahead because the case's functions take the fixture, while the fixture in turn has the
// case as its parameter type.
class MountedStorageTest;

// A storage service whose folder is a mount point: of the archive, of a folder inside it, or of a
// folder of its own on the same file system.
struct MountCase {
    const char* name;
    // Set on the archive before `arrange` runs. With a disabled archive, NAS is the only required
    // service, yet its copies must still lie apart from the archive's.
    bool archiveEnabled;
    // Mounts something at the empty folder `storage` and returns the storage service whose
    // receipts name copies below it.
    std::function<ServiceConfiguration(MountedStorageTest&, const QString& storage)> arrange;
    // The refusal; none: every original goes.
    std::function<QString(MountedStorageTest&)> refusal;
};

void PrintTo(const MountCase& c, std::ostream* os)
{
    *os << c.name;
}

// Members are public so that the case functions can mount folders and make services through the
// fixture.
class MountedStorageTest : public DeletionTest, public ::testing::WithParamInterface<MountCase> {
public:
    // Unmounts in reverse, as a later mount may lie on an earlier one. This body runs before the
    // base class removes its temporary folders; with a bind mount still in place, clearing `work`
    // would reach into the folder bound there. MNT_DETACH also works while a mount is in use.
    ~MountedStorageTest() override
    {
        for (auto it = mounted.rbegin(); it != mounted.rend(); ++it)
            ::umount2(QFile::encodeName(*it).constData(), MNT_DETACH);
    }

    // Creates the mount point and mounts on it. Its ASSERTs return from this helper alone, so the
    // test asks for fatal failures afterwards.
    void mountAt(const QString& target, const char* source, const char* type, unsigned long flags,
                 const QString& options = {})
    {
        ASSERT_TRUE(QDir().mkpath(target));
        ASSERT_EQ(::mount(source, QFile::encodeName(target).constData(), type, flags,
                          options.isEmpty() ? nullptr : QFile::encodeName(options).constData()),
                  0)
            << target.toStdString() << ": " << std::strerror(errno);
        // Noted only once the mount succeeded, so the destructor unmounts nothing that was never
        // mounted.
        mounted.push_back(target);
    }

    // Shows `folder` at `target` as well: the same files on the same device, reached by a second
    // path. The source must exist, so it is created first; a bind mount takes no file system type.
    void bind(const QString& folder, const QString& target)
    {
        ASSERT_TRUE(QDir().mkpath(folder));
        mountAt(target, QFile::encodeName(folder).constData(), nullptr, MS_BIND);
    }

    // NAS, whose receipts name the archive's own files as reached below `storage`.
    ServiceConfiguration storageNamingTheArchivesFilesBelow(const QString& storage)
    {
        ServiceConfiguration nas = service(ServiceKind::storage, QStringLiteral("NAS"));
        nas.destination = storage;
        // Swaps the archive's root for `storage` and keeps the rest: with the root /x/Archive, the
        // copy /x/Archive/m/a.jpg becomes /x/NAS/m/a.jpg. The receipts then name the archive's own
        // files by another path.
        for (const PhoneFile& file : kFiles)
            insertReceipt(nas, file, QStringLiteral("original"),
                          storage + archivedCopy(file).mid(archiveRoot().size()));
        return nas;
    }

    // Expected when a copy may be a file of its own but lies in the archive's folder, and so would
    // be lost together with it.
    QString insideTheArchive() const
    {
        return blocked(QStringLiteral("NAS's copy of a.jpg lies inside the local archive's folder ") + archiveRoot());
    }

    // In the order of mounting, which the destructor walks backwards.
    std::vector<QString> mounted;
};

// Runs each case as a deletion that either takes everything or ends with the given refusal and
// leaves the phone alone.
TEST_P(MountedStorageTest, CountsOnlyAFolderApartFromTheArchive)
{
    if (!kMountsArePrivate)
        GTEST_SKIP() << "this process may not mount in a mount namespace of its own (needs root)";
    configuration.services[0].isEnabled = GetParam().archiveEnabled;
    configuration.services.append(GetParam().arrange(*this, work.filePath(QStringLiteral("NAS"))));
    // A failed mount returned only from its helper. Going on would test an ordinary folder in
    // place of the mount.
    if (HasFatalFailure())
        return;

    // An empty function stands for a case that must pass.
    if (!GetParam().refusal) {
        EXPECT_EQ(verifyAndDelete(), qint64(kFiles.size()));
        expectGoneFromPhone(kFiles);
        return;
    }
    EXPECT_EQ(failureOfVerifyAndDelete(), GetParam().refusal(*this));
    expectNothingDeleted();
}

INSTANTIATE_TEST_SUITE_P(
    Mounts, MountedStorageTest,
    ::testing::Values(MountCase{"ArchiveBoundAtTheStorageFolderWhileTheArchiveIsDisabled", false,
                                [](MountedStorageTest& t, const QString& storage) {
                                    // Through a bind mount the copies show the archive's own
                                    // device and inode, so they are recognised as the same files.
                                    t.bind(t.archiveRoot(), storage);
                                    return t.storageNamingTheArchivesFilesBelow(storage);
                                },
                                blockedFor(QStringLiteral("NAS's copy of a.jpg is the same file as Archive's copy"))},
                      MountCase{"ArchiveOverlaidAtTheStorageFolderWhileTheArchiveIsDisabled", false,
                                [](MountedStorageTest& t, const QString& storage) {
                                    // An overlay needs an upper and a work folder that exist on
                                    // one file system. Files seen through it carry another device
                                    // number than the files below, so comparing identities finds
                                    // nothing, and the refusal has to come from where the folder
                                    // leads.
                                    const QString upper = t.work.filePath(QStringLiteral("upper"));
                                    const QString scratch = t.work.filePath(QStringLiteral("scratch"));
                                    EXPECT_TRUE(QDir().mkpath(upper) && QDir().mkpath(scratch));
                                    t.mountAt(storage, "overlay", "overlay", 0,
                                              QStringLiteral("lowerdir=%1,upperdir=%2,workdir=%3")
                                                  .arg(t.archiveRoot(), upper, scratch));
                                    return t.storageNamingTheArchivesFilesBelow(storage);
                                },
                                &MountedStorageTest::insideTheArchive},
                      // New copies written into a folder inside the archive: other files, on the archive's disk.
                      MountCase{"ArchiveSubfolderBoundAtTheStorageFolder", true,
                                [](MountedStorageTest& t, const QString& storage) {
                                    // The folder is created inside the archive and then shown at
                                    // the storage path. The copies written there are new files, so
                                    // only their place gives them away.
                                    t.bind(t.archiveRoot() + QStringLiteral("/Y"), storage);
                                    return t.storageWithCopiesIn(storage, QStringLiteral("NAS"));
                                },
                                &MountedStorageTest::insideTheArchive},
                      MountCase{"AnotherArchiveMonthBoundAtTheStorageMonth", true,
                                [](MountedStorageTest& t, const QString& storage) {
                                    // Mounts below the service's folder instead of on it: the
                                    // storage month that mirrors a.jpg's archive month is bound to
                                    // a sibling folder in the archive.
                                    const QString month = QFileInfo(t.archivedCopy(kFirst)).path();
                                    const QString storageMonth = storage + month.mid(t.archiveRoot().size());
                                    // The name 00 can be no month's folder, so it does not meet
                                    // one that the backup made.
                                    t.bind(QFileInfo(month).path() + QStringLiteral("/00"), storageMonth);
                                    // Passes `storage` as the service's folder. That folder is an
                                    // ordinary one, so looking at it alone would miss the mount
                                    // further down.
                                    return t.storageWithCopiesIn(storageMonth, QStringLiteral("NAS"), storage);
                                },
                                &MountedStorageTest::insideTheArchive},
                      MountCase{"SeparateFolderBoundAtTheStorageFolder", true,
                                [](MountedStorageTest& t, const QString& storage) {
                                    // Bound just like the refused ones, but from a folder outside
                                    // the archive: a mount as such is no reason to refuse, nor is
                                    // sharing the archive's file system.
                                    t.bind(t.work.filePath(QStringLiteral("elsewhere")), storage);
                                    return t.storageWithCopiesIn(storage, QStringLiteral("NAS"));
                                },
                                nullptr},
                      MountCase{"SeparateFolderBoundAtTheStorageFolderWhileTheArchiveIsDisabled", false,
                                [](MountedStorageTest& t, const QString& storage) {
                                    t.bind(t.work.filePath(QStringLiteral("elsewhere")), storage);
                                    return t.storageWithCopiesIn(storage, QStringLiteral("NAS"));
                                },
                                nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A file removed by the user needs no deletion: it leaves the ledger's verified list and the
// returned count does not include it.
TEST_F(DeletionTest, FilesGoneFromThePhoneAreReconciledAndNotCounted)
{
    const PhoneFile& gone = kFiles[3];
    // Removed on the host behind the fake phone, so no phone command is recorded for it.
    ASSERT_TRUE(std::filesystem::remove(phone.hostPath(kPhoneSerial, gone.path)));

    EXPECT_EQ(verifyAndDelete(), qint64(kFiles.size()) - 1);

    // Empty for two reasons: four records were deleted in this run and the fifth was reconciled.
    EXPECT_EQ(verifiedPaths(), QStringList());
    // d.jpg is neither hashed nor deleted, since the listing alone settled it.
    EXPECT_EQ(phone.shellCommands().filter(QString::fromUtf8(gone.path)), QStringList());
    ASSERT_FALSE(reports.empty());
    // Still 5, because this report goes out before the missing file is taken off.
    EXPECT_EQ(reports.front(), reconcilingReport(5));
    EXPECT_EQ(reports.back().message, QStringLiteral("Deleted 4 originals after all required checks passed"));
}

// A listed file that no verified record names (taken after the backup, or failed in it) stays, and
// the last report counts it as failed: the phone is not emptied of what it held.
TEST_F(DeletionTest, ListedFilesWithoutAVerifiedCopyStayAndTheLastReportCountsThem)
{
    const QByteArray unverified = "/sdcard/DCIM/Camera/new.jpg";
    phone.addFile(kPhoneSerial, unverified, "taken after the backup", 1700000600);

    // The extra file does not block the run and is not in the returned number.
    EXPECT_EQ(verifyAndDelete(), qint64(kFiles.size()));

    expectGoneFromPhone(kFiles);
    EXPECT_TRUE(phone.exists(kPhoneSerial, unverified));
    EXPECT_EQ(reports.back().phase, QStringLiteral("Deletion complete"));
    EXPECT_EQ(reports.back().failedFiles, 1);
}

// No verified original is left to delete, yet the phone is not empty. The closing report must say
// both, by its message and by its failed count.
TEST_F(DeletionTest, AListingWithOnlyUnverifiedFilesDeletesNothingAndCountsThem)
{
    for (const PhoneFile& file : kFiles)
        ASSERT_TRUE(std::filesystem::remove(phone.hostPath(kPhoneSerial, file.path)));
    const QByteArray unverified = "/sdcard/DCIM/Camera/new.jpg";
    phone.addFile(kPhoneSerial, unverified, "taken after the backup", 1700000600);

    EXPECT_EQ(verifyAndDelete(), 0);

    EXPECT_TRUE(phone.exists(kPhoneSerial, unverified));
    EXPECT_EQ(reports.back().message, QStringLiteral("No verified originals remain on this device"));
    EXPECT_EQ(reports.back().failedFiles, 1);
}

// Files found gone are marked in the ledger before the preflight starts, and a refusal afterwards
// does not take that back.
TEST_F(DeletionTest, ReconciliationMarksStayWhenTheDeletionIsRefused)
{
    ASSERT_TRUE(std::filesystem::remove(phone.hostPath(kPhoneSerial, kFiles[3].path)));
    phone.addFile(kPhoneSerial, kSecond.path, "edited", kSecond.modifiedAt);

    EXPECT_EQ(failureOfVerifyAndDelete(), blocked(QStringLiteral("Source changed since backup: b.jpg")));

    EXPECT_EQ(shellCommandsStartingWith(QStringLiteral("rm ")), QStringList());
    // d.jpg is missing from the list although the run was refused; the other four are still
    // verified.
    EXPECT_EQ(verifiedPaths(), pathsOf({kFiles[0], kFiles[1], kFiles[2], kFiles[4]}));
}

// The phone's listing is empty but complete, so all five records are reconciled and there is
// nothing to check or delete.
TEST_F(DeletionTest, NothingLeftOnThePhoneGivesZero)
{
    for (const PhoneFile& file : kFiles)
        ASSERT_TRUE(std::filesystem::remove(phone.hostPath(kPhoneSerial, file.path)));

    EXPECT_EQ(verifyAndDelete(), 0);

    EXPECT_EQ(verifiedPaths(), QStringList());
    EXPECT_EQ(phone.shellCommands().size(), 1); // the listing only
    // After the reconciliation only the closing report follows. It gives fraction 1 at 0 of 0
    // files, so the run shows as finished.
    EXPECT_EQ(reports,
              (std::vector{reconcilingReport(5), report(BackupStatus::idle, 0, 0, std::nullopt, 1,
                                                        QStringLiteral("No verified originals remain on this device"),
                                                        QStringLiteral("Deletion complete"))}));
}

// Once every original is gone the ledger holds no verified record: a second Verify & Delete
// finishes as the first one did, without touching the phone.
TEST_F(DeletionTest, ASecondRunAfterEveryOriginalWentGivesZeroWithoutAPhoneCommand)
{
    EXPECT_EQ(verifyAndDelete(), qint64(kFiles.size()));
    phone.clearCalls();
    reports.clear();

    // The closing report is the only one: without verified records there is nothing to reconcile,
    // and not even the listing is run.
    EXPECT_EQ(verifyAndDelete(), 0);

    EXPECT_EQ(phone.shellCommands(), QStringList());
    EXPECT_EQ(reports, (std::vector{report(BackupStatus::idle, 0, 0, std::nullopt, 1,
                                           QStringLiteral("No verified originals remain on this device"),
                                           QStringLiteral("Deletion complete"))}));
}

TEST_F(DeletionTest, FileEditedAfterThePreflightStaysOnThePhone)
{
    // The user edits b.jpg (keeping its size) while a.jpg is being deleted, after every check passed.
    const QByteArray edited = "SECOND photo";
    // With the same size of 12 bytes, only the later time can show the look before the deletion
    // that the file has changed.
    ASSERT_EQ(edited.size(), kSecond.content.size());
    bool editedOnce = false;
    const auto edit = [&](const EngineProgress& report) {
        // The preflight reports a.jpg too, so the message has to be compared as well as the name.
        // The flag keeps the edit to a single time.
        if (!editedOnce && report.message == deletingMessage() && report.currentFile == kFirst.filename()) {
            editedOnce = true;
            // Moves the time from 1700000400 to 1700000460.
            phone.addFile(kPhoneSerial, kSecond.path, edited, kSecond.modifiedAt + 60);
        }
    };
    QString failure;
    try {
        // Called directly because verifyAndDelete() brings a progress callback of its own.
        engine->verifyAndDeleteAndroid(device, configuration, edit);
    } catch (const std::exception& error) {
        failure = userFacingMessage(error);
    }

    EXPECT_EQ(failure, blocked(QStringLiteral("Source changed since backup: b.jpg")));
    expectGoneFromPhone({kFirst});
    EXPECT_EQ(phone.content(kPhoneSerial, kSecond.path), edited);
    expectOnPhone({kFiles[2], kFiles[3], kFiles[4]});
    // One rm, for a.jpg. The run stops at b.jpg without trying it and does not go on to the files
    // after it.
    EXPECT_EQ(shellCommandsStartingWith(QStringLiteral("rm ")).size(), 1);
    EXPECT_EQ(verifiedPaths(), pathsOf({kFiles[1], kFiles[2], kFiles[3], kFiles[4]}));
}

// Deletion lists only the device's own source folders. A record from any other folder must be left
// as it is, since not having looked there says nothing about the file.
TEST_F(DeletionTest, FileInAFolderNotListedThisTimeIsNeitherMarkedNorTouched)
{
    const PhoneFile elsewhere{"/sdcard/Pictures/p.jpg", "picture elsewhere", 1700000900};
    phone.addFile(kPhoneSerial, elsewhere.path, elsewhere.content, elsewhere.modifiedAt);
    const QStringList both{QStringLiteral("/sdcard/DCIM"), QStringLiteral("/sdcard/Pictures")};
    // The folders are passed to this backup alone; device.sourceFolders still holds only DCIM.
    engine->backupAndroid(device, kPhoneSerial, both, configuration, {});
    ASSERT_EQ(verifiedPaths().size(), qsizetype(kFiles.size()) + 1);
    phone.clearCalls();

    EXPECT_EQ(verifyAndDelete(), qint64(kFiles.size()));

    EXPECT_TRUE(phone.exists(kPhoneSerial, elsewhere.path));
    EXPECT_EQ(phone.shellCommands().filter(QStringLiteral("/sdcard/Pictures")), QStringList());
    EXPECT_EQ(verifiedPaths(), QStringList{QString::fromUtf8(elsewhere.path)}) << "still verified, still on the phone";

    // Listed again, it is deleted like any other.
    device.sourceFolders = both;
    // Once the device lists both folders, the record that was kept is enough to check and delete
    // the file.
    EXPECT_EQ(verifyAndDelete(), 1);
    EXPECT_FALSE(phone.exists(kPhoneSerial, elsewhere.path));
}

// Sets up three ways for a verified file to be missing from a listing: behind a locked folder, in
// a folder that is gone, and really removed from a folder read only in part. None may be marked
// deleted.
TEST_F(DeletionTest, OnlyACompletelyListedFolderProvesAFileGone)
{
    const PhoneFile unreadable{"/sdcard/DCIM/Private/p.jpg", "behind a locked folder", 1700000900};
    const PhoneFile missing{"/sdcard/Pictures/q.jpg", "in a folder that goes away", 1700000800};
    for (const PhoneFile& file : {unreadable, missing})
        phone.addFile(kPhoneSerial, file.path, file.content, file.modifiedAt);
    device.sourceFolders = {QStringLiteral("/sdcard/DCIM"), QStringLiteral("/sdcard/Pictures")};
    engine->backupAndroid(device, kPhoneSerial, device.sourceFolders, configuration, {});
    ASSERT_EQ(verifiedPaths().size(), qsizetype(kFiles.size()) + 2);

    // The listing still returns the rest of DCIM, but is no longer complete for it.
    phone.makeUnreadable(kPhoneSerial, "/sdcard/DCIM/Private");
    std::filesystem::remove_all(phone.hostPath(kPhoneSerial, "/sdcard/Pictures"));
    // Gone from a folder read only in part: its absence proves nothing either.
    const PhoneFile& gone = kFiles[3];
    ASSERT_TRUE(std::filesystem::remove(phone.hostPath(kPhoneSerial, gone.path)));
    phone.clearCalls();

    // Four of the five files in Camera were listed and can be deleted; the incomplete listing does
    // not hold them back.
    EXPECT_EQ(verifyAndDelete(), qint64(kFiles.size()) - 1);

    // Newest first: 1700000900, 1700000800 and 1700000200.
    EXPECT_EQ(verifiedPaths(), pathsOf({unreadable, missing, gone})) << "none marked deleted";
    EXPECT_TRUE(phone.exists(kPhoneSerial, unreadable.path));
    EXPECT_EQ(phone.shellCommands().filter(QStringLiteral("/Private/")), QStringList());
    EXPECT_EQ(phone.shellCommands().filter(QString::fromUtf8(gone.path)), QStringList());
}

// A ledger whose file rows cannot be read is an error, not a device without verified files.
TEST_F(DeletionTest, DamagedLedgerPageIsALedgerErrorAndDeletesNothing)
{
    // The table and both its indexes are damaged, so the query fails whichever of them SQLite
    // reads.
    damageLedgerPages(database.path(),
                      {QStringLiteral("files"), QStringLiteral("idx_files_session"), QStringLiteral("idx_files_hash")});
    // A new connection, opened after the damage, has no good pages in its cache that could hide
    // it.
    KelvarroDatabase damaged(database.path());
    BackupEngine damagedEngine(damaged, ADBAdapter::create(files), supportFolder(), defaults, files, clock);

    try {
        damagedEngine.verifyAndDeleteAndroid(device, configuration, {});
        ADD_FAILURE() << "no error";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Database query failed: database disk image is malformed"));
    }
    // Asks the phone itself, since the ledger can no longer be read.
    for (const PhoneFile& file : kFiles)
        EXPECT_TRUE(phone.exists(kPhoneSerial, file.path)) << file.path.constData();
}

// The stop is requested from within the first preflight report, before any file's hash was asked
// for.
TEST_F(DeletionTest, CancelDuringThePreflightDeletesNothing)
{
    std::stop_source stop;
    // The inner try checks the message and throws on, so that EXPECT_THROW can still check the
    // type.
    EXPECT_THROW(
        {
            try {
                engine->verifyAndDeleteAndroid(
                    device, configuration,
                    [&](const EngineProgress& progress) {
                        if (progress.message == preflightMessage())
                            stop.request_stop();
                    },
                    stop.get_token());
            } catch (const EngineError& error) {
                EXPECT_EQ(error.message(), QStringLiteral("Backup was cancelled"));
                throw;
            }
        },
        EngineError);

    // The preflight stopped at once: not even the first file was hashed.
    EXPECT_EQ(shellCommandsStartingWith(QStringLiteral("sha256sum ")).size(), 0);
    expectNothingDeleted();
    EXPECT_EQ(verifiedPaths(), pathsOf(kFiles));
}

// A cancel while a phone command of the operation hangs ends that command and the operation at
// once: nothing is deleted after it, and what was deleted before stays deleted and marked.
struct CancelWhileHanging {
    // A case names the command to hang on and how far the run has come by then.
    const char* name;
    const char* command; // the start of the shell command that hangs
    // How many files, counted from the start of kFiles, are gone by then. One number is enough
    // because files are deleted in the table's order.
    qsizetype deletedBefore;
};

void PrintTo(const CancelWhileHanging& c, std::ostream* os)
{
    *os << c.name;
}

class DeletionCancelTest : public DeletionTest, public ::testing::WithParamInterface<CancelWhileHanging> {};

TEST_P(DeletionCancelTest, EndsTheOperationAtOnce)
{
    const QString command = QString::fromUtf8(GetParam().command);
    phone.hangOn(QStringLiteral("shell"), command);
    std::stop_source stop;
    // Waits until the hanging command shows up among the phone's calls, so the cancel meets it
    // while it runs and not before. After at most 6000 rounds of 5 ms, about 30 seconds, it stops
    // the run anyway, and the test cannot hang for good.
    std::jthread canceller([&] {
        for (int i = 0; i < 6000 && shellCommandsStartingWith(command).isEmpty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop.request_stop();
    });
    QString failure;
    try {
        verifyAndDelete(stop.get_token());
    } catch (const std::exception& error) {
        failure = userFacingMessage(error);
    }
    // Assigning an empty thread joins the old one, so nothing else reads the phone's calls during
    // the checks.
    canceller = {};

    EXPECT_EQ(failure, QStringLiteral("Backup was cancelled"));
    const qsizetype deleted = GetParam().deletedBefore;
    const std::vector<PhoneFile> kept(kFiles.begin() + deleted, kFiles.end());
    expectGoneFromPhone({kFiles.begin(), kFiles.begin() + deleted});
    expectOnPhone(kept);
    EXPECT_EQ(verifiedPaths(), pathsOf(kept));
    // For the deletion case two: the finished one for a.jpg and the hanging one for b.jpg. In the
    // earlier steps no rm was started.
    EXPECT_EQ(shellCommandsStartingWith(QStringLiteral("rm ")).size(), deleted + (deleted > 0 ? 1 : 0));
}

// The deletion case hangs on b.jpg, the second file, so that one finished deletion stands before
// the cancel.
INSTANTIATE_TEST_SUITE_P(Steps, DeletionCancelTest,
                         ::testing::Values(CancelWhileHanging{"Listing", "find ", 0},
                                           CancelWhileHanging{"PreflightHash", "sha256sum ", 0},
                                           CancelWhileHanging{"Deletion", "rm -f -- '/sdcard/DCIM/Camera/b.jpg'", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A phone pulled out during any phone command of the operation ends it with that command: adb's
// word that it is gone, no further command, no retry of a deletion, nothing deleted after it.
struct UnpluggedAt {
    // Built like the cancel cases, but here the phone vanishes instead of the user stopping the
    // run.
    const char* name;
    const char* command; // the start of the shell command during which the cable comes out
    qsizetype deletedBefore;
};

void PrintTo(const UnpluggedAt& c, std::ostream* os)
{
    *os << c.name;
}

class DeletionUnpluggedTest : public DeletionTest, public ::testing::WithParamInterface<UnpluggedAt> {};

// A lost phone must not be treated like a refused deletion, which is tried again.
TEST_P(DeletionUnpluggedTest, EndsTheOperationWithThatCommand)
{
    const QString command = QString::fromUtf8(GetParam().command);
    phone.unplugOn(QStringLiteral("shell"), command);
    bool gone = false;
    try {
        verifyAndDelete();
    } catch (const std::exception& error) {
        // Asks for the kind of error, not its text, as callers have to tell a missing phone from a
        // command that failed.
        gone = ADBError::isDeviceMissing(error);
    }

    EXPECT_TRUE(gone);
    const qsizetype deleted = GetParam().deletedBefore;
    const std::vector<PhoneFile> kept(kFiles.begin() + deleted, kFiles.end());
    expectGoneFromPhone({kFiles.begin(), kFiles.begin() + deleted});
    expectOnPhone(kept);
    EXPECT_EQ(verifiedPaths(), pathsOf(kept));
    const QStringList commands = phone.shellCommands();
    ASSERT_FALSE(commands.isEmpty());
    // Together with the count below it proves that the command during which the phone went away
    // was the last one and ran only once.
    EXPECT_TRUE(commands.last().startsWith(command)) << commands.last().toStdString();
    EXPECT_EQ(shellCommandsStartingWith(command).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, DeletionUnpluggedTest,
                         ::testing::Values(UnpluggedAt{"Listing", "find ", 0},
                                           UnpluggedAt{"PreflightHash", "sha256sum ", 0},
                                           UnpluggedAt{"Deletion", "rm -f -- '/sdcard/DCIM/Camera/b.jpg'", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A deletion that keeps failing ends the run at that file. What went before stays deleted and
// recorded, so the next run has only the rest to do.
TEST_F(DeletionTest, FailedDeletionKeepsEarlierDeletionsAndTheNextCallFinishes)
{
    // The third file refuses every one of its five attempts.
    phone.respond(QStringLiteral("shell"), QStringLiteral("rm -f -- '/sdcard/DCIM/Camera/clip.mp4'"), {}, 1,
                  "rm: Read-only file system", 5);

    EXPECT_EQ(failureOfVerifyAndDelete(), QStringLiteral("ADB failed: rm: Read-only file system"));

    expectGoneFromPhone({kFiles[0], kFiles[1]});
    expectOnPhone({kFiles[2], kFiles[3], kFiles[4]});
    EXPECT_EQ(verifiedPaths(), pathsOf({kFiles[2], kFiles[3], kFiles[4]}));
    // One rm each for a.jpg and b.jpg and all five attempts on clip.mp4; d.jpg was never tried.
    EXPECT_EQ(shellCommandsStartingWith(QStringLiteral("rm ")).size(), 2 + 5);

    phone.clearCalls();
    reports.clear();
    // The fake's rule was good for five answers and is used up, so the same command works now.
    EXPECT_EQ(verifyAndDelete(), 3);

    expectGoneFromPhone(kFiles);
    EXPECT_EQ(verifiedPaths(), QStringList());
    const QStringList commands = phone.shellCommands();
    // Ten commands: one listing, three hashes, then a look and an rm for each of the three files.
    // The second run checks all the remaining files again and does not rely on the first run's
    // preflight.
    ASSERT_EQ(commands.size(), 1 + 3 + 3 * 2);
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(commands[i].startsWith(QStringLiteral("sha256sum "))) << commands[i].toStdString();
    EXPECT_EQ(reports.front(), reconcilingReport(3));
}

// A deletion attempt may have removed the file even though the phone's answer never came back;
// before it tries again, the phone's file is looked at once more: an app may have written a new
// one at that path in the meantime.
struct RetriedDeletion {
    // Describes the first attempt on b.jpg, what happens before the second and how the run must
    // end.
    const char* name;
    FakePhone::Rule::Action firstAttempt;       // lose: b.jpg is deleted, the answer is lost; respond: it stays
    std::optional<QByteArray> writtenMeanwhile; // a new b.jpg written before the retry
    bool blocked;
    // Counts the rm commands for b.jpg. It is 1 when the second look settles the matter and 2 when
    // the file is still there unchanged.
    qsizetype attemptsOnB;
};

void PrintTo(const RetriedDeletion& c, std::ostream* os)
{
    *os << c.name;
}

class RetriedDeletionTest : public DeletionTest, public ::testing::WithParamInterface<RetriedDeletion> {};

// The pause between two attempts is the moment in which an app could write a new file, so the test
// does its writing there.
TEST_P(RetriedDeletionTest, LooksAtThePhonesFileAgainFirst)
{
    const RetriedDeletion& c = GetParam();
    FakePhone::Rule firstAttempt;
    firstAttempt.action = c.firstAttempt;
    firstAttempt.verb = QStringLiteral("shell");
    firstAttempt.contains = QStringLiteral("rm -f -- '/sdcard/DCIM/Camera/b.jpg'");
    // Only the first attempt meets this rule; a second rm would go through to the phone.
    firstAttempt.times = 1;
    firstAttempt.standardError =
        c.firstAttempt == FakePhone::Rule::Action::lose ? "error: closed\n" : "rm: Device or resource busy\n";
    firstAttempt.status = 1;
    phone.addRule(firstAttempt);
    ADBAdapter::Options options;
    // Takes the place of SetUp's empty pause. It writes only while b.jpg is absent, that is, after
    // an attempt whose answer was lost but which did delete the file.
    options.pause = [&](std::chrono::milliseconds, std::stop_token) {
        if (c.writtenMeanwhile && !phone.exists(kPhoneSerial, kSecond.path))
            phone.addFile(kPhoneSerial, kSecond.path, *c.writtenMeanwhile, kSecond.modifiedAt + 60);
    };
    // The engine from SetUp has an adapter without this pause, so a new one is needed. Ledger and
    // archive stay the same.
    makeEngine(ADBAdapter::create(files, options));

    const QString failure = failureOfVerifyAndDelete();

    const QStringList attemptsOnB = shellCommandsStartingWith(QStringLiteral("rm -f -- '/sdcard/DCIM/Camera/b.jpg'"));
    EXPECT_EQ(attemptsOnB.size(), c.attemptsOnB);
    expectGoneFromPhone({kFirst});
    // A new file at the old path was never backed up, so it must stop the run just as an edited
    // one does.
    if (c.blocked) {
        EXPECT_EQ(failure, blocked(QStringLiteral("Source changed since backup: b.jpg")));
        EXPECT_EQ(phone.content(kPhoneSerial, kSecond.path), *c.writtenMeanwhile) << "the new file is kept";
        expectOnPhone({kFiles[2], kFiles[3], kFiles[4]});
        // b.jpg stays verified in the ledger, as the run never confirmed that it was gone.
        EXPECT_EQ(verifiedPaths(), pathsOf({kFiles[1], kFiles[2], kFiles[3], kFiles[4]}));
    } else {
        // No error, because either the second look found nothing at the path or the second rm
        // succeeded.
        EXPECT_EQ(failure, QString());
        expectGoneFromPhone(kFiles);
        EXPECT_EQ(verifiedPaths(), QStringList());
    }
}

// The new file is 19 bytes long in one case and 12 in the other, like the original. In the second
// only its time, 60 seconds later, tells it apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetriedDeletionTest,
    ::testing::Values(RetriedDeletion{"AnswerLostFileGoneCountsAsDeleted", FakePhone::Rule::Action::lose, std::nullopt,
                                      false, 1},
                      RetriedDeletion{"AnswerLostNewFileOfAnotherSizeIsKept", FakePhone::Rule::Action::lose,
                                      QByteArray("a new photo, longer"), true, 1},
                      RetriedDeletion{"AnswerLostNewFileOfTheSameSizeIsKept", FakePhone::Rule::Action::lose,
                                      QByteArray("SECOND photo"), true, 1},
                      RetriedDeletion{"RefusedFileUnchangedIsDeletedAgain", FakePhone::Rule::Action::respond,
                                      std::nullopt, false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// What the on-disk check says about the thing at a path, for a file whose copy reads "content".
struct DiskCase {
    // `arrange` puts something at the path, and `verified` is the answer expected for it.
    const char* name;
    std::function<void(const QString& path)> arrange;
    bool verified;
};

void PrintTo(const DiskCase& c, std::ostream* os)
{
    *os << c.name;
}

// Needs neither phone nor ledger: the check is a static function of a path, a size and a hash.
class ArchivedCopyCheckTest : public ::testing::TestWithParam<DiskCase> {};

TEST_P(ArchivedCopyCheckTest, Answers)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("copy.jpg"));
    GetParam().arrange(path);
    const QByteArray content = "content";
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());

    // Asked about 7 bytes and their hash in each case, so the answer depends only on what
    // `arrange` left at the path.
    EXPECT_EQ(BackupEngine::archivedCopyIsVerified(path, content.size(), hash), GetParam().verified);
}

// The refused items differ from the intact copy in one respect each: the bytes, the length (8
// instead of 7) or the type of the entry.
INSTANTIATE_TEST_SUITE_P(
    Items, ArchivedCopyCheckTest,
    ::testing::Values(DiskCase{"IntactCopy", [](const QString& path) { writeBytes(path, "content"); }, true},
                      DiskCase{"SameSizeOtherBytes", [](const QString& path) { writeBytes(path, "CONTENT"); }, false},
                      DiskCase{"OtherSize", [](const QString& path) { writeBytes(path, "content!"); }, false},
                      DiskCase{"Folder", [](const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); }, false},
                      // Only the regular file the engine wrote counts, not a link to one.
                      DiskCase{"LinkToIntactCopy",
                               [](const QString& path) {
                                   // The link leads to a file with the right size and hash, so a
                                   // check that followed links would accept it.
                                   writeBytes(path + QStringLiteral(".real"), "content");
                                   ASSERT_TRUE(QFile::link(path + QStringLiteral(".real"), path));
                               },
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing at the path is thrown as an error and not answered with false, so a caller can tell an
// absent copy, perhaps on a disk that is not mounted, from one with wrong content.
TEST(ArchivedCopyCheck, NothingAtThePathIsTheFileSystemsError)
{
    QTemporaryDir folder;
    // The folders above the file are missing as well, as they would be without the disk.
    const QString path = folder.filePath(QStringLiteral("Volumes/NAS/copy.jpg"));
    try {
        BackupEngine::archivedCopyIsVerified(path, 7, QString(64, u'0'));
        FAIL() << "no error";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(error.message(), unreadable(path));
    }
}

} // namespace
} // namespace kelvarro::testing
