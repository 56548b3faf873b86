#include "platform/Shutdown.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace kelvarro {
namespace {

std::stop_source& shutdownSource()
{
    static std::stop_source source;
    return source;
}

std::atomic<int> firstSignal{0};

sigset_t terminationSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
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
    const sigset_t set = terminationSet();
    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        throw std::runtime_error("Could not block the termination signals");
    signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (signalFd_ < 0 || wakeFd_ < 0)
        throw std::runtime_error("Could not wait for the termination signals");

    waiter_ = std::jthread([this, onSignal = std::move(onSignal)] {
        while (true) {
            std::array<pollfd, 2> fds{pollfd{signalFd_, POLLIN, 0}, pollfd{wakeFd_, POLLIN, 0}};
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents != 0)
                return; // destroyed
            signalfd_siginfo info{};
            if (::read(signalFd_, &info, sizeof info) != ssize_t(sizeof info))
                continue;
            const int signal = int(info.ssi_signo);
            int none = 0;
            if (!firstSignal.compare_exchange_strong(none, signal))
                std::_Exit(128 + signal); // asked twice: stop waiting for the runs to wind down
            requestShutdown();
            if (onSignal)
                onSignal(signal);
        }
    });
}

TerminationSignals::~TerminationSignals()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    if (waiter_.joinable())
        waiter_.join();
    ::close(signalFd_);
    ::close(wakeFd_);
}

int TerminationSignals::received() const
{
    return firstSignal.load();
}

int TerminationSignals::exitStatus(int status) const
{
    const int signal = received();
    return signal != 0 ? 128 + signal : status;
}

} // namespace kelvarro
