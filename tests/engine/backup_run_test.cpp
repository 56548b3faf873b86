/*
 * Runs backups from a fake phone into an archive folder and checks what they leave: progress
 * reports, events, ledger rows, receipts, archive files and staging. A file is hashed on the
 * phone, pulled into staging, compared, copied into the archive and then receipted, in the ledger
 * and as a file beside the copies. Tests script the phone first, then call backup(), or
 * backupError() for a run that must throw. The onEachReport hook acts in the middle of a run. Call
 * log and reports carry over between runs, so tests that count them in a later run clear them
 * first.
 */
#include "engine/BackupFixture.h"
#include "platform/FileSystemIdentity.h"
#include "support/FileModes.h"
#include "support/ProcessProbe.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

using namespace kelvarro;
using namespace kelvarro::testing;
using namespace std::chrono_literals;

namespace {

// Builds a complete report, because the tests compare whole EngineProgress values. The start time
// is kNow, the time the fixture's runs carry, and an empty current file stands for a report about
// the run and not about one file.
EngineProgress report(BackupStatus status, qint64 completed, qint64 total, std::optional<QString> current,
                      double fraction, const char* message, const char* phase, qint64 completedBytes, qint64 totalBytes,
                      qint64 skipped = 0, qint64 failed = 0)
{
    EngineProgress p;
    p.status = status;
    p.completedFiles = completed;
    p.totalFiles = total;
    p.currentFile = std::move(current);
    p.fraction = fraction;
    p.message = QString::fromUtf8(message);
    p.phase = QString::fromUtf8(phase);
    p.completedBytes = completedBytes;
    p.totalBytes = totalBytes;
    p.skippedFiles = skipped;
    p.failedFiles = failed;
    p.startedAt = kNow;
    return p;
}

// Archive folder of the fixture phone's photos dated kMarch2024, relative to the archive root. The
// closing slash lets a filename be appended directly.
const QString kPhotos = QStringLiteral("Pixel 8 Pro/Photos/2024/03/");

class BackupRunTest : public BackupTest {
protected:
    QString archived(const QString& relative) const { return archiveRoot() + QLatin1Char('/') + relative; }

    // Archive files other than receipt files.
    QStringList archiveCopies() const
    {
        QStringList copies = filesBelow(archiveRoot());
        // Receipt files lie inside the archive root, so they are taken out by their folder's name.
        // Whatever else is there stays in the list, so a comparison with an exact list also
        // catches stray partial files.
        copies.removeIf([](const QString& path) { return path.startsWith(QStringLiteral(".QuorvelKelvarro")); });
        return copies;
    }

    QStringList receiptFiles() const
    {
        // The paths are relative to the receipts folder, so a test that opens one has to put the
        // folder in front again.
        return filesBelow(archiveRoot() + QStringLiteral("/.QuorvelKelvarro/receipts"));
    }

    // Counts pulls that were started, whatever became of them. The word must be a whole argument,
    // so a path that merely contains "pull" does not count. A cancelling thread also polls this
    // while a run is going on.
    qsizetype pullCount() const
    {
        qsizetype pulls = 0;
        for (const FakePhone::Call& call : phone.calls())
            pulls += call.arguments.contains(QStringLiteral("pull")) ? 1 : 0;
        return pulls;
    }

    // The columns go into the SQL as they are, so expressions work: a comparison comes back as 1
    // or 0, and a null value as "NULL". The filename is placed between single quotes and must not
    // contain one. Without a matching row the result is empty, which tests use to show that a file
    // was not begun.
    QString fileRow(const QString& filename, const char* columns)
    {
        return ledgerValues(QStringLiteral("SELECT %1 FROM files WHERE filename = '%2'")
                                .arg(QString::fromUtf8(columns), filename))
            .join(QLatin1Char(';'));
    }
};

// The order and wording of the reports are fixed here for one file of 11 bytes, "photo bytes". The
// file and its bytes are counted as completed only with the "Verified" report, after the archive
// copy has been checked, so the fraction goes from 0 straight to 1.
TEST_F(BackupRunTest, OnePhotoGoesThroughEveryReportAndEvent)
{
    addPhoneFile("/sdcard/DCIM/Camera/PXL_1.jpg", "photo bytes");
    const BackupRunResult result = backup();

    const std::vector<EngineProgress> expected = {
        report(BackupStatus::scanning, 0, 0, std::nullopt, 0, "Scanning Android media folders", "Scanning", 0, 0),
        report(BackupStatus::scanning, 0, 0, std::nullopt, 0, "Scanning folder 1 of 1: DCIM", "Scanning", 0, 0),
        report(BackupStatus::scanning, 0, 0, std::nullopt, 0, "Finished DCIM: 1 supported files found", "Scanning", 0,
               0),
        report(BackupStatus::backingUp, 0, 1, "PXL_1.jpg", 0, "Calculating the source SHA-256 on the phone",
               "Hashing source", 0, 11),
        report(BackupStatus::backingUp, 0, 1, "PXL_1.jpg", 0, "Copying from phone into interruption-safe staging",
               "Copying", 0, 11),
        report(BackupStatus::backingUp, 0, 1, "PXL_1.jpg", 0, "Comparing phone, staging, and archive hashes",
               "Verifying SHA-256", 0, 11),
        report(BackupStatus::backingUp, 1, 1, "PXL_1.jpg", 1, "Archive copy verified; receipt recorded", "Verified", 11,
               11),
        report(BackupStatus::review, 1, 1, std::nullopt, 1, "All files copied and SHA-256 verified", "Complete", 11,
               11),
    };
    EXPECT_EQ(reports(), expected);

    // Events come newest first: the listing's event was recorded first and stands last.
    EXPECT_EQ(messages(result.events),
              (QStringList{"Verified PXL_1.jpg", "Found 1 supported media files on Pixel 8 Pro"}));
    EXPECT_EQ(result.events[0].severity, ActivitySeverity::success);
    EXPECT_EQ(result.events[1].severity, ActivitySeverity::info);

    BackupSession session = result.session;
    EXPECT_EQ(session.deviceID, device.id);
    EXPECT_EQ(session.deviceName, device.displayName);
    EXPECT_EQ(session.startedAt, kNow);
    EXPECT_EQ(session.finishedAt, kNow);
    EXPECT_EQ(session.status, BackupStatus::review);
    EXPECT_EQ(
        (std::vector<qint64>{session.filesFound, session.filesVerified, session.filesFailed, session.bytesTransferred,
                             session.imageCount, session.videoCount, session.audioCount, session.transcodedCount}),
        (std::vector<qint64>{1, 1, 0, 11, 1, 0, 0, 0}));
    EXPECT_EQ(session.outputFormats, QStringList{"JPG"});
    // The stored session has to equal the returned one in full, its finish included.
    EXPECT_EQ(database.fetchSessions(10), QList<BackupSession>{session});
    QStringList stored = messages(database.fetchEvents(10));
    // Sorting keeps the check independent of the order in which the ledger hands events back.
    stored.sort();
    EXPECT_EQ(stored, (QStringList{"Found 1 supported media files on Pixel 8 Pro", "Verified PXL_1.jpg"}));
    EXPECT_EQ(database.fetchDevices().value(0).id, device.id);
}

// One run covers what decides a path: media kind, month and source folder. The text file is not
// media, which leaves five of the six files. The second source folder ends in a slash, which must
// not show up in the relative paths.
TEST_F(BackupRunTest, SeveralFoldersLandAtTheirArchivePathsWithReceiptsMatchingTheLedger)
{
    device.sourceFolders = {QStringLiteral("/sdcard/DCIM"), QStringLiteral("/sdcard/Pictures/")};
    const qint64 january2024 = 1704880800; // 2024-01-10 10:00 UTC
    const std::pair<QByteArray, QByteArray> phoneFiles[] = {
        {"/sdcard/DCIM/Camera/PXL_20240305_101500.jpg", "jpeg"},
        {"/sdcard/DCIM/Camera/PXL_20240305_101500.dng", "raw sensor data"},
        {"/sdcard/DCIM/Camera/PXL_20240305_101500.xmp", "<xmp/>"},
        {"/sdcard/DCIM/Camera/VID_20240110.mp4", "video"},
        {"/sdcard/Pictures/Screenshots/Screenshot_1.PNG", "png"},
        {"/sdcard/Pictures/notes.txt", "not media"},
    };
    for (const auto& [path, content] : phoneFiles)
        addPhoneFile(path, content, path.contains("VID_") ? january2024 : kMarch2024);

    const BackupRunResult result = backup();

    // Listed in sorted order, because the paths are compared with archiveCopies() as they stand.
    const std::pair<QString, QByteArray> expected[] = {
        {"Pixel 8 Pro/Other/2024/03/PXL_20240305_101500.xmp", "<xmp/>"},
        {kPhotos + "PXL_20240305_101500.jpg", "jpeg"},
        {kPhotos + "Screenshot_1.PNG", "png"},
        {"Pixel 8 Pro/RAW/2024/03/PXL_20240305_101500.dng", "raw sensor data"},
        {"Pixel 8 Pro/Video/Originals/2024/01/VID_20240110.mp4", "video"},
    };
    QStringList expectedPaths;
    for (const auto& [path, content] : expected) {
        expectedPaths.append(path);
        EXPECT_EQ(readFile(archived(path)), content) << path.toStdString();
    }
    EXPECT_EQ(archiveCopies(), expectedPaths);
    EXPECT_EQ(QFileInfo(archived(kPhotos + "Screenshot_1.PNG")).lastModified().toSecsSinceEpoch(), kMarch2024)
        << "the phone's modification time is kept";

    EXPECT_EQ(result.session.status, BackupStatus::review);
    // The JPG, the DNG and the PNG count as images; the XMP file is archived but counts as neither
    // image nor video.
    EXPECT_EQ(result.session.imageCount, 3);
    EXPECT_EQ(result.session.videoCount, 1);
    EXPECT_EQ(result.session.outputFormats, (QStringList{"DNG", "JPG", "MP4", "PNG", "XMP"}));
    EXPECT_FALSE(phases().contains(QStringLiteral("Transcoding video"))) << "MP4 copies are off";
    EXPECT_EQ(filesBelow(engine().stagingRoot()), QStringList()) << "staging copies are removed";

    const QList<TransferReceipt> receipts = database.fetchReceipts(archiveID(), QStringLiteral("original"));
    ASSERT_EQ(receipts.size(), 5);
    EXPECT_EQ(receiptFiles().size(), 5);
    // Ties the three records of a copy together: the receipt file holds the encoded ledger
    // receipt, decoding it gives the same receipt back, and hash and size match the bytes really
    // found in the archive.
    for (const TransferReceipt& receipt : receipts) {
        const QByteArray file = readFile(BackupEngine::receiptFilePath(receipt, archiveRoot()));
        EXPECT_EQ(file, receipt.encodedReceiptFile()) << receipt.filename.toStdString();
        EXPECT_EQ(TransferReceipt::decodeReceiptFile(file), receipt);
        EXPECT_EQ(receipt.machineID, engine().machineID());
        EXPECT_EQ(receipt.sessionID, result.session.id);
        EXPECT_EQ(receipt.sourceDeviceID, device.id);
        EXPECT_EQ(receipt.verifiedAt, kNow);
        EXPECT_EQ(receipt.destinationSHA256, receipt.contentSHA256);
        EXPECT_EQ(receipt.contentSHA256, sha256Of(readFile(receipt.destinationPath)));
        EXPECT_EQ(receipt.byteSize, QFileInfo(receipt.destinationPath).size());
        EXPECT_TRUE(receipt.destinationPath.startsWith(archiveRoot() + "/Pixel 8 Pro/"));
    }
    const auto screenshot = std::find_if(receipts.begin(), receipts.end(), [](const TransferReceipt& r) {
        return r.filename == QLatin1String("Screenshot_1.PNG");
    });
    ASSERT_NE(screenshot, receipts.end());
    // The path is relative to the source folder it was found under, so "Pictures" is missing from
    // it.
    EXPECT_EQ(screenshot->sourceRelativePath, QStringLiteral("Screenshots/Screenshot_1.PNG"));
    EXPECT_EQ(fileRow(QStringLiteral("Screenshot_1.PNG"), "state, sha256 = destination_sha256, destination_path"),
              QStringLiteral("verified;1;") + archived(kPhotos + "Screenshot_1.PNG"));
    EXPECT_EQ(database.verifiedSourceFiles(device.id).size(), 5);
}

// An unchanged file is recognised by its receipt and not pulled again, yet it still counts as
// verified. That is why verified equals found while no byte was transferred, and why the last
// report shows three skipped files and a full byte count.
TEST_F(BackupRunTest, SecondRunOverAnUnchangedPhoneCopiesNothing)
{
    for (const char* name : {"a.jpg", "b.mp4", "c.dng"})
        addPhoneFile(QByteArray("/sdcard/DCIM/") + name, QByteArray("content of ") + name);
    backup();
    const QStringList firstArchive = filesBelow(archiveRoot());
    phone.clearCalls();
    clearReports();

    const BackupRunResult second = backup();

    EXPECT_EQ(messages(second.events), (QStringList{"Skipped c.dng: verified receipt already exists",
                                                    "Skipped b.mp4: verified receipt already exists",
                                                    "Skipped a.jpg: verified receipt already exists",
                                                    "Found 3 supported media files on Pixel 8 Pro"}));
    EXPECT_EQ(pullCount(), 0);
    EXPECT_EQ(filesBelow(archiveRoot()), firstArchive);
    EXPECT_EQ(second.session.filesVerified, second.session.filesFound);
    EXPECT_EQ(second.session.bytesTransferred, 0);
    EXPECT_EQ(second.session.status, BackupStatus::review);
    EXPECT_EQ(phases().count(QStringLiteral("Deduplicating")), 3);
    const std::vector<EngineProgress> all = reports();
    const qint64 total = all.back().totalBytes;
    EXPECT_EQ(all.back(), report(BackupStatus::review, 3, 3, std::nullopt, 1, "All files copied and SHA-256 verified",
                                 "Complete", total, total, 3));
    // Three scanning reports and the hashing report of a.jpg come before it, so index 4 is the
    // first skip. Every file holds 16 bytes, so the fraction is 16 of 48, one third.
    const EngineProgress& firstSkip = all[4];
    EXPECT_EQ(firstSkip.message, QStringLiteral("Already verified — skipped safely"));
    EXPECT_EQ(firstSkip.fraction, double(firstSkip.completedBytes) / double(total));
    EXPECT_EQ(firstSkip.skippedFiles, 1);
}

// The phone's content after it hashed b.jpg ("bytes of b.jpg"): the same size, or another.
class ChangeBetweenHashAndPullTest : public BackupRunTest, public ::testing::WithParamInterface<const char*> {};

// The phone's hash is taken from the old content and the pull delivers the new one, so the two
// hashes differ. "BYTES OF B.JPG" has the same 14 bytes as the original, which a comparison of
// sizes alone would let through. The files before and after must still be archived.
TEST_P(ChangeBetweenHashAndPullTest, FailsTheFileAloneAndNothingReachesTheArchive)
{
    const QByteArray changed = GetParam();
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        addPhoneFile(QByteArray("/sdcard/DCIM/") + name, QByteArray("bytes of ") + name);
    phone.changeAfterHash(kPhoneSerial, "/sdcard/DCIM/b.jpg", changed);

    const BackupRunResult result = backup();

    // Newest first, c.jpg's success is event 0 and b.jpg's failure event 1.
    EXPECT_EQ(messages(result.events).value(1), QStringLiteral("Failed b.jpg: SHA-256 verification failed for b.jpg"));
    EXPECT_EQ(result.events.value(1).severity, ActivitySeverity::error);
    EXPECT_EQ(archiveCopies(), (QStringList{kPhotos + "a.jpg", kPhotos + "c.jpg"}));
    EXPECT_EQ(filesBelow(engine().stagingRoot()), QStringList()) << "the failed file leaves no staging copy";
    EXPECT_EQ(fileRow(QStringLiteral("b.jpg"), "state, sha256, error_message"),
              "failed;" + sha256Of("bytes of b.jpg") + ";SHA-256 verification failed for b.jpg");

    EXPECT_EQ(result.session.status, BackupStatus::failed);
    EXPECT_EQ(result.session.filesVerified, 2);
    EXPECT_EQ(result.session.filesFailed, 1);
    const EngineProgress last = reports().back();
    EXPECT_EQ(last.status, BackupStatus::failed);
    EXPECT_EQ(last.message, QStringLiteral("Backup finished with 1 failures"));
    EXPECT_EQ(last.phase, QStringLiteral("Needs attention"));
    EXPECT_EQ(last.fraction, 1);
    EXPECT_EQ(last.failedFiles, 1);
}

// The test names depend on the position in the list, so the value of equal size has to stay first.
INSTANTIATE_TEST_SUITE_P(Edits, ChangeBetweenHashAndPullTest,
                         ::testing::Values("BYTES OF B.JPG", "b.jpg, edited and longer"),
                         [](const auto& info) { return info.index == 0 ? "SameSize" : "OtherSize"; });

// The complement of the case above: phone hash and pulled copy agree, because both see the grown
// file, and only the size from the listing gives it away. "first" has 5 bytes and "first second"
// 12, the numbers in the message.
TEST_F(BackupRunTest, PulledFileOfAnotherSizeThanListedFails)
{
    // The "%2" looks like a placeholder of QString::arg. A message put together with chained arg
    // calls would fill the name itself with the next value, and the expected text would not come
    // out.
    addPhoneFile("/sdcard/DCIM/VID_%2rec.mp4", "first");
    // The video keeps recording after the listing: the phone then hashes, and hands over, more.
    onEachReport = [this](const EngineProgress& p) {
        // The report arrives before the phone hashes, so the larger content is in place for both
        // the hash and the pull.
        if (p.phase == QLatin1String("Hashing source"))
            addPhoneFile("/sdcard/DCIM/VID_%2rec.mp4", "first second");
    };

    const BackupRunResult result = backup();

    EXPECT_EQ(
        messages(result.events).value(0),
        QStringLiteral("Failed VID_%2rec.mp4: VID_%2rec.mp4 changed on the phone while it was being copied (listed "
                       "with 5 bytes, copied with 12 bytes); back it up again once it is complete"));
    EXPECT_EQ(archiveCopies(), QStringList());
    EXPECT_TRUE(database.fetchReceipts(archiveID(), QStringLiteral("original")).isEmpty());
    EXPECT_EQ(result.session.status, BackupStatus::failed);
}

// A copy whose name the disk may not have taken (the flush of its folder failed) fails its file:
// no receipt, in the ledger or the archive, and the next run takes the copy there as the copy.
TEST_F(BackupRunTest, ACopyWhoseFolderWasNotFlushedGetsNoReceipt)
{
    addPhoneFile("/sdcard/DCIM/a.jpg", "a photo");
    AtomicFileTransfer::FlushCalls failing;
    // Fails for folders alone. The flush of a file's content still goes through, so the run gets
    // as far as the name of the copy in its folder.
    failing.fsync = [](int fd) {
        struct stat status {};
        if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
            errno = EIO;
            return -1;
        }
        return ::fsync(fd);
    };
    AtomicFileTransfer::replaceFlushCalls(failing);
    const BackupRunResult result = backup();
    // The replaced calls are static and outlive the run. They have to be put back before the
    // second backup, which would otherwise fail in the same way.
    AtomicFileTransfer::replaceFlushCalls({});

    EXPECT_EQ(result.session.filesFailed, 1);
    EXPECT_EQ(receiptFiles(), QStringList());
    EXPECT_EQ(ledgerValues(QStringLiteral("SELECT COUNT(*) FROM receipts")), QStringList{"0"});
    EXPECT_TRUE(
        fileRow(QStringLiteral("a.jpg"), "error_message").startsWith(QStringLiteral("Could not flush the folder")))
        << fileRow(QStringLiteral("a.jpg"), "error_message").toStdString();

    EXPECT_EQ(backup().session.filesFailed, 0);
    // One copy and no "a (2).jpg": the copy left by the failed run was recognised by its content.
    EXPECT_EQ(archiveCopies(), QStringList{kPhotos + "a.jpg"});
    EXPECT_EQ(receiptFiles().size(), 1);
}

// A receipt is found by content, not by name, so y.jpg is covered by x.jpg's copy although its
// name and folder differ. It is verified without a destination path of its own, and only the 4
// bytes of "same" are transferred.
TEST_F(BackupRunTest, TwoPhoneFilesWithOneContentAreCopiedOnce)
{
    addPhoneFile("/sdcard/DCIM/a/x.jpg", "same");
    addPhoneFile("/sdcard/DCIM/b/y.jpg", "same");

    const BackupRunResult result = backup();

    EXPECT_EQ(messages(result.events), (QStringList{"Skipped y.jpg: verified receipt already exists", "Verified x.jpg",
                                                    "Found 2 supported media files on Pixel 8 Pro"}));
    EXPECT_EQ(archiveCopies(), QStringList{kPhotos + "x.jpg"});
    EXPECT_EQ(pullCount(), 1);
    EXPECT_EQ(result.session.bytesTransferred, 4);
    EXPECT_EQ(fileRow(QStringLiteral("y.jpg"), "state, destination_path IS NULL"), QStringLiteral("verified;1"));
}

// Four things can hold the wanted path. A regular file with the same content is taken as the copy.
// Other content, a link, even one to the right content, and a folder make the engine choose a free
// name with " (2)" before the extension. In none of these cases is the occupant changed, and the
// receipt has to name the file that really holds the content.
TEST_F(BackupRunTest, WhatAlreadyHoldsAnArchivePathIsReceiptedOnlyWhenItIsTheSameCopyAndNeverTouched)
{
    // A time well before the run, so that a rewritten or touched file would show by its
    // modification time.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1000000000);
    const struct {
        const char* name;
        std::function<void(const QString& path, const QByteArray& phoneContent)> occupy;
        const char* receiptedAs;
    } cases[] = {
        {"same.jpg", [](const QString& path, const QByteArray& content) { writeFile(path, content); }, "same.jpg"},
        {"other.jpg", [](const QString& path, const QByteArray&) { writeFile(path, "older content"); },
         "other (2).jpg"},
        {"link.jpg",
         [](const QString& path, const QByteArray& content) {
             writeFile(path + ".target", content);
             ASSERT_TRUE(QFile::link(path + ".target", path));
         },
         "link (2).jpg"},
        {"folder.jpg", [](const QString& path, const QByteArray&) { ASSERT_TRUE(QDir().mkpath(path)); },
         "folder (2).jpg"},
    };
    for (const auto& c : cases) {
        const QByteArray content = QByteArray("phone content of ") + c.name;
        addPhoneFile(QByteArray("/sdcard/DCIM/") + c.name, content);
        const QString path = archived(kPhotos + c.name);
        c.occupy(path, content);
        // Links are left out because opening one would change the time of its target, and a folder
        // cannot be opened for writing.
        if (QFileInfo(path).isFile() && !QFileInfo(path).isSymLink()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
        }
    }
    const QStringList before = archiveCopies();

    const BackupRunResult result = backup();

    EXPECT_EQ(result.session.filesVerified, 4) << messages(result.events).join('\n').toStdString();
    EXPECT_EQ(readFile(archived(kPhotos + "other.jpg")), "older content");
    EXPECT_EQ(QFileInfo(archived(kPhotos + "other.jpg")).lastModified(), old);
    EXPECT_EQ(QFileInfo(archived(kPhotos + "same.jpg")).lastModified(), old);
    EXPECT_TRUE(QFileInfo(archived(kPhotos + "link.jpg")).isSymLink());
    EXPECT_TRUE(QFileInfo(archived(kPhotos + "folder.jpg")).isDir());
    QStringList after =
        before + QStringList{kPhotos + "other (2).jpg", kPhotos + "link (2).jpg", kPhotos + "folder (2).jpg"};
    after.sort();
    EXPECT_EQ(archiveCopies(), after);
    const QList<TransferReceipt> receipts = database.fetchReceipts(archiveID(), QStringLiteral("original"));
    EXPECT_EQ(receipts.size(), 4);
    EXPECT_EQ(receiptFiles().size(), 4);
    for (const auto& c : cases) {
        const QByteArray content = QByteArray("phone content of ") + c.name;
        // Looked up by content hash, size, destination and type, as the name in the archive may
        // differ from the one on the phone.
        const auto receipt = database.findReceipt(sha256Of(content), content.size(), archiveID(), "original");
        ASSERT_TRUE(receipt) << c.name;
        EXPECT_EQ(receipt->destinationPath, archived(kPhotos + c.receiptedAs));
        EXPECT_EQ(readFile(receipt->destinationPath), content);
        EXPECT_EQ(fileRow(QString::fromUtf8(c.name), "destination_path"), receipt->destinationPath);
    }
}

// Two different photos that map to one archive name must both be archived and then deletable.
TEST_F(BackupRunTest, DifferentFilesOfOneNameAndMonthAreArchivedUnderFreeNamesAndDeletable)
{
    configuration.services[0].isRequiredForDeletion = true;
    // The order matters for the names: the DCIM photo comes first and gets the plain one, the
    // Pictures photo gets "IMG_0001 (2).jpg".
    device.sourceFolders = {QStringLiteral("/sdcard/DCIM"), QStringLiteral("/sdcard/Pictures")};
    addPhoneFile("/sdcard/DCIM/IMG_0001.jpg", "camera photo");
    addPhoneFile("/sdcard/Pictures/IMG_0001.jpg", "another photo");
    addPhoneFile("/sdcard/DCIM/edited.jpg", "before the edit", kMarch2024);
    backup();
    // Edited in place and saved with an older date of the same month.
    addPhoneFile("/sdcard/DCIM/edited.jpg", "after the edit", kMarch2024 - 3600);

    // The edited photo has a new hash, so it is copied although its name is known and its date is
    // older than before. One hour earlier is still the same month folder, where the name is taken,
    // so it becomes "edited (2).jpg" and the earlier version stays.
    const BackupRunResult second = backup();

    EXPECT_TRUE(messages(second.events).contains(QStringLiteral("Verified edited.jpg")));
    EXPECT_EQ(second.session.filesFailed, 0);
    EXPECT_EQ(archiveCopies(), (QStringList{kPhotos + "IMG_0001 (2).jpg", kPhotos + "IMG_0001.jpg",
                                            kPhotos + "edited (2).jpg", kPhotos + "edited.jpg"}));
    EXPECT_EQ(readFile(archived(kPhotos + "IMG_0001.jpg")), "camera photo");
    EXPECT_EQ(readFile(archived(kPhotos + "IMG_0001 (2).jpg")), "another photo");
    EXPECT_EQ(readFile(archived(kPhotos + "edited.jpg")), "before the edit");
    EXPECT_EQ(readFile(archived(kPhotos + "edited (2).jpg")), "after the edit");

    // Three phone files can go, since for each current content there is a receipt that names a
    // copy with exactly that content, numbered or not.
    EXPECT_EQ(engine().verifyAndDeleteAndroid(device, configuration, {}), 3);
    for (const char* path : {"/sdcard/DCIM/IMG_0001.jpg", "/sdcard/Pictures/IMG_0001.jpg", "/sdcard/DCIM/edited.jpg"})
        EXPECT_FALSE(phone.exists(kPhoneSerial, path)) << path;
}

// An unmounted disk looks just like a missing folder. Creating the root again would fill whatever
// disk lies under the mount point, so the run has to stop and say which file system the root was
// on.
TEST_F(BackupRunTest, ArchiveRootThatIsGoneAfterABackupIsUnavailableAndNotCreated)
{
    addPhoneFile("/sdcard/DCIM/a.jpg", "a");
    backup();
    ASSERT_TRUE(QDir().rename(archiveRoot(), archiveRoot() + ".away"));

    // The identity is read from the support folder, so this text fits only while that folder and
    // the archive are on one file system.
    EXPECT_EQ(backupError(), QStringLiteral("Destination is unavailable or not writable: ") +
                                 configuration.services[0].name + QStringLiteral("'s folder ") + archiveRoot() +
                                 QStringLiteral(" was on ") + fileSystemIdentity(supportFolder()).description() +
                                 QStringLiteral(" and is now missing; is the disk mounted?"));

    EXPECT_FALSE(QFileInfo::exists(archiveRoot()));
    EXPECT_EQ(database.fetchSessions(10).size(), 1) << "the run ends before it records anything";
}

// An archived copy a receipt names, gone or damaged since: only a copy in place is skipped.
struct LostCopyCase {
    const char* name;
    // Gets the full path of the archived copy, and runs between the two backups.
    std::function<void(const QString& copy)> damage;
    const char* failure; // empty: copied again to its path
};

// GoogleTest calls this to print a parameter; without it, a failing case would be shown as raw
// bytes.
void PrintTo(const LostCopyCase& c, std::ostream* os)
{
    *os << c.name;
}

class LostArchivedCopyTest : public BackupRunTest, public ::testing::WithParamInterface<LostCopyCase> {};

// A copy that is gone is pulled again to its old path. A damaged one fails the file without a
// pull, so whatever now holds the path is not overwritten. In both cases the ledger keeps its
// single receipt and no further receipt file appears.
TEST_P(LostArchivedCopyTest, IsCopiedAgainWhenGoneAndFailsWhenDamaged)
{
    addPhoneFile("/sdcard/DCIM/a.jpg", "the photo");
    backup();
    const QString copy = archived(kPhotos + "a.jpg");
    GetParam().damage(copy);
    const QStringList receiptsBefore = receiptFiles();
    phone.clearCalls();

    const BackupRunResult second = backup();

    // Fills the path of the copy into the failure text. An empty text stays empty and from here on
    // marks the case in which the file is copied again.
    const QString failure = QString::fromUtf8(GetParam().failure).arg(copy);
    EXPECT_EQ(messages(second.events).value(0),
              failure.isEmpty() ? QStringLiteral("Verified a.jpg") : QStringLiteral("Failed a.jpg: ") + failure);
    EXPECT_EQ(second.session.filesVerified, failure.isEmpty() ? 1 : 0);
    EXPECT_EQ(pullCount(), failure.isEmpty() ? 1 : 0);
    if (failure.isEmpty()) {
        EXPECT_EQ(readFile(copy), "the photo");
    }
    const QList<TransferReceipt> receipts = database.fetchReceipts(archiveID(), QStringLiteral("original"));
    ASSERT_EQ(receipts.size(), 1) << "the receipt stays as it was";
    EXPECT_EQ(receipts[0].destinationPath, copy);
    EXPECT_EQ(receiptFiles(), receiptsBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, LostArchivedCopyTest,
    ::testing::Values(LostCopyCase{"Removed", [](const QString& copy) { ASSERT_TRUE(QFile::remove(copy)); }, ""},
                      LostCopyCase{"Truncated",
                                   [](const QString& copy) {
                                       QFile file(copy);
                                       // "the photo" has 9 bytes; three remain, as the message
                                       // says.
                                       ASSERT_TRUE(file.resize(3));
                                   },
                                   "The archived copy %1 is damaged: it holds 3 bytes instead of 9"},
                      LostCopyCase{"ReplacedByAFolder",
                                   [](const QString& copy) {
                                       ASSERT_TRUE(QFile::remove(copy));
                                       ASSERT_TRUE(QDir().mkdir(copy));
                                   },
                                   "The archived copy %1 is damaged: it is not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

// Three runs over one file. The copy and the ledger receipt come before the receipt file, so when
// that file cannot be written, the first run fails with both already in place. Later runs find the
// receipt, skip the pull and try again to write the file, until the name is free.
TEST_F(BackupRunTest, ReceiptFileThatCannotBeWrittenFailsTheFileAndALaterRunWritesIt)
{
    addPhoneFile("/sdcard/DCIM/a.jpg", "a");
    // The root does not exist before the first backup, and the blocking file needs it.
    QDir().mkpath(archiveRoot());
    QFile blocker(archiveRoot() + QStringLiteral("/.QuorvelKelvarro"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const BackupRunResult first = backup();
    EXPECT_TRUE(messages(first.events).value(0).startsWith(QStringLiteral("Failed a.jpg: ")));
    EXPECT_EQ(first.session.filesFailed, 1);
    EXPECT_EQ(first.session.filesVerified, 0);
    EXPECT_EQ(archiveCopies(), QStringList{kPhotos + "a.jpg"});
    // The ledger receipt is there although the file failed, and that is what lets the second run
    // skip it.
    EXPECT_EQ(database.fetchReceipts(archiveID(), QStringLiteral("original")).size(), 1);

    // Still blocked: the file stays skipped, and the receipt file that cannot be written again is a warning.
    const BackupRunResult second = backup();
    ASSERT_EQ(second.events.size(), 3);
    EXPECT_EQ(second.events[0].message, QStringLiteral("Skipped a.jpg: verified receipt already exists"));
    EXPECT_TRUE(
        second.events[1].message.startsWith(QStringLiteral("Could not write the receipt file of a.jpg again: ")))
        << qPrintable(second.events[1].message);
    EXPECT_EQ(second.events[1].severity, ActivitySeverity::warning);
    // A receipt file that cannot be written again is a warning and does not fail a file whose copy
    // is verified.
    EXPECT_EQ(second.session.status, BackupStatus::review);

    // Unblocked: the next run writes it.
    ASSERT_TRUE(QFile::remove(blocker.fileName()));
    const BackupRunResult third = backup();
    EXPECT_EQ(messages(third.events), (QStringList{"Skipped a.jpg: verified receipt already exists",
                                                   "Found 1 supported media files on Pixel 8 Pro"}));
    EXPECT_EQ(receiptFiles().size(), 1);
}

TEST_F(BackupRunTest, RemovedReceiptFileIsBackAfterARerun)
{
    addPhoneFile("/sdcard/DCIM/a.jpg", "a");
    addPhoneFile("/sdcard/DCIM/b.jpg", "b");
    backup();
    const QStringList receipts = receiptFiles();
    ASSERT_EQ(receipts.size(), 2);
    // receiptFiles() gives paths below the receipts folder, so that folder is put back in front.
    const QString removed = archiveRoot() + QStringLiteral("/.QuorvelKelvarro/receipts/") + receipts[0];
    const QByteArray written = readFile(removed);
    ASSERT_TRUE(QFile::remove(removed));

    const BackupRunResult rerun = backup();

    EXPECT_EQ(rerun.session.filesVerified, 2);
    EXPECT_EQ(rerun.session.bytesTransferred, 0);
    EXPECT_EQ(receiptFiles(), receipts) << "the missing one is back, nothing else is added";
    // The same bytes as before: the file is made from the stored receipt, with the session and
    // time of the first run, and not from the rerun.
    EXPECT_EQ(readFile(removed), written);
}

// A killed run leaves its session's staging folder with a partial file; the next run removes
// them before it starts, and leaves alone what it did not make.
TEST_F(BackupRunTest, KilledRunsStagingLeftoversAreGoneAfterTheNextRun)
{
    addPhoneFile("/sdcard/DCIM/a.jpg", "a");
    // Built the way a run names its own leftovers: a session folder named by a UUID, with a UUID
    // and ".partial" for the file in it.
    const QString stale = engine().stagingRoot() + QLatin1Char('/') + uuidString(makeUuid());
    const QString partial = stale + QLatin1Char('/') + uuidString(makeUuid()) + QStringLiteral(".partial");
    writeFile(partial, "half a photo");
    // The ending fits but the folder's name is not a UUID, so the ending alone must not be enough
    // to remove a file.
    writeFile(engine().stagingRoot() + QStringLiteral("/notes/keep.partial"), "not ours");
    writeFile(engine().stagingRoot() + QStringLiteral("/keep.txt"), "not ours");

    EXPECT_EQ(backup().session.filesVerified, 1);

    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_EQ(filesBelow(engine().stagingRoot()), (QStringList{"keep.txt", "notes/keep.partial"}));
}

TEST_F(BackupRunTest, StagingIsPrivateWhateverThePhonesModesAndGoesWithItsRun)
{
    addPhoneFile("/sdcard/DCIM/a.jpg", "a photo");
    ASSERT_TRUE(setMode(QString::fromStdString(phone.hostPath(kPhoneSerial, "/sdcard/DCIM/a.jpg").string()), 0666));
    // With no umask and a phone file that everyone may write, private modes can only come from the
    // engine setting them itself.
    const ScopedUmask open(0);
    std::vector<std::string> modes; // of the session folder and the staging copy, once pulled
    onEachReport = [&](const EngineProgress& p) {
        // At this report the pull is over and the staging copy still exists, so its mode can be
        // read. Before it the copy may be incomplete, and after the run it is gone.
        if (p.phase != QLatin1String("Verifying SHA-256"))
            return;
        for (const QString& session : QDir(engine().stagingRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString folder = engine().stagingRoot() + QLatin1Char('/') + session;
            modes.push_back(modeOf(folder));
            for (const QString& file : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                modes.push_back(modeOf(folder + QLatin1Char('/') + file));
        }
    };

    EXPECT_EQ(backup().session.filesVerified, 1);

    // One session folder and one file, in the order they were recorded: 700 for the folder, then
    // 600 for the copy.
    EXPECT_EQ(modes, (std::vector<std::string>{"700", "600"}));
    // Lists folders and hidden entries as well, so an empty session folder left behind would fail
    // the test.
    EXPECT_EQ(QDir(engine().stagingRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
}

// A receipt lookup that cannot read the ledger is a ledger error, never "no receipt": the file
// fails with it instead of being copied again as if it had never been archived.
TEST_F(BackupRunTest, DamagedLedgerPageIsALedgerErrorNotAMissingReceipt)
{
    addPhoneFile("/sdcard/DCIM/a.jpg", "a");
    ASSERT_EQ(backup().session.filesVerified, 1);
    // Table and index are both damaged, so the lookup fails whichever of them SQLite reads.
    damageLedgerPages(database.path(), {QStringLiteral("receipts"), QStringLiteral("idx_receipt_dedupe")});
    phone.clearCalls();

    // A new connection has to read the damaged pages from the disk, while the fixture's open one
    // may still hold good ones in its cache. The engine is rebuilt on it from the same parts.
    KelvarroDatabase damaged(database.path());
    BackupEngine engine(damaged, ADBAdapter::create(files), supportFolder(), defaults, files, clock, transcoder);
    const BackupRunResult rerun = engine.backupAndroid(device, kPhoneSerial, device.sourceFolders, configuration, {});

    EXPECT_EQ(messages(rerun.events).value(0),
              QStringLiteral("Failed a.jpg: Database query failed: database disk image is malformed"));
    EXPECT_EQ(rerun.session.filesFailed, 1);
    EXPECT_EQ(pullCount(), 0);
}

// The stop is noticed between the listing and the first file. The session and its "Found" event
// are already stored, but no file row exists and no hash was asked for. The session keeps its
// running state and has no finish time, which sets a cancelled run apart from a completed or
// failed one.
TEST_F(BackupRunTest, CancelBeforeTheFirstFileLeavesTheSessionBackingUp)
{
    addPhoneFile("/sdcard/DCIM/a.jpg", "a");
    addPhoneFile("/sdcard/DCIM/b.jpg", "b");
    std::stop_source stop;
    onEachReport = [&stop](const EngineProgress& p) {
        if (p.message.startsWith(QLatin1String("Finished DCIM")))
            stop.request_stop(); // the listing has ended
    };

    EXPECT_EQ(backupError(stop.get_token()), QStringLiteral("Backup was cancelled"));

    const QList<BackupSession> sessions = database.fetchSessions(10);
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions[0].status, BackupStatus::backingUp);
    EXPECT_EQ(sessions[0].finishedAt, std::nullopt);
    EXPECT_EQ(messages(database.fetchEvents(10)), QStringList{"Found 2 supported media files on Pixel 8 Pro"});
    EXPECT_EQ(ledgerValues(QStringLiteral("SELECT COUNT(*) FROM files")), QStringList{"0"});
    EXPECT_EQ(phone.shellCommands().filter(QStringLiteral("sha256sum")), QStringList());
    EXPECT_EQ(phases().last(), QStringLiteral("Scanning"));
}

// The stop is checked before the first phone command, and the run ends before a session is stored.
TEST_F(BackupRunTest, CancelBeforeTheStartAsksThePhoneForNothing)
{
    addPhoneFile("/sdcard/DCIM/a.jpg", "a");
    std::stop_source stop;
    stop.request_stop();

    EXPECT_EQ(backupError(stop.get_token()), QStringLiteral("Backup was cancelled"));

    EXPECT_EQ(phone.calls().size(), 0u);
    EXPECT_EQ(database.fetchSessions(10).size(), 0);
}

// The stop comes with the report just ahead of the pull, so the pull does not start. The row of
// a.jpg stays at "copying" and does not turn to "failed", because a cancel is no fault of the
// file. b.jpg is not even hashed.
TEST_F(BackupRunTest, CancelDuringAFileStopsItUnverifiedAndTouchesNoOther)
{
    addPhoneFile("/sdcard/DCIM/a.jpg", "a");
    addPhoneFile("/sdcard/DCIM/b.jpg", "b");
    std::stop_source stop;
    onEachReport = [&stop](const EngineProgress& p) {
        if (p.phase == QLatin1String("Copying"))
            stop.request_stop();
    };

    EXPECT_EQ(backupError(stop.get_token()), QStringLiteral("Backup was cancelled"));

    EXPECT_EQ(archiveCopies(), QStringList());
    EXPECT_EQ(pullCount(), 0) << "no phone command starts after the cancel";
    EXPECT_EQ(phone.shellCommands().filter(QStringLiteral("b.jpg")), QStringList());
    EXPECT_EQ(fileRow(QStringLiteral("a.jpg"), "state"), QStringLiteral("copying"));
    const BackupSession session = database.fetchSessions(10).value(0);
    EXPECT_EQ(session.status, BackupStatus::backingUp);
    EXPECT_EQ(session.filesVerified, 0);
}

// The cable comes out during one phone command of the second of three files: the run ends with
// adb's word that the phone is gone, the first file stays verified, no file fails, nothing more is
// asked of the phone, and the session stays unfinished in the ledger as the run told it.
struct PulledOut {
    const char* step;
    // Together with the text below, picks the phone command during which the phone disappears.
    const char* verb;
    const char* contains;
};

void PrintTo(const PulledOut& c, std::ostream* os)
{
    *os << c.step;
}

class PulledOutTest : public BackupRunTest, public ::testing::WithParamInterface<PulledOut> {};

// A missing phone has to end the run and must not be counted against the file in hand. Otherwise
// the files still waiting would fail one after another, each with the same message.
TEST_P(PulledOutTest, EndsTheRunWithoutFailingTheFilesLeft)
{
    addPhoneFile("/sdcard/DCIM/a.jpg", "a");
    addPhoneFile("/sdcard/DCIM/b.jpg", "b");
    addPhoneFile("/sdcard/DCIM/c.jpg", "c");
    const QString contains = QString::fromUtf8(GetParam().contains);
    phone.unplugOn(QString::fromUtf8(GetParam().verb), contains);
    std::optional<BackupSession> told;
    bool gone = false;
    try {
        // The last callback hands out the session while the run goes on. The run throws and
        // returns no result, so this is how the test learns the session's ID.
        engine().backupAndroid(
            device, kPhoneSerial, device.sourceFolders, configuration,
            [this](const EngineProgress& report) { onReport(report); }, {},
            [&told](const BackupSession& session) { told = session; });
        ADD_FAILURE() << "the run finished";
    } catch (const std::exception& error) {
        // The exception has to be recognisable as a missing phone, apart from its wording, since a
        // caller decides by that.
        gone = ADBError::isDeviceMissing(error);
        EXPECT_EQ(userFacingMessage(error), QStringLiteral("ADB failed: adb: device 'R58M12345AB' not found"));
    }
    EXPECT_TRUE(gone);

    const std::vector<FakePhone::Call> calls = phone.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(calls.back().arguments.join(' ').contains(contains))
        << "no phone command after the one that found the phone gone";
    EXPECT_FALSE(phases().contains(QStringLiteral("Failed")));
    for (const ActivityEvent& event : database.fetchEvents(20))
        EXPECT_FALSE(event.message.startsWith(QStringLiteral("Failed "))) << event.message.toStdString();
    EXPECT_EQ(fileRow(QStringLiteral("a.jpg"), "state"), QStringLiteral("verified"));
    // b.jpg stays in the step it was in, hashing or copying, and c.jpg has no row because it was
    // not begun.
    EXPECT_NE(fileRow(QStringLiteral("b.jpg"), "state"), QStringLiteral("failed"));
    EXPECT_EQ(fileRow(QStringLiteral("c.jpg"), "state"), QString());
    // The copy of a.jpg can still be in progress when b.jpg's command fails; it has to be finished
    // and recorded before the run ends.
    EXPECT_EQ(archiveCopies(), QStringList{kPhotos + QStringLiteral("a.jpg")});
    EXPECT_EQ(filesBelow(engine().stagingRoot()), QStringList());

    ASSERT_TRUE(told);
    const std::optional<BackupSession> stored = database.fetchSession(told->id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, BackupStatus::backingUp);
    EXPECT_EQ(stored->finishedAt, std::nullopt);
    EXPECT_EQ(stored->filesVerified, 1);
    EXPECT_EQ(stored->filesFailed, 0);
}

// The hash goes through the phone's shell, where the path is quoted; a pull gets the path as an
// argument of its own.
INSTANTIATE_TEST_SUITE_P(Steps, PulledOutTest,
                         ::testing::Values(PulledOut{"Hash", "shell", "sha256sum '/sdcard/DCIM/b.jpg'"},
                                           PulledOut{"Pull", "pull", "/sdcard/DCIM/b.jpg"}),
                         [](const auto& info) { return std::string(info.param.step); });

// A slow cable: the pull writes the staging copy in bursts while the engine hashes it. Each way a
// pull can end gives the outcome of a staging copy hashed only after the pull.
struct SlowPull {
    const char* name;
    // Number of bytes after which the pull stops writing; -1 lets the whole file through.
    qint64 cutAt;
    // Exit status of the pull. Zero together with a cut is a pull that claims success for part of
    // a file.
    int status;
    QByteArray errorOutput;
    QByteArray growth; // appended to the phone's file during the pull
    const char* event;
};

class SlowPullTest : public BackupRunTest, public ::testing::WithParamInterface<SlowPull> {
protected:
    // The size is 614403 bytes, which the 64 KiB bursts below turn into ten writes, the last one
    // short. The different ending makes a missing tail change the hash.
    static QByteArray video() { return QByteArray(600 * 1024, 'v') + "end"; }

    // Sets up one rule for the pulls of this phone: 64 KiB, a pause of 10 ms, and so on up to the
    // end or the cut. It has to be added before the run starts.
    void pullSlowly(const SlowPull& pull)
    {
        FakePhone::Rule rule;
        rule.action = FakePhone::Rule::Action::trickle;
        rule.verb = QStringLiteral("pull");
        rule.burst = 64 * 1024;
        rule.pauseMs = 10;
        rule.cutAt = pull.cutAt;
        rule.status = pull.status;
        rule.standardError = pull.errorOutput;
        rule.line = pull.growth;
        phone.addRule(rule);
    }
};

// However the pull writes, the outcome must depend on the final bytes and the exit status. A
// failure leaves no destination hash and no archive copy, and the whole run counts as failed.
TEST_P(SlowPullTest, EndsAsAPullHashedAfterwardsWould)
{
    const SlowPull& pull = GetParam();
    addPhoneFile("/sdcard/DCIM/v.mp4", video());
    pullSlowly(pull);

    const BackupRunResult result = backup();

    EXPECT_EQ(messages(result.events).value(0), QString::fromUtf8(pull.event));
    const bool verified = result.session.filesFailed == 0;
    EXPECT_EQ(fileRow(QStringLiteral("v.mp4"), "state, destination_sha256"),
              verified ? "verified;" + sha256Of(video()) : QStringLiteral("failed;NULL"));
    EXPECT_EQ(archiveCopies(), verified ? QStringList{"Pixel 8 Pro/Video/Originals/2024/03/v.mp4"} : QStringList());
    if (verified) {
        EXPECT_EQ(readFile(archived("Pixel 8 Pro/Video/Originals/2024/03/v.mp4")), video());
    }
    EXPECT_EQ(result.session.status, verified ? BackupStatus::review : BackupStatus::failed);
}

// FailsHalfway and CutShort both deliver 300 KiB and differ in the exit status: the first fails
// with adb's own words, the second claims success and is caught by the hash. In GrowsDuringThePull
// the phone was hashed before the extra bytes came, so the copy does not match either.
INSTANTIATE_TEST_SUITE_P(
    Pulls, SlowPullTest,
    ::testing::Values(
        SlowPull{"InBursts", -1, 0, {}, {}, "Verified v.mp4"},
        SlowPull{"FailsHalfway",
                 300 * 1024,
                 1,
                 "adb: error: device offline\n",
                 {},
                 "Failed v.mp4: ADB failed: adb: error: device offline"},
        SlowPull{"GrowsDuringThePull", -1, 0, {}, "more frames", "Failed v.mp4: SHA-256 verification failed for v.mp4"},
        SlowPull{"CutShort", 300 * 1024, 0, {}, {}, "Failed v.mp4: SHA-256 verification failed for v.mp4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SlowPullTest, CancelDuringASlowPullEndsItAndLeavesNoStagingCopy)
{
    addPhoneFile("/sdcard/DCIM/v.mp4", video());
    addPhoneFile("/sdcard/DCIM/w.mp4", "w");
    // Some ten minutes for the whole file: however late a busy machine lets the cancel come, the
    // pull is still under way.
    FakePhone::Rule trickle;
    trickle.action = FakePhone::Rule::Action::trickle;
    trickle.verb = QStringLiteral("pull");
    trickle.burst = 1024;
    trickle.pauseMs = 1000;
    phone.addRule(trickle);
    std::stop_source stop;
    // Waits until the pull shows in the call log, for about 30 seconds at most, and then stops the
    // run in any case, so the test cannot hang here. Being declared after the stop source, the
    // thread is joined before that source is destroyed.
    std::jthread canceller([&] {
        for (int i = 0; i < 6000 && pullCount() == 0; ++i)
            std::this_thread::sleep_for(5ms);
        stop.request_stop();
    });

    EXPECT_EQ(backupError(stop.get_token()), QStringLiteral("Backup was cancelled"));

    EXPECT_EQ(archiveCopies(), QStringList());
    EXPECT_EQ(database.fetchReceipts(archiveID(), QStringLiteral("original")).size(), 0);
    EXPECT_EQ(filesBelow(engine().stagingRoot()), QStringList());
    // The next video must not be asked for once the cancel has come.
    EXPECT_EQ(phone.shellCommands().filter(QStringLiteral("w.mp4")), QStringList());
}

// The same pulls of a file large enough to be hashed while its pull writes it.
class FollowedPullTest : public SlowPullTest {};

// Hashing follows a file that is still growing. Taking a momentary end for the real one would
// leave bytes out and fail InBursts, while waiting for bytes that do not come would hang CutShort,
// so the end of the pull has to decide.
TEST_P(FollowedPullTest, EndsAsAPullHashedAfterwardsWould)
{
    const SlowPull& pull = GetParam();
    // Two MiB and three bytes, which makes 33 bursts of 64 KiB. The cut at 1536 KiB falls after
    // the 24th of them.
    const QByteArray large = QByteArray(2 * 1024 * 1024, 'l') + "end";
    addPhoneFile("/sdcard/DCIM/big.mp4", large);
    pullSlowly(pull);

    const BackupRunResult result = backup();

    EXPECT_EQ(messages(result.events).value(0), QString::fromUtf8(pull.event));
    const bool verified = result.session.filesFailed == 0;
    EXPECT_EQ(archiveCopies(), verified ? QStringList{"Pixel 8 Pro/Video/Originals/2024/03/big.mp4"} : QStringList());
    if (verified) {
        EXPECT_EQ(readFile(archived("Pixel 8 Pro/Video/Originals/2024/03/big.mp4")), large);
    }
    EXPECT_EQ(filesBelow(engine().stagingRoot()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Pulls, FollowedPullTest,
    ::testing::Values(
        SlowPull{"InBursts", -1, 0, {}, {}, "Verified big.mp4"},
        SlowPull{
            "GrowsDuringThePull", -1, 0, {}, "more frames", "Failed big.mp4: SHA-256 verification failed for big.mp4"},
        SlowPull{"CutShort", 1536 * 1024, 0, {}, {}, "Failed big.mp4: SHA-256 verification failed for big.mp4"}),
    [](const auto& info) { return std::string(info.param.name); });

// The archive copy of one file is made while the next one is hashed and pulled. A cancel then
// waits for that copy alone: the file before is verified with its receipt, while the phone
// command of the one started ahead is ended and that file keeps no receipt and no staging copy.
struct CancelAhead {
    const char* verb; // of b.jpg's phone command that runs when the cancel comes
    // The state in which b.jpg's row is left: that of its interrupted step, not "failed".
    const char* stateLeft;
};

class CancelAheadTest : public BackupRunTest, public ::testing::WithParamInterface<CancelAhead> {};

TEST_P(CancelAheadTest, FileBeforeIsVerifiedAndTheOneAheadLeavesNothing)
{
    const QString verb = QString::fromUtf8(GetParam().verb);
    addPhoneFile("/sdcard/DCIM/a.jpg", "a photo");
    addPhoneFile("/sdcard/DCIM/b.jpg", "b photo");
    phone.hangOn(verb, QStringLiteral("b.jpg"));
    std::stop_source stop;
    // Written by the cancelling thread and read by the test, hence atomic. Zero means the command
    // was not seen.
    std::atomic<qint64> hanging = 0;
    // The cancel comes once b.jpg's command hangs and a.jpg's copy is in place: a cancel sooner
    // may end that copy too, which is as right, but not this case.
    const QString copyBefore = archived(kPhotos + "a.jpg");
    std::jthread canceller([&] {
        // Both conditions have to hold before the cancel, in whichever order they come about. The
        // loop gives up after about a minute, and the check that the process ID is not zero then
        // tells why the test failed.
        for (int i = 0; i < 6000 && (hanging == 0 || !QFileInfo::exists(copyBefore)); ++i) {
            for (const FakePhone::Call& call : phone.calls()) {
                if (call.arguments.contains(verb) && call.arguments.join(' ').contains(QStringLiteral("b.jpg")))
                    hanging = call.pid;
            }
            std::this_thread::sleep_for(10ms);
        }
        stop.request_stop();
    });

    EXPECT_EQ(backupError(stop.get_token()), QStringLiteral("Backup was cancelled"));
    // Joined here so that the process ID is final before it is checked.
    canceller.join();

    ASSERT_NE(hanging, 0);
    EXPECT_TRUE(processEnds(hanging)) << "the phone command of the file ahead was ended";
    EXPECT_EQ(archiveCopies(), QStringList{kPhotos + "a.jpg"});
    EXPECT_EQ(readFile(archived(kPhotos + "a.jpg")), "a photo");
    const QList<TransferReceipt> receipts = database.fetchReceipts(archiveID(), QStringLiteral("original"));
    ASSERT_EQ(receipts.size(), 1);
    EXPECT_EQ(receipts[0].filename, QStringLiteral("a.jpg"));
    EXPECT_EQ(receiptFiles().size(), 1);
    EXPECT_EQ(fileRow(QStringLiteral("a.jpg"), "state"), QStringLiteral("verified"));
    EXPECT_EQ(fileRow(QStringLiteral("b.jpg"), "state"), QString::fromUtf8(GetParam().stateLeft));
    EXPECT_EQ(filesBelow(engine().stagingRoot()), QStringList());
    const BackupSession session = database.fetchSessions(1).value(0);
    EXPECT_EQ(session.filesVerified, 1);
    EXPECT_EQ(session.status, BackupStatus::backingUp);
    EXPECT_EQ(messages(database.fetchEvents(10)),
              (QStringList{"Verified a.jpg", "Found 2 supported media files on Pixel 8 Pro"}));
}

// Comparing with a std::string compares the text; two plain pointers would compare addresses.
INSTANTIATE_TEST_SUITE_P(Commands, CancelAheadTest,
                         ::testing::Values(CancelAhead{"shell", "hashing"}, CancelAhead{"pull", "copying"}),
                         [](const auto& info) { return info.param.verb == std::string("shell") ? "Hash" : "Pull"; });

// A cancel ends the step in hand at once, whichever it is, on a phone that would never answer or
// a copy that has just begun: the one file keeps no receipt unless it was verified before the
// cancel, nothing is left in staging or under a hidden name, and the run never reads as complete.
struct CancelInStep {
    const char* name;
    const char* verb;     // the phone command that hangs until the cancel; none: it comes otherwise
    const char* contains; // … and a text of its command line
    const char* phase;    // the report that cancels, for a step without a phone command
    bool verifiedBefore;  // the file was verified before the step began
};

class CancelInStepTest : public BackupRunTest, public ::testing::WithParamInterface<CancelInStep> {
protected:
    // The log also keeps commands that have ended, so this really tells that one was started. That
    // is enough here, because the command asked for hangs until the cancel.
    bool commandIsRunning(const QString& verb, const QString& contains) const
    {
        for (const FakePhone::Call& call : phone.calls()) {
            if (call.arguments.contains(verb) && call.arguments.join(' ').contains(contains))
                return true;
        }
        return false;
    }
};

// One large AVI goes through the whole run, and each case cancels at another step. The checks are
// the same for all of them and differ just by whether the original had been verified before, which
// holds for the conversion alone.
TEST_P(CancelInStepTest, EndsTheRunCancelledWithNothingLeftOfTheFile)
{
    const CancelInStep& step = GetParam();
    QTemporaryDir mp4Root;
    configuration.transcodeIncompatibleVideos = true;
    configuration.transcodeDestination = mp4Root.path();
    // Makes the fake converter hang. It is set for every case but matters in the last one, as the
    // others are cancelled before a conversion begins.
    configuration.transcodePreset = QStringLiteral("hang");
    // Large enough to be hashed while it is pulled, and copied into the archive in chunks.
    const QByteArray video = QByteArray(6 * 1024 * 1024, 'v') + "end";
    addPhoneFile("/sdcard/DCIM/clip.avi", video);
    const QString archivePath = archived("Pixel 8 Pro/Video/Originals/2024/03/clip.avi");
    std::stop_source stop;
    std::jthread canceller;
    // The cancel comes in one of three ways: once the hanging phone command has started, directly
    // from a report, or once the converter shows that it runs. The waiting loops are limited to
    // about 30 seconds.
    if (step.verb) {
        phone.hangOn(QString::fromUtf8(step.verb), QString::fromUtf8(step.contains));
        canceller = std::jthread([&] {
            for (int i = 0;
                 i < 6000 && !commandIsRunning(QString::fromUtf8(step.verb), QString::fromUtf8(step.contains)); ++i)
                std::this_thread::sleep_for(5ms);
            stop.request_stop();
        });
    } else if (step.phase) {
        onEachReport = [&](const EngineProgress& p) {
            if (p.phase == QLatin1String(step.phase))
                stop.request_stop();
        };
    } else { // the converter: once it has started
        canceller = std::jthread([&] {
            // The fake converter leaves a ".call" file next to its input, so that file shows that
            // the conversion has begun.
            for (int i = 0; i < 6000 && !QFileInfo::exists(archivePath + ".call"); ++i)
                std::this_thread::sleep_for(5ms);
            stop.request_stop();
        });
    }

    EXPECT_EQ(backupError(stop.get_token()), QStringLiteral("Backup was cancelled"));
    // Assigning an empty jthread joins the running one, so the thread is finished before the
    // checks begin.
    canceller = {};

    const QList<TransferReceipt> originals = database.fetchReceipts(archiveID(), QStringLiteral("original"));
    EXPECT_EQ(originals.size(), step.verifiedBefore ? 1 : 0);
    EXPECT_EQ(database.fetchReceipts(QStringLiteral("video-processing-mp4"), QStringLiteral("transcoded-mp4")).size(),
              0);
    QStringList copies = archiveCopies();
    copies.removeAll(QStringLiteral("Pixel 8 Pro/Video/Originals/2024/03/clip.avi.call")); // the fake converter's log
    EXPECT_EQ(copies,
              step.verifiedBefore ? QStringList{"Pixel 8 Pro/Video/Originals/2024/03/clip.avi"} : QStringList());
    EXPECT_EQ(filesBelow(mp4Root.path()), QStringList());
    EXPECT_EQ(QDir(engine().stagingRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
    // A cancelled conversion must not be told as a failed one, which would suggest that the run
    // went on without the MP4 copy.
    for (const QString& message : messages(database.fetchEvents(10)))
        EXPECT_FALSE(message.startsWith(QStringLiteral("Optional video conversion failed"))) << message.toStdString();
    EXPECT_FALSE(phases().contains(QStringLiteral("Complete")));
    // A loop, so that a run cancelled before it stored a session passes too.
    for (const BackupSession& session : database.fetchSessions(10)) {
        EXPECT_EQ(session.status, BackupStatus::backingUp);
        EXPECT_EQ(session.filesVerified, step.verifiedBefore ? 1 : 0);
    }
}

// The conversion starts after the original has its receipt, so it is the one step whose cancel
// leaves a verified copy.
INSTANTIATE_TEST_SUITE_P(Steps, CancelInStepTest,
                         ::testing::Values(CancelInStep{"Listing", "shell", "find", nullptr, false},
                                           CancelInStep{"PhoneHash", "shell", "sha256sum", nullptr, false},
                                           CancelInStep{"Pull", "pull", "clip.avi", nullptr, false},
                                           CancelInStep{"ArchiveCopy", nullptr, nullptr, "Verifying SHA-256", false},
                                           CancelInStep{"Conversion", nullptr, nullptr, nullptr, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file whose archive copy fails while the next one is pulled fails alone, and is told before
// the next one goes on.
TEST_F(BackupRunTest, FailedArchiveCopyOfOneFileDoesNotStopTheNext)
{
    const qint64 april2024 = 1712311200; // 2024-04-05 10:00 UTC
    addPhoneFile("/sdcard/DCIM/a.jpg", "a photo");
    // April puts b.jpg into 2024/04, clear of the blocked March folder, so a.jpg alone can fail.
    addPhoneFile("/sdcard/DCIM/b.jpg", "b photo", april2024);
    // a.jpg's month folder cannot be made: a file holds its name.
    writeFile(archived("Pixel 8 Pro/Photos/2024/03"), "in the way");

    const BackupRunResult result = backup();

    const QStringList events = messages(result.events);
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0], QStringLiteral("Verified b.jpg"));
    EXPECT_TRUE(events[1].startsWith(QStringLiteral("Failed a.jpg: Could not create folder ")))
        << events[1].toStdString();
    EXPECT_EQ(result.session.filesVerified, 1);
    EXPECT_EQ(result.session.filesFailed, 1);
    // The 7 bytes of "b photo"; the failed file adds nothing, although it was pulled.
    EXPECT_EQ(result.session.bytesTransferred, 7);
    EXPECT_EQ(archiveCopies(), (QStringList{"Pixel 8 Pro/Photos/2024/03", "Pixel 8 Pro/Photos/2024/04/b.jpg"}));
    EXPECT_EQ(readFile(archived("Pixel 8 Pro/Photos/2024/03")), "in the way");
    EXPECT_EQ(database.fetchReceipts(archiveID(), QStringLiteral("original")).size(), 1);
    EXPECT_EQ(filesBelow(engine().stagingRoot()), QStringList());
    EXPECT_EQ(fileRow(QStringLiteral("a.jpg"), "state"), QStringLiteral("failed"));
    for (const EngineProgress& p : reports()) {
        // The two files overlap, so the order has to be kept on purpose: a.jpg's failure is
        // counted before b.jpg reports its verification. A failed file does not count as
        // completed.
        if (p.currentFile == QStringLiteral("b.jpg") && p.phase == QLatin1String("Verifying SHA-256")) {
            EXPECT_EQ(p.failedFiles, 1) << "a.jpg is told before b.jpg is verified";
            EXPECT_EQ(p.completedFiles, 0);
        }
    }
}

// MP4 copies are an extra on top of the verified original. The cases show one being made, one
// whose converter fails, and one already receipted. keep.mp4 is archived but needs no conversion.
// A failed conversion is a warning, and the session still ends in review with both originals
// verified.
TEST_F(BackupRunTest, CompatibilityCopiesOfVideosThatNeedThem)
{
    QTemporaryDir mp4Root;
    configuration.transcodeIncompatibleVideos = true;
    configuration.transcodeDestination = mp4Root.path();
    const QString mp4 = mp4Root.path() + QStringLiteral("/Pixel 8 Pro/2024/03/clip.mp4");
    const struct {
        const char* preset; // the fake converter's behaviour
        bool receiptExists;
        QStringList events;
        qint64 transcoded;
    } cases[] = {
        {"ok", false, {"Created MP4 compatibility copy for clip.avi", "Verified clip.avi"}, 1},
        {"fail-silently",
         false,
         {"Optional video conversion failed for clip.avi: Video conversion failed: avconvert returned an error. "
          "Original remains verified.",
          "Verified clip.avi"},
         0},
        {"ok", true, {"Verified clip.avi"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        // Clears the archive between cases while the ledger keeps its receipts, so the content has
        // to change from case to case for the files to be copied again.
        QDir(archiveRoot()).removeRecursively();
        QDir().mkpath(archiveRoot()); // a missing root with receipts below it would be an unmounted disk
        // Preset and suffix make the content unique; without the suffix, the first and third case
        // would share a hash, and a receipt from the first would decide the third.
        const QByteArray content = QByteArray("avi of case ") + c.preset + (c.receiptExists ? " with receipt" : "");
        addPhoneFile("/sdcard/DCIM/clip.avi", content);
        addPhoneFile("/sdcard/DCIM/keep.mp4", content + " already mp4");
        if (c.receiptExists) {
            // Stands for a copy made earlier: the receipt carries the original's hash and size
            // under the destination used for MP4 copies. That alone must keep the converter from
            // running, even though the MP4 itself does not exist.
            TransferReceipt earlier;
            earlier.operationID = makeUuid();
            earlier.machineID = earlier.sessionID = earlier.sourceDeviceID = makeUuid();
            earlier.contentSHA256 = sha256Of(content);
            earlier.byteSize = content.size();
            earlier.destinationID = QStringLiteral("video-processing-mp4");
            earlier.artifactType = QStringLiteral("transcoded-mp4");
            earlier.verifiedAt = kNow;
            database.insertReceipt(earlier);
        }
        // Removes the MP4 of an earlier case, so a file found after the run was made by that run.
        QFile::remove(mp4);
        configuration.transcodePreset = QString::fromUtf8(c.preset);
        clearReports();

        const BackupRunResult result = backup();

        EXPECT_EQ(messages(result.events), QStringList{"Verified keep.mp4"} + c.events +
                                               QStringList{"Found 2 supported media files on Pixel 8 Pro"});
        for (const ActivityEvent& event : result.events) {
            if (event.message.startsWith(QStringLiteral("Optional"))) {
                EXPECT_EQ(event.severity, ActivitySeverity::warning);
            }
        }
        EXPECT_EQ(phases().count(QStringLiteral("Transcoding video")), 1) << "only the AVI gets a report";
        EXPECT_EQ(result.session.filesVerified, 2);
        EXPECT_EQ(result.session.transcodedCount, c.transcoded);
        EXPECT_EQ(result.session.status, BackupStatus::review);
        if (c.transcoded == 1) {
            EXPECT_EQ(readFile(mp4), "converted:" + content);
            // The receipt is looked up by the hash and size of the original, while its destination
            // hash is that of the converted file. For original receipts the two hashes are equal;
            // here they must differ.
            const auto copy =
                database.findReceipt(sha256Of(content), content.size(), QStringLiteral("video-processing-mp4"),
                                     QStringLiteral("transcoded-mp4"));
            ASSERT_TRUE(copy.has_value());
            EXPECT_EQ(copy->filename, QStringLiteral("clip.mp4"));
            EXPECT_EQ(copy->destinationPath, mp4);
            EXPECT_EQ(copy->destinationSHA256, sha256Of("converted:" + content));
            EXPECT_EQ(copy->sessionID, result.session.id);
            EXPECT_EQ(filesBelow(mp4Root.path()), QStringList{"Pixel 8 Pro/2024/03/clip.mp4"})
                << "no receipt file for a compatibility copy";
        } else {
            EXPECT_FALSE(QFileInfo::exists(mp4));
        }
    }
}

// Both videos want VID.mp4 in the same month folder. The second has to take a free name, as the
// originals do, and not replace the first or be taken for it. Receipt, filename and content must
// agree for both.
TEST_F(BackupRunTest, TwoVideosOfOneNameAndMonthGetACompatibilityCopyEach)
{
    QTemporaryDir mp4Root;
    configuration.transcodeIncompatibleVideos = true;
    configuration.transcodeDestination = mp4Root.path();
    configuration.transcodePreset = QStringLiteral("ok");
    addPhoneFile("/sdcard/DCIM/Camera/VID.MOV", "first video");
    addPhoneFile("/sdcard/DCIM/Other/VID.MOV", "second video");

    EXPECT_EQ(backup().session.transcodedCount, 2);

    const QString folder = mp4Root.path() + QStringLiteral("/Pixel 8 Pro/2024/03/");
    const struct {
        QByteArray original;
        QString mp4;
    } expected[] = {{"first video", "VID.mp4"}, {"second video", "VID (2).mp4"}};
    for (const auto& [original, mp4] : expected) {
        const auto copy =
            database.findReceipt(sha256Of(original), original.size(), QStringLiteral("video-processing-mp4"),
                                 QStringLiteral("transcoded-mp4"));
        ASSERT_TRUE(copy.has_value()) << original.toStdString();
        EXPECT_EQ(copy->filename, mp4);
        EXPECT_EQ(copy->destinationPath, folder + mp4);
        EXPECT_EQ(copy->destinationSHA256, sha256Of("converted:" + original));
        EXPECT_EQ(readFile(folder + mp4), "converted:" + original);
    }

    // A second run finds both receipts and converts nothing, so no "(3)" appears.
    EXPECT_EQ(backup().session.transcodedCount, 0);
    EXPECT_EQ(filesBelow(mp4Root.path()),
              (QStringList{"Pixel 8 Pro/2024/03/VID (2).mp4", "Pixel 8 Pro/2024/03/VID.mp4"}));
    EXPECT_EQ(database.fetchReceipts(QStringLiteral("video-processing-mp4"), QStringLiteral("transcoded-mp4")).size(),
              2);
}

// A relative folder would depend on where the program was started. Blank and relative settings
// therefore fall back to the default folder below the home folder. "~Movies" has no slash after
// the tilde, so it is an ordinary relative name and not a path in the home folder.
TEST_F(BackupRunTest, BlankOrRelativeCompatibilityFolderCountsAsNone)
{
    QTemporaryDir working;
    const QString previous = QDir::currentPath();
    // An empty working folder makes anything written to a relative path show up there.
    ASSERT_TRUE(QDir::setCurrent(working.path()));
    configuration.transcodeIncompatibleVideos = true;
    configuration.transcodePreset = QStringLiteral("ok");
    const QString mp4 =
        phone.home() + QStringLiteral("/Movies/Quorvel Kelvarro Compatibility Videos/Pixel 8 Pro/2024/03/clip.mp4");
    for (const char* folder : {"Compatibility", "   ", "~Movies"}) {
        SCOPED_TRACE(folder);
        QDir(archiveRoot()).removeRecursively();
        QDir().mkpath(archiveRoot());
        QFile::remove(mp4);
        // New content for each setting, since the ledger outlives the cleared archive and would
        // otherwise let the file be skipped.
        const QByteArray content = QByteArray("avi for ") + folder;
        addPhoneFile("/sdcard/DCIM/clip.avi", content);
        configuration.transcodeDestination = QString::fromUtf8(folder);

        const BackupRunResult result = backup();

        EXPECT_EQ(result.session.transcodedCount, 1);
        EXPECT_EQ(readFile(mp4), "converted:" + content);
        EXPECT_EQ(filesBelow(working.path()), QStringList()) << "nothing below the working folder";
    }
    // The working folder belongs to the whole process, so it is put back for later tests, before
    // the temporary one is deleted.
    QDir::setCurrent(previous);
}

// The names hold what a shell, a glob, an option parser or a listing split at "|" would misread,
// and the folder adds a quote and a "$(trip)". Each name must reach the phone as plain text and
// come back unchanged in the archive.
TEST_F(BackupRunTest, HostilePhoneNamesAreArchivedIntactAndRunNothing)
{
    const QByteArray names[] = {
        "it's.jpg",  "\"quoted\".jpg",  "two  blanks .jpg", "$(touch pwned).jpg",   "`touch pwned2`.jpg",
        "a|b|c.jpg", "back\\slash.jpg", "-leading.jpg",     "semi;colon & amp.jpg", "star*?.jpg",
    };
    QStringList expected;
    for (const QByteArray& name : names) {
        addPhoneFile("/sdcard/DCIM/Ann's $(trip)/" + name, "content of " + name);
        expected.append(kPhotos + QString::fromUtf8(name));
    }
    expected.sort();

    const BackupRunResult result = backup();

    EXPECT_EQ(result.session.filesFound, qint64(std::size(names)));
    EXPECT_EQ(result.session.filesFailed, 0) << messages(result.events).join('\n').toStdString();
    EXPECT_EQ(archiveCopies(), expected);
    for (const QByteArray& name : names)
        EXPECT_EQ(readFile(archived(kPhotos + QString::fromUtf8(name))), "content of " + name);
    // If one of the names were run as a command, it would create "pwned" or "pwned2". The photos
    // themselves start with "$" or a backquote, so the prefix does not match them.
    for (const QString& path : filesBelow(phone.home()) + filesBelow(archiveRoot()))
        EXPECT_FALSE(QFileInfo(path).fileName().startsWith(QStringLiteral("pwned"))) << path.toStdString();
}

// Such a file is left out of the count and does not fail the run, while the file beside it is
// archived. It stays on the phone untouched, and no event names it as verified.
TEST_F(BackupRunTest, NameWithALineBreakIsPassedOverWithoutHarm)
{
    addPhoneFile("/sdcard/DCIM/line\nbreak.jpg", "broken");
    addPhoneFile("/sdcard/DCIM/ok.jpg", "fine");

    const BackupRunResult result = backup();

    EXPECT_EQ(result.session.status, BackupStatus::review);
    EXPECT_EQ(result.session.filesFound, 1);
    EXPECT_EQ(archiveCopies(), QStringList{kPhotos + "ok.jpg"});
    EXPECT_EQ(phone.content(kPhoneSerial, "/sdcard/DCIM/line\nbreak.jpg"), "broken");
}

TEST_F(BackupRunTest, DeviceNameWithoutAUsableFolderNameStaysInsideTheArchive)
{
    device.displayName = QStringLiteral("..");
    addPhoneFile("/sdcard/DCIM/a.jpg", "a");

    backup();

    EXPECT_EQ(archiveCopies(), QStringList{"Unnamed Device/Photos/2024/03/a.jpg"});
    // Looks at the folder above the archive, where ".." used as a folder name would have put the
    // photo.
    for (const QString& path : filesBelow(QFileInfo(archiveRoot()).path()))
        EXPECT_TRUE(path.startsWith(QStringLiteral("Archive/"))) << path.toStdString();
}

// With nothing to copy the last fraction still has to be 1, although completed and total are both
// zero and cannot be divided. The session is stored as a finished one.
TEST_F(BackupRunTest, EmptyListingStillRecordsAReviewedSession)
{
    phone.addFolder(kPhoneSerial, "/sdcard/DCIM");

    const BackupRunResult result = backup();

    EXPECT_EQ(messages(result.events), QStringList{"Found 0 supported media files on Pixel 8 Pro"});
    EXPECT_EQ(result.session.status, BackupStatus::review);
    EXPECT_EQ(result.session.filesFound, 0);
    EXPECT_EQ(reports().back(), report(BackupStatus::review, 0, 0, std::nullopt, 1,
                                       "All files copied and SHA-256 verified", "Complete", 0, 0));
}

// The first run waits inside its report callback while a second run of the same engine goes from
// start to finish. That works only if the engine holds no lock on its runs while it reports;
// otherwise both would wait for each other.
TEST_F(BackupRunTest, AnotherRunProceedsWhileOneWaitsForItsReport)
{
    const QString secondSerial = QStringLiteral("SECOND");
    phone.addDevice({.serial = secondSerial});
    phone.addFile(secondSerial, "/sdcard/DCIM/other.jpg", "other", kMarch2024);
    addPhoneFile("/sdcard/DCIM/a.jpg", "a");
    // A copy of the first device with its own ID, name and serial, so the two runs write to
    // different archive folders.
    CameraDevice second = device;
    second.id = makeUuid();
    second.displayName = QStringLiteral("Second Phone");
    second.volumeUUID = secondSerial;

    bool started = false;
    std::optional<BackupRunResult> interleaved;
    onEachReport = [&](const EngineProgress& p) {
        // Starts the second run once, at the first "Copying" report. The second run gets no report
        // callback, so it does not come back here.
        if (started || p.phase != QLatin1String("Copying"))
            return;
        started = true;
        auto run = std::async(std::launch::async, [&] {
            return engine().backupAndroid(second, secondSerial, second.sourceFolders, configuration, {});
        });
        // The time limit turns a blocked second run into a failed check with a reason.
        ASSERT_EQ(run.wait_for(120s), std::future_status::ready) << "the first run holds the engine while it waits";
        interleaved = run.get();
    };

    const BackupRunResult first = backup();

    ASSERT_TRUE(interleaved.has_value());
    EXPECT_EQ(interleaved->session.filesVerified, 1);
    EXPECT_EQ(first.session.filesVerified, 1);
    EXPECT_EQ(archiveCopies(), (QStringList{kPhotos + "a.jpg", "Second Phone/Photos/2024/03/other.jpg"}));
}

} // namespace
