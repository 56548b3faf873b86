#include "model/Enumerations.h"

#include <gtest/gtest.h>

using namespace kelvarro;

TEST(Enumerations, MediaKindRawTextsBothWaysAndNearMisses)
{
    EXPECT_EQ(rawValue(MediaKind::photo), QStringLiteral("Photos"));
    for (MediaKind kind : allCases<MediaKind>())
        EXPECT_EQ(fromRawValue<MediaKind>(rawValue(kind)), kind);
    for (const char* miss : {"photos", " Photos", "Photos ", "Photo", "raw", ""})
        EXPECT_EQ(fromRawValue<MediaKind>(QString::fromUtf8(miss)), std::nullopt) << miss;
}
