// Receipt insert rate and lookup cost with 10 000 and 1 000 000 receipts in the ledger: the
// look-ups the runs make per file (a receipt, one in a folder, every one of a content), the
// folder check's paths below a folder, and the count of what a folder lacks over 1 000 000. They,
// and a refresh of the count, must stay flat as the ledger grows: each searches an index of its
// equality columns.
#include "platform/Dates.h"
#include "platform/Uuid.h"
#include "storage/Database.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

namespace kelvarro {

// Bulk filling needs transactions and a large page cache, which the ledger itself never uses;
// the cache goes back to SQLite's default before anything is measured.
class DatabaseTestAccess {
public:
    static void begin(KelvarroDatabase& database) { database.execute(QStringLiteral("BEGIN;")); }
    static void commit(KelvarroDatabase& database) { database.execute(QStringLiteral("COMMIT;")); }
    static void setCacheKiB(KelvarroDatabase& database, int kib)
    {
        database.execute(QStringLiteral("PRAGMA cache_size=-%1;").arg(kib));
    }
};

} // namespace kelvarro

using namespace kelvarro;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSmallLedger = 10'000;
constexpr int kLargeLedger = 1'000'000;
constexpr int kBatch = 50'000;
constexpr int kAutocommitInserts = 200;
constexpr int kLookups = 4'000;
constexpr int kRounds = 7;

const QString kDestination = uuidString(QUuid::fromString(QStringLiteral("8F1C2D3E-4A5B-4C6D-8E7F-901A2B3C4D5E")));

std::uint64_t mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// A content hash spread like a real SHA-256, fixed for each receipt number.
QString contentHash(std::int64_t n)
{
    QString text;
    for (int part = 0; part < 4; ++part)
        text += QStringLiteral("%1").arg(mix(static_cast<std::uint64_t>(n) * 4 + part), 16, 16, QChar(u'0'));
    return text;
}

std::int64_t byteSize(std::int64_t n)
{
    return 1'000'000 + static_cast<std::int64_t>(mix(n) % 50'000'000);
}

// A random-looking, fixed identity per receipt number (no system entropy call per row).
QUuid operationID(std::int64_t n)
{
    const std::uint64_t high = mix(~static_cast<std::uint64_t>(n));
    const std::uint64_t low = mix(high);
    return QUuid(static_cast<uint>(high >> 32), static_cast<ushort>(high >> 16), static_cast<ushort>(high),
                 static_cast<uchar>(low >> 56), static_cast<uchar>(low >> 48), static_cast<uchar>(low >> 40),
                 static_cast<uchar>(low >> 32), static_cast<uchar>(low >> 24), static_cast<uchar>(low >> 16),
                 static_cast<uchar>(low >> 8), static_cast<uchar>(low));
}

TransferReceipt receipt(std::int64_t n)
{
    static const QUuid machine = makeUuid();
    static const QUuid session = makeUuid();
    static const QUuid device = makeUuid();
    static const QDateTime verifiedAt = QDateTime::currentDateTimeUtc();
    const QString name = QStringLiteral("PXL_20240101_%1.jpg").arg(n, 9, 10, QChar(u'0'));
    const QString sha = contentHash(n);
    return {operationID(n),
            machine,
            session,
            device,
            QStringLiteral("Camera/") + name,
            name,
            sha,
            byteSize(n),
            kDestination,
            QStringLiteral("/home/ann/Pictures/Kelvarro/Photos/2024/01/01/Pixel 8/") + name,
            sha,
            QString::fromUtf8(ArtifactType::original),
            verifiedAt};
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int kDefaultCacheKiB = 2000;
constexpr int kFillCacheKiB = 512 * 1024;

void fill(KelvarroDatabase& database, std::int64_t from, std::int64_t to)
{
    DatabaseTestAccess::setCacheKiB(database, kFillCacheKiB);
    for (std::int64_t batchStart = from; batchStart < to; batchStart += kBatch) {
        DatabaseTestAccess::begin(database);
        for (std::int64_t n = batchStart; n < std::min<std::int64_t>(to, batchStart + kBatch); ++n)
            database.insertReceipt(receipt(n));
        DatabaseTestAccess::commit(database);
    }
    DatabaseTestAccess::setCacheKiB(database, kDefaultCacheKiB);
}

struct LookupCost {
    double hasMicroseconds = 1e9;
    double findMicroseconds = 1e9;
    double inFolderMicroseconds = 1e9;
    double ofContentMicroseconds = 1e9;
    double pathsUnderMicroseconds = 1e9;

    void keepBest(const LookupCost& other)
    {
        hasMicroseconds = std::min(hasMicroseconds, other.hasMicroseconds);
        findMicroseconds = std::min(findMicroseconds, other.findMicroseconds);
        inFolderMicroseconds = std::min(inFolderMicroseconds, other.inFolderMicroseconds);
        ofContentMicroseconds = std::min(ofContentMicroseconds, other.ofContentMicroseconds);
        pathsUnderMicroseconds = std::min(pathsUnderMicroseconds, other.pathsUnderMicroseconds);
    }
};

const QString kArchiveRoot = QStringLiteral("/home/ann/Pictures/Kelvarro");
const QString kOtherFolder = QStringLiteral("/media/usb/Kelvarro");
constexpr int kPathsLookedFor = 20;

template <typename Lookup>
double microsecondsPerLookup(Lookup&& lookup)
{
    const auto start = Clock::now();
    for (int i = 0; i < kLookups; ++i)
        lookup(i);
    return secondsSince(start) * 1e6 / kLookups;
}

// Half of the existence tests hit a stored receipt, half miss; every find hits.
LookupCost measureLookups(KelvarroDatabase& database, std::int64_t stored, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<std::int64_t> pick(0, stored - 1);
    const QString artifact = QString::fromUtf8(ArtifactType::original);
    int found = 0;

    const auto hasStart = Clock::now();
    for (int i = 0; i < kLookups; ++i) {
        const std::int64_t n = i % 2 == 0 ? pick(random) : stored + pick(random);
        found += database.hasReceipt(contentHash(n), byteSize(n), kDestination, artifact) ? 1 : 0;
    }
    const double hasSeconds = secondsSince(hasStart);

    const auto findStart = Clock::now();
    for (int i = 0; i < kLookups; ++i) {
        const std::int64_t n = pick(random);
        found += database.findReceipt(contentHash(n), byteSize(n), kDestination, artifact) ? 1 : 0;
    }
    const double findSeconds = secondsSince(findStart);

    LookupCost cost;
    cost.hasMicroseconds = hasSeconds * 1e6 / kLookups;
    cost.findMicroseconds = findSeconds * 1e6 / kLookups;
    // Half in the archive's folder, half in a folder that holds none of them.
    cost.inFolderMicroseconds = microsecondsPerLookup([&](int i) {
        const std::int64_t n = pick(random);
        found += database.findReceiptIn(contentHash(n), byteSize(n), kDestination, artifact,
                                        i % 2 == 0 ? kArchiveRoot : kOtherFolder)
                     ? 1
                     : 0;
    });
    cost.ofContentMicroseconds = microsecondsPerLookup([&](int) {
        const std::int64_t n = pick(random);
        found += int(database.findReceipts(contentHash(n), byteSize(n), kDestination, artifact).size());
    });
    // A folder holding every receipt, and one holding none.
    cost.pathsUnderMicroseconds = microsecondsPerLookup([&](int i) {
        const QStringList paths =
            database.receiptPathsUnder(kDestination, i % 2 == 0 ? kArchiveRoot : kOtherFolder, kPathsLookedFor);
        found += paths.isEmpty() ? 0 : 1;
    });

    const int expected = kLookups + kLookups / 2 + kLookups / 2 + kLookups + kLookups / 2;
    if (found != expected)
        std::fprintf(stderr, "unexpected lookup hits: %d of %d\n", found, expected);
    return cost;
}

void print(const char* name, double value)
{
    std::printf("%s: %.3f\n", name, value);
}

constexpr std::int64_t kCountStep = 2000; // the folder worker's step
constexpr int kNewReceipts = 20;          // what a few seconds of a run add between two looks

// A further folder's count of archived files it lacks: the first count over every receipt, in the
// worker's steps, and the count of one refresh after a few receipts came.
void measureUncopiedCounts(KelvarroDatabase& database, std::int64_t stored)
{
    const UncopiedContents count{kDestination,
                                 uuidString(makeUuid()),
                                 QString::fromUtf8(ArtifactType::original),
                                 QStringLiteral("/media/usb"),
                                 {}};
    const auto firstStart = Clock::now();
    std::int64_t number = 0;
    const std::int64_t mark = database.receiptMark();
    for (std::int64_t after = 0; after < mark; after += kCountStep)
        number += database.uncopiedContentsChange(count, after, std::min(mark, after + kCountStep));
    print("uncopied-count-first-s-1m", secondsSince(firstStart));
    double best = 1e9;
    std::int64_t marked = mark;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kNewReceipts; ++i)
            database.insertReceipt(receipt(stored + round * kNewReceipts + i));
        const std::int64_t now = database.receiptMark();
        const auto start = Clock::now();
        number += database.uncopiedContentsChange(count, marked, now);
        best = std::min(best, secondsSince(start) * 1e3);
        marked = now;
    }
    if (number != stored + kRounds * kNewReceipts)
        std::fprintf(stderr, "unexpected uncopied count: %lld\n", static_cast<long long>(number));
    print("uncopied-count-refresh-ms-1m", best);
}

} // namespace

int main()
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    try {
        KelvarroDatabase small(dir.filePath(QStringLiteral("small.sqlite")));
        KelvarroDatabase large(dir.filePath(QStringLiteral("large.sqlite")));

        // As the engine writes them: one commit per receipt.
        {
            KelvarroDatabase scratch(dir.filePath(QStringLiteral("scratch.sqlite")));
            const auto start = Clock::now();
            for (int i = 0; i < kAutocommitInserts; ++i)
                scratch.insertReceipt(receipt(i));
            print("receipt-insert-autocommit-per-second", kAutocommitInserts / secondsSince(start));
        }

        const auto smallStart = Clock::now();
        fill(small, 0, kSmallLedger);
        print("receipt-insert-per-second-10k", kSmallLedger / secondsSince(smallStart));
        const auto largeStart = Clock::now();
        fill(large, 0, kLargeLedger);
        print("receipt-insert-per-second-1m", kLargeLedger / secondsSince(largeStart));

        // Alternating rounds share whatever else the machine is doing; the best round of each
        // ledger is its cost.
        LookupCost smallBest;
        LookupCost largeBest;
        for (int round = 0; round < kRounds; ++round) {
            smallBest.keepBest(measureLookups(small, kSmallLedger, round));
            largeBest.keepBest(measureLookups(large, kLargeLedger, round));
        }

        print("has-receipt-us-10k", smallBest.hasMicroseconds);
        print("find-receipt-us-10k", smallBest.findMicroseconds);
        print("has-receipt-us-1m", largeBest.hasMicroseconds);
        print("find-receipt-us-1m", largeBest.findMicroseconds);
        print("receipt-lookup-1m-vs-10k", (largeBest.hasMicroseconds + largeBest.findMicroseconds) /
                                              (smallBest.hasMicroseconds + smallBest.findMicroseconds));
        print("receipt-in-folder-us-10k", smallBest.inFolderMicroseconds);
        print("receipt-in-folder-us-1m", largeBest.inFolderMicroseconds);
        print("receipt-in-folder-lookup-1m-vs-10k", largeBest.inFolderMicroseconds / smallBest.inFolderMicroseconds);
        print("receipts-of-content-us-10k", smallBest.ofContentMicroseconds);
        print("receipts-of-content-us-1m", largeBest.ofContentMicroseconds);
        print("receipts-of-content-lookup-1m-vs-10k",
              largeBest.ofContentMicroseconds / smallBest.ofContentMicroseconds);
        print("receipt-paths-under-folder-us-10k", smallBest.pathsUnderMicroseconds);
        print("receipt-paths-under-folder-us-1m", largeBest.pathsUnderMicroseconds);
        print("receipt-paths-under-folder-1m-vs-10k",
              largeBest.pathsUnderMicroseconds / smallBest.pathsUnderMicroseconds);
        measureUncopiedCounts(large, kLargeLedger);
    } catch (const DatabaseError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
