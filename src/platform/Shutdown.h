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
// Construct it first thing in main. A handler only notes the signal and wakes a thread of this
// object's own, which requests shutdown and then calls `onSignal` (to quit an event loop); a second
// signal ends the process at once with status 128 + signal. No thread's signal mask changes, so
// children of any launcher start with the usual dispositions; children of the process runner also
// have PR_SET_PDEATHSIG, so none outlives us.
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
    int notifyFd_ = -1;
    int wakeFd_ = -1;
    std::jthread waiter_;
};

} // namespace kelvarro
