#include "platform/Text.h"

#include <gtest/gtest.h>

using platform::SJ;

TEST(Text, RoundTripsJapanese)
{
    std::string s = SJ("表示ソポー");
    EXPECT_EQ(s, std::string("\x95\x5C\x8E\xA6\x83\x5C\x83\x7C\x81\x5B"));
    EXPECT_EQ(platform::SjisToUtf8(s), "表示ソポー");
}
