/*
 * Checks the conversions between UUIDs or instants and the text and numbers that represent them.
 * The date tests mostly go both ways, from a QDateTime to seconds or ISO 8601 text and back, so
 * the two directions must agree on epoch, precision and time zone. Input that cannot be
 * represented has to give an empty optional for a UUID and an invalid QDateTime for a date.
 */
#include "platform/Dates.h"
#include "platform/Uuid.h"

#include <QTimeZone>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kelvarro;

namespace {

// Builds expected values directly in UTC, so the results don't depend on the time zone of the
// machine running the tests.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

} // namespace

TEST(Uuid, UpperCaseTextAndStrictParsing)
{
    const QUuid uuid = QUuid::fromString(QStringLiteral("{6f1c2a9e-0b3d-4e5f-8a7b-1c2d3e4f5a6b}"));
    EXPECT_EQ(uuidString(uuid), QStringLiteral("6F1C2A9E-0B3D-4E5F-8A7B-1C2D3E4F5A6B"));
    EXPECT_EQ(uuidFromString(QStringLiteral("6f1c2a9e-0b3d-4e5f-8a7b-1c2d3e4f5a6b")), uuid);
    EXPECT_EQ(uuidFromString(uuidString(uuid)), uuid);

    // Each entry breaks one rule: braces, missing hyphens, a leading space, a digit that is not
    // hexadecimal, a hyphen one place too late with the length still right, and no text at all.
    for (const char* bad : {"{6F1C2A9E-0B3D-4E5F-8A7B-1C2D3E4F5A6B}", "6F1C2A9E0B3D4E5F8A7B1C2D3E4F5A6B",
                            " 6F1C2A9E-0B3D-4E5F-8A7B-1C2D3E4F5A6B", "6F1C2A9E-0B3D-4E5F-8A7B-1C2D3E4F5A6G",
                            "6F1C2A9E-0B3D-4E5F-8A7B1-C2D3E4F5A6B", ""})
        EXPECT_EQ(uuidFromString(QString::fromUtf8(bad)), std::nullopt) << bad;

    const QUuid fresh = makeUuid();
    EXPECT_NE(fresh, makeUuid());
    EXPECT_EQ(fresh.version(), QUuid::Random);
}

TEST(Dates, SecondsAcrossBothEpochs)
{
    struct Case {
        QDateTime date;
        double since2001;
        double since1970;
    };
    // The two second counts in a row differ by 978307200, the distance from 1970 to 2001. A
    // quarter second before 2001 is -0.25 on one scale and 978307199.75 on the other.
    const Case cases[] = {
        {utc(2001, 1, 1), 0, 978307200},
        {utc(1970, 1, 1), -978307200, 0},
        {utc(2001, 1, 1, 0, 0, 0, 500), 0.5, 978307200.5},
        {utc(2000, 12, 31, 23, 59, 59, 750), -0.25, 978307199.75},
        {utc(2026, 3, 5, 9, 4, 7, 123), 794394247.123, 1772701447.123},
        {utc(1969, 12, 31, 23, 59, 59), -978307201, -1},
    };
    for (const Case& c : cases) {
        const QString label = c.date.toString(Qt::ISODateWithMs);
        EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(c.date), c.since2001) << qPrintable(label);
        EXPECT_DOUBLE_EQ(secondsSince1970(c.date), c.since1970) << qPrintable(label);
        // The way back is compared exactly, to the millisecond. A fraction such as .123 has no
        // exact double, so cutting off instead of rounding could land one millisecond early.
        EXPECT_EQ(dateFromSecondsSinceReferenceDate(c.since2001), c.date) << qPrintable(label);
        EXPECT_EQ(dateFromSecondsSince1970(c.since1970), c.date) << qPrintable(label);
    }
}

TEST(Dates, InstantsDoNotDependOnTheZoneTheyWereMadeIn)
{
    // 03:30 in Berlin on the morning the clocks went forward is 01:30 UTC.
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    const QDateTime local(QDate(2026, 3, 29), QTime(3, 30), berlin);
    const QDateTime fixedOffset(QDate(2026, 3, 29), QTime(3, 30), QTimeZone(2 * 3600));
    EXPECT_EQ(local, utc(2026, 3, 29, 1, 30));
    EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(local), secondsSinceReferenceDate(utc(2026, 3, 29, 1, 30)));
    EXPECT_DOUBLE_EQ(secondsSince1970(fixedOffset), secondsSince1970(local));
    EXPECT_EQ(iso8601String(local), QStringLiteral("2026-03-29T01:30:00Z"));
    // EXPECT_EQ on two QDateTimes compares instants only, so the zone of the result needs a check
    // of its own.
    EXPECT_EQ(dateFromSecondsSince1970(secondsSince1970(local)).timeZone(), QTimeZone::utc());
}

TEST(Dates, Iso8601WritesWholeSecondsInUtc)
{
    const std::pair<QDateTime, const char*> cases[] = {
        {utc(2026, 3, 5, 9, 4, 7), "2026-03-05T09:04:07Z"},
        {utc(2026, 3, 5, 9, 4, 7, 999), "2026-03-05T09:04:07Z"},
        {utc(1969, 12, 31, 23, 59, 59, 500), "1969-12-31T23:59:59Z"},
        {utc(2001, 1, 1), "2001-01-01T00:00:00Z"},
    };
    // Fractions are dropped towards the earlier second, before 1970 too: 23:59:59.500 on the last
    // day of 1969 is written as 23:59:59, not as midnight. The text therefore reads back as the
    // date less its milliseconds.
    for (const auto& [date, text] : cases) {
        EXPECT_EQ(iso8601String(date), QString::fromUtf8(text));
        EXPECT_EQ(dateFromIso8601(QString::fromUtf8(text)), date.addMSecs(-(date.time().msec())));
    }
    EXPECT_EQ(dateFromIso8601(QStringLiteral("2026-03-05T10:04:07+01:00")), utc(2026, 3, 5, 9, 4, 7));
    EXPECT_FALSE(dateFromIso8601(QStringLiteral("2026-03-05T09:04:07")).isValid()); // no zone
    EXPECT_FALSE(dateFromIso8601(QStringLiteral("yesterday")).isValid());
}

TEST(Dates, UnrepresentableSecondsGiveNoDate)
{
    // 1e300 is finite, but as milliseconds it is far beyond 64 bits, so a check for infinity and
    // NaN alone would not catch it.
    for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300}) {
        EXPECT_FALSE(dateFromSecondsSinceReferenceDate(bad).isValid()) << bad;
        EXPECT_FALSE(dateFromSecondsSince1970(bad).isValid()) << bad;
    }
}

TEST(Dates, DistantPastIsThePlatformMarker)
{
    EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(distantPast()), -63114076800.0);
    EXPECT_DOUBLE_EQ(secondsSince1970(distantPast()), -62135769600.0);
    EXPECT_TRUE(isDistantPast(dateFromSecondsSince1970(-62135769600.0)));
    EXPECT_FALSE(isDistantPast(dateFromSecondsSince1970(0)));
    // An invalid date is not the marker, so "no date" and "distant past" stay distinguishable.
    EXPECT_FALSE(isDistantPast(QDateTime()));
}
