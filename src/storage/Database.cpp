#include "storage/Database.h"

#include <sqlite3.h>

#include <QFileInfo>

#include <filesystem>

namespace kelvarro {

namespace {

const char* const kUnknownError = "Unknown SQLite error";

// Created in this order; every statement leaves an existing ledger as it is.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS devices (
    id TEXT PRIMARY KEY,
    stable_id TEXT NOT NULL UNIQUE,
    display_name TEXT NOT NULL,
    model TEXT NOT NULL,
    source_path TEXT NOT NULL,
    category TEXT NOT NULL,
    first_seen REAL NOT NULL,
    last_seen REAL NOT NULL,
    is_connected INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
    id TEXT PRIMARY KEY,
    device_id TEXT NOT NULL,
    device_name TEXT NOT NULL,
    started_at REAL NOT NULL,
    finished_at REAL,
    status TEXT NOT NULL,
    files_found INTEGER NOT NULL DEFAULT 0,
    files_verified INTEGER NOT NULL DEFAULT 0,
    files_failed INTEGER NOT NULL DEFAULT 0,
    bytes_transferred INTEGER NOT NULL DEFAULT 0,
    image_count INTEGER NOT NULL DEFAULT 0,
    video_count INTEGER NOT NULL DEFAULT 0,
    audio_count INTEGER NOT NULL DEFAULT 0,
    transcoded_count INTEGER NOT NULL DEFAULT 0,
    output_formats TEXT NOT NULL DEFAULT '',
    FOREIGN KEY(device_id) REFERENCES devices(id)
);
CREATE TABLE IF NOT EXISTS files (
    id TEXT PRIMARY KEY,
    session_id TEXT NOT NULL,
    source_path TEXT NOT NULL,
    relative_path TEXT NOT NULL,
    filename TEXT NOT NULL,
    byte_size INTEGER NOT NULL,
    modified_at REAL NOT NULL,
    media_kind TEXT NOT NULL,
    sha256 TEXT,
    destination_path TEXT,
    destination_sha256 TEXT,
    state TEXT NOT NULL,
    error_message TEXT,
    FOREIGN KEY(session_id) REFERENCES sessions(id)
);
CREATE INDEX IF NOT EXISTS idx_files_hash ON files(sha256, byte_size);
CREATE INDEX IF NOT EXISTS idx_files_session ON files(session_id);
CREATE TABLE IF NOT EXISTS receipts (
    operation_id TEXT PRIMARY KEY,
    machine_id TEXT NOT NULL,
    session_id TEXT NOT NULL,
    device_id TEXT NOT NULL,
    source_relative_path TEXT NOT NULL,
    filename TEXT NOT NULL,
    content_sha256 TEXT NOT NULL,
    byte_size INTEGER NOT NULL,
    destination_id TEXT NOT NULL,
    destination_path TEXT NOT NULL,
    destination_sha256 TEXT NOT NULL,
    artifact_type TEXT NOT NULL,
    verified_at REAL NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_receipt_dedupe
    ON receipts(content_sha256, byte_size, destination_id, artifact_type);
CREATE TABLE IF NOT EXISTS events (
    id TEXT PRIMARY KEY,
    session_id TEXT,
    timestamp REAL NOT NULL,
    severity TEXT NOT NULL,
    message TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS service_containers (
    service_id TEXT NOT NULL,
    session_id TEXT NOT NULL,
    remote_id TEXT NOT NULL,
    display_name TEXT NOT NULL,
    created_at REAL NOT NULL,
    PRIMARY KEY(service_id, session_id)
);
)sql";

QString connectionMessage(sqlite3* handle)
{
    if (!handle)
        return QString::fromUtf8(kUnknownError);
    const char* message = sqlite3_errmsg(handle);
    return QString::fromUtf8(message ? message : kUnknownError);
}

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

void bind(sqlite3_stmt* statement, int index, const SQLiteValue& value)
{
    // Bind results are not checked: a bad index or type surfaces when the statement steps.
    std::visit(
        [&](const auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, QString>) {
                const QByteArray utf8 = payload.toUtf8();
                sqlite3_bind_text(statement, index, utf8.constData(), -1, SQLITE_TRANSIENT);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                sqlite3_bind_int64(statement, index, payload);
            } else if constexpr (std::is_same_v<T, double>) {
                sqlite3_bind_double(statement, index, payload);
            } else {
                sqlite3_bind_null(statement, index);
            }
        },
        value.value);
}

Statement prepareAndBind(sqlite3* handle, const QString& sql, const QList<SQLiteValue>& values)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    const int result = sqlite3_prepare_v2(handle, utf8.constData(), -1, &raw, nullptr);
    Statement statement(raw);
    if (result != SQLITE_OK || !statement)
        throw DatabaseError::prepare(connectionMessage(handle));
    for (int i = 0; i < values.size(); ++i)
        bind(statement.get(), i + 1, values[i]);
    return statement;
}

} // namespace

DatabaseError::DatabaseError(Kind kind, const QString& sqliteMessage)
    : m_kind(kind), m_sqliteMessage(sqliteMessage), m_what(message().toUtf8())
{
}

QString DatabaseError::message() const
{
    switch (m_kind) {
    case Kind::open:
        return QStringLiteral("Database open failed: ") + m_sqliteMessage;
    case Kind::prepare:
        return QStringLiteral("Database query failed: ") + m_sqliteMessage;
    case Kind::execute:
        return QStringLiteral("Database write failed: ") + m_sqliteMessage;
    }
    return m_sqliteMessage;
}

bool SQLiteRow::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

QString SQLiteRow::text(int column) const
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    if (!bytes)
        return {};
    return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column));
}

std::int64_t SQLiteRow::int64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double SQLiteRow::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

void KelvarroDatabase::ConnectionCloser::operator()(sqlite3* handle) const
{
    sqlite3_close(handle);
}

KelvarroDatabase::KelvarroDatabase(const QString& path) : m_path(path)
{
    const QString folder = QFileInfo(path).absolutePath();
    std::filesystem::create_directories(std::filesystem::path(folder.toStdString()));

    sqlite3* raw = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    const int result = sqlite3_open_v2(path.toUtf8().constData(), &raw, flags, nullptr);
    m_handle.reset(raw);
    if (result != SQLITE_OK)
        throw DatabaseError::open(connectionMessage(raw));

    // A throw below leaves the constructor, so m_handle closes the connection.
    execute(QStringLiteral("PRAGMA journal_mode=WAL;"));
    execute(QStringLiteral("PRAGMA foreign_keys=ON;"));
    execute(QStringLiteral("PRAGMA busy_timeout=5000;"));
    execute(QString::fromUtf8(kSchema));
}

KelvarroDatabase::~KelvarroDatabase() = default;

void KelvarroDatabase::execute(const QString& script)
{
    const std::lock_guard guard(m_lock);
    char* error = nullptr;
    const int result = sqlite3_exec(m_handle.get(), script.toUtf8().constData(), nullptr, nullptr, &error);
    if (result == SQLITE_OK)
        return;
    const QString message = error ? QString::fromUtf8(error) : connectionMessage(m_handle.get());
    sqlite3_free(error);
    throw DatabaseError::execute(message);
}

void KelvarroDatabase::run(const QString& sql, const QList<SQLiteValue>& values)
{
    const std::lock_guard guard(m_lock);
    const Statement statement = prepareAndBind(m_handle.get(), sql, values);
    if (sqlite3_step(statement.get()) != SQLITE_DONE)
        throw DatabaseError::execute(connectionMessage(m_handle.get()));
}

std::int64_t KelvarroDatabase::scalarInt(const QString& sql, const QList<SQLiteValue>& values)
{
    const std::lock_guard guard(m_lock);
    const Statement statement = prepareAndBind(m_handle.get(), sql, values);
    if (sqlite3_step(statement.get()) != SQLITE_ROW)
        return 0;
    return sqlite3_column_int64(statement.get(), 0);
}

void KelvarroDatabase::forEachRow(const QString& sql, const QList<SQLiteValue>& values,
                                  const std::function<void(const SQLiteRow&)>& visit)
{
    const std::lock_guard guard(m_lock);
    const Statement statement = prepareAndBind(m_handle.get(), sql, values);
    const SQLiteRow row(statement.get());
    // Done, busy and errors alike end the walk; the rows read so far are the result.
    while (sqlite3_step(statement.get()) == SQLITE_ROW)
        visit(row);
}

} // namespace kelvarro
