#pragma once

#include "platform/UrlOpener.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kelvarro::testing {

// A URL opener that plays the user at the browser: in a thread of its own, like a browser beside
// the application, it fetches the opened address and follows redirects (the provider's approval
// leads back to the loopback listener) until a page answers. The destructor waits for every visit.
class PlayingBrowser final : public UrlOpener {
public:
    struct Visit {
        QString url;
        std::optional<int> status; // of the last page; none when a fetch failed
        QByteArray body;
        QList<QByteArray> contentTypes;
    };

    PlayingBrowser() = default;
    ~PlayingBrowser() override;

    void open(const QString& url) override;

    // Replaces the address of a redirect before it is followed (a tampering or declining user).
    void setRedirectFilter(std::function<QString(const QString&)> filter);
    // Opened addresses are only recorded, never visited (a user who does not come back).
    void setIdle(bool idle);

    QStringList openedURLs() const;
    // Waits for the visits so far and returns them.
    std::vector<Visit> visits();

private:
    Visit visit(const QString& url) const;

    mutable std::mutex mutex_;
    QStringList opened_;
    std::function<QString(const QString&)> redirectFilter_;
    bool idle_ = false;
    std::vector<std::thread> threads_;
    std::vector<Visit> visits_;
};

} // namespace kelvarro::testing
