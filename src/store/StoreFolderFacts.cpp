#include "store/AppStore.h"

#include "model/ServiceKindFacts.h"
#include "platform/FileSystemError.h"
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

FolderLookRequest AppStore::folderLookRequest(const QList<ServiceConfiguration>& services) const
{
    return {services, environment_.converterPath};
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
    folderFacts_ = std::make_shared<FolderFacts>(
        [database, files, late](const FolderLookRequest& request) {
            return lookAtFolders(
                request, database, *files, kWorkerPatience,
                [late] {
                    if (const std::shared_ptr<FolderFacts> facts = late->lock())
                        facts->lookAgain();
                },
                [late](std::optional<QUuid> id) {
                    if (const std::shared_ptr<FolderFacts> facts = late->lock())
                        facts->noteLooking(id);
                });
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
