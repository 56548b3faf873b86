#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <chrono>
#include <mutex>

namespace kelvarro {

// The time source; tests inject a fixed one.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Time that only moves forward, from an arbitrary start, for measuring intervals: setting
    // the wall clock does not move it.
    virtual std::chrono::milliseconds monotonic() const = 0;
    virtual QTimeZone timeZone() const { return QTimeZone::systemTimeZone(); }

    static Clock& system();
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    std::chrono::milliseconds monotonic() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
};

// A clock that stands still until told: `set` steps the wall clock (the monotonic time stays),
// `advance` lets time pass on both.
class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime now, QTimeZone zone = QTimeZone::utc()) : now_(std::move(now)), zone_(std::move(zone))
    {
    }

    QDateTime now() const override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }
    std::chrono::milliseconds monotonic() const override
    {
        std::lock_guard lock(mutex_);
        return monotonic_;
    }
    QTimeZone timeZone() const override
    {
        std::lock_guard lock(mutex_);
        return zone_;
    }
    void set(QDateTime now)
    {
        std::lock_guard lock(mutex_);
        now_ = std::move(now);
    }
    void advance(qint64 milliseconds)
    {
        std::lock_guard lock(mutex_);
        now_ = now_.addMSecs(milliseconds);
        if (milliseconds > 0)
            monotonic_ += std::chrono::milliseconds(milliseconds);
    }

private:
    mutable std::mutex mutex_;
    QDateTime now_;
    std::chrono::milliseconds monotonic_{0};
    QTimeZone zone_;
};

} // namespace kelvarro
