#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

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
    // The same for an open descriptor: the mount its item was opened through, wherever that
    // mount is now (a lazily unmounted one is in no table).
    static std::optional<int> mountIDOfDescriptor(int fd);
    // The mount the kernel numbers `id`; null when this table holds none.
    const MountEntry* withID(int id) const;

private:
    void collect(const QString& path, int depth, QList<PhysicalLocation>& found) const;
    // The folders whose items `mount` shows at the same place below itself.
    static QStringList shownFolders(const MountEntry& mount);

    QList<MountEntry> entries_;
    QList<int> ids_; // each entry's mount id, as the kernel numbers mounts
};

} // namespace kelvarro
