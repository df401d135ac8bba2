// Symbol table: scopes and look-ups, pools, record templates and the dumps.
#include "script/SymMgr.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::SJ;

namespace {

// A script as the compiler leaves it: system variables, a constant array, a
// global, a function with an argument and a local, a nested exported procedure.
struct Demo {
    // Owns the symbols that twice and inner point to, so those pointers are of use only while this
    // Demo lives.
    TSymManager t;
    TSymRec* twice = nullptr;
    TSymRec* inner = nullptr;

    // The order of the calls fixes the slots, pool indexes and dump rows that the tests expect.
    // Moving or adding a symbol shifts the numbers after it.
    Demo()
    {
        t.SetScriptName("demo");
        // Ten system variables of size 1 take data slots 0 to 9, which is why "@" is found at 1, N
        // lands at 10 and the global X at 11.
        for (char c : std::string_view("_@!$*?^&:."))
            t.AddSymbol(std::string(1, c), TSymKind::Sys, TSymType::Str, 1, 0);
        t.AddSymbol("true", TSymKind::Const, TSymType::Bool, 1, -1);
        // An array constant keeps its elements in a separate pool. The symbol holds the index of
        // the first element as its address and the element count as its size. A string element
        // holds an index into the string pool, not the text.
        const int base = t.AllocConstData(3);
        t.SetConstData(base, TSymType::Int, 1);
        t.SetConstData(base + 1, TSymType::Str, t.AddString("a"));
        t.SetConstData(base + 2, TSymType::Int, 2);
        t.AddSymbol("Arr", TSymKind::Const, TSymType::Array, 3, base);
        t.AddSymbol("Title", TSymKind::Const, TSymType::Str, 1, t.AddString(SJ("時刻表")));
        t.AddSymbol("n", TSymKind::Var, TSymType::Any, 1, 0);
        t.AddSymbol("x", TSymKind::Var, TSymType::Any, 1, 0);
        t.AddSymbol("twice", TSymKind::Func, TSymType::Name, 0, 3);
        // LastAdded changes with the next AddSymbol, so the pointer is taken before the argument
        // is added.
        twice = t.LastAdded();
        // AddSymbol adds to the current scope. Entering the routine first is what makes X, TMP and
        // INNER belong to TWICE.
        t.SetCurrentScope(twice);
        t.AddSymbol("x", TSymKind::Args, TSymType::Any, 1, 0);
        t.AddSymbol("tmp", TSymKind::Stack, TSymType::Any, 1, 1);
        t.AddSymbol("inner", TSymKind::Proc, TSymType::Name, 0, 5);
        inner = t.LastAdded();
        inner->Export = 1;
        inner->Size = 4; // 5..8
        t.SetCurrentScope(inner);
        t.AddSymbol("k", TSymKind::Stack, TSymType::Any, 1, 1);
        // Goes back from inner to twice, and the later call goes from twice to the root. The two
        // calls match the two scopes entered.
        t.LeaveScope();
        // The routine was added with size 0 and a placeholder type. Its result type and range are
        // filled in once its contents are in place, and ScopeAt depends on that range.
        twice->Type = TSymType::Int;
        twice->Address = 3;
        twice->Size = 10; // 3..12, holding inner
        twice->Export = 1;
        t.LeaveScope();
        // The code size becomes the size of the root symbol, shown as 20 in the first row of the
        // symbol dump.
        t.SetCodeSize(20);
    }
};

TEST(SymManager, EmptyTableIsAScriptScope)
{
    TSymManager t;
    EXPECT_EQ(t.CurrentScope(), t.Root());
    EXPECT_EQ(t.Root()->Kind, TSymKind::Scr);
    EXPECT_EQ(t.Root()->Type, TSymType::Name);
    // An empty table still dumps one row, the root, which has neither a name nor a parent.
    EXPECT_EQ(t.SymbolListText(), ",Scr,Name, ,,0,0,\"\"\r\n");
    t.SetScriptName("Abc");
    EXPECT_EQ(t.GetScriptName(), "ABC");
    EXPECT_EQ(t.Find("anything"), nullptr);
    EXPECT_FALSE(t.IsDefined("anything", true));
    EXPECT_FALSE(t.IsDefined("anything", false));
}

TEST(SymManager, StringPoolIsExactAndFirstWins)
{
    TSymManager t;
    EXPECT_EQ(t.AddString("abc"), 0);
    EXPECT_EQ(t.AddString("ABC"), 1);
    EXPECT_EQ(t.AddString(""), 2);
    // A text already in the pool gives back its first index and adds nothing, so the next new
    // string gets 3. Case matters, and the empty string takes an index like any other.
    EXPECT_EQ(t.AddString("abc"), 0);
    EXPECT_EQ(t.AddString(SJ("表")), 3);
    EXPECT_EQ(t.StringCount(), 4);
    EXPECT_EQ(t.GetString(1), "ABC");
    // An index outside the pool gives an empty text, so the result cannot tell a bad index from
    // the stored empty string.
    EXPECT_EQ(t.GetString(-1), "");
    EXPECT_EQ(t.GetString(4), "");
    EXPECT_EQ(t.StringPoolText(), "\"abc\"\r\n\"ABC\"\r\n\"\"\r\n\"" + SJ("表") + "\"\r\n");
    t.Clear();
    EXPECT_EQ(t.StringCount(), 0);
    EXPECT_EQ(t.AddString("ABC"), 0);
}

TEST(SymManager, AddSymbolAssignsGlobalSlots)
{
    TSymManager t;
    // The return value is size plus the address passed in, 10 + 7 = 17. A variable ignores that
    // address for its own place and takes the next free slot, here 0.
    EXPECT_EQ(t.AddSymbol("a", TSymKind::Var, TSymType::Array, 10, 7), 17);
    EXPECT_EQ(t.LastAdded()->Address, 0);
    EXPECT_EQ(t.LastAdded()->Name, "A");
    EXPECT_EQ(t.NextDataSlot(), 10);
    EXPECT_EQ(t.AddSymbol("s", TSymKind::Sys, TSymType::Str, 1, 0), 1);
    EXPECT_EQ(t.LastAdded()->Address, 10);
    // A constant keeps the number passed in, 42, as its address and uses no data slot, so the next
    // slot stays at 11.
    EXPECT_EQ(t.AddSymbol("c", TSymKind::Const, TSymType::Int, 1, 42), 43);
    EXPECT_EQ(t.LastAdded()->Address, 42);
    EXPECT_EQ(t.NextDataSlot(), 11);
    TSymRec* v = t.FindOrAdd("fresh", TSymKind::Var, TSymType::Str);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Address, 11);
    EXPECT_EQ(v->Size, 1);
    // The look-up ignores case, so this returns the symbol added above, and the next slot moves on
    // by one only for the first call.
    EXPECT_EQ(t.FindOrAdd("FRESH", TSymKind::Var, TSymType::Str), v);
    EXPECT_EQ(t.NextDataSlot(), 12);
    EXPECT_EQ(t.SymbolCount(), 4);
    EXPECT_TRUE(t.IsSystemVar("S"));
    EXPECT_FALSE(t.IsSystemVar("a"));

    // Sums near the integer limit do not wrap: the next slot stops at the largest
    // number, and the sum returned is exact.
    EXPECT_EQ(t.AddSymbol("max", TSymKind::Const, TSymType::Int, 1, 2147483647), int64_t{2147483648});
    EXPECT_EQ(t.AddSymbol("huge", TSymKind::Var, TSymType::Array, 2147483647, 0), int64_t{2147483647});
    EXPECT_EQ(t.LastAdded()->Address, 12);
    // The array starts at slot 12, and 12 + 2147483647 would pass the limit, so the next slot is
    // held at 2147483647. Adding another array leaves it there.
    EXPECT_EQ(t.NextDataSlot(), 2147483647);
    t.AddSymbol("more", TSymKind::Var, TSymType::Array, 2147483647, 0);
    EXPECT_EQ(t.NextDataSlot(), 2147483647);

    // Leaving the root makes the current scope null. Adding then reports -1 or a null pointer and
    // changes nothing, and leaving once more does no harm.
    t.LeaveScope(); // out of the root: nowhere to add
    EXPECT_EQ(t.CurrentScope(), nullptr);
    EXPECT_EQ(t.AddSymbol("z", TSymKind::Var, TSymType::Str, 1, 0), -1);
    EXPECT_EQ(t.FindOrAdd("z", TSymKind::Var, TSymType::Str), nullptr);
    t.LeaveScope();
    // The four symbols from before plus MAX, HUGE and MORE. Neither attempt to add Z counts, and
    // the root is not included.
    EXPECT_EQ(t.SymbolCount(), 7);
}

TEST(SymManager, LookupThroughNestedScopes)
{
    Demo d;
    auto& t = d.t;
    TSymRec* globalX = t.Find("x");
    ASSERT_NE(globalX, nullptr);
    EXPECT_EQ(globalX->Kind, TSymKind::Var);

    // From the innermost scope a look-up goes outwards through TWICE to the root, and the nearest
    // match wins.
    t.SetCurrentScope(d.inner);
    EXPECT_EQ(t.Find("X")->Kind, TSymKind::Args) << "the routine's name hides the global";
    EXPECT_EQ(t.Find("k")->Kind, TSymKind::Stack);
    EXPECT_EQ(t.Find("inner"), d.inner) << "a routine finds itself";
    EXPECT_EQ(t.Find("twice"), d.twice);
    EXPECT_EQ(t.Find("n")->Kind, TSymKind::Var);
    // With true only the current scope is searched; with false the enclosing scopes are searched
    // as well. X belongs to TWICE, so only the second form finds it from INNER.
    EXPECT_TRUE(t.IsDefined("k", true));
    EXPECT_FALSE(t.IsDefined("x", true));
    EXPECT_TRUE(t.IsDefined("x", false));
    EXPECT_FALSE(t.IsDefined("inner", true)) << "its own symbol lies in the enclosing chain";

    t.SetCurrentScope(t.Root());
    EXPECT_EQ(t.Find("x"), globalX);
    EXPECT_EQ(t.Find("k"), nullptr);
    EXPECT_EQ(t.Find("tmp"), nullptr);

    t.SetCurrentScope(d.twice);
    // An address alone is ambiguous, since TMP, "@" and the constant TITLE all have address 1. The
    // kind mask decides between them, and the search moves outwards when the current scope has no
    // match.
    EXPECT_EQ(t.FindByAddress(1, KindBit(TSymKind::Stack))->Name, "TMP");
    EXPECT_EQ(t.FindByAddress(1, KindBit(TSymKind::Sys))->Name, "@") << "found in an outer scope";
    EXPECT_EQ(t.FindByAddress(10, KindBit(TSymKind::Var))->Name, "N");
    // The global X has slot 11, so address 0 with both kinds allowed can only give the argument X.
    EXPECT_EQ(t.FindByAddress(0, KindBit(TSymKind::Args) | KindBit(TSymKind::Var))->Name, "X");
    EXPECT_EQ(t.FindByAddress(99, 0xFFFF), nullptr);
    t.LeaveScope();
    EXPECT_EQ(t.CurrentScope(), t.Root());
}

TEST(SymManager, ScopeAtFindsTheInnermostRoutine)
{
    Demo d;
    auto& t = d.t;
    // The end of a range is its address plus its size and lies outside it. INNER covers 5 to 8, so
    // 9 belongs to TWICE again, and TWICE ends before 3 + 10 = 13. Addresses outside the code fall
    // to the root.
    const std::pair<int, TSymRec*> cases[] = {
        {0, t.Root()}, {2, t.Root()}, {3, d.twice}, {4, d.twice}, {5, d.inner},
        {8, d.inner},  {9, d.twice},  {12, d.twice}, {13, t.Root()}, {19, t.Root()},
        {20, t.Root()}, {-5, t.Root()},
    };
    for (auto [address, scope] : cases)
        EXPECT_EQ(t.ScopeAt(address, false), scope) << address;
    EXPECT_EQ(t.CurrentScope(), t.Root());
    // Passing true also makes the scope found the current one, while the calls above with false
    // left the root in place.
    t.ScopeAt(6, true);
    EXPECT_EQ(t.CurrentScope(), d.inner);
    EXPECT_EQ(t.Find("k")->Kind, TSymKind::Stack);
}

TEST(SymManager, ValueTextOfConstants)
{
    Demo d;
    auto& t = d.t;
    EXPECT_EQ(t.ValueText(*t.Find("true")), "-1");
    // Array elements are each followed by a comma, the last one too, and strings among them are
    // quoted. A single string constant is given without quotes, and a variable has no constant
    // value, so its text is empty.
    EXPECT_EQ(t.ValueText(*t.Find("arr")), "1,\"a\",2,");
    EXPECT_EQ(t.ValueText(*t.Find("title")), SJ("時刻表"));
    EXPECT_EQ(t.ValueText(*t.Find("n")), "");

    TSymManager s;
    const int base = s.AllocConstData(2);
    s.SetConstData(base, TSymType::Str, s.AddString("a"));
    s.SetConstData(base + 1, TSymType::Str, s.AddString("b"));
    s.AddSymbol("ab", TSymKind::Const, TSymType::Array, 2, base);
    s.AllocConstData(2); // elements never given stay 0
    // The first array took elements 0 and 1, so the block just allocated begins at 2.
    s.AddSymbol("zz", TSymKind::Const, TSymType::Array, 2, 2);
    s.AddSymbol("tpl", TSymKind::Const, TSymType::Name, 0, s.AddString("TPL"));
    EXPECT_EQ(s.ValueText(*s.Find("ab")), "\"a\",\"b\",");
    EXPECT_EQ(s.ValueText(*s.Find("zz")), "0,0,");
    EXPECT_EQ(s.ValueText(*s.Find("tpl")), "");
    // Four elements were allocated, so index 5 is outside the pool and gives an element of type
    // None.
    EXPECT_EQ(s.GetConstData(5).Type, TSymType::None);
    // The value column is quoted, and quotes inside it are doubled: "a","b", becomes
    // """a"",""b"",". TPL shows address 2, the pool index of its string, but no value.
    EXPECT_EQ(s.SymbolListText(),
              ",Scr,Name, ,,0,0,\"\"\r\n"
              "AB,Const,Array, ,,0,2,\"\"\"a\"\",\"\"b\"\",\"\r\n"
              "ZZ,Const,Array, ,,2,2,\"0,0,\"\r\n"
              "TPL,Const,Name, ,,2,0,\"\"\r\n");
}

TEST(SymManager, SymbolAndExportDumpsByteForByte)
{
    Demo d;
    // The columns are name, kind, type, export mark, parent, address, size and quoted value. The
    // contents of a routine follow directly after its own row, so X, TMP and INNER come after
    // TWICE, and K after INNER.
    const std::string expected = "DEMO,Scr,Name, ,,0,20,\"\"\r\n"
                                 "_,Sys,Str, ,DEMO,0,1,\"\"\r\n"
                                 "@,Sys,Str, ,DEMO,1,1,\"\"\r\n"
                                 "!,Sys,Str, ,DEMO,2,1,\"\"\r\n"
                                 "$,Sys,Str, ,DEMO,3,1,\"\"\r\n"
                                 "*,Sys,Str, ,DEMO,4,1,\"\"\r\n"
                                 "?,Sys,Str, ,DEMO,5,1,\"\"\r\n"
                                 "^,Sys,Str, ,DEMO,6,1,\"\"\r\n"
                                 "&,Sys,Str, ,DEMO,7,1,\"\"\r\n"
                                 ":,Sys,Str, ,DEMO,8,1,\"\"\r\n"
                                 ".,Sys,Str, ,DEMO,9,1,\"\"\r\n"
                                 "TRUE,Const,Bool, ,DEMO,-1,1,\"-1\"\r\n"
                                 "ARR,Const,Array, ,DEMO,0,3,\"1,\"\"a\"\",2,\"\r\n"
                                 "TITLE,Const,Str, ,DEMO,1,1,\"" + SJ("時刻表") + "\"\r\n"
                                 "N,Var,ANY, ,DEMO,10,1,\"\"\r\n"
                                 "X,Var,ANY, ,DEMO,11,1,\"\"\r\n"
                                 "TWICE,Func,Int,*,DEMO,3,10,\"\"\r\n"
                                 "X,Args,ANY, ,TWICE,0,1,\"\"\r\n"
                                 "TMP,Stack,ANY, ,TWICE,1,1,\"\"\r\n"
                                 "INNER,Proc,Name,*,TWICE,5,4,\"\"\r\n"
                                 "K,Stack,ANY, ,INNER,1,1,\"\"\r\n";
    EXPECT_EQ(d.t.SymbolListText(), expected);
    EXPECT_EQ(d.t.ExportListText(), "TWICE\r\nINNER\r\n");
    EXPECT_EQ(d.t.StringPoolText(), "\"a\"\r\n\"" + SJ("時刻表") + "\"\r\n");
}

TEST(SymManager, MarkByNameAndParentName)
{
    Demo d;
    auto& t = d.t;
    // X exists both in the root and in TWICE, so the parent name is needed to say which is meant.
    t.Mark("X", "TWICE");
    t.Mark("K", "INNER");
    t.Mark("N", "DEMO");
    t.Mark("x", "twice"); // exact comparison: nothing
    t.Mark("DEMO", "");   // the root has no parent
    std::vector<std::string> marked;
    // All five names are visible from INNER, so Find cannot return null in the loop, and X means
    // the argument there.
    t.SetCurrentScope(d.inner);
    for (const char* name : {"X", "K", "N", "TMP", "TWICE"})
        if (t.Find(name)->Mark) marked.push_back(name);
    EXPECT_EQ(marked, (std::vector<std::string>{"X", "K", "N"}));
    t.SetCurrentScope(t.Root());
    EXPECT_EQ(t.Find("X")->Mark, 0) << "the global X has parent DEMO";
    EXPECT_EQ(t.Root()->Mark, 0);
    t.SetCurrentScope(t.Root());
    // AddSymbol accepts a name that the scope already holds, which gives the two equal entries
    // that Mark is tried on.
    t.AddSymbol("dup", TSymKind::Var, TSymType::Any, 1, 0);
    TSymRec* first = t.LastAdded();
    t.AddSymbol("dup", TSymKind::Var, TSymType::Any, 1, 0);
    TSymRec* second = t.LastAdded();
    t.Mark("DUP", "DEMO");
    EXPECT_EQ(first->Mark, 1);
    EXPECT_EQ(second->Mark, 0) << "the rest of the chain is skipped after a mark";

    // Marks must go in the nested scopes as well as in the root, hence the look-ups from INNER
    // afterwards.
    t.ClearMarks();
    EXPECT_EQ(first->Mark, 0);
    t.SetCurrentScope(d.inner);
    EXPECT_EQ(t.Find("X")->Mark, 0);
    EXPECT_EQ(t.Find("K")->Mark, 0);
}

// The expected result for one parsed item. A pattern of 1 means that the text came from !{...}!
// and 0 means literal text.
struct Item {
    TItemKind kind;
    int pattern;
    std::string name;
    std::string text;
};

struct TemplateCase {
    const char* what;
    std::string text;
    std::vector<Item> items;
};

constexpr TItemKind D = TItemKind::Delimiter;
constexpr TItemKind F = TItemKind::Field;

TEST(SymManager, TemplatesParseFieldsSkipsPatternsEscapesAndContinuations)
{
    // The second bytes of these characters are the codes of a backslash, a bar and a square
    // bracket. A parser that went byte by byte would take the 5C ones for escapes.
    const std::string hyo = SJ("表");   // 95 5C
    const std::string so = SJ("ソ");    // 83 5C
    const std::string po = SJ("ポ");    // 83 7C
    const std::string bar = SJ("ー");   // 81 5B
    const std::string kanji7d = "\x88\x7d"; // a pair whose trail byte is "}"
    // A field takes the literal text or pattern that follows it, and text with no field before it
    // becomes a delimiter. In "<td>${A}${B}</td>" nothing stands between the fields, so B takes
    // over the item of A. "\*" starts a new delimiter, a backslash before CR LF joins the lines,
    // and other escaped characters are kept as text. A pattern with no closing mark runs to the
    // end and is followed by an empty delimiter.
    const std::vector<TemplateCase> cases = {
        {"cells", "<td>${A}</td><td>${B}</td>",
         {{D, 0, "", "<td>"}, {F, 0, "A", "</td><td>"}, {F, 0, "B", "</td>"}}},
        {"field after field takes its item", "<td>${A}${B}</td>", {{D, 0, "", "<td>"}, {F, 0, "B", "</td>"}}},
        {"leading field", "${A}|", {{F, 0, "A", "|"}}},
        {"unnamed field", "<b>${}</b>", {{D, 0, "", "<b>"}, {F, 0, "", "</b>"}}},
        {"no closing brace", "<b>${NAME</b>", {{D, 0, "", "<b>"}, {F, 0, "NAME", "</b>"}}},
        {"name characters", "[${a_1@,x:y}]", {{D, 0, "", "["}, {F, 0, "a_1@,x:y", "]"}}},
        {"name starting with a digit is empty", "[${1a}]", {{D, 0, "", "["}, {F, 0, "", "1a}]"}}},
        {"Shift-JIS name", "<${" + hyo + so + "}>", {{D, 0, "", "<"}, {F, 0, hyo + so, ">"}}},
        {"name with brace and letter trail bytes", "<${" + SJ("扶府察ヂホ") + "}>",
         {{D, 0, "", "<"}, {F, 0, SJ("扶府察ヂホ"), ">"}}},
        {"trail byte before a line end is no continuation", hyo + "\r\nx", {{D, 0, "", hyo + "\r\nx"}}},
        {"skip", "<tr>\\*<td>${A}</td>", {{D, 0, "", "<tr>"}, {D, 0, "", "<td>"}, {F, 0, "A", "</td>"}}},
        {"skip with nothing pending", "\\*<td>", {{D, 0, "", "<td>"}}},
        {"pattern", "<p>!{[0-9]+}!${A}.", {{D, 0, "", "<p>"}, {D, 1, "", "[0-9]+"}, {F, 0, "A", "."}}},
        {"pattern after a field", "${A}!{<*>}!x", {{F, 1, "A", "<*>"}, {D, 0, "", "x"}}},
        {"pattern to the end", "a!{b*", {{D, 0, "", "a"}, {D, 1, "", "b*"}, {D, 0, "", ""}}},
        {"pattern with a brace trail byte", "!{" + kanji7d + "!}!z", {{D, 1, "", kanji7d + "!"}, {D, 0, "", "z"}}},
        {"escapes", "\\${A}\\\\\\!{x", {{D, 0, "", "${A}\\!{x"}}},
        {"escaped pair", "\\" + hyo + "x", {{D, 0, "", hyo + "x"}}},
        {"continuation", "<td>\\\r\n${A}</td>\r\n", {{D, 0, "", "<td>"}, {F, 0, "A", "</td>\r\n"}}},
        {"trail bytes are no markers", hyo + "*" + so + "{" + po + bar + "${A}",
         {{D, 0, "", hyo + "*" + so + "{" + po + bar}, {F, 0, "A", ""}}},
        {"lone backslash at the end", "a\\", {{D, 0, "", "a"}}},
        {"empty", "", {{D, 0, "", ""}}},
    };
    for (const auto& c : cases) {
        // A new table for each case, so that no earlier template named ROW is reused.
        TSymManager t;
        const TListNode* node = t.AddTemplate("row", c.text);
        ASSERT_NE(node, nullptr);
        // The template name is put in upper case, while field names keep the case they were
        // written in, as in a_1@,x:y.
        EXPECT_EQ(node->Name, "ROW");
        ASSERT_EQ(node->Count, static_cast<int>(c.items.size())) << c.what;
        // Count and the real number of items must agree, and both must match the table before the
        // loop reads items by index.
        ASSERT_EQ(node->Items.size(), c.items.size()) << c.what;
        for (size_t i = 0; i < c.items.size(); ++i) {
            const TVariable& v = node->Items[i];
            EXPECT_EQ(v.Kind, c.items[i].kind) << c.what << " item " << i;
            EXPECT_EQ(v.Pattern, c.items[i].pattern) << c.what << " item " << i;
            EXPECT_EQ(v.Name, c.items[i].name) << c.what << " item " << i;
            EXPECT_EQ(v.Text, c.items[i].text) << c.what << " item " << i;
            // Parsing alone ties no item to a data slot, so fields and delimiters alike keep -1.
            EXPECT_EQ(v.Slot, -1);
        }
    }
}

TEST(SymManager, TemplateListAndText)
{
    TSymManager t;
    t.AddTemplate("Row", "<tr>\\*<td>${A}</td>!{ *}!${}\r\n</tr>");
    t.AddTemplate("cell", "x");
    EXPECT_EQ(t.TemplateCount(), 2);
    EXPECT_EQ(t.GetTemplateName(0), "ROW");
    // A delimiter row begins with "*", a pattern has "!" before the colon, and a named field
    // begins with its name. The last row holds a backslash and the letter n, not a real line end.
    EXPECT_EQ(t.GetTemplateText(0), "*:<tr>\r\n"
                                    "*:<td>\r\n"
                                    "A:</td>\r\n"
                                    "*!: *\r\n"
                                    "*:\r\n"
                                    "*:\\n</tr>\r\n");
    EXPECT_EQ(t.FindTemplate("row"), t.GetTemplate(0));
    EXPECT_EQ(t.FindTemplate("none"), nullptr);
    EXPECT_EQ(t.GetTemplate(2), nullptr);
    EXPECT_EQ(t.GetTemplateText(5), "");

    // The node keeps its address and its index, so pointers to it held elsewhere stay valid, but
    // the old items are gone.
    TListNode* again = t.AddTemplate("ROW", "${B}");
    EXPECT_EQ(again, t.GetTemplate(0)) << "redeclaring empties the same template";
    EXPECT_EQ(t.TemplateCount(), 2);
    EXPECT_EQ(t.GetTemplateText(0), "B:\r\n");
    // NewTemplate on an existing name also empties that template. The old item "x" is gone and the
    // template is left without items.
    EXPECT_EQ(t.NewTemplate("cell")->Count, 0);
    EXPECT_TRUE(t.GetTemplate(1)->Items.empty());

    t.Clear();
    EXPECT_EQ(t.TemplateCount(), 0);
}

} // namespace
