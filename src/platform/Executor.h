#pragma once

#include <mutex>
#include <utility>

namespace kelvarro {

// Runs `wait` with a component's executor released and takes it back afterwards, also when `wait`
// throws: a component computes holding its executor and lets others in only while it waits.
template <typename Wait>
decltype(auto) whileReleased(std::unique_lock<std::mutex>& executor, Wait&& wait)
{
    executor.unlock();
    struct Retake {
        std::unique_lock<std::mutex>& lock;
        ~Retake() { lock.lock(); }
    } retake{executor};
    return std::forward<Wait>(wait)();
}

} // namespace kelvarro
