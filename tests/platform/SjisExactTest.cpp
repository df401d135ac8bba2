// The conversion for text that must leave whole: every character has its CP932 form or
// the text is refused.
#include "platform/Text.h"

#include <gtest/gtest.h>

using platform::SJ;

TEST(SjisExact, RefusesWhatHasNoCp932Form)
{
    struct Row {
        const char* utf8;
        bool ok;
        const char* why;
    };
    const Row rows[] = {
        {"", true, "empty"},
        {"abc ? \\", true, "a question mark is a character of its own"},
        {"表示ソポー", true, "kanji and kana with trail bytes 5C and 7C"},
        {"～－①", true, "the CP932 forms of the disputed characters"},
        {"ｱｲｳ", true, "half-width kana"},
        {"a😀b", false, "a character outside the BMP"},
        {"한국어", false, "hangul"},
        {"é", false, "a Latin letter CP932 lacks"},
        {"a\xC0\xAF", false, "an overlong form"},
    };
    for (const Row& r : rows) {
        std::string out = "old";
        EXPECT_EQ(platform::Utf8ToSjisExact(r.utf8, out), r.ok) << r.why;
        EXPECT_EQ(out, r.ok ? SJ(r.utf8) : std::string("old")) << r.why;
    }
}
