/*
 * Pins the file-size wording through one table that pairs raw byte counts with the text expected
 * from formatFileByteCount. Units step by 1000, not 1024, and each row is checked independently.
 */
#include "platform/ByteCountFormatter.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kelvarro;

TEST(ByteCountFormatter, FileStyle)
{
    // KB shows no decimals, MB one, larger units two, with trailing zeros dropped. The unit is
    // settled after rounding: 999950000 is 999.95 MB, which rounds to 1000.0 and so becomes "1
    // GB".
    const std::pair<qint64, const char*> cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1023, "1 KB"},
        {1500, "2 KB"}, // halves round to even
        {2500, "2 KB"},
        {2501, "3 KB"},
        {11999, "12 KB"},
        {900000, "900 KB"},
        {999499, "999 KB"},
        {999500, "1 MB"}, // never "1,000 KB"
        {1250000, "1.2 MB"},
        {12345678, "12.3 MB"},
        {123456789, "123.5 MB"},
        {500000000, "500 MB"},
        {999900000, "999.9 MB"},
        {999950000, "1 GB"},
        {1000000000, "1 GB"},
        {1234567898, "1.23 GB"},
        {1500000000, "1.5 GB"},
        {2000000000, "2 GB"},
        {12345678987, "12.35 GB"},
        {1000000000000, "1 TB"},
        {std::numeric_limits<qint64>::max(), "9.22 EB"},
        {-1, "-1 byte"},
        {-2, "-2 bytes"},
        {-1023, "-1 KB"},
        {-12345678987, "-12.35 GB"},
        {std::numeric_limits<qint64>::min(), "-9.22 EB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formatFileByteCount(bytes), QString::fromUtf8(text)) << bytes;
}
