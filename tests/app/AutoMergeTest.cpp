// Automatic merging: the rules of "AutoMerge.lst" over tables read from intermediate
// text, as a table of cases; the split of a merge field; the commands and the switch of
// the main window, and the rule file read at start.
#include "ConvProgram.h"

#include "app/AutoMerge.h"
#include "timetable/TimeTable.h"

#include <gtest/gtest.h>

using namespace mainwin;
using namespace convtest;

namespace {

// A table: line, station (without "駅") and direction, UTF-8.
struct T {
    const char* line;
    const char* station;
    const char* direction;
};

void Read(TTimeTable& set, std::initializer_list<T> tables)
{
    std::string text;
    for (const T& t : tables)
        text += std::string("時刻,") + t.line + "," + t.station + "駅," + t.direction + ",平日\n6,00\n凡例,\n";
    set.AddSource(SJ(text));
}

std::vector<std::string> Headings(TTimeTable& set)
{
    std::vector<std::string> out;
    for (int i = 0; i < set.Count(); ++i) out.push_back(U(set.GetItemText(i, 3) + ":" + set.GetItemText(i, 0)));
    return out;
}

TStringList Rules(std::initializer_list<const char*> lines)
{
    TStringList out;
    for (const char* l : lines) out.Add(SJ(l));
    return out;
}

TEST(AutoMerge, TheRulesOfTheCases)
{
    struct Row {
        const char* name;
        std::initializer_list<T> tables;
        std::initializer_list<const char*> rules;
        std::vector<std::string> want; // the headings afterwards, in the model's order
    };
    // Tables sort by key, descending: within one line and station, later directions first.
    const Row rows[] = {
        {"no rules", {{"本線", "東", "北方面"}, {"本線", "東", "南方面"}}, {}, {"本線:[東]北方面", "本線:[東]南方面"}},
        {"an empty line", {{"本線", "東", "北方面"}, {"本線", "東", "南方面"}}, {""}, {"本線:[東]北方面", "本線:[東]南方面"}},
        {"a station pattern only", {{"本線", "東", "北方面"}, {"本線", "東", "南方面"}}, {"東"},
         {"本線:[東]北方面", "本線:[東]南方面"}},
        {"two directions of one station",
         {{"本線", "東", "北方面"}, {"本線", "東", "南方面"}, {"本線", "西", "南方面"}},
         {"東,北方面,南方面"},
         {"本線:[東]南・北方面", "本線:[西]南方面"}},
        {"a field must hold the whole direction", {{"本線", "東", "北方面"}, {"本線", "東", "南方面"}}, {"東,北,南"},
         {"本線:[東]北方面", "本線:[東]南方面"}},
        {"the pattern matches the whole station name only",
         {{"本線", "東京", "北方面"}, {"本線", "東京", "南方面"}}, {"東,北方面,南方面"},
         {"本線:[東京]北方面", "本線:[東京]南方面"}},
        {"a pattern with a star", {{"本線", "東京", "北方面"}, {"本線", "東京", "南方面"}}, {"東*,北方面,南方面"},
         {"本線:[東京]南・北方面"}},
        // Key order C, B, A: C is in no field, so B gathers A.
        {"the gathering table is the first whose direction occurs in a field",
         {{"本線", "東", "A方面"}, {"本線", "東", "B方面"}, {"本線", "東", "C方面"}},
         {"東,A方面,B方面"},
         {"本線:[東]C方面", "本線:[東]A・B方面"}},
        {"a condition is a part of the line",
         {{"本線", "東", "北方面"}, {"本線", "東", "南方面"}, {"支線", "東", "南方面"}},
         {"東,北方面,本-南方面"},
         {"本線:[東]南・北方面", "支線:[東]南方面"}},
        {"two hyphens: the second stays in the target",
         {{"本線", "東", "北方面"}, {"本線", "東", "南-西方面"}, {"本線", "東", "南方面"}},
         {"東,北方面,本-南-西方面"},
         {"本線:[東]南-西・北方面", "本線:[東]南方面"}},
        {"a field a blank splits into three parts merges nothing",
         {{"本線", "東", "北方面"}, {"本線", "東", "南方面"}}, {"東,北方面,\"本 線-南方面\""},
         {"本線:[東]北方面", "本線:[東]南方面"}},
        {"later rules go on with the gathering table",
         {{"本線", "東", "北方面"}, {"本線", "東", "南方面"}, {"本線", "東", "西方面"}},
         {"東,北方面,南方面", "東,北方面,西方面"},
         {"本線:[東]西・南・北方面"}},
        // Only the direction without its parenthesised part occurs in a field.
        {"the gathering table's direction is read without its parenthesised part",
         {{"本線", "東", "北方面(快速)"}, {"本線", "東", "南方面"}}, {"東,北方面,南"},
         {"本線:[東]南・北(快速)方面"}},
        {"another station is never merged", {{"本線", "東", "北方面"}, {"本線", "西", "南方面"}},
         {"*,北方面,南方面"}, {"本線:[東]北方面", "本線:[西]南方面"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TTimeTable set;
        Read(set, r.tables);
        AutoMergeTables(set, Rules(r.rules), {false, false});
        EXPECT_EQ(Headings(set), r.want);
    }
}

TEST(AutoMerge, MergeFieldsSplitAtTheirFirstHyphen)
{
    struct Row {
        const char* field;
        bool valid;
        const char* condition;
        const char* target;
    };
    const Row rows[] = {
        {"南", true, "", "南"},       {"本-南", true, "本", "南"},         {"本-南-西", true, "本", "南-西"},
        {"", false, "", ""},          {"本 線-南", false, "", ""},        {"本線 南", true, "本線", "南"},
        {"ー-ソ", true, "ー", "ソ"}, // double-byte characters with trail bytes that look like ASCII
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.field);
        const TMergeField f = SplitMergeField(SJ(r.field));
        EXPECT_EQ(f.Valid, r.valid);
        EXPECT_EQ(U(f.Condition), r.condition);
        EXPECT_EQ(U(f.Target), r.target);
    }
}

TEST(AutoMerge, APatternPastTheMatchersBoundsMatchesNothingAndIsTold)
{
    TTimeTable set;
    Read(set, {{"本線", "東", "北方面"}, {"本線", "東", "南方面"}});
    const std::string deep = std::string(kRegMaxDepth + 1, '(') + "東" + std::string(kRegMaxDepth + 1, ')');
    TStringList rules;
    rules.Add(SJ(deep) + SJ(",北方面,南方面"));
    rules.Add(SJ("東,北方面,南方面"));
    int told = 0;
    AutoMergeTables(set, rules, {false, false}, [&](const std::string& p) {
        ++told;
        EXPECT_EQ(p, SJ(deep));
    });
    EXPECT_GE(told, 1);
    // The next rule still applies.
    EXPECT_EQ(Headings(set), (std::vector<std::string>{"本線:[東]南・北方面"}));
}

TEST(AutoMerge, TheAddLineSettingGoesToTheModelsMergeOptions)
{
    TTimeTable set;
    Read(set, {{"本線", "東", "北方面"}});
    AutoMergeTables(set, {}, {true, false});
    EXPECT_TRUE(set.AddLineOnMerge);
    EXPECT_FALSE(set.AddLineToKinds);
    AutoMergeTables(set, {}, {false, true});
    EXPECT_FALSE(set.AddLineOnMerge);
    EXPECT_TRUE(set.AddLineToKinds);
}

// ---- The window's commands

TEST(AutoMergeCommands, ARunWithTheSwitchOnMergesAsTheItemsArrive)
{
    Conv c;
    c.Data("AutoMerge.lst", "A,北町方面,南町方面\r\n");
    c.Ini("ATUOMERGE=1\r\n");
    TMainCore& core = c.Start();
    ASSERT_EQ(core.MergeRules.Count(), 1);
    EXPECT_TRUE(core.Checked(TCmd::MergeAction));
    c.Pick({kANorth, kASouth, kBNorth});
    core.Execute(TCmd::MakeTable);
    EXPECT_EQ(c.Tabs().size(), 2u);
    EXPECT_EQ(core.Tables.Sources.Count(), 3);
}

TEST(AutoMergeCommands, MergeRemergeAndTheSwitch)
{
    Conv c;
    c.Data("AutoMerge.lst", "A,北町方面,南町方面\r\n");
    TMainCore& core = c.Start();
    c.Pick({kANorth, kASouth, kBNorth});
    core.Execute(TCmd::MakeTable);
    ASSERT_EQ(c.Tabs().size(), 3u);
    // Turning the switch on merges at once; off leaves the merged tables merged.
    core.Execute(TCmd::MergeAction);
    EXPECT_TRUE(c.settings.AutoMerge);
    EXPECT_EQ(c.Tabs().size(), 2u);
    core.Execute(TCmd::MergeAction);
    EXPECT_FALSE(c.settings.AutoMerge);
    EXPECT_EQ(c.Tabs().size(), 2u);
    // "結合・編集を解除する" undoes it; "自動結合する" does it again.
    core.Execute(TCmd::N49);
    EXPECT_EQ(c.Tabs().size(), 3u);
    core.Execute(TCmd::N_Merge);
    EXPECT_EQ(c.Tabs().size(), 2u);
    // "再結合する" first undoes the edits: a legend mark deleted by hand comes back.
    const int a = c.Run().CurrentTab();
    const int marks = core.Tables.GetItem(a).Marks.Count();
    ASSERT_GT(marks, 0);
    c.view.checkedNotes = {0};
    core.UpdateCommands();
    core.Execute(TCmd::DelNote);
    ASSERT_EQ(core.Tables.GetItem(a).Marks.Count(), marks - 1);
    core.Execute(TCmd::N_ReMerge);
    EXPECT_EQ(c.Tabs().size(), 2u);
    EXPECT_EQ(core.Tables.GetItem(a).Marks.Count(), marks);
}

TEST(AutoMergeCommands, ABadPatternIsToldOnceAndConversionsGoOn)
{
    Conv c;
    const std::string deep = std::string(kRegMaxDepth + 1, '(') + "A" + std::string(kRegMaxDepth + 1, ')');
    c.Data("AutoMerge.lst", deep + ",北町方面,南町方面\r\nA,北町方面,南町方面\r\n");
    c.Ini("ATUOMERGE=1\r\n");
    TMainCore& core = c.Start();
    c.Pick({kANorth, kASouth, kBNorth});
    EXPECT_EQ(c.Run().ConvertSelected(TConvSender::MakeTable, false), TRunEnd::Normal);
    core.Execute(TCmd::N_Merge);
    EXPECT_EQ(c.Tabs().size(), 2u);
    const auto told = std::count_if(c.ui.shown.begin(), c.ui.shown.end(),
                                    [](const std::string& s) { return s.find(SJ("自動結合")) != s.npos; });
    EXPECT_EQ(told, 1);
}

} // namespace
