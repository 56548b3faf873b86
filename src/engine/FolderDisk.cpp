#include "engine/FolderDisk.h"

#include "platform/FileSystemError.h"
#include "platform/FileSystemIdentity.h"
#include "platform/MountTable.h"
#include "storage/Database.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace kelvarro {
namespace {

// How many of an older ledger's copies in a folder are looked for before the folder counts as
// not showing them.
constexpr int kCopiesLookedFor = 20;

// File system types of shares, as fstab and mount units name them.
bool isShareType(const QString& type)
{
    static const QStringList shares{QStringLiteral("nfs"),   QStringLiteral("nfs4"),       QStringLiteral("cifs"),
                                    QStringLiteral("smb3"),  QStringLiteral("smbfs"),      QStringLiteral("sshfs"),
                                    QStringLiteral("davfs"), QStringLiteral("fuse.sshfs"), QStringLiteral("9p")};
    return shares.contains(type);
}

// A share has no device of its own; everything else is a disk. A view is of its disk behind.
QString mountedQuestion(std::optional<FileSystemIdentity> identity)
{
    if (identity && identity->behind)
        identity = *identity->behind;
    const bool share = identity && identity->uuid.isEmpty() && !identity->source.startsWith(QLatin1String("/dev/"));
    return share ? QStringLiteral("is the share mounted?") : QStringLiteral("is the disk mounted?");
}

bool isBelowOrAt(const QString& path, const QString& folder)
{
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

QString existingPart(const QString& path)
{
    return MountTable::existingPart(path).first;
}

// `path` with every link resolved: its deepest existing part resolved, then the rest as written.
// A folder named through a link to a mount point, or spelled another way, is the same folder.
QString resolvedFolder(const QString& path)
{
    const auto [existing, rest] = MountTable::existingPart(path);
    return QDir::cleanPath(existing + QLatin1Char('/') + rest);
}

QString parentOf(const QString& folder)
{
    const QString parent = QFileInfo(folder).path();
    return parent.isEmpty() ? QStringLiteral("/") : parent;
}

// Where the disk holding the existing `path` is mounted.
QString mountRootOf(const MountTable& mounts, const QString& path)
{
    const MountEntry* mount = mounts.holding(existingPart(path));
    return mount ? mount->mountPoint : QString();
}

// What the ledger keeps of the folder `real` on `disk`: where that disk is mounted and, for a view
// of a folder, the disk behind the view and where that one is mounted.
FolderDiskRecord recordFor(const MountTable& mounts, const QString& real, const FileSystemIdentity& disk)
{
    FolderDiskRecord record{real, disk.key(), mountRootOf(mounts, real), {}, {}};
    if (disk.behind) {
        const MountEntry* view = mounts.holding(existingPart(real));
        const MountEntry* inner = view ? mounts.behind(*view) : nullptr;
        record.sourceDisk = disk.behind->key();
        record.sourceMountRoot = inner ? inner->mountPoint : QString();
    }
    return record;
}

// The disk a record names, with the one behind it for a view.
std::optional<FileSystemIdentity> recordedDisk(const FolderDiskRecord& record)
{
    std::optional<FileSystemIdentity> disk = FileSystemIdentity::fromKey(record.fileSystem);
    if (disk && !record.sourceDisk.isEmpty()) {
        if (const std::optional<FileSystemIdentity> behind = FileSystemIdentity::fromKey(record.sourceDisk))
            disk->behind = std::make_shared<const FileSystemIdentity>(*behind);
    }
    return disk;
}

} // namespace

FolderDisk::FolderDisk(KelvarroDatabase& database, QString destinationID, QString name, QString folder)
    : database_(database), destinationID_(std::move(destinationID)), name_(std::move(name)), folder_(std::move(folder))
{
}

FolderDisk::Finding FolderDisk::evaluate() const
{
    using Kind = FolderDiskState::Kind;
    Finding finding;
    FolderDiskState& state = finding.state;
    if (folder_.isEmpty())
        return finding;
    const QString whose = name_ + QStringLiteral("'s folder ") + folder_;
    const QString real = resolvedFolder(folder_);
    std::optional<FolderDiskRecord> record = database_.folderDisk(real);
    if (!record && real != folder_)
        record = database_.folderDisk(folder_); // as an older ledger spelled it
    if (record)
        state.recorded = recordedDisk(*record);
    const bool isFolder = QFileInfo(folder_).isDir();

    const auto fail = [&](Kind kind, QString message) {
        state.kind = kind;
        state.message = std::move(message);
        return finding;
    };
    std::optional<MountTable> mounts;
    QStringList places; // the folder, then its place in the folder each view shows it from
    try {
        mounts = MountTable::current();
        state.now = fileSystemIdentity(existingPart(real));
        places = mounts->throughViews(real);
    } catch (const FileSystemError& error) {
        return fail(Kind::missing,
                    QStringLiteral("The disk of ") + whose + QStringLiteral(" cannot be found: ") + error.message());
    }
    const FileSystemIdentity& now = *state.now;

    // A disk mounted at `root` that is away shows, at the folder's place, the disk of the folder
    // above `root`: a bare mount point, never a disk of its own. A view shows its source's place.
    const auto awayFrom = [&](const QString& root) {
        if (root.isEmpty() || root == QLatin1String("/"))
            return false;
        for (const QString& place : std::as_const(places)) {
            if (!isBelowOrAt(place, root))
                continue;
            try {
                const FileSystemIdentity there = place == real ? now : fileSystemIdentity(existingPart(place));
                if (fileSystemIdentity(existingPart(parentOf(root))) == there)
                    return true;
            } catch (const FileSystemError&) {
            }
        }
        return false;
    };
    const auto notMountedAt = [&](const QString& root, const std::optional<FileSystemIdentity>& disk) {
        state.mountRoot = root;
        const QString what = disk ? QStringLiteral(" lies on ") + disk->description() + QStringLiteral(", which")
                                  : QStringLiteral("'s disk or share");
        return fail(Kind::notMounted, whose + what + QStringLiteral(" is not mounted at ") + root +
                                          QStringLiteral("; mount it and press Recheck"));
    };
    // The nearest mount point listed to be mounted at or above the folder or a view's source, when
    // nothing is mounted there now: what shows is the disk below.
    const auto listedAway = [&]() -> std::optional<ListedMount> {
        const QList<ListedMount> listedPoints = MountTable::listedMountPoints();
        for (const QString& place : std::as_const(places)) {
            const QString holder = mountRootOf(*mounts, place);
            std::optional<ListedMount> nearest;
            for (const ListedMount& listed : listedPoints) {
                const QString point = resolvedFolder(listed.mountPoint);
                if (point == QLatin1String("/") || !isBelowOrAt(place, point) || isBelowOrAt(holder, point))
                    continue;
                if (!nearest || point.size() > nearest->mountPoint.size())
                    nearest = ListedMount{point, listed.fileSystemType, listed.listedIn};
            }
            if (nearest)
                return nearest;
        }
        return std::nullopt;
    };
    const auto listedNotMounted = [&](const ListedMount& listed) {
        state.mountRoot = listed.mountPoint;
        return fail(Kind::notMounted,
                    whose + QStringLiteral(" lies below ") + listed.mountPoint + QStringLiteral(", which ") +
                        listed.listedIn + QStringLiteral(" lists and is not mounted; ") +
                        (isShareType(listed.fileSystemType) ? QStringLiteral("is the share mounted?")
                                                            : QStringLiteral("is the disk mounted?")));
    };
    // Where the folder has no disk of its own on record: at or below another folder's mount root,
    // or that of the disk behind its view, it lies on that disk; below a listed mount point, on the
    // disk listed there. Either away leaves a bare mount point.
    const auto awayAsKnown = [&]() -> std::optional<Finding> {
        for (const FolderDiskRecord& other : database_.folderDisks()) {
            const std::optional<FileSystemIdentity> disk = recordedDisk(other);
            if (!disk)
                continue;
            const bool diskAway = !(*disk == now) && awayFrom(other.mountRoot);
            if (!diskAway && !(disk->behind && awayFrom(other.sourceMountRoot)))
                continue;
            const FileSystemIdentity away = diskAway ? *disk : *disk->behind;
            if (!record)
                state.recorded = away;
            return notMountedAt(diskAway ? other.mountRoot : other.sourceMountRoot, away);
        }
        if (const std::optional<ListedMount> listed = listedAway())
            return listedNotMounted(*listed);
        return std::nullopt;
    };
    // An older ledger's folder: the copies its receipts name there tell whether this is their disk.
    // Nothing when they name none; else whether it shows any of them.
    const auto copiesShown = [&]() -> std::optional<bool> {
        const QStringList copies = database_.receiptPathsUnder(destinationID_, folder_, kCopiesLookedFor);
        if (copies.isEmpty())
            return std::nullopt;
        return std::any_of(copies.begin(), copies.end(), [](const QString& copy) { return QFileInfo(copy).isFile(); });
    };
    const auto showsNoCopies = [&] {
        return fail(Kind::otherDisk, whose + QStringLiteral(" is on ") + now.description() +
                                         QStringLiteral(" and shows none of the copies made there; ") +
                                         mountedQuestion(now));
    };

    if (record) {
        if (state.recorded && *state.recorded == now) {
            if (!isFolder)
                return fail(Kind::missing, whose + QStringLiteral(" was on ") + state.recorded->description() +
                                               QStringLiteral(" and is now missing; ") +
                                               mountedQuestion(state.recorded));
            if (now.behind && !state.recorded->behind) {
                // A view recorded before the disk behind it was: it counts while its source is no
                // bare mount point and shows its copies, and then takes the disk behind it.
                if (std::optional<Finding> away = awayAsKnown())
                    return *away;
                if (copiesShown() == false)
                    return showsNoCopies();
                state.recorded->behind = now.behind;
            } else if (record->folder == real && !record->mountRoot.isEmpty()) {
                return finding;
            }
            // An older ledger's row is brought to the resolved path and told where its disk (and
            // the one behind its view) is mounted; the disk stays as it was recorded.
            finding.toRecord = recordFor(*mounts, real, now);
            finding.toRecord->fileSystem = record->fileSystem;
            return finding;
        }
        if (awayFrom(record->mountRoot))
            return notMountedAt(record->mountRoot, state.recorded);
        if (state.recorded && state.recorded->behind && awayFrom(record->sourceMountRoot))
            return notMountedAt(record->sourceMountRoot, *state.recorded->behind);
        if (const std::optional<ListedMount> listed = listedAway())
            return notMountedAt(listed->mountPoint, state.recorded);
        const QString was = state.recorded ? state.recorded->description() : record->fileSystem;
        if (!isFolder)
            return fail(Kind::missing, whose + QStringLiteral(" was on ") + was +
                                           QStringLiteral(" and is now missing; ") + mountedQuestion(state.recorded));
        return fail(Kind::otherDisk, whose + QStringLiteral(" was on ") + was + QStringLiteral(" and is now on ") +
                                         now.description() + QStringLiteral("; ") + mountedQuestion(state.recorded));
    }

    if (std::optional<Finding> away = awayAsKnown())
        return *away;
    if (!isFolder) {
        if (heldCopies(database_, folder_))
            return fail(Kind::missing,
                        whose + QStringLiteral(" held copies and is now missing; ") + mountedQuestion(std::nullopt));
        state.kind = Kind::unrecorded;
        return finding;
    }
    state.kind = Kind::unrecorded;
    const std::optional<bool> shown = copiesShown();
    if (!shown)
        return finding;
    if (!*shown)
        return showsNoCopies();
    finding.toRecord = recordFor(*mounts, real, now);
    return finding;
}

FolderDiskState FolderDisk::state() const
{
    return evaluate().state;
}

std::optional<QString> FolderDisk::problem(bool mayRecord)
{
    Finding finding = evaluate();
    if (!finding.state.message.isEmpty())
        return finding.state.message;
    if (mayRecord && finding.toRecord) {
        database_.recordFolderDisk(*finding.toRecord);
        finding.state.kind = FolderDiskState::Kind::fine;
    }
    recorded_ = finding.state.kind == FolderDiskState::Kind::fine;
    required_ = finding.state.kind == FolderDiskState::Kind::fine && finding.state.recorded ? finding.state.recorded
                                                                                            : finding.state.now;
    requiredRecord_.reset();
    if (!recorded_ && required_) {
        try {
            requiredRecord_ = recordFor(MountTable::current(), resolvedFolder(folder_), *required_);
        } catch (const FileSystemError&) {
            required_.reset(); // recordCopyMade() looks again
        }
    }
    return std::nullopt;
}

FileSystemIdentity FolderDisk::require()
{
    if (folder_.isEmpty())
        throw FolderDiskError(name_ + QStringLiteral(" names no folder"));
    if (const std::optional<QString> reason = problem(true))
        throw FolderDiskError(*reason);
    if (!required_)
        throw FolderDiskError(QStringLiteral("The disk of ") + name_ + QStringLiteral("'s folder ") + folder_ +
                              QStringLiteral(" cannot be found"));
    return *required_;
}

void FolderDisk::recordCopyMade()
{
    if (recorded_ || folder_.isEmpty())
        return;
    try {
        const QString real = resolvedFolder(folder_);
        if (!database_.folderDisk(real)) {
            if (requiredRecord_ && requiredRecord_->folder == real)
                database_.recordFolderDisk(*requiredRecord_);
            else
                database_.recordFolderDisk(recordFor(MountTable::current(), real, fileSystemIdentity(real)));
        }
        recorded_ = true;
    } catch (const std::exception&) {
        // The copy stays verified; its receipt lets the next run record the folder's disk.
    }
}

FileSystemIdentity FolderDisk::accept()
{
    const FolderDiskState now = state();
    if (now.kind == FolderDiskState::Kind::notMounted)
        throw FolderDiskError(now.message);
    const QString real = resolvedFolder(folder_);
    const FileSystemIdentity current = fileSystemIdentity(real);
    database_.recordFolderDisk(recordFor(MountTable::current(), real, current));
    recorded_ = true;
    required_ = current;
    return current;
}

bool FolderDisk::heldCopies(KelvarroDatabase& database, const QString& folder)
{
    return database.hasReceiptUnder(folder) || database.hasFolderDisk(folder) ||
           database.hasFolderDisk(resolvedFolder(folder));
}

} // namespace kelvarro
