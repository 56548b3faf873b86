#pragma once

#include <functional>
#include <stop_token>
#include <thread>

namespace kelvarro {

// The process-wide request to shut down. Every child process runner watches it: once it is
// requested, running children are ended as on a time-out and no new one is started.
std::stop_token shutdownToken();
void requestShutdown();

// Turns SIGTERM and SIGINT into a shutdown request, for the application's and the tools' main().
// Construct it first thing in main, before any other thread exists: the two signals are then
// blocked in every thread and waited for on a thread of this object's own. The first one requests
// shutdown and then calls `onSignal` on that thread (to quit an event loop); a second one ends the
// process at once with status 128 + signal. Children have PR_SET_PDEATHSIG, so none outlives it.
class TerminationSignals {
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal = {});
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // The first signal received; 0 while none came.
    int received() const;
    // `status`, or 128 + the signal once one came: what main() returns.
    int exitStatus(int status) const;

private:
    int signalFd_ = -1;
    int wakeFd_ = -1;
    std::jthread waiter_;
};

} // namespace kelvarro
