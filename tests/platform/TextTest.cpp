// The text layer: CP932 conversions against iconv, case folding and the three comparisons.
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

using platform::SJ;

namespace {

TEST(Text, RoundTripsJapanese)
{
    std::string s = SJ("表示ソポー");
    EXPECT_EQ(s, std::string("\x95\x5C\x8E\xA6\x83\x5C\x83\x7C\x81\x5B"));
    EXPECT_EQ(platform::SjisToUtf8(s), "表示ソポー");
}

// iconv's own conversion of one text; nullopt when it refuses.
std::optional<std::string> Iconv(const char* to, const char* from, std::string_view in)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(in.size() * 4 + 8, '\0');
    char* ip = const_cast<char*>(in.data());
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || il != 0) return std::nullopt;
    out.resize(out.size() - ol);
    return out;
}

// Rows 1-84 of JIS X 0208 in Shift-JIS form, without the vendor rows (13 and 89-92).
bool IsJisX0208Lead(int lead) { return (lead >= 0x81 && lead <= 0x9F && lead != 0x87) || (lead >= 0xE0 && lead <= 0xEA); }

TEST(Text, EveryJisX0208CharacterRoundTripsAsIconvConvertsIt)
{
    int mapped = 0;
    for (int lead = 0x81; lead <= 0xEA; ++lead) {
        if (!IsJisX0208Lead(lead)) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            const std::string sjis{static_cast<char>(lead), static_cast<char>(trail)};
            std::optional<std::string> utf8 = Iconv("UTF-8", "CP932", sjis);
            if (!utf8) continue;
            ++mapped;
            ASSERT_EQ(platform::SjisToUtf8(sjis), *utf8) << std::hex << lead << " " << trail;
            ASSERT_EQ(platform::Utf8ToSjis(*utf8), sjis) << std::hex << lead << " " << trail;
        }
    }
    EXPECT_EQ(mapped, 6879); // the characters of JIS X 0208
}

TEST(Text, SingleBytesRoundTripAsIconvConvertsThem)
{
    for (int b = 0x01; b <= 0xDF; ++b) {
        if (b >= 0x80 && b <= 0xA0) continue;
        const std::string sjis(1, static_cast<char>(b));
        std::optional<std::string> utf8 = Iconv("UTF-8", "CP932", sjis);
        ASSERT_TRUE(utf8) << b;
        EXPECT_EQ(platform::SjisToUtf8(sjis), *utf8) << b;
        EXPECT_EQ(platform::Utf8ToSjis(*utf8), sjis) << b;
    }
}

// CP932, not SHIFT_JIS: 0x5C is the backslash, 81 60 the full-width tilde, 81 7C the full-width minus.
TEST(Text, Cp932MappingsOfTheDisputedCharacters)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\\", "\\"}, {"~", "~"}, {"\x81\x60", "～"}, {"\x81\x7C", "－"}, {"\x81\x5F", "＼"},
        {"\x87\x40", "①"}, {"\xFA\x40", "ⅰ"}, {"\xB1", "ｱ"},
    };
    for (const auto& [sjis, utf8] : cases) {
        EXPECT_EQ(platform::SjisToUtf8(sjis), utf8);
        EXPECT_EQ(platform::Utf8ToSjis(utf8), sjis);
    }
}

TEST(Text, UnmappableInputBecomesReplacementCharacters)
{
    EXPECT_EQ(platform::SjisToUtf8("a\x85\x40z"), "a\xEF\xBF\xBDz"); // unassigned pair
    EXPECT_EQ(platform::SjisToUtf8("a\x95"), "a\xEF\xBF\xBD");       // lone lead byte at the end
    EXPECT_EQ(platform::SjisToUtf8("\x95<b>"), "\xEF\xBF\xBD<b>");  // a lead byte never swallows a non-trail byte
    EXPECT_EQ(platform::Utf8ToSjis("a😀z"), "a?z");
    EXPECT_EQ(platform::Utf8ToSjis("a\xFF\xE3z"), "a??z");
    EXPECT_EQ(platform::Utf8ToSjis(std::string("a\0b", 3)), std::string("a\0b", 3));
    EXPECT_EQ(platform::SjisToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

// Only the shortest form of a code point up to U+10FFFF that is no surrogate is read;
// anything else is one "?", so C0 AF is never a "/" in a file name.
TEST(Text, Utf8BorderRefusesOverlongFormsSurrogatesAndValuesPastTheLast)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"..\xC0\xAF" "etc", "..?etc"},         // overlong "/"
        {"a\xC1\x9C" "b", "a?b"},               // overlong "\\"
        {"\xE0\x80\xAF", "?"},                 // three-byte overlong "/"
        {"\xF0\x80\x80\xAF", "?"},            // four-byte overlong "/"
        {"\xE0\x9F\xBF", "?"},                 // overlong U+07FF
        {"\xED\xA0\x80" "x", "?x"},            // surrogate U+D800
        {"\xED\xBF\xBF", "?"},                 // surrogate U+DFFF
        {"\xF4\x90\x80\x80", "?"},            // U+110000
        {"\xF7\xBF\xBF\xBF", "?"},            // U+1FFFFF
        {"\xC2\x80", "?"},                      // U+0080, shortest, no CP932 form
        {"\xEF\xBF\xBF", "?"},                 // U+FFFF, shortest, no CP932 form
        {"\xF4\x8F\xBF\xBF" "/", "?/"},       // U+10FFFF, the last
        {"\xE3\x81\x82", "\x82\xA0"},        // あ
    };
    for (const auto& [utf8, sjis] : cases) EXPECT_EQ(platform::Utf8ToSjis(utf8), sjis) << utf8;
}

// iconv's CP932 writes nine characters it never reads back; pasted text holding them
// keeps them.
TEST(Text, OneWayMappingsOfIconvCp932)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"〜", "\x81\x60"}, {"−", "\x81\x7C"}, {"¥", "\\"},       {"‾", "~"},          {"—", "\x81\x5C"},
        {"‖", "\x81\x61"}, {"¢", "\x81\x91"}, {"£", "\x81\x92"}, {"¬", "\x81\xCA"},
    };
    for (const auto& [utf8, sjis] : cases) {
        EXPECT_EQ(platform::Utf8ToSjis(utf8), sjis) << utf8;
        EXPECT_EQ(Iconv("CP932", "UTF-8", utf8), sjis) << utf8;
    }
}

// One rule for double-byte characters: a lead byte takes the byte behind it only
// when that is a trail byte; otherwise both are characters of their own, for the
// checks that step with MbCharLen as for the conversion at the border.
TEST(Text, LeadByteRuleIsOneRule)
{
    struct Row {
        std::string text;
        size_t len;
    };
    const Row rows[] = {
        {"\x95\x5C", 2}, {"\x83\x7C", 2}, {"\x81\x40", 2}, {"\xFC\xFC", 2}, {"\x81/", 1}, {"\x81:", 1},
        {"\x81.", 1},     {"\x81 ", 1},     {"\x81\x7F", 1}, {"\x81\xFD", 1}, {"\x81", 1},  {"a\x81", 1},
    };
    for (const Row& r : rows) EXPECT_EQ(platform::MbCharLen(r.text, 0), r.len) << r.text;
    // Every lead byte before every byte: where the pair is no character, the
    // conversion keeps the second byte as a character of its own.
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        if (!platform::IsMbLead(static_cast<unsigned char>(lead))) continue;
        for (int b = 1; b <= 0xFF; ++b) {
            const std::string pair{static_cast<char>(lead), static_cast<char>(b)};
            if (platform::MbCharLen(pair, 0) == 2) continue;
            ASSERT_EQ(platform::SjisToUtf8(pair),
                      platform::SjisToUtf8(pair.substr(0, 1)) + platform::SjisToUtf8(pair.substr(1)))
                << lead << " " << b;
        }
    }
    EXPECT_EQ(platform::SjisToUtf8("\x81/x"), "\xEF\xBF\xBD/x");
}

TEST(Text, Utf16FormCountsDoubleByteCharactersOnce)
{
    EXPECT_EQ(platform::SjisToUtf16(SJ("a表ｱ")), u"a表ｱ");
}

// UTF-16 by the tables read once per text, against the UTF-8 form decoded character by character.
std::u16string Utf16OfUtf8(const std::string& utf8)
{
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : 2; // every CP932 character is in the BMP
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) c = c << 6 | (static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]) & 0x3F);
        out += static_cast<char16_t>(c);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

TEST(Text, Utf16AndUpperCaseOfRandomBytesAgreeWithTheCharacterByCharacterForms)
{
    std::mt19937 rng(3);
    std::u16string appended = u"x";
    std::string folded = "old text";
    for (int i = 0; i < 20000; ++i) {
        std::string s(rng() % 12, '\0');
        for (char& c : s) c = static_cast<char>(rng() % 4 ? 0x80 + rng() % 0x80 : rng() % 0x80);
        ASSERT_EQ(platform::SjisToUtf16(s), Utf16OfUtf8(platform::SjisToUtf8(s))) << i;
        const std::u16string before = appended;
        platform::AppendSjisToUtf16(s, appended);
        ASSERT_EQ(appended, before + platform::SjisToUtf16(s));
        if (appended.size() > 1000) appended = u"x";
        platform::UpperCaseTo(s, folded);
        ASSERT_EQ(folded, platform::UpperCase(s));
    }
}

TEST(Text, CaseFoldingTouchesOnlyLatinLetters)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abcXYZ09", "ABCXYZ09"},
        {SJ("ａｂｚＡ"), SJ("ＡＢＺＡ")},
        {SJ("ヂaソzポ"), SJ("ヂAソZポ")}, // trail bytes 61, 5C, 7C stay
        {SJ("αяｱ表"), SJ("αяｱ表")},
        {"\x82", "\x82"},                 // lone lead byte
    };
    for (const auto& [in, upper] : cases) EXPECT_EQ(platform::UpperCase(in), upper) << in;
    EXPECT_EQ(platform::LowerCase(SJ("ABCＡＺヂ")), SJ("abcａｚヂ"));
    EXPECT_EQ(platform::LowerCase(SJ("ア")), SJ("ア")); // 83 41: the trail byte is no "A"
}

TEST(Text, SameText)
{
    struct Case {
        std::string a, b;
        bool same;
    };
    const std::vector<Case> cases = {
        {"abc", "ABC", true},
        {SJ("ＡＢＣ"), SJ("ａｂｃ"), true},
        {SJ("Ａ"), "A", false},
        {SJ("表"), "\x95\x7C", false},  // trail bytes are never folded
        {SJ("ヂ"), SJ("ア") , false},
        {SJ("ア"), "\x83\x61", false},
        {"abc", "abcd", false},
        {"", "", true},
        {"a@", "A`", false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(Text, CompareExactIsBytes)
{
    EXPECT_LT(platform::CompareExact("A", "a"), 0);
    EXPECT_EQ(platform::CompareExact("a", "a"), 0);
    EXPECT_GT(platform::CompareExact("\x95", "a"), 0);
}

TEST(Text, CompareLocaleOrdersLikeTheJapaneseLocale)
{
    // Each text sorts before the next one.
    const std::vector<std::string> ordered = {
        "", "1", "10", "2", "a", "A", "ab", "b", "B", SJ("あ"), SJ("い"), SJ("う"), SJ("亜"),
    };
    for (size_t i = 0; i + 1 < ordered.size(); ++i) {
        EXPECT_LT(platform::CompareLocale(ordered[i], ordered[i + 1]), 0) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_GT(platform::CompareLocale(ordered[i + 1], ordered[i]), 0);
    }
    for (const std::string& s : ordered) EXPECT_EQ(platform::CompareLocale(s, s), 0);
    // the empty text comes first, before texts the collator sees nothing in too
    for (const std::string& s : {std::string("\x01"), std::string(1, '\0'), std::string("\x85\x40"), SJ("亜")}) {
        EXPECT_LT(platform::CompareLocale("", s), 0) << platform::SjisToUtf8(s);
        EXPECT_GT(platform::CompareLocale(s, ""), 0) << platform::SjisToUtf8(s);
    }
}

// Like the user-locale comparison, the order tells kana kinds and widths apart: only
// identical texts are equal, and the pairs keep one order both ways.
TEST(Text, CompareLocaleTellsKanaAndWidthsApart)
{
    const std::vector<std::pair<std::string, std::string>> differ = {
        {SJ("あ"), SJ("ア")}, {SJ("Ａ"), "A"}, {SJ("ｱ"), SJ("ア")}, {SJ("が"), SJ("か")},
        {SJ("１"), "1"},     {SJ("ー"), SJ("－")}, {SJ("あア"), SJ("アあ")},
        {"\x87\x54", "\xFA\x4A"}, // Ⅰ in NEC's row 13 and among the IBM extensions
        {"\x85\x40", "\x85\x41"}, // no character either
    };
    for (const auto& [a, b] : differ) {
        const int ab = platform::CompareLocale(a, b), ba = platform::CompareLocale(b, a);
        EXPECT_NE(ab, 0) << platform::SjisToUtf8(a) << " " << platform::SjisToUtf8(b);
        EXPECT_EQ(ab, -ba);
    }
    // the Japanese order is kept around them
    EXPECT_LT(platform::CompareLocale(SJ("ア"), SJ("イ")), 0);
    EXPECT_LT(platform::CompareLocale(SJ("ア"), SJ("い")), 0);
    EXPECT_LT(platform::CompareLocale(SJ("あ"), SJ("ア")), 0);
    EXPECT_EQ(platform::CompareLocale(SJ("表示"), SJ("表示")), 0);
}

TEST(Text, CompareLocaleTextIgnoresCase)
{
    EXPECT_EQ(platform::CompareLocaleText("abc", "ABC"), 0);
    EXPECT_EQ(platform::CompareLocaleText(SJ("ａ"), SJ("Ａ")), 0);
    EXPECT_LT(platform::CompareLocaleText("a", "B"), 0);
    EXPECT_GT(platform::CompareLocaleText("b", "A"), 0);
    EXPECT_NE(platform::CompareLocale("abc", "ABC"), 0);
}

// Random texts over the characters where the order is hard: case and width twins, kana
// kinds, voiced marks, a character of two codes, bytes with no character, a lead byte
// without its trail, a zero byte.
std::vector<std::string> RandomTexts(size_t count, unsigned seed)
{
    const std::vector<std::string> pieces = {
        "", "a", "A", "b", "B", "1", "10", " ", "-", std::string(1, '\0'), SJ("あ"), SJ("ア"), SJ("ｱ"), SJ("か"), SJ("が"),
        SJ("Ａ"), SJ("ー"), SJ("－"), SJ("亜"), SJ("東"), SJ("方面"), "\x87\x54", "\xFA\x4A", "\x85\x40", "\x85\x41",
        "\x81", "\xFC\xFC",
    };
    std::mt19937 rng(seed);
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i) {
        std::string s;
        const size_t n = rng() % 6;
        for (size_t k = 0; k < n; ++k) s += pieces[rng() % pieces.size()];
        out.push_back(s);
        if (rng() % 8 == 0) out.push_back(s); // equal texts too
    }
    return out;
}

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(Text, LocaleSortKeysCompareAsTheTextsDo)
{
    const std::vector<std::string> texts = RandomTexts(3000, 7);
    std::vector<std::string> keys;
    for (const std::string& t : texts) keys.push_back(platform::LocaleSortKey(t));
    std::mt19937 rng(11);
    for (int i = 0; i < 200000; ++i) {
        const size_t a = rng() % texts.size(), b = rng() % texts.size();
        ASSERT_EQ(Sign(platform::CompareExact(keys[a], keys[b])), Sign(platform::CompareLocale(texts[a], texts[b])))
            << platform::SjisToUtf8(texts[a]) << " | " << platform::SjisToUtf8(texts[b]);
    }
    // A stable sort by keys puts every text where a stable sort by the comparison does.
    std::vector<size_t> byKey(texts.size()), byText(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) byKey[i] = byText[i] = i;
    std::stable_sort(byKey.begin(), byKey.end(), [&](size_t x, size_t y) { return keys[x] < keys[y]; });
    std::stable_sort(byText.begin(), byText.end(),
                     [&](size_t x, size_t y) { return platform::CompareLocale(texts[x], texts[y]) < 0; });
    EXPECT_EQ(byKey, byText);
}

// Texts that recur among many that do not, more than the kept keys: each key is the
// text's own, whether it was kept, dropped or never kept.
TEST(Text, RecurringSortKeysAreTheTextsOwnKeys)
{
    const std::vector<std::string> texts = RandomTexts(1500, 13);
    std::mt19937 rng(17);
    for (int i = 0; i < 20000; ++i) {
        const std::string& t = texts[rng() % 4 == 0 ? rng() % 8 : rng() % texts.size()];
        ASSERT_EQ(platform::RecurringSortKey(t), platform::LocaleSortKey(t)) << platform::SjisToUtf8(t);
    }
}

} // namespace
