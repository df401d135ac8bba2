// Forms (finding one, its fields, its query and action URL) and element clipping.
#include "common/HTMLParse.h"

#include "common/KanjConv.h"
#include "platform/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::SJ;

namespace {

// The page that the forms belong to. Relative actions are resolved against its folder, /line/t/.
const char* const kBase = "http://eki.example/line/t/index.html";

std::string FormsPage() { return testsupport::ReadFixture("html/forms.html"); }

// ---- element clipping

TEST(ClipTag, Table)
{
    struct Row { const char* tag; std::string html; bool keep; std::string out; };
    // Two tables with text around them. Clipping takes the first match, so "after" and X must not
    // appear in any result.
    const std::string table = "before<table border=1><tr><td>A</td> <td>B</td></tr></table>after<table><tr><td>X</td></tr></table>";
    // With keep false the tags are removed and entities decoded. With keep true the opening tag
    // stays as written, apart from line breaks inside it becoming blanks, and the closing tag is
    // written anew from the given name, hence the upper case. An element that is not closed runs
    // to the end of the text.
    const std::vector<Row> rows = {
        {"TABLE", table, false, "A B"},
        {"TABLE", table, true, "<table border=1><tr><td>A</td> <td>B</td></tr></TABLE>"},
        {"TD", table, false, "A"},
        {"TD", table, true, "<td>A</TD>"},
        {"DIV", "<div>a<div>b</div>c</div>", false, "a"},              // a nested element ends the clip
        {"DIV", "<div>a<div>b</div>c</div>", true, "<div>a</DIV>"},
        {"TD", "x</td><td>A</td>", false, ""},                         // a closing tag before any opening
        {"TD", "<td><img src=a.gif alt=" + SJ("快") + ">5</td>", false, SJ("快5")},
        {"TD", "<td>1 &gt; 0 &amp;&nbsp;</td>", false, "1 > 0 &"},
        {"TD", "<td>a\r\n\tb</td>", false, "a\r\n\tb"},                 // control bytes inside text stay
        {"TD", "<td>\r\n  a</td>", false, "a"},
        {"TD", "<td\nclass=x>a<br\r\n>b</td>", true, "<td class=x>a<br  >b</TD>"},
        {"TABLE", "<tablex>no</tablex><table>yes</table>", false, "yes"},
        {"TD", "<td>" + SJ("表示ソ") + "</td>", false, SJ("表示ソ")},
        {"TD", "<td>open to the end", false, "open to the end"},
        {"TD", "no element", false, ""},
    };
    // One parser serves all rows, so a row would also fail if something were left over from the
    // one before.
    THTMLParse parse;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.html + (r.keep ? " keep" : ""));
        EXPECT_EQ(parse.ClipTag(r.tag, r.html, r.keep), r.out);
    }
}

// ---- finding a form

TEST(FindForm, BySubmitValueAndByName)
{
    const std::string html = FormsPage();
    THTMLParse parse;
    // The key is a form name and a submit value joined by "::", and an empty side matches
    // anything.
    ASSERT_TRUE(parse.FindForm(kBase, "::Search", html));
    EXPECT_EQ(parse.FormName, "SEARCHFORM");
    EXPECT_EQ(parse.FormAction, "http://eki.example/line/cgi/search.cgi");
    // 1 stands for POST and 2 for GET. 0 means that no form is held.
    EXPECT_EQ(parse.FormMethod, 1);
    EXPECT_FALSE(parse.FormEUC);

    // Form names are matched ignoring case. Submit values are not, as "::search" among the misses
    // shows.
    ASSERT_TRUE(parse.FindForm(kBase, "searchform::", html));
    EXPECT_EQ(parse.FormName, "SEARCHFORM");
    ASSERT_TRUE(parse.FindForm(kBase, "SEARCHFORM::" + SJ("検索"), html));
    ASSERT_TRUE(parse.FindForm(kBase, "Search", html)); // a submit value alone

    ASSERT_TRUE(parse.FindForm(kBase, "::Go", html)); // a button counts as well
    EXPECT_EQ(parse.FormName, "");
    EXPECT_EQ(parse.FormMethod, 2);
    EXPECT_EQ(parse.FormAction, "http://eki.example/line/t/dia.cgi?");

    // An empty key accepts the first form that is closed properly.
    ASSERT_TRUE(parse.FindForm(kBase, "", html)); // the first complete form
    EXPECT_EQ(parse.FormName, "LANG");
    EXPECT_EQ(parse.FormMethod, 2);
}

TEST(FindForm, Misses)
{
    const std::string html = FormsPage();
    THTMLParse parse;
    // A successful search first, so that a form left behind by a failed one would be noticed
    // below.
    ASSERT_TRUE(parse.FindForm(kBase, "::Search", html));
    // Both sides of a key must fit the same form, so "lang::Search" fails although each half
    // exists. "::Sea" fails because the value has to match as a whole.
    const char* misses[] = {"lang::Search", "::search", "::Sea", "nosuch::", "::Lost", "broken::"};
    for (const char* which : misses) {
        SCOPED_TRACE(which);
        EXPECT_FALSE(parse.FindForm(kBase, which, html));
        EXPECT_EQ(parse.FormMethod, 0); // no form is held after a miss
        EXPECT_TRUE(parse.FormFields.empty());
        EXPECT_EQ(parse.BuildFormQuery(""), "");
    }
    EXPECT_FALSE(parse.FindForm(kBase, "", ""));
    EXPECT_FALSE(parse.FindForm(kBase, "", "</form>")); // a /FORM with no form before it
}

TEST(FindForm, Fields)
{
    THTMLParse parse;
    ASSERT_TRUE(parse.FindForm(kBase, "::Search", FormsPage()));
    struct Want { uint8_t kind; std::string name, value; bool checked; };
    // Fields in page order. Each option of a SELECT is a field of its own under the name of the
    // SELECT, so "line" and "dir" appear twice. A checkbox without a value gets "on".
    const std::vector<Want> want = {
        {TFormField::Text, "q", "abc", false},
        {TFormField::Hidden, "h", SJ("東京 駅&1=2%#+"), false},
        {TFormField::Checkbox, "c", "1", false},
        {TFormField::Checkbox, "c2", "on", true},
        {TFormField::Radio, "r", "a", false},
        {TFormField::Radio, "r", "b", true},
        {TFormField::Option, "line", "1", false},
        {TFormField::Option, "line", "2", true},
        {TFormField::Option, "dir", "up", false},
        {TFormField::Option, "dir", "down", false},
        {TFormField::Password, "pw", "", false},
        {TFormField::Reset, "rs", SJ("やり直し"), false},
        {TFormField::Submit, "s1", "Search", false},
        {TFormField::Submit, "s2", SJ("検索"), false},
    };
    // Stops the test on a different count, since the loop indexes both lists together.
    ASSERT_EQ(parse.FormFields.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const TFormField& f = parse.FormFields[i];
        EXPECT_EQ(f.Kind, want[i].kind);
        EXPECT_EQ(f.Name, want[i].name);
        EXPECT_EQ(f.Value, want[i].value);
        EXPECT_EQ(f.Checked, want[i].checked);
    }
    // The tag keeps the blanks around abc as the page has them, while the field's value above is
    // trimmed.
    EXPECT_EQ(parse.FormFields[0].Tag, "input type=\"text\" name=\"q\" value=\" abc \"");
    // An option's tag is put together from the attributes of its SELECT, its own attributes and
    // its caption as TOKEN, including the line break that follows the caption.
    EXPECT_EQ(parse.FormFields[7].Tag, "SELECT NAME=line TYPE=option value=\"2\" selected TOKEN=Osaka\n");
}

// ---- the query and the action URL

TEST(FormQuery, DefaultAndOverrides)
{
    THTMLParse parse;
    ASSERT_TRUE(parse.FindForm(kBase, "::Search", FormsPage()));
    // unchecked boxes, unselected options and the reset button are left out; every
    // submit button is sent; values are form-encoded, names as they are
    const std::string hidden = "h=%93%8C%8B%9E+%89w%261%3D2%25%23%2B";
    // "dir" is missing because neither of its options is selected. The password field is sent
    // although it is empty.
    EXPECT_EQ(parse.BuildFormQuery(""), "q=abc&" + hidden + "&c2=on&r=b&line=2&pw=&s1=Search&s2=%8C%9F%8D%F5");
    // An overridden field leaves its place and the override is added at the end, so q moves from
    // first to last.
    EXPECT_EQ(parse.BuildFormQuery("q=xyz"), hidden + "&c2=on&r=b&line=2&pw=&s1=Search&s2=%8C%9F%8D%F5&q=xyz");
    // overrides: names matched ignoring case
    EXPECT_EQ(parse.BuildFormQuery("S1=a b&S2&line=%33"), "q=abc&" + hidden + "&c2=on&r=b&pw=&S1=a+b&S2&line=%33");
    EXPECT_EQ(parse.FormActionURL(""), "http://eki.example/line/cgi/search.cgi");
}

// Override items are encoded as a query: escapes, "&" and "=" stay as written.
TEST(FormQuery, OverridesAreEncodedAsAQuery)
{
    THTMLParse parse;
    // One hidden field makes every expected query "k=1&" followed by the encoded override.
    const std::string form = "<form action=f.cgi method=POST><input type=hidden name=k value=1></form>";
    // A literal plus becomes %2B while a blank becomes a plus, so the two stay distinct. A "#"
    // drops the rest of its own item: "q=a#b&r=2" gives "q=a&r=2". Both bytes of a two-byte
    // character are escaped even if the second is a letter, as in %8E%4F, unlike field values,
    // where 駅 gives %89w.
    struct Case {
        std::string overrides, query;
    } cases[] = {
        {"q=" + SJ("三鷹") + " x", "q=%8E%4F%91%E9+x"},
        {"q=a+b", "q=a%2Bb"},
        {"q=a%2Bb&r=100%25", "q=a%2Bb&r=100%25"},
        {"q=A%26B%3DC&r=1", "q=A%26B%3DC&r=1"},
        {"q=1/2:3.4", "q=1%2F2%3A3%2E4"},
        {"q=a?b=c", "q=a?b=c"},
        {"q=a#b&r=2", "q=a&r=2"},
        {"q=" + SJ("ｱ_~"), "q=" + SJ("ｱ_~")},
    };
    ASSERT_TRUE(parse.FindForm(kBase, "", form));
    for (const Case& c : cases)
        EXPECT_EQ(parse.BuildFormQuery(c.overrides), "k=1&" + c.query) << c.overrides;
}

TEST(FormQuery, GetFormIsEncodedOnce)
{
    THTMLParse parse;
    ASSERT_TRUE(parse.FindForm(kBase, "::Go", FormsPage()));
    const std::string query = parse.BuildFormQuery("");
    // The value is "1 + 2": blanks become plus signs and the real plus becomes %2B. FormActionURL
    // must add this text unchanged, because encoding it again would turn %95 into %2595.
    EXPECT_EQ(query, "d=%95%BD%93%FA&t=1+%2B+2&b=Go");
    // one "?" between an action ending in "?" and a query beginning with one
    EXPECT_EQ(parse.FormActionURL("?" + query), "http://eki.example/line/t/dia.cgi?d=%95%BD%93%FA&t=1+%2B+2&b=Go");
    EXPECT_EQ(parse.FormActionURL("?a=1"), "http://eki.example/line/t/dia.cgi?a=1");
}

TEST(FormQuery, ActionURLEncodesTheAction)
{
    THTMLParse parse;
    // The action has Japanese letters and a fragment. The letters are escaped as Shift-JIS bytes
    // and "#x" is dropped before the query is added.
    const std::string html = "<form action=\"" + SJ("検索") + ".cgi#x\"><input type=submit value=OK></form>";
    ASSERT_TRUE(parse.FindForm(kBase, "", html));
    EXPECT_EQ(parse.FormActionURL("?k=1"), "http://eki.example/line/t/%8C%9F%8D%F5.cgi?k=1");
    // a form without ACTION goes to its own page
    ASSERT_TRUE(parse.FindForm(kBase + std::string("?x=1"), "", "<form method=POST><input type=text name=a value=1></form>"));
    // The page's own query "?x=1" does not become part of the action.
    EXPECT_EQ(parse.FormAction, kBase);
    EXPECT_EQ(parse.FormMethod, 1);
}

TEST(FormQuery, EucPage)
{
    // the page arrives in EUC-JP and is read in Shift-JIS, its declaration kept
    const std::string html = ConvertPageToSJIS(testsupport::ReadFixture("html/forms.euc.html"));
    THTMLParse parse;
    ASSERT_TRUE(parse.FindForm("http://norikae.example/", "", html));
    // Set from the character set the page still declares, not from its bytes, which are Shift-JIS
    // by now.
    EXPECT_TRUE(parse.FormEUC);
    EXPECT_EQ(parse.FormFields.at(0).Value, SJ("東京"));
    // 東京 is held in Shift-JIS, 93 8C 8B 9E, and is converted while the query is built, so the
    // server receives the EUC-JP bytes C5 EC B5 FE. Overrides go through the same conversion.
    EXPECT_EQ(parse.BuildFormQuery(""), "from=%C5%EC%B5%FE");
    EXPECT_EQ(parse.FormActionURL("?" + parse.BuildFormQuery("")), "http://norikae.example/cgi-bin/norikae.cgi?from=%C5%EC%B5%FE");
    EXPECT_EQ(parse.BuildFormQuery("from=" + SJ("新宿")), "from=%BF%B7%BD%C9");
    // the next search starts from Shift-JIS again
    ASSERT_TRUE(parse.FindForm(kBase, "::Go", FormsPage()));
    EXPECT_FALSE(parse.FormEUC);
    EXPECT_EQ(parse.BuildFormQuery("").substr(0, 14), "d=%95%BD%93%FA");
}

// ---- listing fields

TEST(GetFormItems, ByPattern)
{
    const std::string html = FormsPage();
    THTMLParse parse;
    TArrayNode node;
    // An entry from earlier use, which GetFormItems has to clear before it adds its own.
    node.AddItem("stale", "x");
    // The part after "::" is a pattern for field names, so this lists the options of both SELECTs
    // with their captions as names.
    parse.GetFormItems(node, kBase, html, "SearchForm::line|dir");
    std::vector<std::pair<std::string, std::string>> items;
    for (const TArrayItem& i : node.Items) items.emplace_back(i.Name, i.Value);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"Tokyo", "1"}, {"Osaka", "2"}, {SJ("上り"), "up"}, {SJ("下り"), "down"}};
    EXPECT_EQ(items, want);
    EXPECT_EQ(node.Count, 4);
    // Listing also stores the form's default query in FormQuery, covering the whole form and not
    // just the listed fields.
    EXPECT_EQ(parse.FormQuery, parse.BuildFormQuery(""));
    EXPECT_EQ(parse.FormQuery.substr(0, 6), "q=abc&");

    // The anchor matters: "rs" contains an s but does not start with one, so s1 and s2 remain.
    parse.GetFormItems(node, kBase, html, "SearchForm::^s");
    ASSERT_EQ(node.Count, 2);
    EXPECT_EQ(node.Items[0].Name, "s1");
    EXPECT_EQ(node.Items[1].Value, SJ("検索"));

    // Without "::" the whole text is a field pattern and no form is named. In FindForm the same
    // text would be taken for a submit value.
    parse.GetFormItems(node, kBase, html, "go"); // the first complete form
    ASSERT_EQ(node.Count, 1);
    EXPECT_EQ(node.Items[0].Value, "English");
    EXPECT_EQ(parse.FormQuery, "go=English");

    // The form itself is found here, so FormQuery is filled although the list stays empty.
    parse.GetFormItems(node, kBase, html, "SearchForm::"); // an empty pattern finds nothing
    EXPECT_EQ(node.Count, 0);
    EXPECT_FALSE(parse.FormQuery.empty());

    // When the form is not found, the list is emptied but FormQuery keeps its old value, so a
    // caller cannot tell a miss from FormQuery alone.
    parse.FormQuery = "kept";
    parse.GetFormItems(node, kBase, html, "nosuch::q");
    EXPECT_EQ(node.Count, 0);
    EXPECT_EQ(parse.FormQuery, "kept");
}

} // namespace
