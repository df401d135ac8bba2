// URL components, percent coding, link resolution, tags and attributes, link and source
// lists, the META refresh target, tag letter case and duplicate parameters.
#include "common/HTMLibs.h"

#include "platform/Errors.h"
#include "platform/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::SJ;

namespace {

// ---- URL components

TEST(URLComponents, FileDocAndStrip)
{
    // Holds one URL with the expected result of the three functions. The document name is the file
    // name with its query but without the fragment. When there is no query, it is the whole URL
    // without the fragment, as in the "page.html#top" row.
    struct Row { const char* url; const char* file; const char* doc; const char* stripped; };
    const Row rows[] = {
        {"http://h/a/b.csv?x=1#f", "b.csv", "b.csv?x=1", "http://h/a/b.csv"},
        {"b.csv", "b.csv", "b.csv", "b.csv"},
        {"http://h/dir/page.cgi?a=1&b=2#top", "page.cgi", "page.cgi?a=1&b=2", "http://h/dir/page.cgi"},
        {"http://h/dir/page.html#top", "page.html", "http://h/dir/page.html", "http://h/dir/page.html"},
        {"http://h/dir/", "", "http://h/dir/", "http://h/dir/"},
        // the file name is taken before the first "?", even when the query holds "/"
        {"http://h/x.cgi?u=/a/b", "x.cgi", "x.cgi?u=/a/b", "http://h/x.cgi"},
        {"", "", "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.url);
        EXPECT_EQ(ExtractURLFileName(r.url), r.file);
        EXPECT_EQ(ExtractURLDocName(r.url), r.doc);
        EXPECT_EQ(StripURLQuery(r.url), r.stripped);
    }
    // a Japanese segment whose trail byte is 0x5C or 0x7C is not split
    const std::string name = SJ("表ポ.html");
    EXPECT_EQ(ExtractURLFileName("http://h/d/" + name), name);
}

TEST(URLComponents, SchemeIndex)
{
    // The result is the scheme's place in a fixed list, or -1 when none fits. Letter case does not
    // matter but the slashes do: "file:" needs three, and "http:/x" with a single one is no match.
    EXPECT_EQ(URLSchemeIndex("http://x"), 0);
    EXPECT_EQ(URLSchemeIndex("HTTPS://x"), 1);
    EXPECT_EQ(URLSchemeIndex("mailto:a@b"), 3);
    EXPECT_EQ(URLSchemeIndex("file:///c"), 8);
    EXPECT_EQ(URLSchemeIndex("file://c"), -1);
    EXPECT_EQ(URLSchemeIndex("javascript:x"), -1);
    EXPECT_EQ(URLSchemeIndex("http:/x"), -1);
}

// ---- percent coding

TEST(URLCoding, Decode)
{
    EXPECT_EQ(DecodeURL("a%41+b"), "aA b");
    EXPECT_EQ(DecodeURL("abc"), "abc");
    // The result is raw bytes, here 0x82 0xA0 in Shift-JIS, and hex digits count in either letter
    // case.
    EXPECT_EQ(DecodeURL("%82%a0"), SJ("あ"));
    EXPECT_EQ(DecodeURL(""), "");
}

TEST(URLCoding, DecodeBadEscapeFails)
{
    // An escape fails when one of its two characters is no hex digit or when the text ends before
    // both are there. It is never passed through as plain text.
    const char* bad[] = {"%zz", "a%4", "%", "%4g"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(DecodeURL(text), platform::EConvertError);
    }
    try {
        DecodeURL("x%G1");
        // Reached only when nothing was thrown. Without it a silent success would pass the test.
        FAIL();
    } catch (const platform::EConvertError& e) {
        // The message quotes the two characters after the "%" with a "$" in front, so "%G1"
        // appears as "$G1".
        EXPECT_EQ(e.Message(), "'$G1" + SJ("' は整数ではありません"));
    }
}

TEST(URLCoding, Encode)
{
    // With query set, the text counts as lying behind a "?" from its first byte. With euc set,
    // Japanese characters are turned into EUC-JP before they are encoded.
    struct Row { std::string text; bool query, euc; std::string out; };
    // The first "?" changes the rules. In "a b?c d/e" the blank before it becomes "%20" and the
    // one after it "+", and the "/" after it becomes "%2F"; "." and ":" are encoded only there
    // too. A fragment is cut off, and "%41" stays as it is, so text that is already encoded is not
    // encoded twice.
    const std::vector<Row> rows = {
        {"a b?c d/e", false, false, "a%20b?c+d%2Fe"},
        {"a b", true, false, "a+b"},
        {SJ("あ"), false, false, "%82%A0"},
        {SJ("あ"), false, true, "%A4%A2"},
        {"http://h/p.cgi?x=1&y=a.b:c", false, false, "http://h/p.cgi?x=1&y=a%2Eb%3Ac"},
        {"p.html#frag?x", false, false, "p.html"},
        {"a+b;c<d>e@f", false, false, "a%2Bb%3Bc%3Cd%3Ee%40f"},
        {"%41&-=_~", false, false, "%41&-=_~"},
        {"\xB1\xB2", false, false, "\xB1\xB2"}, // half-width katakana as it stands
        {SJ("表"), false, false, "%95%5C"},      // a trail byte 0x5C is encoded with its lead
        {"a\x82", false, false, "a%82"},        // a lead byte that ends the text
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(EncodeURL(r.text, r.query, r.euc), r.out);
    }
}

TEST(URLCoding, FormValue)
{
    // Unlike EncodeURL this also escapes "&", "=" and "%", because a value must not end its
    // parameter or look like an escape.
    EXPECT_EQ(EncodeFormValue("a b&c=d%e#f+g", false), "a+b%26c%3Dd%25e%23f%2Bg");
    // The last character is 0x89 0x77. Its second byte is the letter "w" and is written as such,
    // which decodes to the same byte.
    EXPECT_EQ(EncodeFormValue(SJ("東京 駅"), false), "%93%8C%8B%9E+%89w");
    EXPECT_EQ(EncodeFormValue(SJ("東京"), true), "%C5%EC%B5%FE");
    EXPECT_EQ(EncodeFormValue("\xB1", true), "%8E%B1"); // half-width katakana in EUC-JP
    // Decoding must give back the value that was encoded, including the characters that have a
    // meaning in a query.
    EXPECT_EQ(DecodeURL(EncodeFormValue(SJ("新宿 & 渋谷=?"), false)), SJ("新宿 & 渋谷=?"));
}

// ---- link resolution

TEST(ResolveLink, Table)
{
    // The page lies two folders deep, in /x/y/, and has a query, which must not take part when the
    // folder is worked out.
    const std::string base = "http://h.example/x/y/page.html?q=1";
    struct Row { std::string base, href, out; };
    // Each leading "../" takes one folder off the base, so "../z.html" gives /x/z.html, and
    // further ones change nothing at the root. For a javascript: link the first text in single
    // quotes is taken as the address and resolved like any other. With none, or with double quotes
    // only, the result is empty.
    const std::vector<Row> rows = {
        {base, "sub.html", "http://h.example/x/y/sub.html"},
        {base, "./sub.html", "http://h.example/x/y/sub.html"},
        {base, "././sub.html", "http://h.example/x/y/sub.html"},
        {base, "../z.html", "http://h.example/x/z.html"},
        {base, "../../z.html", "http://h.example/z.html"},
        {base, "../../../../z.html", "http://h.example/z.html"}, // stops at the host's root
        {base, ".././../z.html", "http://h.example/z.html"},
        {base, "a/../b.html", "http://h.example/x/y/a/../b.html"}, // only at the front
        {base, "/top.html", "http://h.example/top.html"},
        {"https://h.example/x/p.html", "/top.html", "https://h.example/top.html"},
        {base, "http://other/a.html", "http://other/a.html"},
        {base, "HTTPS://other/a.html", "HTTPS://other/a.html"},
        {base, "mailto:a@b", "mailto:a@b"},
        {base, "javascript:wopen('w.html')", "http://h.example/x/y/w.html"},
        {base, "JavaScript: window.open('../w.html','win','width=300')", "http://h.example/x/w.html"},
        {base, "javascript:void(0)", ""},
        {base, "javascript:wopen(\"w.html\")", ""},
        {base, "", ""},
        // a base with no path is its host's root
        {"http://host", "a.html", "http://host/a.html"},
        {"http://host", "../a.html", "http://host/a.html"},
        {"http://host", "/a.html", "http://host/a.html"},
        {"http://host?x=1", "a.html", "http://host/a.html"},
        // a base with no "/" at all gives the link as it is
        {"page.html", "a.html", "a.html"},
        {"dir/page.html", "../a.html", "a.html"},
        // a query or a fragment alone belongs to the base page; "//" keeps the scheme
        {base, "?q=2", "http://h.example/x/y/page.html?q=2"},
        {base, "#top", "http://h.example/x/y/page.html?q=1#top"},
        {"https://h.example/x/p.html", "//cdn.example/s.gif", "https://cdn.example/s.gif"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.base + " + " + r.href);
        EXPECT_EQ(ResolveLink(r.base, r.href), r.out);
    }
    // Japanese folder names whose trail bytes are 0x5C and 0x7C
    const std::string folder = "http://h/" + SJ("表") + "/" + SJ("ポ") + "/";
    EXPECT_EQ(ResolveLink(folder + "p.html", "../a.html"), "http://h/" + SJ("表") + "/a.html");
}

// ---- tags and attributes

TEST(Tags, ReadTag)
{
    // The position p is the one just after "<". The expected end is the index of the closing ">",
    // or the length of the text when the tag is never closed.
    struct Row { std::string html; size_t p; std::string tag; size_t end; };
    // A ">" inside quotes does not end the tag. Tab, CR and LF become one blank each, so CR LF
    // leaves two. A comment runs to its "-->", but one without that end stops at the first ">",
    // here at 18.
    const std::vector<Row> rows = {
        {"<a href=x>t", 1, "a href=x", 9},
        {"<a\thref='x>y'\r\ntitle=\"b>c\">", 1, "a href='x>y'  title=\"b>c\"", 26},
        {"<!-- a > b -->x", 1, "!-- a > b --", 13},
        {"<!-- never closed > x", 1, "!-- never closed ", 18},
        {"<a href='open", 1, "a href='open", 13},
        {"<b", 1, "b", 2},
        {"<", 1, "", 1},
        {"<img alt=" + SJ("表") + ">>", 1, "img alt=" + SJ("表"), 11},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.html);
        // Starts with other text, so the row "<" with its empty tag also shows that the old
        // content is replaced.
        std::string tag = "old";
        EXPECT_EQ(ReadTag(r.html, r.p, tag), r.end);
        EXPECT_EQ(tag, r.tag);
    }
}

TEST(Tags, GetTagAttr)
{
    // The name is given in capitals and the tag is searched in any letter case.
    struct Row { const char* name; std::string tag; std::string value; };
    // A name counts only when "=" follows, with blanks allowed around it, so "hreflang=ja" is
    // passed over and the search goes on to "href=x". Nothing checks what stands before the name,
    // which is why LOWSRC answers for SRC. A quote that is not closed gives an empty value.
    const std::vector<Row> rows = {
        {"HREF", "a HREF = 'x y.html' TARGET=_top", "x y.html"},
        {"TARGET", "a HREF = 'x y.html' TARGET=_top", "_top"},
        {"SRC", "IMG LOWSRC=a.gif SRC=b.gif", "a.gif"}, // found inside LOWSRC
        {"HREF", "a href=\"Next.HTML\"", "Next.HTML"}, // value keeps its case
        {"HREF", "a href", ""},
        {"HREF", "a href title=x", ""},
        {"HREF", "a href=\"unclosed", ""},
        {"NAME", "input name=q\tvalue=1", "q"},
        {"VALUE", "input type=text value=", ""},
        {"ALT", "img alt=" + SJ("東京駅") + " src=a", SJ("東京駅")},
        {"HREF", "a hreflang=ja href=x", "x"},
        {"CLASS", "td class=\"a\"", "a"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.tag);
        EXPECT_EQ(GetTagAttr(r.name, r.tag), r.value);
    }
}

TEST(Tags, HeaderValue)
{
    // The lines end in CR LF or in LF alone, and both must end a value.
    const std::string h = "HTTP/1.0 200 OK\r\nContent-Type:  text/html \r\nLocation: /x\nX-Empty:\r\n";
    EXPECT_EQ(GetHeaderValue(h, "content-type:"), "text/html");
    EXPECT_EQ(GetHeaderValue(h, "LOCATION:"), "/x");
    EXPECT_EQ(GetHeaderValue(h, "X-Empty:"), "");
    // A missing header and one without a value both give an empty text, so a caller cannot tell
    // them apart.
    EXPECT_EQ(GetHeaderValue(h, "Set-Cookie:"), "");
}

TEST(Tags, DecodeEntities)
{
    struct Row { std::string in, out; };
    // The names are replaced one after another over the whole text, so the order shows: "&amp;lt;"
    // first becomes "&lt;" and then "<". "&copy;" gives a plain "@". Blanks, line ends and those
    // made from "&nbsp;" are trimmed at both ends.
    const std::vector<Row> rows = {
        {"1 &gt; 0", "1 > 0"},
        {"&AMP;&Lt;&quot;x&QUOT;&copy;", "&<\"x\"@"},
        {"&amp;lt;", "<"},        // "&amp;" first, then "&lt;"
        {"&amp;amp;", "&amp;"},   // each name once
        {"  &nbsp;a&nbsp; \r\n", "a"},
        {"&unknown; &", "&unknown; &"},
        {SJ("表&amp;ポ"), SJ("表&ポ")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(DecodeEntities(r.in), r.out);
    }
}

TEST(Tags, BetweenHtmlAndNames)
{
    // Both markers are found in any letter case, and the text between them is trimmed.
    EXPECT_EQ(ExtractBetweenText("xx<TITLE> T </title>", "<title>", "</TITLE>"), "T");
    // Without the first marker the result is empty, even when the second one is there.
    EXPECT_EQ(ExtractBetweenText("abc", "x", "c"), "");
    EXPECT_TRUE(IsHTMLText("x <HtMl>"));
    EXPECT_FALSE(IsHTMLText("x <htm"));
    EXPECT_FALSE(IsHTMLText("plain text"));

    constexpr std::string_view names[] = {"TD", "TH"};
    EXPECT_TRUE(TagNameIn("td", names, 1));
    EXPECT_TRUE(TagNameIn("th align=left", names, 1));
    // The last argument is the highest index to look at, not a count: with 0 only "TD" is
    // compared.
    EXPECT_FALSE(TagNameIn("th align=left", names, 0));
    EXPECT_FALSE(TagNameIn("tdx", names, 1));
    EXPECT_FALSE(TagNameIn("/td", names, 1));
}

// ---- link and source lists

std::vector<std::pair<std::string, std::string>> Items(const TArrayNode& node)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const TArrayItem& i : node.Items) out.emplace_back(i.Name, i.Value);
    // Checked here so that each test using Items also proves that Count agrees with the list.
    EXPECT_EQ(node.Count, static_cast<int>(node.Items.size()));
    return out;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Links resolve against the folder /line/t/, and a link to this very page is left out of the
// lists.
const char* const kBase = "http://eki.example/line/t/index.html";

TEST(ExtractLinks, FixturePage)
{
    const std::string html = testsupport::ReadFixture("html/links.html");
    TArrayNode node;
    // An old item that must be gone afterwards: the function fills the list anew and does not add
    // to it.
    node.AddItem("stale", "x");
    ExtractLinks(0, node, "", kBase, html);
    // The links come in page order with their text as the name. One without text is still listed,
    // under an empty name.
    const Pairs want = {
        {SJ("東京駅 時刻表"), "http://eki.example/line/t/tokyo.html"},
        {SJ("上り"), "http://eki.example/line/up.html"},
        {SJ("下り&臨時"), "http://eki.example/line/t/down.html"},
        {SJ("路線図"), "http://eki.example/line/t/map.html"},
        {SJ("北口"), "http://eki.example/line/t/north.html"},
        {"popup", "http://eki.example/line/t/pop.html"},
        {"win", "http://eki.example/line/w/win.html"},
        {SJ("外部"), "https://other.example/"},
        {"", "http://eki.example/line/t/noname.html"},
        {"unclosed", "http://eki.example/line/t/unclosed.html"},
    };
    EXPECT_EQ(Items(node), want);
}

TEST(ExtractLinks, ModesAndPatterns)
{
    const std::string html = testsupport::ReadFixture("html/links.html");
    TArrayNode node;
    // Mode 0 compares the pattern with the resolved address, and "|" separates alternatives. The
    // result keeps the order of the page, so up.html comes before down.html although the pattern
    // names them the other way round.
    ExtractLinks(0, node, "down|up", kBase, html);
    EXPECT_EQ(Items(node), (Pairs{{SJ("上り"), "http://eki.example/line/up.html"},
                                  {SJ("下り&臨時"), "http://eki.example/line/t/down.html"}}));
    // Mode 1 compares the pattern with the text of the link instead of its address.
    ExtractLinks(1, node, SJ("時刻表"), kBase, html);
    EXPECT_EQ(Items(node), (Pairs{{SJ("東京駅 時刻表"), "http://eki.example/line/t/tokyo.html"}}));
    // An empty pattern lets every link through in this mode too, so the ten of the fixture come
    // back.
    ExtractLinks(1, node, "", kBase, html);
    EXPECT_EQ(node.Count, 10);
    // Searches by link text and gives the address alone, or an empty text when no link fits.
    EXPECT_EQ(FindLinkURL(kBase, SJ("北口"), html), "http://eki.example/line/t/north.html");
    EXPECT_EQ(FindLinkURL(kBase, "nothing-like-it", html), "");
}

TEST(ExtractLinks, SmallCases)
{
    struct Row { std::string html; Pairs want; };
    // In the first row index.html resolves to kBase itself and is therefore skipped. Tags that
    // merely begin with "a" must not open a link. A link is stored only once something ends it, so
    // one that is open when the text ends is lost.
    const std::vector<Row> rows = {
        // ADDRESS and ABBR are not links; a link to the base itself is left out
        {"<address>a</address><abbr>b</abbr><a href=index.html>self</a><a href=x.html>x</a>",
         {{"x", "http://eki.example/line/t/x.html"}}},
        // a stray ">" drops the text gathered before it; blanks collapse
        {"<a href=a.html>junk > kept   text</a>", {{"kept text", "http://eki.example/line/t/a.html"}}},
        // a link still pending at the end is dropped
        {"<a href=a.html>never closed", {}},
        // an anchor without HREF adds nothing
        {"<a name=top>Top</a>", {}},
        {"", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.html);
        TArrayNode node;
        ExtractLinks(0, node, "", kBase, r.html);
        EXPECT_EQ(Items(node), r.want);
    }
}

TEST(ExtractSrc, ImagesAndFrames)
{
    // Covers quoted and bare values, a LOWSRC in front of SRC, and an image without any source,
    // which must add nothing.
    const std::string html = "<frameset cols=2><FRAME SRC=left.html><frame src='../r.html' alt=R></frameset>"
                             "<img src=a.gif alt=" + SJ("地図") + "><IMG LOWSRC=low.gif SRC=b.gif><img alt=none>";
    TArrayNode node;
    ExtractSrcList(node, "FRAME", "", kBase, html);
    EXPECT_EQ(Items(node), (Pairs{{"", "http://eki.example/line/t/left.html"}, {"R", "http://eki.example/line/r.html"}}));
    ExtractSrcList(node, "IMG", "", kBase, html);
    // The name comes from ALT and is empty without one. The second address is low.gif because SRC
    // is found inside LOWSRC.
    EXPECT_EQ(Items(node), (Pairs{{SJ("地図"), "http://eki.example/line/t/a.gif"}, {"", "http://eki.example/line/t/low.gif"}}));
    // The tag name may be given in lower case, and the pattern is compared with the address.
    ExtractSrcList(node, "img", "low", kBase, html);
    EXPECT_EQ(node.Count, 1);
    // Of several sources that fit, the first one on the page is returned.
    EXPECT_EQ(FindSrc("IMG", "", kBase, html), "http://eki.example/line/t/a.gif");
    EXPECT_EQ(FindSrc("IMG", "low", kBase, html), "http://eki.example/line/t/low.gif");
    EXPECT_EQ(FindSrc("IMG", "zzz", kBase, html), "");
}

// ---- META refresh

TEST(MetaRefresh, Table)
{
    struct Row { std::string html, want; };
    // The target is resolved against the base page, and "URL=" is found in any letter case. When
    // two tags qualify, the later one wins: "/b.html" and not "../a.html". HTTP-EQUIV must be
    // exactly "refresh", so "refresh-x" does not count.
    const std::vector<Row> rows = {
        {"<html><head><meta http-equiv=\"refresh\" content=\"0; URL=next.html\"></head>",
         "http://eki.example/line/t/next.html"},
        {"<HTML><HEAD><META HTTP-EQUIV=Refresh CONTENT=\"0;url=http://x.example/a\"></HEAD>", "http://x.example/a"},
        {"<html><head><meta http-equiv=refresh content='1;URL=../a.html'>"
         "<meta http-equiv=refresh content='1;URL=/b.html'></head>",
         "http://eki.example/b.html"},
        // after /HEAD it does not count
        {"<html><head></head><body><meta http-equiv=refresh content='0;URL=late.html'>", ""},
        // a comment is one tag
        {"<html><head><!-- <meta http-equiv=refresh content='0;URL=c.html'> --></head>", ""},
        {"<html><head><meta http-equiv=refresh-x content='0;URL=c.html'></head>", ""},
        {"<meta http-equiv=refresh content='0;URL=c.html'>", ""}, // not HTML
        {"", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.html);
        EXPECT_EQ(GetMetaRefreshURL(kBase, r.html), r.want);
    }
    EXPECT_EQ(GetMetaRefreshURL(kBase, testsupport::ReadFixture("html/links.html")),
              "http://eki.example/line/t/moved.html");
}

// ---- tag case and parameters

TEST(TagCase, UpperAndLower)
{
    // Names and bare values change, while quoted values, the text between tags and comments stay.
    // An address in quotes therefore keeps its letter case, but the bare X in "CLASS=X" below
    // turns into "x".
    EXPECT_EQ(ChangeTagCase(true, "<a href=\"Next.html\">Link</a><!-- keep me -->"),
              "<A HREF=\"Next.html\">Link</A><!-- keep me -->");
    EXPECT_EQ(ChangeTagCase(false, "<TD ALIGN='Right' CLASS=X>Y</TD>"), "<td align='Right' class=x>Y</td>");
    const std::string jp = "<img alt=" + SJ("ポ表") + ">";
    EXPECT_EQ(ChangeTagCase(true, jp), "<IMG ALT=" + SJ("ポ表") + ">");
    // The quote is never closed, so everything after it counts as quoted and keeps its case, and
    // no ">" is added.
    EXPECT_EQ(ChangeTagCase(true, "<a href='x"), "<A HREF='x");
}

TEST(Params, RemoveDuplicates)
{
    // The last parameter of a name wins and stays in its own place: a=1 goes because a=3 follows.
    // Each one that is kept is written with an "&" behind it, the last one too.
    EXPECT_EQ(RemoveDuplicateParams("a=1&b=2&a=3"), "b=2&a=3&");
    EXPECT_EQ(RemoveDuplicateParams(""), "");
    EXPECT_EQ(RemoveDuplicateParams("x&x=1&y"), "x=1&y&"); // "x" alone has the name "x"
    // Empty parameters, as between "&&" or after the final "&", leave nothing in the result.
    EXPECT_EQ(RemoveDuplicateParams("a=1&&a=2&"), "a=2&");
}

} // namespace
