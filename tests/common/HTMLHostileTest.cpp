// Hostile pages: every HTML routine on cut and mangled input stays inside the text
// and gives an answer (run under the sanitizers in CI).
#include "common/HTMLParse.h"
#include "common/HTMLibs.h"

#include "platform/Errors.h"
#include "platform/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Runs the HTML routines over one input and drops their results. A case passes when the calls come
// back without a crash, a sanitizer report or an uncaught exception.
void Everything(const std::string& html)
{
    const std::string base = "http://h.example/a/b/c.html";
    THTMLParse parse;
    parse.ResetTagActions();
    // FONT, SPAN and B have no action after a reset, so the mark actions would not run for them
    // without this call.
    parse.SetTagActions(":FONT:SPAN:B:I:", 9, 10);
    // Set after the reset, which puts the limit back to 999.
    parse.TableNestLimit = 1;
    for (int options : {0, 1 | 2 | 4, 16, 16 | 8, 31}) parse.HTMLToText(html, options);
    parse.ClipTag("TABLE", html, true);
    parse.ClipTag("TD", html, false);
    TArrayNode node;
    ExtractLinks(0, node, "", base, html);
    ExtractLinks(1, node, "a", base, html);
    ExtractSrcList(node, "IMG", "", base, html);
    GetMetaRefreshURL(base, html);
    ChangeTagCase(true, html);
    parse.GetFormItems(node, base, html, "q");
    parse.FindForm(base, "::", html);
    parse.BuildFormQuery("a=1&&b");
    parse.FormActionURL("?x");
    EncodeURL(html, false, true);
    EncodeFormValue(html, true);
    ResolveLink(html, html);
    RemoveDuplicateParams(html);
    GetHeaderValue(html, "Content-Type:");
    try {
        // A bad escape such as "%zz" makes DecodeURL throw EConvertError, which counts as an
        // answer here. Another type of exception would still fail the test.
        DecodeURL(html);
    } catch (const platform::EConvertError&) {
    }
}

TEST(HostilePages, CutAtEveryByte)
{
    // every prefix of a page with each construct ends inside that construct somewhere
    const std::string page = "<html><head><meta http-equiv=refresh content='0;URL=x.html'></head><body>"
                             "<!-- c --><table><tr><td><a href=\"a.html\">" + platform::SJ("表ポ") +
                             "</a></td></tr></table><pre>\r\nx</pre><form action=f><select name=s>"
                             "<option value=1 selected>o</select><input type=text name=q value='v'></form>"
                             "<ol><li>1</ol><script>a>b</script>&amp;&gt</body></html>";
    // Goes from the empty text to the whole page. Some cuts fall between the two bytes of a
    // Japanese character.
    for (size_t n = 0; n <= page.size(); ++n) Everything(page.substr(0, n));
}

TEST(HostilePages, MangledBytes)
{
    const std::string page = testsupport::ReadFixture("html/timetable.html") + testsupport::ReadFixture("html/forms.html");
    const char noise[] = {'<', '>', '"', '\'', '&', '/', '\x81', '\x9F', '\xE0', '\xFC', '\0', '\r', '\n', '=', '-', '!'};
    // The fixed seed gives the same numbers in each run, so a failure can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 60; ++round) {
        std::string html = page;
        for (int k = 0; k < 40; ++k) html[random() % html.size()] = noise[random() % sizeof noise];
        // The new length is below the old one and can be 0, so back() needs the check for empty
        // text.
        html.resize(random() % html.size());
        if (!html.empty()) html.back() = '\x82'; // a lead byte that ends the text
        Everything(html);
    }
}

TEST(HostilePages, DeepAndLong)
{
    std::string deep;
    for (int i = 0; i < 4000; ++i) deep += "<table><tr><td><ol><li>";
    // There are 1000 more closing tables than opening ones, so the depth count meets stray closing
    // tags too.
    for (int i = 0; i < 5000; ++i) deep += "</ol></table>";
    THTMLParse parse;
    parse.ResetTagActions();
    EXPECT_FALSE(parse.HTMLToText(deep, 16).empty());
    EXPECT_EQ(parse.ClipTag("TD", "<td>" + std::string(20000, '\'') , false), std::string(20000, '\''));
    // Only the last H starts a match, after 9999 places where the name fails.
    EXPECT_EQ(GetTagAttr("HREF", std::string(10000, 'H') + "REF=x"), "x");
}

} // namespace
