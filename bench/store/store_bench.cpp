// Start-up of the application store over the ledger of a person with a large library: 100 000 and
// 1 000 000 receipts, 1 000 sessions and 10 000 events. Measured from creating the store to the end
// of its start-up steps; what runs from the event loop afterwards (the configuration check, the
// first discovery) is not included. Three starts are measured: the first start of a home without
// settings as the bench always did (every later round then finds the settings that start wrote),
// a user's every start, with configuration.json present and the receipts in its archive folder,
// and, apart, the configuration check the start leaves to a task.
#include "model/Configuration.h"
#include "model/EngineRecords.h"
#include "platform/Dates.h"
#include "platform/Uuid.h"
#include "storage/Database.h"
#include "store/AppStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>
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

constexpr int kSessions = 1'000;
constexpr int kEvents = 10'000;
constexpr int kRounds = 7;

QString hashOf(int n)
{
    return QStringLiteral("%1").arg(n, 64, 16, QChar(u'0'));
}

// `receipts` receipts of the service `destination`, their copies in `folder`.
void fillLedger(const QString& path, int receipts, const QString& destination, const QString& folder)
{
    KelvarroDatabase ledger(path);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    CameraDevice device;
    device.id = makeUuid();
    device.displayName = QStringLiteral("Bench Phone");
    device.volumeUUID = QStringLiteral("BENCH00001");
    device.lastSeen = now;
    ledger.upsertDevice(device, QStringLiteral("/sdcard/DCIM"));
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
        session.filesFound = session.filesVerified = receipts / kSessions;
        ledger.createSession(session);
        sessions.push_back(session.id);
    }
    for (int i = 0; i < receipts; ++i) {
        TransferReceipt receipt;
        receipt.operationID = makeUuid();
        receipt.machineID = device.id;
        receipt.sessionID = sessions[std::size_t(i % kSessions)];
        receipt.sourceDeviceID = device.id;
        receipt.filename = QStringLiteral("IMG_%1.jpg").arg(i);
        receipt.sourceRelativePath = QStringLiteral("Camera/") + receipt.filename;
        receipt.contentSHA256 = hashOf(i);
        receipt.byteSize = 3'000'000 + i;
        receipt.destinationID = destination;
        receipt.destinationPath = folder + QStringLiteral("/Bench Phone/Photos/2024/03/") + receipt.filename;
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

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One home over a ledger of `receipts` receipts.
class BenchHome {
public:
    explicit BenchHome(int receipts) : files_(home_.path())
    {
        QDir().mkpath(support());
        archive_.services[0].destination = home_.path() + QStringLiteral("/Archive");
        QDir().mkpath(*archive_.services[0].destination);
        fillLedger(support() + QStringLiteral("/Kelvarro.sqlite"), receipts, destinationID(archive_.services[0].id),
                   *archive_.services[0].destination);
    }

    QString support() const { return home_.path() + QStringLiteral("/.local/share/Quorvel Kelvarro"); }

    // The start-up as the bench always measured it: the first round starts without settings.
    double firstStarts()
    {
        std::vector<double> times;
        for (int round = 0; round < kRounds; ++round)
            times.push_back(timedStart());
        return median(times);
    }

    // Every round finds the settings of a user whose archive holds the receipts.
    double startsWithSettings()
    {
        QFile settings(support() + QStringLiteral("/configuration.json"));
        settings.open(QIODevice::WriteOnly | QIODevice::Truncate);
        settings.write(archive_.encoded());
        settings.close();
        std::vector<double> times;
        for (int round = 0; round < kRounds; ++round)
            times.push_back(timedStart());
        return median(times);
    }

    // The configuration check of a start with settings, which runs on a task after the start.
    double configurationChecks()
    {
        std::vector<double> times;
        for (int round = 0; round < kRounds; ++round) {
            std::unique_ptr<AppStore> store = startStore();
            const auto start = std::chrono::steady_clock::now();
            store->validateConfiguration();
            times.push_back(millisecondsSince(start));
        }
        return median(times);
    }

private:
    std::unique_ptr<AppStore> startStore()
    {
        StoreEnvironment environment;
        environment.applicationSupport = support();
        environment.fileManager = &files_;
        environment.defaults = &defaults_;
        return std::make_unique<AppStore>(std::move(environment));
    }

    double timedStart()
    {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<AppStore> store = startStore();
        return millisecondsSince(start);
    }

    QTemporaryDir home_;
    FileManager files_;
    MemoryUserDefaults defaults_;
    AppConfiguration archive_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    for (const auto& [receipts, label] : {std::pair(100'000, "100k"), std::pair(1'000'000, "1m")}) {
        BenchHome home(receipts);
        std::printf("store-startup-ms-%s-receipts: %.1f\n", label, home.firstStarts());
        std::printf("store-startup-ms-%s-receipts-with-settings: %.1f\n", label, home.startsWithSettings());
        std::printf("store-configuration-check-ms-%s-receipts: %.1f\n", label, home.configurationChecks());
        std::fflush(stdout);
    }
    return 0;
}
