#include "Commands.h"

#include "BenchSession.h"

#include "platform/Shutdown.h"

#include <stdexcept>

namespace kelvarro::bench {
namespace {

const QString kRequireOption = QStringLiteral("require");

const QString kArchive = QStringLiteral("localStorage");
const QString kStoragePrefix = QStringLiteral("storage:");

// A further service for one --require value other than the archive: "storage:DIR" (a folder
// service) or the raw text of any other service kind.
ServiceConfiguration furtherService(const QString& value)
{
    ServiceConfiguration service;
    service.isEnabled = true;
    service.isRequiredForDeletion = true;
    service.acceptedMedia = {MediaKind::photo, MediaKind::raw, MediaKind::video, MediaKind::other};
    if (value.startsWith(kStoragePrefix) && value.size() > kStoragePrefix.size()) {
        service.kind = ServiceKind::storage;
        service.destination = value.mid(kStoragePrefix.size());
        service.name = *service.destination;
    } else if (const std::optional<ServiceKind> kind = fromRawValue<ServiceKind>(value)) {
        service.kind = *kind;
        service.name = value;
    } else {
        throw std::invalid_argument("--require takes localStorage, storage:DIR or a service kind's name, not " +
                                    value.toStdString());
    }
    service.id = BenchSession::serviceIDFor(service.destination.value_or(value));
    return service;
}

// Exactly the services named by --require count for deletion; "localStorage" is the archive.
void requireOnly(const QStringList& values, AppConfiguration& configuration)
{
    for (ServiceConfiguration& service : configuration.services)
        service.isRequiredForDeletion = false;
    for (const QString& value : values) {
        if (value == kArchive)
            configuration.services[0].isRequiredForDeletion = true;
        else
            configuration.services.append(furtherService(value));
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
            requireOnly(options.values(kRequireOption), session.configuration());
            const qint64 deleted = session.engine().verifyAndDeleteAndroid(
                session.device(), session.configuration(), &BenchSession::printProgress, shutdownToken());
            return QJsonObject{{"deleted", deleted}};
        });
    };
    return command;
}

} // namespace kelvarro::bench
