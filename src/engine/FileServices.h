#pragma once

#include "platform/FileSystemError.h"
#include "platform/FileSystemIdentity.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

namespace kelvarro {

// Whole-file SHA-256, read in fixed-size chunks so memory stays at one chunk whatever the size.
namespace FileHasher {

// What every caller reads per step: 4 MiB.
inline constexpr qint64 defaultChunkSize = 4 * 1024 * 1024;

// Returns the digest as 64 lower-case hexadecimal digits. `chunkSize` must be positive.
// Throws FileSystemError when the file cannot be opened or read.
QString sha256(const QString& path, qint64 chunkSize = defaultChunkSize);
// The same, looking at `stop` between chunks: throws CancellationError once it is triggered.
QString sha256(const QString& path, std::stop_token stop, qint64 chunkSize = defaultChunkSize);
// The hash of what the disk holds: the file's cached pages are dropped first, so a disk that
// keeps other bytes than it was given shows. Pages not yet written back stay: flush first.
QString sha256FromDisk(const QString& path, std::stop_token stop = {});
// The same for the file open at `fd` (left open), from its start: what was checked about that
// descriptor holds for what is hashed. `path` names it in errors.
QString sha256FromDisk(int fd, const QString& path, std::stop_token stop = {});

} // namespace FileHasher

// Hashes a file while another process writes it from start to end, so the hash is ready moments
// after the writer ends instead of one more full read later. From creation on, a thread of its own
// reads the file at `path` as it grows (chunks of FileHasher::defaultChunkSize), and waits up to
// `wait` whenever it has caught up; nothing needs to be at `path` yet (a writer that renames its
// file into place at the end leaves nothing to follow until then).
class GrowingFileHasher {
public:
    explicit GrowingFileHasher(QString path, std::chrono::milliseconds wait = std::chrono::milliseconds(10));
    // Whether a file of `size` bytes gains from being followed. A small one (up to 1 MiB) is
    // written within moments and hashed afterwards in about the time a thread of its own would
    // take to start and end.
    static bool isWorthFollowing(qint64 size) { return size > 1024 * 1024; }
    GrowingFileHasher(const GrowingFileHasher&) = delete;
    GrowingFileHasher& operator=(const GrowingFileHasher&) = delete;
    // Stops following; what was read is dropped.
    ~GrowingFileHasher();

    // Once the writer has ended: reads what is left and returns the hash of the file now at
    // `path`. The followed bytes count only when the file is still the one followed (same
    // identity) and holds exactly those bytes; otherwise, and when their hash differs from
    // `expected` (a writer that started over may have rewritten bytes already read), the whole
    // file is hashed again with FileHasher::sha256, whose errors this throws. A triggered `stop`
    // ends either read between two chunks with CancellationError. Call at most once.
    QString finish(const std::optional<QString>& expected = std::nullopt, std::stop_token stop = {});

private:
    struct State;

    void follow(std::stop_token stop);

    std::unique_ptr<State> state_;
    std::chrono::milliseconds wait_;
    std::jthread thread_; // last: stopped and joined before the rest goes
};

namespace AtomicFileTransfer {

// Where a copy goes: the destination folder (the archive's, a storage folder's) its path lies
// below, and the disk the copy must be on, when known. The destination folder is opened and
// checked once per copy, and everything below it reached from there (see copyAndVerify).
struct CopyTarget {
    QString root;                           // empty, or not above the copy: the copy's own folder
    std::optional<FileSystemIdentity> disk; // none: whatever disk the folder lies on
    // The folders' disks looked up once each for a run (one copy at a time); none: every time.
    std::shared_ptr<DiskIdentities> identities;
};

// Copies `source` to `destination` through a hidden temporary file beside the destination (see
// TemporaryFiles), sent to the disk as it is written, flushed and read back from the disk before
// it is moved into place, so the destination either does not exist or holds a complete verified
// copy. The destination's folders below `target.root` are made when missing, none through a link.
// With `target.disk`, the destination folder must lie on that disk, and so must the flushed copy
// itself (its descriptor's file system, whatever its path leads to by then): else FolderDiskError,
// naming the folder and both disks, and no copy. An existing destination is never replaced: it is accepted when no hash
// is expected or its hash equals `expectedHash`, otherwise the call fails. Once the copy has its name (or one there is
// accepted), `destination` must lead to it: a folder on the way renamed or replaced by a link meanwhile fails the call
// with FolderDiskError ("The folder … changed while … was copied"). Returns the hash of the file now at
// `destination`. A triggered `stop` ends the copy and its hash between two chunks: nothing is then left of the
// temporary file. Throws EngineError (hash mismatch, carrying the destination's file name), FileSystemError or
// CancellationError.
QString copyAndVerify(const QString& source, const QString& destination, const std::optional<QString>& expectedHash,
                      const CopyTarget& target = {}, std::stop_token stop = {});

struct PlacedCopy {
    QString path; // where the verified copy now is
    QString hash;
};

// Like copyAndVerify, for a destination whose name another file may already hold: the first of
// `destination`, then numberedPath(destination, 2), 3, … that is free gets the copy, unless one
// before it is a regular file with the expected content, which then counts as the copy and stays
// untouched. Anything else at a name (other content, a folder, a link, the source file itself
// under another name) is passed over.
// `stop` as for copyAndVerify, and ends the hash of a file already at a name too. Throws
// EngineError (hash mismatch), FileSystemError or CancellationError.
PlacedCopy copyToFreeName(const QString& source, const QString& destination, const QString& expectedHash,
                          const CopyTarget& target = {}, std::stop_token stop = {});

// The steps of a copy that a test may look in at: its temporary file is on the disk, before it is
// read back; its final name is claimed by a placeholder, before the copy replaces it.
enum class CopyStep { flushed, nameClaimed };

// For tests: `observer` is called with the step and the path of the temporary file or the claimed
// name. An empty one ends that. Set it only while no copy runs.
void observeCopySteps(std::function<void(CopyStep, const QString&)> observer);

// The system calls that send a copy, and the folder it is renamed in, to the disk, so that a test
// can make them fail. A default-made one is the system's own. Set it only while no copy runs.
struct FlushCalls {
    std::function<int(int fd, qint64 offset, qint64 length, unsigned int flags)> syncFileRange;
    std::function<int(int fd)> fsync; // of a copy and of its folder
    std::function<int(int fd, const struct timespec times[2])> futimens;
};
void replaceFlushCalls(FlushCalls calls);

} // namespace AtomicFileTransfer

// The name a different file gets when `path` is taken: "STEM (n).EXT" for "STEM.EXT", "NAME (n)"
// for a name without extension (a leading dot starts a hidden name, not an extension).
QString numberedPath(const QString& path, int number);

// Moves `from` to the first free one of `destination`, numberedPath(destination, 2), 3, …, never
// replacing anything, and returns the path it now has, which must lead to the moved file (else
// FolderDiskError, as for copyAndVerify). Throws FileSystemError.
QString moveToFreeName(const QString& from, const QString& destination);

// Which file an item is: two paths name the same file (through links, hard links or bind mounts)
// exactly when their identities are equal.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The identity of what `path` names, links followed; none when nothing is there or the system
// cannot tell.
std::optional<FileIdentity> fileIdentity(const QString& path);

// Where one folder lies towards another.
enum class FolderPlacement { apart, same, inside, containing };

// Where `folder` lies towards `other`, with links resolved and told both by path and by device and
// inode, so that a link, a second mount or a bind mount of the other folder (or of a folder on the
// way to it) shows. A folder that does not exist is placed by its path alone.
FolderPlacement folderPlacement(const QString& folder, const QString& other);

// Building blocks of the engine's file writers.

// Renames `from` to `to` unless something already exists at `to`, which is left untouched. Where
// the file system can neither rename without replacing nor link, `to` is first claimed by an empty
// placeholder of ours (TemporaryFiles::ClaimedName) that the file then replaces.
// Throws FileSystemError (EEXIST when `to` exists).
void moveWithoutReplacing(const QString& from, const QString& to);

// Whether anything (a file, a folder, a dangling link) exists at `path`. Throws FileSystemError
// when the system cannot tell.
bool somethingExistsAt(const QString& path);

struct ItemAttributes {
    bool isRegularFile = false; // a link, even to a regular file, is not
    qint64 size = 0;
    FileIdentity identity; // of the item itself, a link not followed
};

// The item at `path` itself, a link not followed; none when nothing is there. Throws
// FileSystemError when the system cannot tell.
std::optional<ItemAttributes> itemAttributes(const QString& path);

// Removes the file at a path when it goes out of scope; a file already gone is fine.
class RemoveFileOnExit {
public:
    explicit RemoveFileOnExit(const QString& path);
    RemoveFileOnExit(const RemoveFileOnExit&) = delete;
    RemoveFileOnExit& operator=(const RemoveFileOnExit&) = delete;
    ~RemoveFileOnExit();

private:
    QByteArray path_;
};

} // namespace kelvarro
