#pragma once

#include <QString>

#include <optional>

namespace kelvarro {

// The file system an item lies on, told by what outlives a disk being plugged in again: its UUID
// where it has one, else what was mounted and how (a share's address, a FUSE view's folder).
// Never a device number: the kernel hands out another one at every plug-in.
struct FileSystemIdentity {
    QString uuid;   // empty when the file system has none that could be read
    QString source; // the mount's source: "/dev/sdb1", "//nas/photos", "server:/export"
    QString type;   // as the mount table names it: "ext4", "fuseblk", "cifs", "fuse.bindfs"

    // By UUID when both have one; else by source and type.
    bool operator==(const FileSystemIdentity& other) const;

    // The stored form, read back by fromKey: "uuid:<UUID>:<type>" or "mount:<type>:<source>".
    QString key() const;
    static std::optional<FileSystemIdentity> fromKey(const QString& key);

    // What a person reads to know the disk: "exfat disk 1234-ABCD (/dev/sdb1)", "cifs //nas/photos".
    QString description() const;
};

// The file system holding the existing item at `path` (links resolved). Throws FileSystemError
// when the item or its mount cannot be found.
FileSystemIdentity fileSystemIdentity(const QString& path);

} // namespace kelvarro
