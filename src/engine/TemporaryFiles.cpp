#include "engine/TemporaryFiles.h"

#include "platform/FileSystemError.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QUrl>

#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvarro {
namespace {

const QString kJournalSuffix = QStringLiteral(".journal");
const QLatin1String kPartial(".partial.");
const QLatin1String kPartialMP4(".partial.mp4");
constexpr qsizetype kUuidLength = 36;

bool isUpperCaseUuid(const QString& text)
{
    const std::optional<QUuid> uuid = uuidFromString(text);
    return uuid && uuidString(*uuid) == text;
}

int lockFile(int fd, int operation)
{
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

// Held while a journal is appended to or the leftovers are removed, so no process records a
// folder between another's reading of the journals and its removal of that folder's temporaries.
class SweepLock {
public:
    explicit SweepLock(const QString& folder)
        : fd_(::open(QFile::encodeName(folder + QStringLiteral("/sweep.lock")).constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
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
    int fd_;
};

QStringList journaledFolders(const QString& journalPath)
{
    QFile file(journalPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList folders;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            folders.append(QUrl::fromPercentEncoding(line));
    }
    return folders;
}

QByteArray journalLine(const QString& folder)
{
    return QUrl::toPercentEncoding(folder) + '\n';
}

bool writeLine(int fd, const QByteArray& line)
{
    return ::write(fd, line.constData(), size_t(line.size())) == ssize_t(line.size());
}

// This process's journal: open and locked from keepJournalIn until the process ends.
struct Journal {
    std::mutex mutex;
    QString folder;
    QString path;
    int fd = -1;
    QSet<QString> folders; // recorded by this process

    // A process that ends normally has removed its temporaries: nothing is left to clean after it.
    ~Journal() { close(); }

    // Needs `mutex`. A fresh journal file in `journals`, holding what this process recorded so far.
    void open(const QString& journals)
    {
        createPrivateFolders(journals);
        const QString fresh = journals + QLatin1Char('/') + uuidString(makeUuid()) + kJournalSuffix;
        const QByteArray native = QFile::encodeName(fresh);
        const int opened = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (opened < 0)
            throw FileSystemError(errno, QStringLiteral("Could not create ") + fresh);
        bool written = lockFile(opened, LOCK_EX | LOCK_NB) == 0;
        for (auto recorded = folders.cbegin(); written && recorded != folders.cend(); ++recorded)
            written = writeLine(opened, journalLine(*recorded));
        if (!written) {
            const int error = errno;
            ::close(opened);
            ::unlink(native.constData());
            throw FileSystemError(error, QStringLiteral("Could not write ") + fresh);
        }
        close();
        folder = journals;
        path = fresh;
        fd = opened;
    }

    // Needs `mutex`. Given up while this process lives, the journal names only this process's
    // own temporaries, which remove themselves.
    void close()
    {
        if (fd < 0)
            return;
        ::unlink(QFile::encodeName(path).constData());
        ::close(fd);
        fd = -1;
    }

    // Needs `mutex`. A journal file removed meanwhile (its folder cleared by hand) is made again.
    void append(const QString& recorded)
    {
        if (::access(QFile::encodeName(path).constData(), F_OK) != 0)
            open(folder);
        const SweepLock lock(folder);
        if (!writeLine(fd, journalLine(recorded)))
            throw FileSystemError(errno, QStringLiteral("Could not write ") + path);
        folders.insert(recorded);
    }
};

Journal& journal()
{
    static Journal instance;
    return instance;
}

} // namespace

bool TemporaryFiles::isOwnName(const QString& name)
{
    if (!name.startsWith(QLatin1Char('.')))
        return false;
    // "." NAME ".partial." UUID
    const qsizetype partialAt = name.size() - kUuidLength - kPartial.size();
    if (partialAt > 1 && name.mid(partialAt, kPartial.size()) == kPartial && isUpperCaseUuid(name.right(kUuidLength)))
        return true;
    // "." STEM "." UUID ".partial.mp4"
    if (!name.endsWith(kPartialMP4))
        return false;
    const qsizetype uuidAt = name.size() - kPartialMP4.size() - kUuidLength;
    return uuidAt >= 2 && name.at(uuidAt - 1) == QLatin1Char('.') && isUpperCaseUuid(name.mid(uuidAt, kUuidLength));
}

QString TemporaryFiles::nameFor(const QString& fileName)
{
    return QLatin1Char('.') + fileName + kPartial + uuidString(makeUuid());
}

void TemporaryFiles::keepJournalIn(const QString& folder)
{
    Journal& state = journal();
    const std::lock_guard guard(state.mutex);
    const QString clean = QDir::cleanPath(folder);
    if (state.fd >= 0 && state.folder == clean)
        return;
    QSet<QString> recorded;
    std::swap(recorded, state.folders); // another folder's journal starts empty
    try {
        state.open(clean);
    } catch (const FileSystemError&) {
        std::swap(recorded, state.folders);
        throw;
    }
}

void TemporaryFiles::beforeWritingInto(const QString& folder)
{
    Journal& state = journal();
    const std::lock_guard guard(state.mutex);
    const QString clean = QDir::cleanPath(folder);
    if (state.fd < 0 || state.folders.contains(clean))
        return;
    state.append(clean);
}

void TemporaryFiles::removeLeftovers()
{
    Journal& state = journal();
    const std::lock_guard guard(state.mutex);
    if (state.fd < 0)
        return;
    try {
        if (::access(QFile::encodeName(state.path).constData(), F_OK) != 0)
            state.open(state.folder);
        const SweepLock lock(state.folder);
        struct Ended {
            int fd;
            QString path;
        };
        std::vector<Ended> ended;
        QSet<QString> live = state.folders;
        const QDir folder(state.folder);
        const QStringList journals = folder.entryList({QStringLiteral("*") + kJournalSuffix}, QDir::Files);
        for (const QString& name : journals) {
            const QString path = folder.filePath(name);
            if (path == state.path)
                continue;
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0)
                continue;
            if (lockFile(fd, LOCK_EX | LOCK_NB) == 0) {
                ended.push_back({fd, path});
                continue;
            }
            ::close(fd);
            for (const QString& recorded : journaledFolders(path))
                live.insert(recorded);
        }
        for (const Ended& journalOfEnded : ended) {
            bool adopted = true;
            for (const QString& recorded : journaledFolders(journalOfEnded.path)) {
                if (!live.contains(recorded)) {
                    removeFrom(recorded);
                } else if (!state.folders.contains(recorded)) {
                    // Kept in this journal, so whoever comes after this process removes them.
                    adopted = adopted && writeLine(state.fd, journalLine(recorded));
                    if (adopted)
                        state.folders.insert(recorded);
                }
            }
            if (adopted)
                ::unlink(QFile::encodeName(journalOfEnded.path).constData());
            ::close(journalOfEnded.fd);
        }
    } catch (const FileSystemError&) {
        // Tried again at the next run.
    }
}

int TemporaryFiles::removeFrom(const QString& folder)
{
    DIR* directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory)
        return 0;
    const int fd = ::dirfd(directory);
    int removed = 0;
    while (const dirent* entry = ::readdir(directory)) {
        if (!isOwnName(QFile::decodeName(entry->d_name)))
            continue;
        struct stat status {};
        if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
            ::unlinkat(fd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(directory);
    return removed;
}

} // namespace kelvarro
