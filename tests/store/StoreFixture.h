#pragma once

// A real store on a temporary home with the fake phone's adb in it, in-memory user defaults and
// a fixed clock, run by this thread's event loop.

#include "engine/FileFixtures.h"
#include "platform/Uuid.h"
#include "storage/CredentialVault.h"
#include "store/AppStore.h"
#include "support/FakePhone.h"
#include "support/FakeProviders.h"
#include "support/MemoryKeychain.h"
#include "support/PlayingBrowser.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kelvarro::testing {

inline const QString kSerial = QStringLiteral("R58M12345AB");
inline const QDateTime kStoreNow = QDateTime::fromSecsSinceEpoch(1772701447, QTimeZone::utc());

// The home folder's files as the fake phone's home, but no adb anywhere.
class NoADBFileManager final : public FileManager {
public:
    using FileManager::FileManager;
    bool isExecutableFile(const QString& path) const override
    {
        return !path.endsWith(QStringLiteral("/adb")) && FileManager::isExecutableFile(path);
    }
};

// Runs the event loop until `done` holds; false when it still does not after `limitMs`.
inline bool waitUntil(const std::function<bool()>& done, int limitMs = 300000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

inline QStringList messagesOf(const QList<ActivityEvent>& events)
{
    QStringList result;
    for (const ActivityEvent& event : events)
        result.append(event.message);
    return result;
}

class StoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "store_tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
    }

    StoreTest() { phone.addDevice({.serial = kSerial}); }
    ~StoreTest() override { store.reset(); }

    QString supportFolder() const { return support_.path() + QStringLiteral("/Quorvel Kelvarro"); }
    QString configurationPath() const { return supportFolder() + QStringLiteral("/configuration.json"); }
    QString registryPath() const { return supportFolder() + QStringLiteral("/device-registry.json"); }
    QString home() const { return phone.home(); }

    StoreEnvironment environment()
    {
        StoreEnvironment env;
        env.applicationSupport = supportFolder();
        env.fileManager = withoutADB ? static_cast<const FileManager*>(&noADBFiles) : &files;
        env.defaults = &defaults;
        env.clock = &clock;
        env.hostName = [] { return QStringLiteral("Test Host"); };
        env.converterPath = QStringLiteral(KELVARRO_SOURCE_DIR "/tests/support/fake-avconvert");
        env.cloud.vault = &vault;
        env.cloud.urlOpener = &browser;
        env.googleHosts = GooglePhotosHosts::allAt(providers.baseURL());
        env.flickrHosts = FlickrHosts::allAt(providers.baseURL());
        if (adjustEnvironment)
            adjustEnvironment(env);
        return env;
    }

    // Runs the event loop until the next Android operation task ended.
    void waitForOperation()
    {
        bool finished = false;
        const auto connection =
            QObject::connect(store.get(), &AppStore::androidOperationFinished, [&] { finished = true; });
        EXPECT_TRUE(waitUntil([&] { return finished; }));
        QObject::disconnect(connection);
    }

    // The messages of the store's transfer log.
    QStringList log() const
    {
        QStringList lines;
        for (const TransferLogEntry& entry : store->transferLog())
            lines.append(entry.message);
        return lines;
    }

    // Starts the store; with `waitForDiscovery`, returns once the start-up discovery ended.
    AppStore& start(bool waitForDiscovery = true)
    {
        store = std::make_unique<AppStore>(environment());
        if (waitForDiscovery) {
            bool refreshed = false;
            // Disconnected before `refreshed` goes out of scope: later refreshes emit the signal too.
            const auto connection =
                QObject::connect(store.get(), &AppStore::sourcesRefreshed, [&refreshed] { refreshed = true; });
            EXPECT_TRUE(waitUntil([&] { return refreshed; }));
            QObject::disconnect(connection);
        }
        return *store;
    }

    // Every archive copy of the phone's photos of `yearMonth` ("2024/04") fails, as on a full
    // disk: a file holds the name of their folder in the default archive.
    void blockArchiveMonth(const QString& yearMonth) const
    {
        writeFile(home() + QStringLiteral("/Pictures/Kelvarro/Archive/Samsung Galaxy S22 Ultra/Photos/") + yearMonth,
                  "in the way");
    }

    // Counts the debounced writes of `path` from now on.
    std::shared_ptr<int> countWrites(const QString& path)
    {
        auto count = std::make_shared<int>(0);
        QObject::connect(store.get(), &AppStore::fileSaved, [count, path](const QString& saved) {
            if (saved == path)
                ++*count;
        });
        return count;
    }

    MemoryKeychain keychain;
    KelvarroCredentialVault vault{keychain, QStringLiteral("org.quorvel.kelvarro.store-test")};
    FakeProviders providers;
    PlayingBrowser browser;
    std::function<void(StoreEnvironment&)> adjustEnvironment;
    FakePhone phone;
    FileManager files = phone.fileManager();
    NoADBFileManager noADBFiles{phone.home()};
    bool withoutADB = false;
    MemoryUserDefaults defaults;
    FixedClock clock{kStoreNow};
    std::unique_ptr<AppStore> store;

private:
    QTemporaryDir support_;
};

} // namespace kelvarro::testing
