// Scanner: tokens, vocabulary, comments, lines, built-in names and the error report.
#include "script/SParser.h"
#include "script/TypeDefs.h"

#include "platform/Text.h"
#include "support/FakeUI.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using platform::SJ;

namespace {

// Holds the token code as a plain number, so the tables below can pair it with the expected text.
// The defaulted comparison needs both to match: {39, ""} says that the two-character operator
// leaves its text empty.
struct Tok {
    int code;
    std::string text;
    bool operator==(const Tok&) const = default;
};

// The test library prints a failed comparison through this operator. Token text is Shift-JIS, so
// it is converted to UTF-8 here to be readable in the report.
std::ostream& operator<<(std::ostream& out, const Tok& t) { return out << t.code << ":" << platform::SjisToUtf8(t.text); }

std::vector<Tok> Scan(const std::string& source)
{
    TParser p;
    // Scanning alone needs neither a code buffer nor a symbol table, so both pointers may be null.
    p.BeginScan(source, nullptr, nullptr);
    std::vector<Tok> out;
    // The loop ends only when the token is Eof and its text is empty. The code alone does not
    // decide, so a token with Eof's code but some text would still be collected.
    for (p.NextToken(); p.Token != TToken::Eof || !p.TokenText.empty(); p.NextToken()) {
        out.push_back({static_cast<int>(p.Token), p.TokenText});
        // A scanner that stopped moving forward would fail the comparison with 1001 tokens instead
        // of hanging the test run.
        if (out.size() > 1000) break;
    }
    return out;
}

struct ScanCase {
    const char* source;
    std::vector<Tok> tokens;
};

TEST(Scanner, OperatorsAndPunctuation)
{
    // Touching characters join from the left into the longest operator: "<>" is one token 39, the
    // same as "!=", while "< >" stays 41 and 40, and "..." splits into ".." and ".". Operators of
    // two characters have empty text, single ones carry themselves. A caret is swallowed into a
    // string-coded token only for forms such as "^9" and "^*"; before a name it shares code 21
    // with the colon.
    const ScanCase cases[] = {
        {"a<>b", {{7, "a"}, {39, ""}, {7, "b"}}},
        {"a!=b", {{7, "a"}, {39, ""}, {7, "b"}}},
        {"a< >b", {{7, "a"}, {41, "<"}, {40, ">"}, {7, "b"}}},
        {">= <= << >> := ..", {{42, ""}, {43, ""}, {53, ""}, {54, ""}, {37, ""}, {36, ""}}},
        {"= , + - * / ; { } ( ) [ ] < > . ?",
         {{38, "="}, {23, ","}, {44, "+"}, {45, "-"}, {46, "*"}, {47, "/"}, {24, ";"}, {25, "{"}, {26, "}"},
          {27, "("}, {28, ")"}, {29, "["}, {30, "]"}, {41, "<"}, {40, ">"}, {35, "."}, {57, "?"}}},
        {": :: :=", {{21, ":"}, {22, ""}, {37, ""}}},
        {"^9: ^*:x ^x ^", {{9, "^9"}, {21, ":"}, {9, "^*"}, {21, ":"}, {7, "x"}, {21, "^"}, {7, "x"}, {21, "^"}}},
        {"^k:", {{21, "^"}, {7, "k"}, {21, ":"}}},
        {"! ~ \x01", {{0, "!"}, {0, "~"}, {0, "\x01"}}},
        {"...", {{36, ""}, {35, "."}}},
    };
    for (const auto& c : cases) EXPECT_EQ(Scan(c.source), c.tokens) << c.source;
}

TEST(Scanner, NumbersStringsDollarAndPercentForms)
{
    // A digit and a small x start a hex number, and the digit is dropped: "7xag" gives "$a" and
    // then the name "g", but "0X1" is the number 0 and the name X1. Quotes are doubled inside
    // either kind of string, a backslash escapes only the double quote, and an unclosed string
    // runs to the end of the text. For "$[" and "$(" the bracket is only looked at, so it comes
    // again as a token of its own. Blanks before a closing percent sign vanish: "%A  %" gives
    // "%A%".
    const ScanCase cases[] = {
        {"0x1F 12 1.5", {{8, "$1F"}, {8, "12"}, {8, "1"}, {35, "."}, {8, "5"}}},
        {"0x 7xag 0X1", {{8, "$"}, {8, "$a"}, {7, "g"}, {8, "0"}, {7, "X1"}}},
        {"'it''s' 'a\\b' 'x\"y'", {{9, "it's"}, {9, "a\\b"}, {9, "x\"y"}}},
        {"\"a\\\"b\" \"q\"\"q\" \"c\\d\"", {{10, "a\"b"}, {10, "q\"q"}, {10, "c\\d"}}},
        {"'open", {{9, "open"}}},
        {"\"open\\", {{10, "open\\"}}},
        {"$3 $12x $# $% $_ $. $$", {{11, "3"}, {11, "12"}, {7, "x"}, {11, "#"}, {11, "%"}, {7, "_"}, {7, "."}, {7, "$"}}},
        {"$[1] $(0)", {{12, "$["}, {29, "["}, {8, "1"}, {30, "]"}, {13, "$("}, {27, "("}, {8, "0"}, {28, ")"}}},
        {"$a $", {{0, "$"}, {7, "a"}, {0, "$"}}},
        {"%USER% %A  % %B x", {{7, "%USER%"}, {7, "%A%"}, {0, "%"}, {7, "B"}, {7, "x"}}},
        {"% x %1", {{0, "%"}, {7, "x"}, {0, "%"}, {8, "1"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(Scan(c.source), c.tokens) << c.source;
}

TEST(Scanner, NamesKeywordsAndBuiltins)
{
    // What follows a name decides its code: 14 before "(", 12 before "[", otherwise 7, and blanks
    // or line breaks may stand between. Keywords match in any case but keep the case of the
    // source. A "#" that starts no known directive makes the rest of its line a comment, so
    // "#defined x" disappears. Quotes count inside "(* *)": a quoted "*)" does not close the
    // comment, and an unclosed quote there swallows the rest of the text.
    const ScanCase cases[] = {
        {"foo (", {{14, "foo"}, {27, "("}}},
        {"foo\r\n [", {{12, "foo"}, {29, "["}}},
        {"foo", {{7, "foo"}}},
        {"FoR Foreach FORMAT for_", {{71, "FoR"}, {75, "Foreach"}, {7, "FORMAT"}, {7, "for_"}}},
        {"div Mod shl SHR", {{47, "div"}, {48, "Mod"}, {53, "shl"}, {54, "SHR"}}},
        {"@SYSDATE get(", {{15, "@SYSDATE"}, {15, "get"}, {27, "("}}},
        {"urltocache UrlToCache(", {{7, "urltocache"}, {14, "UrlToCache"}, {27, "("}}},
        {"@ _a1 a@b", {{7, "@"}, {7, "_a1"}, {7, "a@b"}}},
        {"abc//x y\r\nz", {{7, "abc"}, {7, "z"}}},
        {"a # b c\r\n#ifdef X #Else #ENDIF #ifndef #define", {{7, "a"}, {65, "#ifdef"}, {7, "X"}, {66, "#Else"},
                                                              {67, "#ENDIF"}, {69, "#ifndef"}, {68, "#define"}}},
        {"#defined x\ny", {{7, "y"}}},
        {"(* a '*)' b \"*)\" *) x", {{7, "x"}}},
        {"(* never closed 'x' y", {}},
        {"(* 'open *) x", {}},
        {"(x)", {{27, "("}, {7, "x"}, {28, ")"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(Scan(c.source), c.tokens) << c.source;
}

TEST(Scanner, EveryKeywordGivesItsCode)
{
    // Read as pairs of word and code, so a new keyword needs its number right after it.
    std::istringstream table(
        "AND 49 BEGIN 55 BOOLEAN 18 BREAK 84 CASE 76 CONST 5 DIV 47 DO 81 DOWNTO 73 ELSE 59 ELSIF 60 END 56 "
        "EXIT 70 EXPORT 64 FOREACH 75 FOR 71 FUNCTION 3 HALT 61 IF 57 IMPORT 63 INCLUDE 62 IN 82 INTEGER 16 "
        "MOD 48 NEXT 83 NOT 52 OF 77 OR 50 PROCEDURE 2 REPEAT 78 RETURN 85 SCRIPT 1 SHL 53 SHR 54 STEP 74 "
        "STRING 17 THEN 58 TO 72 TYPE 4 UNTIL 79 VAR 6 WHILE 80 XOR 51");
    std::string word;
    int code = 0, count = 0;
    while (table >> word >> code) {
        ++count;
        EXPECT_EQ(Scan(word), (std::vector<Tok>{{code, word}}));
        std::string lower = platform::LowerCase(word);
        // The lower-case word followed by "(" must keep the keyword code; an ordinary name in that
        // place would get 14.
        EXPECT_EQ(Scan(lower + "("), (std::vector<Tok>{{code, lower}, {27, "("}})) << "a keyword is no call";
    }
    // The reading loop ends quietly at the first pair it cannot parse, so without this count a
    // damaged table would pass with most keywords untested.
    EXPECT_EQ(count, 43);
}

// Scanning byte by byte would break these cases. The quoted 表 is 22 95 5C 22, and 5C 22 taken
// alone is an escaped quote, so the string would never close. A lead byte with nothing after it
// must be kept as it is, without reading past the end.
TEST(Scanner, ShiftJisTrailBytesAreNeverDelimiters)
{
    // Trail bytes: 表 5C, ゼ 5B, 府 7B, 扶 7D, 察 40, ヂ 61, ホ 7A, ポ 7C.
    const std::pair<std::string, std::vector<Tok>> cases[] = {
        {SJ("表ゼ府扶察ヂホポ"), {{7, SJ("表ゼ府扶察ヂホポ")}}},
        {SJ("駅ゼ[1]"), {{12, SJ("駅ゼ")}, {29, "["}, {8, "1"}, {30, "]"}}},
        {SJ("'表' \"表\" \"ソ\\\"\""), {{9, SJ("表")}, {10, SJ("表")}, {10, SJ("ソ\"")}}},
        {SJ("%表示%"), {{7, SJ("%表示%")}}},
        {SJ("// 表\r\nx"), {{7, "x"}}},
        {SJ("(* 府扶 '表' *) x"), {{7, "x"}}},
        {SJ("# 表ゼ\r\ny"), {{7, "y"}}},
        {SJ("$表"), {{0, "$"}, {7, SJ("表")}}},
        {std::string("a\x95"), {{7, "a\x95"}}}, // a lead byte cut off at the end
        {std::string("'\x95"), {{9, "\x95"}}},
        {std::string("\xA0\xDF"), {{0, "\xA0"}, {0, "\xDF"}}}, // half-width katakana are no letters
    };
    for (const auto& [source, tokens] : cases) EXPECT_EQ(Scan(source), tokens) << platform::SjisToUtf8(source);
}

// One expected token with the line on which it starts. The text is written in UTF-8 here and
// converted to Shift-JIS before it is compared.
struct LineTok {
    int line;
    int code;
    const char* utf8;
};

void ExpectFixtureTokens(const std::string& source, bool crlf)
{
    const std::vector<LineTok> expected = {
        {1, 1, "SCRIPT"}, {1, 7, "表示"}, {1, 24, ";"},
        {5, 6, "VAR"}, {5, 7, "表"}, {5, 23, ","}, {5, 7, "駅ゼ"}, {5, 23, ","}, {5, 12, "ヂ"}, {5, 29, "["},
        {5, 8, "3"}, {5, 30, "]"}, {5, 24, ";"},
        {6, 68, "#DEFINE"}, {6, 7, "府扶"},
        {8, 55, "BEGIN"},
        {9, 7, "表"}, {9, 37, ""}, {9, 9, "表\\ゼ'府"}, {9, 24, ";"},
        {10, 7, "駅ゼ"}, {10, 37, ""}, {10, 10, "扶\"察"}, {10, 44, "+"}, {10, 7, "%表%"}, {10, 24, ";"},
        {11, 12, "ヂ"}, {11, 29, "["}, {11, 8, "1"}, {11, 30, "]"}, {11, 37, ""}, {11, 14, "ポ"}, {11, 27, "("},
        {11, 8, "$1F"}, {11, 28, ")"}, {11, 44, "+"}, {11, 7, "察ホ"}, {11, 24, ";"},
        {12, 7, "x"}, {12, 37, ""}, {12, 10, crlf ? "two\r\nlines 扶" : "two\nlines 扶"}, {13, 24, ";"},
        {14, 56, "END"}, {14, 35, "."},
    };
    TParser p;
    TCodeBuffer code;
    p.BeginScan(source, &code, nullptr);
    int previousLine = 0;
    for (const auto& e : expected) {
        p.NextToken();
        EXPECT_EQ(static_cast<int>(p.Token), e.code) << e.utf8;
        EXPECT_EQ(p.TokenText, SJ(e.utf8));
        EXPECT_EQ(p.TokenLine, e.line) << e.utf8;
        EXPECT_EQ(code.CompileLine, previousLine) << "the compile line lags one token behind, at " << e.utf8;
        previousLine = p.TokenLine;
    }
    p.NextToken();
    EXPECT_EQ(p.Token, TToken::Eof);
    EXPECT_EQ(p.TokenText, "");
    EXPECT_EQ(p.Line, 15);
}

TEST(Scanner, ShiftJisScriptWithCrLfAndLfLineEnds)
{
    const std::string crlf = testsupport::ReadFixture("script/trail.pss");
    // Without CR LF in the fixture both runs below would scan the same text, and the CR LF case
    // would go untested.
    ASSERT_NE(crlf.find("\r\n"), std::string::npos);
    ExpectFixtureTokens(crlf, true);
    std::string lf;
    // Dropping single bytes is possible because 0D is never the second byte of a Shift-JIS
    // character.
    for (char c : crlf)
        if (c != '\r') lf += c;
    ExpectFixtureTokens(lf, false);
}

TEST(Scanner, LinesCountedInBlanksStringsAndComments)
{
    TParser p;
    const std::string src = "a\n\nb (*\n\n*) c 'x\ny' d // e\n#f\nlast";
    p.BeginScan(src, nullptr, nullptr);
    const std::pair<const char*, int> expected[] = {{"a", 1}, {"b", 3}, {"c", 5}, {"x\ny", 5}, {"d", 6}, {"last", 8}};
    for (auto [text, line] : expected) {
        p.NextToken();
        EXPECT_EQ(p.TokenText, text);
        EXPECT_EQ(p.TokenLine, line) << text;
    }
    p.NextToken();
    EXPECT_EQ(p.Token, TToken::Eof);

    TParser q; // %name without its closing % leaves the line count as it was
    q.BeginScan("%A\n\nB", nullptr, nullptr);
    q.NextToken();
    EXPECT_EQ(q.TokenText, "%");
    q.NextToken();
    EXPECT_EQ(q.TokenText, "A");
    q.NextToken();
    EXPECT_EQ(q.TokenText, "B");
    EXPECT_EQ(q.TokenLine, 3);
}

TEST(Scanner, NoLineFlagKeepsLineBookkeeping)
{
    TParser p;
    TCodeBuffer code;
    p.BeginScan("a\nb\nc", &code, nullptr);
    p.NextToken();
    p.NextToken();
    EXPECT_EQ(p.TokenLine, 2);
    EXPECT_EQ(code.CompileLine, 1);
    p.NoLine = true;
    p.NextToken();
    EXPECT_EQ(p.TokenText, "c");
    EXPECT_EQ(p.TokenLine, 2);
    EXPECT_EQ(code.CompileLine, 1);
}

TEST(Scanner, FindBuiltinAndTypePrefix)
{
    using B = TBuiltinId;
    const std::pair<const char*, B> builtins[] = {
        {"get", B::Get},      {"@sysdate", B::AtSysDate}, {"@SysDate", B::AtSysDate}, {"M5ColorStr", B::M5ColorStr},
        {"linecount", B::LineCount}, {"URLTOCACHE", B::None}, {"urltocache", B::None}, {"", B::None},
        {"GETX", B::None},    {"@", B::None},
    };
    for (auto [name, id] : builtins) EXPECT_EQ(TParser::FindBuiltin(name), id) << name;
    // Full-width letters are characters of their own and must not be folded to the ASCII name.
    EXPECT_EQ(TParser::FindBuiltin(SJ("ｇｅｔ")), B::None);
    // Looks up each row by its lower-case name, so a row that the search cannot reach shows up.
    // Rows with None are left out, since None is also the answer for a name not found.
    for (const auto& row : BuiltinTable())
        if (row.Id != B::None) {
            EXPECT_EQ(TParser::FindBuiltin(platform::LowerCase(row.Name)), row.Id) << row.Name;
        }

    // Only the first character counts, so "9x" gives 0 like "9", and case matters: "K" is 1 but
    // "k" is no prefix. A leading caret adds 10, as in "a" 3 and "^a" 13. Anything else, the empty
    // text and a lone caret included, gives -1.
    const std::pair<const char*, int> prefixes[] = {
        {"9", 0}, {"K", 1}, {"@", 2}, {"a", 3}, {"$", 4}, {"*", 5}, {"9x", 0}, {"^9", 10}, {"^a", 13},
        {"^*", 15}, {"k", -1}, {"A", -1}, {"x", -1}, {"", -1}, {"^", -1}, {"^^", -1}, {"^k", -1},
    };
    for (auto [text, n] : prefixes) EXPECT_EQ(TParser::BuiltinTypePrefix(text), n) << text;
}

// The error raised at a token, as data; nothing is shown.
ESyntaxError ErrorAt(TParser& p, std::string_view message)
{
    try {
        p.Error(message);
    } catch (const ESyntaxError& e) {
        return e;
    }
    // Reached only if Error came back without throwing; the empty error after it merely satisfies
    // the return type.
    ADD_FAILURE() << "Error returned";
    return ESyntaxError({});
}

TEST(Scanner, ErrorIsDataAndShowsNothing)
{
    testsupport::FakeUI ui;
    TSymManager symbols;
    // The letters of the name are stored in upper case, while the two-byte characters before them
    // must survive unchanged.
    symbols.SetScriptName(SJ("時刻demo"));
    TParser p;
    const std::string src = "SCRIPT x;\r\n  bad   \r\nnext";
    p.BeginScan(src, nullptr, &symbols);
    p.NextToken();
    p.NextToken();
    p.NextToken();
    p.NextToken();
    ASSERT_EQ(p.TokenText, "bad");
    const ESyntaxError e = ErrorAt(p, SJ("変数が必要です"));
    EXPECT_EQ(e.Text, SJ("変数が必要です"));
    EXPECT_EQ(e.ScriptName, SJ("時刻DEMO"));
    EXPECT_EQ(e.Line, 2);
    // A byte offset from 0: nine bytes of "SCRIPT x;", two for the line end and two blanks make
    // 13. The length of 8 is "bad", three blanks and the CR LF, since the scanner passes blanks
    // after a name to look for a bracket.
    EXPECT_EQ(e.Start, 13);
    EXPECT_EQ(e.Length, 8) << "the name and the blanks after it";
    EXPECT_EQ(e.DialogText(), SJ("構文エラー: 時刻DEMO\r\n2行目:変数が必要です"));
    EXPECT_EQ(e.Message(), e.DialogText());
    EXPECT_TRUE(ui.shown.empty());
}

TEST(Scanner, ErrorAtADirectiveNamesItsLine)
{
    testsupport::FakeUI ui;
    TParser p;
    const std::string src = "a\n\n  #ENDIF";
    p.BeginScan(src, nullptr, nullptr);
    p.NextToken();
    p.NextToken();
    ASSERT_EQ(p.Token, TToken::EndIf);
    const ESyntaxError e = ErrorAt(p, "x");
    // With no symbol table there is no script name, so the dialog text leaves its place empty but
    // keeps the line.
    EXPECT_EQ(e.DialogText(), SJ("構文エラー: \r\n3行目:x"));
    // One byte for "a", two line breaks and two blanks put the directive at 5. Unlike a name, it
    // ends with its own last character, hence the length 6.
    EXPECT_EQ(e.Start, 5);
    EXPECT_EQ(e.Length, 6);
    EXPECT_TRUE(ui.shown.empty());
}

TEST(Scanner, ExpectReadsOnOrFails)
{
    TParser p;
    const std::string src = "( x )";
    p.BeginScan(src, nullptr, nullptr);
    // Expect tests the current token and then reads the next one, so the first token has to be
    // read beforehand.
    p.NextToken();
    p.Expect(TToken::LParen, "no (");
    EXPECT_EQ(p.Token, TToken::Name);
    p.Expect(TToken::Name, "no name");
    const ESyntaxError e = [&] {
        try {
            p.Expect(TToken::Comma, "no ,");
        } catch (const ESyntaxError& x) {
            return x;
        }
        return ESyntaxError({});
    }();
    EXPECT_EQ(e.Text, "no ,");
    EXPECT_EQ(e.Start, 4) << "at the token that was not the one expected";
    EXPECT_EQ(p.Token, TToken::RParen) << "nothing read past it";
}

} // namespace

namespace {

// Random bytes, weighted toward the characters with rules of their own: every
// scan ends, never reads outside the text and always moves forward.
TEST(Scanner, HostileBytesAlwaysEndAndMoveOn)
{
    const std::string specials = "$%^:'\"\\(*)#/{}[]<>=!.0x9aZ@_ \r\n\x81\x95\x5c\xe0\xfc\x7f\xa0";
    // The fixed seed gives the same texts on every run, so a failing round can be repeated.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so they are shifted out
        // before the remainders are taken. The unsigned arithmetic wraps by definition.
        return seed >> 8;
    };
    for (int round = 0; round < 400; ++round) {
        std::string src;
        const int len = static_cast<int>(next() % 80);
        // About two bytes in three come from the special characters; the rest may be any value,
        // zero included.
        for (int i = 0; i < len; ++i)
            src += (next() % 3) ? specials[next() % specials.size()] : static_cast<char>(next() & 0xFF);
        TParser p;
        p.BeginScan(src, nullptr, nullptr);
        size_t steps = 0;
        for (p.NextToken(); p.Token != TToken::Eof || !p.TokenText.empty(); p.NextToken()) {
            ASSERT_LE(p.Cursor, src.size());
            // Each token has to use up at least one byte, so a text of n bytes cannot give more
            // than n tokens; n + 1 is the most let through.
            ASSERT_LT(++steps, src.size() + 2) << "no progress";
        }
        EXPECT_LE(p.Cursor, src.size());

        TSymManager t;
        const TListNode* node = t.AddTemplate("x", src);
        // The same text goes through the template list, whose Count must agree with the items
        // really stored.
        EXPECT_EQ(node->Count, static_cast<int>(node->Items.size()));
        t.GetTemplateText(0);
        // A conversion error is a proper answer to such text; any other exception fails the test.
        try {
            StrToValueInt(src);
        } catch (const platform::EConvertError&) {
        }
    }
}

} // namespace
