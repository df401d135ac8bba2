// The HTML-to-text renderer: the tag-action table, every action, the option bits,
// the table-nesting limit and the clean-up of the result.
#include "common/HTMLParse.h"

#include "common/KanjConv.h"
#include "platform/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::SJ;

namespace {

// Makes a new parser for each call, so no action or limit carries over from one case to the next.
// The reset is needed because a new parser has an empty action table, and tags such as P would
// then break no lines.
std::string Render(std::string_view html, int options = 0)
{
    THTMLParse parse;
    parse.ResetTagActions();
    return parse.HTMLToText(html, options);
}

// One row of a rendering table. The name only serves the failure message, and options is an OR of
// HtmlOption bits, with 0 for the plain rendering.
struct Case {
    std::string name;
    std::string html;
    int options;
    std::string text;
};

void RunCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT rather than ASSERT, so a failing row does not hide the rows after it.
        EXPECT_EQ(Render(c.html, c.options), c.text);
    }
}

// The closing TD tags matter here: the separator comes from the end of a cell, not from its start.
const std::string kTwoByTwo = "<table><tr><td>A</td><td>B</td></tr><tr><td>C</td><td>D</td></tr></table>";

TEST(HTMLToText, TextAndBlanks)
{
    // Text gathers until a tag flushes it, and a ">" outside a tag drops what has gathered since
    // the last flush. That is why entities are decoded only at the flush: decoded earlier, the
    // "&gt;" in "1 &gt; 0" would become a stray ">" and take the "1" with it.
    RunCases({
        {"head dropped at BODY", "<html><head><title>Title</title></head><body>Hello</body></html>", 0, "Hello"},
        {"text before BODY dropped", "<html>junk<body>ok", 0, "ok"},
        {"source line break joins", "Hello\nWorld", 0, "HelloWorld"},
        {"CR LF and TAB join", "Hello\r\n\tWorld", 0, "HelloWorld"},
        {"blanks collapse", "Hello   World", 0, "Hello World"},
        {"blank after line break", "Hello\n World", 0, "Hello World"},
        {"entity kept to the flush", "1 &gt; 0", 0, "1 > 0"},
        {"stray > drops gathered text", "junk > kept", 0, "kept"},
        {"stray > only since the last flush", "a<br>junk>b", 0, "a\r\nb"},
        {"unknown tag, comment, doctype", "<!DOCTYPE html><!-- <br> --><foo>a</foo><blink>b</blink>", 0, "ab"},
        {"unterminated tag ends the text", "a<br", 0, "a"},
        {"nbsp is a blank, trimmed at flush", "&nbsp;a&nbsp;<br>b", 0, "a\r\nb"},
        {"Japanese with 0x5C and 0x7C trail bytes", SJ("表示<br>ソフト　ポート"), 0, SJ("表示\r\nソフト　ポート")},
        {"empty", "", 0, ""},
    });
}

TEST(HTMLToText, Tables)
{
    // The closing TD writes the separator, a comma or a blank, after the last cell of a row too.
    // The comma stays ("A,B,") while the blank is trimmed at the line end ("A B"). Cells without a
    // closing tag get no separator, hence "h1h2". Option 8 works only together with option 16, and
    // then rows join even though depth 1 is far below the limit of 999.
    RunCases({
        {"blank separator", kTwoByTwo, 0, "A B\r\nC D"},
        {"comma separator after every cell", kTwoByTwo, HtmlOption::CommaCells, "A,B,\r\nC,D,"},
        {"only the five option bits count", kTwoByTwo, 0x100 | HtmlOption::CommaCells, "A,B,\r\nC,D,"},
        {"cells closed only by the next cell join", "<table><tr><th>h1<th>h2<tr><td>1<td>2</table>", 0, "h1h2\r\n12"},
        {"BR inside a table", "<table><tr><td>a<br>b</td></tr></table>", 0, "a\r\nb"},
        {"BR inside a table, option 2", "<table><tr><td>a<br>b</td></tr></table>", HtmlOption::NoTableBR, "ab"},
        {"BR outside a table, option 2", "a<br>b", HtmlOption::NoTableBR, "a\r\nb"},
        {"HR inside a table, option 4", "<table><tr><td>a<hr>b</td></tr></table>", HtmlOption::NoTableHR, "ab"},
        {"HR outside a table, option 4", "a<hr>b", HtmlOption::NoTableHR, "a\r\nb"},
        {"BR after a closed table, option 2", "<table><tr><td>a</td></tr></table>x<br>y", HtmlOption::NoTableBR,
         "a\r\nx\r\ny"},
        {"rows add nothing with options 16 and 8", kTwoByTwo, HtmlOption::NestLimit | HtmlOption::NoRowBreaks,
         "A B C D"},
        {"option 8 alone does nothing", kTwoByTwo, HtmlOption::NoRowBreaks, "A B\r\nC D"},
    });
}

TEST(HTMLToText, NestingLimit)
{
    // The middle row of the outer table holds a second table, so o1 and o3 stand at depth 1, and
    // i1 and i2 at depth 2.
    const std::string nested = "<table><tr><td>o1</td></tr><tr><td>"
                               "<table><tr><td>i1</td></tr><tr><td>i2</td></tr></table>"
                               "</td></tr><tr><td>o3</td></tr></table>";
    // One parser serves all the renderings below. The last one must equal the first, so a call may
    // leave no depth behind for the next.
    THTMLParse parse;
    parse.ResetTagActions();
    EXPECT_EQ(parse.TableNestLimit, 999);
    EXPECT_EQ(parse.HTMLToText(nested, 0), "o1\r\n\r\ni1\r\ni2\r\n\r\no3");
    EXPECT_EQ(parse.HTMLToText(nested, HtmlOption::NestLimit), "o1\r\n\r\ni1\r\ni2\r\n\r\no3");
    parse.TableNestLimit = 1;
    // the outer rows keep their breaks, the inner table's rows join
    EXPECT_EQ(parse.HTMLToText(nested, HtmlOption::NestLimit), "o1\r\ni1 i2\r\n\r\no3");
    // With a limit of 0 the outer rows join as well. The two blanks before o3 are the separators
    // of two closing cells, the one with i2 and the outer one around the inner table.
    parse.TableNestLimit = 0;
    EXPECT_EQ(parse.HTMLToText(nested, HtmlOption::NestLimit), "o1 i1 i2  o3");
    // the limit counts only under option 16
    EXPECT_EQ(parse.HTMLToText(nested, 0), "o1\r\n\r\ni1\r\ni2\r\n\r\no3");
}

TEST(HTMLToText, StrayClosingTableKeepsDepthAtZero)
{
    // Were the depth to go below 0, the table after the stray tag would end at -1 and
    // the BR behind it would still count as inside a table.
    EXPECT_EQ(Render("</table><table><tr><td>a<br>b</td></tr></table>x<br>y", HtmlOption::NoTableBR),
              "ab\r\nx\r\ny");
    THTMLParse parse;
    parse.ResetTagActions();
    // The table after the stray tags stands at depth 1, which is within the limit, so its two rows
    // still break the line.
    parse.TableNestLimit = 1;
    EXPECT_EQ(parse.HTMLToText("</table></table><table><tr><td>a</td></tr><tr><td>b</td></tr></table>",
                               HtmlOption::NestLimit),
              "a\r\nb");
}

TEST(HTMLToText, Lists)
{
    // LI breaks the line and then writes a number inside an ordered list, or a bullet elsewhere. A
    // closing LI breaks the line as well, so items with closing tags end up with a blank line
    // between them.
    RunCases({
        {"ordered", "<ol><li>a<li>b<li>c</ol>", 0, "1. a\r\n2. b\r\n3. c"},
        {"ordered with closing items", "<ol><li>a</li><li>b</li></ol>", 0, "1. a\r\n\r\n2. b"},
        {"unordered", "<ul><li>x<li>y</ul>", 0, SJ("・ x\r\n・ y")},
        {"items outside lists get bullets", "<li>x", 0, SJ("・ x")},
        {"a second ordered list counts from 1", "<ol><li>a<li>b</ol><ol><li>c</ol>", 0, "1. a\r\n2. b\r\n\r\n1. c"},
        {"numbering ends with the list", "<ol><li>a</ol><li>b", 0, SJ("1. a\r\n・ b")},
        {"stray closing list", "</ol><li>a", 0, SJ("・ a")},
        {"DL, DT, DD break lines", "<dl><dt>t<dd>d</dl>", 0, "t\r\nd"},
    });
}

TEST(HTMLToText, NestedOrderedListResumesOuterCount)
{
    // The inner list counts from 1 on its own and the outer count waits: after x and y, the item b
    // gets 2, not 3 or 1. A single shared counter would fail here.
    EXPECT_EQ(Render("<ol><li>a<ol><li>x<li>y</ol><li>b</ol>"), "1. a\r\n\r\n1. x\r\n2. y\r\n2. b");
}

TEST(HTMLToText, SkippedAndPreformatted)
{
    // The opening SCRIPT tag has to flush the text before it, or the ">" in "x > 1" would drop the
    // "a". After PRE one line break is skipped. In "<pre>\r\n\r\nx" the second one goes too, but
    // only because line breaks at the start of the result are trimmed. Runs of bare LF inside PRE
    // are not shrunk.
    RunCases({
        {"script content", "a<script>document.write('<b>x</b>');</script>b", 0, "ab"},
        {"select options", "a<select name=s><option>one<option selected>two</select>b", 0, "ab"},
        {"a > inside a script keeps the text before it", "keep<br>a<script>if (x > 1) y;</script>b", 0, "keep\r\nab"},
        {"pre keeps blanks and line breaks", "<pre>\r\n a  b\r\n c</pre>", 0, "a  b\r\n c"},
        {"pre with LF", "x<pre>\n1\n\n\n\n2</pre>", 0, "x1\n\n\n\n2"},
        {"only one line break after PRE skipped", "<pre>\r\n\r\nx</pre>", 0, "x"},
        {"pre keeps tabs inside", "<pre>a\tb</pre>", 0, "a\tb"},
        {"blank mode after pre", "<pre>a  b</pre>c  d", 0, "a  bc d"},
        {"paragraphs and headings", "<h1>T</h1>a<p>b</p><div>c</div>d", 0, "T\r\na\r\nb\r\nc\r\nd"},
    });
}

TEST(HTMLToText, CleanUp)
{
    // Five BR tags give five line ends, which shrink to two, that is one blank line. Blanks are
    // removed before line ends by whole characters: 0x81 0x81 is one character here, and the 0x40
    // after it is a plain "@" that has to stay.
    RunCases({
        {"blanks before a line end", "a   <br>b", 0, "a\r\nb"},
        {"full-width blank before a line end", SJ("a　 　<br>b"), 0, "a\r\nb"},
        {"blank lines shrink to one", "a<br><br><br><br><br>b", 0, "a\r\n\r\nb"},
        {"line breaks at both ends trimmed", "<br><br>a<br><br>", 0, "a"},
        // 0x81 0x40 is no full-width blank when 0x81 is a trail byte
        {"trail byte 0x81", "\x81\x81\x40<br>b", 0, "\x81\x81\x40\r\nb"},
    });
}

TEST(TagActions, SetAndLookup)
{
    THTMLParse parse;
    EXPECT_TRUE(parse.TagActions.empty());
    EXPECT_EQ(parse.HTMLToText("<p>a<p>b", 0), "ab"); // no actions before a reset
    parse.ResetTagActions();
    ASSERT_EQ(parse.TagActions.size(), 27u);
    // An entry holds its names between colons, so a lookup can match a whole name and not a part
    // of one.
    EXPECT_EQ(parse.TagActions.front().Tags, ":H1:");
    EXPECT_EQ(parse.TagActions.back().Tags, ":HR:");

    struct Row { std::string tag; int action; };
    // An opening tag gives the entry's first number and a closing tag the second one negated:
    // "/td" is -8, and "h1" is 0 while "/h1" is -3. The name is compared in any letter case and
    // ends before a blank or "/", but a digit belongs to it, so "td2" is not TD. Comments, a lone
    // "/" and empty text give 0.
    const std::vector<Row> rows = {
        {"TD", 0}, {"/td", -8}, {"table border=1", 34}, {"/TABLE", -34}, {"tr", 14}, {"/tr", 0},
        {"H1 class=x", 0}, {"/h1", -3}, {"ul", 32}, {"br/", 6}, {"BODY bgcolor=white", 2}, {"li", 31},
        {"!-- x --", 0}, {"!DOCTYPE html", 0}, {"td2", 0}, {"/", 0}, {"", 0}, {"1td", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.tag);
        EXPECT_EQ(parse.LookupTagAction(r.tag), r.action);
    }

    // P and UL are in the table already, so their actions change and the number of entries stays
    // at 27.
    parse.SetTagActions(":P:UL:", 5, 4);
    EXPECT_EQ(parse.LookupTagAction("p"), 5);
    EXPECT_EQ(parse.LookupTagAction("/ul"), -4);
    EXPECT_EQ(parse.TagActions.size(), 27u);
    parse.SetTagActions("FONT::B", 9, 9); // an empty name ends the list
    EXPECT_EQ(parse.LookupTagAction("font"), 9);
    EXPECT_EQ(parse.LookupTagAction("b"), 0);
    parse.SetTagActions(":span:", 5, 5); // lower-case names never match
    EXPECT_EQ(parse.LookupTagAction("span"), 0);
    // The low 16 bits of INT32_MAX are 0xFFFF, which is -1 as a signed number. The closing action
    // next to it keeps its 0.
    parse.SetTagActions(":EM:", INT32_MAX, 0); // packed in 32 bits, wrapping round
    EXPECT_EQ(parse.LookupTagAction("em"), -1);
    EXPECT_EQ(parse.LookupTagAction("/em"), 0);

    parse.TableNestLimit = 3;
    // A reset throws away the changes made above and also restores the nesting limit, so a caller
    // has to set both after it.
    parse.ResetTagActions();
    EXPECT_EQ(parse.LookupTagAction("font"), 0);
    EXPECT_EQ(parse.LookupTagAction("p"), 3);
    EXPECT_EQ(parse.TableNestLimit, 999);

    // Accepts the opening and the closing tag in any letter case, with or without attributes, but
    // only for the whole name.
    EXPECT_TRUE(IsTableTag("TABLE"));
    EXPECT_TRUE(IsTableTag("/table"));
    EXPECT_TRUE(IsTableTag("Table width=100"));
    EXPECT_FALSE(IsTableTag("tables"));
    EXPECT_FALSE(IsTableTag("table1"));
    EXPECT_FALSE(IsTableTag("td"));
}

TEST(TagActions, MarkActions)
{
    THTMLParse parse;
    parse.ResetTagActions();
    // Action 9 writes "~", the COLOR value and "'" for the opening tag, and "@" for the closing
    // one. Action 10 does the same with CLASS, while 11 and 12 write "bold'" and "italic'".
    parse.SetTagActions(":FONT:", 9, 9);
    parse.SetTagActions(":SPAN:", 10, 10);
    parse.SetTagActions(":B:STRONG:", 11, 11);
    parse.SetTagActions(":I:", 12, 12);
    parse.SetTagActions(":SUP:", 4, 5);
    parse.SetTagActions(":TT:", 200, 13); // no such actions: nothing
    struct Row { std::string html, text; };
    // The closing tag writes its "@" even when the opening one wrote nothing: "<font
    // size=2>x</font>" gives "x@". A reader of the marks cannot count on pairs.
    const std::vector<Row> rows = {
        {"<font color=red>x</font>", "~red'x@"},
        {"<FONT COLOR=\"#FF0000\" size=2>x</FONT>", "~#FF0000'x@"},
        {"<font size=2>x</font>", "x@"},
        {"<span class=\"exp\">x</span>", "~exp'x@"},
        {"<b>x</b> <strong>y</strong>", "bold'x@ bold'y@"},
        {"<i>x</i>", "italic'x@"},
        {"a<sup>b</sup>c", "a,b c"},
        {"a<tt>b</tt>c", "abc"},
        {"<font color=red></font><br>", "~red'@"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.html);
        EXPECT_EQ(parse.HTMLToText(r.html, 0), r.text);
    }
    // Action 2 drops the text gathered so far, at the closing tag as well as the opening one, so
    // only "last" is left.
    parse.SetTagActions(":X:", 2, 2);
    EXPECT_EQ(parse.HTMLToText("gone<x>kept</x>last", 0), "last");
    // Action 1 skips the text up to the closing tag but keeps what came before it.
    parse.SetTagActions(":Y:", 1, 1);
    EXPECT_EQ(parse.HTMLToText("a<y>b</y>c", 0), "ac");
}

TEST(THTMLParse, CurrentPage)
{
    THTMLParse parse;
    parse.ResetTagActions();
    parse.SetPage("http://h/p.html", kTwoByTwo);
    EXPECT_EQ(parse.URL, "http://h/p.html");
    // PageText renders the page stored by SetPage, with the same options as HTMLToText.
    EXPECT_EQ(parse.PageText(HtmlOption::CommaCells), "A,B,\r\nC,D,");
}

// A station's timetable page as a railway site publishes it: Shift-JIS, a station menu, a
// header table, an hour column with the minutes of each hour as cells with marks,
// legend notes below, scripts and a station menu around it.
TEST(HTMLToText, TimetablePage)
{
    const std::string html = testsupport::ReadFixture("html/timetable.html");
    THTMLParse parse;
    parse.ResetTagActions();
    parse.SetTagActions(":FONT:", 9, 9);
    // The commas keep the minutes apart as cells, and a BR inside a cell must not split an hour
    // over two lines.
    const std::string text = parse.HTMLToText(html, HtmlOption::CommaCells | HtmlOption::NoTableBR);
    const std::vector<std::string> want = {
        SJ("他の駅："),
        SJ("東西線 大手町駅 時刻表"),
        SJ("西船橋方面 (平日)"),
        SJ("2025年3月15日改正"),
        "",
        SJ("時,分,"),
        SJ("5,12,~red'34快@,50,"),
        SJ("6,03,15西,27,38,~red'49快@,58,"),
        SJ("7,05,11,17西,23,29,35,41,47,53,59,"),
        SJ("23,04,~blue'26妙@,48,"),
        SJ("0,10津,"),
        "",
        SJ("凡例"),
        SJ("・ 無印：西船橋行"),
        SJ("・ 西：西葛西行"),
        SJ("・ 妙：妙典行"),
        SJ("・ 津：津田沼行"),
        SJ("・ 快：快速"),
        "",
        SJ("※ 時刻は変更になる場合があります"),
        "",
        SJ("Copyright @ 2025 東西鉄道"),
    };
    platform::SjisToUtf8(text); // the text is valid Shift-JIS
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(text.substr(start, at - start));
    // The result does not end in a line break, so the last line is left over after the loop and is
    // added here.
    lines.push_back(text.substr(start));
    // ASSERT, because the loop below reads lines by the indexes of want.
    ASSERT_EQ(lines.size(), want.size()) << platform::SjisToUtf8(text);
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(platform::SjisToUtf8(lines[i]), platform::SjisToUtf8(want[i])) << "line " << i + 1;
}

// A bus timetable in EUC-JP with a table of minutes in every cell, read in Shift-JIS.
// Under option 16 with a limit of 1 the minutes of a cell join on one line; the end of
// each inner table still breaks the line, as the depth is back at 1 by then.
TEST(HTMLToText, NestedTablesOnAnEucPage)
{
    // Converted first, since the renderer reads its input as Shift-JIS and the expected texts
    // depend on that.
    const std::string html = ConvertPageToSJIS(testsupport::ReadFixture("html/bus.euc.html"));
    THTMLParse parse;
    parse.ResetTagActions();
    parse.TableNestLimit = 1;
    // In "6,10,40,\r\n,30,\r\n," the minutes 10 and 40 are cells of one inner table. The line
    // break comes from the end of that table, and the comma that opens the next line closes the
    // outer cell around it.
    EXPECT_EQ(platform::SjisToUtf8(parse.HTMLToText(html, HtmlOption::CommaCells | HtmlOption::NestLimit)),
              "駅前 → 市民病院\r\n\r\n"
              "時,平日,土曜,\r\n"
              "6,10,40,\r\n,30,\r\n,\r\n"
              "7,05,25,45,\r\n,15,\r\n,\r\n"
              "注：  ○印は低床車\n      祝日は土曜ダイヤ");
    // The limit is still 1 but has no effect without option 16, so the inner rows break again:
    // "05,25," and "45," stand on two lines.
    EXPECT_EQ(platform::SjisToUtf8(parse.HTMLToText(html, HtmlOption::CommaCells)),
              "駅前 → 市民病院\r\n\r\n"
              "時,平日,土曜,\r\n"
              "6,\r\n\r\n10,40,\r\n,\r\n\r\n30,\r\n,\r\n"
              "7,\r\n\r\n05,25,\r\n45,\r\n,\r\n\r\n15,\r\n,\r\n"
              "注：  ○印は低床車\n      祝日は土曜ダイヤ");
}

} // namespace
