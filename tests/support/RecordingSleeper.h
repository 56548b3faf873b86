#pragma once

#include "platform/CancellationError.h"
#include "platform/Clock.h"
#include "platform/Sleeper.h"

#include <chrono>
#include <mutex>
#include <vector>

namespace kelvarro::testing {

// A sleeper that does not sleep: it records each pause and moves a fixed clock on by it, so code
// that paces itself sees the time pass. A triggered stop token ends a pause with
// CancellationError, as the real one does.
class RecordingSleeper final : public Sleeper {
public:
    explicit RecordingSleeper(FixedClock& clock) : clock_(clock) {}

    void sleep(std::chrono::milliseconds duration, std::stop_token stop) override
    {
        {
            const std::lock_guard lock(mutex_);
            pauses_.push_back(duration);
            clock_.advance(duration.count());
        }
        if (stop.stop_requested())
            throw CancellationError();
    }

    std::vector<std::chrono::milliseconds> pauses() const
    {
        const std::lock_guard lock(mutex_);
        return pauses_;
    }

private:
    FixedClock& clock_;
    mutable std::mutex mutex_;
    std::vector<std::chrono::milliseconds> pauses_;
};

} // namespace kelvarro::testing
