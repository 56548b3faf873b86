#include "platform/FolderAnswers.h"

#include "platform/CancellationError.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/vfs.h>

namespace kelvarro {
namespace {

struct LookUp {
    bool answered = false;
    std::function<void()> answeredLate; // set once the caller gave up on it
};

// The look-ups still under way, by path. Never destroyed: a look-up stuck on a share outlives
// every static destructor, and is ended only with the process.
struct Pending {
    std::mutex mutex;
    std::condition_variable_any answered;
    QHash<QString, std::shared_ptr<LookUp>> byPath;
};

Pending& pending()
{
    static Pending* const state = new Pending;
    return *state;
}

// The look-up of `path` under way, or a new one started. Called with the state's mutex held.
std::shared_ptr<LookUp> lookUpOf(Pending& state, const QString& path)
{
    if (const std::shared_ptr<LookUp> running = state.byPath.value(path))
        return running;
    auto lookUp = std::make_shared<LookUp>();
    state.byPath.insert(path, lookUp);
    std::thread([&state, path, lookUp] {
        // Asks the file system itself: a stat may be answered from the kernel's cache of a share
        // whose server no longer answers.
        struct statfs status {};
        ::statfs(QFile::encodeName(path).constData(), &status);
        std::function<void()> late;
        {
            const std::lock_guard done(state.mutex);
            lookUp->answered = true;
            late = std::move(lookUp->answeredLate);
            state.byPath.remove(path);
        }
        state.answered.notify_all();
        if (late)
            late();
    }).detach();
    return lookUp;
}

} // namespace

bool answersWithin(const QString& path, std::chrono::milliseconds patience, std::function<void()> answeredLate)
{
    Pending& state = pending();
    std::unique_lock guard(state.mutex);
    // A look-up of the path already under way (another caller's, or one given up on) is waited
    // for like a new one: a folder that answers is not called silent because someone else asked
    // first.
    const std::shared_ptr<LookUp> lookUp = lookUpOf(state, path);
    if (state.answered.wait_for(guard, patience, [&] { return lookUp->answered; }))
        return true;
    // Started by a worker that waits longer, its answer still has to reach this caller.
    if (!lookUp->answeredLate)
        lookUp->answeredLate = std::move(answeredLate);
    return false;
}

FolderWait awaitAnswer(const QString& path, std::chrono::milliseconds patience, std::stop_token stop,
                       const std::function<void(std::chrono::seconds waited)>& waiting)
{
    using std::chrono::steady_clock;
    Pending& state = pending();
    const steady_clock::time_point end = steady_clock::now() + patience;
    std::unique_lock guard(state.mutex);
    const std::shared_ptr<LookUp> lookUp = lookUpOf(state, path);
    std::chrono::seconds told{0};
    while (true) {
        const steady_clock::time_point next = std::min(end, steady_clock::now() + std::chrono::seconds(1));
        if (state.answered.wait_until(guard, stop, next, [&] { return lookUp->answered; }))
            return FolderWait::answered;
        if (stop.stop_requested())
            return FolderWait::stopped;
        if (steady_clock::now() >= end)
            return FolderWait::silent;
        const auto waited = std::chrono::duration_cast<std::chrono::seconds>(steady_clock::now() - (end - patience));
        if (waiting && waited > told) {
            told = waited;
            guard.unlock();
            waiting(waited);
            guard.lock();
        }
    }
}

FolderLooks::FolderLooks(std::chrono::milliseconds patience, std::stop_token stop)
    : patience_(patience), stop_(std::move(stop))
{
}

FolderWait FolderLooks::await(const QString& path, const std::function<void(std::chrono::seconds waited)>& waiting)
{
    if (stop_.stop_requested())
        return FolderWait::stopped;
    if (isSilent(path))
        return FolderWait::silent;
    const FolderWait wait = awaitAnswer(path, patience_, stop_, waiting);
    if (wait == FolderWait::silent)
        silent_.append(path);
    return wait;
}

bool FolderLooks::answers(const QString& path)
{
    switch (await(path)) {
    case FolderWait::answered:
        return true;
    case FolderWait::silent:
        return false;
    case FolderWait::stopped:
        break;
    }
    throw CancellationError();
}

bool FolderLooks::look(const QString& path, std::function<void()> look)
{
    if (!answers(path))
        return false;
    struct Outcome {
        std::mutex mutex;
        std::condition_variable_any ended;
        bool done = false;
        std::exception_ptr error;
    };
    const auto outcome = std::make_shared<Outcome>();
    std::thread([outcome, look = std::move(look)] {
        std::exception_ptr error;
        try {
            look();
        } catch (...) {
            error = std::current_exception();
        }
        {
            const std::lock_guard done(outcome->mutex);
            outcome->done = true;
            outcome->error = error;
        }
        outcome->ended.notify_all();
    }).detach();
    std::unique_lock guard(outcome->mutex);
    if (!outcome->ended.wait_for(guard, stop_, patience_, [&] { return outcome->done; })) {
        if (stop_.stop_requested())
            throw CancellationError();
        silent_.append(path);
        return false;
    }
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    return true;
}

} // namespace kelvarro
