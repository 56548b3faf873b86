#include "engine/TemporaryFiles.h"

#include "engine/FileServices.h"
#include "platform/FileSystemError.h"
#include "platform/FileSystemIdentity.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUrl>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvarro {
namespace {

const QString kJournalSuffix = QStringLiteral(".journal");
// A journal is written under this name and locked before it takes its own, so a sweep never
// finds one that is not yet locked.
const QString kUnlockedSuffix = QStringLiteral(".new");
// How long an ending process gives the folder sweeps under way to finish.
constexpr auto kSweepGraceAtExit = std::chrono::milliseconds(100);
const QString kNamePrefix = QStringLiteral("/.partial.");
// In the output field of a claimed name's record (no output name holds a slash): removed only
// while it is an empty file.
const QString kEmptyOnly = QStringLiteral("/empty");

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

// Held while the journals of ended processes are read and taken over, so two processes never take
// over one journal. Only ever tried: a process that finds it held leaves the journals to the
// holder, and nothing is looked up on any other file system while it is held.
class SweepLock {
public:
    explicit SweepLock(const QString& folder)
    {
        fd_ =
            ::open(nativePath(folder + QStringLiteral("/sweep.lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0 && lockFile(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    SweepLock(const SweepLock&) = delete;
    SweepLock& operator=(const SweepLock&) = delete;
    ~SweepLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool isHeld() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct Record {
    std::optional<FileIdentity> identity; // none until the item exists
    QString fileSystem;                   // the key of the file system it was made on; empty in older journals
    QString outputName;                   // a folder's one child
    bool adopted = false;                 // an ended process's, not this one's
};

// One journal line: "- PATH" before the item exists, "DEVICE:INODE[:FILESYSTEM] PATH [OUTPUT]"
// once it does, each field percent-encoded, so no field holds a space, a line break or (the file
// system's key) a colon.
QByteArray journalLine(const QString& path, const Record& record)
{
    QByteArray line("-");
    if (record.identity) {
        line = QByteArray::number(record.identity->device) + ':' + QByteArray::number(record.identity->inode);
        if (!record.fileSystem.isEmpty())
            line += ':' + QUrl::toPercentEncoding(record.fileSystem);
    }
    line += ' ' + QUrl::toPercentEncoding(path);
    if (!record.outputName.isEmpty())
        line += ' ' + QUrl::toPercentEncoding(record.outputName);
    return line + '\n';
}

// The records of a journal, a later line for a path replacing an earlier one. A line cut short
// by a crash (no line break after it) is left out.
QHash<QString, Record> readRecords(int fd)
{
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeLast();
    QHash<QString, Record> records;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 2 || fields.size() > 3 || fields[1].isEmpty())
            continue;
        Record record;
        if (fields[0] != "-") {
            const QList<QByteArray> numbers = fields[0].split(':');
            bool deviceRead = false;
            bool inodeRead = false;
            if (numbers.size() != 2 && numbers.size() != 3)
                continue;
            record.identity = FileIdentity{numbers[0].toULongLong(&deviceRead), numbers[1].toULongLong(&inodeRead)};
            if (!deviceRead || !inodeRead)
                continue;
            if (numbers.size() == 3)
                record.fileSystem = QUrl::fromPercentEncoding(numbers[2]);
        }
        if (fields.size() == 3)
            record.outputName = QUrl::fromPercentEncoding(fields[2]);
        records.insert(QUrl::fromPercentEncoding(fields[1]), record);
    }
    return records;
}

bool writeLine(int fd, const QByteArray& line)
{
    return ::write(fd, line.constData(), size_t(line.size())) == ssize_t(line.size());
}

// Removes a folder made by Temporary::createFolder, the one with `identity`, with its output;
// true when it is gone or holds something else, which then keeps it.
bool removeOutputFolder(const QString& path, const FileIdentity& identity, const QString& outputName)
{
    const QByteArray native = nativePath(path);
    if (!outputName.isEmpty() && !outputName.contains(QLatin1Char('/')) && outputName != QLatin1String("..")) {
        const int folder = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0)
            return errno == ENOENT;
        struct stat status {};
        if (::fstat(folder, &status) != 0 || FileIdentity{quint64(status.st_dev), quint64(status.st_ino)} != identity) {
            ::close(folder);
            return true;
        }
        const QByteArray output = nativePath(outputName);
        if (::fstatat(folder, output.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            ::unlinkat(folder, output.constData(), 0);
        ::close(folder);
    }
    if (::rmdir(native.constData()) == 0)
        return true;
    return errno == ENOENT || errno == ENOTEMPTY || errno == EEXIST;
}

// Where `path` lies, against the file system a record was made on.
enum class Place {
    itsDisk,    // on that file system, known by its UUID
    itsMount,   // on that file system, known by what is mounted there (it has no UUID)
    other,      // on another: the one it was made on is away, another is mounted in its place
    unrecorded, // the record does not tell (an older journal's)
};

Place placeOf(const QString& path, const Record& record)
{
    const std::optional<FileSystemIdentity> recorded = FileSystemIdentity::fromKey(record.fileSystem);
    if (!recorded)
        return Place::unrecorded;
    try {
        if (fileSystemIdentity(path) != *recorded)
            return Place::other;
    } catch (const FileSystemError&) {
        return Place::other;
    }
    return recorded->uuid.isEmpty() ? Place::itsMount : Place::itsDisk;
}

// Removes the item an ended process journalled at `path` when it is still the one it created: on
// a disk known by its UUID, whatever lies at that exact path on that disk, since a disk plugged in
// again keeps its UUID but not its device number, and through FUSE not even its inode numbers;
// elsewhere, the item of the recorded device and inode on the recorded file system. True when
// nothing is left to do: removed, gone, or not ours (another item now at the path, or one whose
// identity was never recorded, which is left alone). False when it should be tried again: the
// path cannot be looked at, its folder is not there or lies on another file system than the one it
// was made on (its disk is away), or the removal failed. May wait as long as the folder's file
// system does.
bool settle(const QString& path, const Record& record)
{
    if (!record.identity)
        return true;
    const QByteArray native = nativePath(path);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0) {
        if (errno == ENOTDIR)
            return true;
        if (errno != ENOENT)
            return false;
        // Moved into place or removed when its folder is there; otherwise the folder is away.
        const QString folderPath = QFileInfo(path).path();
        struct stat folder {};
        if (::lstat(nativePath(folderPath).constData(), &folder) != 0)
            return false;
        return placeOf(folderPath, record) != Place::other;
    }
    const Place place = placeOf(path, record);
    if (place == Place::other)
        return false;
    const FileIdentity identity{quint64(status.st_dev), quint64(status.st_ino)};
    // A claimed final name may by now hold the verified copy renamed over it: only the very
    // placeholder, still empty, is ours to remove, whatever the disk's numbers became.
    if (record.outputName == kEmptyOnly) {
        if (identity != *record.identity || !S_ISREG(status.st_mode) || status.st_size != 0)
            return true;
        return ::unlink(native.constData()) == 0 || errno == ENOENT;
    }
    if (place != Place::itsDisk && identity != *record.identity)
        return true;
    const bool folder = !record.outputName.isEmpty();
    if (!folder && S_ISREG(status.st_mode))
        return ::unlink(native.constData()) == 0 || errno == ENOENT;
    if (folder && S_ISDIR(status.st_mode))
        return removeOutputFolder(path, identity, record.outputName);
    return true;
}

// The key of the file system the folder `path` lies on, where a new item in it will lie; empty when
// it cannot be told. Read before the item is made, so its identity follows its making at once.
QString fileSystemKeyOf(const QString& path)
{
    try {
        return fileSystemIdentity(path).key();
    } catch (const FileSystemError&) {
        return {};
    }
}

// This process's journal: open and locked from keepJournalIn until the process ends.
//
// The leftovers it takes over are removed by folder sweeps, one thread per folder, since a look-up
// in a folder whose file system does not answer (a NAS that stopped) waits until it does, and no
// signal ends that wait. Nothing else ever waits for a sweep: not a run, not the main thread, not
// another sweep; a folder still being swept is left out of later sweeps until its sweep ends. A
// sweep thread may outlive every other; the process ends without it, and what it did not settle
// stays in the journal for the next process.
struct Journal {
    std::mutex mutex;
    std::condition_variable sweepEnded;
    QString folder;
    QString path;
    int fd = -1;
    QHash<QString, Record> records; // this process's live temporaries and adopted leftovers
    qsizetype lines = 0;            // in the journal file
    QSet<QString> sweeping;         // folders whose sweep is under way

    // At the process's end, once the sweeps under way had a moment to finish. A process that
    // ends normally has removed its temporaries; a journal that still names something (adopted
    // leftovers not yet removable) stays for the next process to sweep.
    void close()
    {
        std::unique_lock guard(mutex);
        sweepEnded.wait_for(guard, kSweepGraceAtExit, [this] { return sweeping.isEmpty(); });
        if (fd < 0)
            return;
        if (records.isEmpty())
            ::unlink(nativePath(path).constData());
        ::close(std::exchange(fd, -1));
    }

    // Needs `mutex`. A fresh journal file in `journals` holding every record, replacing this
    // process's earlier journal. It is locked before it takes a journal's name, so no sweep can
    // take it for an ended process's; the earlier one is unlinked before it is unlocked.
    void open(const QString& journals)
    {
        createPrivateFolders(journals);
        const QString fresh = journals + QLatin1Char('/') + uuidString(makeUuid()) + kJournalSuffix;
        const QByteArray unlocked = nativePath(fresh + kUnlockedSuffix);
        const int opened =
            ::open(unlocked.constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (opened < 0)
            throw FileSystemError(errno, QStringLiteral("Could not create ") + fresh);
        bool written = lockFile(opened, LOCK_EX | LOCK_NB) == 0;
        for (auto record = records.cbegin(); written && record != records.cend(); ++record)
            written = writeLine(opened, journalLine(record.key(), record.value()));
        written = written && ::rename(unlocked.constData(), nativePath(fresh).constData()) == 0;
        if (!written) {
            const int error = errno;
            ::unlink(unlocked.constData());
            ::close(opened);
            throw FileSystemError(error, QStringLiteral("Could not write ") + fresh);
        }
        if (fd >= 0) {
            ::unlink(nativePath(path).constData());
            ::close(fd);
        }
        folder = journals;
        path = fresh;
        fd = opened;
        lines = records.size();
    }

    // Needs `mutex`.
    void write(const QString& recorded, const Record& record)
    {
        if (!writeLine(fd, journalLine(recorded, record)))
            throw FileSystemError(errno, QStringLiteral("Could not write ") + path);
        ++lines;
    }

    // Needs `mutex`. Whether the journal file is gone (its folder cleared by hand).
    bool isMissing() const { return fd >= 0 && ::access(nativePath(path).constData(), F_OK) != 0; }

    // Needs `mutex`. Whether the file holds so many lines of finished temporaries that it is
    // worth writing anew.
    bool isWorthRewriting() const { return fd >= 0 && lines > 256 + 2 * records.size(); }

    // Needs `mutex`. Writes the journal anew when that is worth it; the longer one serves as well.
    void compact()
    {
        if (!isWorthRewriting())
            return;
        try {
            open(folder);
        } catch (const FileSystemError&) {
        }
    }

    // Records `recorded` with `record`; false without a journal. Throws FileSystemError.
    bool record(const QString& recorded, const Record& entry)
    {
        const std::lock_guard guard(mutex);
        if (fd < 0)
            return false;
        if (isMissing())
            open(folder);
        write(recorded, entry);
        records.insert(recorded, entry);
        return true;
    }

    // Drops the record of a temporary its owner has finished with.
    void forget(const QString& recorded)
    {
        const std::lock_guard guard(mutex);
        if (records.remove(recorded))
            compact();
    }

    // Takes over what the journals of ended processes in `journals` (other than this process's
    // `own`) name, as leftovers of this process to sweep, and removes those journals. Reads only
    // the journals; leaves them to another process that takes them over meanwhile.
    void adoptEnded(const QString& journals, const QString& own)
    {
        const SweepLock sweep(journals);
        if (!sweep.isHeld())
            return;
        const QDir listing(journals);
        for (const QString& name : listing.entryList({QStringLiteral("*") + kJournalSuffix}, QDir::Files)) {
            const QString ended = listing.filePath(name);
            if (ended == own)
                continue;
            const int endedFd = ::open(nativePath(ended).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (endedFd < 0)
                continue;
            // Locked: its process still lives, and owns everything the journal names. Unlinked
            // once locked: its owner replaced it, or another sweep took it over.
            struct stat status {};
            if (lockFile(endedFd, LOCK_EX | LOCK_NB) != 0 || ::fstat(endedFd, &status) != 0 || status.st_nlink == 0) {
                ::close(endedFd);
                continue;
            }
            QHash<QString, Record> named = readRecords(endedFd);
            // An item whose identity was never recorded is left alone; nothing to look at.
            named.removeIf([](const auto& record) { return !record.value().identity; });
            bool carried = true;
            {
                const std::lock_guard guard(mutex);
                for (auto record = named.begin(); carried && record != named.end(); ++record) {
                    if (records.contains(record.key()))
                        continue;
                    record->adopted = true;
                    try {
                        write(record.key(), *record);
                        records.insert(record.key(), *record);
                    } catch (const FileSystemError&) {
                        carried = false;
                    }
                }
            }
            if (carried)
                ::unlink(nativePath(ended).constData());
            ::close(endedFd);
        }
    }

    // Starts a sweep of every folder that holds adopted leftovers and is not being swept already.
    void startSweeps()
    {
        QHash<QString, QHash<QString, Record>> byFolder;
        {
            const std::lock_guard guard(mutex);
            for (auto record = records.cbegin(); record != records.cend(); ++record) {
                const QString itsFolder = QFileInfo(record.key()).path();
                if (record->adopted && !sweeping.contains(itsFolder))
                    byFolder[itsFolder].insert(record.key(), record.value());
            }
            for (auto entry = byFolder.cbegin(); entry != byFolder.cend(); ++entry)
                sweeping.insert(entry.key());
        }
        for (auto entry = byFolder.cbegin(); entry != byFolder.cend(); ++entry) {
            try {
                std::thread([this, swept = entry.key(), leftovers = entry.value()] {
                    sweep(swept, leftovers);
                }).detach();
            } catch (const std::system_error&) {
                const std::lock_guard guard(mutex);
                sweeping.remove(entry.key());
            }
        }
    }

    // On a sweep thread of its own: removes the leftovers of one folder, then drops the records of
    // those that are settled.
    void sweep(const QString& swept, const QHash<QString, Record>& leftovers)
    {
        QStringList settled;
        for (auto record = leftovers.cbegin(); record != leftovers.cend(); ++record) {
            if (settle(record.key(), record.value()))
                settled.append(record.key());
        }
        const std::lock_guard guard(mutex);
        for (const QString& done : settled) {
            const auto record = records.constFind(done);
            if (record != records.cend() && record->adopted)
                records.erase(record);
        }
        if (fd >= 0)
            compact();
        sweeping.remove(swept);
        sweepEnded.notify_all();
    }
};

// Never destroyed: a sweep thread may still use it while the process ends.
Journal& journal()
{
    static Journal* const instance = new Journal;
    static const struct Closer {
        ~Closer() { instance->close(); }
    } closer;
    return *instance;
}

QString freshPathIn(const QString& folder)
{
    return QDir::cleanPath(folder) + kNamePrefix + uuidString(makeUuid());
}

} // namespace

void TemporaryFiles::keepJournalIn(const QString& folder)
{
    const QString clean = QDir::cleanPath(folder);
    Journal& state = journal();
    const std::lock_guard guard(state.mutex);
    if (state.fd >= 0 && state.folder == clean && !state.isMissing())
        return;
    state.open(clean);
}

void TemporaryFiles::removeLeftovers()
{
    Journal& state = journal();
    QString journals;
    QString own;
    {
        const std::lock_guard guard(state.mutex);
        if (state.fd < 0)
            return;
        try {
            if (state.isMissing())
                state.open(state.folder);
        } catch (const FileSystemError&) {
            return; // tried again at the next call
        }
        journals = state.folder;
        own = state.path;
    }
    state.adoptEnded(journals, own);
    state.startSweeps();
}

bool TemporaryFiles::waitForSweeps(std::chrono::milliseconds limit)
{
    Journal& state = journal();
    std::unique_lock guard(state.mutex);
    return state.sweepEnded.wait_for(guard, limit, [&state] { return state.sweeping.isEmpty(); });
}

namespace {

// Creates the file `path`, never over anything, journalled first by its path and then, once it
// exists, with its identity (and `outputName`'s mark). Returns its descriptor and identity. Throws
// FileSystemError, leaving neither the file nor its record: without its identity it could not be
// told from another file.
std::pair<int, FileIdentity> createJournalledFile(const QString& path, const QString& outputName)
{
    const QString fileSystem = fileSystemKeyOf(QFileInfo(path).path());
    Journal& state = journal();
    const bool journalled = state.record(path, {std::nullopt, fileSystem, outputName, false});
    const QByteArray native = nativePath(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(native.constData());
        }
        if (journalled)
            state.forget(path);
        throw FileSystemError(
            error, (fd < 0 ? QStringLiteral("Could not create file ") : QStringLiteral("Could not inspect ")) + path);
    }
    const FileIdentity identity{quint64(status.st_dev), quint64(status.st_ino)};
    if (journalled)
        state.record(path, {identity, fileSystem, outputName, false});
    return {fd, identity};
}

} // namespace

TemporaryFiles::Temporary TemporaryFiles::Temporary::createFile(const QString& folder)
{
    const QString path = freshPathIn(folder);
    return Temporary(path, {}, createJournalledFile(path, {}).first);
}

TemporaryFiles::Temporary TemporaryFiles::Temporary::createFolder(const QString& folder, const QString& outputName)
{
    const QString path = freshPathIn(folder);
    const QString fileSystem = fileSystemKeyOf(folder);
    Journal& state = journal();
    const bool journalled = state.record(path, {});
    const QByteArray native = nativePath(path);
    if (::mkdir(native.constData(), 0700) != 0) {
        const int error = errno;
        if (journalled)
            state.forget(path);
        throw FileSystemError(error, QStringLiteral("Could not create folder ") + path);
    }
    Temporary temporary(path, outputName, -1);
    struct stat status {};
    if (journalled) {
        if (::lstat(native.constData(), &status) != 0)
            throw FileSystemError(errno, QStringLiteral("Could not inspect ") + path);
        state.record(path,
                     {FileIdentity{quint64(status.st_dev), quint64(status.st_ino)}, fileSystem, outputName, false});
    }
    return temporary;
}

TemporaryFiles::Temporary::Temporary(QString path, QString outputName, int fd)
    : path_(std::move(path)), outputName_(std::move(outputName)), fd_(fd)
{
}

TemporaryFiles::Temporary::Temporary(Temporary&& other) noexcept
    : path_(std::exchange(other.path_, QString())), outputName_(std::exchange(other.outputName_, QString())),
      fd_(std::exchange(other.fd_, -1))
{
}

TemporaryFiles::Temporary::~Temporary()
{
    if (path_.isEmpty())
        return;
    if (fd_ >= 0)
        ::close(fd_);
    if (outputName_.isEmpty()) {
        ::unlink(nativePath(path_).constData());
    } else {
        ::unlink(nativePath(outputPath()).constData());
        ::rmdir(nativePath(path_).constData());
    }
    journal().forget(path_);
}

int TemporaryFiles::Temporary::takeDescriptor()
{
    return std::exchange(fd_, -1);
}

TemporaryFiles::ClaimedName TemporaryFiles::ClaimedName::claim(const QString& path)
{
    const auto [fd, identity] = createJournalledFile(path, kEmptyOnly);
    ::close(fd);
    return ClaimedName(path, identity.device, identity.inode);
}

TemporaryFiles::ClaimedName::ClaimedName(QString path, quint64 device, quint64 inode)
    : path_(std::move(path)), device_(device), inode_(inode)
{
}

TemporaryFiles::ClaimedName::ClaimedName(ClaimedName&& other) noexcept
    : path_(std::exchange(other.path_, QString())), device_(other.device_), inode_(other.inode_)
{
}

TemporaryFiles::ClaimedName::~ClaimedName()
{
    if (path_.isEmpty())
        return;
    const QByteArray native = nativePath(path_);
    struct stat status {};
    if (::lstat(native.constData(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0 &&
        quint64(status.st_dev) == device_ && quint64(status.st_ino) == inode_)
        ::unlink(native.constData());
    journal().forget(path_);
}

void TemporaryFiles::ClaimedName::moveOver(const QString& from)
{
    const QByteArray native = nativePath(path_);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != 0 ||
        quint64(status.st_dev) != device_ || quint64(status.st_ino) != inode_) {
        // Not ours any more: whatever holds the name now stays.
        const QString path = std::exchange(path_, QString());
        journal().forget(path);
        throw FileSystemError(EEXIST, QStringLiteral("Could not move %1 to %2").arg(from, path));
    }
    if (::rename(nativePath(from).constData(), native.constData()) != 0)
        throw FileSystemError(errno, QStringLiteral("Could not move %1 to %2").arg(from, path_));
    // The name holds the moved file now, whose identity is not the one journalled.
    journal().forget(std::exchange(path_, QString()));
}

} // namespace kelvarro
