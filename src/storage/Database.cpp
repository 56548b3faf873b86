#include "storage/Database.h"

#include "platform/Dates.h"
#include "platform/FileSystemError.h"
#include "platform/Uuid.h"

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

#include <unistd.h>

namespace kelvarro {

namespace {

const char* const kUnknownError = "Unknown SQLite error";

// Whether an existing file or folder refuses writing (its mode, a read-only mount, an immutable
// flag); a missing one is not read-only.
bool isReadOnly(const QString& path)
{
    if (::access(QFile::encodeName(path).constData(), W_OK) == 0)
        return false;
    return errno == EACCES || errno == EPERM || errno == EROFS;
}

// The layout of ledger version 0, created in this order; every statement leaves an existing ledger
// as it is. Later versions change it by upgrade steps, never here.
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

// Step i brings a ledger of version i to version i + 1; the version is SQLite's user_version, and
// ledgers from before it was kept read 0.
const std::array<const char*, 7> kUpgradeSteps = {
    // 0 → 1: the layout of version 0 stays; only the number is new.
    "",
    // 1 → 2: the file system each destination folder's copies lie on, and a receipt per folder a
    // service's copy of one content was made in (a service moved to another folder copies again).
    R"sql(
CREATE TABLE folder_file_systems (
    destination_id TEXT NOT NULL,
    folder TEXT NOT NULL,
    file_system TEXT NOT NULL,
    recorded_at REAL NOT NULL,
    PRIMARY KEY(destination_id, folder)
);
DROP INDEX IF EXISTS idx_receipt_dedupe;
CREATE UNIQUE INDEX idx_receipt_dedupe
    ON receipts(content_sha256, byte_size, destination_id, artifact_type, destination_path);
)sql",
    // 2 → 3: a folder's disk is a fact of the folder, whichever service names it, with the place
    // that disk is mounted at. Rows of one folder under several destinations keep the newest.
    R"sql(
CREATE TABLE folder_disks (
    folder TEXT PRIMARY KEY,
    file_system TEXT NOT NULL,
    mount_root TEXT NOT NULL DEFAULT '',
    recorded_at REAL NOT NULL
);
INSERT OR IGNORE INTO folder_disks(folder, file_system, mount_root, recorded_at)
    SELECT folder, file_system, '', recorded_at FROM folder_file_systems ORDER BY recorded_at DESC, rowid DESC;
DROP TABLE folder_file_systems;
)sql",
    // 3 → 4: what a folder's check asks of the receipts (are there any below a folder, the newest
    // of one destination) is looked up, not read through every receipt.
    R"sql(
CREATE INDEX idx_receipt_path ON receipts(destination_path);
CREATE INDEX idx_receipt_destination_time ON receipts(destination_id, verified_at);
)sql",
    // 4 → 5: a destination's receipts of one artifact in time order (the catch-up's list of
    // originals) come from one index range; the index by destination alone served nothing else.
    R"sql(
DROP INDEX IF EXISTS idx_receipt_destination_time;
CREATE INDEX idx_receipt_destination_artifact_time ON receipts(destination_id, artifact_type, verified_at);
)sql",
    // 5 → 6: the resumable upload session a service opened for a content, kept until its upload
    // completes, so that a lost reply is asked for instead of sending the content again.
    R"sql(
CREATE TABLE upload_sessions (
    destination_id TEXT NOT NULL,
    content_sha256 TEXT NOT NULL,
    byte_size INTEGER NOT NULL,
    address TEXT NOT NULL,
    opened_at REAL NOT NULL,
    PRIMARY KEY(destination_id, content_sha256, byte_size)
);
)sql",
    // 6 → 7: a folder on a FUSE view of a folder keeps the disk behind the view and where that disk
    // was mounted; rows already there know neither until their next check with the disk present.
    R"sql(
ALTER TABLE folder_disks ADD COLUMN source_disk TEXT NOT NULL DEFAULT '';
ALTER TABLE folder_disks ADD COLUMN source_mount_root TEXT NOT NULL DEFAULT '';
)sql",
};
constexpr std::int64_t kLedgerVersion = std::int64_t(kUpgradeSteps.size());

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

QString columnName(std::string_view name)
{
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// A table's columns in the order its statements list them. Statements, row readers and writers
// name a column by its name; its position is found while compiling, and a name the list does not
// hold does not compile.
template <std::size_t N>
struct ColumnList {
    const char* table;
    std::array<std::string_view, N> names;

    static constexpr std::size_t size() { return N; }

    consteval int operator[](std::string_view name) const
    {
        for (std::size_t i = 0; i < N; ++i) {
            if (names[i] == name)
                return int(i);
        }
        throw "no such column";
    }

    // "a, b, c", each name after `prefix` (a table alias such as "f.").
    QString joined(QLatin1String prefix = {}) const
    {
        QStringList parts;
        for (const std::string_view name : names)
            parts.append(QString(prefix) + columnName(name));
        return parts.join(QStringLiteral(", "));
    }
};

template <typename... Names>
constexpr ColumnList<sizeof...(Names)> columnList(const char* table, Names... names)
{
    return {table, {std::string_view(names)...}};
}

// Values for some or all columns of one row, each given by its column, bound in the list's order.
template <std::size_t N>
class ColumnValues {
public:
    explicit ColumnValues(const ColumnList<N>& columns) : columns_(columns) {}

    void set(int column, SQLiteValue value)
    {
        values_[std::size_t(column)] = std::move(value);
        given_[std::size_t(column)] = true;
    }

    // "INSERT <verb> INTO table(every column) VALUES(?, …)"; every column needs its value.
    QString insert(QLatin1String verb = {}) const
    {
        for (std::size_t i = 0; i < N; ++i) {
            if (!given_[i])
                throw DatabaseError::execute(QStringLiteral("no value for %1.%2")
                                                 .arg(QLatin1String(columns_.table), columnName(columns_.names[i])));
        }
        QStringList placeholders;
        placeholders.fill(QStringLiteral("?"), qsizetype(N));
        return QStringLiteral("INSERT %1INTO %2(%3) VALUES(%4)")
            .arg(verb.isEmpty() ? QString() : QString(verb) + u' ', QLatin1String(columns_.table), columns_.joined(),
                 placeholders.join(QStringLiteral(", ")));
    }

    // "a = ?, b = ?" over the columns given a value.
    QString assignments() const
    {
        QStringList parts;
        for (std::size_t i = 0; i < N; ++i) {
            if (given_[i])
                parts.append(columnName(columns_.names[i]) + QStringLiteral(" = ?"));
        }
        return parts.join(QStringLiteral(", "));
    }

    // The values given, in the list's order.
    QList<SQLiteValue> values() const
    {
        QList<SQLiteValue> given;
        for (std::size_t i = 0; i < N; ++i) {
            if (given_[i])
                given.append(values_[i]);
        }
        return given;
    }

private:
    const ColumnList<N>& columns_;
    std::array<SQLiteValue, N> values_{};
    std::array<bool, N> given_{};
};

constexpr auto kDevices = columnList("devices", "id", "stable_id", "display_name", "model", "source_path", "category",
                                     "first_seen", "last_seen", "is_connected");
constexpr auto kSessions =
    columnList("sessions", "id", "device_id", "device_name", "started_at", "finished_at", "status", "files_found",
               "files_verified", "files_failed", "bytes_transferred", "image_count", "video_count", "audio_count",
               "transcoded_count", "output_formats");
constexpr auto kFiles =
    columnList("files", "id", "session_id", "source_path", "relative_path", "filename", "byte_size", "modified_at",
               "media_kind", "sha256", "destination_path", "destination_sha256", "state", "error_message");
constexpr auto kReceipts =
    columnList("receipts", "operation_id", "machine_id", "session_id", "device_id", "source_relative_path", "filename",
               "content_sha256", "byte_size", "destination_id", "destination_path", "destination_sha256",
               "artifact_type", "verified_at");
constexpr auto kEvents = columnList("events", "id", "session_id", "timestamp", "severity", "message");
constexpr auto kServiceContainers =
    columnList("service_containers", "service_id", "session_id", "remote_id", "display_name", "created_at");
constexpr auto kUploadSessions =
    columnList("upload_sessions", "destination_id", "content_sha256", "byte_size", "address", "opened_at");
const char* const kUploadSessionIdentity = "destination_id = ? AND content_sha256 = ? AND byte_size = ?";
constexpr auto kFolderDisks = columnList("folder_disks", "folder", "file_system", "mount_root", "recorded_at",
                                         "source_disk", "source_mount_root");

const char* const kReceiptIdentity =
    "content_sha256 = ? AND byte_size = ? AND destination_id = ? AND artifact_type = ?";

// The look-ups a run makes per file, and the folder checks the window's worker repeats, each name
// the index that answers their equality columns. Left to itself SQLite may walk an index in the
// ORDER BY's order through every receipt of a destination instead of finding the content's few
// rows, and which it picks moves with the statistics; a named index keeps the plan.
const char* const kByContent = "receipts INDEXED BY idx_receipt_dedupe";
const char* const kByPath = "receipts INDEXED BY idx_receipt_path";
const char* const kByDestination = "receipts INDEXED BY idx_receipt_destination_artifact_time";

// `folder` with one '/' after it, for comparing path prefixes.
QString folderPrefix(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The first text after every one that starts with `prefix` (which ends in '/'): texts compare by
// their bytes, and '0' follows '/', so "starts with prefix" is the range [prefix, end) an index serves.
QString prefixEnd(const QString& prefix)
{
    return prefix.left(prefix.size() - 1) + QLatin1Char('0');
}

QList<SQLiteValue> receiptIdentity(const QString& contentSHA256, std::int64_t byteSize, const QString& destinationID,
                                   const QString& artifactType)
{
    return {textValue(contentSHA256), SQLiteValue::integer(byteSize), textValue(destinationID),
            textValue(artifactType)};
}

// What a session's later updates change: everything but its identity and start.
void setSessionProgress(ColumnValues<kSessions.size()>& row, const BackupSession& session)
{
    row.set(kSessions["finished_at"], optionalDate(session.finishedAt));
    row.set(kSessions["status"], enumValue(session.status));
    row.set(kSessions["files_found"], SQLiteValue::integer(session.filesFound));
    row.set(kSessions["files_verified"], SQLiteValue::integer(session.filesVerified));
    row.set(kSessions["files_failed"], SQLiteValue::integer(session.filesFailed));
    row.set(kSessions["bytes_transferred"], SQLiteValue::integer(session.bytesTransferred));
    row.set(kSessions["image_count"], SQLiteValue::integer(session.imageCount));
    row.set(kSessions["video_count"], SQLiteValue::integer(session.videoCount));
    row.set(kSessions["audio_count"], SQLiteValue::integer(session.audioCount));
    row.set(kSessions["transcoded_count"], SQLiteValue::integer(session.transcodedCount));
    row.set(kSessions["output_formats"], textValue(joinedFormats(session.outputFormats)));
}

std::optional<TransferReceipt> receiptFromRow(const SQLiteRow& row)
{
    const auto operationID = uuidColumn(row, kReceipts["operation_id"]);
    const auto machineID = uuidColumn(row, kReceipts["machine_id"]);
    const auto sessionID = uuidColumn(row, kReceipts["session_id"]);
    const auto deviceID = uuidColumn(row, kReceipts["device_id"]);
    if (!operationID || !machineID || !sessionID || !deviceID)
        return std::nullopt;
    TransferReceipt receipt;
    receipt.operationID = *operationID;
    receipt.machineID = *machineID;
    receipt.sessionID = *sessionID;
    receipt.sourceDeviceID = *deviceID;
    receipt.sourceRelativePath = row.text(kReceipts["source_relative_path"]);
    receipt.filename = row.text(kReceipts["filename"]);
    receipt.contentSHA256 = row.text(kReceipts["content_sha256"]);
    receipt.byteSize = row.int64(kReceipts["byte_size"]);
    receipt.destinationID = row.text(kReceipts["destination_id"]);
    receipt.destinationPath = row.text(kReceipts["destination_path"]);
    receipt.destinationSHA256 = row.text(kReceipts["destination_sha256"]);
    receipt.artifactType = row.text(kReceipts["artifact_type"]);
    receipt.verifiedAt = dateColumn(row, kReceipts["verified_at"]);
    return receipt;
}

// The destination fields and the error message are left empty.
std::optional<PersistedFileRecord> verifiedFileFromRow(const SQLiteRow& row)
{
    const auto id = uuidColumn(row, kFiles["id"]);
    const auto sessionID = uuidColumn(row, kFiles["session_id"]);
    if (!id || !sessionID)
        return std::nullopt;
    PersistedFileRecord file;
    file.id = *id;
    file.sessionID = *sessionID;
    file.sourcePath = row.text(kFiles["source_path"]);
    file.relativePath = row.text(kFiles["relative_path"]);
    file.filename = row.text(kFiles["filename"]);
    file.size = row.int64(kFiles["byte_size"]);
    file.modifiedAt = dateColumn(row, kFiles["modified_at"]);
    file.kind = fromLedgerText<MediaKind>(row.text(kFiles["media_kind"]));
    file.sha256 = row.text(kFiles["sha256"]);
    file.state = fromLedgerText<FileTransferState>(row.text(kFiles["state"]));
    return file;
}

// The ledger keeps six facts of a device; the rest waits for the device to connect again.
std::optional<CameraDevice> devicePlaceholderFromRow(const SQLiteRow& row)
{
    const auto id = uuidColumn(row, kDevices["id"]);
    if (!id)
        return std::nullopt;
    CameraDevice device;
    device.id = *id;
    device.volumeUUID = row.text(kDevices["stable_id"]);
    device.displayName = row.text(kDevices["display_name"]);
    device.model = row.text(kDevices["model"]);
    device.volumeName = device.model;
    device.category = fromLedgerText<DeviceCategory>(row.text(kDevices["category"]));
    device.lastSeen = dateColumn(row, kDevices["last_seen"]);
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

std::optional<BackupSession> sessionFromRow(const SQLiteRow& row)
{
    const auto id = uuidColumn(row, kSessions["id"]);
    const auto deviceID = uuidColumn(row, kSessions["device_id"]);
    if (!id || !deviceID)
        return std::nullopt;
    BackupSession session;
    session.id = *id;
    session.deviceID = *deviceID;
    session.deviceName = row.text(kSessions["device_name"]);
    session.startedAt = dateColumn(row, kSessions["started_at"]);
    if (!row.isNull(kSessions["finished_at"]))
        session.finishedAt = dateColumn(row, kSessions["finished_at"]);
    session.status = fromLedgerText<BackupStatus>(row.text(kSessions["status"]));
    session.filesFound = row.int64(kSessions["files_found"]);
    session.filesVerified = row.int64(kSessions["files_verified"]);
    session.filesFailed = row.int64(kSessions["files_failed"]);
    session.bytesTransferred = row.int64(kSessions["bytes_transferred"]);
    session.imageCount = row.int64(kSessions["image_count"]);
    session.videoCount = row.int64(kSessions["video_count"]);
    session.audioCount = row.int64(kSessions["audio_count"]);
    session.transcodedCount = row.int64(kSessions["transcoded_count"]);
    session.outputFormats = row.text(kSessions["output_formats"]).split(u',', Qt::SkipEmptyParts);
    return session;
}

std::optional<ActivityEvent> eventFromRow(const SQLiteRow& row)
{
    const auto id = uuidColumn(row, kEvents["id"]);
    if (!id)
        return std::nullopt;
    ActivityEvent event;
    event.id = *id;
    event.timestamp = dateColumn(row, kEvents["timestamp"]);
    event.severity = fromLedgerText<ActivityEvent::Severity>(row.text(kEvents["severity"]));
    event.message = row.text(kEvents["message"]);
    return event;
}

} // namespace

DatabaseError::DatabaseError(Kind kind, const QString& sqliteMessage)
    : kind_(kind), sqliteMessage_(sqliteMessage), what_(message().toUtf8())
{
}

QString DatabaseError::message() const
{
    switch (kind_) {
    case Kind::open:
        return QStringLiteral("Database open failed: ") + sqliteMessage_;
    case Kind::readOnly:
        return QStringLiteral("Database open failed: ") + sqliteMessage_ + QStringLiteral(" is read-only");
    case Kind::prepare:
        return QStringLiteral("Database query failed: ") + sqliteMessage_;
    case Kind::execute:
        return QStringLiteral("Database write failed: ") + sqliteMessage_;
    }
    return sqliteMessage_;
}

bool SQLiteRow::isNull(int column) const
{
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

QString SQLiteRow::text(int column) const
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (!bytes)
        return {};
    return QString::fromUtf8(bytes, sqlite3_column_bytes(statement_, column));
}

std::int64_t SQLiteRow::int64(int column) const
{
    return sqlite3_column_int64(statement_, column);
}

double SQLiteRow::real(int column) const
{
    return sqlite3_column_double(statement_, column);
}

void KelvarroDatabase::ConnectionCloser::operator()(sqlite3* handle) const
{
    sqlite3_close(handle);
}

KelvarroDatabase::KelvarroDatabase(const QString& path) : path_(path)
{
    const QString folder = QFileInfo(path).absolutePath();
    createPrivateFolders(folder);
    // The ledger names every photo, its phone path and its private links: its owner's alone.
    // SQLite gives its -wal, -shm and -journal files the database file's mode, so creating that
    // file 0600 is enough; earlier versions left all four with the umask's mode.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        restrictToOwner(path + QLatin1String(suffix));
    createPrivateFileIfMissing(path);
    // A ledger that reads but cannot be written passes every start-up read and fails the first
    // receipt of a run, so it is refused here. Its folder counts too: SQLite writes its journals
    // beside it.
    if (isReadOnly(folder))
        throw DatabaseError::readOnly(QStringLiteral("the ledger's folder ") + folder);
    if (isReadOnly(path))
        throw DatabaseError::readOnly(QStringLiteral("the ledger ") + path);

    sqlite3* raw = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    const int result = sqlite3_open_v2(path.toUtf8().constData(), &raw, flags, nullptr);
    handle_.reset(raw);
    if (result != SQLITE_OK)
        throw DatabaseError::open(connectionMessage(raw));
    // SQLite falls back to reading a file it may not write; whatever the reason, it is refused.
    if (sqlite3_db_readonly(raw, "main") == 1)
        throw DatabaseError::readOnly(QStringLiteral("the ledger ") + path);

    // A throw below leaves the constructor, so handle_ closes the connection. The busy time-out
    // comes first: switching the journal mode needs a lock another connection may hold. The
    // version is checked before anything is written, the journal mode included.
    execute(QStringLiteral("PRAGMA busy_timeout=5000;"));
    const bool current = knownVersion() == kLedgerVersion;
    execute(QStringLiteral("PRAGMA journal_mode=WAL;"));
    execute(QStringLiteral("PRAGMA foreign_keys=ON;"));
    // In WAL mode this keeps the ledger consistent and loses at most the last commits on power
    // loss; the next run derives each of them again (a receipt from the archive copy already
    // there, a deletion mark from the listing). It saves one flush per statement.
    execute(QStringLiteral("PRAGMA synchronous=NORMAL;"));
    if (!current)
        upgrade();
}

KelvarroDatabase::~KelvarroDatabase() = default;

std::int64_t KelvarroDatabase::knownVersion()
{
    const std::int64_t version = scalarInt(QStringLiteral("PRAGMA user_version"), {});
    // A version this build does not know is left exactly as it is: writing to it in an older
    // layout could lose what a newer build keeps there.
    if (version < 0 || version > kLedgerVersion)
        throw DatabaseError::open(
            QStringLiteral("unknown ledger version %1 (this build reads up to %2)").arg(version).arg(kLedgerVersion));
    return version;
}

void KelvarroDatabase::upgrade()
{
    transaction([&] {
        // Read again under the write lock: another connection may have upgraded it meanwhile.
        const std::int64_t version = knownVersion();
        if (version == 0)
            execute(QString::fromUtf8(kSchema));
        for (std::int64_t step = version; step < kLedgerVersion; ++step)
            execute(QString::fromUtf8(kUpgradeSteps[std::size_t(step)]));
        execute(QStringLiteral("PRAGMA user_version = %1").arg(kLedgerVersion));
    });
}

void KelvarroDatabase::execute(const QString& script)
{
    const std::lock_guard guard(lock_);
    char* error = nullptr;
    const int result = sqlite3_exec(handle_.get(), script.toUtf8().constData(), nullptr, nullptr, &error);
    if (result == SQLITE_OK)
        return;
    const QString message = error ? QString::fromUtf8(error) : connectionMessage(handle_.get());
    sqlite3_free(error);
    throw DatabaseError::execute(message);
}

void KelvarroDatabase::begin()
{
    // Takes the write lock at once, waiting out the busy time-out, rather than failing on the
    // first write when another connection got there first.
    execute(QStringLiteral("BEGIN IMMEDIATE"));
    inTransaction_ = true;
}

void KelvarroDatabase::commit()
{
    execute(QStringLiteral("COMMIT"));
    inTransaction_ = false;
}

void KelvarroDatabase::rollback() noexcept
{
    inTransaction_ = false;
    // SQLite may have rolled back already (after a full disk or an I/O error); then there is
    // no transaction left and nothing to do.
    if (!sqlite3_get_autocommit(handle_.get()))
        sqlite3_exec(handle_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void KelvarroDatabase::run(const QString& sql, const QList<SQLiteValue>& values)
{
    const std::lock_guard guard(lock_);
    const Statement statement = prepareAndBind(handle_.get(), sql, values);
    if (sqlite3_step(statement.get()) != SQLITE_DONE)
        throw DatabaseError::execute(connectionMessage(handle_.get()));
}

std::int64_t KelvarroDatabase::scalarInt(const QString& sql, const QList<SQLiteValue>& values)
{
    const std::lock_guard guard(lock_);
    const Statement statement = prepareAndBind(handle_.get(), sql, values);
    const int result = sqlite3_step(statement.get());
    if (result == SQLITE_ROW)
        return sqlite3_column_int64(statement.get(), 0);
    if (result == SQLITE_DONE)
        return 0;
    // A damaged or busy ledger must not read as one without rows.
    throw DatabaseError::prepare(connectionMessage(handle_.get()));
}

void KelvarroDatabase::forEachRow(const QString& sql, const QList<SQLiteValue>& values,
                                  const std::function<void(const SQLiteRow&)>& visit)
{
    const std::lock_guard guard(lock_);
    const Statement statement = prepareAndBind(handle_.get(), sql, values);
    const SQLiteRow row(statement.get());
    int result;
    while ((result = sqlite3_step(statement.get())) == SQLITE_ROW)
        visit(row);
    // A walk cut short by a damaged or busy ledger is an error, never a shorter result.
    if (result != SQLITE_DONE)
        throw DatabaseError::prepare(connectionMessage(handle_.get()));
}

void KelvarroDatabase::upsertDevice(const CameraDevice& device, const QString& sourcePath)
{
    ColumnValues row(kDevices);
    row.set(kDevices["id"], uuidValue(device.id));
    row.set(kDevices["stable_id"], textValue(device.volumeUUID));
    row.set(kDevices["display_name"], textValue(device.displayName));
    row.set(kDevices["model"], textValue(device.model));
    row.set(kDevices["source_path"], textValue(sourcePath));
    row.set(kDevices["category"], enumValue(device.category));
    row.set(kDevices["first_seen"], dateValue(device.lastSeen));
    row.set(kDevices["last_seen"], dateValue(device.lastSeen));
    row.set(kDevices["is_connected"], boolValue(device.isConnected));
    run(row.insert() + QStringLiteral(" ON CONFLICT(stable_id) DO UPDATE SET display_name = excluded.display_name, "
                                      "model = excluded.model, source_path = excluded.source_path, "
                                      "category = excluded.category, last_seen = excluded.last_seen, "
                                      "is_connected = excluded.is_connected"),
        row.values());
}

void KelvarroDatabase::createSession(const BackupSession& session)
{
    ColumnValues row(kSessions);
    row.set(kSessions["id"], uuidValue(session.id));
    row.set(kSessions["device_id"], uuidValue(session.deviceID));
    row.set(kSessions["device_name"], textValue(session.deviceName));
    row.set(kSessions["started_at"], dateValue(session.startedAt));
    setSessionProgress(row, session);
    run(row.insert(), row.values());
}

void KelvarroDatabase::updateSession(const BackupSession& session)
{
    ColumnValues row(kSessions);
    setSessionProgress(row, session);
    run(QStringLiteral("UPDATE sessions SET %1 WHERE id = ?").arg(row.assignments()), row.values()
                                                                                          << uuidValue(session.id));
}

void KelvarroDatabase::insertFile(const PersistedFileRecord& file)
{
    ColumnValues row(kFiles);
    row.set(kFiles["id"], uuidValue(file.id));
    row.set(kFiles["session_id"], uuidValue(file.sessionID));
    row.set(kFiles["source_path"], textValue(file.sourcePath));
    row.set(kFiles["relative_path"], textValue(file.relativePath));
    row.set(kFiles["filename"], textValue(file.filename));
    row.set(kFiles["byte_size"], SQLiteValue::integer(file.size));
    row.set(kFiles["modified_at"], dateValue(file.modifiedAt));
    row.set(kFiles["media_kind"], enumValue(file.kind));
    row.set(kFiles["sha256"], optionalText(file.sha256));
    row.set(kFiles["destination_path"], optionalText(file.destinationPath));
    row.set(kFiles["destination_sha256"], optionalText(file.destinationSHA256));
    row.set(kFiles["state"], enumValue(file.state));
    row.set(kFiles["error_message"], optionalText(file.errorMessage));
    run(row.insert(QLatin1String("OR REPLACE")), row.values());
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
    ColumnValues row(kReceipts);
    row.set(kReceipts["operation_id"], uuidValue(receipt.operationID));
    row.set(kReceipts["machine_id"], uuidValue(receipt.machineID));
    row.set(kReceipts["session_id"], uuidValue(receipt.sessionID));
    row.set(kReceipts["device_id"], uuidValue(receipt.sourceDeviceID));
    row.set(kReceipts["source_relative_path"], textValue(receipt.sourceRelativePath));
    row.set(kReceipts["filename"], textValue(receipt.filename));
    row.set(kReceipts["content_sha256"], textValue(receipt.contentSHA256));
    row.set(kReceipts["byte_size"], SQLiteValue::integer(receipt.byteSize));
    row.set(kReceipts["destination_id"], textValue(receipt.destinationID));
    row.set(kReceipts["destination_path"], textValue(receipt.destinationPath));
    row.set(kReceipts["destination_sha256"], textValue(receipt.destinationSHA256));
    row.set(kReceipts["artifact_type"], textValue(receipt.artifactType));
    row.set(kReceipts["verified_at"], dateValue(receipt.verifiedAt));
    run(row.insert(QLatin1String("OR IGNORE")), row.values());
}

void KelvarroDatabase::insertEvent(const ActivityEvent& event, const std::optional<QUuid>& sessionID)
{
    ColumnValues row(kEvents);
    row.set(kEvents["id"], uuidValue(event.id));
    row.set(kEvents["session_id"], sessionID ? uuidValue(*sessionID) : SQLiteValue::null());
    row.set(kEvents["timestamp"], dateValue(event.timestamp));
    row.set(kEvents["severity"], enumValue(event.severity));
    row.set(kEvents["message"], textValue(event.message));
    run(row.insert(), row.values());
}

void KelvarroDatabase::saveServiceContainer(const QUuid& serviceID, const QUuid& sessionID, const QString& remoteID,
                                            const QString& displayName)
{
    ColumnValues row(kServiceContainers);
    row.set(kServiceContainers["service_id"], uuidValue(serviceID));
    row.set(kServiceContainers["session_id"], uuidValue(sessionID));
    row.set(kServiceContainers["remote_id"], textValue(remoteID));
    row.set(kServiceContainers["display_name"], textValue(displayName));
    row.set(kServiceContainers["created_at"], dateValue(QDateTime::currentDateTimeUtc()));
    run(row.insert(QLatin1String("OR REPLACE")), row.values());
}

bool KelvarroDatabase::hasReceipt(const QString& contentSHA256, std::int64_t byteSize, const QString& destinationID,
                                  const QString& artifactType)
{
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2")
                            .arg(QString::fromUtf8(kByContent), QString::fromUtf8(kReceiptIdentity));
    return scalarInt(sql, receiptIdentity(contentSHA256, byteSize, destinationID, artifactType)) >= 1;
}

std::optional<TransferReceipt> KelvarroDatabase::findReceipt(const QString& contentSHA256, std::int64_t byteSize,
                                                             const QString& destinationID, const QString& artifactType)
{
    const QString sql =
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 LIMIT 1")
            .arg(kReceipts.joined(), QString::fromUtf8(kByContent), QString::fromUtf8(kReceiptIdentity));
    const QList<TransferReceipt> receipts = query<TransferReceipt>(
        sql, receiptIdentity(contentSHA256, byteSize, destinationID, artifactType), receiptFromRow);
    if (receipts.isEmpty())
        return std::nullopt;
    return receipts.first();
}

QList<TransferReceipt> KelvarroDatabase::findReceipts(const QString& contentSHA256, std::int64_t byteSize,
                                                      const QString& destinationID, const QString& artifactType)
{
    const QString sql =
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY verified_at, rowid")
            .arg(kReceipts.joined(), QString::fromUtf8(kByContent), QString::fromUtf8(kReceiptIdentity));
    return query<TransferReceipt>(sql, receiptIdentity(contentSHA256, byteSize, destinationID, artifactType),
                                  receiptFromRow);
}

std::optional<TransferReceipt> KelvarroDatabase::findReceiptIn(const QString& contentSHA256, std::int64_t byteSize,
                                                               const QString& destinationID,
                                                               const QString& artifactType, const QString& folder)
{
    // The folder is a range of the index's last column, so only the content's rows there are read.
    const QString sql =
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 AND destination_path >= ? AND destination_path < ? "
                       "ORDER BY verified_at DESC, rowid DESC LIMIT 1")
            .arg(kReceipts.joined(), QString::fromUtf8(kByContent), QString::fromUtf8(kReceiptIdentity));
    const QString prefix = folderPrefix(folder);
    const QList<TransferReceipt> receipts =
        query<TransferReceipt>(sql,
                               receiptIdentity(contentSHA256, byteSize, destinationID, artifactType)
                                   << textValue(prefix) << textValue(prefixEnd(prefix)),
                               receiptFromRow);
    if (receipts.isEmpty())
        return std::nullopt;
    return receipts.first();
}

QStringList KelvarroDatabase::receiptPathsUnder(const QString& destinationID, const QString& folder, int limit)
{
    const QString prefix = folderPrefix(folder);
    // In the index's own order, so a folder holding a million copies is read no further than
    // `limit` of them; the archive's layout puts the newest years and months last.
    return query<QString>(
        QStringLiteral("SELECT destination_path FROM %1 WHERE destination_id = ?1 "
                       "AND destination_path >= ?2 AND destination_path < ?3 "
                       "ORDER BY destination_path DESC LIMIT ?4")
            .arg(QString::fromUtf8(kByPath)),
        {textValue(destinationID), textValue(prefix), textValue(prefixEnd(prefix)), SQLiteValue::integer(limit)},
        [](const SQLiteRow& row) { return std::optional<QString>(row.text(0)); });
}

void KelvarroDatabase::recordFolderDisk(const FolderDiskRecord& record)
{
    ColumnValues row(kFolderDisks);
    row.set(kFolderDisks["folder"], textValue(record.folder));
    row.set(kFolderDisks["file_system"], textValue(record.fileSystem));
    row.set(kFolderDisks["mount_root"], textValue(record.mountRoot));
    row.set(kFolderDisks["recorded_at"], dateValue(QDateTime::currentDateTimeUtc()));
    row.set(kFolderDisks["source_disk"], textValue(record.sourceDisk));
    row.set(kFolderDisks["source_mount_root"], textValue(record.sourceMountRoot));
    run(row.insert(QLatin1String("OR REPLACE")), row.values());
}

void KelvarroDatabase::saveUploadSession(const QString& destinationID, const QString& contentSHA256,
                                         std::int64_t byteSize, const QString& address)
{
    ColumnValues row(kUploadSessions);
    row.set(kUploadSessions["destination_id"], textValue(destinationID));
    row.set(kUploadSessions["content_sha256"], textValue(contentSHA256));
    row.set(kUploadSessions["byte_size"], SQLiteValue::integer(byteSize));
    row.set(kUploadSessions["address"], textValue(address));
    row.set(kUploadSessions["opened_at"], dateValue(QDateTime::currentDateTimeUtc()));
    run(row.insert(QLatin1String("OR REPLACE")), row.values());
}

void KelvarroDatabase::removeUploadSession(const QString& destinationID, const QString& contentSHA256,
                                           std::int64_t byteSize)
{
    run(QStringLiteral("DELETE FROM upload_sessions WHERE %1").arg(QString::fromUtf8(kUploadSessionIdentity)),
        {textValue(destinationID), textValue(contentSHA256), SQLiteValue::integer(byteSize)});
}

std::optional<QString> KelvarroDatabase::uploadSession(const QString& destinationID, const QString& contentSHA256,
                                                       std::int64_t byteSize)
{
    const QStringList addresses = query<QString>(
        QStringLiteral("SELECT %1 FROM upload_sessions WHERE %2 LIMIT 1")
            .arg(kUploadSessions.joined(), QString::fromUtf8(kUploadSessionIdentity)),
        {textValue(destinationID), textValue(contentSHA256), SQLiteValue::integer(byteSize)},
        [](const SQLiteRow& row) -> std::optional<QString> { return row.text(kUploadSessions["address"]); });
    if (addresses.isEmpty())
        return std::nullopt;
    return addresses.first();
}

namespace {

std::optional<FolderDiskRecord> folderDiskFromRow(const SQLiteRow& row)
{
    return FolderDiskRecord{row.text(kFolderDisks["folder"]), row.text(kFolderDisks["file_system"]),
                            row.text(kFolderDisks["mount_root"]), row.text(kFolderDisks["source_disk"]),
                            row.text(kFolderDisks["source_mount_root"])};
}

} // namespace

std::optional<FolderDiskRecord> KelvarroDatabase::folderDisk(const QString& folder)
{
    const QList<FolderDiskRecord> found = query<FolderDiskRecord>(
        QStringLiteral("SELECT %1 FROM folder_disks WHERE folder = ?").arg(kFolderDisks.joined()), {textValue(folder)},
        folderDiskFromRow);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

QList<FolderDiskRecord> KelvarroDatabase::folderDisks()
{
    return query<FolderDiskRecord>(
        QStringLiteral("SELECT %1 FROM folder_disks ORDER BY folder").arg(kFolderDisks.joined()), {},
        folderDiskFromRow);
}

bool KelvarroDatabase::hasFolderDisk(const QString& folder)
{
    return scalarInt(QStringLiteral("SELECT EXISTS(SELECT 1 FROM folder_disks WHERE folder = ?)"),
                     {textValue(folder)}) == 1;
}

bool KelvarroDatabase::hasReceiptUnder(const QString& folder)
{
    const QString prefix = folderPrefix(folder);
    return scalarInt(QStringLiteral("SELECT EXISTS(SELECT 1 FROM %1 "
                                    "WHERE destination_path >= ?1 AND destination_path < ?2)")
                         .arg(QString::fromUtf8(kByPath)),
                     {textValue(prefix), textValue(prefixEnd(prefix))}) == 1;
}

bool KelvarroDatabase::hasReceipts()
{
    return scalarInt(QStringLiteral("SELECT EXISTS(SELECT 1 FROM receipts)"), {}) == 1;
}

QStringList KelvarroDatabase::archivedCopyPaths(const QString& contentSHA256, std::int64_t byteSize)
{
    const QList<QString> paths =
        query<QString>(QStringLiteral("SELECT destination_path FROM files WHERE sha256 = ? AND byte_size = ? "
                                      "AND destination_path IS NOT NULL AND destination_path != '' "
                                      "GROUP BY destination_path ORDER BY min(rowid)"),
                       {textValue(contentSHA256), SQLiteValue::integer(byteSize)},
                       [](const SQLiteRow& row) { return std::optional<QString>(row.text(0)); });
    return paths;
}

QStringList KelvarroDatabase::archivedCopyFolders()
{
    // rtrim with the path's own characters other than '/' takes off the file name.
    return query<QString>(QStringLiteral("SELECT rtrim(destination_path, replace(destination_path, '/', '')) AS folder "
                                         "FROM files WHERE destination_path IS NOT NULL AND destination_path != '' "
                                         "GROUP BY folder ORDER BY min(rowid)"),
                          {}, [](const SQLiteRow& row) {
                              QString folder = row.text(0);
                              if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
                                  folder.chop(1);
                              return std::optional<QString>(folder);
                          });
}

QList<TransferReceipt> KelvarroDatabase::fetchReceipts(const QString& destinationID, const QString& artifactType)
{
    const QString sql =
        QStringLiteral("SELECT %1 FROM %2 WHERE destination_id = ? AND artifact_type = ? ORDER BY verified_at")
            .arg(kReceipts.joined(), QString::fromUtf8(kByDestination));
    return query<TransferReceipt>(sql, {textValue(destinationID), textValue(artifactType)}, receiptFromRow);
}

QList<PersistedFileRecord> KelvarroDatabase::verifiedSourceFiles(const QUuid& deviceID)
{
    const QList<PersistedFileRecord> rows = query<PersistedFileRecord>(
        QStringLiteral("SELECT %1 FROM files f JOIN sessions s ON s.id = f.session_id "
                       "WHERE s.device_id = ? AND f.sha256 IS NOT NULL AND f.state IN ('verified','safeToDelete') "
                       "ORDER BY s.started_at DESC, f.rowid DESC")
            .arg(kFiles.joined(QLatin1String("f."))),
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
    std::stable_sort(
        newestPerPath.begin(), newestPerPath.end(),
        [](const PersistedFileRecord& a, const PersistedFileRecord& b) { return a.modifiedAt > b.modifiedAt; });
    return newestPerPath;
}

QList<CameraDevice> KelvarroDatabase::fetchDevices()
{
    return query<CameraDevice>(QStringLiteral("SELECT %1 FROM devices ORDER BY last_seen DESC").arg(kDevices.joined()),
                               {}, devicePlaceholderFromRow);
}

QList<BackupSession> KelvarroDatabase::fetchSessions(int limit)
{
    return query<BackupSession>(
        QStringLiteral("SELECT %1 FROM sessions ORDER BY started_at DESC LIMIT ?").arg(kSessions.joined()),
        {SQLiteValue::integer(limit)}, sessionFromRow);
}

std::optional<BackupSession> KelvarroDatabase::fetchSession(const QUuid& id)
{
    const QList<BackupSession> found =
        query<BackupSession>(QStringLiteral("SELECT %1 FROM sessions WHERE id = ?").arg(kSessions.joined()),
                             {uuidValue(id)}, sessionFromRow);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

std::int64_t KelvarroDatabase::countDeletedFiles(const QUuid& sessionID)
{
    return scalarInt(QStringLiteral("SELECT COUNT(*) FROM files WHERE session_id = ? AND state = 'deleted'"),
                     {uuidValue(sessionID)});
}

QList<ActivityEvent> KelvarroDatabase::fetchEvents(int limit)
{
    return query<ActivityEvent>(
        // Events of one millisecond keep the order they were written in.
        QStringLiteral("SELECT %1 FROM events ORDER BY timestamp DESC, rowid DESC LIMIT ?").arg(kEvents.joined()),
        {SQLiteValue::integer(limit)}, eventFromRow);
}

std::optional<QString> KelvarroDatabase::serviceContainer(const QString& serviceID, const QUuid& sessionID)
{
    const QStringList remoteIDs = query<QString>(
        QStringLiteral("SELECT %1 FROM service_containers WHERE service_id = ? AND session_id = ? LIMIT 1")
            .arg(kServiceContainers.joined()),
        {textValue(serviceID), uuidValue(sessionID)},
        [](const SQLiteRow& row) -> std::optional<QString> { return row.text(kServiceContainers["remote_id"]); });
    if (remoteIDs.isEmpty())
        return std::nullopt;
    return remoteIDs.first();
}

// --- counts of what a folder lacks, kept up to date from the receipts added since ------------------

std::int64_t KelvarroDatabase::receiptMark()
{
    return scalarInt(QStringLiteral("SELECT coalesce(max(rowid), 0) FROM receipts"), {});
}

std::int64_t KelvarroDatabase::uncopiedContentsChange(const UncopiedContents& count, std::int64_t after,
                                                      std::int64_t upto)
{
    const QString prefix = folderPrefix(count.folder);
    // ?1 from, ?2 to, ?3 artifact, ?4 ?5 the folder's path range, ?6 since, ?7 after, ?8 upto. The
    // receipts of the range are read by their marks; each content is then looked up by the proof's
    // own columns.
    const QList<SQLiteValue> values{textValue(count.fromID), textValue(count.toID), textValue(count.artifactType),
                                    textValue(prefix), textValue(prefixEnd(prefix)),
                                    // Every copy counts from a folder whose disk was never replaced.
                                    count.since.isValid() ? dateValue(count.since) : SQLiteValue::real(-1e300),
                                    SQLiteValue::integer(after), SQLiteValue::integer(upto)};
    const QString copyThere =
        QStringLiteral("SELECT 1 FROM receipts s INDEXED BY idx_receipt_dedupe WHERE s.content_sha256 = n.c AND "
                       "s.byte_size = n.b AND s.destination_id = ?2 "
                       "AND s.artifact_type = ?3 AND s.destination_path >= ?4 AND s.destination_path < ?5 "
                       "AND s.verified_at >= ?6 AND s.rowid <= %1");
    const QString source = QStringLiteral("SELECT 1 FROM receipts o INDEXED BY idx_receipt_dedupe WHERE "
                                          "o.content_sha256 = n.c AND o.byte_size = n.b AND o.destination_id = ?1 "
                                          "AND o.artifact_type = ?3 AND o.rowid <= ?7");
    // Contents first received in the range that have no copy there.
    const std::int64_t added = scalarInt(
        QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT content_sha256 AS c, byte_size AS b FROM receipts "
                       "NOT INDEXED WHERE rowid > ?7 AND rowid <= ?8 AND destination_id = ?1 AND artifact_type = ?3) n "
                       "WHERE NOT EXISTS (%1) AND NOT EXISTS (%2)")
            .arg(source, copyThere.arg(QStringLiteral("?8"))),
        values);
    // Contents received before the range whose first copy there is in it.
    const std::int64_t copied = scalarInt(
        QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT content_sha256 AS c, byte_size AS b FROM receipts "
                       "NOT INDEXED WHERE rowid > ?7 AND rowid <= ?8 AND destination_id = ?2 AND artifact_type = ?3 "
                       "AND destination_path >= ?4 AND destination_path < ?5 AND verified_at >= ?6) n "
                       "WHERE NOT EXISTS (%1) AND EXISTS (%2)")
            .arg(copyThere.arg(QStringLiteral("?7")), source),
        values);
    return added - copied;
}

void KelvarroDatabase::renewReceipt(const TransferReceipt& receipt)
{
    const std::lock_guard guard(lock_);
    insertReceipt(receipt);
    if (sqlite3_changes(handle_.get()) > 0)
        return;
    run(QStringLiteral("UPDATE receipts SET verified_at = ?, destination_sha256 = ? WHERE %1 AND destination_path = ?")
            .arg(QString::fromUtf8(kReceiptIdentity)),
        QList<SQLiteValue>{dateValue(receipt.verifiedAt), textValue(receipt.destinationSHA256)} +
            receiptIdentity(receipt.contentSHA256, receipt.byteSize, receipt.destinationID, receipt.artifactType) +
            QList<SQLiteValue>{textValue(receipt.destinationPath)});
    if (sqlite3_changes(handle_.get()) > 0)
        ++renewals_;
}

std::optional<QString> KelvarroDatabase::oldestReceiptPathOutside(const QString& destinationID,
                                                                  const QString& artifactType, const QString& folder)
{
    const QString prefix = folderPrefix(folder);
    const QStringList paths = query<QString>(
        QStringLiteral("SELECT destination_path FROM %1 WHERE destination_id = ?1 AND artifact_type = ?2 "
                       "AND (destination_path < ?3 OR destination_path >= ?4) ORDER BY verified_at, rowid LIMIT 1")
            .arg(QString::fromUtf8(kByDestination)),
        {textValue(destinationID), textValue(artifactType), textValue(prefix), textValue(prefixEnd(prefix))},
        [](const SQLiteRow& row) { return std::optional<QString>(row.text(0)); });
    if (paths.isEmpty())
        return std::nullopt;
    return paths.first();
}

} // namespace kelvarro
