/*
 * Hands every caller the same clock, built on first use.
 */
#include "platform/Clock.h"

namespace kelvarro {

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace kelvarro
