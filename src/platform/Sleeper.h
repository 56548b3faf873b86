#pragma once

#include <chrono>
#include <stop_token>

namespace kelvarro {

// Pauses of a worker on the monotonic clock, cut short by the task's stop token; tests inject one
// that only records.
class Sleeper {
public:
    virtual ~Sleeper() = default;

    // Returns after `duration`, or throws CancellationError as soon as `stop` is triggered (also
    // when it already was). A duration of zero or less returns at once unless stopped.
    virtual void sleep(std::chrono::milliseconds duration, std::stop_token stop) = 0;

    static Sleeper& standard();
};

class SystemSleeper final : public Sleeper {
public:
    void sleep(std::chrono::milliseconds duration, std::stop_token stop) override;
};

} // namespace kelvarro
