/*
 * Runs long operations on threads of their own and carries their reports back to the thread of one
 * object. `start` gives each body a thread and an end flag; finished threads are joined by the
 * next `start` or `runningCount`, the rest at shutdown. Workers use the bridge to queue work or to
 * wait for it, and `closed_`, kept under the mutex, puts an end to both.
 */
#include "store/StoreTasks.h"

#include <QMetaObject>
#include <QThread>

namespace kelvarro {

MainThreadBridge::MainThreadBridge(QObject* context) : context_(context) {}

void MainThreadBridge::post(std::function<void()> work)
{
    if (isClosed() || !context_)
        return;
    QMetaObject::invokeMethod(
        context_.data(),
        [this, work = std::move(work)] {
            // The bridge may close between queueing and delivery, so the test is made again just
            // before the work runs.
            if (!isClosed())
                work();
        },
        Qt::QueuedConnection);
}

bool MainThreadBridge::await(std::function<void()> work)
{
    // Queued work could not run while its own thread waited for it, so a call made there runs the
    // work directly.
    if (context_ && QThread::currentThread() == context_->thread()) {
        if (isClosed())
            return false;
        work();
        return true;
    }
    // Shared, as the queued call can outlive an `await` that `close` woke early.
    auto done = std::make_shared<bool>(false);
    post([this, done, work = std::move(work)] {
        work();
        const std::lock_guard lock(mutex_);
        *done = true;
        wake_.notify_all();
    });
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return *done || closed_; });
    return *done;
}

void MainThreadBridge::close()
{
    const std::lock_guard lock(mutex_);
    closed_ = true;
    wake_.notify_all();
}

bool MainThreadBridge::isClosed() const
{
    const std::lock_guard lock(mutex_);
    return closed_;
}

TaskRegistry::TaskRegistry(std::shared_ptr<MainThreadBridge> bridge) : bridge_(std::move(bridge)) {}

TaskRegistry::~TaskRegistry()
{
    shutdown();
}

TaskRegistry::TaskID TaskRegistry::start(std::function<void(std::stop_token)> body)
{
    if (shutDown_)
        return 0;
    reapFinished();
    const TaskID id = nextID_++;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread([body = std::move(body), finished](std::stop_token stop) {
        struct MarkFinished {
            std::atomic<bool>& flag;
            ~MarkFinished() { flag = true; }
        } mark{*finished};
        body(stop);
    });
    tasks_.push_back({id, std::move(finished), std::move(thread)});
    return id;
}

void TaskRegistry::cancel(TaskID id)
{
    for (Task& task : tasks_) {
        if (task.id == id)
            task.thread.request_stop();
    }
}

void TaskRegistry::shutdown()
{
    if (shutDown_)
        return;
    shutDown_ = true;
    for (Task& task : tasks_)
        task.thread.request_stop();
    bridge_->close();
    for (Task& task : tasks_) {
        if (task.thread.joinable())
            task.thread.join();
    }
    tasks_.clear();
}

int TaskRegistry::runningCount()
{
    reapFinished();
    return int(tasks_.size());
}

void TaskRegistry::reapFinished()
{
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        // Only threads whose flag is set are joined, so the store's thread does not wait for a
        // body still at work.
        if (*it->finished) {
            it->thread.join();
            it = tasks_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace kelvarro
