/*
 * Turns parsed phone options into a ready engine with its ledger, user defaults, device record and
 * configuration, and prints the output lines the commands share. A command hands its work to
 * runAndPrintResult, which builds the session, runs the work on it and prints either its result or
 * the error. Service ids are derived from kind and destination, so separate runs agree on them.
 * Progress and results both go through printLine, whose lock keeps lines whole.
 */
#include "BenchSession.h"

#include "platform/Clock.h"
#include "platform/Dates.h"
#include "platform/JsonWriter.h"
#include "platform/UserFacingError.h"
#include "platform/Uuid.h"

#include <QJsonArray>

#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace kelvarro::bench {
namespace {

const QString kStoragePrefix = QStringLiteral("storage:");

// Part of every derived service id: with another value here, the same service would get a new id
// and no longer match the receipts of earlier runs.
const QUuid kServiceNamespace = QUuid::fromString(QStringLiteral("6A0D3E52-8B7C-4F1E-9A2D-5C4B3A291807"));

QJsonObject progressJson(const EngineProgress& p)
{
    QJsonObject json{
        {"status", rawValue(p.status)},
        {"completedFiles", p.completedFiles},
        {"totalFiles", p.totalFiles},
        {"fraction", p.fraction},
        {"message", p.message},
        {"phase", p.phase},
        {"completedBytes", p.completedBytes},
        {"totalBytes", p.totalBytes},
        {"skippedFiles", p.skippedFiles},
        {"failedFiles", p.failedFiles},
        {"startedAt", iso8601String(p.startedAt)},
    };
    // The key is left out, not written as null, while no file is being worked on.
    if (p.currentFile)
        json.insert(QStringLiteral("currentFile"), *p.currentFile);
    return json;
}

} // namespace

QList<OptionSpec> phoneOptions()
{
    return {
        {"home", "DIR", true, false, "home folder in which adb is looked for"},
        {"support", "DIR", true, false, "application-support folder: ledger, staging, user defaults"},
        {"archive", "DIR", true, false, "destination of the local archive service"},
        {"serial", "SERIAL", true, false, "the phone's adb serial"},
        {"device-id", "UUID", true, false, "the device's id in the ledger"},
        {"device-name", "NAME", true, false, "the device's display name"},
        {"folder", "PATH", true, true, "a folder on the phone to back up"},
        {"mp4", "DIR", false, false, "make MP4 compatibility copies into DIR"},
    };
}

std::optional<ServiceConfiguration> furtherService(const QString& value)
{
    ServiceConfiguration service;
    service.isEnabled = true;
    service.acceptedMedia = {MediaKind::photo, MediaKind::raw, MediaKind::video, MediaKind::other};
    // The size test demands a folder after the prefix. With storage:/mnt/a the first 8 characters
    // are cut off, and /mnt/a becomes both destination and name.
    if (value.startsWith(kStoragePrefix) && value.size() > kStoragePrefix.size()) {
        service.kind = ServiceKind::storage;
        service.destination = value.mid(kStoragePrefix.size());
        service.name = *service.destination;
    } else if (const std::optional<ServiceKind> kind = fromRawValue<ServiceKind>(value)) {
        service.kind = *kind;
        service.name = value;
    } else {
        return std::nullopt;
    }
    // Computed last because it needs the final kind and destination; a service without a
    // destination is hashed with empty text in its place.
    service.id = BenchSession::serviceIDFor(service.kind, service.destination.value_or(QString()));
    return service;
}

BenchSession::BenchSession(const ParsedOptions& options)
    : fileManager_(options.value(QStringLiteral("home"))), serial_(options.value(QStringLiteral("serial")))
{
    // Checked before the user defaults and the ledger are opened, so a malformed id leaves both
    // untouched.
    const std::optional<QUuid> deviceID = uuidFromString(options.value(QStringLiteral("device-id")));
    if (!deviceID)
        throw std::invalid_argument("--device-id needs UUID text");
    const QString support = options.value(QStringLiteral("support"));
    defaults_ = std::make_unique<SettingsUserDefaults>(support + QStringLiteral("/defaults.ini"));
    database_ = std::make_unique<KelvarroDatabase>(support + QStringLiteral("/Kelvarro.sqlite"));
    // The engine is given the ledger and the defaults by reference, so both must exist first. They
    // are also declared before engine_ in the class, which makes them outlive it on destruction.
    engine_ =
        std::make_unique<BackupEngine>(*database_, ADBAdapter::create(fileManager_), support, *defaults_, fileManager_,
                                       Clock::system(), VideoTranscoder(QStringLiteral(KELVARRO_CONVERTER_PATH)));

    const QString name = options.value(QStringLiteral("device-name"));
    device_.id = *deviceID;
    device_.displayName = name;
    device_.model = name;
    device_.volumeName = name;
    device_.volumeUUID = serial_;
    device_.isConnected = true;
    device_.lastSeen = Clock::system().now();
    device_.manufacturer = QStringLiteral("Android");
    device_.category = DeviceCategory::androidPhone;
    device_.sourceFolders = options.values(QStringLiteral("folder"));

    // The first service of a default configuration is taken to be the archive. The delete and
    // catchup commands rely on the same position, so further services must go behind it.
    ServiceConfiguration& archive = configuration_.services[0];
    archive.destination = options.value(QStringLiteral("archive"));
    // Replaces the default id once the destination is known, so that the id follows the archive
    // folder.
    archive.id = serviceIDFor(archive.kind, *archive.destination);
    configuration_.transcodeIncompatibleVideos = options.has(QStringLiteral("mp4"));
    if (options.has(QStringLiteral("mp4")))
        configuration_.transcodeDestination = options.value(QStringLiteral("mp4"));
}

QUuid BenchSession::serviceIDFor(ServiceKind kind, const QString& destination)
{
    // The kind is part of the name: a storage service naming the archive's folder is still
    // another service, with receipts of its own.
    return QUuid::createUuidV5(kServiceNamespace, rawValue(kind) + QLatin1Char(':') + destination);
}

void BenchSession::printLine(const QByteArray& line)
{
    // One lock for all callers in the process; without it, lines from two threads could mix
    // between the text and its line break.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    // Output into a pipe is normally buffered in blocks, so without the flush a reader would get
    // progress late and in bursts.
    std::fflush(stdout);
}

void BenchSession::printProgress(const EngineProgress& progress)
{
    printLine("PROGRESS " + compactJson(progressJson(progress)));
}

void BenchSession::printResult(const QJsonObject& result)
{
    printLine("RESULT " + compactJson(result));
}

QJsonObject BenchSession::errorResult(const std::exception& error)
{
    return {{"error", userFacingMessage(error)}};
}

int runAndPrintResult(const ParsedOptions& options, const std::function<QJsonObject(BenchSession&)>& body)
{
    // The session is built inside the try block, so a bad device id or a ledger that does not open
    // is reported like a failure of the body.
    try {
        BenchSession session(options);
        BenchSession::printResult(body(session));
        return 0;
    } catch (const std::exception& error) {
        BenchSession::printResult(BenchSession::errorResult(error));
        return 1;
    }
}

} // namespace kelvarro::bench
