// Values: the integer reader, conversions both ways, the zero test, shared text.
#include "script/TypeDefs.h"

#include "platform/Errors.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <string>

using platform::SJ;

namespace {

struct IntCase {
    const char* text;
    int32_t expected;
};

TEST(StrToValueInt, ReadsDecimalAndHexadecimal)
{
    const IntCase cases[] = {
        {" 42 ", 42},
        {"\t\r\n42\x01", 42},
        {"-7", -7},
        {"+7", 0},
        {"12a", 0},
        {"1 2", 0},
        {"", 0},
        {"   ", 0},
        {"-", 0},
        {"abc", 0},
        {"0x1f", 31},
        {"0x1F", 31},
        {"0xFFFFFFFF", -1},
        {"0x7fffffff", 2147483647},
        {"0x123456789", 0x12345678},
        {"0X1F", 0},
        {"4294967297", 1},
        {"2147483648", -2147483647 - 1},
        {"-2147483649", 2147483647},
        {"9223372036854775807", -1},
        {"-9223372036854775808", 0},
        {"00012", 12},
        {"-0", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToValueInt(c.text), c.expected) << '"' << c.text << '"';
}

TEST(StrToValueInt, BadIntegersRaiseWithTheTextRead)
{
    const std::string tail = SJ("' は整数ではありません");
    const std::pair<const char*, std::string> cases[] = {
        {"0x", "'$" + tail},
        {" 0x ", "'$" + tail},
        {"0xzz", "'$zz" + tail},
        {"0x1g", "'$1g" + tail},
        {"0x12 4", "'$12 4" + tail},
        {" 9223372036854775808 ", "'9223372036854775808" + tail},
        {"-9223372036854775809", "'-9223372036854775809" + tail},
        {"123456789012345678901234567890", "'123456789012345678901234567890" + tail},
    };
    for (const auto& [text, message] : cases) {
        try {
            StrToValueInt(text);
            ADD_FAILURE() << "no error for " << text;
        } catch (const platform::EConvertError& e) {
            EXPECT_EQ(e.Message(), message) << text;
        }
    }
}

TEST(IsNumberStr, DigitsWithOptionalMinus)
{
    EXPECT_TRUE(IsNumberStr("0"));
    EXPECT_TRUE(IsNumberStr("-12"));
    EXPECT_TRUE(IsNumberStr("99999999999999999999"));
    EXPECT_FALSE(IsNumberStr(""));
    EXPECT_FALSE(IsNumberStr("-"));
    EXPECT_FALSE(IsNumberStr("--1"));
    EXPECT_FALSE(IsNumberStr(" 1"));
    EXPECT_FALSE(IsNumberStr("1 "));
    EXPECT_FALSE(IsNumberStr("+1"));
    EXPECT_FALSE(IsNumberStr("1-"));
    EXPECT_FALSE(IsNumberStr(SJ("１")));
}

TEST(ConvertValue, StrToIntKeepsTheText)
{
    TValue v = StrValue(SJ("表示"));
    ConvertValue(TValueKind::Int, v);
    EXPECT_EQ(v.VType, TValueKind::Int);
    EXPECT_EQ(v.I, 0);
    EXPECT_EQ(v.S, SJ("表示"));
    ConvertValue(TValueKind::Str, v);
    EXPECT_EQ(v.VType, TValueKind::Str);
    EXPECT_EQ(v.S, "0") << "an Int turned back to Str gets the text of its number";

    TValue w = StrValue("word");
    ConvertValue(TValueKind::Int, w);
    w.VType = TValueKind::Str; // read by field: the text is still there
    EXPECT_EQ(w.S, "word");

    TValue h = StrValue(" 0x10 ");
    ConvertValue(TValueKind::Int, h);
    EXPECT_EQ(h.I, 16);
    EXPECT_EQ(h.S, " 0x10 ");
}

TEST(ConvertValue, IntToStrKeepsTheNumber)
{
    TValue v = IntValue(-123);
    ConvertValue(TValueKind::Str, v);
    EXPECT_EQ(v.VType, TValueKind::Str);
    EXPECT_EQ(v.S, "-123");
    EXPECT_EQ(v.I, -123);

    TValue b = IntValue(-1);
    b.VType = TValueKind::Bool;
    ConvertValue(TValueKind::Str, b);
    EXPECT_EQ(b.S, "-1");

    TValue p = IntValue(7);
    p.VType = TValueKind::Pointer;
    ConvertValue(TValueKind::Str, p);
    EXPECT_EQ(p.S, "7");

    TValue e = EmptyValue;
    ConvertValue(TValueKind::Str, e);
    EXPECT_EQ(e.VType, TValueKind::Str);
    EXPECT_EQ(e.S, "");
    EXPECT_TRUE(IsZeroValue(e));
}

TEST(ConvertValue, ToBoolSetsOnlyTheBoolean)
{
    struct Case {
        TValue value;
        bool b;
        bool zero;
    };
    const Case cases[] = {
        {IntValue(0), false, true},
        {IntValue(5), true, false},
        {StrValue(""), false, true},
        {StrValue("0"), false, true},
        {StrValue("word"), true, true},   // number stays 0: zero by the zero test
        {StrValue("00"), true, true},
    };
    for (const auto& c : cases) {
        TValue v = c.value;
        const int32_t before = v.I;
        ConvertValue(TValueKind::Bool, v);
        EXPECT_EQ(v.VType, TValueKind::Bool);
        EXPECT_EQ(v.B, c.b) << c.value.S.str();
        EXPECT_EQ(v.I, before);
        EXPECT_EQ(IsZeroValue(v), c.zero) << c.value.S.str();
    }
}

TEST(ConvertValue, BadTextLeavesTheValueAsItWas)
{
    TValue v = StrValue("0xg");
    EXPECT_THROW(ConvertValue(TValueKind::Int, v), platform::EConvertError);
    EXPECT_EQ(v.VType, TValueKind::Str);
    EXPECT_EQ(v.S, "0xg");
}

TEST(IsZeroValue, ByKind)
{
    EXPECT_FALSE(IsZeroValue(EmptyValue));
    EXPECT_TRUE(IsZeroValue(StrValue("")));
    EXPECT_FALSE(IsZeroValue(StrValue(" ")));
    EXPECT_TRUE(IsZeroValue(IntValue(0)));
    EXPECT_FALSE(IsZeroValue(IntValue(-1)));
    TValue b = IntValue(0);
    b.VType = TValueKind::Bool;
    b.B = true; // a Bool is tested by its number
    EXPECT_TRUE(IsZeroValue(b));
    TValue p = IntValue(0);
    p.VType = TValueKind::Pointer;
    EXPECT_TRUE(IsZeroValue(p));
    TValue w = IntValue(0);
    w.VType = TValueKind::Word; // a kind that never occurs in values
    EXPECT_FALSE(IsZeroValue(w));
}

TEST(MakeValue, SetsEveryField)
{
    TValue v;
    v.B = true;
    v.I = 9;
    MakeStrValue(v, "abc");
    EXPECT_EQ(v.VType, TValueKind::Str);
    EXPECT_EQ(v.S, "abc");
    EXPECT_EQ(v.I, 0);
    MakeIntValue(v, 42);
    EXPECT_EQ(v.VType, TValueKind::Int);
    EXPECT_EQ(v.S, "");
    EXPECT_EQ(v.I, 42);
}

TEST(TValue, CopiesShareThePageText)
{
    TValue page;
    MakeStrValue(page, std::string(500 * 1024, 'x'));
    TValue copy = page;
    TValue moved = copy;
    EXPECT_TRUE(moved.S.SharesWith(page.S));

    moved.S += "y"; // a change unshares first
    EXPECT_FALSE(moved.S.SharesWith(page.S));
    EXPECT_EQ(page.S.size(), 500u * 1024);
    EXPECT_EQ(copy.S.size(), 500u * 1024);
    EXPECT_EQ(moved.S.size(), 500u * 1024 + 1);

    TValue alone;
    MakeStrValue(alone, "ab");
    const char* before = alone.S.c_str();
    alone.S += "c"; // an unshared text is changed in place
    EXPECT_EQ(alone.S, "abc");
    EXPECT_EQ(alone.S.c_str(), before) << "no copy when nothing else holds the text";

    // The tail may be the text itself, shared or not.
    TValue twice = copy;
    twice.S += twice.S.view();
    EXPECT_EQ(twice.S.size(), 2u * 500 * 1024);
    EXPECT_EQ(copy.S.size(), 500u * 1024);
    alone.S += alone.S.view();
    EXPECT_EQ(alone.S, "abcabc");
}

TEST(TValue, AppendsWhileOtherHoldersAreAlive)
{
    std::string roomy = "ab" + std::string(100, 'x');
    roomy.reserve(400); // room to grow
    TRefText a(std::move(roomy));
    const std::string first = a.str();
    TRefText b = a;
    a += "cd"; // a sees the whole buffer: in place, b keeps its length
    EXPECT_TRUE(a.SharesWith(b));
    EXPECT_EQ(b, first);
    EXPECT_EQ(a, first + "cd");
    const char* bytesOfB = b.view().data();

    b += "yz"; // b is short of the buffer: a copy of its own
    EXPECT_FALSE(a.SharesWith(b));
    EXPECT_EQ(b, first + "yz");
    EXPECT_EQ(a, first + "cd");
    EXPECT_EQ(std::string(bytesOfB, first.size()), first) << "bytes once seen are never written";

    // A short holder's string form is its own text, terminated.
    TRefText c = a;
    a += "ef";
    EXPECT_EQ(c.str(), first + "cd");
    EXPECT_EQ(std::strlen(c.c_str()), first.size() + 2);
    EXPECT_EQ(a.view(), first + "cdef");

    // The tail may view the text itself or a holder of the same buffer.
    TRefText d = a;
    a += d.view();
    EXPECT_EQ(a, first + "cdef" + first + "cdef");
    EXPECT_EQ(d, first + "cdef");
    d += d.view();
    EXPECT_EQ(d, first + "cdef" + first + "cdef");

    // A text moved from is empty, by every measure.
    TRefText moved = a;
    TRefText to = std::move(moved);
    EXPECT_EQ(to, a);
    EXPECT_TRUE(moved.empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved.size(), 0u);
    TRefText assigned;
    assigned = std::move(to);
    EXPECT_EQ(to.size(), 0u); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(assigned, a);
    // A text given itself stays as it was.
    TRefText& same = assigned;
    assigned = same;
    EXPECT_EQ(assigned, a);
    assigned = std::move(same);
    EXPECT_EQ(assigned, a);

    // Erasing changes only the holder that erases.
    TRefText e = a;
    e.Erase(0, 2);
    EXPECT_EQ(e.size(), a.size() - 2);
    EXPECT_EQ(a.view().substr(0, 2), "ab");

    // Erasing from a shared text, from a holder short of its buffer and from a text
    // held alone keeps the same bytes; the text held alone stays in its buffer.
    struct EraseCase {
        size_t pos, count;
        const char* want;
    };
    for (const EraseCase& c : {EraseCase{0, 3, "defgh"}, EraseCase{2, 3, "abfgh"}, EraseCase{5, 99, "abcde"},
                               EraseCase{8, 1, "abcdefgh"}, EraseCase{0, 8, ""}}) {
        TRefText alone("abcdefgh");
        TRefText shared = alone;
        shared.Erase(c.pos, c.count);
        EXPECT_EQ(shared, c.want) << c.pos;
        EXPECT_EQ(alone, "abcdefgh") << c.pos;
        TRefText grown = alone;
        grown += "ij"; // alone is now short of the buffer
        TRefText shortOne = alone;
        grown.clear();
        shortOne.Erase(c.pos, c.count);
        EXPECT_EQ(shortOne, c.want) << c.pos;
        shortOne.clear();
        alone = TRefText("abcdefgh");
        const char* const fresh = alone.view().data();
        alone.Erase(c.pos, c.count);
        EXPECT_EQ(alone, c.want) << c.pos;
        if (!alone.empty()) {
            EXPECT_EQ(alone.view().data(), fresh) << c.pos;
        }
    }

    // Setting a text held alone reuses its buffer; a shared one is left to the
    // others; a part of its own text may be given; a far larger buffer is let go.
    TRefText own("first value");
    const char* const ownAt = own.view().data();
    own.Set("second");
    EXPECT_EQ(own, "second");
    EXPECT_EQ(own.view().data(), ownAt);
    own.Set(own.view().substr(2, 3));
    EXPECT_EQ(own, "con");
    TRefText other = own;
    own.Set("third");
    EXPECT_EQ(own, "third");
    EXPECT_EQ(other, "con");
    EXPECT_FALSE(own.SharesWith(other));
    own.Set("");
    EXPECT_TRUE(own.empty());
    TRefText page(std::string(100000, 'p'));
    page.Set("x");
    EXPECT_EQ(page, "x");
    EXPECT_LT(page.str().capacity(), 1000u);

    // Many appends, each with a copy alive as a script's slot holds one: every
    // copy keeps the text it was taken at.
    TRefText row;
    std::vector<TRefText> copies;
    std::string want;
    for (int i = 0; i < 2000; ++i) {
        const std::string piece = "12:34," + std::to_string(i) + "\r\n";
        row += piece;
        want += piece;
        if (i % 97 == 0) copies.push_back(row);
    }
    EXPECT_EQ(row, want);
    size_t at = 0;
    for (int i = 0; i < 2000; ++i) {
        at += 6 + std::to_string(i).size() + 2;
        if (i % 97 == 0) {
            EXPECT_EQ(copies[static_cast<size_t>(i / 97)].view(), std::string_view(want).substr(0, at)) << i;
        }
    }
}

TEST(ValueKindName, DebuggerNames)
{
    const char* names[] = {"-", "Int", "WORD", "Str", "Name", "Func", "Proc", "Bool", "Pointer", "Sym"};
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(ValueKindName(static_cast<TValueKind>(k)), names[k]);
    EXPECT_EQ(ValueKindName(static_cast<TValueKind>(10)), "");
}

} // namespace
