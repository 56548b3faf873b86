#pragma once

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace kelvarro {

// Hands work from the store's worker tasks to the thread the store lives on.
//
// A worker that must see its report applied before it goes on (awaited progress) blocks in
// `await()`; closing the bridge wakes every such worker, so the store can join its tasks at quit
// without ever waiting for a worker that waits for it.
class MainThreadBridge {
public:
    explicit MainThreadBridge(QObject* context);

    // Runs `work` on the context's thread later; dropped once the bridge is closed.
    void post(std::function<void()> work);
    // Runs `work` on the context's thread and returns once it ran (at once when called there).
    // Returns false, without running it, when the bridge closed first.
    bool await(std::function<void()> work);
    // Context thread only: drops every later and pending piece of work and wakes every waiter.
    void close();
    bool isClosed() const;

private:
    QPointer<QObject> context_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool closed_ = false;
};

// The store's long operations, each on a thread of its own with a stop token. Used only from the
// store's thread. Shutting down requests every task to stop, closes the bridge and joins them all.
class TaskRegistry {
public:
    using TaskID = quint64;

    explicit TaskRegistry(std::shared_ptr<MainThreadBridge> bridge);
    ~TaskRegistry();
    TaskRegistry(const TaskRegistry&) = delete;
    TaskRegistry& operator=(const TaskRegistry&) = delete;

    // Starts `body` on a new thread; nothing starts once the registry shut down (returns 0).
    TaskID start(std::function<void(std::stop_token)> body);
    // Asks the task to stop; it ends on its own terms and is joined later.
    void cancel(TaskID id);
    void shutdown();
    // Tasks started and not yet ended.
    int runningCount();

private:
    struct Task {
        TaskID id;
        std::shared_ptr<std::atomic<bool>> finished;
        std::jthread thread;
    };
    void reapFinished();

    std::shared_ptr<MainThreadBridge> bridge_;
    std::list<Task> tasks_;
    TaskID nextID_ = 1;
    bool shutDown_ = false;
};

} // namespace kelvarro
