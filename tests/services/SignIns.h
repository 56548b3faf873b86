#pragma once

#include "platform/UserFacingError.h"
#include "support/FakeProviders.h"
#include "support/PlayingBrowser.h"
#include "support/QtPrinters.h"

#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <stop_token>
#include <thread>
#include <vector>

namespace kelvarro {

// A browser sign-in running on a thread of its own, as the window's task runs it.
class PendingSignIn {
public:
    // Runs `signIn` with this sign-in's stop and returns once `reached` holds (the browser opened,
    // a request arrived) or the sign-in ended.
    PendingSignIn(const std::function<void(std::stop_token)>& signIn, const std::function<bool()>& reached)
        : ended_(std::async(std::launch::async, [signIn, stop = stop_.get_token()] { signIn(stop); }))
    {
        while (!reached() && ended_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            std::this_thread::yield();
    }

    // Cancels it and returns the user-facing message it failed with, or "(did not end)" when it
    // did not end within a minute; the providers' stalled requests are let go then.
    QString cancel(testing::FakeProviders& providers)
    {
        stop_.request_stop();
        const bool ended = ended_.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
        providers.releaseStalled();
        try {
            ended_.get();
        } catch (const UserFacingError& error) {
            return ended ? error.message() : QStringLiteral("(did not end)");
        }
        return ended ? QStringLiteral("(nothing thrown)") : QStringLiteral("(did not end)");
    }

private:
    std::stop_source stop_;
    std::future<void> ended_;
};

// What another local user's fetches (`strangers`) and a forgery of the user's own with another
// state (`forged`) got from the listener: nothing, and the page that says `notCompleted`.
inline void expectOnlyTheForgeryAnswered(const std::vector<testing::CurlBrowser::Fetch>& strangers,
                                         const testing::CurlBrowser::Fetch& forged, const char* notCompleted)
{
    for (const testing::CurlBrowser::Fetch& fetch : strangers) {
        EXPECT_NE(fetch.exitCode, 0);
        EXPECT_EQ(fetch.body, QByteArray());
    }
    EXPECT_EQ(forged.exitCode, 0);
    EXPECT_TRUE(forged.body.contains(notCompleted)) << forged.body.toStdString();
}

} // namespace kelvarro
