#include "storage/DatabaseTestAccess.h"

#include "platform/FileSystemError.h"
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

QString sqlText(const char* text) { return QString::fromUtf8(text); }

class LedgerFile : public ::testing::Test {
protected:
    QString path() const { return dir_.filePath(QStringLiteral("nested/folder/Kelvarro.sqlite")); }

    QTemporaryDir dir_;
};

} // namespace

TEST_F(LedgerFile, OpeningCreatesFolderSchemaAndConnectionSettings)
{
    KelvarroDatabase database(path());
    DatabaseTestAccess access(database);
    EXPECT_TRUE(QFile::exists(path()));

    EXPECT_EQ(access.texts(sqlText("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid")),
              (QStringList{"devices", "sessions", "files", "receipts", "events", "service_containers"}));
    EXPECT_EQ(access.texts(sqlText("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                                   "ORDER BY rowid")),
              (QStringList{"idx_files_hash", "idx_files_session", "idx_files_source", "idx_receipt_dedupe"}));
    EXPECT_EQ(access.texts(sqlText("PRAGMA journal_mode")), QStringList{"wal"});
    EXPECT_EQ(access.scalarInt(sqlText("PRAGMA foreign_keys")), 1);
    EXPECT_EQ(access.scalarInt(sqlText("PRAGMA busy_timeout")), 5000);
    EXPECT_EQ(access.scalarInt(sqlText("PRAGMA synchronous")), 1) << "NORMAL";
}

TEST_F(LedgerFile, SecondConnectionSeesWritesAndReopeningKeepsData)
{
    const QString insert = sqlText("INSERT INTO events(id, session_id, timestamp, severity, message) "
                                   "VALUES(?, NULL, 1.5, 'Info', ?)");
    KelvarroDatabase first(path());
    KelvarroDatabase second(path());
    DatabaseTestAccess(first).run(insert, {SQLiteValue::text(sqlText("A")), SQLiteValue::text(sqlText("one"))});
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
    const kelvarro::testing::ScopedUmask umask(022);
    const QString insert = sqlText("INSERT INTO events(id, session_id, timestamp, severity, message) "
                                   "VALUES(?, NULL, 1.5, 'Info', ?)");
    const QStringList files{path(), path() + sqlText("-wal"), path() + sqlText("-shm")};
    {
        KelvarroDatabase database(path());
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
    QDir(dir_.path()).mkpath(QStringLiteral("a-folder"));
    expectDatabaseError([&] { KelvarroDatabase database(dir_.filePath(QStringLiteral("a-folder"))); },
                DatabaseError::Kind::open, sqlText("Database open failed: unable to open database file"));

    QFile blocker(dir_.filePath(QStringLiteral("plain-file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(KelvarroDatabase(dir_.filePath(QStringLiteral("plain-file/Kelvarro.sqlite"))),
                 FileSystemError);
}

TEST_F(LedgerFile, PrimitivesReportFailuresWithSQLiteText)
{
    KelvarroDatabase database(path());
    DatabaseTestAccess access(database);

    expectDatabaseError([&] { access.run(sqlText("SELECT 1")); }, DatabaseError::Kind::execute,
                sqlText("Database write failed: another row available"));
    expectDatabaseError([&] { access.run(sqlText("INSERT INTO nowhere VALUES(1)")); }, DatabaseError::Kind::prepare,
                sqlText("Database query failed: no such table: nowhere"));
    expectDatabaseError([&] { access.scalarInt(sqlText("SELEC 1")); }, DatabaseError::Kind::prepare,
                sqlText("Database query failed: near \"SELEC\": syntax error"));
    expectDatabaseError([&] { access.texts(sqlText("SELECT missing FROM devices")); }, DatabaseError::Kind::prepare,
                sqlText("Database query failed: no such column: missing"));
    expectDatabaseError([&] { access.execute(sqlText("CREATE TABLE devices(x);")); }, DatabaseError::Kind::execute,
                sqlText("Database write failed: table devices already exists"));
    expectDatabaseError(
        [&] {
            access.run(sqlText("INSERT INTO sessions(id, device_id, device_name, started_at, status) "
                               "VALUES('S', 'no-such-device', 'Phone', 0, 'Ready')"));
        },
        DatabaseError::Kind::execute, sqlText("Database write failed: FOREIGN KEY constraint failed"));
    EXPECT_EQ(access.scalarInt(sqlText("SELECT COUNT(*) FROM sessions")), 0);
}

TEST_F(LedgerFile, ScalarIntWithoutRowIsZeroAndAStepErrorIsAnError)
{
    KelvarroDatabase database(path());
    DatabaseTestAccess access(database);
    EXPECT_EQ(access.scalarInt(sqlText("SELECT COUNT(*) FROM devices")), 0);
    EXPECT_EQ(access.scalarInt(sqlText("SELECT 7 FROM devices")), 0);
    EXPECT_EQ(access.scalarInt(sqlText("SELECT ?"), {SQLiteValue::integer(INT64_MIN)}), INT64_MIN);
    // abs() of the smallest integer overflows while stepping, after a successful prepare.
    expectDatabaseError([&] { access.scalarInt(sqlText("SELECT abs(-9223372036854775807 - 1)")); },
                        DatabaseError::Kind::prepare, sqlText("Database query failed: integer overflow"));
}

TEST_F(LedgerFile, QueryCutShortByAStepErrorIsAnErrorAndRejectedRowsAreSkipped)
{
    KelvarroDatabase database(path());
    DatabaseTestAccess access(database);
    const QString sql = sqlText("WITH n(v) AS (VALUES(1), (2), (3), (-9223372036854775807 - 1), (4)) "
                                "SELECT abs(v) FROM n");
    expectDatabaseError([&] { access.texts(sql); }, DatabaseError::Kind::prepare,
                        sqlText("Database query failed: integer overflow"));

    const QList<int> evens = access.query<int>(
        sqlText("WITH n(v) AS (VALUES(1), (2), (3), (4)) SELECT v FROM n"), {},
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
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE holder(x); BEGIN EXCLUSIVE; INSERT INTO holder VALUES(1);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    std::jthread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    });

    std::optional<KelvarroDatabase> database;
    ASSERT_NO_THROW(database.emplace(path()));
    release.join();
    DatabaseTestAccess access(*database);
    EXPECT_EQ(access.texts(sqlText("PRAGMA journal_mode")), QStringList{"wal"});

    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO holder VALUES(2);", nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::jthread releaseAgain([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    });
    EXPECT_NO_THROW(access.run(sqlText("INSERT INTO events(id, session_id, timestamp, severity, message) "
                                       "VALUES('E', NULL, 1, 'Info', 'waited')")));
    releaseAgain.join();
    sqlite3_close(other);
}

TEST_F(LedgerFile, BoundValuesRoundTripUnchanged)
{
    KelvarroDatabase database(path());
    DatabaseTestAccess access(database);
    access.execute(sqlText("CREATE TABLE probe(t TEXT, i INTEGER, r REAL, n TEXT);"));
    const QString awkward = QString::fromUtf8("Ünïcødé 'quoted' \"double\"; DROP TABLE probe; -- 📷");
    access.run(sqlText("INSERT INTO probe VALUES(?, ?, ?, ?)"),
               {SQLiteValue::text(awkward), SQLiteValue::integer(INT64_MAX), SQLiteValue::real(0.125),
                SQLiteValue::null()});

    struct Row {
        QString text;
        std::int64_t integer;
        double real;
        bool textNull;
        bool nullIsNull;
        QString nullText;
    };
    const QList<Row> rows = access.query<Row>(
        sqlText("SELECT t, i, r, n FROM probe WHERE t = ?"), {SQLiteValue::text(awkward)},
        [](const SQLiteRow& row) -> std::optional<Row> {
            return Row{row.text(0), row.int64(1), row.real(2), row.isNull(0), row.isNull(3), row.text(3)};
        });
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].text, awkward);
    EXPECT_EQ(rows[0].integer, INT64_MAX);
    EXPECT_EQ(rows[0].real, 0.125);
    EXPECT_FALSE(rows[0].textNull);
    EXPECT_TRUE(rows[0].nullIsNull);
    EXPECT_TRUE(rows[0].nullText.isEmpty());
}
