#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <mutex>

namespace kelvarro {

// The time source; tests inject a fixed one.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual QTimeZone timeZone() const { return QTimeZone::systemTimeZone(); }

    static Clock& system();
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};

class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime now, QTimeZone zone = QTimeZone::utc())
        : now_(std::move(now)), zone_(std::move(zone)) {}

    QDateTime now() const override
    {
        std::lock_guard lock(mutex_);
        return now_;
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
    }

private:
    mutable std::mutex mutex_;
    QDateTime now_;
    QTimeZone zone_;
};

} // namespace kelvarro
