// Automatic merging: the rules of "AutoMerge.lst" over tables read from intermediate
// text, as a table of cases; the split of a merge field; the commands and the switch of
// the main window, and the rule file read at start.
#include "ConvProgram.h"

#include "app/AutoMerge.h"
#include "timetable/TimeTable.h"

#include "common/RegExpr.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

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

// ---- Merging after every item of a batch

// Everything a later step reads of the set: the order, every table's texts, legend,
// arrivals and departures, and its viewer text.
std::vector<std::string> State(TTimeTable& set)
{
    std::vector<std::string> out;
    for (int i = 0; i < set.Count(); ++i)
        out.push_back(set.GetItemKey(i) + "\n" + set.GetDumpText(i) + "\n" + set.GetOutputText(i));
    return out;
}

// One item of a batch: a few tables of a small world of stations, lines and directions,
// so that tables of a station merge in chains (A with B, then the merged table with C,
// or a table gathered into one merged earlier) and some keys come back.
std::string RandomItem(std::mt19937& rng)
{
    static const char* const lines[] = {"本線", "支線", "本線快速", "東西線"};
    static const char* const stations[] = {"東", "西", "東京", "南"};
    static const char* const directions[] = {"A方面", "B方面", "C方面", "A・B方面", "北方面", "B方面(快速)", "南-西方面"};
    static const char* const days[] = {"平日", "土休日"};
    static const char* const departures[] = {"10", "快20", "八35", "快八15", "[本]40", "<急>50"};
    std::string text = "サイト,鉄道\n";
    for (unsigned t = 0, n = 1 + rng() % 3; t < n; ++t) {
        text += std::string("時刻,") + lines[rng() % 4] + "," + stations[rng() % 4] + "駅," + directions[rng() % 7] +
                "," + days[rng() % 2] + "\n";
        text += std::to_string(5 + rng() % 3) + "," + departures[rng() % 6] + "," + departures[rng() % 6] + "\n";
        if (rng() % 3 == 0) text += "到着,快速,x,三鷹:" + std::to_string(10 + rng() % 5) + "\n";
        text += "凡例,#快－快速,{八}－八王子行\n";
    }
    return SJ(text);
}

TStringList RandomRules(std::mt19937& rng)
{
    static const char* const rules[] = {
        "東,A方面,B方面",          "東,A・B方面,C方面", "*,B方面,C方面",   "東京,北方面,本-A方面",
        "西,C方面,A方面,B方面",    "南,南-西方面,北方面", "東*,B方面(快速),支-A方面", "西,A・B方面,北方面",
        "",                        "東",                "(*),C方面,A方面", "(東|西),A方面,B方面",
    };
    TStringList out;
    for (unsigned r = 0, n = rng() % 6; r < n; ++r) out.Add(SJ(rules[rng() % std::size(rules)]));
    if (rng() % 4 == 0) // a pattern the matcher gives up on
        out.Add(std::string(kRegMaxDepth + 1, '(') + SJ("東") + std::string(kRegMaxDepth + 1, ')') + SJ(",A方面,B方面"));
    return out;
}

TEST(AutoMergeBatch, MergingPerBatchLeavesWhatMergingAfterEveryItemLeaves)
{
    for (unsigned seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const TStringList rules = RandomRules(rng);
        const std::array<bool, 2> addLine{rng() % 2 == 0, rng() % 3 == 0};
        std::vector<std::string> items;
        for (unsigned i = 0, n = 3 + rng() % 25; i < n; ++i) items.push_back(RandomItem(rng));
        std::mt19937 sorts(seed);
        const auto sortAt = [](std::mt19937& r) { return r() % 4 == 0; };

        TTimeTable whole, batch;
        TAutoMergeBatch merger;
        std::vector<std::string> toldWhole, toldBatch; // each pattern once, in the order first told
        const auto tell = [](std::vector<std::string>& told) {
            return [&told](const std::string& p) {
                if (std::find(told.begin(), told.end(), p) == told.end()) told.push_back(p);
            };
        };
        for (size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE("item " + std::to_string(i));
            whole.AddSource(items[i]);
            AutoMergeTables(whole, rules, addLine, tell(toldWhole));
            const std::vector<std::string> capturesWhole = RegCaptures();
            batch.AddSource(items[i]);
            merger.Run(batch, rules, addLine, tell(toldBatch));
            ASSERT_EQ(RegCaptures(), capturesWhole);
            ASSERT_EQ(State(batch), State(whole));
            ASSERT_EQ(toldBatch, toldWhole);
            if (sortAt(sorts)) { // the end of a run, with more items added after it
                whole.Sort();
                merger.Sort(batch);
                ASSERT_EQ(State(batch), State(whole));
            }
        }
        whole.Sort();
        merger.Sort(batch);
        ASSERT_EQ(State(batch), State(whole));
    }
}

// The keys as bytes: the two codes of one character stay apart.
std::vector<std::string> RawKeys(TTimeTable& set)
{
    std::vector<std::string> out;
    for (int i = 0; i < set.Count(); ++i) out.push_back(set.GetItemKey(i));
    return out;
}

TEST(AutoMergeBatch, TablesAreSortedInByTheSetsOwnOrder)
{
    // Station names of pieces the collator orders apart from their bytes: hiragana and
    // katakana, full and half width, and a character of two codes (87 54 and FA 4A) it
    // cannot tell apart.
    const std::string pieces[] = {SJ("あ"), SJ("ア"), SJ("ｱ"), SJ("Ａ"), "A", "a", "\x87\x54", "\xFA\x4A", SJ("東"), "1", "10"};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        TTimeTable batch, whole;
        TAutoMergeBatch merger;
        for (int i = 0, n = 5 + static_cast<int>(rng() % 30); i < n; ++i) {
            std::string station;
            for (unsigned k = 0, len = 1 + rng() % 3; k < len; ++k) station += pieces[rng() % std::size(pieces)];
            if (i < 2) station = pieces[6 + (i + seed) % 2]; // the two codes, in both orders
            const std::string text = SJ("時刻,本線,") + station + SJ(",北方面,平日\n6,00\n凡例,\n");
            batch.AddSource(text);
            whole.AddSource(text);
            merger.Run(batch, {}, {false, false});
            whole.Sort();
            ASSERT_EQ(RawKeys(batch), RawKeys(whole));
        }
    }
}

TEST(AutoMergeBatch, SortingASetChangedSinceTheLastCallSortsItWhole)
{
    const TStringList rules = Rules({"東,A方面,B方面"});
    TTimeTable set, twin;
    TAutoMergeBatch merger;
    for (TTimeTable* t : {&set, &twin}) Read(*t, {{"本線", "東", "B方面"}, {"本線", "西", "D方面"}});
    merger.Run(set, rules, {false, false});
    twin.Sort();
    ASSERT_EQ(Headings(set), Headings(twin));
    for (TTimeTable* t : {&set, &twin}) Read(*t, {{"本線", "東", "C方面"}, {"本線", "南", "A方面"}});
    merger.Sort(set);
    twin.Sort();
    EXPECT_EQ(Headings(set), Headings(twin));
    EXPECT_EQ(Headings(set).front(), "本線:[南]A方面");
}

TEST(AutoMergeBatch, AChainOfMergesAcrossItems)
{
    // A and B merge; the merged table later gathers C, and a second B joins a table
    // merged two items before.
    const TStringList rules = Rules({"東,A方面,B方面", "東,A・B方面,C方面"});
    const char* const items[] = {"A方面", "B方面", "C方面", "D方面"};
    TTimeTable whole, batch;
    TAutoMergeBatch merger;
    for (const char* direction : items) {
        Read(whole, {{"本線", "東", direction}, {"本線", "西", direction}});
        Read(batch, {{"本線", "東", direction}, {"本線", "西", direction}});
        AutoMergeTables(whole, rules, {true, true});
        merger.Run(batch, rules, {true, true});
        ASSERT_EQ(State(batch), State(whole));
    }
    EXPECT_EQ(Headings(batch), (std::vector<std::string>{"本線:[東]D方面", "本線:[東]A・B・C方面", "本線:[西]D方面",
                                                         "本線:[西]C方面", "本線:[西]B方面", "本線:[西]A方面"}));
}

TEST(AutoMergeBatch, ASetChangedBetweenCallsIsMergedWhole)
{
    const TStringList rules = Rules({"東,A方面,B方面"});
    TTimeTable whole, batch;
    TAutoMergeBatch merger;
    Read(whole, {{"本線", "東", "A方面"}, {"本線", "東", "C方面"}});
    Read(batch, {{"本線", "東", "A方面"}, {"本線", "東", "C方面"}});
    AutoMergeTables(whole, rules, {false, false});
    merger.Run(batch, rules, {false, false});
    // A table deleted and another read in: the same count as one added table.
    whole.DeleteItem(0);
    batch.DeleteItem(0);
    Read(whole, {{"本線", "東", "B方面"}, {"本線", "東", "X方面"}});
    Read(batch, {{"本線", "東", "B方面"}, {"本線", "東", "X方面"}});
    AutoMergeTables(whole, rules, {false, false});
    merger.Run(batch, rules, {false, false});
    EXPECT_EQ(State(batch), State(whole));
    // Other rules.
    const TStringList more = Rules({"東,A方面,B方面", "東,X方面,A・B方面"});
    AutoMergeTables(whole, more, {false, false});
    merger.Run(batch, more, {false, false});
    EXPECT_EQ(State(batch), State(whole));
    EXPECT_EQ(batch.Count(), 1);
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

// ---- A long batch

// A line page of many items: station i has a 北町方面 table, every third one a
// 南町方面 table too, each on its own page.
struct LongLine : Conv {
    static constexpr int kStations = 150;
    static std::string Page(const std::string& target)
    {
        const bool south = target.starts_with("/ctt/s");
        const std::string n = target.substr(6, target.size() - 10);
        const std::string dir = south ? "南町方面" : "北町方面";
        std::string text = "時刻,本線,駅" + n + "駅," + dir + ",平日\n件名,駅" + n + "駅 本線 " + dir + "\n";
        for (int h = 5; h < 8; ++h) text += std::to_string(h) + (south ? ",07,快17\n" : ",05,快15,特35\n");
        return text + "凡例,#快－快速,#特－特急\n";
    }
    LongLine()
    {
        pages = [](const testsupport::SeenRequest& r) -> std::optional<testsupport::Reply> {
            if (r.target == "/conv/line.html") {
                std::string html = "<html>";
                for (int i = 0; i < kStations; ++i) {
                    const std::string n = std::to_string(i);
                    html += "<a href=\"/ctt/n" + n + ".txt\">駅" + n + " 北町方面</a>\n";
                    if (i % 3 == 0) html += "<a href=\"/ctt/s" + n + ".txt\">駅" + n + " 南町方面</a>\n";
                }
                return testsupport::ConvReply(html + "</html>");
            }
            if (r.target.starts_with("/ctt/n") || r.target.starts_with("/ctt/s")) return testsupport::ConvReply(Page(r.target));
            return std::nullopt;
        };
        Data("AutoMerge.lst", "1.*,北町方面,南町方面\r\n[2-4]+,南町方面,北町方面\r\n");
        Ini("ATUOMERGE=1\r\n");
    }
    std::vector<std::string> Texts()
    {
        std::vector<std::string> out;
        for (int i = 0; i < core->Tables.Count(); ++i)
            out.push_back(core->Tables.GetItemKey(i) + "\n" + core->Tables.GetDumpText(i) + "\n" +
                          core->Tables.GetOutputText(i) + "\n" + core->Tables.GetFileName(i));
        return out;
    }
};

TEST(AutoMergeCommands, ALongBatchGivesTheTablesOfItsItemsConvertedOneByOne)
{
    LongLine batch, single;
    TMainCore& b = batch.Start();
    TMainCore& s = single.Start();
    const int items = static_cast<int>(batch.view.Rows().size());
    ASSERT_EQ(items, LongLine::kStations + (LongLine::kStations + 2) / 3);
    batch.view.selected.resize(static_cast<size_t>(items));
    std::iota(batch.view.selected.begin(), batch.view.selected.end(), 0);
    ASSERT_EQ(b.Conversion().ConvertSelected(mainwin::TConvSender::MakeTable, false), mainwin::TRunEnd::Normal);
    for (int i = 0; i < items; ++i) {
        single.view.selected = {i};
        const auto sender = i == 0 ? mainwin::TConvSender::MakeTable : mainwin::TConvSender::AddConv;
        ASSERT_EQ(s.Conversion().ConvertSelected(sender, false), mainwin::TRunEnd::Normal) << i;
    }
    EXPECT_LT(b.Tables.Count(), items); // the rules merged some
    EXPECT_EQ(b.Tables.Sources.Items(), s.Tables.Sources.Items());
    EXPECT_EQ(batch.Tabs(), single.Tabs());
    EXPECT_EQ(batch.Texts(), single.Texts());
    EXPECT_EQ(batch.view.MemoText(), single.view.MemoText());
}
