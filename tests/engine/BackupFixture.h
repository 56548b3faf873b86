#pragma once

// A backup engine on a fake phone, a temporary support folder with its ledger, an archive folder
// and a fixed clock; every progress report is recorded.

#include "engine/BackupEngine.h"
#include "engine/FileFixtures.h"
#include "platform/Dates.h"
#include "platform/UserFacingError.h"
#include "platform/Uuid.h"
#include "storage/Database.h"
#include "support/FakePhone.h"
#include "support/QtPrinters.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <mutex>

namespace kelvarro {

inline void PrintTo(const EngineProgress& p, std::ostream* os)
{
    *os << "{" << rawValue(p.status).toStdString() << ", files " << p.completedFiles << "/" << p.totalFiles << ", "
        << p.currentFile.value_or(QStringLiteral("(none)")).toStdString() << ", fraction " << p.fraction << ", \""
        << p.message.toStdString() << "\", \"" << p.phase.toStdString() << "\", bytes " << p.completedBytes << "/"
        << p.totalBytes << ", skipped " << p.skippedFiles << ", failed " << p.failedFiles << ", started "
        << p.startedAt.toString(Qt::ISODateWithMs).toStdString() << "}";
}

} // namespace kelvarro

namespace kelvarro::testing {

inline const QString kPhoneSerial = QStringLiteral("R58M12345AB");
// 2026-03-05T09:04:07Z; the Mac's zone is one hour east of UTC.
inline const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1772701447, QTimeZone::utc());
inline const QTimeZone kMacZone(3600);
// 2024-03-05 10:15:00 UTC.
inline constexpr qint64 kMarch2024 = 1709633700;

// Paths of every file below `folder`, relative to it, hidden ones included, sorted; what the record
// folders of temporaries hold is passed over, as every listing of a destination does.
inline QStringList filesBelow(const QString& folder)
{
    const QString recordFolder = TemporaryFiles::recordFolderName();
    QStringList result;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next().mid(folder.size() + 1);
        if (!path.split(QLatin1Char('/')).contains(recordFolder))
            result.append(path);
    }
    result.sort();
    return result;
}

// Hidden temporaries of ours below `folder`: files named ".partial." UUID, or in a folder so named.
inline QStringList temporariesBelow(const QString& folder)
{
    static const QRegularExpression temporary(
        QStringLiteral("(^|/)\\.partial\\.[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}(/|$)"));
    QStringList found = filesBelow(folder);
    found.removeIf([](const QString& path) { return !temporary.match(path).hasMatch(); });
    return found;
}

// Overwrites the pages that hold the named tables and indexes of the ledger at `path` with bytes
// no page can hold, after moving everything from the write-ahead log into the file. A connection
// opened afterwards reads them as a damaged ledger.
inline void damageLedgerPages(const QString& path, const QStringList& names)
{
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &handle), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(handle, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr), SQLITE_OK);
    auto number = [&](const QString& sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &statement, nullptr);
        const qint64 value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
        sqlite3_finalize(statement);
        return value;
    };
    const qint64 pageSize = number(QStringLiteral("PRAGMA page_size"));
    QList<qint64> pages;
    for (const QString& name : names)
        pages.append(number(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = '%1'").arg(name)));
    sqlite3_close(handle);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    for (const qint64 page : pages) {
        ASSERT_GT(page, 1) << "the schema page stays readable";
        ASSERT_TRUE(file.seek((page - 1) * pageSize));
        ASSERT_EQ(file.write(QByteArray(pageSize, '\xff')), pageSize);
    }
}

class BackupTest : public ::testing::Test {
protected:
    BackupTest()
    {
        phone.addDevice({.serial = kPhoneSerial});
        configuration.services[0].destination = archiveRoot();
        device.id = makeUuid();
        device.displayName = QStringLiteral("Pixel 8 Pro");
        device.model = QStringLiteral("Pixel 8 Pro");
        device.volumeUUID = kPhoneSerial;
        device.isConnected = true;
        device.lastSeen = kNow;
        device.category = DeviceCategory::androidPhone;
        device.sourceFolders = {QStringLiteral("/sdcard/DCIM")};
    }

    QString supportFolder() const { return support_.path(); }
    QString archiveRoot() const { return archive_.path() + QStringLiteral("/Archive"); }
    QString archiveID() const { return destinationID(configuration.services[0].id); }

    BackupEngine& engine()
    {
        if (!engine_)
            engine_ = std::make_unique<BackupEngine>(database, ADBAdapter::create(files), supportFolder(), defaults,
                                                     files, clock, transcoder);
        return *engine_;
    }

    void addPhoneFile(const QByteArray& path, const QByteArray& content, qint64 modifiedAt = kMarch2024)
    {
        phone.addFile(kPhoneSerial, path, content, modifiedAt);
    }

    // Runs a backup of `device` over its source folders, recording every report.
    BackupRunResult backup(std::stop_token stop = {})
    {
        return engine().backupAndroid(
            device, kPhoneSerial, device.sourceFolders, configuration,
            [this](const EngineProgress& report) { onReport(report); }, stop);
    }

    // The user-facing message of what `backup()` throws; empty when it throws nothing.
    QString backupError(std::stop_token stop = {})
    {
        try {
            backup(stop);
        } catch (const std::exception& error) {
            return userFacingMessage(error);
        }
        return {};
    }

    void onReport(const EngineProgress& report)
    {
        {
            const std::lock_guard lock(reportsMutex_);
            reports_.push_back(report);
        }
        if (onEachReport)
            onEachReport(report);
    }

    std::vector<EngineProgress> reports()
    {
        const std::lock_guard lock(reportsMutex_);
        return reports_;
    }
    void clearReports()
    {
        const std::lock_guard lock(reportsMutex_);
        reports_.clear();
    }
    QStringList phases()
    {
        QStringList result;
        for (const EngineProgress& report : reports())
            result.append(report.phase);
        return result;
    }

    static QStringList messages(const QList<ActivityEvent>& events)
    {
        QStringList result;
        for (const ActivityEvent& event : events)
            result.append(event.message);
        return result;
    }

    // Every value of every row of `sql`, run directly on the ledger file, row after row.
    QStringList ledgerValues(const QString& sql)
    {
        QStringList values;
        sqlite3* handle = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(database.path()).constData(), &handle, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK) {
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                        values.append(text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
                    }
                }
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(handle);
        return values;
    }

    // Runs one statement directly on the ledger file, as damage from outside would.
    void changeLedger(const QString& sql)
    {
        sqlite3* handle = nullptr;
        ASSERT_EQ(
            sqlite3_open_v2(QFile::encodeName(database.path()).constData(), &handle, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(handle);
    }

private:
    QTemporaryDir support_;
    QTemporaryDir archive_;

protected:
    FakePhone phone;
    FileManager files = phone.fileManager();
    MemoryUserDefaults defaults;
    FixedClock clock{kNow, kMacZone};
    VideoTranscoder transcoder{QStringLiteral(KELVARRO_SOURCE_DIR "/tests/support/fake-avconvert")};
    KelvarroDatabase database{supportFolder() + QStringLiteral("/Kelvarro.sqlite")};
    AppConfiguration configuration;
    CameraDevice device;
    // Called with every report, on the thread that sends it.
    std::function<void(const EngineProgress&)> onEachReport;

private:
    std::unique_ptr<BackupEngine> engine_;
    std::mutex reportsMutex_;
    std::vector<EngineProgress> reports_;
};

} // namespace kelvarro::testing
