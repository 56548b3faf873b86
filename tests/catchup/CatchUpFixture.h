#pragma once

// The catch-up component over the ledger and archive of real backups through the fake phone,
// with a recording script runner; every (done, total, message) report is recorded.

#include "catchup/ServiceReprocessor.h"
#include "engine/BackupFixture.h"
#include "platform/UserFacingError.h"

#include <tuple>

namespace kelvarro::testing {

struct Report {
    qint64 done = 0;
    qint64 total = 0;
    QString message;

    bool operator==(const Report&) const = default;
    friend void PrintTo(const Report& r, std::ostream* os)
    {
        *os << "(" << r.done << ", " << r.total << ", \"" << r.message.toStdString() << "\")";
    }
};

// Records every script and answers with `outcome` (nothing: the script cannot be created).
class RecordingScriptRunner final : public ScriptRunner {
public:
    std::optional<Outcome> run(const QString& source) override
    {
        scripts.append(source);
        return outcome;
    }

    QStringList scripts;
    std::optional<Outcome> outcome = Outcome{true, {}};
};

// The home of the fake phone, with the catalog application present in /Applications.
class CatalogInstalledFileManager final : public FileManager {
public:
    using FileManager::FileManager;
    bool fileExists(const QString& path) const override
    {
        return path == ServiceReprocessor::neoFinderApplicationPath || FileManager::fileExists(path);
    }
};

class CatchUpTest : public BackupTest {
protected:
    CatchUpTest() { configuration.transcodePreset = QStringLiteral("ok"); }

    const ServiceConfiguration& archiveService() const { return configuration.services[0]; }

    ServiceConfiguration service(ServiceKind kind, const QString& name,
                                 std::optional<QString> destination = std::nullopt) const
    {
        ServiceConfiguration service;
        service.id = makeUuid();
        service.kind = kind;
        service.name = name;
        service.isEnabled = true;
        service.destination = std::move(destination);
        service.acceptedMedia = {MediaKind::photo, MediaKind::raw, MediaKind::video, MediaKind::other};
        return service;
    }

    ServiceReprocessor& reprocessor()
    {
        if (!reprocessor_)
            reprocessor_ = std::make_unique<ServiceReprocessor>(database, google, flickr, defaults, catalogFiles, clock,
                                                                scripts, transcoder);
        return *reprocessor_;
    }

    void catchUp(const ServiceConfiguration& target, std::stop_token stop = {})
    {
        reprocessor().run(target, archiveService(), configuration.services, recorder(), stop);
    }

    // The user-facing message of what `catchUp` throws; empty when it throws nothing.
    QString catchUpError(const ServiceConfiguration& target, std::stop_token stop = {})
    {
        try {
            catchUp(target, stop);
        } catch (const std::exception& error) {
            return userFacingMessage(error);
        }
        return {};
    }

    ServiceReprocessor::ProgressCallback recorder()
    {
        return [this](qint64 done, qint64 total, const QString& message) {
            catchUpReports.push_back({done, total, message});
            if (onCatchUpReport)
                onCatchUpReport(catchUpReports.back());
        };
    }

    QList<TransferReceipt> receiptsOf(const ServiceConfiguration& target, const char* artifact)
    {
        return database.fetchReceipts(destinationID(target.id), QString::fromUtf8(artifact));
    }

    // A verified archive of the given phone files (below /sdcard/DCIM/Camera).
    void backUp(const QList<std::pair<QByteArray, QByteArray>>& namesAndContents)
    {
        for (const auto& [name, content] : namesAndContents)
            addPhoneFile("/sdcard/DCIM/Camera/" + name, content);
        backup();
        catchUpReports.clear();
    }

    // An archived file and its receipt made directly, for sizes and sessions a phone would make
    // slow; `byteSize` stands in for the size of the file (its content is `content`).
    TransferReceipt archiveFile(const QString& filename, const QByteArray& content, qint64 byteSize = -1,
                                QUuid sessionID = QUuid())
    {
        TransferReceipt receipt;
        receipt.operationID = makeUuid();
        receipt.machineID = makeUuid();
        receipt.sessionID = sessionID.isNull() ? makeUuid() : sessionID;
        receipt.sourceDeviceID = device.id;
        receipt.filename = filename;
        receipt.sourceRelativePath = filename;
        receipt.contentSHA256 = sha256Of(content);
        receipt.byteSize = byteSize < 0 ? content.size() : byteSize;
        receipt.destinationID = archiveID();
        receipt.destinationPath = archiveRoot() + QStringLiteral("/Pixel 8 Pro/Photos/2024/03/") + filename;
        receipt.destinationSHA256 = receipt.contentSHA256;
        receipt.artifactType = QStringLiteral("original");
        receipt.verifiedAt = clock.now();
        writeFile(receipt.destinationPath, content);
        database.insertReceipt(receipt);
        clock.advance(1000);
        return receipt;
    }

    // Set before the first catch-up; none by default.
    std::shared_ptr<GooglePhotosClient> google;
    std::shared_ptr<FlickrClient> flickr;
    RecordingScriptRunner scripts;
    CatalogInstalledFileManager catalogFiles{phone.home()};
    std::vector<Report> catchUpReports;
    std::function<void(const Report&)> onCatchUpReport;

private:
    std::unique_ptr<ServiceReprocessor> reprocessor_;
};

} // namespace kelvarro::testing
