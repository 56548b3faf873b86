#pragma once

#include "engine/VideoTranscoder.h"
#include "model/Configuration.h"
#include "model/EngineRecords.h"
#include "platform/Clock.h"
#include "platform/FileManager.h"
#include "platform/ScriptRunner.h"
#include "platform/UserDefaults.h"
#include "platform/UserFacingError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace kelvarro {

class CountedCopy;
class FolderLooks;

class FlickrClient;
class GooglePhotosClient;
class KelvarroDatabase;

// The catch-up's own failures, each with its user-facing message.
class ServiceReprocessError : public UserFacingError {
public:
    enum class Kind {
        destinationUnavailable,
        unsupported,
        automation,
        providerLimit,
        missingNeoFinder,
        destinationMissing,
        sharedFolder,
        changedArchiveCopies,
    };

    static ServiceReprocessError destinationUnavailable(const QString& path);
    static ServiceReprocessError unsupported(const QString& serviceName);
    static ServiceReprocessError automation(const QString& detail);
    static ServiceReprocessError providerLimit(const QString& message);
    static ServiceReprocessError missingNeoFinder();
    static ServiceReprocessError destinationMissing();
    // A storage folder that is, lies inside or holds the archive's or another service's folder;
    // `message` names both folders.
    static ServiceReprocessError sharedFolder(const QString& message);
    // The end of an upload run some of whose files failed because their archive copy no longer
    // held the verified bytes: `messages` are those files' failures (and any other end of the
    // run), shown together.
    static ServiceReprocessError changedArchiveCopies(const QStringList& messages);

    Kind kind() const { return kind_; }
    // The text the case carries (empty for missingNeoFinder and destinationMissing).
    const QString& payload() const { return payload_; }
    QString message() const override;
    const char* what() const noexcept override { return what_.constData(); }

private:
    ServiceReprocessError(Kind kind, QString payload);

    Kind kind_;
    QString payload_;
    QByteArray what_;
};

// Carries the verified originals of the local archive to one further service. Every file the
// service finishes gets a receipt, and every run first skips what already has one, so a run that
// stopped is resumed by running it again.
//
// One operation computes at a time: an operation holds the component's executor while it works
// (ledger calls, a verified copy, a script run) and releases it while it waits (an awaited progress
// report, a cloud request, a conversion), so another operation may interleave at those points.
// Operations are synchronous calls made on a worker thread; `progress` is called on that thread
// and returns once the report was applied. Cancellation is tested before each file.
class ServiceReprocessor {
public:
    // (done, total, message); the call returns once the report was applied.
    using ProgressCallback = std::function<void(qint64 done, qint64 total, const QString& message)>;

    // The only place the catalog application is looked for.
    static inline const QString neoFinderApplicationPath = QStringLiteral("/Applications/NeoFinder.app");

    // The clients are shared with the store; without one (tests of other kinds) its services are
    // not operational. Reads the "machineID" user default; when it is missing or not UUID text, a
    // fresh id serves this component's lifetime and nothing is written back.
    ServiceReprocessor(KelvarroDatabase& database, std::shared_ptr<GooglePhotosClient> googlePhotos,
                       std::shared_ptr<FlickrClient> flickr, UserDefaults& defaults = UserDefaults::standard(),
                       const FileManager& fileManager = FileManager::defaultManager(),
                       const Clock& clock = Clock::system(), ScriptRunner& scripts = ScriptRunner::system(),
                       VideoTranscoder transcoder = VideoTranscoder());
    ~ServiceReprocessor();

    ServiceReprocessor(const ServiceReprocessor&) = delete;
    ServiceReprocessor& operator=(const ServiceReprocessor&) = delete;

    const QUuid& machineID() const { return machineID_; }

    // The catch-up of `service` from the archive of `localService` (the local archive service).
    // `services` are the configured ones: a storage service keeps off the folder of every enabled
    // storage service among them that comes before it in priority order (all of them, when
    // `service` is not among them). Before its first copy into a folder, it proves that folder a
    // place of its own (FolderSeparation): made without following a link, and not the source's
    // folder or such a service's matching folder reached through another mount.
    // Throws the first error that stops it: ServiceReprocessError, DatabaseError, EngineError,
    // FileSystemError, the clients' errors, CancellationError.
    // The folders it keeps apart from and does not write are looked at through `looks`, the run's
    // (its own, with the default patience, when none): a folder not in use never, one that does
    // not answer by its path alone (FolderLooks::silent then names it).
    void run(const ServiceConfiguration& service, const ServiceConfiguration& localService,
             const QList<ServiceConfiguration>& services, const ProgressCallback& progress,
             std::stop_token stopToken = {}, FolderLooks* looks = nullptr);

    // MP4 compatibility copies of every archived video in a format many players cannot open that
    // has none yet. Throws VideoTranscodeError, DatabaseError, FileSystemError, CancellationError.
    void transcodeCompatibilityCopies(const AppConfiguration& configuration, const ServiceConfiguration& localService,
                                      const ProgressCallback& progress, std::stop_token stopToken = {});

    // The AppleScript texts sent to Photos and to the catalog application.
    static QString escapedForAppleScript(const QString& path);
    static QString photosImportScript(const QString& path);
    static QString neoFinderCatalogScript(const QString& folder);

private:
    class Pass;

    void copyToStorage(const QList<TransferReceipt>& receipts, const ServiceConfiguration& service,
                       const ServiceConfiguration& localService, const QList<ServiceConfiguration>& services,
                       Pass& pass);
    void uploadToGooglePhotos(const QList<TransferReceipt>& receipts, const ServiceConfiguration& service, Pass& pass);
    void uploadToFlickr(const QList<TransferReceipt>& receipts, const ServiceConfiguration& service, Pass& pass);
    void uploadToYouTube(const QList<TransferReceipt>& receipts, const ServiceConfiguration& service, Pass& pass);
    void importIntoPhotos(const QList<TransferReceipt>& receipts, const ServiceConfiguration& service, Pass& pass);
    void catalogWithNeoFinder(const QList<TransferReceipt>& receipts, const ServiceConfiguration& service,
                              const ServiceConfiguration& localService, Pass& pass);

    // Where `work` put a file: the new receipt's destination path and hash.
    struct Placed {
        QString path;
        QString sha256;
    };
    // The per-file pattern of every adapter that works one file at a time: stops when cancelled,
    // passes over a file that already has this receipt without a report, reports (position, count,
    // `message`) for any other, and records its receipt once `work` has finished with it. With
    // `folderCopies`, only a copy that counts there is done: a folder service moved elsewhere
    // copies every file again there.
    void forEachPendingFile(const QList<TransferReceipt>& files, const QString& destinationID,
                            const QString& artifactType, Pass& pass,
                            const std::function<QString(const TransferReceipt&)>& message,
                            const std::function<Placed(const TransferReceipt&)>& work,
                            CountedCopy* folderCopies = nullptr);

    QList<TransferReceipt> archiveReceipts(const ServiceConfiguration& localService);
    // A new receipt, made now, for the copy of `original` at a destination.
    TransferReceipt receiptFor(const TransferReceipt& original, const QString& destinationID,
                               const QString& artifactType, const QString& destinationPath,
                               const QString& destinationSHA256) const;

    KelvarroDatabase& database_;
    QUuid machineID_;
    std::shared_ptr<GooglePhotosClient> googlePhotos_;
    std::shared_ptr<FlickrClient> flickr_;
    const FileManager& fileManager_;
    const Clock& clock_;
    ScriptRunner& scripts_;
    VideoTranscoder transcoder_;
    std::mutex executor_;
};

} // namespace kelvarro
