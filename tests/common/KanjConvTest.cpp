// Tests of the Shift-JIS / EUC-JP / JIS conversions, the code tests and the page
// sniffer, with a full JIS X 0208 round trip against nkf and iconv.
#include "common/KanjConv.h"

#include "platform/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <string>
#include <vector>

using platform::SJ;

namespace {

// Turns "\x95\x5C" into "95 5C" so a failed comparison shows the bytes, not unreadable text. An
// empty view gives an empty string.
std::string Hex(std::string_view s)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // The byte is taken as unsigned: with a signed char, 0x95 would be negative and b >> 4 would
    // index before the start of kDigits.
    for (unsigned char b : s) {
        if (!out.empty()) out += ' ';
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// ---- byte classes and single codes ----

TEST(KanjConv, LeadAndTrailBytes)
{
    struct Row { unsigned char b; bool lead, trail; };
    // The values sit on both sides of the range edges: 81-9F and E0-FC are leads, 40-FC are
    // trails. 7F, 80 and A0 therefore count as trails but not as leads.
    const Row rows[] = {
        {0x3F, false, false}, {0x40, false, true}, {0x5C, false, true}, {0x7E, false, true},
        {0x7F, false, true},  {0x80, false, true}, {0x81, true, true},  {0x9F, true, true},
        {0xA0, false, true},  {0xA1, false, true}, {0xDF, false, true}, {0xE0, true, true},
        {0xFC, true, true},   {0xFD, false, false}, {0x00, false, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(IsSJISLead(r.b), r.lead) << Hex(std::string(1, char(r.b)));
        EXPECT_EQ(IsSJISTrail(r.b), r.trail) << Hex(std::string(1, char(r.b)));
    }
}

TEST(KanjConv, PairNeedsLeadAndTrailInsideTheText)
{
    // The second argument is the index of the presumed lead. In "a\x95" the lead at index 1 would
    // need a byte at index 2, which lies past the end, so the answer is no.
    EXPECT_TRUE(IsSJISPair("\x95\x5C", 0));
    EXPECT_FALSE(IsSJISPair("\x95\x3F", 0));
    EXPECT_FALSE(IsSJISPair("a\x95", 1)); // lead at the end
    EXPECT_FALSE(IsSJISPair("\xB1\x5C", 0)); // half-width katakana is no lead
}

TEST(KanjConv, SingleCodes)
{
    struct Row { uint16_t sjis, euc; const char* what; };
    const Row rows[] = {
        {0x8140, 0xA1A1, "full-width blank"}, {0x819F, 0xA2A1, "row 2 start"},
        {0xE040, 0xDFA1, "row 63 start"},     {0x955C, 0xC9BD, "表"},
        {0x835C, 0xA5BD, "ソ"},               {0x837C, 0xA5DD, "ポ"},
        {0x815B, 0xA1BC, "ー"},               {0x8361, 0xA5C2, "ヂ"},
        {0x82A0, 0xA4A2, "あ"},               {0xEAA4, 0xF4A6, "熙 (last of row 84)"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(SJISToEUCChar(r.sjis), r.euc) << r.what;
        EXPECT_EQ(EUCToSJISChar(r.euc), r.sjis) << r.what;
        // Clearing both high bits turns EUC-JP into the plain JIS code, for example C9BD into
        // 493D, the bytes "I=". EUCToSJISChar has to accept either form.
        EXPECT_EQ(EUCToSJISChar(r.euc & 0x7F7F), r.sjis) << r.what << " from JIS";
    }
}

// ---- text conversions ----

struct TextRow {
    // One text in three encodings. TextConversionsBothWays converts it in both directions, so a
    // row belongs here only if it survives the way back; lossy or malformed input goes into
    // OneWayConversions.
    const char* what;
    std::string sjis, euc, jis;
};

std::vector<TextRow> TextRows()
{
    const std::string esc = "\x1B$B", asc = "\x1B(B";
    // The JIS columns are the EUC-JP bytes less 0x80: C9 BD becomes 49 3D, written "I=".
    // Half-width katakana takes an 8E prefix in EUC-JP but stays a bare byte such as B1 in JIS,
    // outside the escape run. "\xBD" "B" is split because a hex escape would swallow the B as
    // another digit.
    return {
        {"empty", "", "", ""},
        {"ASCII only", "abc\r\n", "abc\r\n", "abc\r\n"},
        {"A表B", SJ("A表B"), "A\xC9\xBD" "B", "A" + esc + "I=" + asc + "B"},
        {"trail bytes 5C 7C 5B 61", SJ("表ソポーヂ"), "\xC9\xBD\xA5\xBD\xA5\xDD\xA1\xBC\xA5\xC2",
         esc + "I=%=%]!<%B" + asc},
        {"ends in a double-byte character", SJ("x表示"), "x\xC9\xBD\xBC\xA8", "x" + esc + "I=<(" + asc},
        {"runs across lines", SJ("表\r\n示"), "\xC9\xBD\r\n\xBC\xA8", esc + "I=" + asc + "\r\n" + esc + "<(" + asc},
        {"half-width katakana", SJ("ｱ表"), "\x8E\xB1\xC9\xBD", "\xB1" + esc + "I=" + asc},
        {"half-width katakana ends a run", SJ("表ｱ"), "\xC9\xBD\x8E\xB1", esc + "I=" + asc + "\xB1"},
    };
}

TEST(KanjConv, TextConversionsBothWays)
{
    for (const TextRow& r : TextRows()) {
        EXPECT_EQ(Hex(SJISToEUC(r.sjis)), Hex(r.euc)) << r.what;
        EXPECT_EQ(Hex(EUCToSJIS(r.euc)), Hex(r.sjis)) << r.what;
        EXPECT_EQ(Hex(SJISToJIS(r.sjis)), Hex(r.jis)) << r.what;
        EXPECT_EQ(Hex(JISToSJIS(r.jis)), Hex(r.sjis)) << r.what;
    }
}

TEST(KanjConv, OneWayConversions)
{
    using Fn = std::string (*)(std::string_view);
    struct Row { const char* what; Fn fn; std::string in, out; };
    // In double-byte mode the converter takes bytes two at a time without looking for line ends,
    // so 0D 0A is read as one pair and comes out as 77 29, the text "w)". The geta mark that
    // replaces unmappable codes is A2AE in EUC-JP and 22 2E in JIS. Inputs holding a NUL are built
    // with an explicit length, since a plain literal would be cut at the NUL before reaching the
    // converter.
    const Row rows[] = {
        {"JIS without closing escape converts pairs to the end", JISToSJIS, "a\x1B$BI=<(", SJ("a表示")},
        {"JIS ESC $ @ and ESC ( J", JISToSJIS, "\x1B$@I=\x1B(Jb", SJ("表b")},
        {"JIS mode holds over line ends", JISToSJIS, "\x1B$BI=\r\n", SJ("表") + "w)"},
        {"JIS unknown escape dropped, mode kept", JISToSJIS, "\x1B$BI=\x1B(Z<(\x1B(B", SJ("表示")},
        {"JIS X 0201 katakana", JISToSJIS, "\x1B(I1", SJ("ｱ")},
        {"JIS X 0201 katakana after a kanji run", JISToSJIS, "\x1B$BI=\x1B(I1_!\x1B(B1", SJ("表ｱﾟ｡") + "1"},
        {"JIS X 0201 katakana over a line end", JISToSJIS, "\x1B(I12\r\n3\x1B(J3", SJ("ｱｲ") + "\r\n" + SJ("ｳ") + "3"},
        {"JIS X 0201 mode: bytes outside 21-5F as they are", JISToSJIS, "\x1B(I\x20\x60\x7E", "\x20\x60\x7E"},
        {"Shift-JIS half-width katakana copied into JIS", SJISToJIS, SJ("表ｱ"), "\x1B$BI=\x1B(B\xB1"},
        {"IBM extension to NEC-selected rows, EUC", SJISToEUC, "\xFA\x40" "a\xFB\xFC", "\xFC\xF1" "a\xFC\xE2"},
        {"IBM extension to NEC-selected rows, JIS", SJISToJIS, "\xFA\x40\xFB\xFC", "\x1B$B|q|b\x1B(B"},
        {"IBM roman numeral to row 13, ￢ to row 2", SJISToEUC, "\xFA\x4A\xFA\x54", "\xAD\xB5\xA2\xCC"},
        {"user-defined code as geta, EUC", SJISToEUC, "\xF0\x9F" "a", "\xA2\xAE" "a"},
        {"user-defined code as geta, JIS", SJISToJIS, "\xF0\x9F" "a", "\x1B$B\"\x2E\x1B(Ba"},
        {"past the IBM extensions as geta", SJISToEUC, "\xFC\x4C\xFC\xFC\xF9\xFC", "\xA2\xAE\xA2\xAE\xA2\xAE"},
        {"JIS escape cut by the end dropped", JISToSJIS, "ab\x1B(", "ab"},
        {"JIS passes Shift-JIS without escapes", JISToSJIS, SJ("表示ｱ\\|"), SJ("表示ｱ\\|")},
        {"JIS odd byte in double mode copied", JISToSJIS, "\x1B$BI=<", SJ("表") + "<"},
        {"JIS odd byte before an escape copied, the escape kept", JISToSJIS, "\x1B$BI=<\x1B(Bab\r\n",
         SJ("表") + "<ab\r\n"},
        {"Shift-JIS lone lead at the end copied", SJISToEUC, "a\x95", "a\x95"},
        {"Shift-JIS lone lead at the end, JIS", SJISToJIS, SJ("表") + "\x95", "\x1B$BI=\x1B(B\x95"},
        {"Shift-JIS lead takes any next byte", SJISToEUC, "\x81\x7F", "\xA1\xE0"},
        {"bytes neither lead nor katakana copied", SJISToEUC, "\x80\xA0\xFD\xFF", "\x80\xA0\xFD\xFF"},
        {"EUC lone high byte at the end copied", EUCToSJIS, "a\xC9", "a\xC9"},
        {"EUC 8E takes the next byte alone", EUCToSJIS, "\x8E\xB1\x8E\xDF", "\xB1\xDF"},
        {"EUC supplementary character, next one intact", EUCToSJIS, "\x8F\xB0\xA1" "a\xC9\xBD", SJ("〓a表")},
        {"NUL ends the text", SJISToEUC, std::string("a\0\x95\x5C", 4), "a"},
        {"NUL ends the text, EUC", EUCToSJIS, std::string("\xC9\xBD\0b", 4), SJ("表")},
        {"NUL ends the text, JIS", JISToSJIS, std::string("a\0b", 3), "a"},
    };
    for (const Row& r : rows) EXPECT_EQ(Hex(r.fn(r.in)), Hex(r.out)) << r.what;
}

// A view of no bytes at all (as an empty script value gives) converts to nothing and
// is detected as no code, without a search through its null pointer.
TEST(KanjConv, ViewWithNoBytes)
{
    const std::string_view none;
    // The braced list only compiles while all five functions share one signature, because auto
    // deduces a single pointer type from it.
    for (auto fn : {SJISToEUC, SJISToJIS, EUCToSJIS, JISToSJIS, ConvertPageToSJIS}) EXPECT_EQ(fn(none), "");
    for (auto fn : {DetectSJIS, DetectEUC, DetectJIS}) EXPECT_EQ(fn(none), 0);
}

// Every code past JIS row 94 comes out as EUC-JP bytes A1-FE and as JIS bytes 21-7E.
TEST(KanjConv, CodesPastRow94StayInsideTheCode)
{
    // Sweeps 13 leads by 189 trails, 2457 codes, with 7F among the trails because the converters
    // accept it there.
    for (int lead = 0xF0; lead <= 0xFC; ++lead)
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            const std::string sjis = {char(lead), char(trail)};
            const std::string euc = SJISToEUC(sjis);
            // Fatal, since the code further down reads the first byte of the converted result and
            // a wrong length would make the other checks meaningless.
            ASSERT_EQ(euc.size(), 2u) << Hex(sjis);
            for (unsigned char b : euc) ASSERT_TRUE(b >= 0xA1 && b <= 0xFE) << Hex(sjis) << " -> " << Hex(euc);
            const std::string jis = SJISToJIS(sjis);
            // Eight bytes are three for ESC $ B, two for the character and three for ESC ( B;
            // substr(3, 2) below picks out the character.
            ASSERT_EQ(jis.size(), 8u) << Hex(sjis);
            for (unsigned char b : jis.substr(3, 2)) ASSERT_TRUE(b >= 0x21 && b <= 0x7E) << Hex(sjis) << " -> " << Hex(jis);
            // and back to a code inside rows 1-94, the same for both
            EXPECT_EQ(EUCToSJIS(euc), JISToSJIS(jis)) << Hex(sjis);
            // Without the cast a signed char would make every high byte negative, and the
            // comparison with 0xF0 would pass whatever the result.
            EXPECT_LT((unsigned char)EUCToSJIS(euc)[0], 0xF0) << Hex(sjis);
        }
}

// ---- code tests ----

TEST(KanjConv, Detection)
{
    struct Row { const char* what; std::string text; int sjis, euc, jis; };
    // A test answers with its own bit, 1, 2 or 4, or with 0. Shift-JIS needs at least one
    // double-byte pair: the EUC-JP bytes C9 BD BC A8 all read as half-width katakana, so that row
    // gives 0. The bytes 82 A0 82 A2 are valid pairs in both encodings, so both tests say yes.
    const Row rows[] = {
        {"ASCII", "plain <b>text</b>", 0, 0, 0},
        {"empty", "", 0, 0, 0},
        {"Shift-JIS with trail 5C 7C 5B 61", SJ("表ソポーヂ<br>"), 1, 0, 0},
        {"Shift-JIS whose pairs are all high", SJ("あい"), 1, 2, 0},
        {"lone lead at the end", SJ("表") + "\x95", 0, 0, 0},
        {"lead before a non-trail byte", "\x95\x3F", 0, 0, 0},
        {"EUC-JP", SJISToEUC(SJ("表示<br>")), 0, 2, 0},
        {"EUC-JP half-width katakana", "\x8E\xA0\x8E\xDF", 1, 2, 0},
        {"EUC high byte before ASCII", "\xC9<", 0, 0, 0},
        {"EUC 8F takes one byte as its pair", "\x8F\xB0\xA1" "a", 1, 0, 0},
        {"JIS", SJISToJIS(SJ("a表示b")), 0, 0, 4},
        {"JIS ESC $ @ and ESC ( J", "\x1B$@I=\x1B(J", 0, 0, 4},
        {"unknown escape", "\x1B$BI=\x1B(I", 0, 0, 0},
        {"escape cut by the end", "a\x1B$", 0, 0, 0},
        {"NUL ends the text", std::string("\xC9\xBD\0\x95", 4), 0, 2, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(DetectSJIS(r.text), r.sjis) << r.what;
        EXPECT_EQ(DetectEUC(r.text), r.euc) << r.what;
        EXPECT_EQ(DetectJIS(r.text), r.jis) << r.what;
    }
}

// ---- page sniffing on the fixture pages ----

TEST(KanjConv, ConvertPageFixtures)
{
    struct Row { const char* page; bool converted; int detected; };
    // The detected column is the sum of the bits, so 3 means that the Shift-JIS and EUC-JP tests
    // both pass and only a declaration can settle the matter.
    const Row rows[] = {
        {"euc-declared", true, 3},    // declared EUC-JP wins although both tests pass
        {"euc-plain", true, 2},       // EUC-JP only by detection
        {"jis-plain", true, 4},       // escapes
        {"sjis-declared", false, 1},  // declared Shift_JIS
        {"xsjis-declared", false, 1}, // x-sjis, META in lower case
        {"euc-unquoted", false, 3},   // unquoted HTTP-EQUIV is no declaration
        {"sjis-both", false, 3},      // both tests pass: left alone
    };
    for (const Row& r : rows) {
        const std::string page = testsupport::ReadFixture(std::string("kanj/") + r.page + ".html");
        ASSERT_FALSE(page.empty()) << r.page;
        EXPECT_EQ(DetectSJIS(page) | DetectEUC(page) | DetectJIS(page), r.detected) << r.page;
        // Only converted pages need a .sjis fixture beside the .html one; for the others the page
        // must come back byte for byte.
        const std::string expected =
            r.converted ? testsupport::ReadFixture(std::string("kanj/") + r.page + ".sjis") : page;
        EXPECT_EQ(Hex(ConvertPageToSJIS(page)), Hex(expected)) << r.page;
    }
}

TEST(KanjConv, ConvertPageDeclarations)
{
    struct Row { const char* what; std::string head; bool converted; };
    // As detection alone cannot decide this body, a converted result proves that the declaration
    // was recognised, and an unchanged page proves that it was not.
    const std::string body = SJISToEUC(SJ("時刻表")); // passes both tests
    const Row rows[] = {
        {"charset=euc-jp in lower case", "<meta http-equiv=\"content-type\" content=\"text/html; charset=euc-jp\">", true},
        {"charset=x-euc", "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=x-euc\">", true},
        {"two blanks before HTTP-EQUIV", "<META  HTTP-EQUIV=\"Content-Type\" CONTENT=\"charset=EUC-JP\">", false},
        {"charset outside the META tag", "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html\"> charset=EUC-JP\"", false},
        {"no declaration", "", false},
    };
    for (const Row& r : rows) {
        const std::string page = r.head + body;
        EXPECT_EQ(ConvertPageToSJIS(page), r.converted ? r.head + SJ("時刻表") : page) << r.what;
    }

    // a page declared Shift-JIS is still read as JIS when it holds escapes
    const std::string sjisHead = "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=Shift_JIS\">";
    EXPECT_EQ(ConvertPageToSJIS(sjisHead + SJISToJIS(SJ("時刻表"))), sjisHead + SJ("時刻表"));
}

// ---- round trips against nkf and iconv on every JIS X 0208 character ----

// Runs argv with stdin from inPath and stdout to outPath; the exit code, 127 when the
// program could not be started.
int RunTool(const std::vector<std::string>& argv, const std::string& inPath, const std::string& outPath)
{
    const pid_t pid = ::fork();
    if (pid < 0) return 127;
    // The child must leave through _exit on every path. Returning would run the rest of the tests
    // a second time, and a normal exit could flush output buffers copied from the parent.
    if (pid == 0) {
        const int in = ::open(inPath.c_str(), O_RDONLY);
        // O_TRUNC matters because Tool writes to the same file again and again; a shorter output
        // would otherwise keep the tail of the longer one before it.
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // 126 keeps a file that would not open apart from the 127 of a program that could not be
        // started.
        if (in < 0 || out < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        // execvp wants a null-terminated array of non-const pointers. They point into argv's
        // strings, which outlive the call.
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    // A tool killed by a signal has no exit code and is reported as 127 too.
    if (::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return 127;
    return WEXITSTATUS(status);
}

// Any code but 127 counts as present, so a tool that rejects --help is still found. The empty
// input file gives a tool that reads stdin an immediate end.
bool HaveTool(const char* name)
{
    testsupport::TempDir dir;
    const std::string in = dir.Write("in", "");
    return RunTool({name, "--help"}, in, dir.Path() + "out") != 127;
}

// Every JIS X 0208 code (rows and cells 1-94) that iconv's EUC-JP knows, as EUC-JP.
std::vector<std::string> Jisx0208AsEuc()
{
    std::vector<std::string> codes;
    iconv_t cd = iconv_open("UTF-8", "EUC-JP");
    // The empty list is not mistaken for success: SetUp checks the number of codes and fails.
    if (cd == reinterpret_cast<iconv_t>(-1)) return codes;
    for (int row = 1; row <= 94; ++row)
        for (int cell = 1; cell <= 94; ++cell) {
            // Row 1 cell 1 becomes A1 A1 and row 94 cell 94 becomes FE FE. Codes are collected in
            // ascending order, on which the list in ShiftJisToEucAgreesWithIconvCp932 depends.
            char in[2] = {char(0xA0 + row), char(0xA0 + cell)};
            char out[8];
            char* ip = in;
            char* op = out;
            size_t il = 2, ol = sizeof out;
            // Resets the descriptor, so that a code rejected in the previous round leaves no state
            // behind for this one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && il == 0) codes.emplace_back(in, 2);
        }
    iconv_close(cd);
    return codes;
}

class KanjConvTools : public ::testing::Test {
protected:
    // Runs before each test of the fixture. A skip or a failed assertion here keeps the test body
    // from running, so the bodies can rely on both tools and a full codes_.
    void SetUp() override
    {
        if (!HaveTool("nkf") || !HaveTool("iconv")) GTEST_SKIP() << "nkf or iconv not installed";
        codes_ = Jisx0208AsEuc();
        ASSERT_EQ(codes_.size(), 6879u); // the whole of JIS X 0208
    }

    // The tool's output for input bytes.
    std::string Tool(const std::vector<std::string>& argv, const std::string& input, bool anyExit = false)
    {
        // Both file names are reused, so the output has to be read back before the next call
        // overwrites it.
        const std::string in = dir_.Write("in.txt", input);
        const std::string out = dir_.Path() + "out.txt";
        const int rc = RunTool(argv, in, out);
        if (!anyExit) {
            // Not fatal, because ASSERT macros cannot be used in a function that returns a value;
            // callers check for empty output themselves where it matters.
            EXPECT_EQ(rc, 0) << argv[0];
        }
        return dir_.Read("out.txt");
    }

    // The corpus: 94 characters a line with ASCII between, CR LF line ends, the last
    // line without its end; the katakana line only where asked.
    std::string EucCorpus(bool withKatakana) const
    {
        std::string text;
        for (size_t i = 0; i < codes_.size(); ++i) {
            text += codes_[i];
            if (i % 94 == 47) text += " mid-line ASCII \\|[ ";
            // 6879 codes make 73 full lines and a last one of 17, which therefore gets no CR LF;
            // the katakana part has to add its own.
            if (i % 94 == 93) text += "\r\n";
        }
        if (withKatakana) {
            text += "\r\n";
            for (int b = 0xA1; b <= 0xDF; ++b) text += {char(0x8E), char(b)};
        }
        return text;
    }

    testsupport::TempDir dir_;
    std::vector<std::string> codes_;
};

TEST_F(KanjConvTools, EucAndShiftJisAgreeWithNkf)
{
    const std::string euc = EucCorpus(true);
    // -x keeps nkf from widening half-width katakana to full width, which would break the
    // comparison with the katakana line.
    const std::string sjis = Tool({"nkf", "-E", "-s", "-x"}, euc);
    ASSERT_FALSE(sjis.empty());
    // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not the whole
    // corpus twice.
    EXPECT_TRUE(EUCToSJIS(euc) == sjis) << "EUCToSJIS differs from nkf -E -s -x";
    EXPECT_TRUE(SJISToEUC(sjis) == euc) << "SJISToEUC does not invert it";
    EXPECT_TRUE(Tool({"nkf", "-S", "-e", "-x"}, sjis) == euc) << "nkf -S -e -x";
    EXPECT_EQ(DetectSJIS(sjis), 1);
    EXPECT_EQ(DetectEUC(euc), 2);
}

// The IBM extensions FA40-FC4B, each with a blank behind, as nkf writes them.
TEST_F(KanjConvTools, IbmExtensionsAgreeWithNkf)
{
    std::string sjis;
    for (int code = 0xFA40; code <= 0xFC4B; ++code) {
        const int trail = code & 0xFF;
        // Leaves 188 trails for a lead, 40-7E and 80-FC. FA and FB give 376 codes and FC40-FC4B
        // another 12, the 388 asserted below.
        if (trail < 0x40 || trail == 0x7F || trail > 0xFC) continue;
        sjis += {char(code >> 8), char(trail), ' '};
    }
    ASSERT_EQ(sjis.size(), 388u * 3);
    EXPECT_EQ(Hex(SJISToEUC(sjis)), Hex(Tool({"nkf", "-S", "-e", "-x"}, sjis)));
    EXPECT_EQ(Hex(SJISToJIS(sjis)), Hex(Tool({"nkf", "-S", "-j", "-x"}, sjis)));
}

TEST_F(KanjConvTools, JisAgreesWithNkf)
{
    // The katakana line is left out, as SJISToJIS copies those characters as bare bytes; without
    // them -x is not needed.
    const std::string sjis = Tool({"nkf", "-E", "-s"}, EucCorpus(false));
    const std::string jis = Tool({"nkf", "-S", "-j"}, sjis);
    // If nkf gave nothing, the comparisons below would match empty against empty and pass.
    ASSERT_FALSE(jis.empty());
    EXPECT_TRUE(SJISToJIS(sjis) == jis) << "SJISToJIS differs from nkf -S -j";
    EXPECT_TRUE(JISToSJIS(jis) == sjis) << "JISToSJIS does not invert it";
    // Lets nkf read the converter's own output, so the escapes are checked by an independent
    // reader as well.
    EXPECT_TRUE(Tool({"nkf", "-J", "-s"}, SJISToJIS(sjis)) == sjis) << "nkf -J -s of SJISToJIS";
    EXPECT_EQ(DetectJIS(jis), 4);
}

// iconv's CP932 maps six JIS X 0208 characters to other Unicode characters than its
// EUC-JP does (～ ∥ － ¢ £ ¬), so its CP932 -> EUC-JP gives another code or none for
// them; every other character must agree code for code.
TEST_F(KanjConvTools, ShiftJisToEucAgreesWithIconvCp932)
{
    // In ascending order, the order in which the loop below meets them, because the vectors are
    // compared element by element.
    const std::vector<uint16_t> differ = {0x8160, 0x8161, 0x817C, 0x8191, 0x8192, 0x81CA};
    std::string sjis;
    // One character a line: a character that iconv drops leaves an empty line, and the lines after
    // it keep their index. The line feed cannot be taken for a trail byte, as those start at 40.
    for (const std::string& code : codes_) sjis += EUCToSJIS(code) + "\n";
    // -c leaves out what has no EUC-JP form and then exits with 1
    const std::string viaIconv = Tool({"iconv", "-c", "-f", "CP932", "-t", "EUC-JP"}, sjis, true);
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = viaIconv.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(viaIconv.substr(at, nl - at));
    // Line i is paired with codes_[i] below, so a differing count would compare unrelated
    // characters or read past the end.
    ASSERT_EQ(lines.size(), codes_.size());
    std::vector<uint16_t> seen;
    for (size_t i = 0; i < codes_.size(); ++i) {
        const std::string s = EUCToSJIS(codes_[i]);
        if (lines[i] == SJISToEUC(s)) continue;
        // Rebuilds the code from its bytes, 81 and 60 giving 0x8160. The casts stop a signed char
        // from spreading its sign over the upper bits.
        seen.push_back(uint16_t((unsigned char)s[0] << 8 | (unsigned char)s[1]));
    }
    // Exact equality works both ways: a new disagreement fails, and so does one of the six
    // characters that starts to agree.
    EXPECT_EQ(seen, differ);
}

} // namespace
