/*
 * Turns a termination signal into a stop request in two stages, since request_stop() runs
 * callbacks and takes no part in what a signal handler may call. The handler records the signal
 * and writes to an eventfd; the waiter thread polls that descriptor, requests the stop and calls
 * onSignal. The handler finds its state in file-level atomics, so TerminationSignals objects must
 * not overlap in time.
 */
#include "platform/Shutdown.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <stdexcept>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kelvarro {
namespace {

// Never destroyed: the signal thread may still request the stop while a call of exit() (the
// display's connection lost, say) runs the static destructors.
std::stop_source& shutdownSource()
{
    static std::stop_source* const source = new std::stop_source;
    return *source;
}

std::atomic<int> firstSignal{0};
std::atomic<int> notifyFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free atomic");

constexpr std::array<int, 2> terminationSignals{SIGTERM, SIGINT};

// Only async-signal-safe calls here.
extern "C" void noteTerminationSignal(int signal)
{
    // write() may change errno, which the interrupted code could be about to read.
    const int savedErrno = errno;
    int none = 0;
    // The exchange succeeds only while firstSignal is 0, so the first signal stays recorded; a
    // later SIGINT exits with 128 + 2 = 130, skipping static destructors.
    if (!firstSignal.compare_exchange_strong(none, signal))
        ::_exit(128 + signal); // asked twice: stop waiting for the runs to wind down
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(notifyFd.load(), &one, sizeof one);
    errno = savedErrno;
}

void readCounter(int fd)
{
    std::uint64_t value = 0;
    [[maybe_unused]] const ssize_t got = ::read(fd, &value, sizeof value);
}

} // namespace

std::stop_token shutdownToken()
{
    return shutdownSource().get_token();
}

void requestShutdown()
{
    shutdownSource().request_stop();
}

TerminationSignals::TerminationSignals(std::function<void(int signal)> onSignal)
{
    // Non-blocking, so neither the handler's write nor the waiter's read can hang.
    notifyFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (notifyFd_ < 0 || wakeFd_ < 0)
        throw std::runtime_error("Could not wait for the termination signals");
    // Published before the handlers are installed, or an early signal would write to -1 and wake
    // nobody.
    notifyFd.store(notifyFd_);

    struct sigaction action {};
    action.sa_handler = noteTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : terminationSignals)
        if (::sigaction(signal, &action, nullptr) != 0)
            throw std::runtime_error("Could not handle the termination signals");

    waiter_ = std::jthread([this, onSignal = std::move(onSignal)] {
        while (true) {
            std::array<pollfd, 2> fds{pollfd{notifyFd_, POLLIN, 0}, pollfd{wakeFd_, POLLIN, 0}};
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Checked first, so destruction wins when both descriptors are ready.
            if (fds[1].revents != 0)
                return; // destroyed
            readCounter(notifyFd_);
            const int signal = firstSignal.load();
            if (signal == 0)
                continue;
            requestShutdown();
            if (onSignal)
                onSignal(signal);
        }
    });
}

TerminationSignals::~TerminationSignals()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : terminationSignals)
        ::sigaction(signal, &action, nullptr);
    // The waiter must be woken and joined before the descriptors it polls are closed.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    if (waiter_.joinable())
        waiter_.join();
    notifyFd.store(-1);
    ::close(notifyFd_);
    ::close(wakeFd_);
}

int TerminationSignals::received() const
{
    return firstSignal.load();
}

int TerminationSignals::exitStatus(int status) const
{
    const int signal = received();
    // SIGTERM gives 128 + 15 = 143, whatever status was passed.
    return signal != 0 ? 128 + signal : status;
}

} // namespace kelvarro
