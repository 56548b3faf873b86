#pragma once

#include "platform/UrlOpener.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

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
        QStringList redirects; // the addresses followed, as the filter left them
    };

    PlayingBrowser() = default;
    ~PlayingBrowser() override;

    void open(const QString& url) override;

    // Replaces the address of a redirect before it is followed (a tampering or declining user).
    void setRedirectFilter(std::function<QString(const QString&)> filter);
    // Runs in a visit's thread with the opened address before it is fetched (another local user,
    // who read the address, acting first).
    void setBeforeVisit(std::function<void(const QString&)> before);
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
    std::function<void(const QString&)> beforeVisit_;
    bool idle_ = false;
    std::vector<std::thread> threads_;
    std::vector<Visit> visits_;
};

// The browser of a local user: curl, run as this process's user or, through setpriv, as `nobody`
// (only root may change user), fetching an address and following its redirects.
class CurlBrowser {
public:
    struct Fetch {
        int exitCode; // curl's: 0 when a page answered, 52 or 56 when the connection closed unanswered
        QByteArray body;
    };

    static CurlBrowser ofThisUser();
    // None, with the reason in `why`, when this process cannot act as another user.
    static std::optional<CurlBrowser> ofAnotherUser(QString& why);

    uid_t uid() const { return uid_; }
    // Waits a minute at most.
    Fetch get(const QString& url) const;

private:
    CurlBrowser(QStringList prefix, uid_t uid) : prefix_(std::move(prefix)), uid_(uid) {}

    QStringList prefix_;
    uid_t uid_;
};

} // namespace kelvarro::testing
