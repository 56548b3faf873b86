#pragma once

#include "model/DeviceRecords.h"
#include "model/EngineRecords.h"
#include "platform/UserFacingError.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace kelvarro {

// A failure of the ledger, carrying SQLite's own error text.
class DatabaseError : public UserFacingError {
public:
    enum class Kind { open, readOnly, prepare, execute };

    static DatabaseError open(const QString& sqliteMessage) { return {Kind::open, sqliteMessage}; }
    // The ledger opens but cannot be written; `what` names the file or folder that is read-only.
    static DatabaseError readOnly(const QString& what) { return {Kind::readOnly, what}; }
    static DatabaseError prepare(const QString& sqliteMessage) { return {Kind::prepare, sqliteMessage}; }
    static DatabaseError execute(const QString& sqliteMessage) { return {Kind::execute, sqliteMessage}; }

    Kind kind() const { return kind_; }
    const QString& sqliteMessage() const { return sqliteMessage_; }
    // The user-facing text, e.g. "Database write failed: FOREIGN KEY constraint failed".
    QString message() const override;
    const char* what() const noexcept override { return what_.constData(); }

private:
    DatabaseError(Kind kind, const QString& sqliteMessage);

    Kind kind_;
    QString sqliteMessage_;
    QByteArray what_;
};

// One value bound to a "?" parameter.
struct SQLiteValue {
    struct Null {};
    std::variant<QString, std::int64_t, double, Null> value;

    static SQLiteValue text(const QString& text) { return {text}; }
    static SQLiteValue integer(std::int64_t number) { return {number}; }
    static SQLiteValue real(double number) { return {number}; }
    static SQLiteValue null() { return {Null{}}; }
};

// Read access to the current row of a stepping statement, for row-mapping functions.
class SQLiteRow {
public:
    explicit SQLiteRow(sqlite3_stmt* statement) : statement_(statement) {}

    bool isNull(int column) const;
    // NULL reads as the empty text.
    QString text(int column) const;
    std::int64_t int64(int column) const;
    double real(int column) const;

private:
    sqlite3_stmt* statement_;
};

// The ledger: one SQLite connection, every statement serialized by one recursive lock.
// The disk a destination folder's copies lie on, whichever service names the folder.
struct FolderDiskRecord {
    QString folder;     // resolved, links and all; or as older ledgers spelled it
    QString fileSystem; // FileSystemIdentity::key
    QString mountRoot;  // where that disk was mounted; empty when older ledgers did not say
    // For a folder on a FUSE view of a folder: the disk behind the view (its
    // FileSystemIdentity::key) and where that disk was mounted; empty for a disk or share, and
    // where older ledgers did not say.
    QString sourceDisk = {};
    QString sourceMountRoot = {};

    bool operator==(const FolderDiskRecord&) const = default;
};

// What a count of uncopied contents is about: the contents (by hash and size) with a receipt of
// `fromID` that have none of `toID` for a copy below `folder` verified at `since` or later.
struct UncopiedContents {
    QString fromID;
    QString toID;
    QString artifactType;
    QString folder;
    QDateTime since;

    bool operator==(const UncopiedContents&) const = default;
};

class KelvarroDatabase {
public:
    // Opens or creates the ledger at path, creating its parent folders, and brings a ledger of an
    // earlier version to this build's in one transaction. Throws DatabaseError (a ledger of a
    // version this build does not know is refused unchanged), or FileSystemError when the folder
    // cannot be made.
    explicit KelvarroDatabase(const QString& path);
    ~KelvarroDatabase();

    KelvarroDatabase(const KelvarroDatabase&) = delete;
    KelvarroDatabase& operator=(const KelvarroDatabase&) = delete;

    const QString& path() const { return path_; }

    // Runs `body` as one transaction: the writes it makes are committed together, or, when it
    // throws, none of them. No other thread's statement runs in between, so `body` must do nothing
    // but ledger work (never wait for another thread). Inside `body`, transaction() just runs its
    // argument. Throws DatabaseError when the transaction cannot begin or commit.
    template <typename Body>
    void transaction(Body&& body)
    {
        const std::lock_guard guard(lock_);
        if (inTransaction_) {
            body();
            return;
        }
        begin();
        try {
            body();
            commit();
        } catch (...) {
            rollback();
            throw;
        }
    }

    // Writes: one statement each, committed on its own unless inside transaction(); every failure
    // throws DatabaseError and stores nothing of the statement.

    // Keeps the first id and first-seen time of a stable id forever.
    void upsertDevice(const CameraDevice& device, const QString& sourcePath);
    // Needs the device's row.
    void createSession(const BackupSession& session);
    void updateSession(const BackupSession& session);
    // Needs the session's row; replaces a row with the same id entirely.
    void insertFile(const PersistedFileRecord& file);
    // Absent hashes and destination path leave the stored ones; the error message is always
    // replaced, so an absent one clears it. An unknown id changes nothing.
    void updateFileState(const QUuid& fileID, FileTransferState state,
                         const std::optional<QString>& sha256 = std::nullopt,
                         const std::optional<QString>& destinationPath = std::nullopt,
                         const std::optional<QString>& destinationSHA256 = std::nullopt,
                         const std::optional<QString>& errorMessage = std::nullopt);
    // Marks the path deleted in every session of the device.
    void markSourceDeleted(const QString& sourcePath, const QUuid& deviceID);
    // A receipt with the same proof (content, destination, artifact and path) or operation id
    // already stored wins, silently.
    void insertReceipt(const TransferReceipt& receipt);
    void insertEvent(const ActivityEvent& event, const std::optional<QUuid>& sessionID = std::nullopt);
    void saveServiceContainer(const QUuid& serviceID, const QUuid& sessionID, const QString& remoteID,
                              const QString& displayName);
    // Replaces what was recorded for the record's folder before.
    void recordFolderDisk(const FolderDiskRecord& record);
    // The address of the resumable upload session a destination opened for a content; replaces
    // the one before. Kept until the upload completes, then removed.
    void saveUploadSession(const QString& destinationID, const QString& contentSHA256, std::int64_t byteSize,
                           const QString& address);
    void removeUploadSession(const QString& destinationID, const QString& contentSHA256, std::int64_t byteSize);

    // Reads throw DatabaseError when the statement cannot be prepared or a step fails (a damaged
    // or busy ledger); rows with an invalid id are left out.

    bool hasReceipt(const QString& contentSHA256, std::int64_t byteSize, const QString& destinationID,
                    const QString& artifactType);
    std::optional<TransferReceipt> findReceipt(const QString& contentSHA256, std::int64_t byteSize,
                                               const QString& destinationID, const QString& artifactType);
    // Every receipt of the content at the destination, oldest first: one per account or folder a
    // service's copy of it was made in.
    QList<TransferReceipt> findReceipts(const QString& contentSHA256, std::int64_t byteSize,
                                        const QString& destinationID, const QString& artifactType);
    // The newest receipt of the content whose copy lies below `folder`: a service moved to another
    // folder has none there until it copied there again.
    std::optional<TransferReceipt> findReceiptIn(const QString& contentSHA256, std::int64_t byteSize,
                                                 const QString& destinationID, const QString& artifactType,
                                                 const QString& folder);
    // Up to `limit` paths of the destination's copies below `folder` its receipts name, the last
    // in path order first (in the archive's layout, those of the newest months).
    QStringList receiptPathsUnder(const QString& destinationID, const QString& folder, int limit);
    // Where the backup runs placed their archive copies of this content, oldest first: whichever
    // archive service wrote them, and whether it is still configured or enabled.
    QStringList archivedCopyPaths(const QString& contentSHA256, std::int64_t byteSize);
    // Every folder the backup runs placed an archive copy in, oldest first, each once.
    QStringList archivedCopyFolders();
    // Whether any receipt names a copy below `folder`.
    bool hasReceiptUnder(const QString& folder);
    // Whether the ledger holds any receipt at all.
    bool hasReceipts();
    // Oldest first.
    QList<TransferReceipt> fetchReceipts(const QString& destinationID, const QString& artifactType);
    // One record per source path, the one backed up last, among the device's hashed files in state
    // verified or safeToDelete, newest modification time first; destination fields and error
    // message are left empty.
    QList<PersistedFileRecord> verifiedSourceFiles(const QUuid& deviceID);
    // Offline placeholders, newest last-seen first.
    QList<CameraDevice> fetchDevices();
    // Newest first.
    QList<BackupSession> fetchSessions(int limit);
    std::optional<BackupSession> fetchSession(const QUuid& id);
    // The files of the session that are marked deleted from their source since.
    std::int64_t countDeletedFiles(const QUuid& sessionID);
    // Newest first; events of the same time newest written first.
    QList<ActivityEvent> fetchEvents(int limit);
    std::optional<QString> serviceContainer(const QString& serviceID, const QUuid& sessionID);
    std::optional<QString> uploadSession(const QString& destinationID, const QString& contentSHA256,
                                         std::int64_t byteSize);
    // What is recorded for exactly `folder`.
    std::optional<FolderDiskRecord> folderDisk(const QString& folder);
    // Every folder's record, by folder.
    QList<FolderDiskRecord> folderDisks();
    bool hasFolderDisk(const QString& folder);

    // Receipts are only ever added: the mark of the newest one, 0 for none. A count made up to one
    // mark is brought up to a later one by what the receipts in between change.
    std::int64_t receiptMark();
    // How much the receipts with marks in (after, upto] change the number `count` asks for: from 0
    // to a mark, that number itself. Read through the receipts' marks and the proof's index, so a
    // look that finds few new receipts costs little however many the ledger holds.
    std::int64_t uncopiedContentsChange(const UncopiedContents& count, std::int64_t after, std::int64_t upto);
    // Stores the receipt as insertReceipt does; where one of the same proof is stored already (a
    // copy gone from its folder and made again at its path), that one takes the new verification.
    void renewReceipt(const TransferReceipt& receipt);
    // How many receipts renewReceipt renewed since the ledger was opened: a count made before
    // one is to be made again, its receipt's mark being the old one.
    std::int64_t receiptRenewals() const { return renewals_; }
    // The copy path of the destination's oldest receipt outside `folder`.
    std::optional<QString> oldestReceiptPathOutside(const QString& destinationID, const QString& artifactType,
                                                    const QString& folder);

private:
    friend class DatabaseTestAccess;

    // The ledger's version; throws DatabaseError for one this build does not know.
    std::int64_t knownVersion();
    // Brings the ledger from its version to this build's, in one transaction.
    void upgrade();
    void execute(const QString& script);
    void begin();
    void commit();
    // Ignores its own failure: the transaction then ends with the connection anyway.
    void rollback() noexcept;
    void run(const QString& sql, const QList<SQLiteValue>& values);
    std::int64_t scalarInt(const QString& sql, const QList<SQLiteValue>& values);

    template <typename T>
    QList<T> query(const QString& sql, const QList<SQLiteValue>& values,
                   const std::function<std::optional<T>(const SQLiteRow&)>& map)
    {
        QList<T> records;
        forEachRow(sql, values, [&](const SQLiteRow& row) {
            if (std::optional<T> record = map(row))
                records.append(std::move(*record));
        });
        return records;
    }

    void forEachRow(const QString& sql, const QList<SQLiteValue>& values,
                    const std::function<void(const SQLiteRow&)>& visit);

    struct ConnectionCloser {
        void operator()(sqlite3* handle) const;
    };

    std::unique_ptr<sqlite3, ConnectionCloser> handle_;
    std::recursive_mutex lock_;
    bool inTransaction_ = false; // guarded by lock_
    std::atomic<std::int64_t> renewals_ = 0;
    QString path_;
};

} // namespace kelvarro
