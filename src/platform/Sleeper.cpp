#include "platform/Sleeper.h"

#include "platform/CancellationError.h"

#include <condition_variable>
#include <mutex>

namespace kelvarro {

void SystemSleeper::sleep(std::chrono::milliseconds duration, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // Nothing notifies `wake` but the stop token, so the predicate is only the token.
    wake.wait_for(lock, stop, duration, [] { return false; });
    if (stop.stop_requested())
        throw CancellationError();
}

Sleeper& Sleeper::standard()
{
    static SystemSleeper sleeper;
    return sleeper;
}

} // namespace kelvarro
