#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace kelvarro {

// The file system an item lies on, told by what outlives a disk being plugged in again: its UUID
// where it has one, else what was mounted and how (a share's address, a FUSE view's folder).
// Never a device number: the kernel hands out another one at every plug-in. A FUSE view of a
// folder (bindfs) is known by its own type and source and by the disk behind it: the one its
// source folder lies on, views of views followed. The same view over a disk's bare mount point
// shows the disk below.
struct FileSystemIdentity {
    QString uuid;   // empty when the file system has none that could be read
    QString source; // the mount's source: "/dev/sdb1", "//nas/photos", "server:/export"
    QString type;   // as the mount table names it: "ext4", "fuseblk", "cifs", "fuse.bindfs"
    // A folder view's disk, itself no view; null for a disk or share, and where it is not known
    // (an older record).
    std::shared_ptr<const FileSystemIdentity> behind = nullptr;

    // By UUID when both have one; else by source and type; and by the disks behind, when both
    // know one.
    bool operator==(const FileSystemIdentity& other) const;

    // The stored form, read back by fromKey: "uuid:<UUID>:<type>" or "mount:<type>:<source>". It
    // leaves the disk behind out (a stored form of its own: `behind->key()`).
    QString key() const;
    static std::optional<FileSystemIdentity> fromKey(const QString& key);

    // What a person reads to know the disk: "exfat disk 1234-ABCD (/dev/sdb1)", "cifs //nas/photos",
    // "fuse.bindfs /mnt/nas on ext4 disk 1234 (/dev/sdb1)".
    QString description() const;
};

// The file system holding the existing item at `path` (links resolved). Throws FileSystemError
// when the item or its mount cannot be found, or for a view, the mount of the folder it shows.
FileSystemIdentity fileSystemIdentity(const QString& path);

// The file system that holds the item open at `fd`: the mount it was opened through, told by the
// kernel for the descriptor, so what the item is on whatever its path leads to now. Throws
// FileSystemError when that mount is no longer in the mount table (a disk pulled or a share
// unmounted since, even lazily) or the descriptor cannot be read.
FileSystemIdentity fileSystemIdentityOf(int fd);

// The identities one run looks up, each once per device and mount: a run reads many files on few
// disks, and the mount table and the disk's UUID are costly to read for every one.
class DiskIdentities {
public:
    // As fileSystemIdentityOf(fd).
    FileSystemIdentity of(int fd);

private:
    struct Known {
        quint64 device = 0;
        int mount = 0;
        FileSystemIdentity identity;
    };
    QList<Known> known_;
};

} // namespace kelvarro
