#pragma once

#include <QString>

#include <stop_token>

namespace kelvarro {

// The hidden temporary files and folders the engine writes beside final names (atomic copies,
// conversions, folder markers, claimed names), and the removal of those a killed process left.
//
// The record of a temporary lives on the disk that holds it, so it travels with that disk: each
// destination (the archive, a storage folder, the MP4 folder) holds a hidden record folder, and in
// it one record file per process that has temporaries there, opened and locked once by that process
// while it has. A record names its computer (host name and machine id) and its process, and each
// temporary by its path below the destination, on the disk (flushed) before the temporary is made;
// once it names nothing it goes (no file of ours stays open on a disk the user may eject).
// The next run that uses the destination removes what an ended process's record names (temporaries
// only while they bear a temporary's name, claimed names only while they are still empty files),
// then the record. A record of this computer has ended once its lock is free and its process gone;
// one of another computer, whose lock cannot be seen through this computer's mount of a share, once
// it has not been written to for 7 days. An older release's record, which names no computer, is
// taken for this computer's.
namespace TemporaryFiles {

// The name of the record folder in a destination. Every walk of a destination passes it over.
QString recordFolderName();

// Starts a run's use of the destination folder `root`: from now on a temporary below it is recorded
// there, and what ended processes recorded there is removed, now, on the calling thread. Looks at
// `stop` between two items: throws CancellationError once it is triggered, leaving the rest to the
// next run. A folder that cannot be looked at is left for later; nothing else fails.
void use(const QString& root, std::stop_token stop = {});
// The same without the sweep, for a destination a run only marks: nothing there is looked at now.
void recordIn(const QString& root);

// Proves that `root` can hold this process's record, so that a destination that cannot fails
// before anything is copied. Throws FileSystemError.
void requireRecordFolder(const QString& root);

// Removes what an older release's journals in `folder` name, each item only while it is still the
// one recorded there, then the journals and the folder. Meant for the first run of a process:
// looks at `stop` between two items (CancellationError). Nothing else fails.
void removeOldJournals(const QString& folder, std::stop_token stop = {});

// One temporary of this process: a file or a folder of a fresh fixed-length hidden name in a given
// folder (45 bytes, so it fits beside any final name), recorded in the record of the destination
// it lies in: the innermost one in use that holds the folder, else the folder itself. Removed,
// and its record dropped, when it goes out of scope; what has been moved away by then stays.
class Temporary {
public:
    // A new empty file, created exclusively (no link followed) and left open for writing: take
    // its descriptor with takeDescriptor(). Throws FileSystemError, also when it cannot be
    // recorded: a temporary nobody would know of is not made.
    static Temporary createFile(const QString& folder);
    // The same in the open folder `folder` (at `folderPath`), which it is also removed from: what
    // its path leads to later does not matter. The file is open for reading too.
    static Temporary createFileIn(int folder, const QString& folderPath);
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
    Temporary(QString root, QString path, QString outputName, int fd, int folder = -1);

    QString root_;       // the destination whose record names it
    QString path_;       // empty once moved from
    QString outputName_; // empty for a file
    int fd_ = -1;
    int folder_ = -1; // the open folder it lies in, when made in one
};

// A final name held by an empty file of ours, for a file system that can neither rename without
// replacing nor make a hard link: the name is claimed exclusively, and a verified copy is renamed
// over the placeholder only while it is still ours. Recorded like a temporary, and removed after a
// crash only while it is still an empty file.
class ClaimedName {
public:
    // Creates an empty file at exactly `path` (exclusively, no link followed). Throws
    // FileSystemError, EEXIST when something is there.
    static ClaimedName claim(const QString& path);
    // The same for the name `name` in the open folder `folder` (at `path`), where everything
    // later happens too: what the path leads to later does not matter.
    static ClaimedName claimIn(int folder, const QString& name, const QString& path);

    ClaimedName(ClaimedName&& other) noexcept;
    ClaimedName& operator=(ClaimedName&&) = delete;
    ClaimedName(const ClaimedName&) = delete;
    ClaimedName& operator=(const ClaimedName&) = delete;
    // Removes the placeholder while it is still the empty file made here; anything else at the
    // name is left alone.
    ~ClaimedName();

    // Renames `from` (a path, or for claimIn a name in the same folder) over the placeholder, once
    // it is seen to be still ours (same file, empty); the name then holds what was at `from`.
    // Throws FileSystemError: EEXIST, leaving everything as found, when something else now holds
    // the name.
    void moveOver(const QString& from);

private:
    ClaimedName(QString root, QString path, int folder, QByteArray name, quint64 device, quint64 inode);

    // Whether the empty file made here is still at the path.
    bool isStillOurs() const;
    // Drops the record, once nothing of ours is at the path.
    void release();

    QString root_;       // the destination whose record names it
    QString path_;       // empty once moved from or released
    int folder_ = -1;    // the open folder it is claimed in (its own descriptor), or AT_FDCWD
    QByteArray name_;    // in that folder: the name, or with AT_FDCWD the path
    quint64 device_ = 0; // of the placeholder, for this process's own checks only
    quint64 inode_ = 0;
};

} // namespace TemporaryFiles

} // namespace kelvarro
