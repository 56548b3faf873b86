#include "platform/Dates.h"

#include <QTimeZone>

#include <cmath>
#include <limits>

namespace kelvarro {

namespace {

// 1 January 2001 00:00:00 UTC in milliseconds since 1970.
constexpr qint64 kReferenceDateMSecs = 978'307'200'000;

// The platform's "distant past": 1 January of year 1 in the Julian calendar, which the platform's
// Gregorian calendar uses before 1582 (Qt's proleptic calendar shows it as 30 December of year 0).
constexpr double kDistantPastSinceReferenceDate = -63'114'076'800.0;

QDateTime fromMSecs(double milliseconds)
{
    // Keep well inside the 64-bit range so the rounding below cannot overflow.
    constexpr double limit = 9.0e18;
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) > limit)
        return {};
    return QDateTime::fromMSecsSinceEpoch(std::llround(milliseconds), QTimeZone::utc());
}

} // namespace

double secondsSinceReferenceDate(const QDateTime& date)
{
    return static_cast<double>(date.toMSecsSinceEpoch() - kReferenceDateMSecs) / 1000.0;
}

QDateTime dateFromSecondsSinceReferenceDate(double seconds)
{
    const QDateTime date = fromMSecs(seconds * 1000.0);
    return date.isValid() ? date.addMSecs(kReferenceDateMSecs) : date;
}

double secondsSince1970(const QDateTime& date)
{
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0;
}

QDateTime dateFromSecondsSince1970(double seconds)
{
    return fromMSecs(seconds * 1000.0);
}

QString iso8601String(const QDateTime& date)
{
    // Whole seconds, rounded down also before 1970.
    const qint64 ms = date.toMSecsSinceEpoch();
    const qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

QDateTime dateFromIso8601(const QString& text)
{
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    // A text without a zone would silently mean local time: not an instant.
    if (!date.isValid() || date.timeSpec() == Qt::LocalTime)
        return {};
    return date.toUTC();
}

QDateTime distantPast()
{
    return dateFromSecondsSinceReferenceDate(kDistantPastSinceReferenceDate);
}

bool isDistantPast(const QDateTime& date)
{
    return date.isValid() && date == distantPast();
}

} // namespace kelvarro
