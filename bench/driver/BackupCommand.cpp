/*
 * Builds the backup command, whose handler lets the session's engine copy the device's source
 * folders, prints progress on the way and returns the finished session with its events as the
 * result.
 */
#include "Commands.h"

#include "BenchSession.h"

#include "platform/Shutdown.h"

#include <QJsonArray>

namespace kelvarro::bench {

Command backupCommand()
{
    Command command;
    command.name = QStringLiteral("backup");
    command.summary = QStringLiteral("Runs one verified backup of the phone's folders into the archive.");
    command.options = phoneOptions();
    command.run = [](const ParsedOptions& options) {
        return runAndPrintResult(options, [](BenchSession& session) {
            // The shutdown token lets a signal reach the running backup. An exception skips the
            // event list, and runAndPrintResult prints the error instead.
            const BackupRunResult result =
                session.engine().backupAndroid(session.device(), session.serial(), session.device().sourceFolders,
                                               session.configuration(), &BenchSession::printProgress, shutdownToken());
            QJsonArray events;
            for (const ActivityEvent& event : result.events)
                events.append(event.toJson());
            return QJsonObject{{"session", result.session.toJson()}, {"events", events}};
        });
    };
    return command;
}

} // namespace kelvarro::bench
