/*
 * Drives a real store through its start-up, saving, ledger and NAS check, and judges it by the
 * files it leaves and by its own accessors. Tests put any stored state into the support folder
 * before start(), because start-up reads it there. store.reset() destroys the store and writes
 * what is still pending, so a second start() in the same test shows what survived on disk. Saves
 * and the NAS check finish later in the event loop, so tests wait on write counts or signals
 * before they look at the outcome.
 */
#include "store/StoreFixture.h"

#include "model/Configuration.h"
#include "storage/Database.h"
#include "support/FileModes.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

namespace kelvarro::testing {
namespace {

// Reduces services to their kinds, in list order. Comparing two results checks which services
// exist and how they are ordered, but not their ids, which need not match between two separately
// built sets of defaults.
QList<ServiceKind> kindsOf(const QList<ServiceConfiguration>& services)
{
    QList<ServiceKind> kinds;
    for (const ServiceConfiguration& service : services)
        kinds.append(service.kind);
    return kinds;
}

// Nothing is prepared beforehand, so whatever the store reports here comes from the built-in
// defaults and the one phone the fixture offers.
TEST_F(StoreTest, FirstRunStartsFromTheDefaultsAndCreatesTheArchiveFolder)
{
    AppStore& s = start();
    const AppConfiguration defaults;
    EXPECT_EQ(kindsOf(s.configuration().services), kindsOf(defaults.services));
    EXPECT_TRUE(s.needsInitialSetup());
    EXPECT_TRUE(s.adbAvailable());
    EXPECT_TRUE(s.hasEngine());
    EXPECT_TRUE(QFileInfo(home() + QStringLiteral("/Pictures/Kelvarro/Archive")).isDir());
    // The NAS service is disabled, so its missing volume is no warning.
    EXPECT_TRUE(s.configurationWarnings().isEmpty());
    // Written at once, so the default services keep their ids from this start on.
    EXPECT_EQ(AppConfiguration::decode(readFile(configurationPath())), s.configuration());
    // The kind comparison above already proves that the default services are present. This loop
    // only adds the privacy rule for the three cloud kinds and passes over the others.
    for (const ServiceConfiguration& service : s.configuration().services) {
        if (service.kind == ServiceKind::googlePhotos || service.kind == ServiceKind::flickr ||
            service.kind == ServiceKind::youtube) {
            EXPECT_EQ(service.privacy, QStringLiteral("Private (locked)"));
        }
    }
    // An ASSERT, because the lines below index the first node and must not run on an empty list.
    ASSERT_EQ(s.coordinationNodes().size(), 1);
    EXPECT_EQ(s.coordinationNodes()[0].name, QStringLiteral("Test Host"));
    EXPECT_EQ(s.coordinationNodes()[0].role, CoordinationRole::ingest);
    EXPECT_EQ(s.nasConnectionStatus(), QStringLiteral("Not tested"));
}

// Stores a configuration without the two cloud services and with older settings, then starts three
// times: twice with the file untouched, and once after a change has saved the migrated state.
TEST_F(StoreTest, MigrationsAppendCloudServicesUntilTheConfigurationIsSaved)
{
    AppConfiguration stored;
    // Both kinds are taken out, so the migration has to append exactly two. With n services left,
    // Google Photos must get priority n and Flickr n + 1, which matches their zero-based places at
    // the end of the list.
    stored.services.removeIf([](const ServiceConfiguration& s) {
        return s.kind == ServiceKind::googlePhotos || s.kind == ServiceKind::flickr;
    });
    // These are values the migration must rewrite: a derivative service may not hold back
    // deletion, and the plain "Private" becomes "Private (locked)".
    for (ServiceConfiguration& service : stored.services) {
        if (service.kind == ServiceKind::derivative) {
            service.isRequiredForDeletion = true;
            service.isEnabled = true;
        }
        if (service.kind == ServiceKind::youtube)
            service.privacy = QStringLiteral("Private");
    }
    // Left without a value, so the true expected later can only come from the migration.
    stored.transcodeIncompatibleVideos.reset();
    QDir().mkpath(supportFolder());
    writeFile(configurationPath(), stored.encoded());
    // Keeps the exact bytes rather than a decoded value, so that even a rewrite with the same
    // content in another form would show.
    const QByteArray original = readFile(configurationPath());

    // Checks the migrated state of the current store and returns the id of the appended Google
    // Photos service, so that starts can be compared. It uses EXPECT throughout because
    // GoogleTest's ASSERT macros need a function returning void. It reads `store` afresh on each
    // call, so it must run after a start().
    const auto migrated = [&] {
        QList<ServiceConfiguration> services = store->configuration().services;
        EXPECT_EQ(services.size(), stored.services.size() + 2);
        // The appended services are found by position: second to last and last. The existing ones
        // keep their places in front of them.
        const ServiceConfiguration google = services[services.size() - 2];
        const ServiceConfiguration flickr = services.last();
        EXPECT_EQ(google.kind, ServiceKind::googlePhotos);
        EXPECT_EQ(google.priority, stored.services.size());
        EXPECT_FALSE(google.isEnabled);
        EXPECT_EQ(flickr.kind, ServiceKind::flickr);
        EXPECT_EQ(flickr.priority, stored.services.size() + 1);
        EXPECT_EQ(flickr.privacy, QStringLiteral("Private (locked)"));
        for (const ServiceConfiguration& service : services) {
            if (service.kind == ServiceKind::derivative) {
                EXPECT_FALSE(service.isRequiredForDeletion);
            }
            if (service.kind == ServiceKind::youtube) {
                EXPECT_EQ(service.privacy, QStringLiteral("Private (locked)"));
            }
        }
        EXPECT_EQ(store->configuration().transcodeIncompatibleVideos, std::optional<bool>(true));
        return google.id;
    };

    start();
    const QUuid firstID = migrated();
    store.reset();
    // Destroying the store would have written a pending save. Unchanged bytes therefore show that
    // migrating alone does not schedule one.
    EXPECT_EQ(readFile(configurationPath()), original);

    // Every start adds them again, with new ids, until a change saves the configuration.
    start();
    const QUuid secondID = migrated();
    // Different ids prove that the first migration lived in memory only and that the second start
    // built its services anew.
    EXPECT_NE(firstID, secondID);
    // Counting starts before the change, so the write it causes cannot be missed.
    auto writes = countWrites(configurationPath());
    store->updateConfiguration([](AppConfiguration& c) { c.notifications = false; });
    ASSERT_TRUE(waitUntil([&] { return *writes == 1; }));
    store.reset();

    start();
    // The saved file now holds both services. The size check inside migrated() would fail if they
    // were appended a second time, and the id equals the one that was saved.
    EXPECT_EQ(migrated(), secondID);
}

// Changes made in one go share a single write that carries the last state, while a change made
// after that write gets a write of its own.
TEST_F(StoreTest, ConfigurationSavesAreDebounced)
{
    start();
    auto writes = countWrites(configurationPath());
    // The loop never returns to the event loop, so the ten changes are made before a delayed save
    // can run.
    for (int i = 1; i <= 10; ++i)
        store->updateConfiguration([i](AppConfiguration& c) { c.safetyMarginPercent = i; });
    // Waits for at least one write and then checks for exactly one. A surplus write thus fails
    // with its count instead of running into the timeout.
    ASSERT_TRUE(waitUntil([&] { return *writes >= 1; }));
    EXPECT_FALSE(store->savesPending());
    EXPECT_EQ(*writes, 1);
    // Only the last of the ten values, i = 10, may reach the file; an earlier one would mean the
    // save used a state captured when it was scheduled.
    EXPECT_EQ(AppConfiguration::decode(readFile(configurationPath()))->safetyMarginPercent, 10.0);

    // The first save has finished, so this change must schedule a new one and bring the count to
    // 2.
    store->updateConfiguration([](AppConfiguration& c) { c.nasShare = QStringLiteral("First"); });
    ASSERT_TRUE(waitUntil([&] { return *writes == 2; }));
    // An equal value still counts as a change.
    store->setConfiguration(store->configuration());
    ASSERT_TRUE(waitUntil([&] { return *writes == 3; }));
    EXPECT_FALSE(store->savesPending());
    EXPECT_EQ(readFile(configurationPath()), store->configuration().encoded());
}

// Nothing waits between the changes and the reset, so both files must be written by the store's
// destruction. Configuration and registry are separate files, and each has its own change here.
TEST_F(StoreTest, APendingSaveIsWrittenAtQuit)
{
    start();
    store->updateConfiguration([](AppConfiguration& c) { c.nasHost = QStringLiteral("nas.home"); });
    // value(0) gives a default device when the list is empty, so a missing phone shows up in the
    // registry check below instead of as an index out of range.
    store->setDeviceImage(store->devices().value(0).id, QStringLiteral("/pictures/phone.png"));
    store.reset();
    EXPECT_EQ(AppConfiguration::decode(readFile(configurationPath()))->nasHost, QStringLiteral("nas.home"));
    const auto registry = decodeDeviceRegistry(readFile(registryPath()));
    // The size is tested together with the decoding, because at(0) follows.
    ASSERT_TRUE(registry && registry->size() == 1);
    EXPECT_EQ(registry->at(0).customImagePath, std::optional<QString>(QStringLiteral("/pictures/phone.png")));
}

// A device known only to the ledger must appear in the list at once and reach the registry file
// afterwards, without any change by the user.
TEST_F(StoreTest, AnEmptyRegistryIsFilledFromTheLedgerAndWritten)
{
    CameraDevice known;
    known.id = makeUuid();
    known.displayName = QStringLiteral("Old Phone");
    known.volumeUUID = QStringLiteral("OLD123");
    known.lastSeen = kStoreNow.addDays(-3);
    {
        // The inner block closes this ledger before the store opens the same file.
        QDir().mkpath(supportFolder());
        KelvarroDatabase ledger(supportFolder() + QStringLiteral("/Kelvarro.sqlite"));
        ledger.upsertDevice(known, QStringLiteral("/sdcard/DCIM"));
    }
    start(false);
    // Set up before anything waits, so that the first registry write is counted.
    auto writes = countWrites(registryPath());
    ASSERT_EQ(store->devices().size(), 1);
    EXPECT_FALSE(store->devices()[0].isConnected);
    // The list is filled during start-up but the file is not there yet, since the write is
    // deferred. This check has to come before the wait, which lets the write happen.
    EXPECT_FALSE(QFileInfo::exists(registryPath()));
    ASSERT_TRUE(waitUntil([&] { return *writes >= 1; }));
    const auto registry = decodeDeviceRegistry(readFile(registryPath()));
    ASSERT_TRUE(registry);
    // Looks for the ledger's device by id and not for an exact list, so other devices in the
    // registry by then do no harm.
    EXPECT_TRUE(
        std::any_of(registry->begin(), registry->end(), [&](const CameraDevice& d) { return d.id == known.id; }));
}

// Combines an event from an earlier run, two faulty destinations and a missing adb, so that one
// start produces each kind of line whose order matters.
TEST_F(StoreTest, StartUpEventsReadNewestFirst)
{
    {
        QDir().mkpath(supportFolder());
        KelvarroDatabase ledger(supportFolder() + QStringLiteral("/Kelvarro.sqlite"));
        // Dated one minute before the fixture's time, so it has to end up below the lines of this
        // start.
        ledger.insertEvent(
            {makeUuid(), kStoreNow.addSecs(-60), ActivityEvent::Severity::info, QStringLiteral("Earlier run")});
    }
    AppConfiguration stored;
    // Three spaces count as no destination: a blank path gets the same warning as an empty one.
    stored.services[0].destination = QStringLiteral("   ");
    // The NAS warning needs the service to be enabled; with the default setting a missing volume
    // goes unreported.
    stored.services[1].isEnabled = true;
    stored.services[1].destination = QStringLiteral("/Volumes/NAS");
    writeFile(configurationPath(), stored.encoded());
    withoutADB = true;
    start();
    EXPECT_FALSE(store->adbAvailable());
    // Warnings follow the order of the services, first the local archive and then the NAS. Events
    // are put in front one by one, so the same two warnings read the other way round in the list
    // below.
    EXPECT_EQ(store->configurationWarnings(),
              (QStringList{QStringLiteral("Local Device Archive needs a destination folder."),
                           QStringLiteral("Primary NAS Archive is enabled but its mounted volume is unavailable: "
                                          "/Volumes/NAS")}));
    // The first entry is a placeholder for the discovery line and is never compared. The other
    // five are matched through mid(1), after the actual first message has been checked on its own
    // and removed.
    const QStringList expected{
        QStringLiteral("Detected 1 authorized Android device"),
        AppStore::missingADBWarning(),
        QStringLiteral("Configuration warning: Primary NAS Archive is enabled but its mounted volume is "
                       "unavailable: /Volumes/NAS"),
        QStringLiteral("Configuration warning: Local Device Archive needs a destination folder."),
        QStringLiteral("Production engine started. No backup runs without explicit confirmation."),
        QStringLiteral("Earlier run"),
    };
    // Without adb the discovery finds nothing.
    QStringList messages = messagesOf(store->events());
    EXPECT_EQ(messages.first(), QStringLiteral("Detected 0 authorized Android devices"));
    messages.removeFirst();
    EXPECT_EQ(messages, expected.mid(1));
    EXPECT_TRUE(AppStore::missingADBWarning().contains(QStringLiteral("adb package")));
    EXPECT_EQ(store->events()[1].severity, ActivityEvent::Severity::warning);

    // A second check repeats its warnings; setup stays open while any remains.
    store->completeInitialSetup();
    // mid(2, 2) picks the NAS and the local archive warning. The repeated check puts both on top
    // again, in the same order as at start-up.
    EXPECT_EQ(messagesOf(store->events()).mid(0, 2), expected.mid(2, 2));
    EXPECT_TRUE(store->needsInitialSetup());
    // No value may be stored under this key while a warning remains, or the next start would take
    // the setup as done.
    EXPECT_FALSE(defaults.string(QStringLiteral("completedInitialDestinationSetup")));
}

// The second start builds a new store, so its answer must come from something the first one saved.
TEST_F(StoreTest, CompletingTheInitialSetupIsRemembered)
{
    start();
    store->completeInitialSetup();
    EXPECT_FALSE(store->needsInitialSetup());
    EXPECT_EQ(store->events()[0].message, QStringLiteral("Initial destination setup completed"));
    store.reset();
    start();
    EXPECT_FALSE(store->needsInitialSetup());
}

TEST_F(StoreTest, WithoutALedgerTheStoreRunsReduced)
{
    // A folder in the place of the database file makes opening it fail, whatever rights the test
    // runs with.
    QDir().mkpath(supportFolder() + QStringLiteral("/Kelvarro.sqlite"));
    start();
    EXPECT_FALSE(store->hasEngine());
    EXPECT_EQ(store->ledgerState(), AppStore::LedgerState::unavailable);
    // The last message is the oldest: the failure is reported before the other start-up lines.
    EXPECT_EQ(messagesOf(store->events()).last(), QStringLiteral("Could not open the Kelvarro database."));
    EXPECT_TRUE(store->devices().isEmpty());
}

// A ledger that reads but cannot be written is refused at start-up as one that does not open:
// no engine, so no run starts that would fail at its first receipt, and the error names it.
TEST_F(StoreTest, AReadOnlyLedgerIsRefusedAtStartUp)
{
    const QString ledger = supportFolder() + QStringLiteral("/Kelvarro.sqlite");
    // A normal start first, so that a complete ledger exists and the later refusals are due to the
    // read-only paths alone.
    start();
    ASSERT_TRUE(store->hasEngine());
    EXPECT_EQ(store->ledgerState(), AppStore::LedgerState::open);
    EXPECT_EQ(store->ledgerFailure(), QString());
    // Closes the ledger before its permissions change; a connection already open could keep its
    // write access.
    store.reset();

    // `what` labels a failed check, `readOnly` is the path that is locked, and `named` is the
    // phrase the error must contain for it.
    struct Case {
        const char* what;
        QString readOnly;
        QString named;
    };
    // The folder matters as much as the file, because SQLite creates its journal files next to the
    // database. A writable ledger in a read-only folder still cannot take a transaction.
    const Case cases[] = {
        {"the ledger file", ledger, QStringLiteral("the ledger ") + ledger},
        {"the ledger's folder", supportFolder(), QStringLiteral("the ledger's folder ") + supportFolder()},
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so the first path is released before the second case
        // begins and the cases do not add up.
        const ReadOnlyPath readOnly(c.readOnly);
        // Where the path cannot be held read-only, the start would succeed and the checks would
        // mean nothing. Skipping leaves the whole test, including any case still to come.
        if (!readOnly.held())
            GTEST_SKIP() << "cannot make " << c.what << " read-only here";
        start();
        EXPECT_FALSE(store->hasEngine()) << c.what;
        EXPECT_EQ(store->ledgerState(), AppStore::LedgerState::readOnly) << c.what;
        const QString expected = QStringLiteral("Could not open the Kelvarro database: ") + c.named +
                                 QStringLiteral(" is read-only. Backups, receipts and deletion need a ledger that can "
                                                "be written; make it writable and restart Kelvarro.");
        EXPECT_EQ(store->ledgerFailure(), expected) << c.what;
        EXPECT_EQ(store->status(), BackupStatus::failed) << c.what;
        const QList<ActivityEvent>& events = store->events();
        // Searched for anywhere in the list, since its place among the start-up lines is not what
        // is tested here.
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const ActivityEvent& e) {
            return e.message == expected && e.severity == ActivityEvent::Severity::error;
        })) << c.what;
        // The store goes first and the read-only guard after it, at the end of the block, so the
        // store is gone before the path becomes writable again.
        store.reset();
    }
}

TEST_F(StoreTest, UnreadableFilesAreSetAsideBeforeAnythingIsWrittenOverThem)
{
    QDir().mkpath(supportFolder());
    writeFile(configurationPath(), "{ not json");
    // This is valid JSON whose id has the wrong type. It fails when the registry is decoded,
    // whereas the configuration above already fails when it is parsed.
    writeFile(registryPath(), "[{\"id\": 3}]");
    start();
    // Sorted by name, the copy of the configuration comes before that of the device registry,
    // which is why kept[0] and kept[1] can be matched to their contents below.
    const QStringList kept =
        QDir(supportFolder()).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files, QDir::Name);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(readFile(supportFolder() + QLatin1Char('/') + kept[0]), QByteArray("{ not json"));
    EXPECT_EQ(readFile(supportFolder() + QLatin1Char('/') + kept[1]), QByteArray("[{\"id\": 3}]"));
    const QStringList messages = messagesOf(store->events());
    // The user must be able to find the copy, so some event has to contain its actual file name.
    for (const QString& name : kept) {
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const QString& m) { return m.contains(name); }))
            << name.toStdString();
    }
    EXPECT_EQ(kindsOf(store->configuration().services), kindsOf(AppConfiguration().services));

    // The next save writes a fresh file; the kept copy stays.
    auto writes = countWrites(configurationPath());
    store->updateConfiguration([](AppConfiguration& c) { c.notifications = false; });
    ASSERT_TRUE(waitUntil([&] { return *writes == 1; }));
    EXPECT_TRUE(AppConfiguration::decode(readFile(configurationPath())));
    // Still two: saving over the replaced configuration neither removes a copy nor makes another.
    EXPECT_EQ(QDir(supportFolder()).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files).size(), 2);
}

TEST_F(StoreTest, NASTestReportsTheMountPathReadAfterThePause)
{
    // The folders here answer: the window's look may wait as long as a busy machine takes.
    adjustEnvironment = [](StoreEnvironment& env) { env.windowFolderPatience = std::chrono::minutes(2); };
    // The environment is adjusted before this call, because start() builds the store from it.
    start();
    store->mockTestNASConnection();
    EXPECT_EQ(store->nasConnectionStatus(), QStringLiteral("Checking…"));
    EXPECT_EQ(store->events()[0].message, QStringLiteral("Testing NAS connection to nas.example.local/Media"));
    // The path is read after the pause.
    store->updateConfiguration([this](AppConfiguration& c) { c.nasMountPath = home(); });
    // Created after the check began but before control returns to the event loop, which the pause
    // needs in order to end, so the signal cannot slip past.
    QSignalSpy finished(store.get(), &AppStore::nasTestFinished);
    // Success proves that the path was read late, because home() became the mount path only after
    // the check had started.
    ASSERT_TRUE(finished.wait(300000));
    EXPECT_TRUE(store->nasIsConnected());
    EXPECT_EQ(store->nasConnectionStatus(), QStringLiteral("Connected and writable"));
    EXPECT_EQ(store->events()[0].severity, ActivityEvent::Severity::success);

    store->updateConfiguration([](AppConfiguration& c) { c.nasMountPath = QStringLiteral("~"); });
    store->mockTestNASConnection();
    // The spy's wait() waits for a further emission, so the signal from the first check cannot
    // satisfy it.
    ASSERT_TRUE(finished.wait(300000));
    // The connected state of the first check must not linger: a failed check clears it.
    EXPECT_FALSE(store->nasIsConnected());
    EXPECT_EQ(store->events()[0].message, QStringLiteral("Unavailable — offline cache will be used"));
    EXPECT_EQ(store->events()[0].severity, ActivityEvent::Severity::warning);
}

} // namespace
} // namespace kelvarro::testing
