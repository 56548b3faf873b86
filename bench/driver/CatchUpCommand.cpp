/*
 * Builds the catchup command, which runs one service over the archive that an earlier backup
 * filled. The handler turns --service into a configuration, creates the cloud clients, waits for
 * the service's folder to answer and then starts the reprocessor. The same folder looks and
 * shutdown token serve both the wait and the run. The last counts reported on the way become the
 * result.
 */
#include "Commands.h"

#include "BenchSession.h"

#include "catchup/ServiceReprocessor.h"
#include "platform/JsonWriter.h"
#include "platform/Shutdown.h"
#include "services/FlickrClient.h"
#include "services/GooglePhotosClient.h"
#include "store/ServiceFolderWait.h"

#include <stdexcept>

namespace kelvarro::bench {
namespace {

// Used both to declare the option and to look it up; if the two texts differed, value() would
// quietly return empty text.
const QString kServiceOption = QStringLiteral("service");
const QString kProviderBaseOption = QStringLiteral("provider-base");

} // namespace

Command catchUpCommand()
{
    Command command;
    command.name = QStringLiteral("catchup");
    command.summary = QStringLiteral("Runs the catch-up of one service over the archive of an earlier backup.");
    command.options = phoneOptions();
    command.options.append({kServiceOption, QStringLiteral("KIND[:DESTINATION]"), true, false,
                            QStringLiteral("the service: storage:DIR or a service kind's name")});
    command.options.append({kProviderBaseOption, QStringLiteral("URL"), false, false,
                            QStringLiteral("base address of the cloud providers (default: the published hosts)")});
    command.run = [](const ParsedOptions& options) {
        return runAndPrintResult(options, [&options](BenchSession& session) {
            const QString value = options.value(kServiceOption);
            const std::optional<ServiceConfiguration> service = furtherService(value);
            // parseOptions checks option names but not what a value means, so an unusable service
            // is refused here, as an error result with status 1.
            if (!service)
                throw std::invalid_argument("--service takes storage:DIR or a service kind's name, not " +
                                            value.toStdString());
            // The clients read the grants that the authorize commands stored in the vault.
            const bool elsewhere = options.has(kProviderBaseOption);
            // Empty when the option is absent, which is why the choice of hosts below goes by
            // elsewhere and not by this text.
            const QString base = options.value(kProviderBaseOption);
            // Both clients are created whichever service was named, because the reprocessor takes
            // the two together.
            auto google = std::make_shared<GooglePhotosClient>(
                ServiceClientEnvironment(), elsewhere ? GooglePhotosHosts::allAt(base) : GooglePhotosHosts());
            auto flickr = std::make_shared<FlickrClient>(ServiceClientEnvironment(),
                                                         elsewhere ? FlickrHosts::allAt(base) : FlickrHosts());
            ServiceReprocessor reprocessor(session.database(), google, flickr, session.defaults(),
                                           session.fileManager(), Clock::system(), ScriptRunner::system(),
                                           VideoTranscoder(QStringLiteral(KELVARRO_CONVERTER_PATH)));
            // Declared outside the callback so the counts survive the run. If no progress is ever
            // reported, the result says 0 of 0.
            qint64 lastDone = 0;
            qint64 lastTotal = 0;
            // The folder answers first, with the application's patience, as the window's catch-up waits.
            FolderLooks looks(defaultFolderPatience, shutdownToken());
            awaitServiceFolder(*service, session.fileManager(), looks, [](const QString& line) {
                BenchSession::printLine("PROGRESS " +
                                        compactJson(QJsonObject{{"done", 0}, {"total", 0}, {"message", line}}));
            });
            // The chosen service is passed on its own and not appended to the configuration, so
            // the list holds just what the session set up, with the archive first.
            reprocessor.run(
                *service, session.configuration().services[0], session.configuration().services,
                [&](qint64 done, qint64 total, const QString& message) {
                    lastDone = done;
                    lastTotal = total;
                    BenchSession::printLine(
                        "PROGRESS " + compactJson(QJsonObject{{"done", done}, {"total", total}, {"message", message}}));
                },
                shutdownToken(), &looks);
            return QJsonObject{{"done", lastDone}, {"total", lastTotal}};
        });
    };
    return command;
}

} // namespace kelvarro::bench
