/*
 * Tests the SQLite ledger on real files: how it opens, what it refuses, how its statement
 * primitives report errors, and how ledgers of earlier versions are brought up to version 7.
 * LedgerFile supplies a temporary folder, and DatabaseTestAccess runs raw SQL beside the ledger's
 * own operations. The older ledgers are built with plain SQLite from frozen scripts applied in
 * version order, so they do not depend on the code under test. A schema change means new expected
 * names and numbers here and one more script for the version left behind.
 */
#include "storage/DatabaseTestAccess.h"

#include "platform/Dates.h"
#include "platform/FileSystemError.h"
#include "platform/Uuid.h"
#include "support/FileModes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <optional>
#include <thread>

using namespace kelvarro;

namespace {

QString sqlText(const char* text)
{
    return QString::fromUtf8(text);
}

// The test framework builds a new fixture for each test, so each starts with an empty folder,
// which QTemporaryDir removes at the end.
class LedgerFile : public ::testing::Test {
protected:
    // Neither subfolder exists at first, so opening a ledger here also tests that its folders are
    // made. Code that creates the file with plain SQLite has to call mkpath before.
    QString path() const { return dir_.filePath(QStringLiteral("nested/folder/Kelvarro.sqlite")); }

    QTemporaryDir dir_;
};

} // namespace

TEST_F(LedgerFile, OpeningCreatesFolderSchemaAndConnectionSettings)
{
    KelvarroDatabase database(path());
    DatabaseTestAccess access(database);
    EXPECT_TRUE(QFile::exists(path()));

    // In rowid order the names come in the order the tables were created, so the list checks that
    // order too.
    EXPECT_EQ(access.texts(sqlText("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid")),
              (QStringList{"devices", "sessions", "files", "receipts", "events", "service_containers", "folder_disks",
                           "upload_sessions"}));
    // Indexes that SQLite makes itself for PRIMARY KEY and UNIQUE have no SQL text, and the
    // condition leaves them out.
    EXPECT_EQ(access.texts(sqlText("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                                   "ORDER BY rowid")),
              (QStringList{"idx_files_hash", "idx_files_session", "idx_files_source", "idx_receipt_dedupe",
                           "idx_receipt_path", "idx_receipt_destination_artifact_time"}));
    EXPECT_EQ(access.texts(sqlText("PRAGMA journal_mode")), QStringList{"wal"});
    // WAL mode is stored in the file, but foreign keys, the busy timeout and the synchronous level
    // belong to the connection, so they have to be set again at each open.
    EXPECT_EQ(access.scalarInt(sqlText("PRAGMA foreign_keys")), 1);
    EXPECT_EQ(access.scalarInt(sqlText("PRAGMA busy_timeout")), 5000);
    EXPECT_EQ(access.scalarInt(sqlText("PRAGMA synchronous")), 1) << "NORMAL";
    EXPECT_EQ(access.scalarInt(sqlText("PRAGMA user_version")), 7);
}

TEST_F(LedgerFile, SecondConnectionSeesWritesAndReopeningKeepsData)
{
    const QString insert = sqlText("INSERT INTO events(id, session_id, timestamp, severity, message) "
                                   "VALUES(?, NULL, 1.5, 'Info', ?)");
    KelvarroDatabase first(path());
    // Opened while the first is still open: neither connection may keep a lock once its setup is
    // done.
    KelvarroDatabase second(path());
    DatabaseTestAccess(first).run(insert, {SQLiteValue::text(sqlText("A")), SQLiteValue::text(sqlText("one"))});
    // Another connection sees the row because run leaves no transaction open behind it.
    EXPECT_EQ(DatabaseTestAccess(second).texts(sqlText("SELECT message FROM events")), QStringList{"one"});

    DatabaseTestAccess(second).run(insert, {SQLiteValue::text(sqlText("B")), SQLiteValue::text(sqlText("two"))});
    EXPECT_EQ(DatabaseTestAccess(first).scalarInt(sqlText("SELECT COUNT(*) FROM events")), 2);

    KelvarroDatabase third(path());
    EXPECT_EQ(DatabaseTestAccess(third).texts(sqlText("SELECT message FROM events ORDER BY id")),
              (QStringList{"one", "two"}));
}

TEST_F(LedgerFile, TheLedgerAndItsJournalsAreTheOwnersAlone)
{
    using kelvarro::testing::modeOf;
    // Under this umask new files would commonly get 644 and folders 755, so the 600 and 700
    // expected below must come from the ledger's own doing.
    const kelvarro::testing::ScopedUmask umask(022);
    const QString insert = sqlText("INSERT INTO events(id, session_id, timestamp, severity, message) "
                                   "VALUES(?, NULL, 1.5, 'Info', ?)");
    // All three hold ledger content or its index, and SQLite makes the last two beside the file in
    // WAL mode.
    const QStringList files{path(), path() + sqlText("-wal"), path() + sqlText("-shm")};
    {
        KelvarroDatabase database(path());
        // The write makes sure that both journals exist. Their modes are read inside this scope
        // because SQLite deletes them when the last connection closes.
        DatabaseTestAccess(database).run(insert, {SQLiteValue::text(sqlText("A")), SQLiteValue::text(sqlText("one"))});
        EXPECT_EQ(modeOf(dir_.filePath(sqlText("nested"))), "700");
        EXPECT_EQ(modeOf(QFileInfo(path()).path()), "700");
        for (const QString& file : files)
            EXPECT_EQ(modeOf(file), "600") << file.toStdString();
    }

    // An earlier version's ledger, left open to everyone: tightened before SQLite makes its
    // journals with its mode.
    ASSERT_TRUE(kelvarro::testing::setMode(path(), 0644));
    KelvarroDatabase reopened(path());
    DatabaseTestAccess(reopened).run(insert, {SQLiteValue::text(sqlText("B")), SQLiteValue::text(sqlText("two"))});
    for (const QString& file : files)
        EXPECT_EQ(modeOf(file), "600") << file.toStdString();
}

TEST_F(LedgerFile, OpenFailuresReportTheirCause)
{
    // The path names a folder, so the parent is fine and it is SQLite that fails to open it.
    QDir(dir_.path()).mkpath(QStringLiteral("a-folder"));
    expectDatabaseError([&] { KelvarroDatabase database(dir_.filePath(QStringLiteral("a-folder"))); },
                        DatabaseError::Kind::open, sqlText("Database open failed: unable to open database file"));

    QFile blocker(dir_.filePath(QStringLiteral("plain-file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Here the parent is a plain file, so making the folder fails first, which is reported with
    // another exception type.
    EXPECT_THROW(KelvarroDatabase(dir_.filePath(QStringLiteral("plain-file/Kelvarro.sqlite"))), FileSystemError);
}

// A ledger that reads but cannot be written would open, show its history and fail the first
// receipt of a run ("attempt to write a readonly database"); it is refused at the open, naming
// what is read-only, and opens again once that can be written.
TEST_F(LedgerFile, AReadOnlyLedgerOrFolderIsRefusedAtTheOpen)
{
    {
        // Created and closed first, so that the cases meet a complete ledger rather than a file
        // still to be made.
        KelvarroDatabase created(path());
    }
    const QString folder = QFileInfo(path()).absolutePath();
    struct Case {
        const char* what;
        QString readOnly;
        QString message;
    };
    const Case cases[] = {
        {"the file", path(), sqlText("Database open failed: the ledger ") + path() + sqlText(" is read-only")},
        {"its folder", folder,
         sqlText("Database open failed: the ledger's folder ") + folder + sqlText(" is read-only")},
    };
    for (const Case& c : cases) {
        {
            // The path becomes writable again at the end of this scope, and the open after it
            // relies on that.
            const kelvarro::testing::ReadOnlyPath readOnly(c.readOnly);
            // Some accounts can write whatever the mode bits say, root for one; the refusal cannot
            // be tested there.
            if (!readOnly.held())
                GTEST_SKIP() << "cannot make " << c.what << " read-only here";
            expectDatabaseError([&] { KelvarroDatabase database(path()); }, DatabaseError::Kind::readOnly, c.message);
        }
        KelvarroDatabase writable(path());
        // An open alone would not prove that writing works. The case's name serves as the event
        // id, so the second case does not collide with the first in the same ledger.
        DatabaseTestAccess(writable).run(sqlText("INSERT INTO events(id, session_id, timestamp, severity, message) "
                                                 "VALUES(?, NULL, 1.5, 'Info', 'written')"),
                                         {SQLiteValue::text(sqlText(c.what))});
    }
}

TEST_F(LedgerFile, PrimitivesReportFailuresWithSQLiteText)
{
    KelvarroDatabase database(path());
    DatabaseTestAccess access(database);

    // run expects a statement that finishes without a row. SELECT 1 yields one, and SQLite's text
    // for that state becomes the message.
    expectDatabaseError([&] { access.run(sqlText("SELECT 1")); }, DatabaseError::Kind::execute,
                        sqlText("Database write failed: another row available"));
    // SQLite looks up the table while preparing, so even a write reports the prepare kind and the
    // query wording here.
    expectDatabaseError([&] { access.run(sqlText("INSERT INTO nowhere VALUES(1)")); }, DatabaseError::Kind::prepare,
                        sqlText("Database query failed: no such table: nowhere"));
    expectDatabaseError([&] { access.scalarInt(sqlText("SELEC 1")); }, DatabaseError::Kind::prepare,
                        sqlText("Database query failed: near \"SELEC\": syntax error"));
    expectDatabaseError([&] { access.texts(sqlText("SELECT missing FROM devices")); }, DatabaseError::Kind::prepare,
                        sqlText("Database query failed: no such column: missing"));
    // execute reports the execute kind for a whole script, also for an error that SQLite finds
    // while compiling one of its statements.
    expectDatabaseError([&] { access.execute(sqlText("CREATE TABLE devices(x);")); }, DatabaseError::Kind::execute,
                        sqlText("Database write failed: table devices already exists"));
    // This statement is valid and prepares; it fails when run, and does so because foreign keys
    // are switched on for the connection.
    expectDatabaseError(
        [&] {
            access.run(sqlText("INSERT INTO sessions(id, device_id, device_name, started_at, status) "
                               "VALUES('S', 'no-such-device', 'Phone', 0, 'Ready')"));
        },
        DatabaseError::Kind::execute, sqlText("Database write failed: FOREIGN KEY constraint failed"));
    // The refused row must leave no trace.
    EXPECT_EQ(access.scalarInt(sqlText("SELECT COUNT(*) FROM sessions")), 0);
}

TEST_F(LedgerFile, ScalarIntWithoutRowIsZeroAndAStepErrorIsAnError)
{
    KelvarroDatabase database(path());
    DatabaseTestAccess access(database);
    EXPECT_EQ(access.scalarInt(sqlText("SELECT COUNT(*) FROM devices")), 0);
    // The table is empty, so there is no row at all, and the result is the same 0 as for the count
    // above. A caller that must tell the two apart needs query.
    EXPECT_EQ(access.scalarInt(sqlText("SELECT 7 FROM devices")), 0);
    // The smallest 64-bit value shows that neither the binding nor the reading narrows the number.
    EXPECT_EQ(access.scalarInt(sqlText("SELECT ?"), {SQLiteValue::integer(INT64_MIN)}), INT64_MIN);
    // abs() of the smallest integer overflows while stepping, after a successful prepare.
    expectDatabaseError([&] { access.scalarInt(sqlText("SELECT abs(-9223372036854775807 - 1)")); },
                        DatabaseError::Kind::prepare, sqlText("Database query failed: integer overflow"));
}

TEST_F(LedgerFile, QueryCutShortByAStepErrorIsAnErrorAndRejectedRowsAreSkipped)
{
    KelvarroDatabase database(path());
    DatabaseTestAccess access(database);
    // Three rows come out before the fourth fails, since the smallest integer has no positive
    // counterpart. A loop that took any stop for the end of the rows would return 1, 2 and 3 as if
    // they were the full answer.
    const QString sql = sqlText("WITH n(v) AS (VALUES(1), (2), (3), (-9223372036854775807 - 1), (4)) "
                                "SELECT abs(v) FROM n");
    // Reads report a failed step with the prepare kind, whereas run reports one as execute.
    expectDatabaseError([&] { access.texts(sql); }, DatabaseError::Kind::prepare,
                        sqlText("Database query failed: integer overflow"));

    // A mapping that returns nothing drops the row without ending the query: 1 and 3 are left out,
    // 2 and 4 stay in order.
    const QList<int> evens = access.query<int>(sqlText("WITH n(v) AS (VALUES(1), (2), (3), (4)) SELECT v FROM n"), {},
                                               [](const SQLiteRow& row) -> std::optional<int> {
                                                   const auto v = static_cast<int>(row.int64(0));
                                                   return v % 2 == 0 ? std::optional<int>(v) : std::nullopt;
                                               });
    EXPECT_EQ(evens, (QList<int>{2, 4}));
}

// Another connection holds the write lock of a ledger still in rollback mode for a moment; opening
// (which switches it to WAL) and writing both wait for it instead of failing as busy.
TEST_F(LedgerFile, LedgerHeldByAnotherWriterIsWaitedFor)
{
    QDir().mkpath(QFileInfo(path()).path());
    sqlite3* other = nullptr;
    // A plain connection makes the file in SQLite's default rollback mode, so the open below still
    // has the switch to WAL before it.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &other), SQLITE_OK);
    // In rollback mode an exclusive transaction shuts out readers too, so the ledger cannot even
    // read its version until the commit.
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE holder(x); BEGIN EXCLUSIVE; INSERT INTO holder VALUES(1);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    // The lock lasts about 300 ms, well within the busy timeout of 5000 ms, so a connection that
    // waits gets through and one that does not wait fails at once.
    std::jthread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    });

    // The optional lets the open stand inside the assertion while the database lives on after it.
    std::optional<KelvarroDatabase> database;
    ASSERT_NO_THROW(database.emplace(path()));
    // The thread must be finished with the other connection before this one uses it again.
    release.join();
    DatabaseTestAccess access(*database);
    EXPECT_EQ(access.texts(sqlText("PRAGMA journal_mode")), QStringList{"wal"});

    // WAL lets readers pass a writer but still allows one writer at a time. BEGIN IMMEDIATE takes
    // that place before the ledger tries to insert.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO holder VALUES(2);", nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::jthread releaseAgain([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    });
    EXPECT_NO_THROW(access.run(sqlText("INSERT INTO events(id, session_id, timestamp, severity, message) "
                                       "VALUES('E', NULL, 1, 'Info', 'waited')")));
    releaseAgain.join();
    // Closed after the join, because the thread still commits on this handle.
    sqlite3_close(other);
}

TEST_F(LedgerFile, BoundValuesRoundTripUnchanged)
{
    KelvarroDatabase database(path());
    DatabaseTestAccess access(database);
    access.execute(sqlText("CREATE TABLE probe(t TEXT, i INTEGER, r REAL, n TEXT);"));
    // Put into the SQL text instead of bound, the quote would end the string and the rest would
    // run as SQL. The accents and the camera sign, which takes four bytes in UTF-8, test the
    // conversion both ways.
    const QString awkward = QString::fromUtf8("Ünïcødé 'quoted' \"double\"; DROP TABLE probe; -- 📷");
    access.run(
        sqlText("INSERT INTO probe VALUES(?, ?, ?, ?)"),
        {SQLiteValue::text(awkward), SQLiteValue::integer(INT64_MAX), SQLiteValue::real(0.125), SQLiteValue::null()});

    // Holds the values together with their null flags, so that a NULL and an empty text can be
    // told apart.
    struct Row {
        QString text;
        std::int64_t integer;
        double real;
        bool textNull;
        bool nullIsNull;
        QString nullText;
    };
    // The text is bound as a search value as well, so the row is found only if both bindings give
    // the same bytes.
    const QList<Row> rows = access.query<Row>(
        sqlText("SELECT t, i, r, n FROM probe WHERE t = ?"), {SQLiteValue::text(awkward)},
        [](const SQLiteRow& row) -> std::optional<Row> {
            return Row{row.text(0), row.int64(1), row.real(2), row.isNull(0), row.isNull(3), row.text(3)};
        });
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].text, awkward);
    EXPECT_EQ(rows[0].integer, INT64_MAX);
    // 0.125 is a power of two and exact in binary, so plain equality holds.
    EXPECT_EQ(rows[0].real, 0.125);
    EXPECT_FALSE(rows[0].textNull);
    EXPECT_TRUE(rows[0].nullIsNull);
    // A NULL reads as empty text; isNull is what separates it from a stored empty string.
    EXPECT_TRUE(rows[0].nullText.isEmpty());
}

namespace {

// The ledger as builds before its version was kept made it, frozen here: version 0.
const char* const kVersion0Tables = R"sql(
CREATE TABLE devices (id TEXT PRIMARY KEY, stable_id TEXT NOT NULL UNIQUE, display_name TEXT NOT NULL,
    model TEXT NOT NULL, source_path TEXT NOT NULL, category TEXT NOT NULL, first_seen REAL NOT NULL,
    last_seen REAL NOT NULL, is_connected INTEGER NOT NULL);
CREATE TABLE sessions (id TEXT PRIMARY KEY, device_id TEXT NOT NULL, device_name TEXT NOT NULL,
    started_at REAL NOT NULL, finished_at REAL, status TEXT NOT NULL, files_found INTEGER NOT NULL DEFAULT 0,
    files_verified INTEGER NOT NULL DEFAULT 0, files_failed INTEGER NOT NULL DEFAULT 0,
    bytes_transferred INTEGER NOT NULL DEFAULT 0, image_count INTEGER NOT NULL DEFAULT 0,
    video_count INTEGER NOT NULL DEFAULT 0, audio_count INTEGER NOT NULL DEFAULT 0,
    transcoded_count INTEGER NOT NULL DEFAULT 0, output_formats TEXT NOT NULL DEFAULT '',
    FOREIGN KEY(device_id) REFERENCES devices(id));
CREATE TABLE files (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, source_path TEXT NOT NULL,
    relative_path TEXT NOT NULL, filename TEXT NOT NULL, byte_size INTEGER NOT NULL, modified_at REAL NOT NULL,
    media_kind TEXT NOT NULL, sha256 TEXT, destination_path TEXT, destination_sha256 TEXT, state TEXT NOT NULL,
    error_message TEXT, FOREIGN KEY(session_id) REFERENCES sessions(id));
CREATE INDEX idx_files_hash ON files(sha256, byte_size);
CREATE INDEX idx_files_session ON files(session_id);
CREATE TABLE receipts (operation_id TEXT PRIMARY KEY, machine_id TEXT NOT NULL, session_id TEXT NOT NULL,
    device_id TEXT NOT NULL, source_relative_path TEXT NOT NULL, filename TEXT NOT NULL,
    content_sha256 TEXT NOT NULL, byte_size INTEGER NOT NULL, destination_id TEXT NOT NULL,
    destination_path TEXT NOT NULL, destination_sha256 TEXT NOT NULL, artifact_type TEXT NOT NULL,
    verified_at REAL NOT NULL);
CREATE UNIQUE INDEX idx_receipt_dedupe ON receipts(content_sha256, byte_size, destination_id, artifact_type);
CREATE TABLE events (id TEXT PRIMARY KEY, session_id TEXT, timestamp REAL NOT NULL, severity TEXT NOT NULL,
    message TEXT NOT NULL);
CREATE TABLE service_containers (service_id TEXT NOT NULL, session_id TEXT NOT NULL, remote_id TEXT NOT NULL,
    display_name TEXT NOT NULL, created_at REAL NOT NULL, PRIMARY KEY(service_id, session_id));
)sql";

// Kept apart from the tables because some version 0 ledgers lack this index. The upgrade has to
// add it where it is missing and accept it where it is there.
const char* const kVersion0SourceIndex = "CREATE INDEX idx_files_source ON files(source_path);";

// What version 2 added, with the disks two services recorded for one folder and one for another.
const char* const kVersion2Tables = R"sql(
CREATE TABLE folder_file_systems (destination_id TEXT NOT NULL, folder TEXT NOT NULL, file_system TEXT NOT NULL,
    recorded_at REAL NOT NULL, PRIMARY KEY(destination_id, folder));
DROP INDEX idx_receipt_dedupe;
CREATE UNIQUE INDEX idx_receipt_dedupe
    ON receipts(content_sha256, byte_size, destination_id, artifact_type, destination_path);
INSERT INTO folder_file_systems VALUES('nas-before', '/mnt/nas', 'uuid:1111:ext4:/dev/sdb1', 500);
INSERT INTO folder_file_systems VALUES('nas-again', '/mnt/nas', 'uuid:5678:ext4:/dev/sdc1', 700);
INSERT INTO folder_file_systems VALUES('usb', '/mnt/usb', 'mount:fuseblk:/dev/sdd1', 600);
)sql";

// Reduces the rows to one per folder. The newest comes first and OR IGNORE skips later rows with
// the same folder: for /mnt/nas the row recorded at 700 goes in and the one from 500 is passed
// over. The service that recorded a disk is dropped.
const char* const kVersion3Tables = R"sql(
CREATE TABLE folder_disks (folder TEXT PRIMARY KEY, file_system TEXT NOT NULL, mount_root TEXT NOT NULL DEFAULT '',
    recorded_at REAL NOT NULL);
INSERT OR IGNORE INTO folder_disks(folder, file_system, mount_root, recorded_at)
    SELECT folder, file_system, '', recorded_at FROM folder_file_systems ORDER BY recorded_at DESC, rowid DESC;
DROP TABLE folder_file_systems;
)sql";

// Version 5 drops the second of these again, so an upgrade from version 4 meets an index that the
// current schema no longer has.
const char* const kVersion4Indexes = R"sql(
CREATE INDEX idx_receipt_path ON receipts(destination_path);
CREATE INDEX idx_receipt_destination_time ON receipts(destination_id, verified_at);
)sql";

// With artifact_type ahead of verified_at, the receipts of one destination and type lie together
// in the index, in order of time.
const char* const kVersion5Indexes = R"sql(
DROP INDEX idx_receipt_destination_time;
CREATE INDEX idx_receipt_destination_artifact_time ON receipts(destination_id, artifact_type, verified_at);
)sql";

// The key joins destination, content and size, so there is at most one upload session for each
// such combination.
const char* const kVersion6Tables = R"sql(
CREATE TABLE upload_sessions (destination_id TEXT NOT NULL, content_sha256 TEXT NOT NULL,
    byte_size INTEGER NOT NULL, address TEXT NOT NULL, opened_at REAL NOT NULL,
    PRIMARY KEY(destination_id, content_sha256, byte_size));
)sql";

// One row in every table, as those builds wrote them.
const char* const kVersion0Rows = R"sql(
INSERT INTO devices VALUES('0000000A-0000-4000-A000-000000000001', 'R58N', 'Ann''s phone', 'Pixel 8',
    'adb://R58N', 'Action Camera', 100, 250.5, 1);
INSERT INTO sessions VALUES('0000000A-0000-4000-A000-000000000010', '0000000A-0000-4000-A000-000000000001',
    'Pixel 8', 300, 400.25, 'Review Required', 1, 1, 0, 4096, 1, 0, 0, 0, 'MP4,HEVC');
INSERT INTO files VALUES('0000000A-0000-4000-A000-000000000020', '0000000A-0000-4000-A000-000000000010',
    '/sdcard/DCIM/Camera/a.jpg', 'Camera/a.jpg', 'a.jpg', 4096, 1000, 'Photos',
    'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', '/archive/a.jpg',
    'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 'verified', NULL);
INSERT INTO receipts VALUES('0000000A-0000-4000-A000-000000000030', '0000000A-0000-4000-A000-000000000031',
    '0000000A-0000-4000-A000-000000000010', '0000000A-0000-4000-A000-000000000001', 'Camera/a.jpg', 'a.jpg',
    'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 4096, 'local-archive', '/archive/a.jpg',
    'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 'original', 401);
INSERT INTO events VALUES('0000000A-0000-4000-A000-000000000040', '0000000A-0000-4000-A000-000000000010', 402,
    'Success', 'Verified 1 file');
INSERT INTO service_containers VALUES('0000000A-0000-4000-A000-000000000050', '0000000A-0000-4000-A000-000000000010',
    'album-1', 'Pixel 2024', 403);
)sql";

// Writes a ledger the way another build would, with SQLite alone.
void writeLedger(const QString& path, const QStringList& scripts)
{
    // SQLite creates a missing file but not the folders above it.
    QDir().mkpath(QFileInfo(path).path());
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &handle), SQLITE_OK);
    // The order matters: later scripts drop or copy what earlier ones made.
    for (const QString& script : scripts)
        ASSERT_EQ(sqlite3_exec(handle, script.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK)
            << script.toStdString() << ": " << sqlite3_errmsg(handle);
    // Closed in rollback mode, the ledger is a single file with no journal beside it, so its bytes
    // can be compared afterwards.
    sqlite3_close(handle);
}

// A file that cannot be opened gives a marker text, so it does not pass for an empty one.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Gives the ids of the frozen rows: n in decimal, padded to 12 digits, so 10 ends in 000000000010.
// The rows write the letters in upper case, which makes no difference once the text is parsed into
// a QUuid.
QUuid idNumber(int n)
{
    return QUuid::fromString(QStringLiteral("0000000a-0000-4000-a000-%1").arg(n, 12, 10, QChar(u'0')));
}

} // namespace

// Every earlier version opens as this build's, its rows read back in full through the operations.
TEST_F(LedgerFile, OlderLedgersOpenAsThisVersionWithTheirRows)
{
    // A case stacks the scripts up to its version and sets the number last. Version 0 sets none,
    // because a new SQLite file already reports 0.
    const struct {
        const char* name;
        QStringList scripts;
    } cases[] = {
        {"version 0", {sqlText(kVersion0Tables), sqlText(kVersion0SourceIndex), sqlText(kVersion0Rows)}},
        {"version 0 from before the source index", {sqlText(kVersion0Tables), sqlText(kVersion0Rows)}},
        {"version 1",
         {sqlText(kVersion0Tables), sqlText(kVersion0SourceIndex), sqlText(kVersion0Rows),
          sqlText("PRAGMA user_version = 1;")}},
        {"version 2",
         {sqlText(kVersion0Tables), sqlText(kVersion0SourceIndex), sqlText(kVersion0Rows), sqlText(kVersion2Tables),
          sqlText("PRAGMA user_version = 2;")}},
        {"version 3",
         {sqlText(kVersion0Tables), sqlText(kVersion0SourceIndex), sqlText(kVersion0Rows), sqlText(kVersion2Tables),
          sqlText(kVersion3Tables), sqlText("PRAGMA user_version = 3;")}},
        {"version 4",
         {sqlText(kVersion0Tables), sqlText(kVersion0SourceIndex), sqlText(kVersion0Rows), sqlText(kVersion2Tables),
          sqlText(kVersion3Tables), sqlText(kVersion4Indexes), sqlText("PRAGMA user_version = 4;")}},
        {"version 5",
         {sqlText(kVersion0Tables), sqlText(kVersion0SourceIndex), sqlText(kVersion0Rows), sqlText(kVersion2Tables),
          sqlText(kVersion3Tables), sqlText(kVersion4Indexes), sqlText(kVersion5Indexes),
          sqlText("PRAGMA user_version = 5;")}},
        {"version 6",
         {sqlText(kVersion0Tables), sqlText(kVersion0SourceIndex), sqlText(kVersion0Rows), sqlText(kVersion2Tables),
          sqlText(kVersion3Tables), sqlText(kVersion4Indexes), sqlText(kVersion5Indexes), sqlText(kVersion6Tables),
          sqlText("PRAGMA user_version = 6;")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path, and CREATE TABLE would fail on the former ledger. Its journals
        // went when its database was closed at the end of the loop body.
        QFile::remove(path());
        writeLedger(path(), c.scripts);

        // The upgrade happens in this open; what follows looks at its result.
        KelvarroDatabase database(path());
        DatabaseTestAccess access(database);
        EXPECT_EQ(access.scalarInt(sqlText("PRAGMA user_version")), 7);
        // Sorted by name here, because the order of creation depends on the version the ledger
        // started from.
        EXPECT_EQ(access.texts(sqlText("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                                       "ORDER BY name")),
                  (QStringList{"idx_files_hash", "idx_files_session", "idx_files_source", "idx_receipt_dedupe",
                               "idx_receipt_destination_artifact_time", "idx_receipt_path"}));

        const QList<CameraDevice> devices = database.fetchDevices();
        ASSERT_EQ(devices.size(), 1);
        EXPECT_EQ(devices[0].id, idNumber(1));
        // The stable_id column comes back in this field, and its text need not be a UUID.
        EXPECT_EQ(devices[0].volumeUUID, sqlText("R58N"));
        // The doubled quote in the frozen row is SQL's way of writing a single one.
        EXPECT_EQ(devices[0].displayName, sqlText("Ann's phone"));
        EXPECT_EQ(devices[0].model, sqlText("Pixel 8"));
        EXPECT_EQ(devices[0].category, DeviceCategory::actionCamera);
        EXPECT_EQ(secondsSince1970(devices[0].lastSeen), 250.5);

        // Fields not set here keep their defaults, which must match the zeros in the row, such as
        // its failed files and its videos.
        BackupSession session;
        session.id = idNumber(10);
        session.deviceID = idNumber(1);
        session.deviceName = sqlText("Pixel 8");
        session.startedAt = dateFromSecondsSince1970(300);
        session.finishedAt = dateFromSecondsSince1970(400.25);
        session.status = BackupStatus::review;
        session.filesFound = 1;
        session.filesVerified = 1;
        session.bytesTransferred = 4096;
        session.imageCount = 1;
        // The column holds one text, MP4,HEVC, which is split at the comma with the order kept.
        session.outputFormats = {sqlText("MP4"), sqlText("HEVC")};
        EXPECT_EQ(database.fetchSessions(10), QList<BackupSession>{session});

        // 64 letters, the length of a SHA-256 value in hex, and the same text as in the frozen
        // rows.
        const QString hash(64, u'a');
        PersistedFileRecord file;
        file.id = idNumber(20);
        file.sessionID = idNumber(10);
        file.sourcePath = sqlText("/sdcard/DCIM/Camera/a.jpg");
        file.relativePath = sqlText("Camera/a.jpg");
        file.filename = sqlText("a.jpg");
        file.size = 4096;
        file.modifiedAt = dateFromSecondsSince1970(1000);
        file.kind = MediaKind::photo;
        file.sha256 = hash;
        file.state = FileTransferState::verified;
        // A files row names no device; it is tied to device 1 through its session, number 10.
        EXPECT_EQ(database.verifiedSourceFiles(idNumber(1)), QList<PersistedFileRecord>{file});

        TransferReceipt receipt;
        receipt.operationID = idNumber(30);
        receipt.machineID = idNumber(31);
        receipt.sessionID = idNumber(10);
        receipt.sourceDeviceID = idNumber(1);
        receipt.sourceRelativePath = sqlText("Camera/a.jpg");
        receipt.filename = sqlText("a.jpg");
        receipt.contentSHA256 = hash;
        receipt.byteSize = 4096;
        receipt.destinationID = sqlText("local-archive");
        receipt.destinationPath = sqlText("/archive/a.jpg");
        receipt.destinationSHA256 = hash;
        receipt.artifactType = sqlText("original");
        receipt.verifiedAt = dateFromSecondsSince1970(401);
        EXPECT_EQ(database.fetchReceipts(sqlText("local-archive"), sqlText("original")),
                  QList<TransferReceipt>{receipt});

        EXPECT_EQ(database.fetchEvents(10),
                  (QList<ActivityEvent>{{idNumber(40), dateFromSecondsSince1970(402), ActivityEvent::Severity::success,
                                         sqlText("Verified 1 file")}}));
        // The id is looked up as text, and SQLite heeds letter case unless told otherwise, so
        // uuidString has to give the form in which the row holds it.
        EXPECT_EQ(database.serviceContainer(uuidString(idNumber(50)), idNumber(10)), sqlText("album-1"));

        // Written to again in this build's form.
        database.insertEvent(
            {idNumber(41), dateFromSecondsSince1970(500), ActivityEvent::Severity::info, sqlText("new")});
        // The old event and the new one, so the upgraded table takes writes without losing its
        // row.
        EXPECT_EQ(database.fetchEvents(10).size(), 2);

        // A version 2 ledger's folders keep their disks, one per folder, the newest of its rows;
        // no mount root was recorded then, nor by any version a disk behind a view. Version 3
        // holds them so already.
        const bool fromVersion2 = c.scripts.size() >= 5;
        // Five scripts mark the version 2 case; the earlier ones have four at most. For /mnt/nas
        // this is the newer of its two rows, recorded at 700 against 500.
        const QList<FolderDiskRecord> carried{{sqlText("/mnt/nas"), sqlText("uuid:5678:ext4:/dev/sdc1"), {}},
                                              {sqlText("/mnt/usb"), sqlText("mount:fuseblk:/dev/sdd1"), {}}};
        // Ledgers from before version 2 had no table of disks and must give an empty list, not an
        // error.
        EXPECT_EQ(database.folderDisks(), fromVersion2 ? carried : QList<FolderDiskRecord>{});

        // No other folder has a disk yet; one recorded reads back, and a second record replaces it.
        EXPECT_EQ(database.folderDisk(sqlText("/archive")), std::nullopt);
        EXPECT_FALSE(database.hasFolderDisk(sqlText("/archive")));
        database.recordFolderDisk({sqlText("/archive"), sqlText("mount:ext4:/dev/vda"), sqlText("/")});
        // The second on a view of a folder, with the disk behind it.
        const FolderDiskRecord replaced{sqlText("/archive"), sqlText("mount:fuse:/mnt/nas"), sqlText("/archive"),
                                        sqlText("uuid:1234:ext4:/dev/sdb1"), sqlText("/mnt/nas")};
        // The folder is the key, so this overwrites the record made just above, including its
        // mount root.
        database.recordFolderDisk(replaced);
        EXPECT_EQ(database.folderDisk(sqlText("/archive")), replaced);
        EXPECT_TRUE(database.hasFolderDisk(sqlText("/archive")));
        // The lookup is exact: a folder inside a recorded one does not inherit its disk.
        EXPECT_EQ(database.folderDisk(sqlText("/archive/Pixel")), std::nullopt);

        // The old receipt's copy stays on record beside one of the same content in another folder.
        TransferReceipt moved = receipt;
        // The operation id is the primary key, so the copy needs its own. Content, size,
        // destination and type stay equal, so under the version 0 index, which left out the path,
        // the two receipts could not both be kept.
        moved.operationID = idNumber(32);
        moved.destinationPath = sqlText("/moved/a.jpg");
        moved.verifiedAt = dateFromSecondsSince1970(600);
        database.insertReceipt(moved);
        // The receipt verified at 401 comes before the one from 600.
        EXPECT_EQ(database.fetchReceipts(sqlText("local-archive"), sqlText("original")),
                  (QList<TransferReceipt>{receipt, moved}));
        EXPECT_EQ(database.findReceiptIn(hash, 4096, sqlText("local-archive"), sqlText("original"), sqlText("/moved")),
                  moved);
        EXPECT_EQ(
            database.findReceiptIn(hash, 4096, sqlText("local-archive"), sqlText("original"), sqlText("/archive")),
            receipt);
        // /arch begins the text /archive/a.jpg but is not a folder on that path, so a plain prefix
        // match would wrongly find the receipt.
        EXPECT_EQ(database.findReceiptIn(hash, 4096, sqlText("local-archive"), sqlText("original"), sqlText("/arch")),
                  std::nullopt);

        // No upload session is kept yet; one saved reads back, a second replaces it, and a
        // removed one is gone, without touching another content's.
        const QString youtube = uuidString(idNumber(60));
        EXPECT_EQ(database.uploadSession(youtube, hash, 4096), std::nullopt);
        database.saveUploadSession(youtube, hash, 4096, sqlText("https://upload.example/s?upload_id=1"));
        database.saveUploadSession(youtube, hash, 4096, sqlText("https://upload.example/s?upload_id=2"));
        // Same content hash but another size, which makes a separate entry that the removal below
        // must leave alone.
        database.saveUploadSession(youtube, hash, 8192, sqlText("https://upload.example/s?upload_id=3"));
        // The second save replaced the first, and the third did not touch it.
        EXPECT_EQ(database.uploadSession(youtube, hash, 4096), sqlText("https://upload.example/s?upload_id=2"));
        database.removeUploadSession(youtube, hash, 4096);
        EXPECT_EQ(database.uploadSession(youtube, hash, 4096), std::nullopt);
        EXPECT_EQ(database.uploadSession(youtube, hash, 8192), sqlText("https://upload.example/s?upload_id=3"));
    }
}

// A version this build does not know (a newer build's, or a damaged number) is refused, and the
// file stays byte for byte as it was.
TEST_F(LedgerFile, ALedgerOfAnUnknownVersionIsRefusedUnchanged)
{
    // 8 is one past the newest known version and tests the upper bound, 40 lies far beyond it, and
    // -1 shows that numbers below 0 are refused too.
    for (const int version : {8, 40, -1}) {
        SCOPED_TRACE(version);
        QFile::remove(path());
        // The tables are those of a genuine version 0 ledger, which would be upgraded, so it is
        // the number alone that causes the refusal.
        writeLedger(path(), {sqlText(kVersion0Tables), sqlText(kVersion0Rows),
                             sqlText("PRAGMA user_version = %1;").arg(version)});
        const QByteArray before = contentsOf(path());

        expectDatabaseError(
            [&] { KelvarroDatabase database(path()); }, DatabaseError::Kind::open,
            sqlText("Database open failed: unknown ledger version %1 (this build reads up to 7)").arg(version));
        // A switch to WAL changes bytes in the file's header, so the version has to be checked
        // before the journal mode is set.
        EXPECT_EQ(contentsOf(path()), before);
        EXPECT_FALSE(QFile::exists(path() + sqlText("-wal")));
    }
}
