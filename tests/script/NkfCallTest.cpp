// The character-code bridge: its two-call protocol over fake entries, the
// converter behind it, and the converter side by side with the nkf command.
#include "script/NkfCall.h"

#include "platform/ProcessStarter.h"
#include "platform/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using platform::SJ;

namespace {

// One converter object is built on the first call and shared by all later calls, so the tests also
// rely on one option string leaving nothing behind for the next conversion.
std::string Conv(std::string_view option, std::string_view text)
{
    static TNKFClass nkf;
    std::string out;
    nkf.Convert(option, text, out);
    return out;
}

// Hands the bytes back as they are; it marks a literal as UTF-8 where a neighbouring one goes
// through SJ.
std::string Utf8(std::string_view s) { return std::string(s); }

// --- the protocol, over fake entries ---------------------------------------

// A fake library that writes `reply` and asks for as many bytes as asked[n] says.
struct Fake {
    explicit Fake(std::string r, std::vector<uint32_t> rep = {}, std::vector<bool> k = {})
        : reply(std::move(r)), report(std::move(rep)), ok(std::move(k))
    {
    }
    std::string reply;
    std::vector<uint32_t> report; // count reported per call, else reply's size
    std::vector<bool> ok;         // result per call, else true
    std::vector<std::string> options;
    std::vector<uint32_t> sizes;

    // Both lambdas keep a pointer to this Fake and record into it, so it must outlive the bridge.
    // The tests use the bridge as a temporary that is gone before sizes and options are read.
    TNKFClass Bridge()
    {
        return TNKFClass(
            [this](const char* o) {
                options.emplace_back(o);
                return int16_t{0};
            },
            [this](char* out, uint32_t size, uint32_t* needed, const char*, uint32_t) {
                // The call number is taken before sizes grows, so report[n] and ok[n] belong to
                // the same call; past the end of either list the default applies.
                const size_t n = sizes.size();
                sizes.push_back(size);
                // Copies no more than the size offered, and does so even for a call that then
                // returns false, so a failing call still leaves bytes in the buffer.
                std::memcpy(out, reply.data(), std::min<size_t>(size, reply.size()));
                *needed = n < report.size() ? report[n] : static_cast<uint32_t>(reply.size());
                return n < ok.size() ? static_cast<bool>(ok[n]) : true;
            });
    }
};

TEST(NkfCallTest, LongerOutputSucceedsThroughOneRetryWithTheAskedSize)
{
    Fake f{"0123456789abcdef"};
    std::string out;
    f.Bridge().Convert("-j", "abcd", out);
    EXPECT_EQ(out, "0123456789abcdef");
    // The first size offered is the input's length, 4. The reply asks for 16, so a second call
    // offers 16, and the option is set again before it, hence two entries in options.
    EXPECT_EQ(f.sizes, (std::vector<uint32_t>{4, 16}));
    EXPECT_EQ(f.options, (std::vector<std::string>{"-j", "-j"}));
}

TEST(NkfCallTest, NoThirdAttemptAndTheResultIsCutToTheSizeGiven)
{
    // The first call asks for 10; the second is given 10 and asks for 16. The bridge stops there
    // and must not trust that last count, or it would read past the 10 bytes it holds.
    Fake f{"0123456789abcdef", {10, 16}};
    std::string out;
    f.Bridge().Convert("-j", "abcd", out);
    EXPECT_EQ(out, "0123456789");
    EXPECT_EQ(f.sizes, (std::vector<uint32_t>{4, 10}));
}

TEST(NkfCallTest, ShorterOutputIsTheCountReported)
{
    // Two bytes fit into the four offered, so there is no retry and the result has length 2 rather
    // than 4.
    Fake f{"xy"};
    std::string out;
    f.Bridge().Convert("-s", "abcd", out);
    EXPECT_EQ(out, "xy");
    EXPECT_EQ(f.sizes.size(), 1u);
}

TEST(NkfCallTest, AFailedCallLeavesTheTextUnchanged)
{
    // The first list fails at once; the second lets the first call ask for 10 bytes and fails the
    // retry. Either way out receives the input, and its earlier "old" is gone.
    for (const std::vector<bool>& ok : {std::vector<bool>{false}, std::vector<bool>{true, false}}) {
        Fake f{"0123456789", {}, ok};
        std::string out = "old";
        f.Bridge().Convert("-j", "abcd", out);
        EXPECT_EQ(out, "abcd");
    }
}

TEST(NkfCallTest, WithoutTheLibraryOrAnEntryTheTextPassesUnchanged)
{
    TNKFClass missing("nkf-missing.so");
    EXPECT_FALSE(missing.Bound());
    // The option entry is given but the convert entry is null; one of the two is not enough to
    // count as bound.
    TNKFClass half([](const char*) { return int16_t{0}; }, nullptr);
    EXPECT_FALSE(half.Bound());
    const std::string text = SJ("東京駅ﾊﾞｽ");
    for (TNKFClass* b : {&missing, &half}) {
        std::string out;
        b->Convert("-w", text, out);
        EXPECT_EQ(out, text);
    }
    EXPECT_TRUE(TNKFClass().Bound());
    EXPECT_TRUE(TNKFClass("nkf32.dll").Bound());
}

TEST(NkfCallTest, EmptyText)
{
    EXPECT_EQ(Conv("-w", ""), "");
    EXPECT_EQ(Conv("-j", ""), "");
    // a BOM alone: more than the size given, so through the retry
    EXPECT_EQ(Conv("-w8", ""), "\xEF\xBB\xBF");
}

// --- the converter ------------------------------------------------------------

TEST(NkfCallTest, OptionsNotUnderstoodPassTheTextUnchanged)
{
    // A conversion to Shift-JIS would widen these half-width kana, so an equal result shows that
    // no conversion ran.
    const std::string text = SJ("ﾊﾞｽ停～");
    // The last two strings start with an option that is understood by itself; one bad part is
    // enough to refuse the whole string.
    for (const char* option : {"-Lu", "--ic=CP932", "w", "-w16", "-q", "-m", "-s -", "-e -Z"})
        EXPECT_EQ(Conv(option, text), text) << option;
}

TEST(NkfCallTest, OptionParsing)
{
    struct Case {
        const char* option;
        platform::NkfCode in, out;
        bool bom, keep;
    };
    using C = platform::NkfCode;
    // Capitals name the input and small letters the output, and several may share one dash. A
    // later choice replaces an earlier one: "-s -w" ends as UTF-8, and "-x -X" ends with kana not
    // kept. With nothing given, the input is guessed and the output is Shift-JIS.
    const Case cases[] = {
        {"", C::Guess, C::Sjis, false, false},
        {"-e", C::Guess, C::Euc, false, false},
        {"-w8", C::Guess, C::Utf8, true, false},
        {"-w80", C::Guess, C::Utf8, false, false},
        {"-W8 -j", C::Utf8, C::Jis, false, false},
        {"-xs", C::Guess, C::Sjis, false, true},
        {"  -Ew -m0\t-x -X ", C::Euc, C::Utf8, false, false},
        {"-s -w -J", C::Jis, C::Utf8, false, false},
    };
    for (const Case& c : cases) {
        platform::NkfOptions o;
        // ASSERT leaves the test at the first string that fails to parse, since the fields below
        // would then mean nothing.
        ASSERT_TRUE(platform::ParseNkfOptions(c.option, o)) << c.option;
        EXPECT_EQ(o.in, c.in) << c.option;
        EXPECT_EQ(o.out, c.out) << c.option;
        EXPECT_EQ(o.bom, c.bom) << c.option;
        EXPECT_EQ(o.keepHalfKana, c.keep) << c.option;
    }
}

TEST(NkfCallTest, GuessesTheInputCode)
{
    using C = platform::NkfCode;
    const std::string utf = Utf8("東京 あい");
    const std::string sjis = SJ("東京 あい");
    // The input is named with -S here, so that building the EUC and JIS samples does not lean on
    // the guessing under test.
    const std::string euc = Conv("-S -e", sjis);
    const std::string jis = Conv("-S -j", sjis);
    EXPECT_EQ(platform::GuessNkfCode(utf), C::Utf8);
    EXPECT_EQ(platform::GuessNkfCode(sjis), C::Sjis);
    EXPECT_EQ(platform::GuessNkfCode(euc), C::Euc);
    EXPECT_EQ(platform::GuessNkfCode(jis), C::Jis);
    // The literal is split after \xBF because a hex escape takes every hex digit that follows, and
    // "abc" would be swallowed.
    EXPECT_EQ(platform::GuessNkfCode("\xEF\xBB\xBF" "abc"), C::Utf8);
    // each way back to Shift-JIS by guessing
    for (const std::string* s : {&utf, &euc, &jis, &sjis})
        EXPECT_EQ(Conv("-s", *s), sjis);
}

TEST(NkfCallTest, HalfWidthKanaAreMadeFullWidthUnlessKept)
{
    // A kana and its sound mark become one character where there is one, as ｶﾞ gives ガ. Shift-JIS
    // has no voiced ワ, so there the mark stays behind as a full-width character of its own.
    EXPECT_EQ(Conv("-s", SJ("ｶﾞｲﾄﾞﾌﾞｯｸﾎﾟｲﾝﾄｳﾞｧﾜﾞ")), SJ("ガイドブックポイントヴァワ゛"));
    EXPECT_EQ(Conv("-xs", SJ("ｶﾞｲﾄﾞ")), SJ("ｶﾞｲﾄﾞ"));
    EXPECT_EQ(Conv("-S -x -w", SJ("ｶﾞ")), Utf8("ｶﾞ"));
    EXPECT_EQ(Conv("-x -j", SJ("aｱ")), "a\x1B(I1\x1B(B");
}

TEST(NkfCallTest, BadBytesBecomeGetaAndNothingElseIsLost)
{
    // a lone lead byte at the end, a byte no code uses
    EXPECT_EQ(Conv("-S -w", SJ("駅") + "\x81"), Utf8("駅〓"));
    // The byte FF never occurs in UTF-8. It alone is replaced, and the letters on both sides
    // survive.
    EXPECT_EQ(Conv("-W -s", "a\xFF" "b"), SJ("a〓b"));
    // a character Shift-JIS lacks
    EXPECT_EQ(Conv("-W -s", Utf8("x한y")), SJ("x〓y"));
}

TEST(NkfCallTest, HostileInputNeverBreaksAnyOption)
{
    // The fixed seed makes a failing text come up again on the next run.
    std::mt19937 rng(15);
    std::uniform_int_distribution<int> byte(0, 255), len(0, 300);
    const char* options[] = {"-s", "-e", "-j", "-w8", "-x -j", "-J -w", "-E -j", "-W -e"};
    for (int n = 0; n < 200; ++n) {
        std::string text(static_cast<size_t>(len(rng)), '\0');
        // In every third text, bytes divisible by 3 turn into ESC, 86 of 256 values, so the JIS
        // escape handling meets many broken sequences; the other texts are evenly random.
        for (char& c : text)
            c = static_cast<char>(n % 3 ? byte(rng) : byte(rng) % 3 == 0 ? 0x1B : byte(rng));
        for (const char* o : options) {
            const std::string out = Conv(o, text);
            // Little can be said about the right output for random bytes, so the check is that the
            // call returns and that a text with bytes in it does not vanish.
            EXPECT_TRUE(text.empty() || !out.empty()) << o;
        }
    }
}

// --- side by side with the nkf command -------------------------------------

std::string RunNkf(const std::string& option, const std::string& path)
{
    // The path is quoted but the option is not, so that the shell splits "-x -s" into two
    // arguments.
    const std::string cmd = "nkf " + option + " '" + path + "'";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    pclose(p);
    return out;
}

std::string Hex(std::string_view s, size_t at)
{
    std::string h;
    char b[4];
    for (size_t i = at; i < s.size() && i < at + 16; ++i) {
        // Without the cast a byte from 80 up could be negative and print as eight digits. The
        // buffer holds two digits, the space and the terminator.
        std::snprintf(b, sizeof b, "%02X ", static_cast<unsigned char>(s[i]));
        h += b;
    }
    return h;
}

TEST(NkfCallTest, SameBytesAsTheNkfCommandOnFourPages)
{
    if (platform::FindProgram("nkf").empty())
        GTEST_SKIP() << "the nkf command is not installed";
    struct Page {
        const char* file;
        const char* given; // the option that names its code
    };
    const Page pages[] = {
        {"nkf/page.sjis.html", "-S"},
        {"nkf/page.euc.html", "-E"},
        {"nkf/page.jis.html", "-J"},
        {"nkf/page.utf8.html", "-W"},
    };
    std::vector<std::string> options = {"-s", "-e", "-j", "-w", "-w8", "-x -s", "-x -e", "-x -j", "-x -w"};
    testsupport::TempDir dir;
    for (const Page& page : pages) {
        const std::string text = testsupport::ReadFixture(page.file);
        const std::string path = dir.Write("in.html", text);
        std::vector<std::string> all = options;
        // Adds the four outputs with the input code named, so each page runs 9 guessed and 4 named
        // conversions.
        for (const char* output : {"-s", "-e", "-j", "-w"})
            all.push_back(std::string(page.given) + " " + output);
        for (const std::string& option : all) {
            const std::string want = RunNkf(option, path);
            const std::string got = Conv(option, text);
            if (got == want)
                continue;
            // The form with both ends stops at the shorter text, so if one output is a prefix of
            // the other, the position is the shorter length and one dump is empty.
            const size_t at = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
            ADD_FAILURE() << page.file << " " << option << ": differs at byte " << at << "\n ours " << Hex(got, at)
                          << "\n nkf  " << Hex(want, at);
        }
    }
}

TEST(NkfCallTest, ALongPageConvertsAsItsPartsDo)
{
    // each copy ends in a line end, back in ASCII: the whole is the parts joined
    for (const char* file : {"nkf/page.sjis.html", "nkf/page.jis.html", "nkf/page.utf8.html"}) {
        const std::string one = testsupport::ReadFixture(file);
        std::string many;
        for (int i = 0; i < 60; ++i)
            many += one;
        // -w8 could not be in this list: the joined text would hold 60 BOMs and the whole only
        // one.
        for (const char* option : {"-s", "-e", "-j", "-w", "-x -j"}) {
            const std::string part = Conv(option, one);
            std::string joined;
            for (int i = 0; i < 60; ++i)
                joined += part;
            // Comparing to a bool keeps a failure from printing two texts of sixty pages each.
            EXPECT_EQ(Conv(option, many) == joined, true) << file << " " << option;
        }
    }
}

} // namespace
