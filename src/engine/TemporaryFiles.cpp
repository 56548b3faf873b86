#include "engine/TemporaryFiles.h"

#include "engine/FileServices.h"
#include "platform/FileSystemError.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

#include <cerrno>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvarro {
namespace {

const QString kJournalSuffix = QStringLiteral(".journal");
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

// Held while journals are read and their items removed, and while a journal is created, so a
// sweep never takes a journal between its creation and its owner's lock. Taken before the
// journal's mutex wherever both are needed.
class SweepLock {
public:
    explicit SweepLock(const QString& folder)
    {
        createPrivateFolders(folder);
        fd_ =
            ::open(nativePath(folder + QStringLiteral("/sweep.lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
            throw FileSystemError(errno, QStringLiteral("Could not open the temporary-file lock in ") + folder);
        if (lockFile(fd_, LOCK_EX) != 0) {
            const int error = errno;
            ::close(fd_);
            throw FileSystemError(error, QStringLiteral("Could not lock the temporary-file lock in ") + folder);
        }
    }
    SweepLock(const SweepLock&) = delete;
    SweepLock& operator=(const SweepLock&) = delete;
    ~SweepLock() { ::close(fd_); }

private:
    int fd_ = -1;
};

struct Record {
    std::optional<FileIdentity> identity; // none until the item exists
    QString outputName;                   // a folder's one child
    bool adopted = false;                 // an ended process's, not this one's
};

// One journal line: "- PATH" before the item exists, "DEVICE:INODE PATH [OUTPUT]" once it does,
// each field percent-encoded, so no field holds a space or a line break.
QByteArray journalLine(const QString& path, const Record& record)
{
    QByteArray line =
        record.identity ? QByteArray::number(record.identity->device) + ':' + QByteArray::number(record.identity->inode)
                        : QByteArray("-");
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
            if (numbers.size() != 2)
                continue;
            record.identity = FileIdentity{numbers[0].toULongLong(&deviceRead), numbers[1].toULongLong(&inodeRead)};
            if (!deviceRead || !inodeRead)
                continue;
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

// Removes the item an ended process journalled at `path` when it is still the one it created.
// True when nothing is left to do: removed, gone, or not ours (another item now at the path, or
// one whose identity was never recorded, which is left alone). False when it should be tried
// again: the path cannot be looked at or its folder is not there (offline), or the removal failed.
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
        struct stat folder {};
        return ::lstat(nativePath(QFileInfo(path).path()).constData(), &folder) == 0;
    }
    if (FileIdentity{quint64(status.st_dev), quint64(status.st_ino)} != *record.identity)
        return true;
    if (record.outputName == kEmptyOnly && (!S_ISREG(status.st_mode) || status.st_size != 0))
        return true;
    if (S_ISREG(status.st_mode))
        return ::unlink(native.constData()) == 0 || errno == ENOENT;
    if (S_ISDIR(status.st_mode))
        return removeOutputFolder(path, *record.identity, record.outputName);
    return true;
}

// This process's journal: open and locked from keepJournalIn until the process ends.
struct Journal {
    std::mutex mutex;
    QString folder;
    QString path;
    int fd = -1;
    QHash<QString, Record> records; // this process's live temporaries and adopted leftovers
    qsizetype lines = 0;            // in the journal file

    // A process that ends normally has removed its temporaries; a journal that still names
    // something (adopted leftovers not yet removable) stays for the next process to sweep.
    ~Journal()
    {
        if (fd < 0)
            return;
        if (records.isEmpty())
            ::unlink(nativePath(path).constData());
        ::close(fd);
    }

    // Needs the sweep lock of `journals` and `mutex`. A fresh journal file in `journals` holding
    // every record, replacing this process's earlier journal.
    void open(const QString& journals)
    {
        const QString fresh = journals + QLatin1Char('/') + uuidString(makeUuid()) + kJournalSuffix;
        const QByteArray native = nativePath(fresh);
        const int opened =
            ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (opened < 0)
            throw FileSystemError(errno, QStringLiteral("Could not create ") + fresh);
        bool written = lockFile(opened, LOCK_EX | LOCK_NB) == 0;
        for (auto record = records.cbegin(); written && record != records.cend(); ++record)
            written = writeLine(opened, journalLine(record.key(), record.value()));
        if (!written) {
            const int error = errno;
            ::close(opened);
            ::unlink(native.constData());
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

    // Records `recorded` with `record`; false without a journal. Throws FileSystemError.
    bool record(const QString& recorded, const Record& entry)
    {
        std::unique_lock guard(mutex);
        if (fd < 0)
            return false;
        if (isMissing()) {
            const QString journals = folder;
            guard.unlock();
            const SweepLock sweep(journals);
            guard.lock();
            if (fd < 0)
                return false;
            if (isMissing())
                open(folder);
        }
        write(recorded, entry);
        records.insert(recorded, entry);
        return true;
    }

    // Drops the record of a temporary its owner has finished with.
    void forget(const QString& recorded)
    {
        std::unique_lock guard(mutex);
        if (!records.remove(recorded) || !isWorthRewriting())
            return;
        const QString journals = folder;
        guard.unlock();
        try {
            const SweepLock sweep(journals);
            guard.lock();
            if (isWorthRewriting() && folder == journals)
                open(folder);
        } catch (const FileSystemError&) {
            // The longer journal serves as well.
        }
    }
};

Journal& journal()
{
    static Journal instance;
    return instance;
}

QString freshPathIn(const QString& folder)
{
    return QDir::cleanPath(folder) + kNamePrefix + uuidString(makeUuid());
}

} // namespace

void TemporaryFiles::keepJournalIn(const QString& folder)
{
    const QString clean = QDir::cleanPath(folder);
    const SweepLock sweep(clean);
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
    {
        const std::lock_guard guard(state.mutex);
        if (state.fd < 0)
            return;
        journals = state.folder;
    }
    try {
        const SweepLock sweep(journals);
        QString own;
        {
            const std::lock_guard guard(state.mutex);
            if (state.fd < 0 || state.folder != journals)
                return;
            if (state.isMissing())
                state.open(journals);
            own = state.path;
        }
        const QDir folder(journals);
        for (const QString& name : folder.entryList({QStringLiteral("*") + kJournalSuffix}, QDir::Files)) {
            const QString path = folder.filePath(name);
            if (path == own)
                continue;
            const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0)
                continue;
            // Locked: its process still lives, and owns everything the journal names.
            if (lockFile(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                continue;
            }
            QHash<QString, Record> unsettled = readRecords(fd);
            unsettled.removeIf([](const auto& record) { return settle(record.key(), record.value()); });
            bool carried = true;
            {
                const std::lock_guard guard(state.mutex);
                for (auto record = unsettled.begin(); carried && record != unsettled.end(); ++record) {
                    if (state.records.contains(record.key()))
                        continue;
                    record->adopted = true;
                    try {
                        state.write(record.key(), *record);
                        state.records.insert(record.key(), *record);
                    } catch (const FileSystemError&) {
                        carried = false;
                    }
                }
            }
            if (carried)
                ::unlink(nativePath(path).constData());
            ::close(fd);
        }

        // What this process adopted earlier, once more.
        QHash<QString, Record> adopted;
        {
            const std::lock_guard guard(state.mutex);
            for (auto record = state.records.cbegin(); record != state.records.cend(); ++record) {
                if (record->adopted)
                    adopted.insert(record.key(), record.value());
            }
        }
        adopted.removeIf([](const auto& record) { return !settle(record.key(), record.value()); });
        const std::lock_guard guard(state.mutex);
        for (auto record = adopted.cbegin(); record != adopted.cend(); ++record)
            state.records.remove(record.key());
        if (state.isWorthRewriting() && state.folder == journals)
            state.open(journals);
    } catch (const FileSystemError&) {
        // Tried again at the next call.
    }
}

TemporaryFiles::Temporary TemporaryFiles::Temporary::createFile(const QString& folder)
{
    const QString path = freshPathIn(folder);
    Journal& state = journal();
    const bool journalled = state.record(path, {});
    const QByteArray native = nativePath(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        if (journalled)
            state.forget(path);
        throw FileSystemError(error, QStringLiteral("Could not create file ") + path);
    }
    Temporary temporary(path, {}, fd);
    struct stat status {};
    if (journalled) {
        if (::fstat(fd, &status) != 0)
            throw FileSystemError(errno, QStringLiteral("Could not inspect ") + path);
        state.record(path, {FileIdentity{quint64(status.st_dev), quint64(status.st_ino)}, {}, false});
    }
    return temporary;
}

TemporaryFiles::Temporary TemporaryFiles::Temporary::createFolder(const QString& folder, const QString& outputName)
{
    const QString path = freshPathIn(folder);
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
        state.record(path, {FileIdentity{quint64(status.st_dev), quint64(status.st_ino)}, outputName, false});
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
    Journal& state = journal();
    const bool journalled = state.record(path, {std::nullopt, kEmptyOnly, false});
    const QByteArray native = nativePath(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        if (journalled)
            state.forget(path);
        throw FileSystemError(error, QStringLiteral("Could not create file ") + path);
    }
    struct stat status {};
    const bool known = ::fstat(fd, &status) == 0;
    const int error = errno;
    ::close(fd);
    ClaimedName name(path, quint64(status.st_dev), quint64(status.st_ino));
    if (!known) {
        // Without its identity the placeholder cannot be told from another file: it goes at once.
        ::unlink(native.constData());
        name.path_.clear();
        if (journalled)
            state.forget(path);
        throw FileSystemError(error, QStringLiteral("Could not inspect ") + path);
    }
    if (journalled)
        state.record(path, {FileIdentity{name.device_, name.inode_}, kEmptyOnly, false});
    return name;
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
