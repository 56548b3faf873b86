#include "engine/BackupRun.h"

#include "engine/CountedCopy.h"
#include "engine/FileServices.h"
#include "engine/FolderDisk.h"
#include "engine/ReceiptFileRepair.h"
#include "engine/TemporaryFiles.h"
#include "model/Configuration.h"
#include "model/MediaClassifier.h"
#include "platform/CancellationError.h"
#include "platform/UserFacingError.h"
#include "platform/Uuid.h"
#include "storage/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <set>
#include <thread>
#include <utility>

namespace kelvarro {
namespace {

const QString kNotConfigured = QStringLiteral("Local Device Archive is not configured");

// A failure that ends the run, raised inside the handling of another file (the session row of
// a file settled there): not a std::exception, so no file's own failure handling takes it.
struct RunEndingFailure {
    std::exception_ptr error;
};

// Sends the listing's texts from a thread of its own: the listing calls back while it holds the
// adapter, and must not wait there for a report to be applied.
class ListingReporter {
public:
    explicit ListingReporter(std::function<void(const QString&)> send)
        : send_(std::move(send)), thread_([this](std::stop_token stop) { deliver(stop); })
    {
    }

    // Delivers what is still queued, then ends.
    ~ListingReporter() = default;

    void post(const QString& text)
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(text);
        changed_.notify_all();
    }

    // Returns once every posted text was delivered.
    void flush()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
    }

private:
    void deliver(std::stop_token stop)
    {
        std::unique_lock lock(mutex_);
        while (changed_.wait(lock, stop, [this] { return !queue_.empty(); })) {
            const QString text = queue_.front();
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            try {
                send_(text);
            } catch (...) {
                // A report that cannot be delivered is dropped, like one whose receiver is gone.
            }
            lock.lock();
            busy_ = false;
            changed_.notify_all();
        }
    }

    std::function<void(const QString&)> send_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<QString> queue_;
    bool busy_ = false;
    std::jthread thread_; // last: stopped and joined before the rest goes
};

// The text after the last dot of a file name; empty without a dot.
QString extensionOf(const QString& filename)
{
    const qsizetype dot = filename.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : filename.mid(dot + 1);
}

QStringList outputFormats(const std::vector<RemoteAndroidFile>& files)
{
    std::set<QString> formats;
    for (const RemoteAndroidFile& file : files)
        formats.insert(extensionOf(file.filename).toUpper());
    return QStringList(formats.begin(), formats.end());
}

PersistedFileRecord discoveredRecord(const RemoteAndroidFile& file, const QUuid& sessionID)
{
    PersistedFileRecord record;
    record.id = file.id;
    record.sessionID = sessionID;
    record.sourcePath = file.path;
    record.relativePath = file.relativePath;
    record.filename = file.filename;
    record.size = file.size;
    record.modifiedAt = file.modifiedAt;
    record.kind = file.kind;
    record.state = FileTransferState::discovered;
    return record;
}

} // namespace

// Makes one archive copy at a time on a thread of its own, so the next file's phone hash and pull
// run meanwhile. The copy touches nothing but its staging file and the archive folder.
class BackupRun::ArchiveWriter {
public:
    using Job = std::function<AtomicFileTransfer::PlacedCopy()>;

    ArchiveWriter() : thread_([this](std::stop_token stop) { serve(stop); }) {}
    // A copy in progress is finished first.
    ~ArchiveWriter() = default;

    // None may be in progress or waiting for wait().
    void start(Job job)
    {
        std::lock_guard lock(mutex_);
        job_ = std::move(job);
        result_.reset();
        error_ = nullptr;
        changed_.notify_all();
    }

    // The started copy's result; throws its error.
    AtomicFileTransfer::PlacedCopy wait()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return result_ || error_; });
        if (error_)
            std::rethrow_exception(std::exchange(error_, nullptr));
        return *std::exchange(result_, std::nullopt);
    }

private:
    void serve(std::stop_token stop)
    {
        std::unique_lock lock(mutex_);
        while (changed_.wait(lock, stop, [this] { return bool(job_); })) {
            Job job = std::move(job_);
            job_ = nullptr;
            lock.unlock();
            std::optional<AtomicFileTransfer::PlacedCopy> result;
            std::exception_ptr error;
            try {
                result = job();
            } catch (...) {
                error = std::current_exception();
            }
            job = nullptr; // what it holds (the staging file's removal) goes before the result is told
            lock.lock();
            result_ = std::move(result);
            error_ = error;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable_any changed_;
    Job job_;
    std::optional<AtomicFileTransfer::PlacedCopy> result_;
    std::exception_ptr error_;
    std::jthread thread_; // last: stopped and joined before the rest goes
};

BackupRun::BackupRun(BackupEngine& engine, std::unique_lock<std::mutex>& executor, Request request)
    : engine_(engine), database_(engine.database_), executor_(executor), request_(std::move(request))
{
}

BackupRun::~BackupRun()
{
    // The staging folder stays in use until the last copy from it is done; emptied, it goes too.
    writer_.reset();
    if (!session_.id.isNull())
        QDir(engine_.stagingRoot_).rmdir(uuidString(session_.id));
    engine_.runningSessions_.erase(session_.id);
}

BackupRunResult BackupRun::run()
{
    prepare();
    list();
    createSession();
    try {
        for (qsizetype index = 0; index < qsizetype(files_.size()); ++index) {
            if (request_.stopToken.stop_requested()) {
                settle();
                throw EngineError::cancelled();
            }
            const RemoteAndroidFile& file = files_[std::size_t(index)];
            send(fileReport(file, bytesFraction(positionFraction(index)),
                            QStringLiteral("Calculating the source SHA-256 on the phone"),
                            QStringLiteral("Hashing source")));
            handleFile(file, index, startFile(file));
        }
        settle();
        // However far the last file got, a cancelled run never reads as complete.
        if (request_.stopToken.stop_requested())
            throw EngineError::cancelled();
    } catch (const RunEndingFailure& failure) {
        std::rethrow_exception(failure.error);
    } catch (...) {
        // Whatever ends the run, the file before it is finished as it would have been.
        try {
            settle();
        } catch (...) {
            // The run ends with the first error.
        }
        throw;
    }
    return finish();
}

void BackupRun::prepare()
{
    if (!engine_.adb_)
        throw EngineError::sourceUnavailable(QStringLiteral("ADB is not installed"));
    const auto& services = request_.configuration.services;
    const auto found = std::find_if(services.begin(), services.end(), [](const ServiceConfiguration& service) {
        return service.kind == ServiceKind::localStorage && service.isEnabled;
    });
    if (found == services.end() || !found->destination)
        throw EngineError::destinationUnavailable(kNotConfigured);
    archive_ = *found;
    // A blank or relative destination would put the archive into whatever the working folder is.
    archiveRoot_ = destinationFolder(archive_, engine_.fileManager_);
    if (archiveRoot_.isEmpty())
        throw EngineError::destinationUnavailable(kNotConfigured);
    archiveID_ = destinationID(archive_.id);
    requireArchiveDisk();
    // A root that is gone while the ledger holds copies below it is a disk that is not mounted:
    // creating it would start an empty archive on another disk.
    if (!QFileInfo::exists(archiveRoot_) && database_.hasReceiptUnder(archiveRoot_))
        throw EngineError::destinationUnavailable(archiveRoot_);
    useFolder(archiveRoot_);
    BackupEngine::validateDestination(archiveRoot_);
    database_.upsertDevice(request_.device, QStringLiteral("adb://") + request_.serial);
}

void BackupRun::useFolder(const QString& root)
{
    try {
        TemporaryFiles::use(root, request_.stopToken);
    } catch (const CancellationError&) {
        throw EngineError::cancelled();
    }
}

void BackupRun::requireArchiveDisk()
{
    archiveDisk_.emplace(database_, archiveID_, archive_.name, destinationFolder(archive_, engine_.fileManager_));
    try {
        const FileSystemIdentity onDisk = archiveDisk_->require();
        archiveCopies_.emplace(database_, archiveID_, QString::fromUtf8(ArtifactType::original), archiveRoot_, onDisk);
        // The disk the folder's check found: every copy must lie on it, whatever the folder's path
        // leads to by the time the copy is made.
        archiveTarget_ = {archiveRoot_, onDisk, std::make_shared<DiskIdentities>()};
    } catch (const FolderDiskError& error) {
        throw EngineError::destinationUnavailable(error.message());
    }
}

void BackupRun::list()
{
    startedAt_ = engine_.clock_.now();
    send(scanningReport(QStringLiteral("Scanning Android media folders")));
    try {
        AndroidListing listing = waiting([this] {
            if (!request_.progress)
                return engine_.adb_->scan(request_.serial, request_.folders, {}, request_.stopToken);
            ListingReporter reporter([this](const QString& text) { request_.progress(scanningReport(text)); });
            auto found = engine_.adb_->scan(
                request_.serial, request_.folders, [&reporter](const QString& text) { reporter.post(text); },
                request_.stopToken);
            reporter.flush();
            return found;
        });
        files_ = std::move(listing.files);
        listedFolders_ = std::move(listing.folders);
    } catch (const CancellationError&) {
        throw EngineError::cancelled();
    }
}

void BackupRun::createSession()
{
    session_.id = makeUuid();
    session_.deviceID = request_.device.id;
    session_.deviceName = request_.device.displayName;
    session_.startedAt = engine_.clock_.now();
    session_.status = BackupStatus::backingUp;
    session_.filesFound = qint64(files_.size());
    for (const RemoteAndroidFile& file : files_) {
        totalBytes_ += file.size;
        if (file.kind == MediaKind::photo || file.kind == MediaKind::raw)
            ++session_.imageCount;
        if (file.kind == MediaKind::video)
            ++session_.videoCount;
    }
    session_.outputFormats = outputFormats(files_);
    engine_.runningSessions_.insert(session_.id);
    database_.createSession(session_);
    if (request_.sessionStarted)
        request_.sessionStarted(session_);
    for (const ListedFolder& folder : listedFolders_) {
        if (folder.listing != FolderListing::complete)
            record(folder.severity(), folder.note(request_.device.displayName));
    }
    record(ActivitySeverity::info, QStringLiteral("Found %1 supported media files on %2")
                                       .arg(session_.filesFound)
                                       .arg(request_.device.displayName));
}

std::exception_ptr BackupRun::startFile(const RemoteAndroidFile& file)
{
    std::exception_ptr failure;
    database_.transaction([&] {
        database_.insertFile(discoveredRecord(file, session_.id));
        try {
            database_.updateFileState(file.id, FileTransferState::hashing);
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
    });
    return failure;
}

void BackupRun::handleFile(const RemoteAndroidFile& file, qsizetype index, std::exception_ptr failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
        const QString hash =
            waiting([&] { return engine_.adb_->sourceSHA256(request_.serial, file.path, request_.stopToken); });
        std::optional<TransferReceipt> receipt = findOriginalReceipt(hash, file.size);
        // The pending copy may make the receipt this content looks for, or take the path that a
        // receipt found names: then this file waits for it and looks again.
        if (pending_ && (receipt || (pending_->hash == hash && pending_->file->size == file.size))) {
            settle();
            receipt = findOriginalReceipt(hash, file.size);
        }
        if (receipt && archivedCopyIsPresent(*receipt)) {
            skip(file, hash, *receipt);
            return;
        }
        copy(file, index, hash, receipt);
    } catch (const CancellationError&) {
        // A cancel ended a step of this file, or the application is shutting down and ended it:
        // the file did not fail, it keeps no receipt. The one before it finishes, or stops too.
        settle();
        throw EngineError::cancelled();
    } catch (const std::exception& error) {
        settle();
        // A phone that is gone fails no file of its own: the run ends with it, and every file
        // after this one would only say the same.
        if (ADBError::isDeviceMissing(error))
            throw;
        failFile(file, error);
        writeSession();
    }
}

std::optional<TransferReceipt> BackupRun::findOriginalReceipt(const QString& hash, qint64 size)
{
    // A copy in a folder the archive had before is no copy of the archive it has now.
    return database_.findReceiptIn(hash, size, archiveID_, QString::fromUtf8(ArtifactType::original), archiveRoot_);
}

void BackupRun::skip(const RemoteAndroidFile& file, const QString& hash, const TransferReceipt& receipt)
{
    if (const auto warning = restoreMissingReceiptFile(receipt, file.filename, archiveRoot_))
        recordIgnoringFailure(ActivitySeverity::warning, *warning);
    // The state, the counters and the event change together, or none does.
    BackupSession counted = session_;
    ++counted.filesVerified;
    const ActivityEvent skipped = newEvent(
        ActivitySeverity::success, QStringLiteral("Skipped %1: verified receipt already exists").arg(file.filename));
    database_.transaction([&] {
        database_.updateFileState(file.id, FileTransferState::verified, hash);
        database_.insertEvent(skipped, session_.id);
        database_.updateSession(counted);
    });
    session_ = counted;
    ++skippedFiles_;
    completedBytes_ += file.size;
    events_.prepend(skipped);
    send(fileReport(file, bytesFraction(1), QStringLiteral("Already verified — skipped safely"),
                    QStringLiteral("Deduplicating")));
}

// A receipt counts only with its copy in place: a regular file of the recorded size on the
// archive's disk. A copy that is gone is made again at its path; anything else there is left alone
// and fails the file.
bool BackupRun::archivedCopyIsPresent(const TransferReceipt& receipt)
{
    const CountedCopy::Answer answer =
        archiveCopies_->find(receipt.contentSHA256, receipt.byteSize, CountedCopy::Check::present);
    switch (answer.kind) {
    case CountedCopy::Answer::Kind::counts:
        return true;
    case CountedCopy::Answer::Kind::notCounted:
    case CountedCopy::Answer::Kind::offDisk:
        throw ArchivedCopyDamagedError(QStringLiteral("The archived copy ") + answer.receipt->destinationPath +
                                       QLatin1Char(' ') + answer.reason);
    case CountedCopy::Answer::Kind::noReceipt:
    case CountedCopy::Answer::Kind::elsewhere:
    case CountedCopy::Answer::Kind::missing:
        break;
    }
    return false;
}

void BackupRun::copy(const RemoteAndroidFile& file, qsizetype index, const QString& hash,
                     const std::optional<TransferReceipt>& existing)
{
    const QString staging = stagingPath(file);
    QFile::remove(staging);
    // A file that fails on the way leaves no staging copy; it is pulled again next time.
    auto removeStaging = std::make_unique<RemoveFileOnExit>(staging);
    database_.updateFileState(file.id, FileTransferState::copying, hash);
    send(fileReport(file, bytesFraction(positionFraction(index)),
                    QStringLiteral("Copying from phone into interruption-safe staging"), QStringLiteral("Copying")));
    // A large staging copy is hashed while the pull writes it: the cable, not the hash, sets the
    // pace. A small one is hashed once it is complete.
    std::optional<GrowingFileHasher> follower;
    if (GrowingFileHasher::isWorthFollowing(file.size))
        follower.emplace(staging);
    waiting([&] { engine_.adb_->pull(request_.serial, file.path, staging, request_.stopToken); });
    // The file before this one is told first, so each file's outcome follows its own reports.
    settle();
    send(fileReport(file, bytesFraction(positionFraction(index)),
                    QStringLiteral("Comparing phone, staging, and archive hashes"),
                    QStringLiteral("Verifying SHA-256")));
    verifyStagingCopy(
        file, staging,
        follower ? follower->finish(hash, request_.stopToken) : FileHasher::sha256(staging, request_.stopToken), hash);
    startArchiveCopy(file, index, hash, existing, staging, std::move(removeStaging));
    // The MP4 step comes right after its file's verification.
    if (isEligibleForCompatibilityCopy(file))
        settle();
}

void BackupRun::startArchiveCopy(const RemoteAndroidFile& file, qsizetype index, const QString& hash,
                                 const std::optional<TransferReceipt>& existing, const QString& staging,
                                 std::unique_ptr<RemoveFileOnExit> removeStaging)
{
    const QString destination =
        existing ? existing->destinationPath : engine_.destinationURL(archiveRoot_, request_.device, file);
    const bool again = existing.has_value();
    if (!writer_)
        writer_ = std::make_unique<ArchiveWriter>();
    writer_->start([staging, destination, hash, again, target = archiveTarget_, stop = request_.stopToken,
                    removeStaging = std::shared_ptr<RemoveFileOnExit>(std::move(removeStaging))]() mutable {
        AtomicFileTransfer::PlacedCopy placed;
        if (again) {
            placed = {destination, AtomicFileTransfer::copyAndVerify(staging, destination, hash, target, stop)};
        } else {
            // Another file may hold the archive name already (same name and month): this one then
            // gets the next free name, and a copy of the same content there counts as this copy.
            placed = AtomicFileTransfer::copyToFreeName(staging, destination, hash, target, stop);
        }
        removeStaging.reset();
        return placed;
    });
    pending_ = PendingCopy{&file, index, hash, existing};
}

void BackupRun::settle()
{
    if (!pending_)
        return;
    const PendingCopy pending = *std::exchange(pending_, std::nullopt);
    try {
        const AtomicFileTransfer::PlacedCopy placed = writer_->wait();
        if (placed.hash != pending.hash)
            throw EngineError::hashMismatch(pending.file->filename);
        recordCopy(pending, placed);
    } catch (const CancellationError&) {
        // The copy stopped unfinished: the file did not fail, and is not verified either.
        throw RunEndingFailure{std::make_exception_ptr(EngineError::cancelled())};
    } catch (const std::exception& error) {
        failFile(*pending.file, error);
        writeSession();
    }
}

void BackupRun::recordCopy(const PendingCopy& pending, const AtomicFileTransfer::PlacedCopy& placed)
{
    const RemoteAndroidFile& file = *pending.file;
    TransferReceipt original;
    if (pending.existing) {
        original = *pending.existing;
    } else {
        original = receipt(file, pending.hash);
        original.filename = file.filename;
        original.destinationID = archiveID_;
        original.destinationPath = placed.path;
        original.destinationSHA256 = placed.hash;
        original.artifactType = QString::fromUtf8(ArtifactType::original);
    }
    database_.transaction([&] {
        if (!pending.existing)
            database_.insertReceipt(original);
        database_.updateFileState(file.id, FileTransferState::verified, pending.hash, placed.path, placed.hash);
    });
    archiveDisk_->recordCopyMade();
    BackupEngine::writeReceipt(original, archiveRoot_);

    // The counters and the event change together, or neither does.
    BackupSession counted = session_;
    ++counted.filesVerified;
    counted.bytesTransferred += file.size;
    const ActivityEvent verified =
        newEvent(ActivitySeverity::success, QStringLiteral("Verified %1").arg(file.filename));
    const bool compatibilityCopy = isEligibleForCompatibilityCopy(file);
    database_.transaction([&] {
        database_.insertEvent(verified, session_.id);
        // A video's session row waits for its MP4 step.
        if (!compatibilityCopy)
            writeSession(counted);
    });
    session_ = counted;
    completedBytes_ += file.size;
    events_.prepend(verified);
    // Told once the file counts: the log's per-file lines and the counters move together.
    send(fileReport(file, bytesFraction(1), QStringLiteral("Archive copy verified; receipt recorded"),
                    QStringLiteral("Verified")));
    if (compatibilityCopy) {
        makeCompatibilityCopy(file, pending.index, pending.hash, placed.path);
        writeSession();
    }
}

void BackupRun::verifyStagingCopy(const RemoteAndroidFile& file, const QString& staging, const QString& stagedHash,
                                  const QString& hash)
{
    // A file edited after the phone hashed it differs in its hash, whatever its size.
    if (stagedHash != hash)
        throw EngineError::hashMismatch(file.filename);
    // The phone's hash may match a file that grew after it was listed; its receipt would then
    // carry the listed size, and no later check could ever match it.
    const qint64 stagedSize = QFileInfo(staging).size();
    if (stagedSize != file.size)
        throw SourceSizeChangedError(file.filename, file.size, stagedSize);
}

bool BackupRun::isEligibleForCompatibilityCopy(const RemoteAndroidFile& file) const
{
    if (!request_.configuration.transcodeIncompatibleVideos.value_or(false) || file.kind != MediaKind::video)
        return false;
    const QString extension = extensionOf(file.filename).toLower();
    return !VideoTranscoder::alreadyCompatible().contains(extension) && MediaClassifier::videos().contains(extension);
}

void BackupRun::makeCompatibilityCopy(const RemoteAndroidFile& file, qsizetype index, const QString& hash,
                                      const QString& archivePath)
{
    send(fileReport(file, bytesFraction(positionFraction(index)),
                    QStringLiteral("Creating optional MP4 compatibility copy; original is preserved"),
                    QStringLiteral("Transcoding video")));
    try {
        const AppConfiguration& configuration = request_.configuration;
        // A blank or relative folder counts as none: copies must never land below the working folder.
        QString root = engine_.fileManager_.expandingTilde(configuration.transcodeDestination.value_or(QString()));
        if (root.trimmed().isEmpty() || !QDir::isAbsolutePath(root))
            root = engine_.fileManager_.expandingTilde(BackupEngine::defaultCompatibilityRoot);
        if (compatibilityRoot_ != root) {
            TemporaryFiles::use(root, request_.stopToken);
            compatibilityRoot_ = root;
        }
        const QString output = engine_.compatibilityCopyPath(root, request_.device, file);
        const QString destination = QString::fromUtf8(kVideoProcessingDestinationID);
        const QString artifact = QString::fromUtf8(ArtifactType::transcodedMP4);
        if (database_.hasReceipt(hash, file.size, destination, artifact))
            return;
        const QString configuredPreset = configuration.transcodePreset.value_or(QString());
        const QString preset = configuredPreset.isEmpty() ? BackupEngine::defaultTranscodePreset : configuredPreset;
        // Another video of the same name and month may own `output`: this one then gets a free name.
        const AtomicFileTransfer::PlacedCopy mp4 = waiting(
            [&] { return engine_.transcoder_.transcodeToMP4(archivePath, output, preset, request_.stopToken); });

        TransferReceipt copy = receipt(file, hash);
        copy.filename = QFileInfo(mp4.path).fileName();
        copy.destinationID = destination;
        copy.destinationPath = mp4.path;
        copy.destinationSHA256 = mp4.hash;
        copy.artifactType = artifact;
        database_.insertReceipt(copy);
        ++session_.transcodedCount;
        record(ActivitySeverity::success, QStringLiteral("Created MP4 compatibility copy for %1").arg(file.filename));
    } catch (const CancellationError&) {
        // The original is verified and counted; the copy is no failure, the run was cancelled.
        writeSession();
        throw RunEndingFailure{std::make_exception_ptr(EngineError::cancelled())};
    } catch (const std::exception& error) {
        recordIgnoringFailure(ActivitySeverity::warning,
                              QStringLiteral("Optional video conversion failed for %1: %2. Original remains verified.")
                                  .arg(file.filename, userFacingMessage(error)));
    }
}

void BackupRun::failFile(const RemoteAndroidFile& file, const std::exception& error)
{
    const QString message = userFacingMessage(error);
    try {
        database_.updateFileState(file.id, FileTransferState::failed, std::nullopt, std::nullopt, std::nullopt,
                                  message);
    } catch (const std::exception&) {
        // The failure is still counted and told by its event.
    }
    ++session_.filesFailed;
    recordIgnoringFailure(ActivitySeverity::error, QStringLiteral("Failed %1: %2").arg(file.filename, message));
    send(fileReport(file, bytesFraction(1), message, QStringLiteral("Failed")));
}

BackupRunResult BackupRun::finish()
{
    const bool clean = session_.filesFailed == 0;
    session_.finishedAt = engine_.clock_.now();
    session_.status = clean ? BackupStatus::review : BackupStatus::failed;
    database_.updateSession(session_);

    EngineProgress report;
    report.status = session_.status;
    report.completedFiles = session_.filesVerified;
    report.totalFiles = session_.filesFound;
    report.fraction = 1;
    report.message = clean ? QStringLiteral("All files copied and SHA-256 verified")
                           : QStringLiteral("Backup finished with %1 failures").arg(session_.filesFailed);
    report.phase = clean ? QStringLiteral("Complete") : QStringLiteral("Needs attention");
    report.completedBytes = completedBytes_;
    report.totalBytes = totalBytes_;
    report.skippedFiles = skippedFiles_;
    report.failedFiles = session_.filesFailed;
    report.startedAt = startedAt_;
    send(report);
    return {session_, events_};
}

ActivityEvent BackupRun::newEvent(ActivitySeverity severity, const QString& message) const
{
    return {makeUuid(), engine_.clock_.now(), severity, message};
}

void BackupRun::record(ActivitySeverity severity, const QString& message)
{
    const ActivityEvent event = newEvent(severity, message);
    database_.insertEvent(event, session_.id);
    events_.prepend(event);
}

void BackupRun::writeSession()
{
    writeSession(session_);
}

void BackupRun::writeSession(const BackupSession& session)
{
    try {
        database_.updateSession(session);
    } catch (...) {
        throw RunEndingFailure{std::current_exception()};
    }
}

void BackupRun::recordIgnoringFailure(ActivitySeverity severity, const QString& message)
{
    try {
        record(severity, message);
    } catch (const std::exception&) {
        // Telling of a failure must not turn into another one.
    }
}

void BackupRun::send(const EngineProgress& report)
{
    if (request_.progress)
        waiting([&] { request_.progress(report); });
}

EngineProgress BackupRun::scanningReport(const QString& message) const
{
    EngineProgress report;
    report.status = BackupStatus::scanning;
    report.message = message;
    report.phase = QStringLiteral("Scanning");
    report.startedAt = startedAt_;
    return report;
}

EngineProgress BackupRun::fileReport(const RemoteAndroidFile& file, double fraction, const QString& message,
                                     const QString& phase) const
{
    EngineProgress report;
    report.status = BackupStatus::backingUp;
    report.completedFiles = session_.filesVerified;
    report.totalFiles = session_.filesFound;
    report.currentFile = file.filename;
    report.fraction = fraction;
    report.message = message;
    report.phase = phase;
    report.completedBytes = completedBytes_;
    report.totalBytes = totalBytes_;
    report.skippedFiles = skippedFiles_;
    report.failedFiles = session_.filesFailed;
    report.startedAt = startedAt_;
    if (pending_ && pending_->file != &file)
        report.archivingFile = pending_->file->filename;
    return report;
}

double BackupRun::bytesFraction(double otherwise) const
{
    return totalBytes_ > 0 ? double(completedBytes_) / double(totalBytes_) : otherwise;
}

double BackupRun::positionFraction(qsizetype index) const
{
    return double(index) / double(files_.size());
}

QString BackupRun::stagingPath(const RemoteAndroidFile& file) const
{
    return engine_.stagingRoot_ + QLatin1Char('/') + uuidString(session_.id) + QLatin1Char('/') + uuidString(file.id) +
           QStringLiteral(".partial");
}

TransferReceipt BackupRun::receipt(const RemoteAndroidFile& file, const QString& hash) const
{
    TransferReceipt receipt;
    receipt.operationID = makeUuid();
    receipt.machineID = engine_.machineID_;
    receipt.sessionID = session_.id;
    receipt.sourceDeviceID = request_.device.id;
    receipt.sourceRelativePath = file.relativePath;
    receipt.contentSHA256 = hash;
    receipt.byteSize = file.size;
    receipt.verifiedAt = engine_.clock_.now();
    return receipt;
}

} // namespace kelvarro
