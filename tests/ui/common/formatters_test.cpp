/*
 * Checks the text that Formatters gives for dates, relative times, whole numbers, byte sizes and
 * counted nouns. The tests pin a FixedClock to kNow and build formatters with an explicit locale
 * and time zone, so no expectation depends on the settings of the machine. Comparisons are on
 * exact strings, down to separators and punctuation.
 */
#include "platform/Clock.h"
#include "ui/common/Formatters.h"

#include <gtest/gtest.h>

namespace kelvarro::ui {
namespace {

// The hour is past noon and the seconds are not zero, so a 12-hour form (3:04 PM) differs from a
// 24-hour one and a dropped seconds field would show.
const QDateTime kNow = QDateTime(QDate(2026, 3, 5), QTime(15, 4, 7), QTimeZone::utc());

TEST(Formatters, DateStylesFollowTheLocaleAndZone)
{
    FixedClock clock(kNow);
    const Formatters us(clock, QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc());
    EXPECT_EQ(us.abbreviatedDate(kNow), QStringLiteral("Mar 5, 2026"));
    EXPECT_EQ(us.shortTime(kNow), QStringLiteral("3:04 PM"));
    EXPECT_EQ(us.abbreviatedDateTime(kNow), QStringLiteral("Mar 5, 2026 at 3:04 PM"));
    EXPECT_EQ(us.standardTime(kNow), QStringLiteral("3:04:07 PM"));

    // The same instant in Berlin, German forms: no weekday, no zone.
    const Formatters de(clock, QLocale(QLocale::German, QLocale::Germany), QTimeZone("Europe/Berlin"));
    // Berlin is one hour ahead of UTC in early March, before summer time starts, so 15:04 becomes
    // 16:04.
    EXPECT_EQ(de.abbreviatedDateTime(kNow), QStringLiteral("5. März 2026, 16:04"));
    EXPECT_EQ(de.standardTime(kNow), QStringLiteral("16:04:07"));

    // Late in the UTC day is already the next day further east.
    const QDateTime late(QDate(2026, 3, 5), QTime(23, 30), QTimeZone::utc());
    const Formatters tokyo(clock, QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone("Asia/Tokyo"));
    EXPECT_EQ(tokyo.abbreviatedDate(late), QStringLiteral("Mar 6, 2026"));
    // A null date-time gives an empty string, without the joining "at".
    EXPECT_EQ(us.abbreviatedDateTime(QDateTime()), QString());
}

TEST(Formatters, RelativeDatesUseNamedPhrasesAndFullUnits)
{
    FixedClock clock(kNow);
    const Formatters format(clock, QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc());
    // Offsets are in seconds from the clock's now, negative for the past. Units are counted whole
    // and rounded down: 15 days is 2 weeks, 100 days 3 months, 800 days 2 years. A count of one
    // takes a named phrase from days upwards, so 8 days reads "last week", while 60 seconds stays
    // "1 minute ago".
    const struct {
        qint64 secondsFromNow;
        const char* expected;
    } cases[] = {
        {0, "now"},
        {-1, "1 second ago"},
        {-45, "45 seconds ago"},
        {-60, "1 minute ago"},
        {-3 * 3600, "3 hours ago"},
        {-24 * 3600, "yesterday"},
        {-3 * 86400, "3 days ago"},
        {-8 * 86400, "last week"},
        {-15 * 86400, "2 weeks ago"},
        {-40 * 86400, "last month"},
        {-100 * 86400, "3 months ago"},
        {-400 * 86400, "last year"},
        {-800 * 86400, "2 years ago"},
        {2 * 3600, "in 2 hours"},
        {86400, "tomorrow"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format.relativeDate(kNow.addSecs(c.secondsFromNow)), QString::fromUtf8(c.expected))
            << c.secondsFromNow;
}

TEST(Formatters, NumbersCountsAndBytes)
{
    FixedClock clock(kNow);
    const Formatters us(clock, QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc());
    EXPECT_EQ(us.groupedInteger(1234567), QStringLiteral("1,234,567"));
    EXPECT_EQ(us.groupedInteger(-42), QStringLiteral("-42"));
    const Formatters de(clock, QLocale(QLocale::German, QLocale::Germany), QTimeZone::utc());
    EXPECT_EQ(de.groupedInteger(1234567), QStringLiteral("1.234.567"));
    // Zero has its own wording. Other sizes use decimal units: 1,234,567,890 bytes divided by
    // 1,000,000,000 is 1.2345…, shown as 1.23 GB.
    EXPECT_EQ(us.byteCount(0), QStringLiteral("Zero KB"));
    EXPECT_EQ(us.byteCount(1'234'567'890), QStringLiteral("1.23 GB"));
    EXPECT_EQ(us.count(1, QStringLiteral("file"), QStringLiteral("files")), QStringLiteral("1 file"));
    // Zero takes the plural, like 12.
    EXPECT_EQ(us.count(0, QStringLiteral("file"), QStringLiteral("files")), QStringLiteral("0 files"));
    EXPECT_EQ(us.count(12, QStringLiteral("file"), QStringLiteral("files")), QStringLiteral("12 files"));
}

} // namespace
} // namespace kelvarro::ui
