/*
 * Plays a browser in two ways. PlayingBrowser notes each opened address and, unless idle, starts a
 * thread that fetches it with httplib, follows redirects and stores a Visit; visits() joins those
 * threads before it hands out the results. Its mutex guards the lists, the hooks and the thread
 * list, which the test and the visit threads share. CurlBrowser has no such state: it runs curl as
 * a child process, optionally behind a setpriv prefix, and waits for it.
 */
#include "support/PlayingBrowser.h"

#include <httplib.h>

#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <pwd.h>
#include <unistd.h>

namespace kelvarro::testing {

PlayingBrowser::~PlayingBrowser()
{
    // The threads use this object's members, and destroying a joinable std::thread ends the
    // process, so they are joined first.
    visits();
}

void PlayingBrowser::open(const QString& url)
{
    const std::lock_guard lock(mutex_);
    opened_.append(url);
    if (idle_)
        return;
    // The hook is copied under the lock, so it runs without the mutex, and a later setBeforeVisit
    // does not change a visit already started.
    threads_.emplace_back([this, url, before = beforeVisit_] {
        if (before)
            before(url);
        Visit result = visit(url);
        const std::lock_guard lock(mutex_);
        visits_.push_back(std::move(result));
    });
}

void PlayingBrowser::setRedirectFilter(std::function<QString(const QString&)> filter)
{
    const std::lock_guard lock(mutex_);
    redirectFilter_ = std::move(filter);
}

void PlayingBrowser::setBeforeVisit(std::function<void(const QString&)> before)
{
    const std::lock_guard lock(mutex_);
    beforeVisit_ = std::move(before);
}

void PlayingBrowser::setIdle(bool idle)
{
    const std::lock_guard lock(mutex_);
    idle_ = idle;
}

QStringList PlayingBrowser::openedURLs() const
{
    const std::lock_guard lock(mutex_);
    return opened_;
}

std::vector<PlayingBrowser::Visit> PlayingBrowser::visits()
{
    std::vector<std::thread> running;
    {
        const std::lock_guard lock(mutex_);
        // Joined outside the lock: a visit takes the mutex to store its result, so waiting for it
        // with the mutex held would deadlock.
        running.swap(threads_);
    }
    for (std::thread& thread : running)
        thread.join();
    const std::lock_guard lock(mutex_);
    return visits_;
}

PlayingBrowser::Visit PlayingBrowser::visit(const QString& start) const
{
    Visit result{start, std::nullopt, {}, {}, {}};
    QString address = start;
    // Five requests at most, so a redirect loop ends.
    for (int hop = 0; hop < 5; ++hop) {
        const QUrl url(address);
        httplib::Client client(url.host().toStdString(), url.port(80));
        client.set_connection_timeout(10);
        client.set_read_timeout(30);
        const QByteArray target = url.path(QUrl::FullyEncoded).toUtf8() +
                                  (url.hasQuery() ? "?" + url.query(QUrl::FullyEncoded).toUtf8() : QByteArray());
        const httplib::Result response = client.Get(target.toStdString());
        if (!response)
            return result;
        result.status = response->status;
        result.body = QByteArray::fromStdString(response->body);
        result.contentTypes.append(QByteArray::fromStdString(response->get_header_value("Content-Type")));
        if (response->status < 300 || response->status > 399 || !response->has_header("Location"))
            return result;
        address = QString::fromStdString(response->get_header_value("Location"));
        const std::lock_guard lock(mutex_);
        // The filter runs with the mutex held and must not call back into this browser's locking
        // methods.
        if (redirectFilter_)
            address = redirectFilter_(address);
        result.redirects.append(address);
    }
    return result;
}

CurlBrowser CurlBrowser::ofThisUser()
{
    return CurlBrowser({}, ::geteuid());
}

std::optional<CurlBrowser> CurlBrowser::ofAnotherUser(QString& why)
{
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody || nobody->pw_uid == 0) {
        why = QStringLiteral("acting as another user (nobody) needs root");
        return std::nullopt;
    }
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty()) {
        why = QStringLiteral("setpriv is not installed");
        return std::nullopt;
    }
    return CurlBrowser({setpriv, QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                        QStringLiteral("--regid=%1").arg(nobody->pw_gid), QStringLiteral("--clear-groups")},
                       nobody->pw_uid);
}

CurlBrowser::Fetch CurlBrowser::get(const QString& url) const
{
    QStringList command = prefix_;
    command << QStringLiteral("curl") << QStringLiteral("-sSL") << QStringLiteral("--max-time") << QStringLiteral("60")
            << url;
    QProcess curl;
    // With an empty prefix the program is curl; otherwise it is setpriv, and curl becomes one of
    // its arguments.
    curl.start(command.takeFirst(), command);
    // Longer than curl's own 60 seconds, so curl normally ends by itself and reports its exit
    // code.
    if (!curl.waitForFinished(90000)) {
        curl.kill();
        curl.waitForFinished();
        return {-1, {}};
    }
    return {curl.exitStatus() == QProcess::NormalExit ? curl.exitCode() : -1, curl.readAllStandardOutput()};
}

} // namespace kelvarro::testing
