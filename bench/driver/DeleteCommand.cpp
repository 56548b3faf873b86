/*
 * Builds the delete command, which has the engine verify and then delete the phone's originals.
 * The handler first marks the services that --require names, then waits until the folder of each
 * required one answers, and only then calls the engine with the same folder looks and shutdown
 * token. Failures of the wait are translated into engine errors before they reach the RESULT line.
 */
#include "Commands.h"

#include "BenchSession.h"

#include "platform/CancellationError.h"
#include "platform/Shutdown.h"
#include "platform/UserFacingError.h"
#include "store/ServiceFolderWait.h"

#include <stdexcept>

namespace kelvarro::bench {
namespace {

const QString kRequireOption = QStringLiteral("require");

const QString kArchive = QStringLiteral("localStorage");

// Exactly the services named by --require count for deletion; "localStorage" is the archive.
void requireOnly(const QStringList& values, AppConfiguration& configuration)
{
    // When no --require is given, the flags stay false and awaitRequiredFolders passes over each
    // service.
    for (ServiceConfiguration& service : configuration.services)
        service.isRequiredForDeletion = false;
    for (const QString& value : values) {
        // Tested before furtherService so that this name marks the archive already in the list and
        // adds no second entry.
        if (value == kArchive) {
            configuration.services[0].isRequiredForDeletion = true;
        } else if (std::optional<ServiceConfiguration> service = furtherService(value)) {
            service->isRequiredForDeletion = true;
            // Appending keeps the archive at index 0. The id from furtherService is the same as in
            // earlier runs with this value, so existing receipts still match.
            configuration.services.append(*service);
        } else {
            throw std::invalid_argument("--require takes localStorage, storage:DIR or a service kind's name, not " +
                                        value.toStdString());
        }
    }
}

// Each required folder answers first, with the application's patience: a stalled share would
// otherwise hold the deletion in a system call for as long as it stays stalled.
void awaitRequiredFolders(const BenchSession& session, FolderLooks& looks)
{
    for (const ServiceConfiguration& service : session.configuration().services) {
        if (!service.isEnabled || !service.isRequiredForDeletion)
            continue;
        try {
            awaitServiceFolder(service, session.fileManager(), looks, [](const QString& line) {
                EngineProgress report;
                report.status = BackupStatus::verifying;
                report.phase = line;
                BenchSession::printProgress(report);
            });
        } catch (const CancellationError&) {
            // Keeps a stop apart from a folder problem, which would be reported as a blocked
            // deletion.
            throw EngineError::cancelled();
        } catch (const UserFacingError& error) {
            throw EngineError::deletionBlocked(error.message());
        }
    }
}

} // namespace

Command deleteCommand()
{
    Command command;
    command.name = QStringLiteral("delete");
    command.summary = QStringLiteral("Runs the deletion preflight and deletes the phone's verified originals.");
    command.options = phoneOptions();
    command.options.append({kRequireOption, QStringLiteral("KIND[:DESTINATION]"), false, true,
                            QStringLiteral("a service required for deletion: localStorage (the archive), "
                                           "storage:DIR, or a service kind's name")});
    command.run = [](const ParsedOptions& options) {
        return runAndPrintResult(options, [&options](BenchSession& session) {
            // Changes the session's own configuration, which the folder wait and the engine read
            // afterwards, so it has to come first.
            requireOnly(options.values(kRequireOption), session.configuration());
            FolderLooks looks(defaultFolderPatience, shutdownToken());
            awaitRequiredFolders(session, looks);
            // Reached only after the wait has returned normally; an exception from it ends the
            // command before the engine is asked to delete.
            const qint64 deleted = session.engine().verifyAndDeleteAndroid(
                session.device(), session.configuration(), &BenchSession::printProgress, shutdownToken(), &looks);
            return QJsonObject{{"deleted", deleted}};
        });
    };
    return command;
}

} // namespace kelvarro::bench
