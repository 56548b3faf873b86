// The journals of temporaries that older releases kept in the support folder, read once to remove
// what their ended processes left, then deleted.

#include "engine/FileServices.h"
#include "engine/TemporaryFiles.h"
#include "platform/CancellationError.h"
#include "platform/FileSystemError.h"
#include "platform/FileSystemIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QUrl>

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvarro {
namespace {

// One journal line: "- PATH" before the item existed, "DEVICE:INODE[:FILESYSTEM] PATH [OUTPUT]"
// once it did, each field percent-encoded. OUTPUT "/empty" marks a claimed name.
struct JournalLine {
    QString path;
    FileIdentity identity;
    std::optional<FileSystemIdentity> fileSystem;
    QString output;
};

// The lines that name an item that was made; a later line for a path replaces an earlier one.
QList<JournalLine> readJournal(int fd)
{
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeLast();
    QMap<QString, std::optional<JournalLine>> byPath;
    for (const QByteArray& line : std::as_const(lines)) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 2 || fields.size() > 3 || fields[1].isEmpty())
            continue;
        const QString path = QUrl::fromPercentEncoding(fields[1]);
        const QList<QByteArray> numbers = fields[0].split(':');
        bool deviceRead = false;
        bool inodeRead = false;
        JournalLine entry{path, {}, std::nullopt, {}};
        if (numbers.size() == 2 || numbers.size() == 3)
            entry.identity = {numbers[0].toULongLong(&deviceRead), numbers[1].toULongLong(&inodeRead)};
        if (!deviceRead || !inodeRead) {
            byPath.insert(path, std::nullopt); // not made yet, or unreadable: left alone
            continue;
        }
        if (numbers.size() == 3)
            entry.fileSystem = FileSystemIdentity::fromKey(QUrl::fromPercentEncoding(numbers[2]));
        if (fields.size() == 3)
            entry.output = QUrl::fromPercentEncoding(fields[2]);
        byPath.insert(path, entry);
    }
    QList<JournalLine> made;
    for (const std::optional<JournalLine>& entry : std::as_const(byPath)) {
        if (entry)
            made.append(*entry);
    }
    return made;
}

// Whether the item at `path`, with `status`, is still the one the line recorded: the same device
// and inode, or, on the very disk it was made on known by its UUID (a disk plugged in again keeps
// neither number), whatever lies at that exact path.
bool isRecordedItem(const JournalLine& line, const struct stat& status)
{
    if (FileIdentity{quint64(status.st_dev), quint64(status.st_ino)} == line.identity)
        return !line.fileSystem || fileSystemIdentity(line.path) == *line.fileSystem;
    return line.fileSystem && !line.fileSystem->uuid.isEmpty() && fileSystemIdentity(line.path) == *line.fileSystem;
}

void removeRecordedItem(const JournalLine& line)
{
    const QByteArray native = QFile::encodeName(line.path);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0 || !isRecordedItem(line, status))
        return;
    if (line.output == QLatin1String("/empty")) {
        if (S_ISREG(status.st_mode) && status.st_size == 0)
            ::unlink(native.constData());
    } else if (line.output.isEmpty()) {
        if (S_ISREG(status.st_mode))
            ::unlink(native.constData());
    } else if (S_ISDIR(status.st_mode) && !line.output.contains(QLatin1Char('/')) &&
               line.output != QLatin1String("..")) {
        const QByteArray output = QFile::encodeName(line.path + QLatin1Char('/') + line.output);
        if (::lstat(output.constData(), &status) == 0 && S_ISREG(status.st_mode))
            ::unlink(output.constData());
        ::rmdir(native.constData()); // anything else in it keeps it
    }
}

} // namespace

void TemporaryFiles::removeOldJournals(const QString& folder, std::stop_token stop)
{
    const QDir journals(folder);
    if (!journals.exists())
        return;
    const QStringList names =
        journals.entryList({QStringLiteral("*.journal"), QStringLiteral("*.journal.new")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QString path = journals.filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Locked: an older release's process still runs and owns what it names.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        const QList<JournalLine> made = readJournal(fd);
        for (const JournalLine& line : made) {
            if (stop.stop_requested()) {
                ::close(fd);
                throw CancellationError();
            }
            try {
                removeRecordedItem(line);
            } catch (const FileSystemError&) {
                // Its disk cannot be told now: left where it is, the safe side.
            }
        }
        ::unlink(QFile::encodeName(path).constData());
        ::close(fd);
    }
    QFile::remove(journals.filePath(QStringLiteral("sweep.lock")));
    QDir().rmdir(folder);
}

} // namespace kelvarro
