#include "engine/FileServices.h"

#include "engine/FolderDisk.h"
#include "engine/TemporaryFiles.h"
#include "model/EngineRecords.h"
#include "platform/CancellationError.h"
#include "platform/FileSystemError.h"
#include "platform/FileSystemIdentity.h"
#include "platform/MountTable.h"
#include "platform/UniqueDescriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvarro {

namespace {

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

// Reads errno before anything else can change it.
[[noreturn]] void failWithErrno(const QString& action, const QString& path)
{
    const int error = errno;
    throw FileSystemError(error, action + QLatin1Char(' ') + path);
}

UniqueDescriptor openForReading(const QString& path)
{
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        failWithErrno(QStringLiteral("Could not open"), path);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return UniqueDescriptor(fd);
}

// A read buffer of up to `chunkSize` bytes, no larger than a file of `fileSize` needs, left
// uninitialized: a buffer the size of a small file costs next to nothing, where a whole chunk
// would be fresh memory to clear and fault in on every call.
class ReadBuffer {
public:
    ReadBuffer(qint64 fileSize, qint64 chunkSize)
    {
        constexpr qint64 kSmallest = 64 * 1024; // room for a file that grows while it is read
        size_ = size_t(std::min(chunkSize, std::max(fileSize, kSmallest)));
        data_ = std::make_unique_for_overwrite<unsigned char[]>(size_);
    }

    unsigned char* data() const { return data_.get(); }
    size_t size() const { return size_; }

private:
    size_t size_;
    std::unique_ptr<unsigned char[]> data_;
};

// Returns the bytes read, 0 at the end of the file.
size_t readChunk(const UniqueDescriptor& file, const ReadBuffer& buffer, const QString& path)
{
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
        if (count >= 0)
            return static_cast<size_t>(count);
        if (errno != EINTR)
            failWithErrno(QStringLiteral("Could not read"), path);
    }
}

void writeAll(const UniqueDescriptor& file, const unsigned char* data, size_t size, const QString& path)
{
    while (size > 0) {
        const ssize_t count = ::write(file.get(), data, size);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            failWithErrno(QStringLiteral("Could not write"), path);
        }
        data += count;
        size -= static_cast<size_t>(count);
    }
}

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

DigestContext newSha256()
{
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    return context;
}

void feed(const DigestContext& context, const unsigned char* data, size_t size)
{
    if (EVP_DigestUpdate(context.get(), data, size) != 1)
        throw std::runtime_error("SHA-256 computation failed");
}

// Ends the computation: 64 lower-case hexadecimal digits.
QString hexDigest(const DigestContext& context)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        throw std::runtime_error("SHA-256 computation failed");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex());
}

// The hash of what `file` reads from where it stands to its end.
QString hashOpenFile(const UniqueDescriptor& file, const QString& path, const std::stop_token& stop, qint64 chunkSize)
{
    const DigestContext context = newSha256();
    struct stat status {};
    const ReadBuffer buffer(::fstat(file.get(), &status) == 0 ? qint64(status.st_size) : chunkSize, chunkSize);
    while (const size_t count = readChunk(file, buffer, path)) {
        if (stop.stop_requested())
            throw CancellationError();
        feed(context, buffer.data(), count);
    }
    return hexDigest(context);
}

// The test seams below are never destroyed: a copy may still run on another thread while the
// process ends.
AtomicFileTransfer::FlushCalls& flushCalls()
{
    static auto* const calls = new AtomicFileTransfer::FlushCalls;
    return *calls;
}

int syncRange(int fd, qint64 offset, qint64 length, unsigned int flags)
{
    const auto& call = flushCalls().syncFileRange;
    return call ? call(fd, offset, length, flags) : ::sync_file_range(fd, offset, length, flags);
}

int flushDescriptor(int fd)
{
    const auto& call = flushCalls().fsync;
    return call ? call(fd) : ::fsync(fd);
}

int setTimes(int fd, const timespec times[2])
{
    const auto& call = flushCalls().futimens;
    return call ? call(fd, times) : ::futimens(fd, times);
}

// Keeps what a copy has written but the disk not yet taken to a fraction of a second of the disk's
// writing, so the last flush, which no stop request cuts short, is short as well: each step is
// sent to the disk once written, and the step before it waited for before the copy goes on.
class WriteBehind {
public:
    explicit WriteBehind(int fd) : fd_(fd), start_(std::chrono::steady_clock::now()) {}

    // How many bytes to write before the next wrote().
    qint64 step() const { return step_; }

    // After the first `end` bytes of the file are written.
    void wrote(qint64 end, const QString& path)
    {
        if (!works_ || end <= sent_)
            return;
        if (!rangeDone(sent_, end - sent_, SYNC_FILE_RANGE_WRITE, path))
            return;
        if (sent_ > waited_) {
            constexpr unsigned int kWait =
                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
            if (!rangeDone(waited_, sent_ - waited_, kWait, path))
                return;
            waited_ = sent_;
            adapt();
        }
        sent_ = end;
    }

private:
    static constexpr qint64 kMiB = 1024 * 1024;
    static constexpr qint64 kSmallestStep = kMiB;
    static constexpr qint64 kLargestStep = 32 * kMiB;
    static constexpr int kStepsPerSecond = 8;

    // False when this system does not take the call (the final flush does all then); throws when
    // the disk failed to take the bytes. The arguments are always valid, so only the first call
    // can be refused as such (no such call, or none for this file system). A later error is the
    // disk's, whatever its number: a write-back error reported here is not reported again to the
    // final fsync, so taking it for "not supported" would count a copy the disk never took.
    bool rangeDone(qint64 offset, qint64 length, unsigned int flags, const QString& path)
    {
        int result;
        do {
            result = syncRange(fd_, offset, length, flags);
        } while (result != 0 && errno == EINTR);
        if (result == 0) {
            called_ = true;
            return true;
        }
        if (called_ || (errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP))
            failWithErrno(QStringLiteral("Could not flush"), path);
        works_ = false;
        return false;
    }

    // A step of about an eighth of a second of the disk's writing, as seen so far.
    void adapt()
    {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        if (seconds <= 0)
            return;
        const qint64 step = qint64(double(waited_) / seconds / kStepsPerSecond) / kMiB * kMiB;
        step_ = std::clamp(step, kSmallestStep, kLargestStep);
    }

    int fd_;
    std::chrono::steady_clock::time_point start_;
    qint64 step_ = kSmallestStep;
    qint64 sent_ = 0;   // writeback started up to here
    qint64 waited_ = 0; // on the disk up to here
    bool works_ = true;
    bool called_ = false; // the call has worked once for this file
};

// Writes the whole of `source` into `target` and forces it to disk; the target gets the source's
// modification date before the flush, so the copy never shows the date of the copying. Its pages
// are then dropped from the cache, so what reads it next reads the disk.
void copyContents(const QString& sourcePath, UniqueDescriptor target, const QString& targetPath,
                  const std::stop_token& stop)
{
    UniqueDescriptor source = openForReading(sourcePath);
    struct stat status {};
    const bool known = ::fstat(source.get(), &status) == 0;

    const ReadBuffer buffer(known ? qint64(status.st_size) : FileHasher::defaultChunkSize,
                            FileHasher::defaultChunkSize);
    WriteBehind writeBehind(target.get());
    qint64 written = 0;
    while (const size_t count = readChunk(source, buffer, sourcePath)) {
        for (size_t done = 0; done < count;) {
            if (stop.stop_requested())
                throw CancellationError();
            const size_t piece = std::min(count - done, size_t(writeBehind.step()));
            writeAll(target, buffer.data() + done, piece, targetPath);
            done += piece;
            written += qint64(piece);
            writeBehind.wrote(written, targetPath);
        }
    }
    if (stop.stop_requested())
        throw CancellationError();

    if (known) {
        const timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
        if (setTimes(target.get(), times) != 0)
            failWithErrno(QStringLiteral("Could not set the modification date of"), targetPath);
    }
    if (flushDescriptor(target.get()) != 0)
        failWithErrno(QStringLiteral("Could not flush"), targetPath);
    ::posix_fadvise(target.get(), 0, 0, POSIX_FADV_DONTNEED);
    source.reset();
    if (!target.close())
        failWithErrno(QStringLiteral("Could not close"), targetPath);
}

std::function<void(AtomicFileTransfer::CopyStep, const QString&)>& copyStepObserver()
{
    static auto* const observer = new std::function<void(AtomicFileTransfer::CopyStep, const QString&)>;
    return *observer;
}

void reachedStep(AtomicFileTransfer::CopyStep step, const QString& path)
{
    if (copyStepObserver())
        copyStepObserver()(step, path);
}

// Makes a rename inside `folder` survive a power loss. A file system that keeps no folders to flush
// says EINVAL, and its rename is then as lasting as it makes it; any other error fails the copy,
// whose name the disk may not have taken.
void flushFolder(int folder, const QString& path)
{
    if (flushDescriptor(folder) != 0 && errno != EINVAL)
        failWithErrno(QStringLiteral("Could not flush the folder"), path);
}

void flushFolder(const QString& folder)
{
    const UniqueDescriptor opened(::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (opened.get() < 0)
        failWithErrno(QStringLiteral("Could not open"), folder);
    flushFolder(opened.get(), folder);
}

// Moves `from` to `to` (names in `folder`, or paths with AT_FDCWD) as moveWithoutReplacing does;
// `fromPath` and `toPath` name them in messages and for a placeholder.
void moveWithoutReplacingAt(int folder, const QString& from, const QString& to, const QString& fromPath,
                            const QString& toPath)
{
    const QByteArray fromName = nativePath(from);
    const QByteArray toName = nativePath(to);
    if (::renameat2(folder, fromName.constData(), folder, toName.constData(), RENAME_NOREPLACE) == 0)
        return;
    int error = errno;
    // A file system that cannot rename without replacing gets a hard link, which refuses an
    // existing name just the same.
    if (error == EINVAL || error == ENOSYS) {
        if (::linkat(folder, fromName.constData(), folder, toName.constData(), 0) == 0) {
            ::unlinkat(folder, fromName.constData(), 0);
            return;
        }
        error = errno;
        // One without hard links either (exFAT through FUSE): the name is claimed by an empty
        // file of ours, created exclusively, that the file then replaces.
        if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS) {
            TemporaryFiles::ClaimedName claimed = TemporaryFiles::ClaimedName::claimIn(folder, to, toPath);
            reachedStep(AtomicFileTransfer::CopyStep::nameClaimed, toPath);
            claimed.moveOver(from);
            return;
        }
    }
    throw FileSystemError(error, QStringLiteral("Could not move %1 to %2").arg(fromPath, toPath));
}

// Fails unless `path`, the path a receipt will name, leads to the file `identity` just placed there.
void requirePathLeadsTo(const QString& path, const FileIdentity& identity)
{
    if (fileIdentity(path) != identity) {
        const QFileInfo info(path);
        throw FolderDiskError(
            QStringLiteral("The folder %1 changed while %2 was copied").arg(info.path(), info.fileName()));
    }
}

// A destination's folder that copies go into, open: the destination folder is opened by its path
// and, when the copy's disk is known, seen to be on it; every folder below is then opened from the
// one above (made when missing, no link followed). Nothing is looked up by its path again, so a
// share that drops meanwhile cannot send a copy onto the bare mount point left in its place.
class CopyFolder {
public:
    CopyFolder(const AtomicFileTransfer::CopyTarget& target, const QString& folder) : path_(QDir::cleanPath(folder))
    {
        try {
            open(target);
        } catch (...) {
            if (fd_ >= 0)
                ::close(fd_);
            throw;
        }
    }
    CopyFolder(const CopyFolder&) = delete;
    CopyFolder& operator=(const CopyFolder&) = delete;
    ~CopyFolder() { ::close(fd_); }

    int fd() const { return fd_; }
    const QString& path() const { return path_; }
    QString pathOf(const QString& name) const { return path_ + QLatin1Char('/') + name; }

    // Fails unless the item open at `fd` (in this folder) lies on the copy's disk: made through
    // this folder's mount, which is still mounted.
    void requireOnDisk(int fd) const
    {
        if (!disk_)
            return;
        const std::optional<int> mount = MountTable::mountIDOfDescriptor(fd);
        if (!mount || mount != mount_ || !MountTable::current().withID(*mount))
            requireOn(fd, *disk_, path_, nullptr);
    }

    // The item `name` itself, a link not followed; none when nothing is there.
    std::optional<ItemAttributes> item(const QString& name) const
    {
        struct stat status {};
        if (::fstatat(fd_, nativePath(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            return ItemAttributes{S_ISREG(status.st_mode), qint64(status.st_size),
                                  FileIdentity{quint64(status.st_dev), quint64(status.st_ino)}};
        if (errno == ENOENT)
            return std::nullopt;
        failWithErrno(QStringLiteral("Could not inspect"), pathOf(name));
    }

    // Fails unless the path of `name` (what a receipt names) leads to the file `identity`, found
    // through this open folder: a folder on the way renamed or replaced meanwhile shows.
    void requireLeadsTo(const QString& name, const FileIdentity& identity) const
    {
        requirePathLeadsTo(pathOf(name), identity);
    }

    // The hash of what the disk holds of the file `name` (FileHasher::sha256FromDisk).
    QString hashFromDisk(const QString& name, const std::stop_token& stop) const
    {
        const UniqueDescriptor file(::openat(fd_, nativePath(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (file.get() < 0)
            failWithErrno(QStringLiteral("Could not open"), pathOf(name));
        ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED);
        return hashOpenFile(file, pathOf(name), stop, FileHasher::defaultChunkSize);
    }

private:
    void open(const AtomicFileTransfer::CopyTarget& target)
    {
        QString root = QDir::cleanPath(target.root);
        // The disk is the destination folder's: a copy outside it (an older folder's) has none known.
        if (!target.root.isEmpty() && (path_ == root || path_.startsWith(root + QLatin1Char('/')))) {
            disk_ = target.disk;
            identities_ = target.identities;
        } else {
            root = path_;
            createFolders(root);
        }
        fd_ = ::open(nativePath(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0)
            failWithErrno(QStringLiteral("Could not open"), root);
        requireDisk(root);
        QString path = root;
        for (const QString& name : path_.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            path += QLatin1Char('/') + name;
            const QByteArray native = nativePath(name);
            if (::mkdirat(fd_, native.constData(), 0777) != 0 && errno != EEXIST)
                failWithErrno(QStringLiteral("Could not create folder"), path);
            // A file or a link where the folder belongs fails as making that folder does.
            const int next = ::openat(fd_, native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0)
                failWithErrno(QStringLiteral("Could not create folder"), path);
            ::close(std::exchange(fd_, next));
        }
        if (path_ != root)
            requireDisk(path_); // a disk mounted below the destination folder
        if (disk_)
            mount_ = MountTable::mountIDOfDescriptor(fd_);
    }

    // Fails unless this folder, open as `path`, lies on the copy's disk.
    void requireDisk(const QString& path)
    {
        if (disk_)
            requireOn(fd_, *disk_, path, identities_.get());
    }

    static void requireOn(int fd, const FileSystemIdentity& disk, const QString& folder, DiskIdentities* identities)
    {
        const FileSystemIdentity on = [&] {
            try {
                return identities ? identities->of(fd) : fileSystemIdentityOf(fd);
            } catch (const FileSystemError& error) {
                throw FolderDiskError(folder + QStringLiteral(" was on ") + disk.description() +
                                      QStringLiteral(" and is no longer mounted (") + error.message() +
                                      QStringLiteral("); is the disk or share mounted?"));
            }
        }();
        if (on != disk)
            throw FolderDiskError(folder + QStringLiteral(" was on ") + disk.description() +
                                  QStringLiteral(" and is now on ") + on.description() +
                                  QStringLiteral("; is the disk or share mounted?"));
    }

    QString path_;
    int fd_ = -1;
    std::optional<FileSystemIdentity> disk_;
    std::shared_ptr<DiskIdentities> identities_;
    std::optional<int> mount_; // this folder's, once it is seen on the disk
};

// More numbered names than any folder of one month holds for one file name.
constexpr int kMaxNumberedNames = 9999;

qint64 fileSize(const QString& path)
{
    struct stat status {};
    if (::stat(nativePath(path).constData(), &status) != 0)
        failWithErrno(QStringLiteral("Could not inspect"), path);
    return qint64(status.st_size);
}

// Copies `source` into a hidden temporary file in `folder`, verifies it (once flushed, on the copy's
// disk, and read back from there) and moves it to `name` without replacing anything; returns its
// hash. The temporary file never outlives the call.
QString placeVerifiedCopy(const QString& source, const CopyFolder& folder, const QString& name,
                          const std::optional<QString>& expectedHash, const std::stop_token& stop)
{
    TemporaryFiles::Temporary temporary = TemporaryFiles::Temporary::createFileIn(folder.fd(), folder.path());
    const UniqueDescriptor copy(temporary.takeDescriptor());
    const QString temporaryName = QFileInfo(temporary.path()).fileName();
    copyContents(source, UniqueDescriptor(::fcntl(copy.get(), F_DUPFD_CLOEXEC, 0)), temporary.path(), stop);
    reachedStep(AtomicFileTransfer::CopyStep::flushed, temporary.path());
    folder.requireOnDisk(copy.get());
    const QString copyHash = folder.hashFromDisk(temporaryName, stop);
    if (expectedHash && *expectedHash != copyHash)
        throw EngineError::hashMismatch(name);
    moveWithoutReplacingAt(folder.fd(), temporaryName, name, temporary.path(), folder.pathOf(name));
    flushFolder(folder.fd(), folder.path());
    struct stat status {};
    if (::fstat(copy.get(), &status) != 0)
        failWithErrno(QStringLiteral("Could not inspect"), folder.pathOf(name));
    folder.requireLeadsTo(name, {quint64(status.st_dev), quint64(status.st_ino)});
    return copyHash;
}

// Whether the `item` called `name` in `folder` is a regular file (not a link to one) of `size` bytes
// with this hash, and not the file `source` itself under another name (a hard link).
bool holdsCopy(const ItemAttributes& item, const CopyFolder& folder, const QString& name,
               const std::optional<FileIdentity>& source, qint64 size, const QString& hash, const std::stop_token& stop)
{
    if (!item.isRegularFile || item.size != size || item.identity == source)
        return false;
    return folder.hashFromDisk(name, stop) == hash;
}

// The path with every link resolved: the real path of its deepest existing folder, then the rest.
QString resolvedPath(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    QString existing = clean;
    for (;;) {
        const QString real = QFileInfo(existing).canonicalFilePath();
        if (!real.isEmpty())
            return QDir::cleanPath(real + clean.mid(existing.size()));
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return clean;
        existing.truncate(slash);
    }
}

bool liesBelow(const QString& path, const QString& folder)
{
    return path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// Whether a folder above `path` (an absolute, resolved path) is the file with `identity`.
bool hasAncestor(const QString& path, const std::optional<FileIdentity>& identity)
{
    if (!identity)
        return false;
    QString ancestor = path;
    while (ancestor.size() > 1) {
        const qsizetype slash = ancestor.lastIndexOf(QLatin1Char('/'));
        ancestor.truncate(slash > 0 ? slash : 1);
        if (fileIdentity(ancestor) == identity)
            return true;
    }
    return false;
}

} // namespace

QString FileHasher::sha256(const QString& path, qint64 chunkSize)
{
    return sha256(path, std::stop_token(), chunkSize);
}

QString FileHasher::sha256(const QString& path, std::stop_token stop, qint64 chunkSize)
{
    if (chunkSize <= 0)
        throw std::invalid_argument("chunk size must be positive");
    const UniqueDescriptor file = openForReading(path);
    return hashOpenFile(file, path, stop, chunkSize);
}

QString FileHasher::sha256FromDisk(const QString& path, std::stop_token stop)
{
    const UniqueDescriptor file = openForReading(path);
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED);
    return hashOpenFile(file, path, stop, defaultChunkSize);
}

QString FileHasher::sha256FromDisk(int fd, const QString& path, std::stop_token stop)
{
    // One more descriptor of the same open file, so the caller's stays open.
    const UniqueDescriptor file(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (file.get() < 0)
        failWithErrno(QStringLiteral("Could not read"), path);
    if (::lseek(file.get(), 0, SEEK_SET) != 0)
        failWithErrno(QStringLiteral("Could not read"), path);
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED);
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return hashOpenFile(file, path, stop, defaultChunkSize);
}

void AtomicFileTransfer::observeCopySteps(std::function<void(CopyStep, const QString&)> observer)
{
    copyStepObserver() = std::move(observer);
}

void AtomicFileTransfer::replaceFlushCalls(FlushCalls calls)
{
    flushCalls() = std::move(calls);
}

struct GrowingFileHasher::State {
    QString path;
    std::optional<UniqueDescriptor> file; // none until something is at the path
    DigestContext context = newSha256();
    std::unique_ptr<unsigned char[]> buffer =
        std::make_unique_for_overwrite<unsigned char[]>(size_t(FileHasher::defaultChunkSize));
    qint64 offset = 0;
    bool broken = false; // the followed bytes no longer tell the file's hash

    // Reads the next chunk of what is there; false once it has caught up, or gave up following.
    bool advance()
    {
        if (broken)
            return false;
        if (!file) {
            const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                broken = errno != ENOENT;
                return false;
            }
            file.emplace(fd);
        }
        ssize_t count;
        do {
            count = ::read(file->get(), buffer.get(), size_t(FileHasher::defaultChunkSize));
        } while (count < 0 && errno == EINTR);
        if (count > 0) {
            feed(context, buffer.get(), size_t(count));
            offset += count;
            return true;
        }
        // A read error, or a file cut below what was read (rewritten from its start): only the
        // whole file read again can tell.
        struct stat status {};
        broken = count < 0 || ::fstat(file->get(), &status) != 0 || qint64(status.st_size) < offset;
        return false;
    }

    // Whether the file at the path is the followed one and holds exactly the bytes read.
    bool isStillFollowed() const
    {
        struct stat followed {};
        struct stat current {};
        return !broken && file && ::fstat(file->get(), &followed) == 0 &&
               ::stat(nativePath(path).constData(), &current) == 0 && followed.st_dev == current.st_dev &&
               followed.st_ino == current.st_ino && qint64(followed.st_size) == offset;
    }
};

GrowingFileHasher::GrowingFileHasher(QString path, std::chrono::milliseconds wait)
    : state_(std::make_unique<State>()), wait_(wait)
{
    state_->path = std::move(path);
    thread_ = std::jthread([this](std::stop_token stop) { follow(stop); });
}

GrowingFileHasher::~GrowingFileHasher() = default;

void GrowingFileHasher::follow(std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any woken; // by the stop request only
    while (!stop.stop_requested()) {
        bool more = false;
        try {
            more = state_->advance();
        } catch (const std::exception&) {
            state_->broken = true; // finish() hashes the whole file and reports what fails there
        }
        // Caught up: more comes when the writer writes, or it has ended and finish() stops this.
        if (!more) {
            std::unique_lock lock(mutex);
            woken.wait_for(lock, stop, wait_, [] { return false; });
        }
    }
}

QString GrowingFileHasher::finish(const std::optional<QString>& expected, std::stop_token stop)
{
    thread_.request_stop();
    thread_.join();
    State& state = *state_;
    while (state.advance()) {
        if (stop.stop_requested())
            throw CancellationError();
    }
    if (state.isStillFollowed()) {
        const QString hash = hexDigest(state.context);
        if (!expected || hash == *expected)
            return hash;
    }
    return FileHasher::sha256(state.path, stop);
}

QString AtomicFileTransfer::copyAndVerify(const QString& source, const QString& destination,
                                          const std::optional<QString>& expectedHash, const CopyTarget& target,
                                          std::stop_token stop)
{
    const CopyFolder folder(target, QFileInfo(destination).path());
    const QString name = QFileInfo(destination).fileName();
    if (const std::optional<ItemAttributes> item = folder.item(name)) {
        const QString existingHash = folder.hashFromDisk(name, stop);
        if (expectedHash && *expectedHash != existingHash)
            throw EngineError::hashMismatch(name);
        folder.requireLeadsTo(name, item->identity);
        return existingHash;
    }
    return placeVerifiedCopy(source, folder, name, expectedHash, stop);
}

AtomicFileTransfer::PlacedCopy AtomicFileTransfer::copyToFreeName(const QString& source, const QString& destination,
                                                                  const QString& expectedHash, const CopyTarget& target,
                                                                  std::stop_token stop)
{
    const CopyFolder folder(target, QFileInfo(destination).path());
    const qint64 size = fileSize(source);
    const std::optional<FileIdentity> sourceIdentity = fileIdentity(source);
    for (int number = 1; number <= kMaxNumberedNames; ++number) {
        const QString candidate = number == 1 ? destination : numberedPath(destination, number);
        const QString name = QFileInfo(candidate).fileName();
        // A name taken between the look and the move is looked at once more.
        for (int look = 0; look < 2; ++look) {
            if (const std::optional<ItemAttributes> item = folder.item(name)) {
                if (holdsCopy(*item, folder, name, sourceIdentity, size, expectedHash, stop)) {
                    folder.requireLeadsTo(name, item->identity);
                    return {folder.pathOf(name), expectedHash};
                }
                break;
            }
            try {
                return {folder.pathOf(name), placeVerifiedCopy(source, folder, name, expectedHash, stop)};
            } catch (const FileSystemError& error) {
                if (error.code() != std::errc::file_exists)
                    throw;
            }
        }
    }
    throw FileSystemError(EEXIST, QStringLiteral("No free name left for %1").arg(destination));
}

QString numberedPath(const QString& path, int number)
{
    const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype stemEnd = dot > nameStart ? dot : path.size();
    return path.left(stemEnd) + QStringLiteral(" (%1)").arg(number) + path.mid(stemEnd);
}

QString moveToFreeName(const QString& from, const QString& destination)
{
    const std::optional<ItemAttributes> moved = itemAttributes(from);
    for (int number = 1; number <= kMaxNumberedNames; ++number) {
        const QString candidate = number == 1 ? destination : numberedPath(destination, number);
        try {
            moveWithoutReplacing(from, candidate);
            flushFolder(QFileInfo(candidate).path());
            if (moved)
                requirePathLeadsTo(candidate, moved->identity);
            return candidate;
        } catch (const FileSystemError& error) {
            if (error.code() != std::errc::file_exists)
                throw;
        }
    }
    throw FileSystemError(EEXIST, QStringLiteral("No free name left for %1").arg(destination));
}

std::optional<FileIdentity> fileIdentity(const QString& path)
{
    struct stat status {};
    if (::stat(nativePath(path).constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity{quint64(status.st_dev), quint64(status.st_ino)};
}

FolderPlacement folderPlacement(const QString& folder, const QString& other)
{
    const QString path = resolvedPath(folder);
    const QString otherPath = resolvedPath(other);
    const std::optional<FileIdentity> identity = fileIdentity(path);
    const std::optional<FileIdentity> otherIdentity = fileIdentity(otherPath);
    if (path == otherPath || (identity && identity == otherIdentity))
        return FolderPlacement::same;
    if (liesBelow(path, otherPath) || hasAncestor(path, otherIdentity))
        return FolderPlacement::inside;
    if (liesBelow(otherPath, path) || hasAncestor(otherPath, identity))
        return FolderPlacement::containing;
    return FolderPlacement::apart;
}

void moveWithoutReplacing(const QString& from, const QString& to)
{
    moveWithoutReplacingAt(AT_FDCWD, from, to, from, to);
}

bool somethingExistsAt(const QString& path)
{
    return itemAttributes(path).has_value();
}

std::optional<ItemAttributes> itemAttributes(const QString& path)
{
    struct stat status {};
    if (::lstat(nativePath(path).constData(), &status) == 0)
        return ItemAttributes{S_ISREG(status.st_mode), qint64(status.st_size),
                              FileIdentity{quint64(status.st_dev), quint64(status.st_ino)}};
    if (errno == ENOENT)
        return std::nullopt;
    failWithErrno(QStringLiteral("Could not inspect"), path);
}

RemoveFileOnExit::RemoveFileOnExit(const QString& path) : path_(nativePath(path)) {}

RemoveFileOnExit::~RemoveFileOnExit()
{
    ::unlink(path_.constData());
}

} // namespace kelvarro
