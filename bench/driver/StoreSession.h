#pragma once

#include "CommandLine.h"

#include "store/AppStore.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace kelvarro::bench {

// The real application store as the application starts it, with its home folder moved to
// --home: files in HOME/.local/share/Quorvel Kelvarro, user defaults below HOME/.config, adb
// found through the candidate paths below HOME.
class StoreSession {
public:
    // `providerBase`, when given, stands in for every Google and Flickr host.
    explicit StoreSession(const QString& home, const QString& providerBase = {});
    ~StoreSession();

    AppStore& store() { return *store_; }
    // Runs the event loop until the start-up discovery ended.
    void waitForDiscovery();

    static QJsonArray eventsJson(const QList<ActivityEvent>& events);
    static QJsonArray devicesJson(const QList<CameraDevice>& devices);

private:
    std::unique_ptr<AppStore> store_;
    bool refreshed_ = false;
};

} // namespace kelvarro::bench
