#include "platform/ProcessRunner.h"

#include "platform/Shutdown.h"
#include "platform/UniqueDescriptor.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelvarro {

// Made when the process may have run out of descriptors; the sanitizer's check of an object's
// dynamic type tests its memory through a pipe, which then cannot be opened and reads as a fault.
#if defined(__SANITIZE_ADDRESS__)
__attribute__((no_sanitize("vptr")))
#endif
ProcessLaunchError::ProcessLaunchError(QString message)
    : message_(std::move(message)), utf8_(message_.toUtf8())
{
}

namespace {

using Clock = std::chrono::steady_clock;

QString errnoText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

struct Pipe {
    UniqueDescriptor read;
    UniqueDescriptor write;
};

void openPipe(Pipe& pipe)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw ProcessLaunchError(QStringLiteral("Could not create a pipe: ") + errnoText(errno));
    pipe.read.reset(fds[0]);
    pipe.write.reset(fds[1]);
    const int flags = ::fcntl(pipe.read.get(), F_GETFL);
    ::fcntl(pipe.read.get(), F_SETFL, flags | O_NONBLOCK);
}

// Makes `fd` the child's descriptor `target`, open across exec.
bool placeAt(int fd, int target)
{
    if (fd == target)
        return ::fcntl(fd, F_SETFD, 0) == 0;
    return ::dup2(fd, target) == target;
}

// The stack the children of one launching thread start on, mapped at the thread's first launch
// and kept until it ends. A guard page below it turns an overflow into a fault of the child
// instead of a write into whatever lies below.
class ChildStack {
public:
    static constexpr std::size_t size = 64 * 1024;

    ChildStack() = default;
    ChildStack(const ChildStack&) = delete;
    ChildStack& operator=(const ChildStack&) = delete;
    ~ChildStack()
    {
        if (base_)
            ::munmap(base_, guard_ + size);
    }

    // The top of the stack (it grows down), mapped now unless it already is; throws
    // ProcessLaunchError for `program` when it cannot be, and a later launch tries again.
    std::byte* top(const QString& program)
    {
        if (!base_) {
            guard_ = std::size_t(::sysconf(_SC_PAGESIZE));
            void* mapped =
                ::mmap(nullptr, guard_ + size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
            if (mapped == MAP_FAILED || ::mprotect(mapped, guard_, PROT_NONE) != 0) {
                const int error = errno;
                if (mapped != MAP_FAILED)
                    ::munmap(mapped, guard_ + size);
                throw ProcessLaunchError(QStringLiteral("Could not start %1: %2").arg(program, errnoText(error)));
            }
            base_ = static_cast<std::byte*>(mapped);
        }
        return base_ + guard_ + size;
    }

private:
    std::byte* base_ = nullptr;
    std::size_t guard_ = 0;
};

// What the child needs between its start and exec, all prepared by the parent beforehand.
struct ChildStart {
    const char* program;
    char* const* argv;
    pid_t parent;
    int input;
    int output;
    int error;
    int failure = 0; // the errno of the step that failed, set by the child before it exits
};

// Ends the child at once with the system call itself: the C library's exit (or a sanitizer's
// wrapper of it) would work on our memory.
[[noreturn]] void endChild()
{
    ::syscall(SYS_exit_group, 127);
    __builtin_unreachable();
}

// Everything the child does between its start and exec. It runs in our memory, on a stack of its
// own, while the thread that started it waits and the other threads go on; so only
// async-signal-safe system calls happen here, and nothing is allocated or locked. Not
// instrumented: a sanitizer would mark parts of that stack and never see them released.
__attribute__((no_sanitize("address", "undefined"))) int becomeChild(void* argument)
{
    ChildStart& start = *static_cast<ChildStart*>(argument);
    // The system ends the child when our process dies, however it dies (a kill included), so no
    // phone command or converter keeps running unsupervised. A parent that already died before
    // this line leaves the child with another parent: then it must not start at all.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        start.failure = errno;
        endChild();
    }
    if (::getppid() != start.parent)
        endChild();
    // Its own process group, so a time-out reaches whatever the child started too.
    ::setpgid(0, 0);
    if (!placeAt(start.input, STDIN_FILENO) || !placeAt(start.output, STDOUT_FILENO) ||
        !placeAt(start.error, STDERR_FILENO)) {
        start.failure = errno;
        endChild();
    }
    // No handler of ours may run in the child, and a caller's blocked or ignored signals must not
    // leak into it: every signal gets its default action, then the mask is emptied. (The C
    // library refuses the few signals it keeps for itself; they have no handler of ours.)
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            ::sigaction(signal, &defaults, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(start.program, start.argv, environ);
    start.failure = errno;
    endChild();
}

pid_t launch(const ProcessRequest& request, const Pipe& out, const Pipe& err)
{
    const QByteArray program = QFile::encodeName(request.program);
    std::vector<QByteArray> storage;
    storage.reserve(request.arguments.size() + 1);
    storage.push_back(program);
    for (const QString& argument : request.arguments)
        storage.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& text : storage)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    // Opened for each child: a failure (no descriptor left, say) fails this start alone.
    const UniqueDescriptor input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!input.isOpen())
        throw ProcessLaunchError(QStringLiteral("Could not start %1: %2").arg(request.program, errnoText(errno)));
    ChildStart start{program.constData(), argv.data(), ::getpid(), input.get(), out.write.get(), err.write.get()};

    // The child shares our memory and this thread waits until it has called exec or exited, so
    // nothing of the process is copied, however large it is; its stack is this thread's own,
    // which no one else uses meanwhile.
    thread_local ChildStack stack;
    std::byte* const stackTop = stack.top(request.program);
    // No signal handler of ours may run in the child before it reset them.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::clone(becomeChild, stackTop, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    const int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0)
        throw ProcessLaunchError(QStringLiteral("Could not start %1: %2").arg(request.program, errnoText(cloneError)));
    if (start.failure != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        throw ProcessLaunchError(
            QStringLiteral("Could not start %1: %2").arg(request.program, errnoText(start.failure)));
    }
    return pid;
}

// Reads what one pipe holds right now. Returns false once the pipe reached its end.
bool drainAvailable(UniqueDescriptor& fd, QByteArray& sink)
{
    std::array<char, 65536> buffer;
    while (fd.isOpen()) {
        const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
        if (count > 0) {
            sink.append(buffer.data(), count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        fd.reset(); // end of output, or an error that ends it the same way
    }
    return false;
}

class Child {
public:
    // `stopWake` becomes readable when a stop is requested; -1 when nobody can ask for one.
    Child(pid_t pid, Pipe& out, Pipe& err, int stopWake, ProcessResult& result)
        : pid_(pid), out_(out.read), err_(err.read), stopWake_(stopWake), result_(result)
    {
        // Readable once the child exits, so a short command ends the wait at once instead of at the
        // end of a poll step. Without it (an old kernel) the poll step alone notices the exit.
        exitWake_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Whatever happened on the way, the child never outlives the runner.
    ~Child()
    {
        if (!reaped_) {
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
            reap();
        }
    }

    // Waits up to `step` for output, collects it, and tells whether the child has ended. The child
    // is left unreaped (a zombie) so its process group stays valid for signals.
    bool pumpFor(std::chrono::milliseconds step)
    {
        std::array<pollfd, 4> fds{};
        nfds_t count = 0;
        for (UniqueDescriptor* fd : {&out_, &err_, &exitWake_}) {
            if (fd->isOpen())
                fds[count++] = pollfd{fd->get(), POLLIN, 0};
        }
        if (stopWake_ >= 0)
            fds[count++] = pollfd{stopWake_, POLLIN, 0};
        const int timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, step.count()));
        if (::poll(fds.data(), count, timeout) > 0) {
            drainAvailable(out_, result_.standardOutput);
            drainAvailable(err_, result_.standardError);
        }
        return hasEnded();
    }

    // Once the child has ended, everything it wrote is already in the pipes; a descendant that
    // still holds a pipe open must not keep the runner waiting.
    void finish()
    {
        drainAvailable(out_, result_.standardOutput);
        drainAvailable(err_, result_.standardError);
        reap();
    }

    void stop(std::chrono::milliseconds gracePeriod, std::chrono::milliseconds step)
    {
        stopWake_ = -1; // stays readable once requested; the grace period must still wait
        ::kill(-pid_, SIGTERM);
        ::kill(pid_, SIGTERM); // in case it left the group
        const auto killAt = Clock::now() + gracePeriod;
        while (!hasEnded() && Clock::now() < killAt)
            pumpFor(std::min(step, remaining(killAt)));
        // The leader is at most a zombie here, so the group id still names its group.
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        finish();
    }

    static std::chrono::milliseconds remaining(Clock::time_point until)
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        return std::max(left, std::chrono::milliseconds(0));
    }

private:
    bool hasEnded() const
    {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno != EINTR)
                return true; // nothing left to wait for
        }
        return info.si_pid == pid_;
    }

    void reap()
    {
        int status = 0;
        pid_t waited;
        do {
            waited = ::waitpid(pid_, &status, 0);
        } while (waited < 0 && errno == EINTR);
        reaped_ = true;
        if (waited != pid_)
            return;
        if (WIFEXITED(status))
            result_.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            result_.signal = WTERMSIG(status);
    }

    pid_t pid_;
    UniqueDescriptor& out_;
    UniqueDescriptor& err_;
    UniqueDescriptor exitWake_;
    int stopWake_;
    ProcessResult& result_;
    bool reaped_ = false;
};

} // namespace

ProcessResult runProcess(const ProcessRequest& request)
{
    if (shutdownToken().stop_requested()) {
        ProcessResult stopped;
        stopped.cancelled = true;
        return stopped;
    }
    Pipe out;
    Pipe err;
    openPipe(out);
    openPipe(err);
    const pid_t pid = launch(request, out, err);
    out.write.reset();
    err.write.reset();

    // A stop request, the caller's or the shutdown's, wakes the poll at once rather than at the end
    // of a step.
    UniqueDescriptor stopWake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    const auto wake = [fd = stopWake.get()] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
    };
    using StopCallback = std::stop_callback<std::function<void()>>;
    std::optional<StopCallback> onStop;
    std::optional<StopCallback> onShutdown;
    const std::stop_token shutdown = shutdownToken();
    if (stopWake.isOpen()) {
        if (request.stopToken.stop_possible())
            onStop.emplace(request.stopToken, std::function<void()>(wake));
        onShutdown.emplace(shutdown, std::function<void()>(wake));
    }

    ProcessResult result;
    Child child(pid, out, err, stopWake.get(), result);
    // A plain time point, read only with a limit: gcc's optimizer takes an optional one for
    // possibly uninitialized.
    const bool limited = request.timeLimit.has_value();
    const Clock::time_point deadline = limited ? Clock::now() + *request.timeLimit : Clock::time_point();
    const auto step = std::max(request.pollInterval, std::chrono::milliseconds(1));

    while (true) {
        const auto wait = limited ? std::min(step, Child::remaining(deadline)) : step;
        if (child.pumpFor(wait)) {
            child.finish();
            break;
        }
        if (request.stopToken.stop_requested() || shutdown.stop_requested()) {
            result.cancelled = true;
            child.stop(request.killGracePeriod, step);
            break;
        }
        if (limited && Clock::now() >= deadline) {
            result.timedOut = true;
            child.stop(request.killGracePeriod, step);
            break;
        }
    }
    return result;
}

} // namespace kelvarro
