// Start-up of the application store over a ledger of a person with a large library: 100 000
// receipts, 1 000 sessions and 10 000 events. Measured from creating the store to the end of its
// start-up steps; the first discovery runs from the event loop afterwards and is not included.
#include "platform/Dates.h"
#include "platform/Uuid.h"
#include "storage/Database.h"
#include "store/AppStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace kelvarro {

// Bulk filling needs one transaction; the ledger itself commits every statement on its own.
class DatabaseTestAccess {
public:
    static void begin(KelvarroDatabase& database) { database.execute(QStringLiteral("BEGIN;")); }
    static void commit(KelvarroDatabase& database) { database.execute(QStringLiteral("COMMIT;")); }
};

} // namespace kelvarro

using namespace kelvarro;

namespace {

constexpr int kReceipts = 100'000;
constexpr int kSessions = 1'000;
constexpr int kEvents = 10'000;
constexpr int kRounds = 7;

QString hashOf(int n)
{
    return QStringLiteral("%1").arg(n, 64, 16, QChar(u'0'));
}

void fillLedger(const QString& path)
{
    KelvarroDatabase ledger(path);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    CameraDevice device;
    device.id = makeUuid();
    device.displayName = QStringLiteral("Bench Phone");
    device.volumeUUID = QStringLiteral("BENCH00001");
    device.lastSeen = now;
    ledger.upsertDevice(device, QStringLiteral("/sdcard/DCIM"));
    const QString archive = uuidString(makeUuid());
    DatabaseTestAccess::begin(ledger);
    std::vector<QUuid> sessions;
    for (int i = 0; i < kSessions; ++i) {
        BackupSession session;
        session.id = makeUuid();
        session.deviceID = device.id;
        session.deviceName = device.displayName;
        session.startedAt = now.addSecs(-i * 3600);
        session.finishedAt = session.startedAt.addSecs(600);
        session.status = BackupStatus::review;
        session.filesFound = session.filesVerified = kReceipts / kSessions;
        ledger.createSession(session);
        sessions.push_back(session.id);
    }
    for (int i = 0; i < kReceipts; ++i) {
        TransferReceipt receipt;
        receipt.operationID = makeUuid();
        receipt.machineID = device.id;
        receipt.sessionID = sessions[std::size_t(i % kSessions)];
        receipt.sourceDeviceID = device.id;
        receipt.filename = QStringLiteral("IMG_%1.jpg").arg(i);
        receipt.sourceRelativePath = QStringLiteral("Camera/") + receipt.filename;
        receipt.contentSHA256 = hashOf(i);
        receipt.byteSize = 3'000'000 + i;
        receipt.destinationID = archive;
        receipt.destinationPath = QStringLiteral("/archive/Bench Phone/Photos/2024/03/") + receipt.filename;
        receipt.destinationSHA256 = receipt.contentSHA256;
        receipt.artifactType = QString::fromLatin1(ArtifactType::original);
        receipt.verifiedAt = now;
        ledger.insertReceipt(receipt);
    }
    for (int i = 0; i < kEvents; ++i)
        ledger.insertEvent({makeUuid(), now.addSecs(-i), ActivityEvent::Severity::success,
                            QStringLiteral("Verified IMG_%1.jpg").arg(i)},
                           sessions[std::size_t(i % kSessions)]);
    DatabaseTestAccess::commit(ledger);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir home;
    const QString support = home.path() + QStringLiteral("/.local/share/Quorvel Kelvarro");
    QDir().mkpath(support);
    fillLedger(support + QStringLiteral("/Kelvarro.sqlite"));

    const FileManager files(home.path());
    std::vector<double> times;
    for (int round = 0; round < kRounds; ++round) {
        MemoryUserDefaults defaults;
        StoreEnvironment environment;
        environment.applicationSupport = support;
        environment.fileManager = &files;
        environment.defaults = &defaults;
        const auto start = std::chrono::steady_clock::now();
        auto store = std::make_unique<AppStore>(std::move(environment));
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        store.reset();
    }
    std::sort(times.begin(), times.end());
    std::printf("store-startup-ms-100k-receipts: %.1f\n", times[times.size() / 2]);
    return 0;
}
