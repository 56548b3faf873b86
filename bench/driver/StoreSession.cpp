/*
 * Starts the application's store inside a bench process under a chosen home folder and turns its
 * events and devices into JSON. The constructor changes the process environment first, because the
 * store it then creates takes its folders from there. Start-up discovery ends through the event
 * loop, so a caller constructs the session, waits, and then reads the store.
 */
#include "StoreSession.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace kelvarro::bench {

StoreSession::StoreSession(const QString& home, const QString& providerBase)
{
    // Exactly as a start with HOME=DIR and no XDG variables: every platform layer of the
    // application reads its folders from there.
    qputenv("HOME", home.toLocal8Bit());
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    StoreEnvironment environment;
    environment.converterPath = QStringLiteral(KELVARRO_CONVERTER_PATH);
    if (!providerBase.isEmpty()) {
        environment.googleHosts = GooglePhotosHosts::allAt(providerBase);
        environment.flickrHosts = FlickrHosts::allAt(providerBase);
    }
    store_ = std::make_unique<AppStore>(std::move(environment));
    QObject::connect(store_.get(), &AppStore::sourcesRefreshed, [this] { refreshed_ = true; });
}

StoreSession::~StoreSession() = default;

void StoreSession::waitForDiscovery()
{
    // Nothing clears the flag, so if the refresh was already signalled, this returns at once
    // without running the loop.
    while (!refreshed_)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
}

QJsonArray StoreSession::eventsJson(const QList<ActivityEvent>& events)
{
    QJsonArray array;
    for (const ActivityEvent& event : events)
        array.append(QJsonObject{{"severity", rawValue(event.severity)}, {"message", event.message}});
    return array;
}

QJsonArray StoreSession::devicesJson(const QList<CameraDevice>& devices)
{
    QJsonArray array;
    for (const CameraDevice& device : devices)
        array.append(device.toJson());
    return array;
}

} // namespace kelvarro::bench
