/*
 * Runs the operations of KelvarroDatabase on a fresh SQLite file per test and checks what they
 * store and give back. The helpers at the top build records from small numbers, so that a case
 * changes only the values it is about. The Ledger fixture opens the database in a temporary
 * directory, with a DatabaseTestAccess beside it that reads raw columns and plants rows the
 * operations would not write. Order matters when setting up: a device comes before its sessions
 * and a session before its files, while receipts, events and service containers are stored without
 * either.
 */
#include "storage/DatabaseTestAccess.h"

#include "platform/Dates.h"
#include "platform/Uuid.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvarro;

namespace {

QDateTime at(double secondsSince1970)
{
    return dateFromSecondsSince1970(secondsSince1970);
}

// Pads n with zeros to the twelve decimal digits of the last group, so uuid(20) ends in
// 000000000020 and different numbers give different ids. The A in the fixed part gives the id a
// letter, which the lower-case lookups further down rely on.
QUuid uuid(int n)
{
    return QUuid::fromString(QStringLiteral("0000000A-0000-4000-A000-%1").arg(n, 12, 10, QChar(u'0')));
}

// Repeats one digit to the 64 characters of a SHA-256 in hex, so hash('a') and hash('b') are two
// distinct contents.
QString hash(char digit)
{
    return QString(64, QChar::fromLatin1(digit));
}

// The serial goes into volumeUUID, by which upsertDevice recognises a phone it has seen before;
// the id alone does not identify it.
CameraDevice phone(const QUuid& id, const QString& serial, double lastSeen)
{
    CameraDevice device;
    device.id = id;
    device.volumeUUID = serial;
    device.displayName = QStringLiteral("Pixel of ") + serial;
    device.model = QStringLiteral("Pixel 8");
    device.lastSeen = at(lastSeen);
    device.isConnected = true;
    return device;
}

// Leaves finishedAt, the counters and the output formats at their defaults, as for a session still
// running.
BackupSession session(const QUuid& id, const QUuid& deviceID, double startedAt)
{
    BackupSession result;
    result.id = id;
    result.deviceID = deviceID;
    result.deviceName = QStringLiteral("Pixel 8");
    result.startedAt = at(startedAt);
    result.status = BackupStatus::backingUp;
    return result;
}

// The record is verified and has a hash, so it counts as proven unless a test changes one of the
// two.
PersistedFileRecord file(const QUuid& id, const QUuid& sessionID, const QString& sourcePath, double modifiedAt)
{
    PersistedFileRecord result;
    result.id = id;
    result.sessionID = sessionID;
    result.sourcePath = sourcePath;
    // A negative section counts from the end: "/sdcard/DCIM/a.jpg" gives "DCIM/a.jpg" here and
    // "a.jpg" for the filename.
    result.relativePath = sourcePath.section(u'/', -2);
    result.filename = sourcePath.section(u'/', -1);
    result.size = 4096;
    result.modifiedAt = at(modifiedAt);
    result.kind = MediaKind::photo;
    result.sha256 = hash('a');
    result.state = FileTransferState::verified;
    return result;
}

// Size, destination and path are the same for every receipt made here. Two calls with equal
// content and artifact therefore prove the same copy, even when operation and time differ.
TransferReceipt receipt(int operation, const QString& contentSHA256, const QString& artifactType, double verifiedAt)
{
    TransferReceipt result;
    result.operationID = uuid(operation);
    result.machineID = uuid(900);
    result.sessionID = uuid(901);
    result.sourceDeviceID = uuid(902);
    result.sourceRelativePath = QStringLiteral("Camera/IMG_1.jpg");
    result.filename = QStringLiteral("IMG_1.jpg");
    result.contentSHA256 = contentSHA256;
    // Larger than 32 bits can hold, so a size cut short on its way through the database would not
    // compare equal.
    result.byteSize = 5'000'000'000;
    result.destinationID = uuidString(uuid(903));
    result.destinationPath = QStringLiteral("/archive/2024/IMG_1.jpg");
    result.destinationSHA256 = contentSHA256;
    result.artifactType = artifactType;
    result.verifiedAt = at(verifiedAt);
    return result;
}

// Each test gets its own instance and so its own empty database file.
class Ledger : public ::testing::Test {
protected:
    Ledger() : database(dir.filePath(QStringLiteral("Kelvarro.sqlite"))), access(database) {}

    // A device with one session, the setting most operations need.
    void addDeviceAndSession(const QUuid& deviceID, const QUuid& sessionID, const QString& serial = "serial-1")
    {
        // The device has to be stored first, since the session refers to it by a foreign key. The
        // serial must be new for each further device: with a known one the first id would stay and
        // the session would be refused.
        database.upsertDevice(phone(deviceID, serial, 100), QStringLiteral("adb://") + serial);
        database.createSession(session(sessionID, deviceID, 100));
    }

    // Reads the columns past the database class, so a test sees what is stored and not what a
    // reader makes of it. NULL and empty text both come out as "", which is why
    // typeof(error_message) is added as the sixth column. An id without a row gives an empty list.
    QStringList fileColumns(const QUuid& id)
    {
        return access
            .query<QStringList>(
                QStringLiteral("SELECT state, sha256, destination_path, destination_sha256, error_message, "
                               "typeof(error_message) FROM files WHERE id = ?"),
                {SQLiteValue::text(uuidString(id))},
                [](const SQLiteRow& row) -> std::optional<QStringList> {
                    QStringList columns;
                    for (int i = 0; i < 6; ++i)
                        columns << row.text(i);
                    return columns;
                })
            .value(0);
    }

    // Members are built in this order and destroyed in reverse: the directory must exist before
    // the database opens its file, and the file is closed before the directory is removed.
    QTemporaryDir dir;
    KelvarroDatabase database;
    DatabaseTestAccess access;
};

} // namespace

TEST_F(Ledger, UpsertKeepsFirstIdAndFirstSeenAndSessionsNeedThatId)
{
    database.upsertDevice(phone(uuid(1), "R58N", 100), QStringLiteral("adb://R58N"));
    // Same serial but another id: the stored row is updated, takes the new name, path, last_seen
    // and connection, and keeps uuid(1). Its first_seen stays at 100, the lastSeen of the first
    // call.
    CameraDevice renamed = phone(uuid(2), "R58N", 250);
    renamed.displayName = QStringLiteral("Ann's phone");
    renamed.isConnected = false;
    database.upsertDevice(renamed, QStringLiteral("adb://R58N-wifi"));

    EXPECT_EQ(access.texts(QStringLiteral(
                  "SELECT id || '|' || display_name || '|' || source_path || '|' || first_seen || '|' || last_seen "
                  "|| '|' || is_connected FROM devices")),
              QStringList{uuidString(uuid(1)) + "|Ann's phone|adb://R58N-wifi|100.0|250.0|0"});

    // uuid(2) was dropped by the upsert, so no device row has it. Whoever creates a session after
    // an upsert needs the id that is stored, not the one just passed in.
    expectDatabaseError([&] { database.createSession(session(uuid(10), uuid(2), 300)); }, DatabaseError::Kind::execute,
                        QStringLiteral("Database write failed: FOREIGN KEY constraint failed"));
    database.createSession(session(uuid(10), uuid(1), 300));
    EXPECT_EQ(database.fetchSessions(10).size(), 1);
}

TEST_F(Ledger, FilesNeedTheirSessionAndReplaceByID)
{
    expectDatabaseError([&] { database.insertFile(file(uuid(20), uuid(10), "/sdcard/DCIM/a.jpg", 1)); },
                        DatabaseError::Kind::execute,
                        QStringLiteral("Database write failed: FOREIGN KEY constraint failed"));
    addDeviceAndSession(uuid(1), uuid(10));
    PersistedFileRecord record = file(uuid(20), uuid(10), "/sdcard/DCIM/a.jpg", 1);
    record.destinationPath = QStringLiteral("/archive/a.jpg");
    record.errorMessage = QStringLiteral("old");
    database.insertFile(record);

    // A second insert under the same id replaces the whole row, so fields that are now unset
    // become NULL. updateFileState differs here: it leaves hashes and destination alone when they
    // are not given.
    record.sha256.reset();
    record.destinationPath.reset();
    record.errorMessage.reset();
    record.state = FileTransferState::discovered;
    database.insertFile(record);
    EXPECT_EQ(fileColumns(uuid(20)), (QStringList{"discovered", "", "", "", "", "null"}));
    EXPECT_EQ(access.scalarInt(QStringLiteral("SELECT COUNT(*) FROM files")), 1);
}

TEST_F(Ledger, UpdateFileStateKeepsStoredHashesAndAlwaysSetsTheMessage)
{
    addDeviceAndSession(uuid(1), uuid(10));
    PersistedFileRecord record = file(uuid(20), uuid(10), "/sdcard/DCIM/a.jpg", 1);
    record.destinationPath = QStringLiteral("/archive/a.jpg");
    record.destinationSHA256 = hash('b');
    database.insertFile(record);

    // std::nullopt means "keep what is stored" for the two hashes and the path, so a failure does
    // not wipe the proof gathered before it.
    database.updateFileState(uuid(20), FileTransferState::failed, std::nullopt, std::nullopt, std::nullopt,
                             QStringLiteral("SHA-256 verification failed for a.jpg"));
    EXPECT_EQ(fileColumns(uuid(20)), (QStringList{"failed", hash('a'), "/archive/a.jpg", hash('b'),
                                                  "SHA-256 verification failed for a.jpg", "text"}));

    // The message has no such rule: left out, it is set to NULL, so the text of an earlier failure
    // does not stay on a file that has since been verified.
    database.updateFileState(uuid(20), FileTransferState::verified);
    EXPECT_EQ(fileColumns(uuid(20)), (QStringList{"verified", hash('a'), "/archive/a.jpg", hash('b'), "", "null"}));

    database.updateFileState(uuid(20), FileTransferState::copied, hash('c'), QStringLiteral("/archive/b.jpg"),
                             hash('d'));
    EXPECT_EQ(fileColumns(uuid(20)), (QStringList{"copied", hash('c'), "/archive/b.jpg", hash('d'), "", "null"}));

    // An id without a row changes nothing and raises no error.
    database.updateFileState(uuid(99), FileTransferState::deleted);
    EXPECT_EQ(access.scalarInt(QStringLiteral("SELECT COUNT(*) FROM files WHERE state = 'deleted'")), 0);
}

// Of several rows for one path the one from the later session wins, not the one with the later
// file date. Session 10 starts at 100 and session 11 at 200, so for replaced.jpg the row dated 800
// beats the one dated 1500.
TEST_F(Ledger, VerifiedSourceFilesKeepsTheRowBackedUpLastPerPathOfProvenFiles)
{
    addDeviceAndSession(uuid(1), uuid(10));
    database.createSession(session(uuid(11), uuid(1), 200));
    addDeviceAndSession(uuid(2), uuid(12), "other-phone");

    database.insertFile(file(uuid(20), uuid(10), "/sdcard/DCIM/twice.jpg", 1000));
    PersistedFileRecord newer = file(uuid(21), uuid(11), "/sdcard/DCIM/twice.jpg", 2000);
    // safeToDelete is accepted as proven just as verified is.
    newer.state = FileTransferState::safeToDelete;
    newer.destinationPath = QStringLiteral("/archive/twice.jpg");
    newer.errorMessage = QStringLiteral("not selected");
    database.insertFile(newer);
    database.insertFile(file(uuid(22), uuid(10), "/sdcard/DCIM/older.jpg", 500));
    // Replaced on the phone by a file with an older date, backed up in the later session.
    database.insertFile(file(uuid(27), uuid(10), "/sdcard/DCIM/replaced.jpg", 1500));
    database.insertFile(file(uuid(28), uuid(11), "/sdcard/DCIM/replaced.jpg", 800));
    // Each of these fails one condition: state deleted, state failed, no hash, another device.
    // Their date of 3000 is later than all the others, so the date cannot be what keeps them out.
    PersistedFileRecord excluded[] = {
        file(uuid(23), uuid(10), "/sdcard/DCIM/deleted.jpg", 3000),
        file(uuid(24), uuid(10), "/sdcard/DCIM/failed.jpg", 3000),
        file(uuid(25), uuid(10), "/sdcard/DCIM/hashless.jpg", 3000),
        file(uuid(26), uuid(12), "/sdcard/DCIM/other-device.jpg", 3000),
    };
    excluded[0].state = FileTransferState::deleted;
    excluded[1].state = FileTransferState::failed;
    excluded[2].sha256.reset();
    for (const PersistedFileRecord& record : excluded)
        database.insertFile(record);

    // The reader does not fill in destination path and message although the row has both, so the
    // expected record must lack them.
    PersistedFileRecord expectedNewer = newer;
    expectedNewer.destinationPath.reset();
    expectedNewer.errorMessage.reset();
    EXPECT_EQ(database.verifiedSourceFiles(uuid(1)),
              (QList<PersistedFileRecord>{expectedNewer, file(uuid(28), uuid(11), "/sdcard/DCIM/replaced.jpg", 800),
                                          file(uuid(22), uuid(10), "/sdcard/DCIM/older.jpg", 500)}));
}

TEST_F(Ledger, MarkSourceDeletedCoversEverySessionOfTheDeviceOnly)
{
    addDeviceAndSession(uuid(1), uuid(10));
    database.createSession(session(uuid(11), uuid(1), 200));
    addDeviceAndSession(uuid(2), uuid(12), "other-phone");
    // Both kinds of quote in the path would break a statement put together as text; the path has
    // to reach SQL as a bound value.
    const QString path = QStringLiteral("/sdcard/DCIM/it's \"here\".jpg");
    database.insertFile(file(uuid(20), uuid(10), path, 1));
    database.insertFile(file(uuid(21), uuid(11), path, 2));
    database.insertFile(file(uuid(22), uuid(12), path, 3));
    database.insertFile(file(uuid(23), uuid(10), "/sdcard/DCIM/kept.jpg", 4));

    database.markSourceDeleted(path, uuid(1));
    // Ordered by the dates 1 to 4 the rows are session 10, session 11, the other device, then
    // kept.jpg. The first two share path and device, so both change although only one call was
    // made.
    EXPECT_EQ(access.texts(QStringLiteral("SELECT state FROM files ORDER BY modified_at")),
              (QStringList{"deleted", "deleted", "verified", "verified"}));
    EXPECT_EQ(database.verifiedSourceFiles(uuid(1)).size(), 1);
}

TEST_F(Ledger, ReceiptsAreUniquePerProofAndFirstOneStays)
{
    // The receipt that has to survive all the inserts that follow, with operation 1 and time 10.
    const TransferReceipt first = receipt(1, hash('a'), ArtifactType::original, 10);
    database.insertReceipt(first);
    database.insertReceipt(first);
    // Only operation, session and time differ from the first, so this is no new proof and is
    // dropped without an error.
    TransferReceipt sameProof = receipt(2, hash('a'), ArtifactType::original, 20);
    sameProof.sessionID = uuid(950);
    database.insertReceipt(sameProof);
    // The content is new but the operation id is taken, so this one is dropped too. The lookup of
    // hash('b') below expects to find nothing.
    database.insertReceipt(receipt(1, hash('b'), ArtifactType::original, 30)); // reused operation id
    const TransferReceipt mp4 = receipt(3, hash('a'), ArtifactType::transcodedMP4, 5);
    database.insertReceipt(mp4);
    EXPECT_EQ(access.scalarInt(QStringLiteral("SELECT COUNT(*) FROM receipts")), 2);

    const QString destination = first.destinationID;
    // Starting from the stored receipt, each row that expects false changes one value of the key.
    // The lower-case destination must miss as well: ids are compared as exact text.
    const struct {
        QString sha;
        qint64 size;
        QString destination;
        QString artifact;
        bool found;
    } lookups[] = {
        {hash('a'), first.byteSize, destination, ArtifactType::original, true},
        {hash('a'), first.byteSize, destination, ArtifactType::transcodedMP4, true},
        {hash('b'), first.byteSize, destination, ArtifactType::original, false},
        {hash('a'), first.byteSize - 1, destination, ArtifactType::original, false},
        {hash('a'), first.byteSize, destination.toLower(), ArtifactType::original, false},
        {hash('a'), first.byteSize, destination, ArtifactType::flickr, false},
    };
    for (const auto& lookup : lookups) {
        EXPECT_EQ(database.hasReceipt(lookup.sha, lookup.size, lookup.destination, lookup.artifact), lookup.found)
            << lookup.artifact.toStdString();
        EXPECT_EQ(database.findReceipt(lookup.sha, lookup.size, lookup.destination, lookup.artifact).has_value(),
                  lookup.found);
    }
    // Comparing the whole receipt shows that the first one was kept, not overwritten by the later
    // one of the same proof.
    EXPECT_EQ(database.findReceipt(hash('a'), first.byteSize, destination, ArtifactType::original), first);
    EXPECT_EQ(database.fetchReceipts(destination, ArtifactType::transcodedMP4), QList<TransferReceipt>{mp4});
}

// A folder's receipts are those whose copies lie below it, told by the path's leading folders
// alone: a sibling whose name merely begins alike is another folder, and characters that mean
// something to SQL patterns are plain text. They come last in path order first.
TEST_F(Ledger, ReceiptsUnderAFolderAreThoseOfCopiesBelowIt)
{
    const QStringList paths{QStringLiteral("/media/nas/Pixel/a.jpg"), QStringLiteral("/media/nas/Pixel/2024/b.jpg"),
                            QStringLiteral("/media/nas0/c.jpg"),      QStringLiteral("/media/nas_x/d.jpg"),
                            QStringLiteral("/media/50%/e.jpg"),       QStringLiteral("/media/nas /f.jpg")};
    // Every receipt gets a content of its own, hash('a') to hash('f'), so the paths are not told
    // apart by path alone.
    for (int i = 0; i < paths.size(); ++i) {
        TransferReceipt r = receipt(10 + i, hash(char('a' + i)), ArtifactType::original, 10 + i);
        r.destinationPath = paths[i];
        database.insertReceipt(r);
    }
    // Built only to read the destination id that the helper gives to all receipts; it is not
    // inserted.
    const QString destination = receipt(0, hash('a'), ArtifactType::original, 0).destinationID;
    // The order follows the character codes: '_' is above '0', '0' above '/', and '/' above the
    // blank, hence nas_x, nas0, nas/ and "nas " when read from the last. As a LIKE pattern
    // "/media/nas_" would also match nas0, yet it must find nothing.
    const struct {
        const char* folder;
        QStringList lastFirst;
    } cases[] = {
        {"/media/nas", {"/media/nas/Pixel/a.jpg", "/media/nas/Pixel/2024/b.jpg"}},
        {"/media/nas/", {"/media/nas/Pixel/a.jpg", "/media/nas/Pixel/2024/b.jpg"}},
        {"/media/nas/Pixel/2024", {"/media/nas/Pixel/2024/b.jpg"}},
        {"/media/na", {}},
        {"/media/nas_", {}},
        {"/media/50%", {"/media/50%/e.jpg"}},
        {"/media/5", {}},
        {"/media/nas ", {"/media/nas /f.jpg"}},
        {"/media",
         {"/media/nas_x/d.jpg", "/media/nas0/c.jpg", "/media/nas/Pixel/a.jpg", "/media/nas/Pixel/2024/b.jpg",
          "/media/nas /f.jpg", "/media/50%/e.jpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString folder = QString::fromUtf8(c.folder);
        EXPECT_EQ(database.hasReceiptUnder(folder), !c.lastFirst.isEmpty());
        EXPECT_EQ(database.receiptPathsUnder(destination, folder, 20), c.lastFirst);
    }
    // The limit cuts after sorting, so what remains are the two last paths and not the two written
    // first.
    EXPECT_EQ(database.receiptPathsUnder(destination, QStringLiteral("/media"), 2),
              (QStringList{"/media/nas_x/d.jpg", "/media/nas0/c.jpg"}));
    // receiptPathsUnder looks at one destination only, while hasReceiptUnder above takes just the
    // folder.
    EXPECT_TRUE(database.receiptPathsUnder(QStringLiteral("another"), QStringLiteral("/media"), 20).isEmpty());
}

TEST_F(Ledger, FetchReceiptsOldestFirstLeavingOutRowsWithInvalidIDs)
{
    const TransferReceipt newer = receipt(1, hash('a'), ArtifactType::googlePhotos, 300);
    const TransferReceipt older = receipt(2, hash('b'), ArtifactType::googlePhotos, 100);
    // Its time of 200 lies between the other two, so it would show up in the middle of the list if
    // the destination were ignored.
    TransferReceipt elsewhere = receipt(3, hash('c'), ArtifactType::googlePhotos, 200);
    elsewhere.destinationID = QString::fromUtf8(kVideoProcessingDestinationID);
    // The newer receipt goes in before the older, so the expected order can only come from the
    // verification time.
    for (const TransferReceipt& r : {newer, older, elsewhere, receipt(4, hash('d'), ArtifactType::flickr, 1)})
        database.insertReceipt(r);
    // Spoils a row that insertReceipt could not have written this way. The next update moves it to
    // the artifact being fetched; verified at 1, it would otherwise head the list.
    access.run(QStringLiteral("UPDATE receipts SET machine_id = 'not-a-uuid' WHERE operation_id = ?"),
               {SQLiteValue::text(uuidString(uuid(4)))});
    access.run(QStringLiteral("UPDATE receipts SET artifact_type = 'google-photos' WHERE operation_id = ?"),
               {SQLiteValue::text(uuidString(uuid(4)))});

    EXPECT_EQ(database.fetchReceipts(newer.destinationID, ArtifactType::googlePhotos),
              (QList<TransferReceipt>{older, newer}));
    // hasReceipt only asks whether a row exists and finds the spoilt one. findReceipt must turn
    // the row into a receipt, fails on the machine id and returns nothing, so the two can disagree
    // for one key.
    EXPECT_TRUE(database.hasReceipt(hash('d'), newer.byteSize, newer.destinationID, ArtifactType::googlePhotos));
    EXPECT_FALSE(database.findReceipt(hash('d'), newer.byteSize, newer.destinationID, ArtifactType::googlePhotos));
}

TEST_F(Ledger, SessionsRoundTripNewestFirstWithinTheLimit)
{
    database.upsertDevice(phone(uuid(1), "R58N", 100), QStringLiteral("adb://R58N"));
    // 37 and 250 share no factor, so the start times 1000 to 1249 each occur once and in an order
    // unlike that of the inserts. Ties would leave the expected order undecided.
    for (int i = 0; i < 250; ++i)
        database.createSession(session(uuid(1000 + i), uuid(1), 1000 + (i * 37) % 250));

    BackupSession finished = session(uuid(1000), uuid(1), 1000);
    // An eighth of a second is exact both in binary and in milliseconds, so the time can be
    // compared for equality after the round trip.
    finished.finishedAt = at(5000.125);
    finished.status = BackupStatus::review;
    finished.filesFound = 7;
    finished.filesVerified = 6;
    finished.filesFailed = 1;
    // Needs more than 32 bits, as the size of a receipt does.
    finished.bytesTransferred = 6'000'000'000;
    finished.imageCount = 4;
    finished.videoCount = 2;
    finished.audioCount = 1;
    finished.transcodedCount = 2;
    finished.outputFormats = {QStringLiteral("MP4"), QStringLiteral("HEVC")};
    database.updateSession(finished);
    EXPECT_EQ(access.texts(QStringLiteral("SELECT output_formats FROM sessions WHERE started_at = 1000")),
              QStringList{"MP4,HEVC"});

    // The newest 200 start at 1249 and end at 1050. Session 1000 lies outside them, so the limit
    // of 300 below is needed to see it, as the last of the 250.
    const QList<BackupSession> sessions = database.fetchSessions(200);
    ASSERT_EQ(sessions.size(), 200);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(secondsSince1970(sessions[i].startedAt), 1249 - i);
    EXPECT_EQ(database.fetchSessions(300).last(), finished);
    // Unfinished, no formats: 27 * 37 % 250 == 249 makes session 1027 the newest.
    EXPECT_EQ(sessions.first(), session(uuid(1027), uuid(1), 1249));

    // One session by its id, whatever its age.
    EXPECT_EQ(database.fetchSession(uuid(1000)), finished);
    EXPECT_EQ(database.fetchSession(uuid(1027)), session(uuid(1027), uuid(1), 1249));
    // The ids begin at 1000, so this one was never stored; the answer is empty, not an error.
    EXPECT_EQ(database.fetchSession(uuid(999)), std::nullopt);
}

TEST_F(Ledger, EventsNewestFirstWithTheirSession)
{
    const ActivityEvent older{uuid(1), at(10.5), ActivityEvent::Severity::warning, QStringLiteral("Low space")};
    const ActivityEvent newer{uuid(2), at(20.25), ActivityEvent::Severity::success,
                              QString::fromUtf8("Verified 3 files · “Pixel” — done")};
    database.insertEvent(older);
    // No session has been created in this test. An event keeps the session id it is given without
    // needing the row, unlike a file.
    database.insertEvent(newer, uuid(10));
    database.insertEvent({uuid(3), at(5), ActivityEvent::Severity::error, QStringLiteral("oldest")});

    EXPECT_EQ(database.fetchEvents(2), (QList<ActivityEvent>{newer, older}));
    EXPECT_EQ(access.texts(QStringLiteral("SELECT ifnull(session_id, 'none') FROM events ORDER BY timestamp")),
              (QStringList{"none", "none", uuidString(uuid(10))}));
    // An event id may be used once only. A repeated receipt is passed over in silence, but a
    // repeated event is an error.
    expectDatabaseError([&] { database.insertEvent(older); }, DatabaseError::Kind::execute,
                        QStringLiteral("Database write failed: UNIQUE constraint failed: events.id"));
}

// Events with equal times must come back by the order of writing. Sorting by time alone would
// leave the 40 events below in an undefined order.
TEST_F(Ledger, EventsOfOneMillisecondReadBackNewestWrittenFirst)
{
    QList<ActivityEvent> written;
    // 17 and 40 share no factor, so the ids are all different; they run 0, 17, 34, 11 and so on,
    // and sorting by id would give another order.
    for (int i = 0; i < 40; ++i) {
        // Ids in no relation to the writing order.
        written.append({uuid((i * 17) % 40), at(100.001), ActivityEvent::Severity::info, QString::number(i)});
        database.insertEvent(written.last());
    }
    database.insertEvent({uuid(99), at(100.002), ActivityEvent::Severity::info, QStringLiteral("later")});

    QList<ActivityEvent> expected{{uuid(99), at(100.002), ActivityEvent::Severity::info, QStringLiteral("later")}};
    for (auto it = written.rbegin(); it != written.rend(); ++it)
        expected.append(*it);
    EXPECT_EQ(database.fetchEvents(100), expected);
}

// Only id, names, serial, category and last seen time survive storage. Everything else about a
// device is filled with fixed placeholder values until it is connected again.
TEST_F(Ledger, DevicesReadBackAsOfflinePlaceholdersNewestFirst)
{
    CameraDevice live = phone(uuid(1), "R58N", 300.5);
    // Not the category that unknown texts fall back to, so it proves that the stored one is read.
    live.category = DeviceCategory::actionCamera;
    live.manufacturer = QStringLiteral("Google");
    // This value, the manufacturer and the source folders are set to something other than the
    // placeholder, so the comparison fails if one of them is carried over.
    live.filesWaiting = 12;
    live.sourceFolders = {QStringLiteral("/sdcard/Pictures")};
    database.upsertDevice(live, QStringLiteral("adb://R58N"));
    database.upsertDevice(phone(uuid(2), "older", 100), QStringLiteral("adb://older"));

    CameraDevice expected;
    expected.id = uuid(1);
    expected.displayName = live.displayName;
    expected.model = live.model;
    // The volume name is not stored as such; the model stands in for it.
    expected.volumeName = live.model;
    expected.volumeUUID = QStringLiteral("R58N");
    expected.isConnected = false;
    expected.lastSeen = at(300.5);
    expected.filesWaiting = 0;
    expected.manufacturer = QStringLiteral("Android");
    expected.sensorDescription = QStringLiteral("Connect this device to refresh automatically detected details");
    expected.videoCapability = QStringLiteral("Connect this device to refresh video capabilities");
    expected.videoFormats = {QStringLiteral("MP4"), QStringLiteral("HEVC")};
    expected.category = DeviceCategory::actionCamera;
    expected.androidConnectionMethod = AndroidConnectionMethod::automatic;
    expected.sourceFolders = {QStringLiteral("/sdcard/DCIM")};
    expected.supportedCardTypes = {QStringLiteral("Connect to detect storage details")};
    expected.recommendedCardSpeed = QStringLiteral("Connect to refresh");
    expected.operatingSystem = QStringLiteral("Offline");
    expected.connectionProvider = QStringLiteral("Previously connected device");
    expected.connectionDetail = QString::fromUtf8("Offline · reconnect this device to scan or sync");
    expected.availableConnectionMethods = {QStringLiteral("ADB over USB"), QStringLiteral("MacDroid File Provider"),
                                           QStringLiteral("OpenMTP / direct MTP"), QStringLiteral("ADB over Wi-Fi")};

    const QList<CameraDevice> devices = database.fetchDevices();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0], expected);
    EXPECT_EQ(devices[1].id, uuid(2));
    EXPECT_FALSE(devices[1].isConnected);
}

TEST_F(Ledger, UnknownStoredTextsReadAsDefaultsAndInvalidIDsAreLeftOut)
{
    addDeviceAndSession(uuid(1), uuid(10));
    database.insertFile(file(uuid(20), uuid(10), "/sdcard/DCIM/a.jpg", 1));
    database.insertEvent({uuid(30), at(1), ActivityEvent::Severity::error, QStringLiteral("kept")});
    database.insertEvent({uuid(31), at(2), ActivityEvent::Severity::error, QStringLiteral("bad id")});
    // The texts differ only slightly from valid ones, such as the leading blank in ' Error', since
    // matching has to be exact. The device 'bad-id' is added after the updates and is also the
    // parent that the session below needs for its foreign key.
    access.execute(QStringLiteral("UPDATE devices SET category = 'Phone';"
                                  "UPDATE sessions SET status = 'Done';"
                                  "UPDATE files SET media_kind = 'photos';"
                                  "UPDATE events SET severity = ' Error';"
                                  "INSERT INTO devices VALUES('bad-id', 'S2', 'x', 'x', 'x', 'Camera', 0, 999, 0);"));
    // QUuid itself would accept the braces, but a stored id in this form counts as invalid and the
    // event is left out.
    access.run(QStringLiteral("UPDATE events SET id = ? WHERE message = 'bad id'"),
               {SQLiteValue::text("{" + uuidString(uuid(31)) + "}")});
    // The session's own id is valid here and only its device id is not; that is enough to leave
    // the session out.
    access.run(QStringLiteral("INSERT INTO sessions VALUES(?, 'bad-id', 'x', 999, NULL, 'Ready', "
                              "0, 0, 0, 0, 0, 0, 0, 0, '')"),
               {SQLiteValue::text(uuidString(uuid(11)))});

    ASSERT_EQ(database.fetchDevices().size(), 1);
    EXPECT_EQ(database.fetchDevices()[0].category, DeviceCategory::androidPhone);
    ASSERT_EQ(database.fetchSessions(10).size(), 1);
    // An unknown status reads as failed, so a session is not taken for a finished one on the
    // strength of a text nobody knows.
    EXPECT_EQ(database.fetchSessions(10)[0].status, BackupStatus::failed);
    ASSERT_EQ(database.verifiedSourceFiles(uuid(1)).size(), 1);
    EXPECT_EQ(database.verifiedSourceFiles(uuid(1))[0].kind, MediaKind::other);
    const QList<ActivityEvent> events = database.fetchEvents(10);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].message, QStringLiteral("kept"));
    EXPECT_EQ(events[0].severity, ActivityEvent::Severity::info);
}

TEST_F(Ledger, ServiceContainerIsRememberedPerServiceAndSession)
{
    // Saving takes the service as a QUuid and reading takes it as text. The text must be the one
    // uuidString writes, as the lower-case lookup below shows by finding nothing.
    const QString service = uuidString(uuid(5));
    EXPECT_FALSE(database.serviceContainer(service, uuid(10)));
    database.saveServiceContainer(uuid(5), uuid(10), QStringLiteral("album-1"), QStringLiteral("Pixel 2024"));
    database.saveServiceContainer(uuid(5), uuid(11), QStringLiteral("album-2"), QStringLiteral("Pixel 2025"));
    // A second save for the same service and session replaces the container, which is why two rows
    // are left after three saves.
    database.saveServiceContainer(uuid(5), uuid(10), QStringLiteral("album-3"), QStringLiteral("Pixel again"));

    EXPECT_EQ(database.serviceContainer(service, uuid(10)), QStringLiteral("album-3"));
    EXPECT_EQ(database.serviceContainer(service, uuid(11)), QStringLiteral("album-2"));
    EXPECT_FALSE(database.serviceContainer(service.toLower(), uuid(10)));
    EXPECT_EQ(access.scalarInt(QStringLiteral("SELECT COUNT(*) FROM service_containers")), 2);
}

// A transaction keeps all of its writes or, when its body throws, none; another connection sees
// them only once it committed, and a transaction inside one simply belongs to it.
TEST_F(Ledger, TransactionCommitsEveryWriteTogetherOrNone)
{
    const auto event = [](int n) {
        return ActivityEvent{uuid(n), at(n), ActivityEvent::Severity::info, QStringLiteral("event %1").arg(n)};
    };
    // A second connection to the same file sees only what is committed, whereas the writing
    // connection would see its own open changes.
    KelvarroDatabase other(database.path());
    database.transaction([&] {
        database.insertEvent(event(1));
        // The inner call must not commit when it ends. If it did, the other connection would
        // already see events 1 and 2 in the check that follows.
        database.transaction([&] { database.insertEvent(event(2)); });
        EXPECT_TRUE(other.fetchEvents(10).isEmpty()) << "nothing is visible before the commit";
    });
    EXPECT_EQ(other.fetchEvents(10), (QList<ActivityEvent>{event(2), event(1)}));

    // Event 3 on its own is valid. It has to vanish because the second write of the same body
    // fails, and the error still reaches the caller.
    expectDatabaseError(
        [&] {
            database.transaction([&] {
                database.insertEvent(event(3));
                database.insertEvent(event(1)); // fails: the id is taken
            });
        },
        DatabaseError::Kind::execute, QStringLiteral("Database write failed: UNIQUE constraint failed: events.id"));
    // The rollback must not depend on the type of the exception: this one has nothing to do with
    // the database and comes out with its own type.
    EXPECT_THROW(database.transaction([&] {
        database.insertEvent(event(4));
        throw std::runtime_error("not a ledger error");
    }),
                 std::runtime_error);
    EXPECT_EQ(database.fetchEvents(10), (QList<ActivityEvent>{event(2), event(1)})) << "3 and 4 are gone";
    // After two rollbacks no transaction may be left open, or this event would stay invisible to
    // the other connection.
    database.insertEvent(event(5));
    EXPECT_EQ(other.fetchEvents(1), QList<ActivityEvent>{event(5)}) << "the connection writes on its own again";
}

// The contents of one destination that another lacks below a folder, counted from the receipts
// added since the last count: any split of the receipts into steps counts the same as one count.
TEST_F(Ledger, UncopiedContentsAreCountedFromTheReceiptsAddedSinceTheLastCount)
{
    const QString archive = QStringLiteral("archive");
    const QString nas = QStringLiteral("nas");
    // Size and artifact are the same throughout, so content, destination, path and time are what
    // set the receipts apart. The order of the calls matters, as it decides which receipts fall
    // into which step.
    const auto add = [&](int operation, char content, const QString& destination, const QString& path,
                         double verifiedAt) {
        TransferReceipt r = receipt(operation, hash(content), ArtifactType::original, verifiedAt);
        r.destinationID = destination;
        r.destinationPath = path;
        database.insertReceipt(r);
    };
    add(1, 'a', archive, "/old/Pixel/Photos/2024/01/a.jpg", 10);
    add(2, 'b', archive, "/old/Pixel/Photos/2024/01/b.jpg", 11);
    add(3, 'a', nas, "/nas/Pixel/Photos/2024/01/a.jpg", 12);
    // Another path makes this a receipt of its own, but the content still counts once: seven of
    // the rows below would be off if a were counted per receipt.
    add(4, 'a', archive, "/new/Pixel/Photos/2024/01/a.jpg", 13); // the same content archived again
    add(5, 'c', archive, "/new/Pixel/Photos/2024/01/c.jpg", 14);
    add(6, 'b', nas, "/nas2/Pixel/Photos/2024/01/b.jpg", 15); // another folder of the service
    add(7, 'd', nas, "/nas/Pixel/Photos/2024/01/d.jpg", 16);  // not archived
    add(8, 'c', nas, "/nas/Pixel/Photos/2024/01/c.jpg", 17);
    add(9, 'b', QStringLiteral("cloud"), "/nas/b.jpg", 18); // another destination's receipt there
    // The mark is the position of the receipt added last. Nine here also shows that all nine were
    // stored and none was dropped as a repeat.
    const std::int64_t mark = database.receiptMark();
    ASSERT_EQ(mark, 9);

    // A null date sets no limit, so copies count whenever they were verified.
    const QDateTime always;
    // The archive holds a, b and c. Below /nas lie a and c, so b is missing: 1. Below /nas2 lies
    // only b, so two are missing. With the limit at 16 the copy of a from 12 no longer counts,
    // while c from 17 does: 2. An empty second destination has no copies at all, which leaves all
    // 3.
    const struct {
        const char* what;
        UncopiedContents count;
        std::int64_t expected;
    } cases[] = {
        {"a further folder", {archive, nas, ArtifactType::original, "/nas", always}, 1},
        {"its other folder", {archive, nas, ArtifactType::original, "/nas2", always}, 2},
        {"copies verified since its disk was replaced", {archive, nas, ArtifactType::original, "/nas", at(16)}, 2},
        {"another artifact", {archive, nas, ArtifactType::transcodedMP4, "/nas", always}, 0},
        {"the archive's new folder", {archive, archive, ArtifactType::original, "/new", always}, 1},
        {"the archive's old folder", {archive, archive, ArtifactType::original, "/old", always}, 1},
        {"every archived content", {archive, QString(), ArtifactType::original, "/", always}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(database.uncopiedContentsChange(c.count, 0, mark), c.expected);
        // Each step covers the receipts after its lower mark up to and including the upper one,
        // and its result may be negative. For /nas in steps of one the changes are +1, +1, -1, 0,
        // +1, 0, 0, -1, 0, which add up to 1. This works only if a step ignores receipts beyond
        // its upper mark.
        for (std::int64_t step = 1; step <= mark; ++step) {
            std::int64_t stepped = 0;
            for (std::int64_t after = 0; after < mark; after += step)
                stepped += database.uncopiedContentsChange(c.count, after, std::min(mark, after + step));
            EXPECT_EQ(stepped, c.expected) << "in steps of " << step;
        }
    }
    // Outside /new lie the archive's receipts from 10 and 11, and the one from 10 is the older.
    // Below "/" lies every path, so the next call finds none.
    EXPECT_EQ(database.oldestReceiptPathOutside(archive, ArtifactType::original, "/new"),
              QStringLiteral("/old/Pixel/Photos/2024/01/a.jpg"));
    EXPECT_EQ(database.oldestReceiptPathOutside(archive, ArtifactType::original, "/"), std::nullopt);
}

// A copy made again at the path of its receipt (its folder's disk replaced) is verified anew.
TEST_F(Ledger, ACopyMadeAgainRenewsItsReceipt)
{
    const TransferReceipt first = receipt(1, hash('a'), ArtifactType::original, 10);
    // With no receipt to renew, the call stores this one, and that does not count as a renewal.
    database.renewReceipt(first);
    EXPECT_EQ(database.receiptRenewals(), 0);
    // Same content and path, verified later under another operation. insertReceipt would have
    // dropped it and kept the old time.
    TransferReceipt again = receipt(2, hash('a'), ArtifactType::original, 20);
    again.destinationSHA256 = hash('a');
    database.renewReceipt(again);
    EXPECT_EQ(database.receiptRenewals(), 1);
    EXPECT_EQ(access.scalarInt(QStringLiteral("SELECT COUNT(*) FROM receipts")), 1);
    const std::optional<TransferReceipt> stored =
        database.findReceipt(hash('a'), first.byteSize, first.destinationID, ArtifactType::original);
    ASSERT_TRUE(stored);
    // The row keeps its identity and only its time moves to 20, so a count limited to copies
    // verified since a given moment can include this copy again.
    EXPECT_EQ(stored->operationID, first.operationID);
    EXPECT_EQ(stored->verifiedAt, at(20));
}
