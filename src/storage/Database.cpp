#include "storage/Database.h"

#include "platform/Dates.h"
#include "platform/FileSystemError.h"
#include "platform/Uuid.h"

#include <sqlite3.h>

#include <QFileInfo>
#include <QSet>

#include <algorithm>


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
-- Marking a phone path deleted finds its rows here instead of reading every row per file.
CREATE INDEX IF NOT EXISTS idx_files_source ON files(source_path);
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

// Column forms shared by every ledger statement.

SQLiteValue textValue(const QString& text)
{
    return SQLiteValue::text(text);
}

SQLiteValue optionalText(const std::optional<QString>& text)
{
    return text ? SQLiteValue::text(*text) : SQLiteValue::null();
}

SQLiteValue uuidValue(const QUuid& uuid)
{
    return SQLiteValue::text(uuidString(uuid));
}

SQLiteValue dateValue(const QDateTime& date)
{
    return SQLiteValue::real(secondsSince1970(date));
}

SQLiteValue optionalDate(const std::optional<QDateTime>& date)
{
    return date ? dateValue(*date) : SQLiteValue::null();
}

SQLiteValue boolValue(bool value)
{
    return SQLiteValue::integer(value ? 1 : 0);
}

template <typename E>
SQLiteValue enumValue(E value)
{
    return SQLiteValue::text(rawValue(value));
}

std::optional<QUuid> uuidColumn(const SQLiteRow& row, int column)
{
    return uuidFromString(row.text(column));
}

QDateTime dateColumn(const SQLiteRow& row, int column)
{
    return dateFromSecondsSince1970(row.real(column));
}

QString joinedFormats(const QStringList& formats)
{
    return formats.join(u',');
}

const char* const kReceiptColumns =
    "operation_id, machine_id, session_id, device_id, source_relative_path, filename, content_sha256, "
    "byte_size, destination_id, destination_path, destination_sha256, artifact_type, verified_at";

const char* const kReceiptIdentity =
    "content_sha256 = ? AND byte_size = ? AND destination_id = ? AND artifact_type = ?";

QList<SQLiteValue> receiptIdentity(const QString& contentSHA256, std::int64_t byteSize,
                                   const QString& destinationID, const QString& artifactType)
{
    return {textValue(contentSHA256), SQLiteValue::integer(byteSize), textValue(destinationID),
            textValue(artifactType)};
}

std::optional<TransferReceipt> receiptFromRow(const SQLiteRow& row)
{
    const auto operationID = uuidColumn(row, 0);
    const auto machineID = uuidColumn(row, 1);
    const auto sessionID = uuidColumn(row, 2);
    const auto deviceID = uuidColumn(row, 3);
    if (!operationID || !machineID || !sessionID || !deviceID)
        return std::nullopt;
    TransferReceipt receipt;
    receipt.operationID = *operationID;
    receipt.machineID = *machineID;
    receipt.sessionID = *sessionID;
    receipt.sourceDeviceID = *deviceID;
    receipt.sourceRelativePath = row.text(4);
    receipt.filename = row.text(5);
    receipt.contentSHA256 = row.text(6);
    receipt.byteSize = row.int64(7);
    receipt.destinationID = row.text(8);
    receipt.destinationPath = row.text(9);
    receipt.destinationSHA256 = row.text(10);
    receipt.artifactType = row.text(11);
    receipt.verifiedAt = dateColumn(row, 12);
    return receipt;
}

std::optional<PersistedFileRecord> verifiedFileFromRow(const SQLiteRow& row)
{
    const auto id = uuidColumn(row, 0);
    const auto sessionID = uuidColumn(row, 1);
    if (!id || !sessionID)
        return std::nullopt;
    PersistedFileRecord file;
    file.id = *id;
    file.sessionID = *sessionID;
    file.sourcePath = row.text(2);
    file.relativePath = row.text(3);
    file.filename = row.text(4);
    file.size = row.int64(5);
    file.modifiedAt = dateColumn(row, 6);
    file.kind = fromLedgerText<MediaKind>(row.text(7));
    file.sha256 = row.text(8);
    file.state = fromLedgerText<FileTransferState>(row.text(9));
    return file;
}

// The ledger keeps six facts of a device; the rest waits for the device to connect again.
std::optional<CameraDevice> devicePlaceholderFromRow(const SQLiteRow& row)
{
    const auto id = uuidColumn(row, 0);
    if (!id)
        return std::nullopt;
    CameraDevice device;
    device.id = *id;
    device.volumeUUID = row.text(1);
    device.displayName = row.text(2);
    device.model = row.text(3);
    device.volumeName = device.model;
    device.category = fromLedgerText<DeviceCategory>(row.text(4));
    device.lastSeen = dateColumn(row, 5);
    device.isConnected = false;
    device.filesWaiting = 0;
    device.manufacturer = QStringLiteral("Android");
    device.sensorDescription = QStringLiteral("Connect this device to refresh automatically detected details");
    device.videoCapability = QStringLiteral("Connect this device to refresh video capabilities");
    device.shootsRAW = false;
    device.videoFormats = {QStringLiteral("MP4"), QStringLiteral("HEVC")};
    device.androidConnectionMethod = AndroidConnectionMethod::automatic;
    device.sourceFolders = {QStringLiteral("/sdcard/DCIM")};
    device.supportedCardTypes = {QStringLiteral("Connect to detect storage details")};
    device.recommendedCardSpeed = QStringLiteral("Connect to refresh");
    device.operatingSystem = QStringLiteral("Offline");
    device.connectionProvider = QStringLiteral("Previously connected device");
    device.connectionDetail = QString::fromUtf8("Offline · reconnect this device to scan or sync");
    device.availableConnectionMethods = {QStringLiteral("ADB over USB"), QStringLiteral("MacDroid File Provider"),
                                         QStringLiteral("OpenMTP / direct MTP"), QStringLiteral("ADB over Wi-Fi")};
    return device;
}

// The columns sessionFromRow reads, in its order.
const QString kSessionColumns = QStringLiteral(
    "SELECT id, device_id, device_name, started_at, finished_at, status, files_found, files_verified, files_failed, "
    "bytes_transferred, image_count, video_count, audio_count, transcoded_count, output_formats FROM sessions ");

std::optional<BackupSession> sessionFromRow(const SQLiteRow& row)
{
    const auto id = uuidColumn(row, 0);
    const auto deviceID = uuidColumn(row, 1);
    if (!id || !deviceID)
        return std::nullopt;
    BackupSession session;
    session.id = *id;
    session.deviceID = *deviceID;
    session.deviceName = row.text(2);
    session.startedAt = dateColumn(row, 3);
    if (!row.isNull(4))
        session.finishedAt = dateColumn(row, 4);
    session.status = fromLedgerText<BackupStatus>(row.text(5));
    session.filesFound = row.int64(6);
    session.filesVerified = row.int64(7);
    session.filesFailed = row.int64(8);
    session.bytesTransferred = row.int64(9);
    session.imageCount = row.int64(10);
    session.videoCount = row.int64(11);
    session.audioCount = row.int64(12);
    session.transcodedCount = row.int64(13);
    session.outputFormats = row.text(14).split(u',', Qt::SkipEmptyParts);
    return session;
}

std::optional<ActivityEvent> eventFromRow(const SQLiteRow& row)
{
    const auto id = uuidColumn(row, 0);
    if (!id)
        return std::nullopt;
    ActivityEvent event;
    event.id = *id;
    event.timestamp = dateColumn(row, 1);
    event.severity = fromLedgerText<ActivityEvent::Severity>(row.text(2));
    event.message = row.text(3);
    return event;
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
    createPrivateFolders(folder);
    // The ledger names every photo, its phone path and its private links: its owner's alone.
    // SQLite gives its -wal, -shm and -journal files the database file's mode, so creating that
    // file 0600 is enough; earlier versions left all four with the umask's mode.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        restrictToOwner(path + QLatin1String(suffix));
    createPrivateFileIfMissing(path);

    sqlite3* raw = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    const int result = sqlite3_open_v2(path.toUtf8().constData(), &raw, flags, nullptr);
    m_handle.reset(raw);
    if (result != SQLITE_OK)
        throw DatabaseError::open(connectionMessage(raw));

    // A throw below leaves the constructor, so m_handle closes the connection. The busy time-out
    // comes first: switching the journal mode needs a lock another connection may hold.
    execute(QStringLiteral("PRAGMA busy_timeout=5000;"));
    execute(QStringLiteral("PRAGMA journal_mode=WAL;"));
    execute(QStringLiteral("PRAGMA foreign_keys=ON;"));
    // In WAL mode this keeps the ledger consistent and loses at most the last commits on power
    // loss; the next run derives each of them again (a receipt from the archive copy already
    // there, a deletion mark from the listing). It saves one flush per statement.
    execute(QStringLiteral("PRAGMA synchronous=NORMAL;"));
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

void KelvarroDatabase::begin()
{
    // Takes the write lock at once, waiting out the busy time-out, rather than failing on the
    // first write when another connection got there first.
    execute(QStringLiteral("BEGIN IMMEDIATE"));
    m_inTransaction = true;
}

void KelvarroDatabase::commit()
{
    execute(QStringLiteral("COMMIT"));
    m_inTransaction = false;
}

void KelvarroDatabase::rollback() noexcept
{
    m_inTransaction = false;
    // SQLite may have rolled back already (after a full disk or an I/O error); then there is
    // no transaction left and nothing to do.
    if (!sqlite3_get_autocommit(m_handle.get()))
        sqlite3_exec(m_handle.get(), "ROLLBACK", nullptr, nullptr, nullptr);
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
    const int result = sqlite3_step(statement.get());
    if (result == SQLITE_ROW)
        return sqlite3_column_int64(statement.get(), 0);
    if (result == SQLITE_DONE)
        return 0;
    // A damaged or busy ledger must not read as one without rows.
    throw DatabaseError::prepare(connectionMessage(m_handle.get()));
}

void KelvarroDatabase::forEachRow(const QString& sql, const QList<SQLiteValue>& values,
                                  const std::function<void(const SQLiteRow&)>& visit)
{
    const std::lock_guard guard(m_lock);
    const Statement statement = prepareAndBind(m_handle.get(), sql, values);
    const SQLiteRow row(statement.get());
    int result;
    while ((result = sqlite3_step(statement.get())) == SQLITE_ROW)
        visit(row);
    // A walk cut short by a damaged or busy ledger is an error, never a shorter result.
    if (result != SQLITE_DONE)
        throw DatabaseError::prepare(connectionMessage(m_handle.get()));
}

void KelvarroDatabase::upsertDevice(const CameraDevice& device, const QString& sourcePath)
{
    run(QStringLiteral("INSERT INTO devices(id, stable_id, display_name, model, source_path, category, "
                       "first_seen, last_seen, is_connected) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?) "
                       "ON CONFLICT(stable_id) DO UPDATE SET display_name = excluded.display_name, "
                       "model = excluded.model, source_path = excluded.source_path, "
                       "category = excluded.category, last_seen = excluded.last_seen, "
                       "is_connected = excluded.is_connected"),
        {uuidValue(device.id), textValue(device.volumeUUID), textValue(device.displayName),
         textValue(device.model), textValue(sourcePath), enumValue(device.category), dateValue(device.lastSeen),
         dateValue(device.lastSeen), boolValue(device.isConnected)});
}

void KelvarroDatabase::createSession(const BackupSession& session)
{
    run(QStringLiteral("INSERT INTO sessions(id, device_id, device_name, started_at, finished_at, status, "
                       "files_found, files_verified, files_failed, bytes_transferred, image_count, video_count, "
                       "audio_count, transcoded_count, output_formats) "
                       "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {uuidValue(session.id), uuidValue(session.deviceID), textValue(session.deviceName),
         dateValue(session.startedAt), optionalDate(session.finishedAt), enumValue(session.status),
         SQLiteValue::integer(session.filesFound), SQLiteValue::integer(session.filesVerified),
         SQLiteValue::integer(session.filesFailed), SQLiteValue::integer(session.bytesTransferred),
         SQLiteValue::integer(session.imageCount), SQLiteValue::integer(session.videoCount),
         SQLiteValue::integer(session.audioCount), SQLiteValue::integer(session.transcodedCount),
         textValue(joinedFormats(session.outputFormats))});
}

void KelvarroDatabase::updateSession(const BackupSession& session)
{
    run(QStringLiteral("UPDATE sessions SET finished_at = ?, status = ?, files_found = ?, files_verified = ?, "
                       "files_failed = ?, bytes_transferred = ?, image_count = ?, video_count = ?, "
                       "audio_count = ?, transcoded_count = ?, output_formats = ? WHERE id = ?"),
        {optionalDate(session.finishedAt), enumValue(session.status), SQLiteValue::integer(session.filesFound),
         SQLiteValue::integer(session.filesVerified), SQLiteValue::integer(session.filesFailed),
         SQLiteValue::integer(session.bytesTransferred), SQLiteValue::integer(session.imageCount),
         SQLiteValue::integer(session.videoCount), SQLiteValue::integer(session.audioCount),
         SQLiteValue::integer(session.transcodedCount), textValue(joinedFormats(session.outputFormats)),
         uuidValue(session.id)});
}

void KelvarroDatabase::insertFile(const PersistedFileRecord& file)
{
    run(QStringLiteral("INSERT OR REPLACE INTO files(id, session_id, source_path, relative_path, filename, "
                       "byte_size, modified_at, media_kind, sha256, destination_path, destination_sha256, state, "
                       "error_message) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {uuidValue(file.id), uuidValue(file.sessionID), textValue(file.sourcePath), textValue(file.relativePath),
         textValue(file.filename), SQLiteValue::integer(file.size), dateValue(file.modifiedAt),
         enumValue(file.kind), optionalText(file.sha256), optionalText(file.destinationPath),
         optionalText(file.destinationSHA256), enumValue(file.state), optionalText(file.errorMessage)});
}

void KelvarroDatabase::updateFileState(const QUuid& fileID, FileTransferState state,
                                       const std::optional<QString>& sha256,
                                       const std::optional<QString>& destinationPath,
                                       const std::optional<QString>& destinationSHA256,
                                       const std::optional<QString>& errorMessage)
{
    run(QStringLiteral("UPDATE files SET state = ?, sha256 = COALESCE(?, sha256), "
                       "destination_path = COALESCE(?, destination_path), "
                       "destination_sha256 = COALESCE(?, destination_sha256), error_message = ? WHERE id = ?"),
        {enumValue(state), optionalText(sha256), optionalText(destinationPath), optionalText(destinationSHA256),
         optionalText(errorMessage), uuidValue(fileID)});
}

void KelvarroDatabase::markSourceDeleted(const QString& sourcePath, const QUuid& deviceID)
{
    run(QStringLiteral("UPDATE files SET state = 'deleted' WHERE source_path = ? "
                       "AND session_id IN (SELECT id FROM sessions WHERE device_id = ?)"),
        {textValue(sourcePath), uuidValue(deviceID)});
}

void KelvarroDatabase::insertReceipt(const TransferReceipt& receipt)
{
    run(QStringLiteral("INSERT OR IGNORE INTO receipts(%1) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .arg(QString::fromUtf8(kReceiptColumns)),
        {uuidValue(receipt.operationID), uuidValue(receipt.machineID), uuidValue(receipt.sessionID),
         uuidValue(receipt.sourceDeviceID), textValue(receipt.sourceRelativePath), textValue(receipt.filename),
         textValue(receipt.contentSHA256), SQLiteValue::integer(receipt.byteSize), textValue(receipt.destinationID),
         textValue(receipt.destinationPath), textValue(receipt.destinationSHA256), textValue(receipt.artifactType),
         dateValue(receipt.verifiedAt)});
}

void KelvarroDatabase::insertEvent(const ActivityEvent& event, const std::optional<QUuid>& sessionID)
{
    run(QStringLiteral("INSERT INTO events(id, session_id, timestamp, severity, message) VALUES(?, ?, ?, ?, ?)"),
        {uuidValue(event.id), sessionID ? uuidValue(*sessionID) : SQLiteValue::null(), dateValue(event.timestamp),
         enumValue(event.severity), textValue(event.message)});
}

void KelvarroDatabase::saveServiceContainer(const QUuid& serviceID, const QUuid& sessionID, const QString& remoteID,
                                            const QString& displayName)
{
    run(QStringLiteral("INSERT OR REPLACE INTO service_containers(service_id, session_id, remote_id, display_name, "
                       "created_at) VALUES(?, ?, ?, ?, ?)"),
        {uuidValue(serviceID), uuidValue(sessionID), textValue(remoteID), textValue(displayName),
         dateValue(QDateTime::currentDateTimeUtc())});
}

bool KelvarroDatabase::hasReceipt(const QString& contentSHA256, std::int64_t byteSize, const QString& destinationID,
                                  const QString& artifactType)
{
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM receipts WHERE %1").arg(QString::fromUtf8(kReceiptIdentity));
    return scalarInt(sql, receiptIdentity(contentSHA256, byteSize, destinationID, artifactType)) >= 1;
}

std::optional<TransferReceipt> KelvarroDatabase::findReceipt(const QString& contentSHA256, std::int64_t byteSize,
                                                             const QString& destinationID,
                                                             const QString& artifactType)
{
    const QString sql = QStringLiteral("SELECT %1 FROM receipts WHERE %2 LIMIT 1")
                            .arg(QString::fromUtf8(kReceiptColumns), QString::fromUtf8(kReceiptIdentity));
    const QList<TransferReceipt> receipts = query<TransferReceipt>(
        sql, receiptIdentity(contentSHA256, byteSize, destinationID, artifactType), receiptFromRow);
    if (receipts.isEmpty())
        return std::nullopt;
    return receipts.first();
}

bool KelvarroDatabase::hasReceiptUnder(const QString& folder)
{
    QString prefix = folder;
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    return scalarInt(QStringLiteral("SELECT EXISTS(SELECT 1 FROM receipts "
                                    "WHERE substr(destination_path, 1, length(?1)) = ?1)"),
                     {textValue(prefix)}) == 1;
}

QList<TransferReceipt> KelvarroDatabase::fetchReceipts(const QString& destinationID, const QString& artifactType)
{
    const QString sql =
        QStringLiteral("SELECT %1 FROM receipts WHERE destination_id = ? AND artifact_type = ? ORDER BY verified_at")
            .arg(QString::fromUtf8(kReceiptColumns));
    return query<TransferReceipt>(sql, {textValue(destinationID), textValue(artifactType)}, receiptFromRow);
}

QList<PersistedFileRecord> KelvarroDatabase::verifiedSourceFiles(const QUuid& deviceID)
{
    const QList<PersistedFileRecord> rows = query<PersistedFileRecord>(
        QStringLiteral("SELECT f.id, f.session_id, f.source_path, f.relative_path, f.filename, f.byte_size, "
                       "f.modified_at, f.media_kind, f.sha256, f.state FROM files f "
                       "JOIN sessions s ON s.id = f.session_id WHERE s.device_id = ? AND f.sha256 IS NOT NULL "
                       "AND f.state IN ('verified','safeToDelete') ORDER BY s.started_at DESC, f.rowid DESC"),
        {uuidValue(deviceID)}, verifiedFileFromRow);
    // Rows come backed up last first, so the first one of each path is the one to keep: a file
    // replaced by one with an older date is then compared with its own backup.
    QList<PersistedFileRecord> newestPerPath;
    QSet<QString> seenPaths;
    for (const PersistedFileRecord& file : rows) {
        if (!seenPaths.contains(file.sourcePath)) {
            seenPaths.insert(file.sourcePath);
            newestPerPath.append(file);
        }
    }
    // Handed out newest modification time first.
    std::stable_sort(newestPerPath.begin(), newestPerPath.end(),
                     [](const PersistedFileRecord& a, const PersistedFileRecord& b) { return a.modifiedAt > b.modifiedAt; });
    return newestPerPath;
}

QList<CameraDevice> KelvarroDatabase::fetchDevices()
{
    return query<CameraDevice>(
        QStringLiteral("SELECT id, stable_id, display_name, model, category, last_seen FROM devices "
                       "ORDER BY last_seen DESC"),
        {}, devicePlaceholderFromRow);
}

QList<BackupSession> KelvarroDatabase::fetchSessions(int limit)
{
    return query<BackupSession>(kSessionColumns + QStringLiteral("ORDER BY started_at DESC LIMIT ?"),
                                {SQLiteValue::integer(limit)}, sessionFromRow);
}

std::optional<BackupSession> KelvarroDatabase::fetchSession(const QUuid& id)
{
    const QList<BackupSession> found =
        query<BackupSession>(kSessionColumns + QStringLiteral("WHERE id = ?"), {uuidValue(id)}, sessionFromRow);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

QList<ActivityEvent> KelvarroDatabase::fetchEvents(int limit)
{
    return query<ActivityEvent>(
        // Events of one millisecond keep the order they were written in.
        QStringLiteral("SELECT id, timestamp, severity, message FROM events ORDER BY timestamp DESC, rowid DESC "
                       "LIMIT ?"),
        {SQLiteValue::integer(limit)}, eventFromRow);
}

std::optional<QString> KelvarroDatabase::serviceContainer(const QString& serviceID, const QUuid& sessionID)
{
    const QStringList remoteIDs = query<QString>(
        QStringLiteral("SELECT remote_id FROM service_containers WHERE service_id = ? AND session_id = ? LIMIT 1"),
        {textValue(serviceID), uuidValue(sessionID)},
        [](const SQLiteRow& row) -> std::optional<QString> { return row.text(0); });
    if (remoteIDs.isEmpty())
        return std::nullopt;
    return remoteIDs.first();
}

} // namespace kelvarro
