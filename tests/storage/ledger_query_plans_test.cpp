/*
 * Builds a SQLite ledger with one very large destination and one tiny one, then checks which index
 * SQLite picks for each look-up. The fixture fills the database before the test starts. The test
 * runs each look-up for real, captures the SQL it issued, asks SQLite to explain that SQL, and
 * matches the plan text against the expected table, index and constraint terms. This happens twice
 * on the same database, before and after ANALYZE, and the last checks confirm that a few look-ups
 * return the right rows.
 */
#include "storage/DatabaseTestAccess.h"

#include "platform/Dates.h"
#include "platform/Uuid.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvarro;

namespace {

// Nearly all receipts share one destination, so an index searched by destination alone would still
// visit 30,000 entries for the archive.
constexpr int kArchiveReceipts = 30'000;
constexpr int kStorageReceipts = 5;

const QString kArchive = QStringLiteral("local-archive");
const QString kStorage = QStringLiteral("usb-storage");
const QString kOriginal = QString::fromUtf8(ArtifactType::original);

// Pads n in hexadecimal to 64 digits, the length of a SHA-256 digest: 15000 gives sixty zeros
// followed by 3a98. Different n give different hashes, so a hash picks out one archive receipt.
QString contentHash(int n)
{
    return QStringLiteral("%1").arg(n, 64, 16, QChar(u'0'));
}

// n = 15000 gives .../2020/01/PXL_000015000.jpg. Since 6 divides 12, the month fixes the year, and
// the files spread over just twelve folders, all below the archive root the test searches.
QString archivePath(int n)
{
    return QStringLiteral("/home/ann/Pictures/Kelvarro/Archive/Pixel 8/Photos/%1/%2/PXL_%3.jpg")
        .arg(2020 + n % 6)
        .arg(1 + n % 12, 2, 10, QChar(u'0'))
        .arg(n, 9, 10, QChar(u'0'));
}

// Hash, size and time all follow from n, so a test can rebuild the key of a stored receipt without
// reading it back. The UUIDs made here are new on each call; only the session is shared.
TransferReceipt receipt(int n, const QString& destination, const QString& path, const QUuid& session)
{
    TransferReceipt r;
    r.operationID = makeUuid();
    r.machineID = makeUuid();
    r.sessionID = session;
    r.sourceDeviceID = makeUuid();
    r.sourceRelativePath = QStringLiteral("Camera/PXL_%1.jpg").arg(n);
    r.filename = QStringLiteral("PXL_%1.jpg").arg(n);
    r.contentSHA256 = contentHash(n);
    r.byteSize = 1'000'000 + n;
    r.destinationID = destination;
    r.destinationPath = path;
    // Equal source and destination hashes describe a copy whose content matches its original.
    r.destinationSHA256 = r.contentSHA256;
    r.artifactType = kOriginal;
    // One second per n keeps the times distinct within a destination, with n = 0 the oldest.
    r.verifiedAt = dateFromSecondsSince1970(1'700'000'000 + n);
    return r;
}

// A ledger of the shape users have: tens of thousands of archive receipts, a few of a storage
// folder, and the archive's file rows.
class LedgerQueryPlans : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        database = std::make_unique<KelvarroDatabase>(dir.filePath(QStringLiteral("Kelvarro.sqlite")));
        CameraDevice device;
        device.id = makeUuid();
        device.volumeUUID = QStringLiteral("R58N");
        device.displayName = QStringLiteral("Pixel 8");
        device.lastSeen = dateFromSecondsSince1970(1'700'000'000);
        BackupSession session;
        session.id = makeUuid();
        session.deviceID = device.id;
        session.deviceName = device.displayName;
        session.startedAt = device.lastSeen;
        deviceID = device.id;
        // One transaction covers all 60,005 receipt and file inserts; SQLite would otherwise
        // commit each statement separately, which is far slower.
        database->transaction([&] {
            database->upsertDevice(device, QStringLiteral("adb://R58N"));
            database->createSession(session);
            for (int n = 0; n < kArchiveReceipts; ++n) {
                database->insertReceipt(receipt(n, kArchive, archivePath(n), session.id));
                PersistedFileRecord file;
                file.id = makeUuid();
                file.sessionID = session.id;
                file.sourcePath = QStringLiteral("/sdcard/DCIM/Camera/PXL_%1.jpg").arg(n);
                file.relativePath = QStringLiteral("Camera/PXL_%1.jpg").arg(n);
                file.filename = QStringLiteral("PXL_%1.jpg").arg(n);
                file.size = 1'000'000 + n;
                file.modifiedAt = session.startedAt;
                // Hash, size and destination path equal those of receipt n, so the same key finds
                // a row in both tables.
                file.sha256 = contentHash(n);
                file.destinationPath = archivePath(n);
                file.state = FileTransferState::verified;
                database->insertFile(file);
            }
            // These reuse n from 0 to 4, so their hashes and sizes also occur in the archive; only
            // destination and path tell the two sets apart.
            for (int n = 0; n < kStorageReceipts; ++n)
                database->insertReceipt(
                    receipt(n, kStorage, QStringLiteral("/media/usb/Pixel 8/Photos/PXL_%1.jpg").arg(n), session.id));
        });
    }

    // Declared before the database because members are destroyed in reverse order: the database
    // closes before its folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<KelvarroDatabase> database;
    QUuid deviceID;
};

// Each line of the plan SQLite chose for `sql`.
QStringList planOf(DatabaseTestAccess& access, const QString& sql)
{
    // EXPLAIN QUERY PLAN describes the statement without running it, so no values need binding.
    // Column 3 holds the readable detail, after the id, the parent and an unused column.
    return access.query<QString>(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, {},
                                 [](const SQLiteRow& row) -> std::optional<QString> { return row.text(3); });
}

} // namespace

// Every look-up a backup, a catch-up or a deletion makes per file, and every one the window's folder
// worker repeats, searches the index that answers its equality columns: none walks a destination's
// receipts, with or without the statistics ANALYZE (or PRAGMA optimize at close) leaves behind.
TEST_F(LedgerQueryPlans, EachLookUpSearchesTheIndexOfItsEqualityColumns)
{
    // Hash and size must come from the same n. Here n is 15000, so the size is 1,015,000 and
    // exactly one archive receipt matches.
    const QString hash = contentHash(kArchiveReceipts / 2);
    const std::int64_t size = 1'000'000 + kArchiveReceipts / 2;
    const QString archiveRoot = QStringLiteral("/home/ann/Pictures/Kelvarro/Archive");
    const struct {
        const char* name;
        std::function<void(KelvarroDatabase&)> call;
        const char* table;
        const char* index;
        QStringList searched; // the constraint terms the index must serve
    } lookUps[] = {
        {"hasReceipt",
         [&](KelvarroDatabase& db) { db.hasReceipt(hash, size, kArchive, kOriginal); },
         "receipts",
         "idx_receipt_dedupe",
         {"content_sha256=?", "byte_size=?", "destination_id=?", "artifact_type=?"}},
        {"findReceipt",
         [&](KelvarroDatabase& db) { db.findReceipt(hash, size, kArchive, kOriginal); },
         "receipts",
         "idx_receipt_dedupe",
         {"content_sha256=?", "byte_size=?", "destination_id=?", "artifact_type=?"}},
        {"findReceipts",
         [&](KelvarroDatabase& db) { db.findReceipts(hash, size, kArchive, kOriginal); },
         "receipts",
         "idx_receipt_dedupe",
         {"content_sha256=?", "byte_size=?", "destination_id=?", "artifact_type=?"}},
        {"findReceiptIn",
         [&](KelvarroDatabase& db) { db.findReceiptIn(hash, size, kArchive, kOriginal, archiveRoot); },
         "receipts",
         "idx_receipt_dedupe",
         {"content_sha256=?", "byte_size=?", "destination_id=?", "artifact_type=?", "destination_path>?",
          "destination_path<?"}},
        {"receiptPathsUnder",
         [&](KelvarroDatabase& db) { db.receiptPathsUnder(kArchive, archiveRoot, 20); },
         "receipts",
         "idx_receipt_path",
         {"destination_path>?", "destination_path<?"}},
        {"hasReceiptUnder",
         [&](KelvarroDatabase& db) { db.hasReceiptUnder(archiveRoot); },
         "receipts",
         "idx_receipt_path",
         {"destination_path>?", "destination_path<?"}},
        {"fetchReceipts",
         [&](KelvarroDatabase& db) { db.fetchReceipts(kStorage, kOriginal); },
         "receipts",
         "idx_receipt_destination_artifact_time",
         {"destination_id=?", "artifact_type=?"}},
        {"archivedCopyPaths",
         [&](KelvarroDatabase& db) { db.archivedCopyPaths(hash, size); },
         "files",
         "idx_files_hash",
         {"sha256=?", "byte_size=?"}},
        {"folderDisk",
         [&](KelvarroDatabase& db) { db.folderDisk(archiveRoot); },
         "folder_disks",
         "sqlite_autoindex_folder_disks_1",
         {"folder=?"}},
        {"hasFolderDisk",
         [&](KelvarroDatabase& db) { db.hasFolderDisk(archiveRoot); },
         "folder_disks",
         "sqlite_autoindex_folder_disks_1",
         {"folder=?"}},
        {"oldestReceiptPathOutside",
         [&](KelvarroDatabase& db) { db.oldestReceiptPathOutside(kArchive, kOriginal, archiveRoot); },
         "receipts",
         "idx_receipt_destination_artifact_time",
         {"destination_id=?", "artifact_type=?"}},
        {"uploadSession",
         [&](KelvarroDatabase& db) { db.uploadSession(kStorage, hash, size); },
         "upload_sessions",
         "sqlite_autoindex_upload_sessions_1",
         {"destination_id=?", "content_sha256=?", "byte_size=?"}},
    };

    DatabaseTestAccess access(*database);
    // The pass without statistics has to come first: ANALYZE stores its results in the database,
    // where they would influence every later plan.
    for (const bool analyzed : {false, true}) {
        if (analyzed)
            access.execute(QStringLiteral("ANALYZE; PRAGMA optimize;"));
        for (const auto& lookUp : lookUps) {
            SCOPED_TRACE(testing::Message() << lookUp.name << (analyzed ? " with statistics" : " without statistics"));
            const QStringList statements = access.statementsRunBy([&] { lookUp.call(*database); });
            // Stops the test before first() is called on an empty list, and makes sure the plan
            // examined covers all the SQL of the look-up.
            ASSERT_EQ(statements.size(), 1) << statements.join(u'\n').toStdString();
            const QStringList plan = planOf(access, statements.first());
            const QString expected = QStringLiteral("SEARCH %1 USING ").arg(QString::fromUtf8(lookUp.table));
            int searches = 0;
            for (const QString& line : plan) {
                SCOPED_TRACE(line.toStdString());
                // A SELECT EXISTS(…) reads its one constant row; any other scan reads a table.
                EXPECT_FALSE(line.startsWith(QStringLiteral("SCAN")) && line != QStringLiteral("SCAN CONSTANT ROW"));
                // Other plan lines, such as a temporary B-tree for sorting, are let through.
                if (!line.startsWith(QStringLiteral("SEARCH")))
                    continue;
                ++searches;
                EXPECT_TRUE(line.startsWith(expected));
                // The text matches both INDEX and COVERING INDEX, and the bracket after the name
                // keeps a longer index name from passing. Names starting with sqlite_autoindex are
                // those SQLite gives the indexes behind PRIMARY KEY and UNIQUE constraints.
                EXPECT_TRUE(line.contains(QStringLiteral("INDEX %1 (").arg(QString::fromUtf8(lookUp.index))));
                // A term missing here means the index does not narrow by that column, even if the
                // right index was chosen.
                for (const QString& term : lookUp.searched)
                    EXPECT_TRUE(line.contains(term)) << term.toStdString();
            }
            // Zero would mean no index search was checked at all; two or more would mean the
            // look-up is split into several searches.
            EXPECT_EQ(searches, 1) << plan.join(u'\n').toStdString();
        }
    }
    // The look-ups still answer on this ledger.
    EXPECT_TRUE(database->findReceiptIn(hash, size, kArchive, kOriginal, archiveRoot));
    // Same key, but archive receipts all lie under /home/ann, so the folder bound alone rules the
    // match out.
    EXPECT_FALSE(database->findReceiptIn(hash, size, kArchive, kOriginal, QStringLiteral("/media/usb")));
    // 30,000 paths qualify, so the result is cut to the limit of 20.
    EXPECT_EQ(database->receiptPathsUnder(kArchive, archiveRoot, 20).size(), 20);
    EXPECT_EQ(database->fetchReceipts(kStorage, kOriginal).size(), kStorageReceipts);
}
