#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace kelvarro {

// Where an item really lies: the file system (the device numbers its mounts share) and the path
// inside that file system. A bind mount shows a folder of a file system somewhere else, so two
// paths that look apart may name one place; their locations tell.
struct PhysicalLocation {
    quint32 major = 0;
    quint32 minor = 0;
    QString path; // absolute, inside the file system

    bool operator==(const PhysicalLocation&) const = default;
    // Whether this is `folder` itself or lies below it.
    bool liesWithin(const PhysicalLocation& folder) const;
};

// One line of /proc/self/mountinfo.
struct MountEntry {
    quint32 major = 0;
    quint32 minor = 0;
    QString root;       // the folder of the file system shown at the mount point
    QString mountPoint; // where it shows
    QString fileSystemType;
    QString source;           // what was mounted: a device, a share, a FUSE view's folder
    QStringList lowerFolders; // an overlay's layers, top first
    QString upperFolder;      // an overlay's writable layer, empty when none
};

// A mount point the system is told to mount: a line of /etc/fstab or a systemd mount unit. A disk
// or share listed so (often `noauto`) leaves a bare folder while it is not mounted.
struct ListedMount {
    QString mountPoint;
    QString fileSystemType; // as listed; empty when the unit names none
    QString listedIn;       // the file that lists it

    bool operator==(const ListedMount&) const = default;
};

// The mounts this process sees, read from the kernel's mount table.
class MountTable {
public:
    // Reads /proc/self/mountinfo. Throws FileSystemError when it cannot be read or holds no mount.
    static MountTable current();
    // Parses mountinfo text; lines it cannot read are left out.
    static MountTable parse(const QByteArray& mountinfo);

    const QList<MountEntry>& entries() const { return entries_; }

    // Every place the item at `path` may lie: one through plain and bind mounts; for an item
    // shown by an overlay or a FUSE view of folders (bindfs, a mergerfs pool), the mount's own
    // place and the place in each folder it shows (resolved in turn). Links on the way are
    // resolved first; the part of the path that does not exist yet is carried over as it is.
    QList<PhysicalLocation> locations(const QString& path) const;

    // Whether any place of `path` is `folder`, or lies inside it, in any place of `folder`.
    bool liesWithin(const QString& path, const QString& folder) const;

    // The mount holding the resolved absolute `path`: the one on the longest mount point
    // above it, the last mounted of several on one point. Null when none does.
    const MountEntry* holding(const QString& path) const;

    // The kernel's number of the mount that holds the existing item at `path`; none when the
    // item cannot be opened.
    static std::optional<int> mountID(const QString& path);
    // The deepest existing item on the way to `path`, links resolved ("/" at worst), and the rest
    // as written, from its leading '/' on (empty when all of it exists).
    static std::pair<QString, QString> existingPart(const QString& path);
    // The same for an open descriptor: the mount its item was opened through, wherever that
    // mount is now (a lazily unmounted one is in no table).
    static std::optional<int> mountIDOfDescriptor(int fd);
    // The mount the kernel numbers `id`; null when this table holds none.
    const MountEntry* withID(int id) const;

    // Whether `mount` is a FUSE view of one folder of this machine (bindfs and the like): its source
    // names a folder here. What it shows lies on the disk of that folder, not on the view itself.
    static bool isFolderView(const MountEntry& mount);
    // The mount that holds the folder the FUSE view `mount` shows, views of views followed to a
    // mount that is none; `mount` itself when it is no folder view. Null when the folder's mount
    // cannot be found, or the views lead round in a circle.
    const MountEntry* behind(const MountEntry& mount) const;
    // The item at `path`, then its place in the folder each view shows it from: a FUSE view's
    // source folder, or for a bind mount of a folder the path of that folder where its file system
    // is mounted whole; a view of a view in turn. Links are resolved as for locations(); the part
    // of the path that does not exist yet is carried over.
    QStringList throughViews(const QString& path) const;

    // Every mount point listed in /etc/fstab and in the systemd mount units of
    // kMountUnitFolders (their `Where=`), each once, fstab first. Files that cannot be read list
    // nothing.
    static QList<ListedMount> listedMountPoints();
    static inline const QStringList kMountUnitFolders{
        QStringLiteral("/etc/systemd/system"), QStringLiteral("/run/systemd/system"),
        QStringLiteral("/lib/systemd/system"), QStringLiteral("/usr/lib/systemd/system")};
    // The mount points of fstab text (swap and lines it cannot read left out); of a mount unit's
    // text, none when it names no absolute `Where=`.
    static QList<ListedMount> parseFstab(const QByteArray& text, const QString& file);
    static std::optional<ListedMount> parseMountUnit(const QByteArray& text, const QString& file);

private:
    void collect(const QString& path, int depth, QList<PhysicalLocation>& found) const;
    // The folders whose items `mount` shows at the same place below itself.
    static QStringList shownFolders(const MountEntry& mount);
    // The path, in the folder the view or bind mount `mount` shows, of its item at `inMount` (a path
    // inside its file system, from that file system's top); empty when `mount` shows no folder of
    // this table.
    QString placeInShownFolder(const MountEntry& mount, const QString& inMount) const;

    QList<MountEntry> entries_;
    QList<int> ids_; // each entry's mount id, as the kernel numbers mounts
};

} // namespace kelvarro
