/*
 * Turns instants, numbers and counts into display text. A date is first checked for validity (an
 * invalid one gives an empty string), then moved into the injected zone, and last written with a
 * pattern cut down from the locale's own. The combined styles join the results of the single ones,
 * so a change to a pattern helper shows in each style built on it.
 */
#include "ui/common/Formatters.h"

#include "platform/ByteCountFormatter.h"
#include "platform/Clock.h"

#include <QRegularExpression>

#include <cmath>

namespace kelvarro::ui {

namespace {

// The locale's long date pattern without its weekday: "MMMM d, yyyy" for English (United States).
QString longDatePattern(const QLocale& locale)
{
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    // Takes out the run of four "d" with the punctuation and space after it: "dddd, MMMM d, yyyy"
    // becomes "MMMM d, yyyy". The day number, "d" or "dd", is too short to match.
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    pattern.remove(weekday);
    return pattern.trimmed();
}

// The same with month names shortened: "MMM d, yyyy" for English (United States), "d. MMM yyyy"
// for German.
QString abbreviatedDatePattern(const QLocale& locale)
{
    return longDatePattern(locale).replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
}

QString withoutZone(QString pattern)
{
    // Also takes the space before the zone and brackets around it, so "HH:mm:ss (t)" leaves
    // "HH:mm:ss".
    static const QRegularExpression zone(QStringLiteral("\\s*\\(?t+\\)?"));
    pattern.remove(zone);
    return pattern.trimmed();
}

QString unitPhrase(qint64 amount, const char* unit, bool past)
{
    const QString word = QString::fromLatin1(unit) + (amount == 1 ? QString() : QStringLiteral("s"));
    const QString phrase = QStringLiteral("%1 %2").arg(amount).arg(word);
    return past ? phrase + QStringLiteral(" ago") : QStringLiteral("in ") + phrase;
}

} // namespace

// The clock is kept by reference and must outlive this object; locale and zone are copies.
Formatters::Formatters(const Clock& clock, QLocale locale, QTimeZone zone, QObject* parent)
    : QObject(parent), clock_(clock), locale_(std::move(locale)), zone_(std::move(zone))
{
}

QDateTime Formatters::local(const QDateTime& date) const
{
    // Convert before taking the date or the time: an instant near midnight can fall on another day
    // in the target zone.
    return date.toTimeZone(zone_);
}

QString Formatters::abbreviatedDate(const QDateTime& date) const
{
    if (!date.isValid())
        return {};
    return locale_.toString(local(date).date(), abbreviatedDatePattern(locale_));
}

QString Formatters::shortTime(const QDateTime& date) const
{
    if (!date.isValid())
        return {};
    return locale_.toString(local(date).time(), withoutZone(locale_.timeFormat(QLocale::ShortFormat)));
}

QString Formatters::abbreviatedDateTime(const QDateTime& date) const
{
    if (!date.isValid())
        return {};
    const QString joiner = locale_.language() == QLocale::English ? QStringLiteral(" at ") : QStringLiteral(", ");
    return abbreviatedDate(date) + joiner + shortTime(date);
}

QString Formatters::longDateShortTime(const QDateTime& date) const
{
    if (!date.isValid())
        return {};
    const QString joiner = locale_.language() == QLocale::English ? QStringLiteral(" at ") : QStringLiteral(", ");
    return locale_.toString(local(date).date(), longDatePattern(locale_)) + joiner + shortTime(date);
}

QString Formatters::standardTime(const QDateTime& date) const
{
    if (!date.isValid())
        return {};
    return locale_.toString(local(date).time(), withoutZone(locale_.timeFormat(QLocale::LongFormat)));
}

QString Formatters::relativeDate(const QDateTime& date) const
{
    if (!date.isValid())
        return {};
    const QDateTime now = clock_.now().toTimeZone(zone_);
    const QDateTime then = local(date);
    // Negative when the date lies before now; the sign picks "ago" or "in", the magnitude picks
    // the unit.
    const qint64 seconds = now.secsTo(then);
    const bool past = seconds < 0;
    const qint64 magnitude = std::llabs(seconds);
    if (magnitude < 1)
        return QStringLiteral("now");
    if (magnitude < 60)
        return unitPhrase(magnitude, "second", past);
    // Division drops the remainder, so units are never rounded up: 119 seconds is "1 minute ago",
    // and 7199 seconds, one branch further, "1 hour ago".
    if (magnitude < 3600)
        return unitPhrase(magnitude / 60, "minute", past);
    if (magnitude < 86400)
        return unitPhrase(magnitude / 3600, "hour", past);
    // From a day on, count calendar days, weeks, months and years in the local zone.
    const qint64 days = std::llabs(now.date().daysTo(then.date()));
    // Zero is possible here: on a 25-hour day, when clocks go back, 24 hours can pass within one
    // date.
    if (days <= 1)
        return past ? QStringLiteral("yesterday") : QStringLiteral("tomorrow");
    if (days < 7)
        return unitPhrase(days, "day", past);
    // Days 7 to 13 are "last week" or "next week"; 29 days give 29 / 7 = 4 weeks.
    if (days < 30) {
        const qint64 weeks = days / 7;
        if (weeks == 1)
            return past ? QStringLiteral("last week") : QStringLiteral("next week");
        return unitPhrase(weeks, "week", past);
    }
    // A month counts as 30 days and a year as 365: 59 days are still "last month", 364 days "12
    // months ago", 365 days "last year".
    if (days < 365) {
        const qint64 months = std::max<qint64>(1, days / 30);
        if (months == 1)
            return past ? QStringLiteral("last month") : QStringLiteral("next month");
        return unitPhrase(months, "month", past);
    }
    const qint64 years = days / 365;
    if (years == 1)
        return past ? QStringLiteral("last year") : QStringLiteral("next year");
    return unitPhrase(years, "year", past);
}

QString Formatters::groupedInteger(qint64 value) const
{
    return locale_.toString(value);
}

QString Formatters::byteCount(qint64 bytes) const
{
    return formatFileByteCount(bytes);
}

QString Formatters::count(qint64 value, const QString& singular, const QString& plural) const
{
    // Unlike groupedInteger, this writes plain digits: 12345 gives "12345 files". Zero and
    // negative values take the plural. The word goes in last, so a "%1" inside it would not be
    // replaced.
    return QStringLiteral("%1 %2").arg(value).arg(value == 1 ? singular : plural);
}

} // namespace kelvarro::ui
