#pragma once

#include "platform/UserFacingError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <stop_token>

namespace kelvarro {

// One child process to run: an executable and its argument list, never a shell line.
struct ProcessRequest {
    QString program;
    QStringList arguments;
    // None: the child may run as long as it likes.
    std::optional<std::chrono::milliseconds> timeLimit;
    // How often the runner looks at the child and its deadline while the pipes are quiet.
    std::chrono::milliseconds pollInterval{50};
    // Time between asking a timed-out or cancelled child to terminate and killing it.
    std::chrono::milliseconds killGracePeriod{1000};
    // A stop request ends the child the same way a time-out does; so does a shutdown request.
    std::stop_token stopToken;
};

struct ProcessResult {
    // The child's exit code; meaningful when `signal` is 0.
    int exitCode = -1;
    // The signal that ended the child, 0 when it exited by itself.
    int signal = 0;
    bool timedOut = false;
    bool cancelled = false;
    QByteArray standardOutput;
    QByteArray standardError;

    bool exitedNormally() const { return signal == 0 && !timedOut && !cancelled; }
    bool succeeded() const { return exitedNormally() && exitCode == 0; }
    // Invalid UTF-8 becomes replacement characters; nothing is lost or rejected.
    QString standardOutputText() const { return QString::fromUtf8(standardOutput); }
    QString standardErrorText() const { return QString::fromUtf8(standardError); }
};

// The child could not be started at all (missing or non-executable program, no resources).
class ProcessLaunchError : public UserFacingError {
public:
    explicit ProcessLaunchError(QString message);
    const char* what() const noexcept override { return utf8_.constData(); }
    QString message() const override { return message_; }

private:
    QString message_;
    QByteArray utf8_;
};

// Runs the child to its end on the calling thread; needs no event loop. Standard output and
// standard error are separate pipes, both drained while the child runs so it never stalls on a
// full pipe; standard input is empty. The child leads a process group of its own: on a time-out
// or stop request the whole group is asked to terminate, killed after the grace period, and the
// child is always reaped before this returns, so nothing it started keeps writing afterwards.
// A shutdown request (Shutdown.h) ends the child like a stop request and starts none once made;
// the result is then `cancelled`. The system kills the child should our process die first.
// Throws ProcessLaunchError when the child cannot be started.
ProcessResult runProcess(const ProcessRequest& request);

} // namespace kelvarro
