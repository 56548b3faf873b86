#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace kelvarro {

// The hidden temporary files and folders the engine writes beside final names (atomic copies,
// conversions, folder markers), and the removal of those a killed process left behind.
//
// Every process keeps a journal, locked for as long as the process lives, of the exact paths of
// the temporaries it creates: each path before it is created, and the created item's identity
// (device and inode, and the file system it lies on) right after. A journal whose lock can be
// taken belongs to a process that is gone, and only the items its journal names are removed, each
// only while the item at that path is still the one created there: the same device and inode, or
// the exact path on the same disk by its UUID (a disk plugged in again keeps neither numbers).
// Nothing is ever removed for its name's shape, so a user's file of any name is never touched, and
// what a live process writes is in no ended journal.
namespace TemporaryFiles {

// Keeps this process's journal in `folder` (created, private to its owner), from now on; what this
// process recorded in an earlier journal moves into it. Waits for no other process. Without a
// journal temporaries are still made and removed by their owners, only a crash's leftovers stay.
// Throws FileSystemError.
void keepJournalIn(const QString& folder);

// Takes over what the journals of ended processes name into this process's journal, removes those
// journals, and starts the removal of every leftover so taken over, on a thread per folder; waits
// for none of it, nor for another process sweeping meanwhile (its journals are then left to it).
// A folder that does not answer (a NAS that stopped) holds up only its own sweep, and is left out
// of later calls until that sweep ends. An item that cannot be removed now (its folder offline or
// on another disk, the removal refused) is tried again at each later call, and left in the journal
// at this process's end for the next process. Never fails.
void removeLeftovers();

// Waits until the folder sweeps under way have ended, at most `limit`; whether they have.
bool waitForSweeps(std::chrono::milliseconds limit);

// One temporary of this process: a file or a folder of a fresh fixed-length hidden name in a given
// folder (45 bytes, so it fits beside any final name), recorded in the journal. Removed, and its
// record dropped, when it goes out of scope; what has been moved away by then stays where it went.
class Temporary {
public:
    // A new empty file, created exclusively (no link followed) and left open for writing: take
    // its descriptor with takeDescriptor(). Throws FileSystemError, also when it cannot be
    // journalled: a temporary nobody would know of is not made.
    static Temporary createFile(const QString& folder);
    // A new empty folder for a child process's output. A killed owner's folder goes with its
    // one child named `outputName` (a regular file); anything else in it keeps it. Throws
    // FileSystemError.
    static Temporary createFolder(const QString& folder, const QString& outputName);

    Temporary(Temporary&& other) noexcept;
    Temporary& operator=(Temporary&&) = delete;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary();

    const QString& path() const { return path_; }
    // The path of the output inside a folder made by createFolder.
    QString outputPath() const { return path_ + QLatin1Char('/') + outputName_; }
    // The open descriptor of a file made by createFile; the caller closes it. -1 once taken.
    int takeDescriptor();

private:
    Temporary(QString path, QString outputName, int fd);

    QString path_;       // empty once moved from
    QString outputName_; // empty for a file
    int fd_ = -1;
};

// A final name held by an empty file of ours, for a file system that can neither rename without
// replacing nor make a hard link: the name is claimed exclusively, and a verified copy is renamed
// over the placeholder only while it is still ours. The placeholder is journalled by its exact
// path and identity, marked so that a sweep removes it only while it is empty.
class ClaimedName {
public:
    // Creates an empty file at exactly `path` (exclusively, no link followed). Throws
    // FileSystemError, EEXIST when something is there.
    static ClaimedName claim(const QString& path);

    ClaimedName(ClaimedName&& other) noexcept;
    ClaimedName& operator=(ClaimedName&&) = delete;
    ClaimedName(const ClaimedName&) = delete;
    ClaimedName& operator=(const ClaimedName&) = delete;
    // Removes the placeholder while it is still the empty file made here; anything else at the
    // name is left alone.
    ~ClaimedName();

    // Renames `from` over the placeholder, once it is seen to be still ours (same identity, empty);
    // the name then holds what was at `from`. Throws FileSystemError: EEXIST, leaving everything
    // as found, when something else now holds the name.
    void moveOver(const QString& from);

private:
    ClaimedName(QString path, quint64 device, quint64 inode);

    QString path_; // empty once moved from or moved over
    quint64 device_ = 0;
    quint64 inode_ = 0;
};

} // namespace TemporaryFiles

} // namespace kelvarro
