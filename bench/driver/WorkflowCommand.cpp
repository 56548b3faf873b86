/*
 * Builds the command that runs one Android operation through the application store and prints the
 * outcome as JSON. Its run function checks the options, starts a store session, waits for
 * discovery and maps the serial to the store's own device id. The operation then runs on the event
 * loop while log lines are printed as they are inserted. The store's state is collected before its
 * shutdown, and the result is printed last. The exit status is 2 for bad options, 1 for an unknown
 * serial and 0 otherwise; how the operation ended is in the JSON.
 */
#include "Commands.h"

#include "BenchSession.h"
#include "StoreSession.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace kelvarro::bench {
namespace {

const QStringList kActions{QStringLiteral("full"), QStringLiteral("preview"), QStringLiteral("backup"),
                           QStringLiteral("verify-delete")};

void printLogLine(const QString& message)
{
    const QByteArray line = "LOG " + message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    // A piped stdout is buffered in blocks, so without the flush a reader would get the lines late
    // instead of during the run.
    std::fflush(stdout);
}

// Runs one store operation and the event loop until its task ended; false when the store
// refused to start it (its start always empties the transfer log and writes its first lines).
bool runOperation(AppStore& store, const std::function<void()>& start)
{
    bool finished = false;
    // Connected before the start, so that an operation that ends inside start() is noticed too.
    const auto connection = QObject::connect(&store, &AppStore::androidOperationFinished, [&] { finished = true; });
    // The id of the first entry tells a new log from the old one; a null id stands for an empty
    // log. Comparing sizes would not do: one old line replaced by one new line leaves the size at
    // 1.
    const QUuid firstBefore = store.transferLog().isEmpty() ? QUuid() : store.transferLog().first().id;
    start();
    const bool started = !store.transferLog().isEmpty() && store.transferLog().first().id != firstBefore;
    while (started && !finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
    // The lambda refers to a local variable, so the connection must not outlive this call; the
    // next operation on the same store would otherwise write to a dead stack slot.
    QObject::disconnect(connection);
    return started;
}

} // namespace

Command workflowCommand()
{
    Command command;
    command.name = QStringLiteral("workflow");
    command.summary = QStringLiteral("Starts the application store and runs one Android operation on a phone.");
    command.options = {
        {"home", "DIR", true, false, "home folder: the store's files, user defaults and adb below it"},
        {"device", "SERIAL", true, false, "the phone's adb serial"},
        {"delete", "", false, false, "the full workflow deletes the verified originals", true},
        {"provider-base", "URL", false, false, "stands in for every Google and Flickr host"},
        {"action", "full|preview|backup|verify-delete", false, false, "what to run (default full)"},
        {"cancel-after", "SECONDS", false, false, "cancel the operation that many seconds after the start"},
    };
    command.run = [](const ParsedOptions& options) {
        const QString action =
            options.has(QStringLiteral("action")) ? options.value(QStringLiteral("action")) : QStringLiteral("full");
        bool secondsValid = true;
        const double cancelAfter = options.has(QStringLiteral("cancel-after"))
                                       ? options.value(QStringLiteral("cancel-after")).toDouble(&secondsValid)
                                       : -1;
        // The default of -1 means no cancelling, so a negative number is refused only when the
        // option was given; 0 is valid.
        if (!kActions.contains(action) || !secondsValid ||
            (options.has(QStringLiteral("cancel-after")) && cancelAfter < 0)) {
            BenchSession::printResult({{"error", QStringLiteral("--action takes full, preview, backup or "
                                                                "verify-delete; --cancel-after a number of seconds")}});
            return 2;
        }
        StoreSession session(options.value(QStringLiteral("home")), options.value(QStringLiteral("provider-base")));
        session.waitForDiscovery();
        AppStore& store = session.store();
        const QString serial = options.value(QStringLiteral("device"));
        std::optional<QUuid> deviceID;
        for (const CameraDevice& device : store.devices()) {
            // For a phone the adb serial is held in volumeUUID, while the store's operations take
            // the device's id.
            if (device.volumeUUID == serial) {
                deviceID = device.id;
                break;
            }
        }
        if (!deviceID) {
            store.shutdown();
            BenchSession::printResult({{"error", QStringLiteral("No device with the serial %1").arg(serial)}});
            return 1;
        }

        // Connected after discovery and before the operation, so the operation's first lines are
        // printed as well.
        QObject::connect(store.transferLogModel(), &QAbstractItemModel::rowsInserted, &store,
                         [&store](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row)
                                 printLogLine(store.transferLog().value(row).message);
                         });
        // The timer fires only while the event loop runs. One timer covers the whole action: with
        // backup its seconds also count the preview. A value of 1.5 becomes 1500 ms.
        if (cancelAfter >= 0)
            QTimer::singleShot(int(cancelAfter * 1000), &store, [&store] { store.cancelBackup(); });

        const QUuid id = *deviceID;
        if (action == QLatin1String("full"))
            runOperation(store, [&] { store.runFullWorkflow(id, options.has(QStringLiteral("delete"))); });
        else if (action == QLatin1String("verify-delete"))
            runOperation(store, [&] { store.verifyAndDelete(id); });
        else if (runOperation(store, [&] { store.previewAndroid(id); }) && action == QLatin1String("backup"))
            runOperation(store, [&] { store.startAndroidBackup(id); });

        qint64 filesWaiting = 0;
        // The device list is read again because the operation may have changed it; the count stays
        // 0 if the phone is no longer listed.
        for (const CameraDevice& device : store.devices()) {
            if (device.id == id)
                filesWaiting = device.filesWaiting;
        }
        QJsonArray log;
        for (const TransferLogEntry& entry : store.transferLog())
            log.append(entry.message);
        // The transfer panel's last report as the window shows it; null before any.
        QJsonValue progress;
        if (const std::optional<EngineProgress>& shown = store.transferProgress())
            progress =
                QJsonObject{{"phase", shown->phase}, {"message", shown->message}, {"status", rawValue(shown->status)}};
        const QJsonObject result{
            {"status", rawValue(store.status())},
            {"filesWaiting", filesWaiting},
            {"transferLog", log},
            {"events", StoreSession::eventsJson(store.events())},
            {"serviceOperations", QJsonObject::fromVariantMap(store.serviceOperationsValue())},
            {"progress", progress},
        };
        store.shutdown();
        BenchSession::printResult(result);
        return 0;
    };
    return command;
}

} // namespace kelvarro::bench
