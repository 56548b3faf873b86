/*
 * Runs real child processes, mostly /bin/sh scripts, through runProcess and checks the exit status
 * or signal, both output streams and the time-out and cancellation flags. Scripts pass on what the
 * result does not hold, such as process ids or readiness, by writing to a file whose path they get
 * as an argument. The remaining tests cover the launch itself: programs that cannot start, a
 * shortage of descriptors, inherited signal state, process groups and symbol binding. They rely on
 * Linux, since they read /proc and the program's ELF dynamic section.
 */
#include "platform/ProcessRunner.h"
#include "support/ProcessProbe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kelvarro;
using kelvarro::testing::processEnds;
using kelvarro::testing::processIsDead;
using namespace std::chrono_literals;

namespace {

// After -c and the script, sh takes the next word as $0. The extra "sh" fills that place, so the
// caller's arguments start at $1 and "$@" holds exactly them.
ProcessRequest shell(const QString& script, QStringList extra = {})
{
    ProcessRequest request;
    request.program = QStringLiteral("/bin/sh");
    request.arguments = QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + extra;
    return request;
}

// Trimming drops the newline that echo adds, so an id can be converted directly; a file that
// cannot be opened reads as an empty string.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// Polls every 5 ms with no limit of its own, so it returns only once the file exists.
void waitForFile(const QString& path)
{
    while (!QFile::exists(path))
        std::this_thread::sleep_for(5ms);
}

} // namespace

TEST(ProcessRunner, KeepsArgumentsOutputsAndStatusApart)
{
    // Each of these would change if a shell parsed it again: the spaces would split, the lone
    // quote would not close, the substitutions would run and the empty argument would vanish.
    const QStringList arguments{QStringLiteral("two words"),
                                QStringLiteral("it's"),
                                QStringLiteral("$(touch x)"),
                                QStringLiteral("`id`"),
                                QString(),
                                QStringLiteral("é|\\")};
    const ProcessResult result =
        runProcess(shell(QStringLiteral("printf '[%s]\\n' \"$@\"; echo problem >&2; exit 3"), arguments));
    EXPECT_EQ(result.exitCode, 3);
    // A nonzero exit code is still a normal exit, but not a success.
    EXPECT_FALSE(result.succeeded());
    EXPECT_TRUE(result.exitedNormally());
    // printf repeats its format for each argument, which gives one bracketed line apiece; the
    // empty argument shows as [].
    EXPECT_EQ(result.standardOutputText(), QStringLiteral("[two words]\n[it's]\n[$(touch x)]\n[`id`]\n[]\n[é|\\]\n"));
    EXPECT_EQ(result.standardErrorText(), QStringLiteral("problem\n"));
}

TEST(ProcessRunner, DecodesInvalidUtf8WithReplacementCharacters)
{
    // Octal 377 is the byte 0xFF, which never occurs in valid UTF-8.
    const ProcessResult result = runProcess(shell(QStringLiteral("printf 'a\\377b\\n'")));
    ASSERT_TRUE(result.succeeded());
    // The raw bytes stay untouched; only the text form substitutes. The literal is split because b
    // is a hex digit and would otherwise be read as part of the \xff escape.
    EXPECT_EQ(result.standardOutput, QByteArray("a\xff"
                                                "b\n"));
    EXPECT_EQ(result.standardOutputText(), QStringLiteral("a\uFFFDb\n"));
}

TEST(ProcessRunner, DrainsBothPipesBeyondTheirCapacity)
{
    // Error output first: a runner that read only standard output would deadlock here.
    const ProcessResult result =
        runProcess(shell(QStringLiteral("head -c 3000000 /dev/zero >&2; head -c 52428800 /dev/zero; printf end")));
    ASSERT_TRUE(result.succeeded());
    EXPECT_EQ(result.standardError.size(), 3000000);
    // Both amounts are far beyond a pipe's capacity, 64 KiB by default on Linux. The three extra
    // bytes are the final "end", which shows that the tail was not lost.
    EXPECT_EQ(result.standardOutput.size(), 52428800 + 3);
    EXPECT_TRUE(result.standardOutput.endsWith("end"));
}

TEST(ProcessRunner, TimeOutEndsTheChildAndEverythingItStarted)
{
    QTemporaryDir dir;
    const QString pids = dir.filePath(QStringLiteral("pids"));
    // $$ is the shell's own id and $! that of the background sleep. The wait keeps the shell
    // alive, so the time limit is what ends it.
    ProcessRequest request = shell(QStringLiteral("sleep 30 & echo $$ $! > \"$1\"; wait"), {pids});
    // A busy machine may end the limit before the child wrote its ids: then again with a longer one.
    ProcessResult result;
    QStringList ids;
    for (request.timeLimit = 1s; ids.size() != 2 && *request.timeLimit <= 64s; *request.timeLimit *= 2) {
        // Removed before each try, so ids left by a shorter attempt cannot pass for those of this
        // one.
        QFile::remove(pids);
        result = runProcess(request);
        EXPECT_TRUE(result.timedOut);
        EXPECT_FALSE(result.cancelled);
        EXPECT_FALSE(result.succeeded());
        ids = readText(pids).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    ASSERT_EQ(ids.size(), 2);
    const pid_t child = ids[0].toInt();
    int status = 0;
    // waitpid gives -1 once the child has been reaped; an unreaped one would give its id, and one
    // still running 0.
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), -1) << "the child was reaped";
    EXPECT_TRUE(processIsDead(child));
    EXPECT_TRUE(processEnds(ids[1].toInt())) << "the grandchild was killed";
}

// Each child marks when it is ready, so the stop request finds it past its set-up.
TEST(ProcessRunner, StopRequestTerminatesThenKillsAfterTheGracePeriod)
{
    // In the first script exec turns the shell into sleep, so SIGTERM ends the very process being
    // watched. The second ignores SIGTERM and its loop goes on even if a sleep is ended, so only
    // the later SIGKILL stops it.
    const std::pair<const char*, int> cases[] = {
        {"touch \"$1\"; exec sleep 30", SIGTERM},
        {"trap '' TERM; touch \"$1\"; while :; do sleep 1; done", SIGKILL},
    };
    for (const auto& [script, signal] : cases) {
        QTemporaryDir dir;
        const QString ready = dir.filePath(QStringLiteral("ready"));
        std::stop_source source;
        // runProcess blocks this thread, so the stop has to come from another. The jthread is
        // declared after the folder and the source it uses, so it is joined before they are
        // destroyed.
        std::jthread canceller([&] {
            waitForFile(ready);
            source.request_stop();
        });
        ProcessRequest request = shell(QString::fromUtf8(script), {ready});
        request.stopToken = source.get_token();
        request.killGracePeriod = 100ms;
        const ProcessResult result = runProcess(request);
        EXPECT_TRUE(result.cancelled) << script;
        EXPECT_FALSE(result.timedOut) << script;
        EXPECT_EQ(result.signal, signal) << script;
    }
}

TEST(ProcessRunner, ReturnsWhenTheChildEndsEvenIfADescendantHoldsThePipe)
{
    QTemporaryDir dir;
    const QString pid = dir.filePath(QStringLiteral("pid"));
    // The background sleep inherits standard output and keeps the pipe open, so waiting for end of
    // file would take 30 seconds after the shell has gone.
    const ProcessResult result = runProcess(shell(QStringLiteral("sleep 30 & echo $! > \"$1\"; echo done"), {pid}));
    ::kill(readText(pid).toInt(), SIGKILL);
    EXPECT_TRUE(result.succeeded());
    // Returning early must not lose what the child wrote before it ended.
    EXPECT_EQ(result.standardOutputText(), QStringLiteral("done\n"));
}

TEST(ProcessRunner, ReportsASignalDeath)
{
    const ProcessResult result = runProcess(shell(QStringLiteral("kill -9 $$")));
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_FALSE(result.exitedNormally());
}

TEST(ProcessRunner, FailsToLaunchWhatIsNotAnExecutable)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain"));
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Three ways to fail: no such file, a file without execute permission, and a folder. Each must
    // throw rather than return a result.
    for (const QString& program : {dir.filePath(QStringLiteral("missing")), plain, dir.path()}) {
        ProcessRequest request;
        request.program = program;
        EXPECT_THROW(runProcess(request), ProcessLaunchError) << program.toStdString();
    }
}

// Running out of descriptors fails the start in hand, and only that one: a start once they are
// back works again. In a process of its own, so the runner has not started any child before.
TEST(ProcessRunner, StartsAgainOnceDescriptorsAreBack)
{
    // The threadsafe style starts the test program afresh for the statement below instead of only
    // forking it, which gives the clean process this test needs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Room for the two pipes and nothing more: the fifth free descriptor is the limit.
            int free = 0;
            int limit = 0;
            for (int fd = 0; free < 5; ++fd) {
                // F_GETFD fails on a descriptor that is not open. If only 0 to 2 are open, the
                // fifth free one is 7; as a limit of 7 allows numbers up to 6, the four from 3 to
                // 6 remain.
                if (::fcntl(fd, F_GETFD) < 0 && ++free == 5)
                    limit = fd;
            }
            rlimit previous{};
            ::getrlimit(RLIMIT_NOFILE, &previous);
            rlimit tight = previous;
            tight.rlim_cur = rlim_t(limit);
            ::setrlimit(RLIMIT_NOFILE, &tight);
            bool failed = false;
            try {
                // The pipes can use up all four, so whatever else the start needs is refused, and
                // that must surface as a launch error.
                runProcess(shell(QStringLiteral("true")));
            } catch (const ProcessLaunchError&) {
                failed = true;
            }
            ::setrlimit(RLIMIT_NOFILE, &previous);
            const bool ranAgain = runProcess(shell(QStringLiteral("echo again"))).standardOutput == "again\n";
            std::_Exit(failed && ranAgain ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The child's calls between its start and exec must not run the dynamic linker, so every program
// of ours (this one is linked like the others) binds its symbols at load.
TEST(ProcessRunner, ProgramsBindEverySymbolAtLoad)
{
    bool bindsAtLoad = false;
    for (const ElfW(Dyn)* entry = _DYNAMIC; entry->d_tag != DT_NULL; ++entry) {
        // The linker can record immediate binding in either of these entries, so one of them is
        // enough.
        bindsAtLoad = bindsAtLoad || (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_BIND_NOW)) ||
                      (entry->d_tag == DT_FLAGS_1 && (entry->d_un.d_val & DF_1_NOW));
    }
    EXPECT_TRUE(bindsAtLoad);
}

// Whatever the calling thread blocks and the process ignores, the child starts with neither, as
// the leader of a process group of its own.
TEST(ProcessRunner, ChildStartsWithDefaultSignalsInAGroupOfItsOwn)
{
    // Ignored signals and the blocked mask both survive exec, so the child would inherit them
    // unless the runner resets them. Two different signals are used, one for each kind.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousAction {};
    ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &previousAction), 0);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigset_t previousMask;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);

    // grep is started directly, so /proc/self is the child itself and no shell in between can
    // alter its signal state.
    ProcessRequest signalState;
    signalState.program = QStringLiteral("/bin/grep");
    signalState.arguments = {QStringLiteral("-E"), QStringLiteral("^Sig(Blk|Ign)"),
                             QStringLiteral("/proc/self/status")};
    const ProcessResult status = runProcess(signalState);
    ProcessRequest group;
    group.program = QStringLiteral("/bin/cat");
    group.arguments = {QStringLiteral("/proc/self/stat")};
    const ProcessResult stat = runProcess(group);

    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGUSR1, &previousAction, nullptr);
    // Checked only after the mask and the action are restored, so a failure that leaves the test
    // here cannot affect later ones.
    ASSERT_TRUE(status.succeeded()) << status.standardErrorText().toStdString();
    // Each mask is 64 bits in hex, with signal n at bit n-1. On x86 or ARM a leftover SIGUSR2 (12)
    // would show as 800 and an ignored SIGUSR1 (10) as 200.
    EXPECT_EQ(status.standardOutputText(), QStringLiteral("SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n"));
    // pid (comm) state ppid pgrp ...
    const QStringList fields = stat.standardOutputText().section(QLatin1Char(')'), -1).split(QLatin1Char(' '));
    // The text after the last parenthesis starts with a space, so splitting it gives an empty
    // field 0, the state in 1, the parent in 2 and the group in 3. Cutting there also copes with a
    // command name that contains spaces.
    ASSERT_GT(fields.size(), 3);
    EXPECT_EQ(fields[3], stat.standardOutputText().section(QLatin1Char(' '), 0, 0)) << "the child leads its group";
    EXPECT_EQ(fields[2].toInt(), ::getpid());
}

TEST(ProcessRunner, RunsConcurrentlyFromPlainThreads)
{
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed.
    std::vector<QByteArray> outputs(4);
    {
        // Leaving this scope joins the threads, so every output is complete before it is read.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            threads.emplace_back([&outputs, i] {
                outputs[i] =
                    runProcess(shell(QStringLiteral("head -c 1000000 /dev/zero; echo %1").arg(i))).standardOutput;
            });
        }
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // The two extra bytes are the thread's digit and the newline; the digit shows that no run
        // received another's output.
        EXPECT_EQ(outputs[i].size(), 1000000 + 2);
        EXPECT_TRUE(outputs[i].endsWith(QByteArray::number(qulonglong(i)) + "\n"));
    }
}
