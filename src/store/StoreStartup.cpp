/*
 * Brings the application's store up at launch: it reads the saved configuration and device
 * registry, opens the ledger, creates the engine and cloud clients, and fills the history lists.
 * The constructor drives the steps in a fixed order, since only the ledger can tell whether a
 * missing configuration.json means a first start or lost settings. An unreadable file is renamed
 * rather than overwritten, and if that fails its writable flag is cleared. Doubt about the
 * settings places a deletion hold, kept in deletionHeld_ and on disk so that it outlasts a
 * restart. Warnings raised early wait in startupWarnings_ until restoreHistory can show them, and
 * the folder check comes last, as a background task that posts its result back.
 */
#include "store/AppStore.h"

#include "android/ADBAdapter.h"
#include "catchup/ServiceReprocessor.h"
#include "engine/BackupEngine.h"
#include "engine/DeletionHold.h"
#include "model/ServiceKindFacts.h"
#include "platform/FileSystemError.h"
#include "platform/Shutdown.h"
#include "platform/Uuid.h"
#include "storage/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <tuple>

namespace kelvarro {
namespace {

// Connection detail given to the devices read from the registry, which count as offline until a
// discovery finds them again.
const QString kOfflineDetail = QStringLiteral("Offline · reconnect this device to scan or sync");

QList<QByteArray> deviceRoles()
{
    return {"id",
            "displayName",
            "model",
            "volumeName",
            "volumeUUID",
            "isConnected",
            "lastSeen",
            "filesWaiting",
            "manufacturer",
            "releaseYear",
            "sensorDescription",
            "observedCardCapacitiesGB",
            "videoCapability",
            "shootsRAW",
            "rawFormats",
            "videoFormats",
            "customImagePath",
            "category",
            "androidConnectionMethod",
            "sourceFolders",
            "supportedCardTypes",
            "recommendedCardSpeed",
            "recommendedCardMakers",
            "operatingSystem",
            "connectionProvider",
            "connectionDetail",
            "usableStorageGiB",
            "usedStorageGiB",
            "freeStorageGiB",
            "detectedImageCount",
            "detectedVideoCount",
            "availableConnectionMethods"};
}

QList<QByteArray> sessionRoles()
{
    return {"id",         "deviceID",   "deviceName",    "startedAt",     "finishedAt",
            "status",     "filesFound", "filesVerified", "filesFailed",   "bytesTransferred",
            "imageCount", "videoCount", "audioCount",    "outputFormats", "transcodedCount"};
}

// `missing` and `unreadable` are kept apart because a missing file can simply be a first start,
// while an unreadable one may still hold the user's data and must not be overwritten.
enum class Load { loaded, missing, unreadable };

// Reads the whole file; `missing` only when nothing is there at all.
Load readWhole(const QString& path, QByteArray& bytes)
{
    QFile file(path);
    // exists() follows links, so a dangling link looks absent to it. The second test sends such a
    // link on to open(), which fails, and it is reported as unreadable instead of missing.
    if (!file.exists() && !QFileInfo(path).isSymLink())
        return Load::missing;
    if (!file.open(QIODevice::ReadOnly))
        return Load::unreadable;
    bytes = file.readAll();
    // readAll() returns whatever it got even when reading breaks off, so only the error state
    // reveals a partial read. `bytes` may be used only when the result is `loaded`.
    return file.error() == QFileDevice::NoError ? Load::loaded : Load::unreadable;
}

// Meant for googlePhotos and flickr only, as any other kind would take the Flickr branch. The
// service starts disabled and not required for deletion, so adding it to existing settings does
// not change what a deletion waits for.
ServiceConfiguration migratedService(ServiceKind kind, qint64 priority)
{
    ServiceConfiguration service;
    service.id = makeUuid();
    service.kind = kind;
    service.isEnabled = false;
    service.priority = priority;
    service.isRequiredForDeletion = false;
    service.outputFormat = QStringLiteral("Original");
    service.transcodeEnabled = false;
    service.remoteLocation = QStringLiteral("Kelvarro");
    // Only a first value: applyStartupMigrations replaces it with "Private (locked)" before it
    // returns.
    service.privacy = QStringLiteral("Private");
    if (kind == ServiceKind::googlePhotos) {
        service.name = QStringLiteral("Google Photos");
        service.detail = QStringLiteral("Upload verified photos and videos to Google Photos");
        service.acceptedMedia = {MediaKind::photo, MediaKind::raw, MediaKind::video};
    } else {
        service.name = QStringLiteral("Flickr");
        service.detail = QStringLiteral("Upload verified photos and videos directly to Flickr without Flickr Uploadr");
        service.acceptedMedia = {MediaKind::photo, MediaKind::video};
    }
    return service;
}

bool hasKind(const QList<ServiceConfiguration>& services, ServiceKind kind)
{
    return std::any_of(services.begin(), services.end(), [kind](const auto& s) { return s.kind == kind; });
}

bool hasEnabledKind(const QList<ServiceConfiguration>& services, ServiceKind kind)
{
    return std::any_of(services.begin(), services.end(),
                       [kind](const auto& s) { return s.kind == kind && s.isEnabled; });
}

} // namespace

// liftDeletionHold removes this warning from the list by its exact text, so the wording must be
// the same on each call and cannot carry variable parts.
QString AppStore::deletionHeldWarning()
{
    return QStringLiteral("The saved settings could not be read, so the default settings are in use and deletion "
                          "is blocked. Check the destinations and the services required for deletion, and change "
                          "them here; deletion is allowed again once your change is saved.");
}

QString AppStore::lostSettingsWarning()
{
    return QStringLiteral("configuration.json is missing although the ledger holds receipts of earlier backups, so "
                          "the settings were lost; the default settings are used and deletion is blocked.");
}

QString AppStore::missingADBWarning()
{
    // On Linux adb comes from Debian's package or Android Studio, not from Homebrew.
    return QStringLiteral("Android support needs ADB. Install Android Platform Tools with Debian's adb package "
                          "(`sudo apt install adb`) or Android Studio, then relaunch Kelvarro.");
}

// Used both to open the ledger and, when it would not open, to see whether a file is there at all.
QString AppStore::ledgerPath(const QString& applicationSupport)
{
    return applicationSupport + QStringLiteral("/Kelvarro.sqlite");
}

void applyStartupMigrations(AppConfiguration& configuration)
{
    QList<ServiceConfiguration>& services = configuration.services;
    // The priority is the list's size before the append, so a new service is numbered after those
    // present: with three services and neither of these two kinds, Google Photos gets 3 and Flickr
    // 4.
    if (!hasKind(services, ServiceKind::googlePhotos))
        services.append(migratedService(ServiceKind::googlePhotos, services.size()));
    if (!hasKind(services, ServiceKind::flickr))
        services.append(migratedService(ServiceKind::flickr, services.size()));
    // The first derivative service passes its enabled state and destination on to the settings for
    // the whole configuration, where those are not already set. The loop ends after that one.
    for (ServiceConfiguration& service : services) {
        if (service.kind != ServiceKind::derivative)
            continue;
        if (!configuration.transcodeIncompatibleVideos)
            configuration.transcodeIncompatibleVideos = service.isEnabled;
        if (!configuration.transcodeDestination)
            configuration.transcodeDestination = service.destination;
        // Cleared whatever the file said, so a deletion does not wait for this service.
        service.isRequiredForDeletion = false;
        break;
    }
    // Overwrites the saved privacy of these three kinds at each start, so another value in the
    // file does not survive loading.
    for (ServiceConfiguration& service : services) {
        if (service.kind == ServiceKind::googlePhotos || service.kind == ServiceKind::flickr ||
            service.kind == ServiceKind::youtube)
            service.privacy = QStringLiteral("Private (locked)");
    }
}

// tasks_ is built from bridge_, and members are initialised in the order the class declares them,
// so bridge_ has to stay declared before tasks_.
AppStore::AppStore(StoreEnvironment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)), bridge_(std::make_shared<MainThreadBridge>(this)),
      tasks_(std::make_unique<TaskRegistry>(bridge_)), devices_(new DeviceListModel(deviceRoles(), this)),
      sessions_(new SessionListModel(sessionRoles(), this)),
      events_(new EventListModel({"id", "timestamp", "severity", "message"}, this)),
      transferLog_(new TransferLogModel({"id", "timestamp", "message"}, this)),
      coordinationNodes_(new CoordinationNodeListModel(
          {"id", "name", "platform", "role", "detail", "isOnline", "isPrimary", "capabilities", "lastSeen"}, this)),
      clientConnections_(new ClientConnectionListModel({"id", "clientName", "platform", "address", "path", "isOnline",
                                                        "firstConnected", "lastConnected", "syncedSources"},
                                                       this))
{
    // Both timers fire once per start, so changes that arrive while one is running can share a
    // single write.
    saveTimer_.setSingleShot(true);
    saveTimer_.setTimerType(Qt::PreciseTimer);
    deviceSaveTimer_.setSingleShot(true);
    deviceSaveTimer_.setTimerType(Qt::PreciseTimer);
    connect(&saveTimer_, &QTimer::timeout, this, &AppStore::writeConfigurationNow);
    connect(&deviceSaveTimer_, &QTimer::timeout, this, &AppStore::writeDeviceRegistryNow);
    // Quitting first asks every running phone command, converter and upload of the process to
    // end, so none holds the quit up; then the tasks are joined and what is pending is written,
    // before the event loop is gone.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            requestShutdown();
            shutdown();
        });

    // The per-user folder, its owner's alone; a failure shows later, when reads and writes in it
    // fail. Earlier versions left it and its files open to everyone.
    try {
        createPrivateFolders(environment_.applicationSupport);
    } catch (const FileSystemError&) {
    }
    const QString staging = environment_.applicationSupport + QStringLiteral("/Staging");
    for (const QString& path : {environment_.applicationSupport, staging, configurationURL(), deviceRegistryURL()})
        restrictToOwner(path);

    loadConfiguration();

    std::shared_ptr<ADBAdapter> adb = ADBAdapter::create(*environment_.fileManager, environment_.adbOptions);
    // A null adapter is no error. The result is remembered here because the pointer is moved into
    // the engine below, while the warning about it waits for checkConfigurationAtStart.
    adbAvailable_ = adb != nullptr;

    // completeInitialSetup sets this flag once a check yields no warnings.
    needsInitialSetup_ = !environment_.defaults->boolean(QStringLiteral("completedInitialDestinationSetup"));

    loadDeviceRegistry();

    const QString host = environment_.hostName ? environment_.hostName() : QString();
    CoordinationNode local;
    // The id is made anew at each start, so it cannot be used to recognise this machine from one
    // run to the next.
    local.id = makeUuid();
    local.name = host.isEmpty() ? QStringLiteral("This Mac") : host;
    local.platform = NodePlatform::macOS;
    // Reads the coordination mode, so the configuration has to be loaded by now.
    local.role = configuration_.coordination.mode == CoordinationMode::coordinated ? CoordinationRole::coordinator
                                                                                   : CoordinationRole::ingest;
    local.detail = QStringLiteral("Local production node");
    local.isOnline = true;
    local.isPrimary = true;
    local.capabilities = {QStringLiteral("Ledger"), QStringLiteral("Verification"), QStringLiteral("Local cache")};
    local.lastSeen = environment_.clock->now();
    coordinationNodes_->setItems({local});

    openLedgerAndComponents(std::move(adb));
    writeStandInConfiguration();

    // A stored value wins, even when it is false; only without one is the authorization inferred
    // from the services. With nothing stored for "authorized.flickr" and an enabled Flickr service
    // the result is true, but a stored false stays false.
    const auto flag = [this](const char* key, ServiceKind kind) {
        const QString name = QString::fromLatin1(key);
        if (environment_.defaults->string(name))
            return environment_.defaults->boolean(name);
        return hasEnabledKind(configuration_.services, kind);
    };
    googlePhotosAuthorized_ = flag("authorized.googlePhotos", ServiceKind::googlePhotos);
    flickrAuthorized_ = flag("authorized.flickr", ServiceKind::flickr);
    // No fallback to the services here: an enabled YouTube service alone does not count as
    // authorized.
    youtubeAuthorized_ = environment_.defaults->boolean(QStringLiteral("authorized.youtube"));
    restoreServiceFailures();

    initializing_ = false;
    restoreHistory();
    startFolderFacts();
    // Then the configuration check, the adb warning and the first discovery, once the folders were
    // looked at: a folder's disk is told by the ledger's receipts there and by the disk itself,
    // which may take long for a large ledger or a share, and the window is built meanwhile.
    checkConfigurationAtStart();
}

// Renames the file within its own folder to its name plus ".unreadable-" and a UTC time stamp. If
// that name is taken, "-2" is added, then "-3", up to "-99". Returns the warning to show;
// `replacement` is the clause that says what is used instead, and `writable` is changed only if
// the file has to stay where it is.
QString AppStore::setAsideUnreadable(const QString& path, const QString& replacement, bool& writable)
{
    const QFileInfo info(path);
    const QString stamp = environment_.clock->now().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int attempt = 1; attempt < 100; ++attempt) {
        QString kept = info.fileName() + QStringLiteral(".unreadable-") + stamp;
        if (attempt > 1)
            kept += QStringLiteral("-%1").arg(attempt);
        const QString keptPath = info.dir().filePath(kept);
        // exists() is false for a dangling link, so links are tested separately and their names
        // count as taken too.
        if (QFileInfo::exists(keptPath) || QFileInfo(keptPath).isSymLink())
            continue;
        // rename never replaces an existing file.
        if (QFile::rename(path, keptPath))
            return QStringLiteral("%1 could not be read; it was kept as %2 and %3.")
                .arg(info.fileName(), kept, replacement);
        // The name was free a moment ago, so the failure probably lies with the folder or the
        // file, and other names are not tried.
        break;
    }
    return leftUnreadable(path, replacement, writable);
}

// Clearing `writable` marks the file as one that must not be saved over, because the user's only
// copy is still under its original name.
QString AppStore::leftUnreadable(const QString& path, const QString& replacement, bool& writable)
{
    writable = false;
    return QStringLiteral("%1 could not be read and could not be set aside; it is left as it is, %2, and "
                          "changes are not saved to it until the application restarts.")
        .arg(QFileInfo(path).fileName(), replacement);
}

// Ends in one of three ways. A file that decodes is used. A missing one leaves the defaults in
// place, to be judged once the ledger is open. One that cannot be read or decoded places the hold
// at once and is then set aside. In the last two cases standInConfiguration_ asks
// writeStandInConfiguration to write the defaults later.
void AppStore::loadConfiguration()
{
    AppConfiguration configuration;
    QByteArray bytes;
    const Load load = readWhole(configurationURL(), bytes);
    std::optional<AppConfiguration> decoded;
    if (load == Load::loaded)
        decoded = AppConfiguration::decode(bytes);
    if (decoded) {
        configuration = std::move(*decoded);
    } else {
        // The defaults stand in, written once the ledger tells whether settings were lost.
        standInConfiguration_ = true;
        configurationMissing_ = load == Load::missing;
    }
    // Also true for a file that was read in full but did not decode: `load` is then `loaded` while
    // `decoded` is empty.
    if (!decoded && load != Load::missing) {
        // Held before the file is set aside. A hold that cannot be written leaves the file where it
        // is, so the next start finds it unreadable again and holds deletion once more.
        const QString replacement = QStringLiteral("the default settings are used");
        startupWarnings_.append(holdDeletion()
                                    ? setAsideUnreadable(configurationURL(), replacement, configurationWritable_)
                                    : leftUnreadable(configurationURL(), replacement, configurationWritable_));
    }
    // A hold placed in an earlier run lasts until a change of the services is saved.
    if (DeletionHold::isPlaced(environment_.applicationSupport))
        deletionHeld_ = true;
    applyStartupMigrations(configuration);
    // Taken after the migrations, so that a comparison with it does not mistake their changes for
    // the user's.
    heldServices_ = configuration.services;
    setConfiguration(configuration);
}

// The flag is set first, so deletion is blocked in this run even if the marker cannot be written.
// The return value speaks only of the marker; on false the callers leave the unreadable file or
// the gap in place, for the next start to find again.
bool AppStore::holdDeletion()
{
    deletionHeld_ = true;
    try {
        DeletionHold::place(environment_.applicationSupport);
        return true;
    } catch (const FileSystemError&) {
        return false;
    }
}

// Works in the opposite order to holdDeletion: the marker goes first, and if it cannot be removed
// the flag and the warning stay. Otherwise this run would allow deletion while the next one
// blocked it again.
void AppStore::liftDeletionHold()
{
    try {
        DeletionHold::lift(environment_.applicationSupport);
    } catch (const FileSystemError&) {
        return;
    }
    deletionHeld_ = false;
    if (configurationWarnings_.removeAll(deletionHeldWarning()) > 0)
        emit configurationWarningsChanged();
}

// Does nothing when the settings were decoded. A missing file is taken for a first start if the
// ledger holds no receipts, and for a loss if it may hold some; an unreadable file already had its
// hold placed in loadConfiguration.
void AppStore::writeStandInConfiguration()
{
    if (!standInConfiguration_)
        return;
    // Held before the defaults fill the gap, so that no start finds them without the hold. A hold
    // that cannot be written leaves the gap, so the next start finds the settings lost again.
    if (configurationMissing_ && ledgerMayHoldReceipts()) {
        if (holdDeletion()) {
            startupWarnings_.append(lostSettingsWarning());
        } else {
            configurationWritable_ = false;
            startupWarnings_.append(lostSettingsWarning() +
                                    QStringLiteral(" The block could not be recorded, so changes are not saved to "
                                                   "configuration.json until the application restarts."));
        }
    }
    // Handed over as a pending change and written directly, without waiting for saveTimer_.
    pendingConfiguration_ = configuration_;
    writeConfigurationNow();
}

// Leans towards true, since a wrong false would let the defaults be written without a hold. It is
// false only when an open ledger reports no receipts, or when the ledger did not open and nothing
// exists at its path. A file that would not open, or a failed query, counts as possibly holding
// receipts.
bool AppStore::ledgerMayHoldReceipts()
{
    if (!database_) {
        const QFileInfo ledger(ledgerPath(environment_.applicationSupport));
        return ledger.exists() || ledger.isSymLink();
    }
    try {
        return database_->hasReceipts();
    } catch (const std::exception&) {
        return true;
    }
}

bool AppStore::servicesDifferForDeletion(const QList<ServiceConfiguration>& a, const QList<ServiceConfiguration>& b)
{
    // In no order: moving a service or renaming it changes nothing the deletion follows.
    const auto followed = [](const QList<ServiceConfiguration>& services) {
        // Keyed by id, so two lists with the same services in another order give equal maps.
        // Switching a service off, changing its destination, or adding or removing one makes them
        // differ, even if the added service is disabled.
        std::map<QUuid, std::tuple<bool, std::optional<QString>, bool>> byID;
        for (const ServiceConfiguration& service : services)
            byID.emplace(service.id, std::tuple(service.isEnabled, service.destination, service.isRequiredForDeletion));
        return byID;
    };
    return followed(a) != followed(b);
}

// An unreadable registry places no deletion hold, unlike the configuration. The list then starts
// empty, and restoreHistory tries to refill it from the ledger.
void AppStore::loadDeviceRegistry()
{
    QByteArray bytes;
    const Load load = readWhole(deviceRegistryURL(), bytes);
    std::optional<QList<CameraDevice>> decoded;
    if (load == Load::loaded)
        decoded = decodeDeviceRegistry(bytes);
    if (!decoded && load != Load::missing)
        startupWarnings_.append(setAsideUnreadable(deviceRegistryURL(), QStringLiteral("the device list starts empty"),
                                                   deviceRegistryWritable_));
    QList<CameraDevice> devices = decoded.value_or(QList<CameraDevice>{});
    for (CameraDevice& device : devices) {
        // The saved connection state belongs to the earlier run and says nothing about what is
        // plugged in now.
        device.isConnected = false;
        device.connectionDetail = kOfflineDetail;
    }
    setDevices(devices);
}

// A ledger that does not open does not stop the start: database_ stays null, ledgerState_ keeps
// the reason for ledgerFailure, and the components are still created as far as they can be.
void AppStore::openLedgerAndComponents(std::shared_ptr<ADBAdapter> adb)
{
    try {
        database_ = std::make_unique<KelvarroDatabase>(ledgerPath(environment_.applicationSupport));
    } catch (const DatabaseError& error) {
        database_.reset();
        ledgerState_ = error.kind() == DatabaseError::Kind::readOnly ? LedgerState::readOnly : LedgerState::unavailable;
        readOnlyLedger_ = error.sqliteMessage();
    } catch (const std::exception&) {
        database_.reset();
        ledgerState_ = LedgerState::unavailable;
    }
    createComponents(std::move(adb));
}

// The cloud clients do not need the ledger and exist without it. engine_ and reprocessor_ are
// built on *database_, so without a ledger they stay null and their users have to check for that.
// The reprocessor shares the store's two clients.
void AppStore::createComponents(std::shared_ptr<ADBAdapter> adb)
{
    googlePhotos_ = std::make_shared<GooglePhotosClient>(environment_.cloud, environment_.googleHosts);
    flickr_ = std::make_shared<FlickrClient>(environment_.cloud, environment_.flickrHosts);
    if (!database_)
        return;
    engine_ = std::make_unique<BackupEngine>(*database_, std::move(adb), environment_.applicationSupport,
                                             *environment_.defaults, *environment_.fileManager, *environment_.clock,
                                             VideoTranscoder(environment_.converterPath), environment_.cloud.vault);
    reprocessor_ = std::make_unique<ServiceReprocessor>(
        *database_, googlePhotos_, flickr_, *environment_.defaults, *environment_.fileManager, *environment_.clock,
        *environment_.scripts, VideoTranscoder(environment_.converterPath));
}

// Empty while the ledger is open. The text kept in readOnlyLedger_ is used only in the read-only
// case, although it is stored for other database errors too.
QString AppStore::ledgerFailure() const
{
    switch (ledgerState_) {
    case LedgerState::open:
        return {};
    case LedgerState::readOnly:
        return QStringLiteral("Could not open the Kelvarro database: %1 is read-only. Backups, receipts and deletion "
                              "need a ledger that can be written; make it writable and restart Kelvarro.")
            .arg(readOnlyLedger_);
    case LedgerState::unavailable:
        break;
    }
    return QStringLiteral("Could not open the Kelvarro database.");
}

// Without a ledger the history stays empty and one error event explains why. With one, each query
// may fail by itself: its list is then left empty and the start goes on.
void AppStore::restoreHistory()
{
    if (!database_) {
        setStatus(BackupStatus::idle);
        insertEvent(ActivityEvent::Severity::error, ledgerFailure());
    } else {
        // The registry comes first; the ledger's devices are used only when it gave none.
        if (devices().isEmpty()) {
            QList<CameraDevice> fromLedger;
            try {
                fromLedger = database_->fetchDevices();
            } catch (const std::exception&) {
            }
            setDevices(fromLedger); // schedules the registry save, also for an empty list
        }
        QList<BackupSession> sessions;
        QList<ActivityEvent> events;
        try {
            sessions = database_->fetchSessions(200);
        } catch (const std::exception&) {
        }
        try {
            events = database_->fetchEvents(500);
        } catch (const std::exception&) {
        }
        // Needs the device list filled above, because it looks up each phone there to correct its
        // count.
        takeInInterruptedSessions(sessions);
        sessions_->insertAll(0, sessions);
        events_->insertAll(0, events);
        insertEvent(ActivityEvent::Severity::info,
                    QStringLiteral("Production engine started. No backup runs without explicit confirmation."));
    }
    for (const QString& warning : startupWarnings_)
        insertEvent(ActivityEvent::Severity::warning, warning);
    // Cleared so that the same warnings cannot be inserted a second time.
    startupWarnings_.clear();
}

// Expects the newest session first: only the first one met for each device is considered, and
// older ones are skipped even if they were interrupted too.
void AppStore::takeInInterruptedSessions(const QList<BackupSession>& sessions)
{
    // No run is under way at start-up: one application holds the ledger. The session keeps its
    // row as the run left it; which one was counted is kept per phone, so that a later listing's
    // count is the phone's own.
    QSet<QUuid> newerSeen;
    for (const BackupSession& session : sessions) {
        if (newerSeen.contains(session.deviceID))
            continue;
        newerSeen.insert(session.deviceID);
        const QString counted =
            QStringLiteral("interruptedRunCounted.") + session.deviceID.toString(QUuid::WithoutBraces);
        const QString id = session.id.toString(QUuid::WithoutBraces);
        // A finish time means the run ended by itself; a matching id means an earlier start
        // already took this session in.
        if (session.finishedAt || environment_.defaults->string(counted) == id)
            continue;
        // With 120 files found and 45 deleted, 75 are left waiting. Should the ledger count more
        // deletions than files found, the result is 0 rather than a negative number.
        try {
            // The run's listing as the phone last showed it, less what its deletion removed; the
            // count the killed run left in the registry still held the deleted files.
            const qint64 left = std::max<qint64>(0, session.filesFound - database_->countDeletedFiles(session.id));
            if (const CameraDevice* device = deviceWithID(session.deviceID); device && device->filesWaiting != left)
                updateDevice(session.deviceID, [left](CameraDevice& d) { d.filesWaiting = left; });
            // Comes after the count, so a failed query leaves the session to be tried again. It is
            // also recorded when the device is unknown or its number was already right, so that a
            // later start does not overwrite the count of a newer listing.
            environment_.defaults->setString(counted, id);
        } catch (const std::exception&) {
            // Counted at a later start, when the ledger answers.
        }
    }
}

// Keeps the order of the configured services and leaves out the disabled ones.
QList<ServiceConfiguration> AppStore::folderDestinations() const
{
    QList<ServiceConfiguration> destinations;
    for (const ServiceConfiguration& service : configuration_.services) {
        if (service.isEnabled && serviceKindFacts(service.kind).keepsFolderCopies)
            destinations.append(service);
    }
    return destinations;
}

// What the task needs is copied here, before it starts, so it does not read configuration_ while
// that may be changing. The database and file manager go in as plain pointers, so both must
// outlive the task; the database is null if the ledger did not open.
void AppStore::checkConfigurationAtStart()
{
    const FolderLookRequest request = folderLookRequest(configuration_.services);
    KelvarroDatabase* const database = database_.get();
    const FileManager* const files = environment_.fileManager;
    // Held weakly, so the task does not prolong the worker's life; if it is gone by the time of
    // the callback, nothing happens. folderFacts_ is copied at this point, which is why
    // startFolderFacts is called earlier.
    const std::weak_ptr<FolderFacts> worker = folderFacts_;
    const std::chrono::milliseconds patience = environment_.windowFolderPatience;
    tasks_->start([this, bridge = bridge_, request, database, files, worker, patience](std::stop_token) {
        FolderSnapshot looked = lookAtFolders(request, database, *files, patience, [worker] {
            if (const std::shared_ptr<FolderFacts> facts = worker.lock())
                facts->lookAgain();
        });
        // The outcome is handled through the bridge because it changes models and emits signals,
        // which belong to the store's own thread. Discovery starts only after the warnings were
        // inserted.
        bridge->post([this, looked = std::move(looked)]() mutable {
            checkConfiguration(std::move(looked));
            if (!adbAvailable_)
                insertEvent(ActivityEvent::Severity::warning, missingADBWarning());
            refreshSources();
        });
    });
}

// Runs within the call, so configurationWarnings_ is current on return; completeInitialSetup
// depends on that.
void AppStore::validateConfiguration()
{
    // A check the user asks for looks at the folders itself, as they are now; the rows then read
    // the same look.
    checkConfiguration(lookAtFoldersNow(configuration_.services, environment_.windowFolderPatience));
}

// The warnings are drawn from shownFolders_, the look the store currently holds, and not directly
// from the argument.
void AppStore::checkConfiguration(FolderSnapshot lookedAt)
{
    // A look taken for a configuration since changed is one the worker takes again.
    bool looked = takeFolderSnapshot(std::move(lookedAt), std::nullopt);
    bool madeArchive = false;
    const QStringList warnings = configurationWarningsFrom(shownFolders_, &madeArchive);
    // Creating the archive folder makes the first look out of date, so the folders are looked at
    // again. The new call stands before `|| looked` so that it is not skipped when the first look
    // was taken, and so that an earlier true is not lost.
    if (madeArchive)
        looked = takeFolderSnapshot(lookAtFoldersNow(configuration_.services, environment_.windowFolderPatience),
                                    std::nullopt) ||
                 looked;
    // The signal is sent only when the list changed, whereas the events below are inserted at each
    // check, even for the same warnings.
    if (configurationWarnings_ != warnings) {
        configurationWarnings_ = warnings;
        emit configurationWarningsChanged();
    }
    for (const QString& warning : warnings)
        insertEvent(ActivityEvent::Severity::warning, QStringLiteral("Configuration warning: ") + warning);
    if (looked)
        emit folderDisksChanged();
}

// Any remaining warning keeps the setup open. The stored flag lets the next start skip it; a
// repeated call adds another event but emits the signal only if setup was still pending.
void AppStore::completeInitialSetup()
{
    validateConfiguration();
    if (!configurationWarnings_.isEmpty())
        return;
    environment_.defaults->setBool(QStringLiteral("completedInitialDestinationSetup"), true);
    if (needsInitialSetup_) {
        needsInitialSetup_ = false;
        emit needsInitialSetupChanged();
    }
    insertEvent(ActivityEvent::Severity::success, QStringLiteral("Initial destination setup completed"));
}

} // namespace kelvarro
