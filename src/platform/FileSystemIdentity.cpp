#include "platform/FileSystemIdentity.h"

#include "platform/FileSystemError.h"
#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <blkid.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace kelvarro {
namespace {

// The device node of the block device behind a mount, when there is one: the source itself for
// a FUSE file system on a disk (exfat-fuse, ntfs-3g), else the node the kernel names for the
// mount's device number.
std::optional<QString> deviceNode(const MountEntry& mount)
{
    struct stat status {};
    if (mount.source.startsWith(QLatin1String("/dev/")) &&
        ::stat(QFile::encodeName(mount.source).constData(), &status) == 0 && S_ISBLK(status.st_mode))
        return mount.source;
    if (mount.major == 0)
        return std::nullopt; // a file system without a device: a share, tmpfs, a FUSE view
    QFile uevent(QStringLiteral("/sys/dev/block/%1:%2/uevent").arg(mount.major).arg(mount.minor));
    if (!uevent.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : uevent.readAll().split('\n')) {
        if (line.startsWith("DEVNAME="))
            return QStringLiteral("/dev/") + QFile::decodeName(line.mid(8));
    }
    return std::nullopt;
}

// The UUID udev lists for the device, for users who may not read the device itself.
QString uuidListedFor(dev_t device)
{
    const QDir listing(QStringLiteral("/dev/disk/by-uuid"));
    for (const QString& name : listing.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        struct stat status {};
        if (::stat(QFile::encodeName(listing.filePath(name)).constData(), &status) == 0 && S_ISBLK(status.st_mode) &&
            status.st_rdev == device)
            return name;
    }
    return {};
}

// The UUID in the file system's own superblock, where the device may be read.
QString uuidProbedOn(const QString& node)
{
    blkid_probe probe = blkid_new_probe_from_filename(QFile::encodeName(node).constData());
    if (!probe)
        return {};
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID);
    QString uuid;
    const char* value = nullptr;
    if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "UUID", &value, nullptr) == 0 && value)
        uuid = QString::fromUtf8(value);
    blkid_free_probe(probe);
    return uuid;
}

QString uuidOf(const MountEntry& mount)
{
    const std::optional<QString> node = deviceNode(mount);
    if (!node)
        return {};
    struct stat status {};
    if (::stat(QFile::encodeName(*node).constData(), &status) != 0 || !S_ISBLK(status.st_mode))
        return {};
    const QString listed = uuidListedFor(status.st_rdev);
    return listed.isEmpty() ? uuidProbedOn(*node) : listed;
}

// Whether the bindfs view `mount` shows the folder its source path leads to now. A view started
// over a bare mount point keeps showing that folder once a disk is mounted over it; bindfs passes
// the inode numbers of what it shows through, so the two folders tell. True where that cannot be
// told: another kind of view, or one that numbers its items itself (its top is then number 1).
bool showsItsSourceNow(const MountEntry& mount)
{
    const bool bindfs =
        mount.fileSystemType == QLatin1String("fuse") || mount.fileSystemType == QLatin1String("fuse.bindfs");
    if (!bindfs || mount.root != QLatin1String("/"))
        return true;
    struct stat view {};
    struct stat source {};
    if (::stat(QFile::encodeName(mount.mountPoint).constData(), &view) != 0 ||
        ::stat(QFile::encodeName(mount.source).constData(), &source) != 0)
        return true; // what cannot be read fails where it is used
    return view.st_ino == 1 || view.st_ino == source.st_ino;
}

// The identity of `mount`, with the disk behind it for a view of a folder.
FileSystemIdentity identityOf(const MountTable& mounts, const MountEntry& mount)
{
    FileSystemIdentity identity{uuidOf(mount), mount.source, mount.fileSystemType, nullptr};
    if (MountTable::isFolderView(mount)) {
        const MountEntry* inner = mounts.behind(mount);
        if (!inner)
            throw FileSystemError(ENOENT, QStringLiteral("Could not find the disk behind the view at ") +
                                              mount.mountPoint + QStringLiteral(" of ") + mount.source);
        const MountEntry* view = &mount;
        for (int depth = 0; view && view != inner && MountTable::isFolderView(*view) && depth < 8; ++depth) {
            if (!showsItsSourceNow(*view))
                throw FileSystemError(ESTALE, QStringLiteral("The view at ") + view->mountPoint +
                                                  QStringLiteral(" shows another folder than ") + view->source +
                                                  QStringLiteral(" holds now (mount the view again)"));
            view = mounts.holding(view->source);
        }
        identity.behind = std::make_shared<const FileSystemIdentity>(
            FileSystemIdentity{uuidOf(*inner), inner->source, inner->fileSystemType, nullptr});
    }
    return identity;
}

} // namespace

bool FileSystemIdentity::operator==(const FileSystemIdentity& other) const
{
    // One side without a UUID cannot be shown to be the other's disk.
    const bool same =
        !uuid.isEmpty() || !other.uuid.isEmpty() ? uuid == other.uuid : source == other.source && type == other.type;
    // A record from before views were told by their disk knows none; what the folder's check then
    // asks of the view's source decides.
    if (!same || !behind || !other.behind)
        return same;
    return *behind == *other.behind;
}

QString FileSystemIdentity::key() const
{
    if (!uuid.isEmpty())
        return QStringLiteral("uuid:") + uuid + QLatin1Char(':') + type + QLatin1Char(':') + source;
    return QStringLiteral("mount:") + type + QLatin1Char(':') + source;
}

std::optional<FileSystemIdentity> FileSystemIdentity::fromKey(const QString& key)
{
    // A UUID and a type hold no ':'; a source may.
    if (key.startsWith(QLatin1String("uuid:"))) {
        const QString rest = key.mid(5);
        const qsizetype first = rest.indexOf(QLatin1Char(':'));
        const qsizetype second = first < 0 ? -1 : rest.indexOf(QLatin1Char(':'), first + 1);
        if (first <= 0 || second < 0)
            return std::nullopt;
        return FileSystemIdentity{rest.left(first), rest.mid(second + 1), rest.mid(first + 1, second - first - 1)};
    }
    if (key.startsWith(QLatin1String("mount:"))) {
        const QString rest = key.mid(6);
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            return std::nullopt;
        return FileSystemIdentity{QString(), rest.mid(colon + 1), rest.left(colon)};
    }
    return std::nullopt;
}

QString FileSystemIdentity::description() const
{
    const QString own = uuid.isEmpty()
                            ? type + QLatin1Char(' ') + source
                            : type + QStringLiteral(" disk ") + uuid + QStringLiteral(" (") + source + QLatin1Char(')');
    return behind ? own + QStringLiteral(" on ") + behind->description() : own;
}

FileSystemIdentity fileSystemIdentity(const QString& path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty())
        throw FileSystemError(ENOENT, QStringLiteral("Could not find ") + path);
    const MountTable mounts = MountTable::current();
    const MountEntry* mount = mounts.holding(real);
    if (!mount)
        throw FileSystemError(ENOENT, QStringLiteral("Could not find the mount that holds ") + path);
    return identityOf(mounts, *mount);
}

FileSystemIdentity fileSystemIdentityOf(int fd)
{
    const std::optional<int> id = MountTable::mountIDOfDescriptor(fd);
    if (!id)
        throw FileSystemError(EBADF, QStringLiteral("Could not tell the mount of an open file"));
    const MountTable mounts = MountTable::current();
    const MountEntry* mount = mounts.withID(*id);
    if (!mount)
        throw FileSystemError(ENODEV, QStringLiteral("The disk or share that holds an open file is no longer mounted"));
    return identityOf(mounts, *mount);
}

FileSystemIdentity DiskIdentities::of(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw FileSystemError(errno, QStringLiteral("Could not read an open file's status"));
    const std::optional<int> mount = MountTable::mountIDOfDescriptor(fd);
    if (!mount)
        throw FileSystemError(EBADF, QStringLiteral("Could not tell the mount of an open file"));
    // Both numbers together: the kernel hands each out again once its disk or mount is gone.
    for (const Known& known : known_) {
        if (known.device == status.st_dev && known.mount == *mount)
            return known.identity;
    }
    FileSystemIdentity identity = fileSystemIdentityOf(fd);
    known_.append({static_cast<quint64>(status.st_dev), *mount, identity});
    return identity;
}

} // namespace kelvarro
