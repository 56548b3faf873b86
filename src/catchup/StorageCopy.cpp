// Catch-up of a further folder: a second verified copy of the archive, in the archive's layout.

#include "catchup/CatchUpPass.h"
#include "engine/CountedCopy.h"
#include "engine/FileServices.h"
#include "engine/FolderDisk.h"
#include "engine/FolderSeparation.h"
#include "engine/PlacementRule.h"
#include "engine/TemporaryFiles.h"
#include "model/Configuration.h"
#include "storage/Database.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace kelvarro {
namespace {

// The storage folder, or the reason there is none to write to. A relative folder would land
// wherever the application happens to run, so only an absolute one counts as configured.
QString storageFolder(const ServiceConfiguration& service, const FileManager& files)
{
    const QString folder = destinationFolder(service, files);
    if (folder.isEmpty())
        throw ServiceReprocessError::destinationMissing();
    if (!files.isWritableFile(folder))
        throw ServiceReprocessError::destinationUnavailable(folder);
    return folder;
}

// The storage folder's disk, proven before anything is written there: a share that is not mounted
// leaves a bare folder on another disk.
std::pair<FolderDisk, FileSystemIdentity>
requireStorageDisk(KelvarroDatabase& database, const ServiceConfiguration& service, const FileManager& files)
{
    const QString folder = destinationFolder(service, files);
    if (folder.isEmpty())
        throw ServiceReprocessError::destinationMissing();
    FolderDisk disk(database, destinationID(service.id), service.name, folder);
    try {
        FileSystemIdentity onDisk = disk.require();
        return {std::move(disk), std::move(onDisk)};
    } catch (const FolderDiskError& error) {
        throw ServiceReprocessError::destinationUnavailable(error.message());
    }
}

// The storage services whose folders `service` keeps off: the enabled ones that come before it in
// priority order, or all enabled ones when it is not configured itself.
QList<ServiceConfiguration> storageServicesBefore(const ServiceConfiguration& service,
                                                  QList<ServiceConfiguration> services)
{
    std::stable_sort(
        services.begin(), services.end(),
        [](const ServiceConfiguration& a, const ServiceConfiguration& b) { return a.priority < b.priority; });
    QList<ServiceConfiguration> before;
    for (const ServiceConfiguration& other : services) {
        if (other.id == service.id)
            break;
        if (other.kind == ServiceKind::storage && other.isEnabled)
            before.append(other);
    }
    return before;
}

// Fails `service` when `folder` (its own or one below it) is, lies inside or holds a kept folder,
// however either is reached: every copy there would be the other's file, or land in the other's
// tree, instead of a copy of its own.
void requireFolderApart(const ServiceConfiguration& service, const QString& folder, PlacementRule& rule)
{
    if (const std::optional<PlacementConflict> conflict = rule.conflict(folder))
        throw ServiceReprocessError::sharedFolder(
            conflictSentence(service.name + QStringLiteral("'s folder ") + folder, folder, false, *conflict) +
            QStringLiteral("; choose a folder on another drive or share"));
}

// A folder of its own for every folder the copies go into: made below the storage folder without
// following a link, and proven, before its first copy, not to be the source's folder or another
// storage service's matching folder reached another way (a second mount, an overlay, a bind
// mount). Only then may a file found there count as this service's copy.
class WriteFolders {
public:
    struct Other {
        QString owner; // "the local archive's folder", "NAME's folder"
        QString root;  // the top folder whose layout the copies repeat
        // Another service's folder, looked at only once it answers the run's looks; the archive
        // the copies are read from is looked at anyway.
        bool patient = false;
    };

    WriteFolders(const ServiceConfiguration& service, QString folder, QList<Other> others, PlacementRule& rule,
                 FolderLooks& looks)
        : service_(service), folder_(std::move(folder)), others_(std::move(others)), rule_(rule), looks_(looks)
    {
    }

    // Makes ready the folder of `relativePath` below the storage folder for a copy of `source`;
    // throws ServiceReprocessError::sharedFolder naming both folders when it is not a place of
    // its own, FileSystemError when that cannot be told.
    void prepare(const QString& relativePath, const QString& source)
    {
        const QString relativeFolder = QFileInfo(relativePath).path();
        const QString target = below(folder_, relativeFolder);
        const QString sourceFolder = QFileInfo(source).path();
        if (!ready_.contains(target)) {
            if (const std::optional<QString> link = FolderSeparation::createWithoutLinks(folder_, relativeFolder)) {
                throw ServiceReprocessError::sharedFolder(
                    service_.name + QStringLiteral("'s folder ") + *link + QStringLiteral(" is a link to ") +
                    QFileInfo(*link).symLinkTarget() + QStringLiteral("; copies go only into real folders below ") +
                    folder_);
            }
            // A folder below may be a mount point of its own.
            requireFolderApart(service_, target, rule_);
            for (const Other& other : others_) {
                if (other.patient && !answers(other.root))
                    continue; // told apart by its path alone, which the rule did
                const QString matching = below(other.root, relativeFolder);
                if (QFileInfo(matching).isDir())
                    requireApart(target, other.owner, matching);
            }
            ready_.insert(target);
        }
        if (QFileInfo(sourceFolder).isDir())
            requireApart(target, QStringLiteral("the local archive's folder"), sourceFolder);
    }

private:
    // `relativeFolder` below `root`; "." is root itself.
    static QString below(const QString& root, const QString& relativeFolder)
    {
        return relativeFolder == QLatin1String(".") ? root : root + QLatin1Char('/') + relativeFolder;
    }

    // Whether `root` answers the run's looks, asked once per run of the service.
    bool answers(const QString& root)
    {
        if (answered_.contains(root))
            return true;
        if (!looks_.answers(root))
            return false;
        answered_.insert(root);
        return true;
    }

    void requireApart(const QString& target, const QString& owner, const QString& other)
    {
        if (!separation_.areApart(target, other))
            throw ServiceReprocessError::sharedFolder(
                service_.name + QStringLiteral("'s folder ") + target + QStringLiteral(" shows the same files as ") +
                owner + QLatin1Char(' ') + other + QStringLiteral("; choose a folder on another drive or share"));
    }

    const ServiceConfiguration& service_;
    QString folder_;
    QList<Other> others_;
    PlacementRule& rule_;
    FolderLooks& looks_;
    QSet<QString> answered_;
    QSet<QString> ready_;
    FolderSeparation separation_; // each pair once per run
};

// The path below the archive root that the copy repeats: the device, kind, year and month of the
// archive's own layout, whichever folder the archive had when it made the copy; the file name
// alone for a file that follows no layout.
QString relativeArchivePath(const TransferReceipt& original, const QString& archiveRoot)
{
    const QString source = QDir::cleanPath(original.destinationPath);
    const auto below = [&](const QString& root) {
        const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
        return !root.isEmpty() && source.startsWith(prefix) && source.size() > prefix.size() ? source.mid(prefix.size())
                                                                                             : QString();
    };
    if (const QString inArchive = below(archiveRoot); !inArchive.isEmpty())
        return inArchive;
    if (const QString inLayout = below(archiveLayoutRoot(QFileInfo(source).path())); !inLayout.isEmpty())
        return inLayout;
    return original.filename;
}

// One archive copy of each content to copy from, the one in the archive's current folder where
// there is one, in the order the contents were first archived.
QList<TransferReceipt> oneCopyEach(const QList<TransferReceipt>& receipts, const QString& archiveRoot)
{
    const QString prefix = archiveRoot + QLatin1Char('/');
    QList<TransferReceipt> chosen;
    QHash<std::pair<QString, qint64>, qsizetype> index;
    for (const TransferReceipt& receipt : receipts) {
        const std::pair<QString, qint64> content{receipt.contentSHA256, receipt.byteSize};
        const auto known = index.constFind(content);
        if (known == index.constEnd()) {
            index.insert(content, chosen.size());
            chosen.append(receipt);
        } else if (receipt.destinationPath.startsWith(prefix)) {
            chosen[*known] = receipt;
        }
    }
    return chosen;
}

} // namespace

void ServiceReprocessor::copyToStorage(const QList<TransferReceipt>& receipts, const ServiceConfiguration& service,
                                       const ServiceConfiguration& localService,
                                       const QList<ServiceConfiguration>& services, Pass& pass)
{
    auto [disk, onDisk] = requireStorageDisk(database_, service, fileManager_);
    const QString folder = storageFolder(service, fileManager_);
    CountedCopy counted(database_, destinationID(service.id), QString::fromUtf8(ArtifactType::original), folder,
                        onDisk);
    const QString archiveRoot = destinationFolder(localService, fileManager_);
    const QString archiveOwner = QStringLiteral("the local archive's folder");
    QList<WriteFolders::Other> others;
    if (!archiveRoot.isEmpty())
        others.append({archiveOwner, archiveRoot});
    const QList<ServiceConfiguration> before = storageServicesBefore(service, services);
    for (const ServiceConfiguration& other : before) {
        const QString otherFolder = destinationFolder(other, fileManager_);
        if (!otherFolder.isEmpty())
            others.append({other.name + QStringLiteral("'s folder"), otherFolder, true});
    }
    // Every archive folder, switched off, no longer configured or only in the ledger's records.
    QList<ServiceConfiguration> archives{localService};
    archives += services;
    const QList<KeptFolder> kept = PlacementRule::keptFolders(database_, archives, before, fileManager_);
    PlacementRule rule(kept, &pass.looks());
    requireFolderApart(service, folder, rule);
    // Its own folder takes the copies and is swept; the others take the markers that prove them
    // apart, recorded in each, and are left to the runs that use them.
    TemporaryFiles::use(folder, pass.stopToken());
    for (const WriteFolders::Other& other : std::as_const(others))
        TemporaryFiles::recordIn(other.root);
    // The disk the folder's check found: every copy must lie on it, whatever the folder's path
    // leads to by the time the copy is made.
    const AtomicFileTransfer::CopyTarget target{folder, onDisk, std::make_shared<DiskIdentities>()};
    try {
        TemporaryFiles::requireRecordFolder(folder);
    } catch (const FileSystemError&) {
        throw ServiceReprocessError::destinationUnavailable(folder);
    }
    WriteFolders writeFolders(service, folder, others, rule, pass.looks());
    const QList<TransferReceipt> sources = oneCopyEach(receipts, archiveRoot);
    forEachPendingFile(
        sources, destinationID(service.id), QString::fromUtf8(ArtifactType::original), pass,
        [&](const TransferReceipt& original) {
            return QStringLiteral("Copying to ") + service.name + QStringLiteral(": ") + original.filename;
        },
        [&](const TransferReceipt& original) {
            const QString relativePath = relativeArchivePath(original, archiveRoot);
            writeFolders.prepare(relativePath, original.destinationPath);
            // A different file already holding the name is never a reason to leave this one without a copy.
            const AtomicFileTransfer::PlacedCopy copy =
                AtomicFileTransfer::copyToFreeName(original.destinationPath, folder + QLatin1Char('/') + relativePath,
                                                   original.contentSHA256, target, pass.stopToken());
            disk.recordCopyMade();
            return Placed{copy.path, copy.hash};
        },
        &counted);
    const qint64 total = sources.size();
    pass.report(total, total, service.name + QStringLiteral(" catch-up complete"));
}

} // namespace kelvarro
