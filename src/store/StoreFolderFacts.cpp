#include "store/AppStore.h"

#include "model/ServiceKindFacts.h"
#include "platform/FileSystemError.h"
#include "platform/Uuid.h"
#include "storage/Database.h"

#include <QThread>

namespace kelvarro {
namespace {

// The worker waits this long for a folder before it shows it as not answering: a disk spinning
// up answers within it, and the window never waits at all.
constexpr std::chrono::milliseconds kWorkerPatience{2000};
// How often the worker looks again, so a share that stops answering, or comes back, shows within
// a few seconds.
constexpr int kLookEveryMs = 3000;

} // namespace

namespace {

// Since when a folder's disk is the one the user accepted, with the folder: "<date>\n<folder>".
QString diskAcceptedKey(const QUuid& serviceID)
{
    return QStringLiteral("folderDiskAcceptedAt.") + uuidString(serviceID);
}

const QString kArchiveFolderKey = QStringLiteral("archiveFolder");
// The archive folders seen before the current one that held copies, oldest first, one a line.
const QString kEarlierArchiveFoldersKey = QStringLiteral("earlierArchiveFolders");
// The archive folder for which the user dismissed the note of the files left behind.
const QString kLeftBehindDismissedKey = QStringLiteral("archiveLeftBehindDismissed");

QString countedFiles(qint64 count, const char* one, const char* many)
{
    return QString::number(count) + QLatin1Char(' ') + QString::fromUtf8(count == 1 ? one : many);
}

QString listed(const QStringList& folders)
{
    if (folders.size() <= 1)
        return folders.value(0);
    return folders.mid(0, folders.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + folders.last();
}

} // namespace

QString AppStore::filesToCopyText(qint64 count)
{
    return countedFiles(count, "file to copy", "files to copy");
}

QString AppStore::leftBehindText(qint64 count, const QStringList& folders)
{
    return countedFiles(count, "archived file stays in ", "archived files stay in ") + listed(folders) +
           (count == 1 ? QStringLiteral("; it is not moved and no longer counts for deletion")
                       : QStringLiteral("; they are not moved and no longer count for deletion"));
}

FolderLookRequest AppStore::folderLookRequest(const QList<ServiceConfiguration>& services) const
{
    FolderLookRequest request{services, environment_.converterPath, {}, {}};
    for (const ServiceConfiguration& service : services) {
        const std::optional<QString> accepted = environment_.defaults->string(diskAcceptedKey(service.id));
        if (!accepted)
            continue;
        const QString at = accepted->section(QLatin1Char('\n'), 0, 0);
        const QString folder = accepted->section(QLatin1Char('\n'), 1);
        if (folder == destinationFolder(service, *environment_.fileManager))
            request.diskAcceptedAt.insert(service.id, QDateTime::fromString(at, Qt::ISODateWithMs));
    }
    request.earlierArchiveFolders = environment_.defaults->string(kEarlierArchiveFoldersKey)
                                        .value_or(QString())
                                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return request;
}

void AppStore::noteDiskAccepted(const ServiceConfiguration& service, const QString& folder)
{
    environment_.defaults->setString(diskAcceptedKey(service.id),
                                     environment_.clock->now().toUTC().toString(Qt::ISODateWithMs) + QLatin1Char('\n') +
                                         folder);
}

void AppStore::noteArchiveFolder()
{
    const auto archive =
        std::find_if(configuration_.services.cbegin(), configuration_.services.cend(),
                     [](const ServiceConfiguration& s) { return s.kind == ServiceKind::localStorage; });
    if (archive == configuration_.services.cend())
        return;
    const QString folder = destinationFolder(*archive, *environment_.fileManager);
    const std::optional<QString> before = environment_.defaults->string(kArchiveFolderKey);
    if (before && *before == folder)
        return;
    environment_.defaults->setString(kArchiveFolderKey, folder);
    if (!before || before->isEmpty() || !database_)
        return;
    // A folder typed on the way to another one held no copies and is no earlier archive.
    try {
        if (!database_->hasReceiptUnder(*before))
            return;
    } catch (const DatabaseError&) {
        return;
    }
    QStringList earlier = environment_.defaults->string(kEarlierArchiveFoldersKey)
                              .value_or(QString())
                              .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    earlier.removeAll(*before);
    earlier.append(*before);
    environment_.defaults->setString(kEarlierArchiveFoldersKey, earlier.join(QLatin1Char('\n')));
}

const FolderFact* AppStore::shownArchiveFact() const
{
    for (const ServiceConfiguration& service : configuration_.services) {
        if (service.kind == ServiceKind::localStorage)
            return shownFolderFact(service);
    }
    return nullptr;
}

std::optional<QString> AppStore::archiveLeftBehindNote() const
{
    const FolderFact* archive = shownArchiveFact();
    if (!archive || !archive->filesLeftBehind || *archive->filesLeftBehind == 0 || archive->earlierFolders.isEmpty() ||
        environment_.defaults->string(kLeftBehindDismissedKey) == archive->folder)
        return std::nullopt;
    return leftBehindText(*archive->filesLeftBehind, archive->earlierFolders);
}

void AppStore::dismissArchiveLeftBehindNote()
{
    const FolderFact* archive = shownArchiveFact();
    if (!archive)
        return;
    environment_.defaults->setString(kLeftBehindDismissedKey, archive->folder);
    emit folderDisksChanged();
}

std::optional<QString> AppStore::archiveMoveQuestion(const QUuid& serviceID, const QString& folder) const
{
    const auto service = std::find_if(configuration_.services.cbegin(), configuration_.services.cend(),
                                      [&](const ServiceConfiguration& s) { return s.id == serviceID; });
    if (service == configuration_.services.cend() || service->kind != ServiceKind::localStorage || !database_)
        return std::nullopt;
    ServiceConfiguration moved = *service;
    moved.destination = folder;
    const QString chosen = destinationFolder(moved, *environment_.fileManager);
    const FolderFact* archive = shownFolderFact(*service);
    if (!archive || chosen.isEmpty() || chosen == archive->folder || !archive->archivedFiles)
        return std::nullopt;
    qint64 staying = *archive->archivedFiles;
    try {
        // A folder that held archive copies before keeps them counting: only then is the ledger
        // read here, once, for the folder asked about.
        if (database_->hasReceiptUnder(chosen)) {
            const QString archiveID = destinationID(service->id);
            const UncopiedContents count{archiveID, archiveID, QString::fromUtf8(ArtifactType::original), chosen, {}};
            staying = database_->uncopiedContentsChange(count, 0, database_->receiptMark());
        }
    } catch (const DatabaseError&) {
        return std::nullopt;
    }
    if (staying == 0)
        return std::nullopt;
    QStringList folders{archive->folder};
    for (const QString& earlier : archive->earlierFolders) {
        if (earlier != chosen && !folders.contains(earlier))
            folders.append(earlier);
    }
    return leftBehindText(staying, folders);
}

FolderSnapshot AppStore::lookAtFoldersNow(const QList<ServiceConfiguration>& services,
                                          std::chrono::milliseconds patience) const
{
    QList<ServiceConfiguration> looked = services;
    // A single service is looked at with the archive, whose disk its own is compared with.
    for (const ServiceConfiguration& service : configuration_.services) {
        if (service.kind == ServiceKind::localStorage &&
            std::none_of(looked.begin(), looked.end(), [&](const auto& s) { return s.id == service.id; }))
            looked.append(service);
    }
    const std::weak_ptr<FolderFacts> worker = folderFacts_;
    return lookAtFolders(folderLookRequest(looked), database_.get(), *environment_.fileManager, patience, [worker] {
        if (const std::shared_ptr<FolderFacts> facts = worker.lock())
            facts->lookAgain();
    });
}

void AppStore::startFolderFacts()
{
    const std::weak_ptr<MainThreadBridge> bridge = bridge_;
    KelvarroDatabase* const database = database_.get();
    const FileManager* const files = environment_.fileManager;
    // The look's answered-late hook finds the worker through this; it may run after the store ended.
    const auto late = std::make_shared<std::weak_ptr<FolderFacts>>();
    // The worker's alone: each look counts only the receipts added since the one before.
    const auto counts = std::make_shared<UncopiedCounts>();
    noteArchiveFolder();
    folderFacts_ = std::make_shared<FolderFacts>(
        [database, files, late, counts](const FolderLookRequest& request) {
            return lookAtFolders(
                request, database, *files, kWorkerPatience,
                [late] {
                    if (const std::shared_ptr<FolderFacts> facts = late->lock())
                        facts->lookAgain();
                },
                [late](std::optional<QUuid> id) {
                    if (const std::shared_ptr<FolderFacts> facts = late->lock())
                        facts->noteLooking(id);
                },
                counts.get());
        },
        [this, bridge](FolderSnapshot snapshot, quint64 generation) {
            if (const std::shared_ptr<MainThreadBridge> open = bridge.lock())
                open->post([this, snapshot = std::move(snapshot), generation]() mutable {
                    showFolderFacts(std::move(snapshot), generation);
                });
        });
    *late = folderFacts_;

    connect(this, &AppStore::configurationChanged, this, &AppStore::lookAtFoldersAgain);
    connect(this, &AppStore::androidOperationFinished, this, &AppStore::lookAtFoldersAgain);
    connect(this, &AppStore::serviceCatchUpFinished, this, &AppStore::lookAtFoldersAgain);
    folderLookTimer_.setInterval(kLookEveryMs);
    connect(&folderLookTimer_, &QTimer::timeout, this, &AppStore::lookAtFoldersAgain);
    folderLookTimer_.start();
}

void AppStore::stopFolderFacts()
{
    folderLookTimer_.stop();
    if (folderFacts_)
        folderFacts_->stop();
}

void AppStore::lookAtFoldersAgain()
{
    if (!folderFacts_ || shutDown_)
        return;
    noteArchiveFolder();
    askedGeneration_ = folderFacts_->lookAgain(folderLookRequest(configuration_.services));
    // A folder that answered the worker's first look-up and then stopped holds the worker there:
    // the window shows it as not answering until the worker is back.
    const std::optional<FolderFacts::Looking> looking = folderFacts_->looking();
    const auto shown = looking ? shownFolders_.folders.constFind(looking->serviceID) : shownFolders_.folders.constEnd();
    if (shown != shownFolders_.folders.constEnd() && shown->answers &&
        std::chrono::steady_clock::now() - looking->since > 2 * kWorkerPatience) {
        FolderSnapshot held = shownFolders_;
        FolderFact silent;
        silent.folder = shown->folder;
        silent.answers = false;
        held.folders.insert(looking->serviceID, silent);
        showFolderFacts(std::move(held), shownGeneration_);
    }
}

bool AppStore::takeFolderSnapshot(FolderSnapshot snapshot, std::optional<quint64> generation)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // A look made here is newer than every look asked of the worker so far.
    if (generation && *generation < shownGeneration_)
        return false;
    shownGeneration_ = generation.value_or(askedGeneration_);
    // A look made here counts nothing: the worker's last counts of the same folder stand until its
    // next look.
    for (auto fact = snapshot.folders.begin(); fact != snapshot.folders.end(); ++fact) {
        const auto shown = shownFolders_.folders.constFind(fact.key());
        if (generation || shown == shownFolders_.folders.constEnd() || shown->folder != fact->folder)
            continue;
        fact->filesToCopy = shown->filesToCopy;
        fact->filesLeftBehind = shown->filesLeftBehind;
        fact->earlierFolders = shown->earlierFolders;
        fact->archivedFiles = shown->archivedFiles;
    }
    const bool changed = !snapshot.sameFacts(shownFolders_);
    shownFolders_ = std::move(snapshot);
    return changed;
}

void AppStore::showFolderFacts(FolderSnapshot snapshot, std::optional<quint64> generation)
{
    if (shutDown_ || !takeFolderSnapshot(std::move(snapshot), generation))
        return;
    // The banner reads the same facts as the rows: what changed in them changes the warnings.
    const QStringList warnings = configurationWarningsFrom(shownFolders_, nullptr);
    if (warnings != configurationWarnings_) {
        for (const QString& warning : warnings) {
            if (!configurationWarnings_.contains(warning))
                insertEvent(ActivityEvent::Severity::warning, QStringLiteral("Configuration warning: ") + warning);
        }
        configurationWarnings_ = warnings;
        emit configurationWarningsChanged();
    }
    emit folderDisksChanged();
}

const FolderFact* AppStore::shownFolderFact(const ServiceConfiguration& service) const
{
    const auto fact = shownFolders_.folders.constFind(service.id);
    if (fact == shownFolders_.folders.constEnd() ||
        fact->folder != destinationFolder(service, *environment_.fileManager))
        return nullptr;
    return &*fact;
}

// A fact of another folder than the service names now is no fact of it: the service reads as not
// looked at yet until the worker has looked at its new folder.
namespace {
FolderSnapshot onlyCurrent(const FolderSnapshot& shown, const ServiceConfiguration& service, const FolderFact* fact)
{
    FolderSnapshot facts;
    facts.takenAt = shown.takenAt;
    facts.converterAvailable = shown.converterAvailable;
    facts.neoFinderInstalled = shown.neoFinderInstalled;
    if (fact)
        facts.folders.insert(service.id, *fact);
    return facts;
}
} // namespace

QString AppStore::shownCapability(const ServiceConfiguration& service) const
{
    return capabilityFrom(service, onlyCurrent(shownFolders_, service, shownFolderFact(service)));
}

bool AppStore::shownOperational(const ServiceConfiguration& service) const
{
    return operationalFrom(service, onlyCurrent(shownFolders_, service, shownFolderFact(service)));
}

std::optional<QString> AppStore::shownFolderProblem(const ServiceConfiguration& service) const
{
    return folderProblemFrom(service, onlyCurrent(shownFolders_, service, shownFolderFact(service)));
}

bool AppStore::shownMayAcceptDisk(const ServiceConfiguration& service) const
{
    return mayAcceptDiskFrom(service, onlyCurrent(shownFolders_, service, shownFolderFact(service)));
}

QStringList AppStore::configurationWarningsFrom(const FolderSnapshot& facts, bool* madeArchive)
{
    const FileManager& files = *environment_.fileManager;
    QStringList warnings;
    if (deletionHeld_)
        warnings.append(deletionHeldWarning());
    const QList<ServiceConfiguration> destinations = folderDestinations();
    if (destinations.isEmpty())
        warnings.append(QStringLiteral("Enable and configure at least one local or mounted storage destination."));
    for (const ServiceConfiguration& service : destinations) {
        const QString path = destinationFolder(service, files);
        if (path.isEmpty()) {
            warnings.append(service.name + QStringLiteral(" needs a destination folder."));
            continue;
        }
        // A folder that held copies and is gone, or lies on another disk, is a disk or share that
        // is not mounted: made again, it would take the next copies on the wrong disk.
        if (const std::optional<QString> problem = folderProblemFrom(service, facts)) {
            warnings.append(*problem);
            continue;
        }
        const auto fact = facts.folders.constFind(service.id);
        if (fact == facts.folders.constEnd() || fact->folder != path)
            continue; // not looked at yet: the next snapshot tells
        FolderState state = fact->state;
        bool writable = fact->writable;
        if (service.kind == ServiceKind::localStorage && state == FolderState::missing) {
            const QString uncreated = service.name + QStringLiteral(" could not create ") + path + QStringLiteral(".");
            if (!madeArchive) {
                if (uncreatedArchives_.contains(path))
                    warnings.append(uncreated);
                continue;
            }
            try {
                createFolders(path);
                uncreatedArchives_.remove(path);
                *madeArchive = true;
            } catch (const FileSystemError&) {
                uncreatedArchives_.insert(path);
                warnings.append(uncreated);
                continue;
            }
            state = FolderState::writable;
            writable = files.isWritableFile(path);
        }
        if (state != FolderState::missing && !writable) {
            warnings.append(service.name + QStringLiteral(" is not writable: ") + path);
            continue;
        }
        if (service.kind == ServiceKind::storage && state == FolderState::missing)
            warnings.append(service.name + QStringLiteral(" is enabled but its mounted volume is unavailable: ") +
                            path);
    }
    return warnings;
}

} // namespace kelvarro
