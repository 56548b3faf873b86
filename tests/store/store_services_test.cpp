/*
 * Drives the application's store through its service settings: order, adding and deleting, status
 * texts, account setups and catch-ups. A test starts the store, changes the configuration or hands
 * it a service, and reads back the status line, the events and the saved flags. Setups and
 * catch-ups end later through signals, so those tests wait in the event loop before they look.
 * What a store is built with, such as the script runner, the converter path or the account flags,
 * has to be in place before `start()`, and a test that changes it resets the store first. Two
 * plain tests check static rules without a store.
 */
#include "store/StoreFixture.h"

#include "store/StoreErrorMessage.h"
#include "support/FileModes.h"

#include <QDir>
#include <QFileInfo>

#include <set>

namespace kelvarro::testing {
namespace {

// Besides collecting the names, this checks that the priorities run 0, 1, 2 and so on without a
// gap or a duplicate. A wrong number is reported against its service, and the list is still
// returned, so the caller's comparison shows the whole order as well.
QStringList namesInPriorityOrder(const AppStore& store)
{
    QStringList names;
    qint64 expected = 0;
    for (const ServiceConfiguration& service : AppStore::priorityOrder(store.configuration().services)) {
        names.append(service.name);
        EXPECT_EQ(service.priority, expected++) << service.name.toStdString();
    }
    return names;
}

// Gives a null id when no service has the name. Names need not be unique: after a second YouTube
// service is added, the first one in the configuration's own order is found.
QUuid idOf(const AppStore& store, const QString& name)
{
    for (const ServiceConfiguration& service : store.configuration().services) {
        if (service.name == name)
            return service.id;
    }
    return {};
}

// Throws on an unknown name, since a reference has no empty value to return. The result refers to
// the store's own configuration, so a test that wants to alter a field takes a copy first.
const ServiceConfiguration& serviceNamed(const AppStore& store, const QString& name)
{
    for (const ServiceConfiguration& service : store.configuration().services) {
        if (service.name == name)
            return service;
    }
    throw std::runtime_error("no such service");
}

// Waits for the setup of `serviceID` to end.
void waitForSetup(AppStore& store, const QUuid& serviceID)
{
    bool finished = false;
    // Connected after the setup was started, so this relies on the end being announced from the
    // event loop and not within the configure call. Setups of other services also emit this
    // signal, hence the comparison of ids.
    const auto connection = QObject::connect(&store, &AppStore::serviceSetupFinished, [&](const QUuid& id) {
        if (id == serviceID)
            finished = true;
    });
    // An expectation and not an assertion: an assertion would return at once and leave the
    // connection in place, whose lambda writes to a local variable that is gone by then.
    EXPECT_TRUE(waitUntil([&] { return finished; }));
    QObject::disconnect(connection);
}

// The names of the services a fresh configuration holds, listed in their initial priority order, 0
// for the archive to 7 for NeoFinder. The tests find services by these texts, so a renamed default
// must be renamed here too.
const QString kArchive = QStringLiteral("Local Device Archive");
const QString kNAS = QStringLiteral("Primary NAS Archive");
const QString kYouTube = QStringLiteral("YouTube Video Backup");
const QString kGoogle = QStringLiteral("Google Photos");
const QString kFlickr = QStringLiteral("Flickr");
const QString kPhotos = QStringLiteral("Apple Photos");
const QString kCopies = QStringLiteral("Compatibility Video Copies");
const QString kNeoFinder = QStringLiteral("NeoFinder");

TEST_F(StoreTest, ReorderingKeepsTheArchiveFirstAndRenumbers)
{
    struct Case {
        const char* what;
        std::function<void(AppStore&)> move;
        QStringList order;
    };
    // `moveServices` takes row numbers of the settings page, where the video copies have no row.
    // The archive is row 0 and NeoFinder row 6, although NeoFinder's priority is 7. `moveService`
    // takes ids: the service lands directly before its target, except that nothing gets ahead of
    // the archive, so Flickr dropped onto it comes second.
    const QList<Case> cases = {
        {"NeoFinder row to the top",
         [](AppStore& s) { s.moveServices({6}, 0); },
         {kArchive, kNeoFinder, kNAS, kYouTube, kGoogle, kFlickr, kPhotos, kCopies}},
        {"two rows to the page's end",
         [](AppStore& s) {
             // Rows 1 and 2 are the NAS and YouTube, and 7 is the place after the last of the
             // seven rows. Both keep their order among themselves, and the copies service without
             // a row stays between Apple Photos and NeoFinder.
             s.moveServices({1, 2}, 7);
         },
         {kArchive, kGoogle, kFlickr, kPhotos, kCopies, kNeoFinder, kNAS, kYouTube}},
        {"archive row moved down",
         [](AppStore& s) { s.moveServices({0}, 3); },
         {kArchive, kNAS, kYouTube, kGoogle, kFlickr, kPhotos, kCopies, kNeoFinder}},
        {"dropped onto the archive",
         [](AppStore& s) { s.moveService(idOf(s, kFlickr), idOf(s, kArchive)); },
         {kArchive, kFlickr, kNAS, kYouTube, kGoogle, kPhotos, kCopies, kNeoFinder}},
        {"dropped onto a later row",
         [](AppStore& s) { s.moveService(idOf(s, kNAS), idOf(s, kNeoFinder)); },
         {kArchive, kYouTube, kGoogle, kFlickr, kPhotos, kCopies, kNAS, kNeoFinder}},
    };
    start();
    const AppConfiguration initial = store->configuration();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case begins from the same order; otherwise the row numbers would refer to whatever
        // the case before it left behind.
        store->setConfiguration(initial);
        c.move(*store);
        EXPECT_EQ(namesInPriorityOrder(*store), c.order);
    }
}

TEST_F(StoreTest, DraggingTheArchiveOrOntoItselfChangesNothing)
{
    start();
    // The start may itself save the configuration. Waiting for that first keeps such a write out
    // of the count begun on the next line.
    ASSERT_TRUE(waitUntil([&] { return !store->savesPending(); }));
    auto writes = countWrites(configurationPath());
    const AppConfiguration before = store->configuration();
    store->moveService(idOf(*store, kArchive), idOf(*store, kNAS));
    store->moveService(idOf(*store, kNAS), idOf(*store, kNAS));
    // An id that belongs to no service is ignored just like a drop of a service onto itself.
    store->moveService(makeUuid(), idOf(*store, kNAS));
    store->deleteService(idOf(*store, kArchive));
    // Checked before the write count: a save that was merely scheduled would not have reached the
    // file yet, and zero writes alone would not reveal it.
    EXPECT_FALSE(store->savesPending());
    EXPECT_EQ(store->configuration(), before);
    EXPECT_EQ(*writes, 0);
}

TEST_F(StoreTest, AddingAndDeletingServices)
{
    start();
    store->addService(ServiceKind::storage);
    const ServiceConfiguration added = store->configuration().services.last();
    EXPECT_EQ(added.name, QStringLiteral("Additional Storage"));
    EXPECT_EQ(added.destination, std::optional<QString>(QStringLiteral("/Volumes/Backup")));
    // The eight initial services hold 0 to 7, so the first added one gets 8 and the next 9.
    EXPECT_EQ(added.priority, 8);
    EXPECT_TRUE(added.isEnabled);
    EXPECT_FALSE(added.isRequiredForDeletion);
    store->addService(ServiceKind::youtube);
    const ServiceConfiguration youtube = store->configuration().services.last();
    EXPECT_EQ(youtube.name, QStringLiteral("YouTube Video Backup"));
    EXPECT_EQ(youtube.acceptedMedia, std::set<MediaKind>{MediaKind::video});
    EXPECT_EQ(youtube.outputFormat, std::optional<QString>(QStringLiteral("MP4")));
    EXPECT_TRUE(youtube.transcodeEnabled);
    EXPECT_EQ(youtube.privacy, std::optional<QString>(QStringLiteral("Private")));
    EXPECT_EQ(youtube.priority, 9);
    store->addService(ServiceKind::neofinder);
    // NeoFinder has neither an output format nor a folder, and both must stay unset rather than
    // become empty texts.
    EXPECT_EQ(store->configuration().services.last().outputFormat, std::nullopt);
    EXPECT_EQ(store->configuration().services.last().destination, std::nullopt);
    const qsizetype count = store->configuration().services.size();
    // There is one local archive at most, so adding a second leaves the count as it was.
    store->addService(ServiceKind::localStorage);
    EXPECT_EQ(store->configuration().services.size(), count);

    // Deleting the service with priority 1 must close the gap. Nothing was reordered in this test,
    // so position and priority agree for every service that is left.
    store->deleteService(idOf(*store, kNAS));
    EXPECT_EQ(store->configuration().services.size(), count - 1);
    for (qsizetype i = 0; i < store->configuration().services.size(); ++i)
        EXPECT_EQ(store->configuration().services[i].priority, i);
}

// A runner that has an AppleScript host; it is never asked to run anything here.
class AvailableScriptRunner final : public ScriptRunner {
public:
    std::optional<Outcome> run(const QString&) override { return Outcome{true, {}}; }
};

// Without an AppleScript host the Photos import and the catalog cannot work: they say so, the
// workflow skips them and, when required, they block the deletion.
TEST_F(StoreTest, AppleScriptServicesAreUnavailableWithoutAnAppleScriptHost)
{
    struct Case {
        const char* what;
        bool appleScript;
        const char* photos;
        const char* neoFinder;
    };
    // With a host only Photos becomes operational. NeoFinder then fails on its next condition, the
    // missing application, which shows that the two reasons are told apart.
    const Case cases[] = {
        {"this system", false, "Unavailable · AppleScript is not available on this system",
         "Unavailable · AppleScript is not available on this system"},
        {"a host", true, "Operational · the system will request Photos permission",
         "Unavailable · NeoFinder is not installed"},
    };
    // Declared outside the loop because the environment keeps a bare pointer to it; it has to
    // outlive each store that is started with it.
    AvailableScriptRunner host;
    for (const Case& c : cases) {
        // Set before `start()`, as the store gets its script runner when it is made. The lambda
        // refers to the loop's current case, so it must not be called after the loop; it is
        // cleared below before the next start.
        adjustEnvironment = [&](StoreEnvironment& env) {
            if (c.appleScript)
                env.scripts = &host;
        };
        start();
        EXPECT_EQ(store->serviceCapability(serviceNamed(*store, kPhotos)), QString::fromUtf8(c.photos)) << c.what;
        EXPECT_EQ(store->serviceIsOperational(serviceNamed(*store, kPhotos)), c.appleScript) << c.what;
        EXPECT_EQ(store->serviceCapability(serviceNamed(*store, kNeoFinder)), QString::fromUtf8(c.neoFinder)) << c.what;
        EXPECT_FALSE(store->serviceIsOperational(serviceNamed(*store, kNeoFinder))) << c.what;
        store.reset();
    }

    // Required and enabled on this system: the complete workflow deletes nothing.
    adjustEnvironment = nullptr;
    // The phone needs a photo that could be deleted, or the check at the end that it still exists
    // would prove nothing.
    phone.addFile(kSerial, "/sdcard/DCIM/Camera/IMG_0001.jpg", "a photo", 1772600000);
    start();
    QList<CameraDevice> devices = store->devices();
    ASSERT_EQ(devices.size(), 1);
    devices[0].sourceFolders = {QStringLiteral("/sdcard/DCIM/Camera")};
    store->setDevices(devices);
    store->updateConfiguration([](AppConfiguration& c) {
        for (ServiceConfiguration& service : c.services) {
            if (service.kind == ServiceKind::photos) {
                service.isEnabled = true;
                service.isRequiredForDeletion = true;
            }
        }
    });
    bool finished = false;
    QObject::connect(store.get(), &AppStore::androidOperationFinished, [&] { finished = true; });
    store->runFullWorkflow(devices[0].id, true);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(store->serviceCapability(serviceNamed(*store, kPhotos)),
              QStringLiteral("Skipped · setup or adapter required"));
    // A skipped service is no failure by itself, but this one is required for deletion, so the
    // whole workflow ends as failed and its last log line names the service that held it up.
    EXPECT_EQ(store->status(), BackupStatus::failed);
    EXPECT_EQ(store->transferLog().last().message,
              QStringLiteral("Full workflow stopped: Deletion blocked: Required services did not complete: Apple "
                             "Photos. Nothing was deleted."));
    EXPECT_TRUE(phone.exists(kSerial, "/sdcard/DCIM/Camera/IMG_0001.jpg"));
}

TEST_F(StoreTest, CapabilityTextsFollowTheServiceState)
{
    start();
    AppStore& s = *store;
    // A copy: the status is worked out from the service passed in, so the folder and kind can be
    // varied without touching the stored configuration.
    ServiceConfiguration storage = serviceNamed(s, kNAS);
    storage.destination.reset();
    EXPECT_EQ(s.serviceCapability(storage), QStringLiteral("Unavailable · destination not mounted/writable"));
    EXPECT_FALSE(s.serviceIsOperational(storage));
    // A lone tilde reads as operational, which needs it to be taken as the home folder and not as
    // a relative name.
    storage.destination = QStringLiteral("~");
    EXPECT_EQ(s.serviceCapability(storage), QStringLiteral("Operational · catch-up available"));
    EXPECT_TRUE(s.serviceIsOperational(storage));
    EXPECT_EQ(s.serviceCapability(serviceNamed(s, kGoogle)),
              QStringLiteral("Setup required · select downloaded OAuth JSON"));
    EXPECT_EQ(s.serviceCapability(serviceNamed(s, kCopies)),
              QStringLiteral("Operational · uses the kelvarro-avconvert tool"));
    // These copies still carry the writable folder from above, so it is the kind alone that makes
    // them unavailable.
    for (ServiceKind kind : {ServiceKind::s3, ServiceKind::amazonPhotos, ServiceKind::iCloud}) {
        ServiceConfiguration unavailable = storage;
        unavailable.kind = kind;
        EXPECT_EQ(s.serviceCapability(unavailable),
                  QStringLiteral("Unavailable · transfer adapter is not implemented yet"));
        EXPECT_FALSE(s.serviceIsOperational(unavailable));
    }
    store.reset();

    // The converter path belongs to the environment, so the store has to be made anew for the
    // change to count.
    adjustEnvironment = [](StoreEnvironment& env) {
        env.converterPath = QStringLiteral("/nonexistent/kelvarro-avconvert");
    };
    start();
    EXPECT_EQ(store->serviceCapability(serviceNamed(*store, kCopies)),
              QStringLiteral("Unavailable · kelvarro-avconvert or ffmpeg was not found"));
    EXPECT_FALSE(store->serviceIsOperational(serviceNamed(*store, kCopies)));
}

// A folder service's status line reads "Operational" only for a folder that can be written; a
// file, a missing path or a read-only folder reads what it is, for the NAS archive and for the
// local archive alike.
TEST_F(StoreTest, AFolderServiceIsOperationalOnlyOnAWritableFolder)
{
    start();
    const QString folder = home() + QStringLiteral("/Backup");
    const QString file = home() + QStringLiteral("/backup.txt");
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(file, "not a folder");
    const QString readOnlyFolder = home() + QStringLiteral("/Sealed");
    ASSERT_TRUE(QDir().mkpath(readOnlyFolder));
    const ReadOnlyPath sealed(readOnlyFolder);

    struct Case {
        const char* what;
        QString destination;
        const char* nas;
        const char* archive;
    };
    // Both services are checked on the same path but word the problem differently, as
    // "destination" or "archive folder". The missing path has a missing parent too, which lets the
    // last check notice if looking had created any part of it.
    const Case cases[] = {
        {"a writable folder", folder, "Operational · catch-up available", "Operational · verified local archive"},
        {"a regular file", file, "Unavailable · destination is a file, not a folder",
         "Unavailable · archive folder is a file, not a folder"},
        {"a missing path", home() + QStringLiteral("/Unplugged/Backup"), "Unavailable · destination folder not found",
         "Unavailable · archive folder not found"},
        {"a read-only folder", readOnlyFolder, "Unavailable · destination folder is read-only",
         "Unavailable · archive folder is read-only"},
    };
    for (const Case& c : cases) {
        if (c.destination == readOnlyFolder && !sealed.held())
            continue; // a folder root may write cannot be made read-only here
        for (const QString& name : {kNAS, kArchive}) {
            ServiceConfiguration service = serviceNamed(*store, name);
            service.destination = c.destination;
            EXPECT_EQ(store->serviceCapability(service), QString::fromUtf8(name == kNAS ? c.nas : c.archive))
                << c.what << " for " << name.toStdString();
        }
    }
    // Looking creates nothing.
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/Unplugged")));
}

// Each account's flag opens its own kind only (YouTube's grant is not Google Photos'); the kinds
// without an account catch up without one, and the kinds without a transfer never do.
TEST_F(StoreTest, EachAccountOpensTheCatchUpOfItsOwnKindOnly)
{
    // Kinds in neither set, such as the local archive or S3, are expected to refuse a catch-up in
    // every round, whichever account is authorized.
    const std::set<ServiceKind> withoutAccount{ServiceKind::storage, ServiceKind::photos, ServiceKind::neofinder};
    const std::set<ServiceKind> withAccount{ServiceKind::googlePhotos, ServiceKind::youtube, ServiceKind::flickr};
    const struct {
        const char* flag;
        std::optional<ServiceKind> kind;
    } accounts[] = {
        {"none", std::nullopt},
        {"authorized.googlePhotos", ServiceKind::googlePhotos},
        {"authorized.youtube", ServiceKind::youtube},
        {"authorized.flickr", ServiceKind::flickr},
    };
    for (const auto& account : accounts) {
        SCOPED_TRACE(account.flag);
        store.reset();
        // All three flags are written in every round, so that a grant from the round before does
        // not linger. In the round "none" no name matches and all become false. The store is
        // started only afterwards, so it finds the flags as they are meant to be.
        for (const char* flag : {"authorized.googlePhotos", "authorized.youtube", "authorized.flickr"})
            defaults.setBool(QString::fromLatin1(flag), qstrcmp(flag, account.flag) == 0);
        start();
        for (ServiceKind kind : RawEnumTraits<ServiceKind>::cases) {
            SCOPED_TRACE(rawValue(kind).toStdString());
            // Built by hand and never added to the configuration, so kinds that a fresh
            // configuration lacks can be asked about as well.
            ServiceConfiguration service;
            service.id = makeUuid();
            service.kind = kind;
            service.isEnabled = true;
            // In the round "none" the account's kind is empty, and an empty optional equals no
            // kind, so this is false throughout.
            const bool own = kind == account.kind;
            EXPECT_EQ(store->isAuthorized(kind), own);
            EXPECT_EQ(store->canReprocess(service), own || withoutAccount.contains(kind));
            // For the other kinds this depends on folders, tools or a script host and not on an
            // account, so only the three account kinds are compared.
            if (withAccount.contains(kind)) {
                EXPECT_EQ(store->serviceIsOperational(service), own);
            }
        }
    }
}

TEST(StoreStatusLines, ClassesOfTheStatusTexts)
{
    struct Case {
        std::optional<QString> text;
        bool running;
        bool resumable;
    };
    // A text counts as running unless it is recognised as an ending, and the match is exact and
    // case-sensitive: "Catch-up complete" ends a run, alone or followed by " · ", while "Catch-up
    // completed" and "failed · " do not. Only a failed or skipped catch-up can be resumed; a
    // failed setup has ended but has nothing to resume. No text at all is neither.
    const QList<Case> cases = {
        {std::nullopt, false, false},
        {QStringLiteral("Failed · The destination is not mounted or writable: /Volumes/NAS"), false, true},
        {QStringLiteral("Skipped · setup or adapter required"), false, true},
        {QStringLiteral("Catch-up complete"), false, false},
        {QStringLiteral("Catch-up complete · Flickr complete: 3 uploaded, 1 already there"), false, false},
        {QStringLiteral("Catch-up completed"), true, false},
        {QStringLiteral("Starting catch-up…"), true, false},
        {QStringLiteral("3 of 120 · Copying to NAS: IMG_0001.jpg"), true, false},
        {QStringLiteral("Setup failed · Flickr authorization was refused"), false, false},
        {QStringLiteral("failed · lower case"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or(QStringLiteral("(none)")).toStdString());
        EXPECT_EQ(AppStore::statusIsRunning(c.text), c.running);
        EXPECT_EQ(AppStore::statusCanResume(c.text), c.resumable);
    }
}

TEST(StoreActivationAddress, OnlyGooglesConsoleOverHttpsIsOffered)
{
    EXPECT_TRUE(offeredActivationURL(QStringLiteral(
        "https://console.developers.google.com/apis/api/photoslibrary.googleapis.com/overview?project=123")));
    EXPECT_TRUE(offeredActivationURL(QStringLiteral("https://console.cloud.google.com/apis/library")));
    // The address must match in scheme and in the whole host. The second one only begins with the
    // right name, as its host ends in `evil.example`; the third carries the name in its query; the
    // fifth has the right host but a user name before it.
    for (const char* address :
         {"http://console.developers.google.com/apis", "https://console.developers.google.com.evil.example/",
          "https://evil.example/?console.developers.google.com", "javascript:alert(1)",
          "https://user@console.cloud.google.com/", "file:///etc/passwd", ""}) {
        EXPECT_FALSE(offeredActivationURL(QString::fromLatin1(address))) << address;
    }
}

TEST_F(StoreTest, FlickrSetupAuthorizesThroughTheBrowser)
{
    start();
    const QUuid flickr = idOf(*store, kFlickr);
    // The key is given with two leading spaces, as pasted text may have, and the setup must still
    // succeed.
    store->configureFlickr(QStringLiteral("  ") + FakeProviders::flickrKey, FakeProviders::flickrSecret, flickr);
    // Read before the event loop runs again, so the waiting text is set within the call itself and
    // the window can show it at once.
    EXPECT_EQ(store->serviceOperations().value(flickr),
              QStringLiteral("Waiting for Flickr authorization in your browser…"));
    EXPECT_TRUE(store->serviceOperationIsRunning(flickr));
    waitForSetup(*store, flickr);
    EXPECT_TRUE(store->flickrAuthorized());
    EXPECT_TRUE(defaults.boolean(QStringLiteral("authorized.flickr")));
    // Success removes the operation's text instead of replacing it. Only then does the status line
    // fall back to what the account allows; a text left here would hide it.
    EXPECT_FALSE(store->serviceOperations().contains(flickr));
    EXPECT_EQ(store->serviceCapability(serviceNamed(*store, kFlickr)),
              QStringLiteral("Operational · Flickr account authorized"));
    EXPECT_EQ(store->events()[0].message, QStringLiteral("Flickr account authorized with write access"));
    EXPECT_EQ(store->events()[0].severity, ActivityEvent::Severity::success);
}

TEST_F(StoreTest, GoogleSetupFailuresAndARetry)
{
    start();
    const QUuid google = idOf(*store, kGoogle);
    const QUuid youtube = idOf(*store, kYouTube);

    // YouTube needs the Google client file first.
    store->configureYouTube(youtube);
    waitForSetup(*store, youtube);
    EXPECT_TRUE(store->serviceOperations().value(youtube).startsWith(QStringLiteral("Setup failed · ")));
    // Skips the 15 characters of "Setup failed · ", so the event must carry exactly the reason
    // shown in the row.
    EXPECT_EQ(store->events()[0].message,
              QStringLiteral("YouTube setup failed: ") + store->serviceOperations().value(youtube).mid(15));
    EXPECT_FALSE(store->youtubeAuthorized());

    // A file that is no client file.
    const QString wrong = home() + QStringLiteral("/notes.json");
    // Valid JSON without the client data, so the failure comes from the content and not from an
    // unreadable file.
    writeFile(wrong, "{\"web\": {}}");
    store->configureGooglePhotos(wrong, google);
    EXPECT_EQ(store->serviceOperations().value(google), QStringLiteral("Reading OAuth client file…"));
    waitForSetup(*store, google);
    EXPECT_EQ(store->serviceOperations().value(google),
              QStringLiteral("Setup failed · The data couldn’t be read because it isn’t in the correct format."));
    EXPECT_EQ(store->events()[0].severity, ActivityEvent::Severity::error);
    EXPECT_FALSE(store->googlePhotosAuthorized());
    // A failed setup is over; the setup may start again.
    EXPECT_FALSE(store->serviceOperationIsRunning(google));
    EXPECT_TRUE(store->canStartSetup(google));

    const QString right = home() + QStringLiteral("/client.json");
    writeFile(right, providers.googleClientFile());
    store->configureGooglePhotos(right, google);
    waitForSetup(*store, google);
    EXPECT_TRUE(store->googlePhotosAuthorized());
    EXPECT_TRUE(defaults.boolean(QStringLiteral("authorized.googlePhotos")));
    EXPECT_FALSE(store->serviceOperations().contains(google));
    EXPECT_EQ(store->events()[0].message, QStringLiteral("Google Photos account authorized"));

    // The same call as at the start of the test, with no file passed; it succeeds now because the
    // Google Photos setup has supplied the client file.
    store->configureYouTube(youtube);
    waitForSetup(*store, youtube);
    EXPECT_TRUE(store->youtubeAuthorized());
    EXPECT_EQ(store->events()[0].message, QStringLiteral("YouTube authorized for private video uploads"));
}

// A failed new setup leaves the authorization from before: the service may still be caught up, and
// its line tells of the failure until the catch-up replaces it.
TEST_F(StoreTest, AFailedReSetupLeavesAnAuthorizedServiceCatchingUp)
{
    start();
    const QUuid flickr = idOf(*store, kFlickr);
    // Switches Flickr on for the catch-up and leaves every other service as it was.
    store->updateConfiguration([](AppConfiguration& c) {
        for (ServiceConfiguration& service : c.services)
            service.isEnabled = service.isEnabled || service.kind == ServiceKind::flickr;
    });
    store->configureFlickr(FakeProviders::flickrKey, FakeProviders::flickrSecret, flickr);
    waitForSetup(*store, flickr);
    ASSERT_TRUE(store->flickrAuthorized());

    // A blank key fails the setup. The line then shows that failure although the account is still
    // authorized: the text of the last operation goes before the account's state.
    store->configureFlickr(QStringLiteral(" "), FakeProviders::flickrSecret, flickr);
    waitForSetup(*store, flickr);
    const QString failed = QStringLiteral("Setup failed · Enter both the Flickr API key and secret.");
    EXPECT_EQ(store->serviceCapability(serviceNamed(*store, kFlickr)), failed);
    EXPECT_TRUE(store->flickrAuthorized());
    EXPECT_TRUE(store->canReprocess(serviceNamed(*store, kFlickr)));

    bool finished = false;
    QObject::connect(store.get(), &AppStore::serviceCatchUpFinished, [&] { finished = true; });
    store->reprocessService(flickr);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_TRUE(
        store->serviceOperations().value(flickr).startsWith(QStringLiteral("Catch-up complete · Flickr complete")))
        << store->serviceOperations().value(flickr).toStdString();
}

TEST_F(StoreTest, ASecondSetupReleasesTheOneWaitingForTheBrowser)
{
    start();
    const QUuid flickr = idOf(*store, kFlickr);
    // An idle browser takes the address but never completes the authorization, which keeps the
    // first setup waiting.
    browser.setIdle(true);
    store->configureFlickr(FakeProviders::flickrKey, FakeProviders::flickrSecret, flickr);
    // The first setup must have reached the browser before idling ends; otherwise the browser
    // could complete it, and there would be no waiting setup left to release.
    ASSERT_TRUE(waitUntil([&] { return !browser.openedURLs().isEmpty(); }));
    const qsizetype eventsBefore = store->events().size();
    browser.setIdle(false);
    EXPECT_TRUE(store->canStartSetup(flickr));
    store->configureFlickr(FakeProviders::flickrKey, FakeProviders::flickrSecret, flickr);
    waitForSetup(*store, flickr);
    // Both setups' tasks have ended and whatever they posted has run.
    ASSERT_TRUE(waitUntil([&] { return store->runningTaskCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(store->flickrAuthorized());
    EXPECT_FALSE(store->serviceOperations().contains(flickr));
    // Only the new setup reports.
    EXPECT_EQ(store->events().size(), eventsBefore + 1);
    EXPECT_EQ(store->events()[0].message, QStringLiteral("Flickr account authorized with write access"));
}

TEST_F(StoreTest, StorageCatchUpOverAnEmptyArchiveAndAFailingDestination)
{
    start();
    QUuid nas = idOf(*store, kNAS);
    store->updateConfiguration([this](AppConfiguration& c) {
        c.services[1].isEnabled = true;
        c.services[1].destination = home() + QStringLiteral("/NAS");
    });
    QDir().mkpath(home() + QStringLiteral("/NAS"));
    EXPECT_TRUE(store->canReprocess(serviceNamed(*store, kNAS)));
    QStringList lines;
    // Connected before the catch-up starts, because the first text is set as soon as it is
    // requested. Every change is recorded, so the order of the texts can be checked and not just
    // the last one.
    QObject::connect(store.get(), &AppStore::serviceOperationsChanged,
                     [&] { lines.append(store->serviceOperations().value(nas)); });
    bool finished = false;
    QObject::connect(store.get(), &AppStore::serviceCatchUpFinished, [&] { finished = true; });
    store->reprocessService(nas);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    // Start, progress and end make at least three texts. This is an assertion because the second
    // one is read by index below.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.first(), QStringLiteral("Starting catch-up…"));
    // Nothing is archived yet, so the total is zero; such a catch-up still reports progress and
    // ends as complete instead of failing.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("0 of 0 · "))) << lines[1].toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("Catch-up complete"));
    EXPECT_EQ(store->events()[0].message, QStringLiteral("Primary NAS Archive catch-up completed"));
    EXPECT_FALSE(store->serviceOperationIsRunning(nas));

    store->updateConfiguration([](AppConfiguration& c) { c.services[1].destination = QStringLiteral("/Volumes/NAS"); });
    // The same connection serves all three catch-ups, so the flag is cleared before each; left
    // true, it would end the next wait at once.
    finished = false;
    store->reprocessService(nas);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_TRUE(store->serviceOperations().value(nas).startsWith(QStringLiteral("Failed · ")));
    EXPECT_TRUE(store->serviceCanResume(nas));
    EXPECT_TRUE(store->events()[0].message.startsWith(QStringLiteral("Primary NAS Archive catch-up failed: ")));
    EXPECT_EQ(store->events()[0].severity, ActivityEvent::Severity::error);

    // The row says what to mend when the folder is no second copy at all.
    const QString archive = home() + QStringLiteral("/Archive");
    // The folder exists, so it is not refused as missing: it is refused for lying inside the
    // archive, where a copy would share the archive's disk.
    QDir().mkpath(archive + QStringLiteral("/NAS"));
    store->updateConfiguration([&](AppConfiguration& c) {
        c.services[0].destination = archive;
        c.services[1].destination = archive + QStringLiteral("/NAS");
    });
    finished = false;
    store->reprocessService(nas);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(store->serviceOperations().value(nas), "Failed · Primary NAS Archive's folder " + archive +
                                                         "/NAS lies inside the local archive's folder " + archive +
                                                         "; choose a folder on another drive or share");
}

TEST_F(StoreTest, VideoCatchUpNeedsTheSwitchAndTheArchiveService)
{
    start();
    // With the switch still off the request is dropped without leaving any status.
    store->catchUpVideoProcessing();
    EXPECT_FALSE(store->videoProcessingStatus());

    store->updateConfiguration([](AppConfiguration& c) { c.transcodeIncompatibleVideos = true; });
    bool finished = false;
    QObject::connect(store.get(), &AppStore::videoProcessingFinished, [&] { finished = true; });
    store->catchUpVideoProcessing();
    EXPECT_EQ(store->videoProcessingStatus(), std::optional<QString>(QStringLiteral("Starting…")));
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    // The row keeps its last progress text after the end, here zero of zero for an empty archive;
    // the completion itself is reported as an event.
    EXPECT_TRUE(store->videoProcessingStatus()->startsWith(QStringLiteral("0 of 0 · ")));
    EXPECT_EQ(store->events()[0].message, QStringLiteral("Video processing catch-up completed"));

    store->updateConfiguration([](AppConfiguration& c) {
        c.services.removeIf([](const ServiceConfiguration& s) { return s.kind == ServiceKind::localStorage; });
    });
    // Without a local archive service there is nothing to copy from. The request leaves no status
    // text at all, not even that of a start or a failure.
    store->reprocessService(idOf(*store, kNAS));
    EXPECT_FALSE(store->serviceOperations().contains(idOf(*store, kNAS)));
}

} // namespace
} // namespace kelvarro::testing
