#include "platform/FolderAnswers.h"

#include <QFile>
#include <QHash>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/stat.h>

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
    std::condition_variable answered;
    QHash<QString, std::shared_ptr<LookUp>> byPath;
};

Pending& pending()
{
    static Pending* const state = new Pending;
    return *state;
}

} // namespace

bool answersWithin(const QString& path, std::chrono::milliseconds patience, std::function<void()> answeredLate)
{
    Pending& state = pending();
    std::unique_lock guard(state.mutex);
    if (state.byPath.contains(path))
        return false;
    auto lookUp = std::make_shared<LookUp>();
    state.byPath.insert(path, lookUp);
    std::thread([&state, path, lookUp] {
        struct stat status {};
        ::stat(QFile::encodeName(path).constData(), &status);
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
    if (state.answered.wait_for(guard, patience, [&] { return lookUp->answered; }))
        return true;
    lookUp->answeredLate = std::move(answeredLate);
    return false;
}

} // namespace kelvarro
