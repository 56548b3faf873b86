/*
 * Builds the store command, which starts the application store on a given home folder, waits for
 * discovery, collects the store's state as JSON and prints it as the RESULT line.
 */
#include "Commands.h"

#include "BenchSession.h"
#include "StoreSession.h"

namespace kelvarro::bench {

Command storeCommand()
{
    Command command;
    command.name = QStringLiteral("store");
    command.summary =
        QStringLiteral("Starts the application store, waits for the start-up discovery and prints its state.");
    command.options = {{"home", "DIR", true, false, "home folder: the store's files, user defaults and adb below it"}};
    command.run = [](const ParsedOptions& options) {
        StoreSession session(options.value(QStringLiteral("home")));
        // Without this wait, the devices and events below could be read before discovery has
        // filled them in.
        session.waitForDiscovery();
        AppStore& store = session.store();
        // Each service's status line as the settings window shows it, in the window's order.
        QJsonArray services;
        for (const ServiceConfiguration& service : AppStore::priorityOrder(store.configuration().services))
            services.append(QJsonObject{{"name", service.name}, {"status", store.serviceCapability(service)}});
        const QJsonObject result{
            {"events", StoreSession::eventsJson(store.events())},
            {"devices", StoreSession::devicesJson(store.devices())},
            {"configurationWarnings", QJsonArray::fromStringList(store.configurationWarnings())},
            {"needsInitialSetup", store.needsInitialSetup()},
            {"services", services},
        };
        // The state was gathered above, so the output shows the store as it was before shutting
        // down, and the line appears only once shutdown has returned.
        store.shutdown();
        BenchSession::printResult(result);
        return 0;
    };
    return command;
}

} // namespace kelvarro::bench
