/*
 * Decides whether a folder is the same as, inside or around one of the folders already kept. The
 * checks go from cheap to costly: path texts, then the mount table, and only when both find
 * nothing a marker file written into the folder. Kept folders that are not in use or do not answer
 * are judged by names alone. Answers, the mount table and folders found free of conflict are
 * remembered in the object, so later calls build on earlier ones. The list of kept folders comes
 * from the configured services and the ledger, and a conflict is finally put into words for the
 * user.
 */
#include "engine/PlacementRule.h"

#include "engine/FolderSeparation.h"
#include "model/Configuration.h"
#include "model/ServiceKindFacts.h"
#include "platform/CancellationError.h"
#include "platform/FolderAnswers.h"
#include "storage/Database.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace kelvarro {
namespace {

bool isDigits(const QString& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// `same` is written only when the result is true, and describes the first pair that matched.
bool liesWithinAny(const QList<PhysicalLocation>& places, const QList<PhysicalLocation>& folders, bool* same)
{
    for (const PhysicalLocation& place : places) {
        for (const PhysicalLocation& folder : folders) {
            if (place.liesWithin(folder)) {
                *same = place == folder;
                return true;
            }
        }
    }
    return false;
}

bool liesBelowOrAt(const QString& path, const QString& folder)
{
    // The added slash keeps "/data/photos2" from counting as below "/data/photos". The root
    // already ends in one.
    return path == folder || path.startsWith(folder == QLatin1String("/") ? folder : folder + QLatin1Char('/'));
}

// Where `path` lies towards `other` by their texts alone, neither looked at.
FolderPlacement placementByText(const QString& path, const QString& other)
{
    // Only `other` is cleaned here; `path` must arrive clean, or equal folders would compare as
    // different.
    const QString kept = QDir::cleanPath(other);
    if (path == kept)
        return FolderPlacement::same;
    if (liesBelowOrAt(path, kept))
        return FolderPlacement::inside;
    if (liesBelowOrAt(kept, path))
        return FolderPlacement::containing;
    return FolderPlacement::apart;
}

// Where `folder` lies towards `other` by their paths alone: `folder` as spelled and with its links
// resolved, `other` as spelled, which is all that is known of a folder that is not looked at.
FolderPlacement placementByPath(const QString& folder, const QString& other)
{
    // The resolved path is empty when the folder does not exist, and then only the spelled one is
    // compared.
    for (const QString& path : {QDir::cleanPath(folder), QFileInfo(folder).canonicalFilePath()}) {
        if (path.isEmpty())
            continue;
        if (const FolderPlacement placement = placementByText(path, other); placement != FolderPlacement::apart)
            return placement;
    }
    return FolderPlacement::apart;
}

// The names `places` have where the mounts of their file systems show them, read from the mount
// table alone: a bind mount or an overlay layer of a folder that is not looked at shows here by
// that folder's own name.
QStringList namesOf(const MountTable& mounts, const QList<PhysicalLocation>& places)
{
    QStringList names;
    for (const PhysicalLocation& place : places) {
        for (const MountEntry& mount : mounts.entries()) {
            if (!place.liesWithin(PhysicalLocation{mount.major, mount.minor, mount.root}))
                continue;
            // Swaps the mount's root for its mount point: "/photos/2024" on a mount with root
            // "/photos" at "/mnt/p" leaves "/2024" and becomes "/mnt/p/2024".
            const QString rest = mount.root == QLatin1String("/") ? place.path : place.path.mid(mount.root.size());
            const QString name = QDir::cleanPath(mount.mountPoint + QLatin1Char('/') + rest);
            if (!names.contains(name))
                names.append(name);
        }
    }
    return names;
}

} // namespace

// Kind "Photos", "RAW", "Other" or "Video/Originals".
QString archiveLayoutRoot(const QString& copyFolder)
{
    QStringList parts = QDir::cleanPath(copyFolder).split(QLatin1Char('/'));
    // The leading slash gives an empty first part, so the shortest layout,
    // "/Camera/Photos/2024/05", has exactly five parts.
    if (parts.size() < 5)
        return {};
    const QString month = parts.takeLast();
    const QString year = parts.takeLast();
    if (month.size() != 2 || !isDigits(month) || !isDigits(year))
        return {};
    // This kind takes up two path parts, the others one.
    if (parts.size() >= 2 && parts.last() == QLatin1String("Originals") &&
        parts[parts.size() - 2] == QLatin1String("Video"))
        parts.resize(parts.size() - 2);
    else if (parts.last() == QLatin1String("Photos") || parts.last() == QLatin1String("RAW") ||
             parts.last() == QLatin1String("Other"))
        parts.removeLast();
    else
        return {};
    // "/Video/Originals/2024/05" passes the count above but leaves only the empty first part here,
    // so it is no layout.
    if (parts.size() < 2 || parts.last().isEmpty())
        return {}; // no device folder
    parts.removeLast();
    const QString root = parts.join(QLatin1Char('/'));
    // For "/Camera/Photos/2024/05" only the empty part remains and joins to an empty text, which
    // stands for the root folder and must not be confused with "no layout".
    return root.isEmpty() ? QStringLiteral("/") : root;
}

PlacementRule::PlacementRule(QList<KeptFolder> kept, FolderLooks* looks) : kept_(std::move(kept)), looks_(looks) {}

bool PlacementRule::mayLookAt(const KeptFolder& other)
{
    if (!other.inUse)
        return false;
    // Without a `looks_` every folder in use may be looked at. Only a positive answer is
    // remembered; a folder that did not answer is asked again at the next call.
    if (!looks_ || answered_.contains(other.folder))
        return true;
    if (!looks_->answers(other.folder))
        return false;
    answered_.append(other.folder);
    return true;
}

std::optional<PlacementConflict> PlacementRule::namedConflict(const QString& folder)
{
    // This pass goes over all kept folders before the mount table is used, so a conflict visible
    // from the paths is reported ahead of one that only the mounts reveal.
    for (const KeptFolder& other : kept_) {
        FolderPlacement placement = placementByPath(folder, other.folder);
        if (placement == FolderPlacement::apart && mayLookAt(other))
            placement = folderPlacement(folder, other.folder);
        if (placement != FolderPlacement::apart)
            return PlacementConflict{placement, other};
    }
    // Read once per object; later calls work with the same table, even if mounts have changed
    // since.
    if (!mounts_)
        mounts_ = MountTable::current();
    const QList<PhysicalLocation> places = mounts_->locations(folder);
    std::optional<QStringList> names;
    for (const KeptFolder& other : kept_) {
        if (!mayLookAt(other)) {
            // Built only when the first folder that may not be looked at turns up, then shared by
            // the rest.
            if (!names)
                names = namesOf(*mounts_, places);
            for (const QString& name : *names) {
                if (const FolderPlacement placement = placementByText(name, other.folder);
                    placement != FolderPlacement::apart)
                    return PlacementConflict{placement, other};
            }
            continue;
        }
        if (!QFileInfo::exists(other.folder))
            continue;
        const QList<PhysicalLocation> otherPlaces = mounts_->locations(other.folder);
        bool same = false;
        // Equal places count as lying within each other, so `same` separates the two cases. The
        // reverse test below finds a kept folder inside this one.
        if (liesWithinAny(places, otherPlaces, &same))
            return PlacementConflict{same ? FolderPlacement::same : FolderPlacement::inside, other};
        if (liesWithinAny(otherPlaces, places, &same))
            return PlacementConflict{same ? FolderPlacement::same : FolderPlacement::containing, other};
    }
    return std::nullopt;
}

std::optional<PlacementConflict> PlacementRule::conflict(const QString& folder)
{
    // Comes first because it writes nothing; a marker is made only in a folder that no name or
    // mount speaks against.
    if (std::optional<PlacementConflict> found = namedConflict(folder))
        return found;
    const QString path = QFileInfo(folder).canonicalFilePath();
    const std::optional<int> mount = MountTable::mountID(path);
    for (const Proven& proven : proven_) {
        // Once "/mnt/a" is proven, "/mnt/a/2024" on the same mount needs no marker of its own.
        // Another mount below it may show different storage, and an unknown mount ID proves
        // nothing, so both go on to the marker.
        if (mount && proven.mount == mount && liesBelowOrAt(path, proven.path))
            return std::nullopt;
    }
    QStringList others;
    // Filled in step with `others`, because the sighting gives only an index into that list.
    QList<KeptFolder> looked;
    for (const KeptFolder& other : kept_) {
        if (mayLookAt(other)) {
            others.append(other.folder);
            looked.append(other);
        }
    }
    if (const std::optional<FolderSeparation::Sighting> seen = FolderSeparation::whereMarkerShows(folder, others))
        return PlacementConflict{seen->placement, looked[seen->index]};
    // Reached only when the marker showed nowhere; a conflict or an exception leaves the folder
    // unproven.
    proven_.append({path, mount});
    return std::nullopt;
}

QStringList PlacementRule::ledgerArchiveFolders(KelvarroDatabase& database, const QStringList& configured)
{
    QStringList folders;
    for (const QString& copyFolder : database.archivedCopyFolders()) {
        const QString root = archiveLayoutRoot(copyFolder);
        // A copy folder that does not follow the archive layout stands for itself.
        const QString folder = root.isEmpty() ? QDir::cleanPath(copyFolder) : root;
        if (QDir::isAbsolutePath(folder) && !configured.contains(folder) && !folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

QList<KeptFolder> PlacementRule::keptFolders(KelvarroDatabase& database, const QList<ServiceConfiguration>& services,
                                             const QList<ServiceConfiguration>& others, const FileManager& files)
{
    QList<KeptFolder> kept;
    QStringList archives;
    for (const ServiceConfiguration& service : services) {
        if (service.kind != ServiceKind::localStorage)
            continue;
        const QString folder = destinationFolder(service, files);
        if (folder.isEmpty())
            continue;
        // The index into `archives` also fits `kept`, since up to here both grow together. Two
        // services on one folder share an entry, which is in use as soon as one of them is
        // enabled.
        if (const qsizetype known = archives.indexOf(folder); known >= 0) {
            kept[known].inUse = kept[known].inUse || service.isEnabled;
            continue;
        }
        archives.append(folder);
        kept.append({QStringLiteral("the local archive's folder"), folder, service.isEnabled});
    }
    // Has to follow the loop: `archives` must be complete, or a folder still configured would be
    // listed as a former one too.
    for (const QString& former : ledgerArchiveFolders(database, archives))
        kept.append({QStringLiteral("the former archive folder"), former, false});
    for (const ServiceConfiguration& other : others) {
        if (other.kind == ServiceKind::localStorage || !serviceKindFacts(other.kind).keepsFolderCopies)
            continue;
        const QString folder = destinationFolder(other, files);
        if (!folder.isEmpty())
            kept.append({other.name + QStringLiteral("'s folder"), folder});
    }
    return kept;
}

QString conflictSentence(const QString& subject, const QString& place, bool isCopy, const PlacementConflict& conflict)
{
    const QString& owner = conflict.other.owner;
    const QString other = owner + QLatin1Char(' ') + conflict.other.folder;
    switch (conflict.placement) {
    case FolderPlacement::apart:
        break;
    case FolderPlacement::same:
        // A copy is a thing within the folder, so it "lies in" it where a folder "is" the other
        // one.
        if (isCopy)
            return subject + QStringLiteral(" lies in ") + other;
        // A folder named as the other one is that folder: no need to spell it twice.
        return subject + QStringLiteral(" is ") + (place == conflict.other.folder ? owner : other);
    case FolderPlacement::inside:
        return subject + QStringLiteral(" lies inside ") + other;
    case FolderPlacement::containing:
        // For a copy it is the folder around it, `place`, that contains the other, so the sentence
        // names both.
        if (isCopy)
            return subject + QStringLiteral(" lies in ") + place + QStringLiteral(", which contains ") + other;
        return subject + QStringLiteral(" contains ") + other;
    }
    return subject;
}

} // namespace kelvarro
