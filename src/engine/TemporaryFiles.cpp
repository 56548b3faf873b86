#include "engine/TemporaryFiles.h"

#include "platform/CancellationError.h"
#include "platform/FileSystemError.h"
#include "platform/HostName.h"
#include "platform/UniqueDescriptor.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QUrl>

#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvarro {
namespace {

// Plain characters, not QStrings: a run may still make a temporary while the process ends, after
// objects with destructors are gone.
constexpr char kRecordFolder[] = ".quorvel-kelvarro";
constexpr char kRecordSuffix[] = ".record";
constexpr char kNamePrefix[] = ".partial.";

// How long another computer's record must be left untouched before what it names may go: that
// computer's lock cannot be seen from here, so only a record its process stopped writing to long
// ago is taken for an ended one's.
constexpr time_t kOtherComputersPatience = 7 * 24 * 60 * 60;

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

int lockFile(int fd, int operation)
{
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

// What a record names, by the letter its line gives.
enum class Kind : char {
    file = 'f',        // a temporary file
    folder = 'd',      // a temporary folder with one output file in it
    placeholder = 'p', // a claimed final name: ours only while it is an empty file
};

struct Entry {
    Kind kind = Kind::file;
    QString output; // a folder's one child
};

// Who wrote a record: the computer and, on it, the process (told apart from a later one that got
// the same number by the system's boot and the process's start time).
struct Owner {
    ComputerIdentity computer;
    QString bootID;
    qint64 pid = 0;
    quint64 started = 0; // clock ticks after boot
};

QByteArray firstLineOf(const char* path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed() : QByteArray();
}

// When the process `pid` started, in clock ticks after boot; none when there is no such process
// or the system does not tell.
std::optional<quint64> startOf(qint64 pid)
{
    const QByteArray stat = firstLineOf(QByteArray("/proc/" + QByteArray::number(pid) + "/stat").constData());
    // "PID (NAME) STATE …": the name may hold anything but the last ')'; the start time is the
    // 22nd field, the 20th after the name.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    bool read = false;
    const quint64 started = fields.size() > 19 ? fields[19].toULongLong(&read) : 0;
    return read ? std::optional(started) : std::nullopt;
}

Owner thisProcess()
{
    const qint64 pid = ::getpid();
    return {thisComputer(), QString::fromLatin1(firstLineOf("/proc/sys/kernel/random/boot_id")), pid,
            startOf(pid).value_or(0)};
}

// Whether the process that wrote a record of this computer still runs.
bool isRunning(const Owner& owner, const Owner& here)
{
    if (owner.pid <= 0)
        return true; // not a process: never taken for an ended one
    if (owner.bootID != here.bootID)
        return false;
    if (const std::optional<quint64> started = startOf(owner.pid))
        return *started == owner.started;
    return ::kill(pid_t(owner.pid), 0) == 0 || errno == EPERM;
}

// A record is a list of lines, each field percent-encoded, so none holds a space or a line break:
// first "@ HOST MACHINE-ID BOOT-ID PID START", who wrote it; then "+ KIND PATH [OUTPUT]" before an
// item is made, "- PATH" once its owner is done with it. PATH is relative to the destination. An
// older release wrote no "@" line and passes over it.
QByteArray ownerLine(const Owner& owner)
{
    return "@ " + QUrl::toPercentEncoding(owner.computer.hostName) + ' ' +
           QUrl::toPercentEncoding(owner.computer.machineID) + ' ' + QUrl::toPercentEncoding(owner.bootID) + ' ' +
           QByteArray::number(owner.pid) + ' ' + QByteArray::number(owner.started) + '\n';
}

QByteArray madeLine(Kind kind, const QString& relative, const QString& output)
{
    QByteArray line = QByteArray("+ ") + char(kind) + ' ' + QUrl::toPercentEncoding(relative);
    if (!output.isEmpty())
        line += ' ' + QUrl::toPercentEncoding(output);
    return line + '\n';
}

QByteArray doneLine(const QString& relative)
{
    return "- " + QUrl::toPercentEncoding(relative) + '\n';
}

// What a record says.
struct RecordContents {
    bool begun = false;         // it holds a whole line
    std::optional<Owner> owner; // none: an older release's, of this computer
    bool ownerReadable = true;  // false: an "@" line this release cannot read
    QMap<QString, Entry> live;  // the items made and not finished
};

// A line cut short by a crash (no line break after it) is left out: its item was not made yet.
RecordContents readRecord(int fd)
{
    RecordContents record;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return record;
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeLast();
    record.begun = !lines.isEmpty();
    QMap<QString, Entry>& live = record.live;
    for (const QByteArray& line : std::as_const(lines)) {
        const QList<QByteArray> fields = line.split(' ');
        if (!fields.isEmpty() && fields[0] == "@") {
            bool pidRead = false;
            bool startRead = false;
            const qint64 pid = fields.size() == 6 ? fields[4].toLongLong(&pidRead) : 0;
            const quint64 started = fields.size() == 6 ? fields[5].toULongLong(&startRead) : 0;
            record.ownerReadable = pidRead && startRead;
            if (record.ownerReadable)
                record.owner = Owner{{QUrl::fromPercentEncoding(fields[1]), QUrl::fromPercentEncoding(fields[2])},
                                     QUrl::fromPercentEncoding(fields[3]),
                                     pid,
                                     started};
        } else if (fields.size() == 2 && fields[0] == "-") {
            live.remove(QUrl::fromPercentEncoding(fields[1]));
        } else if ((fields.size() == 3 || fields.size() == 4) && fields[0] == "+" && fields[1].size() == 1) {
            const Kind kind = Kind(fields[1][0]);
            if (kind != Kind::file && kind != Kind::folder && kind != Kind::placeholder)
                continue;
            live.insert(QUrl::fromPercentEncoding(fields[2]),
                        {kind, fields.size() == 4 ? QUrl::fromPercentEncoding(fields[3]) : QString()});
        }
    }
    return record;
}

bool untouchedForTheirPatience(const struct stat& status)
{
    return status.st_mtim.tv_sec < std::time(nullptr) - kOtherComputersPatience;
}

// Whether what a record whose lock is free names may go. A lock is seen only on this computer (not
// through another one's mount of a share), so the record says whose it is: this computer's goes
// once its process is gone; another computer's, and one not begun or not readable, once it has
// been left untouched for long.
bool hasEnded(const RecordContents& record, const struct stat& status, const Owner& here)
{
    if (!record.begun || !record.ownerReadable)
        return untouchedForTheirPatience(status);
    if (!record.owner)
        return true;
    if (record.owner->computer != here.computer)
        return untouchedForTheirPatience(status);
    return !isRunning(*record.owner, here);
}

bool isTemporaryName(const QString& name)
{
    return name.startsWith(QLatin1String(kNamePrefix)) &&
           uuidFromString(name.mid(qsizetype(sizeof kNamePrefix) - 1)).has_value();
}

// A single name inside a folder: no slash, not "." or "..".
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

// Opens the folder `relative` (names joined by "/") below the open folder `root`, one folder at a
// time and following no link, so a record can never lead outside its destination. -1 with errno.
int openFolderBelow(int root, const QString& relative)
{
    int folder = ::dup(root);
    for (const QString& name : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (folder < 0)
            break;
        if (!isPlainName(name)) {
            ::close(folder);
            errno = ENOENT;
            return -1;
        }
        const int next =
            ::openat(folder, nativePath(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(folder);
        errno = error;
        folder = next;
    }
    return folder;
}

// Removes one item an ended process recorded, below the open destination folder `root`, when it is
// still what that process made: a temporary by its name, a folder with its output, a claimed name
// while it is an empty file. True when nothing is left to do (removed, gone, or not ours); false
// when it should be tried again (the folder cannot be looked at, the removal failed).
bool settle(int root, const QString& relative, const Entry& entry)
{
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    const QString name = relative.mid(slash + 1);
    if (!isPlainName(name) || (entry.kind != Kind::placeholder && !isTemporaryName(name)))
        return true;
    const UniqueDescriptor folder(openFolderBelow(root, slash < 0 ? QString() : relative.left(slash)));
    if (folder.get() < 0)
        return errno == ENOENT || errno == ENOTDIR || errno == ELOOP;
    const QByteArray native = nativePath(name);
    struct stat status {};
    if (::fstatat(folder.get(), native.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    switch (entry.kind) {
    case Kind::placeholder:
        // The verified copy may have been renamed over it: only an empty file is the placeholder.
        if (!S_ISREG(status.st_mode) || status.st_size != 0)
            return true;
        break;
    case Kind::file:
        if (!S_ISREG(status.st_mode))
            return true;
        break;
    case Kind::folder: {
        if (!S_ISDIR(status.st_mode))
            return true;
        if (isPlainName(entry.output)) {
            const UniqueDescriptor inside(
                ::openat(folder.get(), native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            const QByteArray output = nativePath(entry.output);
            if (inside.get() >= 0 && ::fstatat(inside.get(), output.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(status.st_mode))
                ::unlinkat(inside.get(), output.constData(), 0);
        }
        // Anything else in it keeps it.
        return ::unlinkat(folder.get(), native.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT ||
               errno == ENOTEMPTY || errno == EEXIST;
    }
    }
    return ::unlinkat(folder.get(), native.constData(), 0) == 0 || errno == ENOENT;
}

// The names of the records in the open record folder.
QList<QByteArray> recordNames(int folder)
{
    QList<QByteArray> names;
    const int listing = ::dup(folder);
    DIR* entries = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!entries) {
        if (listing >= 0)
            ::close(listing);
        return names;
    }
    while (const dirent* entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (name.endsWith(kRecordSuffix))
            names.append(name);
    }
    ::closedir(entries);
    return names;
}

bool isOwnRecord(const QByteArray& name);

// Removes what the records of ended processes in the destination `root` name, then those records.
// This process's own records are never opened here: where locks are the system's per-process
// locks (NFS emulates flock so), closing a second descriptor of a record would drop its own lock.
void sweep(const QString& root, const std::stop_token& stop)
{
    const UniqueDescriptor rootFolder(::open(nativePath(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (rootFolder.get() < 0)
        return;
    const UniqueDescriptor records(
        ::openat(rootFolder.get(), kRecordFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (records.get() < 0)
        return;
    const Owner here = thisProcess();
    for (const QByteArray& name : recordNames(records.get())) {
        if (stop.stop_requested())
            throw CancellationError();
        if (isOwnRecord(name))
            continue;
        const UniqueDescriptor record(::openat(records.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        // Locked: its process lives. Unlinked once locked: another run swept it.
        if (record.get() < 0 || lockFile(record.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(record.get(), &status) != 0 ||
            !S_ISREG(status.st_mode) || status.st_nlink == 0)
            continue;
        const RecordContents contents = readRecord(record.get());
        if (!hasEnded(contents, status, here))
            continue;
        bool settled = true;
        const QMap<QString, Entry>& live = contents.live;
        for (auto item = live.cbegin(); item != live.cend(); ++item) {
            if (stop.stop_requested())
                throw CancellationError();
            settled = settle(rootFolder.get(), item.key(), item.value()) && settled;
        }
        // What could not go yet keeps its record for the next run.
        if (settled)
            ::unlinkat(records.get(), name.constData(), 0);
    }
    ::unlinkat(rootFolder.get(), kRecordFolder, AT_REMOVEDIR); // once it holds no record
}

// This process's record in one destination, held (locked) while it names something. A record with
// nothing left in it goes, so that no file stays open on a disk the user may want to eject.
struct OwnRecord {
    int fd = -1;
    QString path;
    qsizetype live = 0; // items recorded as made and not yet done
    // What of its making is not on the disk yet: its name in the record folder, the record
    // folder's name in the destination.
    bool nameUnflushed = true;
    bool folderUnflushed = false;
};

// The destinations this process uses and its records there. Never destroyed: a run may still make
// or drop a temporary while the process ends, and the system closes the records then.
class Records {
public:
    // The destination a new item in `folder` is recorded in: the innermost one in use that holds
    // it, else the folder itself.
    QString rootOf(const QString& folder)
    {
        const std::lock_guard guard(mutex_);
        QString found;
        for (const QString& root : std::as_const(roots_)) {
            const bool holds = folder == root || folder.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + '/');
            if (holds && root.size() > found.size())
                found = root;
        }
        return found.isEmpty() ? folder : found;
    }

    void use(const QString& root)
    {
        const std::lock_guard guard(mutex_);
        if (!roots_.contains(root))
            roots_.append(root);
    }

    // Makes a record in `root` and lets it go again, unless one is held there already. Throws
    // FileSystemError.
    void tryRecordIn(const QString& root)
    {
        const std::lock_guard guard(mutex_);
        recordIn(root);
        releaseIfEmpty(root);
    }

    // Records that the item at `relative` below `root` is about to be made, and sees the record on
    // the disk: a disk pulled or a driver killed after the item is made cannot leave it unnamed.
    // Throws FileSystemError.
    void made(const QString& root, Kind kind, const QString& relative, const QString& output)
    {
        const std::lock_guard guard(mutex_);
        OwnRecord& record = recordIn(root);
        const off_t end = append(record, madeLine(kind, relative, output), root);
        if (!flush(record, root)) {
            const int error = errno;
            (void)::ftruncate(record.fd, end);
            releaseIfEmpty(root);
            throw FileSystemError(error, QStringLiteral("Could not flush the record of temporary files in ") + root);
        }
        ++record.live;
    }

    bool isOwn(const QByteArray& name)
    {
        const std::lock_guard guard(mutex_);
        return names_.contains(name);
    }

    // Records that the item is done with.
    void done(const QString& root, const QString& relative)
    {
        const std::lock_guard guard(mutex_);
        const auto found = records_.find(root);
        if (found == records_.end())
            return;
        OwnRecord& record = found->second;
        --record.live;
        if (releaseIfEmpty(root))
            return;
        try {
            append(record, doneLine(relative), root);
        } catch (const FileSystemError&) {
            // The item is gone or has its final name: a sweep finds nothing of it to remove.
        }
    }

private:
    // Needs `mutex_`. Removes the record in `root` when it names nothing; whether it did.
    bool releaseIfEmpty(const QString& root)
    {
        const auto found = records_.find(root);
        if (found == records_.end() || found->second.live > 0)
            return false;
        ::unlink(nativePath(found->second.path).constData());
        names_.erase(nativePath(QFileInfo(found->second.path).fileName()));
        ::close(found->second.fd);
        // The record folder goes with the last record in it: a run leaves no trace in the folder.
        ::rmdir(nativePath(QFileInfo(found->second.path).path()).constData());
        records_.erase(found);
        return true;
    }

    // Needs `mutex_`. Throws FileSystemError.
    OwnRecord& recordIn(const QString& root)
    {
        const auto found = records_.find(root);
        if (found != records_.end())
            return found->second;
        const QString folderPath = root + QLatin1Char('/') + QLatin1String(kRecordFolder);
        const QByteArray folderName = nativePath(folderPath);
        // Another process may remove the folder with its last record meanwhile (ENOENT): made again.
        for (int attempt = 1;; ++attempt) {
            const bool last = attempt == kAttempts;
            const bool madeFolder = ::mkdir(folderName.constData(), 0777) == 0;
            if (!madeFolder && errno != EEXIST)
                throw FileSystemError(errno, QStringLiteral("Could not create folder ") + folderPath);
            const UniqueDescriptor folder(
                ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (folder.get() < 0) {
                if (errno == ENOENT && !last)
                    continue;
                throw FileSystemError(errno, QStringLiteral("Could not open ") + folderPath);
            }
            const QString name = uuidString(makeUuid()) + QLatin1String(kRecordSuffix);
            const QByteArray native = nativePath(name);
            // Known as this process's own before it exists, so no sweep of this process opens it.
            names_.insert(native);
            const int fd = ::openat(folder.get(), native.constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0) {
                const int error = errno;
                names_.erase(native);
                if (error == ENOENT && !last)
                    continue;
                throw FileSystemError(error, QStringLiteral("Could not create ") + folderPath + '/' + name);
            }
            OwnRecord record{fd, folderPath + QLatin1Char('/') + name, 0, true, madeFolder};
            struct stat status {};
            if (lockFile(fd, LOCK_EX) != 0 || ::fstat(fd, &status) != 0) {
                const int error = errno;
                drop(folder.get(), record);
                throw FileSystemError(error, QStringLiteral("Could not lock ") + record.path);
            }
            // A sweep (of an older release) that took it for an ended process's between its making
            // and its lock has removed it: a fresh one is made.
            if (status.st_nlink == 0) {
                drop(folder.get(), record);
                continue;
            }
            try {
                append(record, ownerLine(thisProcess()), root);
            } catch (const FileSystemError&) {
                drop(folder.get(), record);
                throw;
            }
            return records_[root] = record;
        }
    }

    // Needs `mutex_`. Removes a record being made.
    void drop(int folder, const OwnRecord& record)
    {
        const QByteArray name = nativePath(QFileInfo(record.path).fileName());
        ::unlinkat(folder, name.constData(), 0);
        names_.erase(name);
        ::close(record.fd);
    }

    // Needs `mutex_`. Sends what the record holds to the disk, and the first time its name and
    // that of a record folder it made. False with errno when the disk did not take it.
    static bool flush(OwnRecord& record, const QString& root)
    {
        if (::fdatasync(record.fd) != 0)
            return false;
        if (record.nameUnflushed) {
            if (!flushFolder(QFileInfo(record.path).path()))
                return false;
            record.nameUnflushed = false;
        }
        if (record.folderUnflushed) {
            if (!flushFolder(root))
                return false;
            record.folderUnflushed = false;
        }
        return true;
    }

    // A file system that keeps no folders to flush says EINVAL; its names are as lasting as it
    // makes them.
    static bool flushFolder(const QString& path)
    {
        const UniqueDescriptor folder(::open(nativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return folder.get() >= 0 && (::fsync(folder.get()) == 0 || errno == EINVAL);
    }

    // Needs `mutex_`. A line that cannot be written whole is taken back, so the next one starts a
    // line of its own. Returns where the line starts.
    static off_t append(const OwnRecord& record, const QByteArray& line, const QString& root)
    {
        const off_t end = ::lseek(record.fd, 0, SEEK_END);
        if (::write(record.fd, line.constData(), size_t(line.size())) == ssize_t(line.size()))
            return end;
        const int error = errno;
        if (end >= 0)
            (void)::ftruncate(record.fd, end);
        throw FileSystemError(error == 0 ? ENOSPC : error,
                              QStringLiteral("Could not write the record of temporary files in ") + root);
    }

    // Tries at making a record while other processes remove the folder it goes in.
    static constexpr int kAttempts = 100;

    std::mutex mutex_;
    QStringList roots_;                    // in use by this process's runs
    std::map<QString, OwnRecord> records_; // by destination
    std::set<QByteArray> names_;           // of those records, and of those being made
};

Records& records()
{
    static Records* const instance = new Records;
    return *instance;
}

bool isOwnRecord(const QByteArray& name)
{
    return records().isOwn(name);
}

// `path` as a record names it: relative to the destination `root` that holds it.
QString below(const QString& root, const QString& path)
{
    return path.mid(root.endsWith(QLatin1Char('/')) ? root.size() : root.size() + 1);
}

// The destination `path` is recorded in, and the path below it.
std::pair<QString, QString> placeOf(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    const QString root = records().rootOf(QFileInfo(clean).path());
    return {root, below(root, clean)};
}

QString freshPathIn(const QString& folder)
{
    return QDir::cleanPath(folder) + QLatin1Char('/') + QLatin1String(kNamePrefix) + uuidString(makeUuid());
}

} // namespace

QString TemporaryFiles::recordFolderName()
{
    return QString::fromLatin1(kRecordFolder);
}

void TemporaryFiles::use(const QString& root, std::stop_token stop)
{
    if (root.isEmpty())
        return;
    const QString clean = QDir::cleanPath(root);
    records().use(clean);
    sweep(clean, stop);
}

void TemporaryFiles::recordIn(const QString& root)
{
    if (!root.isEmpty())
        records().use(QDir::cleanPath(root));
}

void TemporaryFiles::requireRecordFolder(const QString& root)
{
    records().tryRecordIn(QDir::cleanPath(root));
}

TemporaryFiles::Temporary TemporaryFiles::Temporary::createFile(const QString& folder)
{
    const QString path = freshPathIn(folder);
    const auto [root, relative] = placeOf(path);
    records().made(root, Kind::file, relative, {});
    const int fd = ::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        records().done(root, relative);
        throw FileSystemError(error, QStringLiteral("Could not create file ") + path);
    }
    return Temporary(root, path, {}, fd);
}

TemporaryFiles::Temporary TemporaryFiles::Temporary::createFileIn(int folder, const QString& folderPath)
{
    const QString path = freshPathIn(folderPath);
    const QString name = QFileInfo(path).fileName();
    const auto [root, relative] = placeOf(path);
    records().made(root, Kind::file, relative, {});
    const int fd =
        ::openat(folder, nativePath(name).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    const int kept = fd < 0 ? -1 : ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || kept < 0) {
        const int error = errno;
        if (fd >= 0) {
            ::unlinkat(folder, nativePath(name).constData(), 0);
            ::close(fd);
        }
        records().done(root, relative);
        throw FileSystemError(error, QStringLiteral("Could not create file ") + path);
    }
    return Temporary(root, path, {}, fd, kept);
}

TemporaryFiles::Temporary TemporaryFiles::Temporary::createFolder(const QString& folder, const QString& outputName)
{
    const QString path = freshPathIn(folder);
    const auto [root, relative] = placeOf(path);
    records().made(root, Kind::folder, relative, outputName);
    if (::mkdir(nativePath(path).constData(), 0700) != 0) {
        const int error = errno;
        records().done(root, relative);
        throw FileSystemError(error, QStringLiteral("Could not create folder ") + path);
    }
    return Temporary(root, path, outputName, -1);
}

TemporaryFiles::Temporary::Temporary(QString root, QString path, QString outputName, int fd, int folder)
    : root_(std::move(root)), path_(std::move(path)), outputName_(std::move(outputName)), fd_(fd), folder_(folder)
{
}

TemporaryFiles::Temporary::Temporary(Temporary&& other) noexcept
    : root_(std::move(other.root_)), path_(std::exchange(other.path_, QString())),
      outputName_(std::exchange(other.outputName_, QString())), fd_(std::exchange(other.fd_, -1)),
      folder_(std::exchange(other.folder_, -1))
{
}

TemporaryFiles::Temporary::~Temporary()
{
    if (path_.isEmpty())
        return;
    if (fd_ >= 0)
        ::close(fd_);
    if (folder_ >= 0) {
        ::unlinkat(folder_, nativePath(QFileInfo(path_).fileName()).constData(), 0);
        ::close(folder_);
    } else if (outputName_.isEmpty()) {
        ::unlink(nativePath(path_).constData());
    } else {
        ::unlink(nativePath(outputPath()).constData());
        ::rmdir(nativePath(path_).constData());
    }
    records().done(root_, below(root_, path_));
}

int TemporaryFiles::Temporary::takeDescriptor()
{
    return std::exchange(fd_, -1);
}

TemporaryFiles::ClaimedName TemporaryFiles::ClaimedName::claim(const QString& path)
{
    return claimIn(AT_FDCWD, QDir::cleanPath(path), path);
}

TemporaryFiles::ClaimedName TemporaryFiles::ClaimedName::claimIn(int folder, const QString& name, const QString& path)
{
    const auto [root, relative] = placeOf(path);
    records().made(root, Kind::placeholder, relative, {});
    const QByteArray native = nativePath(name);
    const int fd = ::openat(folder, native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    const int kept = folder == AT_FDCWD || fd < 0 ? folder : ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    struct stat status {};
    if (fd < 0 || kept == -1 || ::fstat(fd, &status) != 0) {
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
            ::unlinkat(folder, native.constData(), 0);
        }
        if (kept >= 0 && kept != folder)
            ::close(kept);
        records().done(root, relative);
        throw FileSystemError(error, QStringLiteral("Could not create file ") + path);
    }
    ::close(fd);
    return ClaimedName(root, QDir::cleanPath(path), kept, native, quint64(status.st_dev), quint64(status.st_ino));
}

TemporaryFiles::ClaimedName::ClaimedName(QString root, QString path, int folder, QByteArray name, quint64 device,
                                         quint64 inode)
    : root_(std::move(root)), path_(std::move(path)), folder_(folder), name_(std::move(name)), device_(device),
      inode_(inode)
{
}

TemporaryFiles::ClaimedName::ClaimedName(ClaimedName&& other) noexcept
    : root_(std::move(other.root_)), path_(std::exchange(other.path_, QString())),
      folder_(std::exchange(other.folder_, -1)), name_(std::move(other.name_)), device_(other.device_),
      inode_(other.inode_)
{
}

TemporaryFiles::ClaimedName::~ClaimedName()
{
    if (!path_.isEmpty()) {
        if (isStillOurs())
            ::unlinkat(folder_, name_.constData(), 0);
        release();
    }
    if (folder_ >= 0)
        ::close(folder_);
}

bool TemporaryFiles::ClaimedName::isStillOurs() const
{
    struct stat status {};
    return ::fstatat(folder_, name_.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
           status.st_size == 0 && quint64(status.st_dev) == device_ && quint64(status.st_ino) == inode_;
}

void TemporaryFiles::ClaimedName::release()
{
    const QString path = std::exchange(path_, QString());
    records().done(root_, below(root_, path));
}

void TemporaryFiles::ClaimedName::moveOver(const QString& from)
{
    if (!isStillOurs()) {
        // Not ours any more: whatever holds the name now stays.
        const QString path = path_;
        release();
        throw FileSystemError(EEXIST, QStringLiteral("Could not move %1 to %2").arg(from, path));
    }
    if (::renameat(folder_, nativePath(from).constData(), folder_, name_.constData()) != 0)
        throw FileSystemError(errno, QStringLiteral("Could not move %1 to %2").arg(from, path_));
    // The name holds the moved file now.
    release();
}

} // namespace kelvarro
