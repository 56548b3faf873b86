#pragma once

#include "engine/FileServices.h"
#include "platform/MountTable.h"

#include <QList>
#include <QString>

#include <optional>

namespace kelvarro {

class FileManager;
class FolderLooks;
class KelvarroDatabase;
struct ServiceConfiguration;

// The archive root a copy folder lies below by the archive's layout, ROOT/device/kind/year/month;
// empty when the folder follows it not.
QString archiveLayoutRoot(const QString& copyFolder);

// A folder whose copies another service's copies must keep apart from.
struct KeptFolder {
    QString owner;  // as a message names it: "Archive's folder", "the local archive's folder"
    QString folder; // as destinationFolder spells it
    // Used by the run: an enabled service's folder. One that is not (a switched-off archive, a
    // folder only receipts name) is told apart by the path the configuration or the ledger gives
    // it, and never looked at: a share nobody uses may have stopped answering long ago.
    bool inUse = true;
};

// Where a folder lies towards one kept folder it is not apart from.
struct PlacementConflict {
    FolderPlacement placement = FolderPlacement::same; // same, inside or containing
    KeptFolder other;
};

// The one sentence of a conflict. `subject` names what lies there ("NAS's folder /x", "NAS's copy
// of a.jpg"); `place` is the folder it is (`isCopy` false) or the folder the copy lies in.
QString conflictSentence(const QString& subject, const QString& place, bool isCopy, const PlacementConflict& conflict);

// The one rule of where a required copy may lie, for the catch-up before it writes and the
// deletion before it counts: not in the same place as a kept folder (an archive's, another
// required folder service's), not inside one and not holding one, however either is reached.
// A kept folder in use is looked at once it answers the run's `looks`, when it has them: one that
// does not answer is told apart by its path alone, as one not in use is.
// Told by the path (links resolved, "~" and ".." spelled out, a trailing space kept), by device
// and inode, by the mount table (bind mounts, overlays, FUSE views that name the folders they
// show), and by a marker made in the folder and looked for in each kept folder, in every folder
// below it and in every folder above it, which catches the views the mount table cannot name.
class PlacementRule {
public:
    explicit PlacementRule(QList<KeptFolder> kept, FolderLooks* looks = nullptr);

    // The first kept folder that the existing folder `folder` is not apart from; none when it is
    // apart from all. A folder below one proven apart, on the same mount, needs no marker of its
    // own. Throws FileSystemError when that cannot be told: what cannot be proven apart is not.
    std::optional<PlacementConflict> conflict(const QString& folder);
    // The same told by the path and the mount table alone, without a marker.
    std::optional<PlacementConflict> namedConflict(const QString& folder);

    // The one list of folders a further folder service's copies keep apart from: the folder of every
    // archive service in `services` (enabled or not; in use when enabled), every archive folder the
    // ledger knows copies in (not in use), and the folders of the further folder services `others`.
    static QList<KeptFolder> keptFolders(KelvarroDatabase& database, const QList<ServiceConfiguration>& services,
                                         const QList<ServiceConfiguration>& others, const FileManager& files);

    // The archive folders the ledger knows copies in, configured now or not: the root each copy
    // folder lies below by the archive's layout, or the copy folder itself where it follows none;
    // none of `configured` (folders as destinationFolder spells them) twice.
    static QStringList ledgerArchiveFolders(KelvarroDatabase& database, const QStringList& configured);

private:
    // Whether `other` is in use and answers the run's looks (asked once per rule). Throws
    // CancellationError on the run's stop.
    bool mayLookAt(const KeptFolder& other);

    QList<KeptFolder> kept_;
    FolderLooks* looks_;
    QStringList answered_;
    std::optional<MountTable> mounts_; // read at the first folder that needs it
    struct Proven {
        QString path; // resolved
        std::optional<int> mount;
    };
    QList<Proven> proven_;
};

} // namespace kelvarro
