#pragma once

#include "CommandLine.h"

#include "engine/BackupEngine.h"
#include "model/Configuration.h"
#include "model/DeviceRecords.h"
#include "platform/FileManager.h"
#include "platform/UserDefaults.h"
#include "storage/Database.h"

#include <QJsonObject>

#include <memory>
#include <optional>

namespace kelvarro::bench {

// The options every command that runs against a phone takes.
QList<OptionSpec> phoneOptions();

// The enabled further service one --require or --service value names: "storage:DIR" (a folder
// service with the folder as its name) or the raw text of any other service kind. Its id follows
// serviceIDFor, so every command names the same service by the same value. Nothing for a value
// that names no service.
std::optional<ServiceConfiguration> furtherService(const QString& value);

// The engine and its inputs as the application would set them up, from the phone options:
// the adapter finds `adb` below --home, the ledger, staging folder and user defaults live in
// --support, and the local archive service writes to --archive.
class BenchSession {
public:
    // Throws what the ledger or a bad option raises.
    explicit BenchSession(const ParsedOptions& options);

    BackupEngine& engine() { return *engine_; }
    KelvarroDatabase& database() { return *database_; }
    UserDefaults& defaults() { return *defaults_; }
    const FileManager& fileManager() const { return fileManager_; }
    const CameraDevice& device() const { return device_; }
    const AppConfiguration& configuration() const { return configuration_; }
    AppConfiguration& configuration() { return configuration_; }
    const QString& serial() const { return serial_; }

    // The id of a service of `kind` with `destination` (empty for a kind without one): the same in
    // every run, so each run finds the receipts of the runs before it, and never one service's
    // id for another kind, whatever folder both name.
    static QUuid serviceIDFor(ServiceKind kind, const QString& destination);

    // One line of output, written at once.
    static void printLine(const QByteArray& line);
    // One "PROGRESS {json}" line for a report, written at once.
    static void printProgress(const EngineProgress& progress);
    // The final "RESULT {json}" line.
    static void printResult(const QJsonObject& result);
    static QJsonObject errorResult(const std::exception& error);

private:
    FileManager fileManager_;
    std::unique_ptr<SettingsUserDefaults> defaults_;
    std::unique_ptr<KelvarroDatabase> database_;
    std::unique_ptr<BackupEngine> engine_;
    CameraDevice device_;
    AppConfiguration configuration_;
    QString serial_;
};

// Runs `body`, then prints its result, or the error it threw, as the RESULT line.
// Returns 0 for a result and 1 for an error.
int runAndPrintResult(const ParsedOptions& options, const std::function<QJsonObject(BenchSession&)>& body);

} // namespace kelvarro::bench
