#include "platform/MountTable.h"

#include "platform/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kelvarro {
namespace {

// Overlays of overlays are resolved this deep; no real set-up nests further.
constexpr int kMaxLayerDepth = 8;

// The kernel writes a space, tab, line break or backslash in a path as a backslash and three
// octal digits; an overlay's layer list also escapes its separator ':' with a backslash.
QString unescaped(const QByteArray& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 3 < text.size()) {
            const QByteArray digits = text.mid(i + 1, 3);
            bool ok = digits.size() == 3;
            for (const char digit : digits)
                ok = ok && digit >= '0' && digit <= '7';
            if (ok) {
                bytes.append(char(digits.toInt(nullptr, 8)));
                i += 3;
                continue;
            }
        }
        if (c == '\\' && i + 1 < text.size()) {
            bytes.append(text[++i]);
            continue;
        }
        bytes.append(c);
    }
    return QFile::decodeName(bytes);
}

// Splits an overlay's layer list at each ':' that no backslash escapes.
QList<QByteArray> layerList(const QByteArray& value)
{
    QList<QByteArray> layers;
    QByteArray current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            current.append(value[i]);
            current.append(value[++i]);
        } else if (value[i] == ':') {
            layers.append(current);
            current.clear();
        } else {
            current.append(value[i]);
        }
    }
    layers.append(current);
    layers.removeAll(QByteArray());
    return layers;
}

struct ParsedLine {
    int id = 0;
    MountEntry entry;
};

std::optional<ParsedLine> parseLine(const QByteArray& line)
{
    const QList<QByteArray> fields = line.split(' ');
    const qsizetype separator = fields.indexOf("-");
    if (fields.size() < 6 || separator < 6 || separator + 3 > fields.size())
        return std::nullopt;
    ParsedLine parsed;
    bool idOK = false;
    parsed.id = fields[0].toInt(&idOK);
    const QList<QByteArray> device = fields[2].split(':');
    bool majorOK = false;
    bool minorOK = false;
    if (device.size() == 2) {
        parsed.entry.major = device[0].toUInt(&majorOK);
        parsed.entry.minor = device[1].toUInt(&minorOK);
    }
    if (!idOK || !majorOK || !minorOK)
        return std::nullopt;
    parsed.entry.root = unescaped(fields[3]);
    parsed.entry.mountPoint = unescaped(fields[4]);
    parsed.entry.fileSystemType = unescaped(fields[separator + 1]);
    parsed.entry.source = unescaped(fields[separator + 2]);
    if (parsed.entry.fileSystemType == QLatin1String("overlay") && separator + 3 < fields.size()) {
        for (const QByteArray& option : fields[separator + 3].split(',')) {
            if (option.startsWith("lowerdir=") || option.startsWith("lowerdir+=") || option.startsWith("datadir+=")) {
                for (const QByteArray& layer : layerList(option.mid(option.indexOf('=') + 1)))
                    parsed.entry.lowerFolders.append(unescaped(layer));
            } else if (option.startsWith("upperdir=")) {
                parsed.entry.upperFolder = unescaped(option.mid(option.indexOf('=') + 1));
            }
        }
    }
    return parsed;
}

bool isBelowOrAt(const QString& path, const QString& folder)
{
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// `rest` (empty or starting with '/') below `folder`.
QString joined(const QString& folder, const QString& rest)
{
    if (rest.isEmpty())
        return folder;
    return folder == QLatin1String("/") ? rest : folder + rest;
}

// The deepest existing folder or item on the way to `path`, links resolved, and what is left.
std::pair<QString, QString> existingPartOf(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    QString existing = clean;
    for (;;) {
        const QString real = QFileInfo(existing).canonicalFilePath();
        if (!real.isEmpty())
            return {real, clean.mid(existing.size())};
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return {QStringLiteral("/"), clean == QLatin1String("/") ? QString() : clean};
        existing.truncate(slash);
    }
}

// The id of the mount that holds `path` (which exists), as the kernel tells it for an open file.
std::optional<int> mountIDOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const std::optional<int> id = MountTable::mountIDOfDescriptor(fd);
    ::close(fd);
    return id;
}

// The branches of the mergerfs pool at `mountPoint`, as the pool itself tells them: its mount
// source leaves out the part the branches' paths share.
QStringList mergerfsBranches(const QString& mountPoint)
{
    const QByteArray control = QFile::encodeName(mountPoint + QStringLiteral("/.mergerfs"));
    QByteArray value(4096, '\0');
    const ssize_t size = ::getxattr(control.constData(), "user.mergerfs.branches", value.data(), value.size());
    if (size <= 0)
        return {};
    value.truncate(size);
    QStringList branches;
    for (const QByteArray& branch : value.split(':')) {
        const qsizetype mode = branch.lastIndexOf('='); // "=RW", "=NC", "=RO"
        branches.append(QFile::decodeName(mode > 0 ? branch.left(mode) : branch));
    }
    return branches;
}

} // namespace

QStringList MountTable::shownFolders(const MountEntry& mount)
{
    QStringList folders;
    if (!mount.upperFolder.isEmpty())
        folders.append(mount.upperFolder);
    folders += mount.lowerFolders;
    // A FUSE view names the folder it shows as its source (bindfs); a pool its branches.
    if (mount.fileSystemType == QLatin1String("fuse.mergerfs")) {
        folders += mergerfsBranches(mount.mountPoint);
        folders += mount.source.split(QLatin1Char(':'));
    } else if (mount.fileSystemType == QLatin1String("fuse") || mount.fileSystemType == QLatin1String("fuse.bindfs")) {
        folders.append(mount.source);
    }
    QStringList shown;
    for (const QString& folder : folders) {
        const QString clean = QDir::cleanPath(folder);
        // A layer this process cannot reach (an overlay made in another mount namespace) and a
        // source that is no folder here (a device, a share) show nothing here.
        if (QDir::isAbsolutePath(clean) && !shown.contains(clean) && QFileInfo(clean).isDir())
            shown.append(clean);
    }
    return shown;
}

bool PhysicalLocation::liesWithin(const PhysicalLocation& folder) const
{
    return major == folder.major && minor == folder.minor && isBelowOrAt(path, folder.path);
}

MountTable MountTable::current()
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(EIO, QStringLiteral("Could not read the mount table"));
    MountTable table = parse(file.readAll());
    if (table.entries_.isEmpty())
        throw FileSystemError(EIO, QStringLiteral("Could not read the mount table"));
    return table;
}

MountTable MountTable::parse(const QByteArray& mountinfo)
{
    MountTable table;
    for (const QByteArray& line : mountinfo.split('\n')) {
        if (std::optional<ParsedLine> parsed = parseLine(line)) {
            table.ids_.append(parsed->id);
            table.entries_.append(std::move(parsed->entry));
        }
    }
    return table;
}

std::optional<int> MountTable::mountID(const QString& path)
{
    return mountIDOf(path);
}

std::pair<QString, QString> MountTable::existingPart(const QString& path)
{
    return existingPartOf(path);
}

std::optional<int> MountTable::mountIDOfDescriptor(int fd)
{
    QFile info(QStringLiteral("/proc/self/fdinfo/%1").arg(fd));
    if (!info.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : info.readAll().split('\n')) {
        if (line.startsWith("mnt_id:")) {
            bool ok = false;
            const int value = line.mid(7).trimmed().toInt(&ok);
            if (ok)
                return value;
        }
    }
    return std::nullopt;
}

const MountEntry* MountTable::withID(int id) const
{
    const qsizetype index = ids_.lastIndexOf(id);
    return index >= 0 ? &entries_[index] : nullptr;
}

const MountEntry* MountTable::holding(const QString& path) const
{
    // The kernel knows which mount an open item is on; the mount point's text alone cannot tell
    // a mount hidden under a later one.
    if (const std::optional<int> id = mountIDOf(path)) {
        const qsizetype index = ids_.lastIndexOf(*id);
        return index >= 0 ? &entries_[index] : nullptr;
    }
    const MountEntry* best = nullptr;
    for (const MountEntry& entry : entries_) {
        if (isBelowOrAt(path, entry.mountPoint) && (!best || entry.mountPoint.size() >= best->mountPoint.size()))
            best = &entry;
    }
    return best;
}

void MountTable::collect(const QString& path, int depth, QList<PhysicalLocation>& found) const
{
    const auto [existing, missing] = existingPartOf(path);
    const MountEntry* mount = holding(existing);
    if (!mount || !isBelowOrAt(existing, mount->mountPoint))
        throw FileSystemError(ENOENT, QStringLiteral("Could not find the mount that holds ") + existing);
    const QString rest =
        (mount->mountPoint == QLatin1String("/") ? existing : existing.mid(mount->mountPoint.size())) + missing;
    const PhysicalLocation location{mount->major, mount->minor, QDir::cleanPath(joined(mount->root, rest))};
    if (found.contains(location))
        return;
    found.append(location);
    if (depth >= kMaxLayerDepth)
        return;
    // An overlay shows its layers' items at the same place below each layer, a FUSE view the
    // items of the folders it shows.
    const QString inLayer = joined(mount->root, rest);
    for (const QString& layer : shownFolders(*mount))
        collect(QDir::cleanPath(joined(layer, inLayer == QLatin1String("/") ? QString() : inLayer)), depth + 1, found);
}

bool MountTable::isFolderView(const MountEntry& mount)
{
    // fuseblk is a disk's own file system (ntfs-3g); a FUSE file system of a device names the device.
    const bool fuse =
        mount.fileSystemType == QLatin1String("fuse") || mount.fileSystemType.startsWith(QLatin1String("fuse."));
    return fuse && QDir::isAbsolutePath(mount.source) && QFileInfo(mount.source).isDir();
}

const MountEntry* MountTable::behind(const MountEntry& mount) const
{
    const MountEntry* current = &mount;
    for (int depth = 0; depth < kMaxLayerDepth; ++depth) {
        if (!isFolderView(*current))
            return current;
        const QString shown =
            QDir::cleanPath(joined(current->source, current->root == QLatin1String("/") ? QString() : current->root));
        const MountEntry* inner = holding(existingPartOf(shown).first);
        if (!inner || inner == current)
            return nullptr;
        current = inner;
    }
    return nullptr;
}

QString MountTable::placeInShownFolder(const MountEntry& mount, const QString& inMount) const
{
    if (isFolderView(mount))
        return QDir::cleanPath(joined(mount.source, inMount == QLatin1String("/") ? QString() : inMount));
    if (mount.root == QLatin1String("/"))
        return {}; // a file system mounted whole: the disk itself, wherever else it shows too
    // A bind mount of a folder: that folder where its file system shows from a folder above it,
    // the nearest such mount that is not hidden under another.
    const MountEntry* whole = nullptr;
    for (const MountEntry& other : entries_) {
        if (&other == &mount || other.major != mount.major || other.minor != mount.minor || other.root == mount.root ||
            !isBelowOrAt(mount.root, other.root))
            continue;
        if ((!whole || other.root.size() > whole->root.size()) && holding(other.mountPoint) == &other)
            whole = &other;
    }
    if (!whole)
        return {};
    const QString below = whole->root == QLatin1String("/") ? inMount : inMount.mid(whole->root.size());
    return QDir::cleanPath(joined(whole->mountPoint, below));
}

QStringList MountTable::throughViews(const QString& path) const
{
    QStringList places{QDir::cleanPath(path)};
    for (int depth = 0; depth < kMaxLayerDepth; ++depth) {
        const auto [existing, missing] = existingPartOf(places.last());
        const MountEntry* mount = holding(existing);
        if (!mount || !isBelowOrAt(existing, mount->mountPoint))
            break;
        const QString rest =
            (mount->mountPoint == QLatin1String("/") ? existing : existing.mid(mount->mountPoint.size())) + missing;
        const QString next = placeInShownFolder(*mount, QDir::cleanPath(joined(mount->root, rest)));
        if (next.isEmpty() || places.contains(next))
            break;
        places.append(next);
    }
    return places;
}

QList<PhysicalLocation> MountTable::locations(const QString& path) const
{
    QList<PhysicalLocation> found;
    collect(path, 0, found);
    return found;
}

bool MountTable::liesWithin(const QString& path, const QString& folder) const
{
    const QList<PhysicalLocation> places = locations(path);
    const QList<PhysicalLocation> folderPlaces = locations(folder);
    for (const PhysicalLocation& place : places) {
        for (const PhysicalLocation& folderPlace : folderPlaces) {
            if (place.liesWithin(folderPlace))
                return true;
        }
    }
    return false;
}

QList<ListedMount> MountTable::parseFstab(const QByteArray& text, const QString& file)
{
    QList<ListedMount> listed;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.simplified();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3)
            continue;
        // fstab writes a space in a path as \040, as the kernel's table does.
        const QString mountPoint = QDir::cleanPath(unescaped(fields[1]));
        if (!QDir::isAbsolutePath(mountPoint) || fields[2] == "swap")
            continue;
        listed.append({mountPoint, QString::fromUtf8(fields[2]), file});
    }
    return listed;
}

std::optional<ListedMount> MountTable::parseMountUnit(const QByteArray& text, const QString& file)
{
    QString where;
    QString type;
    bool inMount = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inMount = line == "[Mount]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inMount || equals <= 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QString value = QString::fromUtf8(line.mid(equals + 1).trimmed());
        if (key == "Where")
            where = value;
        else if (key == "Type")
            type = value;
    }
    where = QDir::cleanPath(where);
    if (!QDir::isAbsolutePath(where))
        return std::nullopt;
    return ListedMount{where, type, file};
}

QList<ListedMount> MountTable::listedMountPoints()
{
    QList<ListedMount> listed;
    const auto add = [&](const ListedMount& mount) {
        for (const ListedMount& known : std::as_const(listed)) {
            if (known.mountPoint == mount.mountPoint)
                return;
        }
        listed.append(mount);
    };
    const QString fstabPath = QStringLiteral("/etc/fstab");
    QFile fstab(fstabPath);
    if (fstab.open(QIODevice::ReadOnly)) {
        for (const ListedMount& mount : parseFstab(fstab.readAll(), fstabPath))
            add(mount);
    }
    // A unit in an earlier folder stands for every one of its name after it: one masked there (a
    // link to /dev/null) lists nothing.
    QSet<QString> unitNames;
    for (const QString& folder : kMountUnitFolders) {
        const QDir units(folder);
        for (const QString& name :
             units.entryList({QStringLiteral("*.mount")}, QDir::Files | QDir::System, QDir::Name)) {
            if (unitNames.contains(name))
                continue;
            unitNames.insert(name);
            QFile unit(units.filePath(name));
            if (!unit.open(QIODevice::ReadOnly))
                continue;
            if (const std::optional<ListedMount> mount = parseMountUnit(unit.readAll(), unit.fileName()))
                add(*mount);
        }
    }
    return listed;
}

} // namespace kelvarro
