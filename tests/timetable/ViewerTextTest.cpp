// Viewer text: intermediate texts against the viewer files they must give, byte for byte,
// under each notation switch; day groups, letters past the last one, the comment header.
#include "timetable/TimeTable.h"
#include "timetable/ViewerText.h"

#include "platform/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

using platform::SJ;

namespace {

// One bit for each option, so that a case can combine several with |.
enum Switch : unsigned {
    kPlain = 0,
    kAbbr = 1 << 0,
    kNoAbbrInLegend = 1 << 1,
    kLocal = 1 << 2,
    kOmit = 1 << 3,
    kReverse = 1 << 4,
    kNotes = 1 << 5,
    kRebuild = 1 << 6,
    kLineOnMerge = 1 << 7,
    kLineToKinds = 1 << 8,
};

// Assigns each of these options from its bit, so an option that a case does not name is switched
// off rather than left at its default.
void SetSwitches(TTimeTable& set, unsigned s)
{
    set.UseAbbreviations = s & kAbbr;
    set.NoAbbrInLegend = s & kNoAbbrInLegend;
    set.AddLocalMark = s & kLocal;
    set.OmitNoMark = s & kOmit;
    set.ReverseMarkOrder = s & kReverse;
    set.AddTransferNotes = s & kNotes;
    set.RebuildAbbreviations = s & kRebuild;
    set.AddLineOnMerge = s & kLineOnMerge;
    set.AddLineToKinds = s & kLineToKinds;
}

// The table count comes last and has a default, which lets the rows for a single table leave it
// out.
struct GoldenCase {
    const char* input;
    unsigned switches;
    const char* expected;
    int tables = 1;   // tables read; more than one are merged into the first
};

// Most inputs appear several times with one switch changed, so a failure points at the option
// behind it. Where a switch should have no effect, the row names the plain result again.
const GoldenCase kGolden[] = {
    {"basic.in", kPlain, "basic.tbl"},
    {"basic.in", kAbbr, "basic.abbr.txt"},
    {"basic.in", kNoAbbrInLegend, "basic.noabbr.tbl"},
    {"basic.in", kLocal, "basic.local.tbl"},
    {"basic.in", kReverse, "basic.reverse.tbl"},
    {"basic.in", kNotes, "basic.tbl"}, // no arrival statistics, nothing to note
    {"basic.in", kAbbr | kRebuild, "basic.rebuild.txt"},
    {"bus.in", kPlain, "bus.tbl"},
    {"bus.in", kOmit, "bus.omit.tbl"},
    {"bus.in", kLocal, "bus.local.tbl"},
    {"bus.in", kReverse, "bus.reverse.tbl"},
    {"bus.in", kAbbr, "bus.abbr.txt"},
    {"rail.in", kPlain, "rail.tbl"},
    {"rail.in", kLocal, "rail.local.tbl"},
    {"rail.in", kNotes, "rail.notes.tbl"},
    {"rail.in", kNoAbbrInLegend, "rail.noabbr.tbl"},
    {"private.in", kPlain, "private.tbl"},
    {"private.in", kLocal, "private.local.tbl"},
    {"private.in", kOmit, "private.omit.tbl"},
    {"merge.in", kPlain, "merge.tbl", 2},
    {"merge.in", kLocal, "merge.local.tbl", 2},
    {"fold.in", kPlain, "fold.tbl", 2},
    {"fold.in", kLineOnMerge, "fold.line.tbl", 2},
    {"fold3.in", kPlain, "fold3.tbl", 3},
    {"lines.in", kLineOnMerge, "lines.tbl", 2},
    {"kana.in", kPlain, "kana.tbl", 2},
    {"kanji.in", kPlain, "kanji.tbl", 2},
};

std::string Golden(const std::string& name) { return testsupport::ReadFixture("tt/golden/" + name); }

// The first line where the two texts part, in UTF-8, for the failure message.
std::string FirstDifference(const std::string& got, const std::string& want)
{
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    // The search starts one byte before the difference. If the differing byte is itself a line
    // feed, starting on it would find that byte and report the line after the one that differs.
    // The texts are equal up to there, so one line start serves both.
    size_t lineStart = got.rfind('\n', i == 0 ? 0 : i - 1);
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    auto lineOf = [&](const std::string& s) {
        size_t e = s.find("\r\n", lineStart);
        return platform::SjisToUtf8(s.substr(lineStart, e == std::string::npos ? std::string::npos : e - lineStart));
    };
    return "at byte " + std::to_string(i) + "\n  got:  [" + lineOf(got) + "]\n  want: [" + lineOf(want) + "]";
}

class GoldenTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenTest, WritesTheViewerTextByteForByte)
{
    const GoldenCase& c = GetParam();
    TTimeTable set;
    SetSwitches(set, c.switches);
    // Configuration, station list and switches are set before the source is added, so they are
    // already in force while it is read.
    set.ViewerConfig.SetText(Golden("viewer.cfg"));
    set.StationList.SetText(Golden("stations.lst"));
    set.SetSiteInfo(SJ("選択中のサイト,0"));
    set.AddSource(Golden(c.input));
    // Checked before the merging below, which would otherwise hide a wrong number of tables. With
    // three tables, merging 0 and 1 runs twice, the last table having moved up to index 1.
    ASSERT_EQ(set.Count(), c.tables);
    while (set.Count() > 1) set.Merge(0, 1);
    const std::string want = Golden(c.expected);
    const std::string got = set.GetOutputText(0);
    EXPECT_EQ(got, want) << FirstDifference(got, want);
    // Writing again under the same switches gives the same text.
    EXPECT_EQ(set.GetOutputText(0), got);
    // The body is the text without its header and the empty line after it.
    const std::string body = set.GetBodyText(0);
    EXPECT_TRUE(got.ends_with("\r\n\r\n" + body));
}

// Test names may hold only letters, digits and underscores, so dots are replaced. The index in
// front keeps them unique, as basic.tbl is expected by two cases.
INSTANTIATE_TEST_SUITE_P(Cases, GoldenTest, ::testing::ValuesIn(kGolden), [](const auto& info) {
    std::string name = std::to_string(info.index) + "_" + info.param.expected;
    for (char& ch : name)
        if (ch == '.') ch = '_';
    return name;
});

// A table of one mask per departure; DayGroups of their masks.
std::vector<TDayMask> GroupsOf(std::initializer_list<int> masks)
{
    TTimeItem times;
    int minute = 0;
    for (int m : masks) {
        TTimeRec r;
        r.Mask = static_cast<TDayMask>(m);
        // Each mask gets its own minute. Rows with the same time would be joined into one mask,
        // and the separate masks under test would be lost.
        r.Time = MakeTimeWord(5, minute++);
        times.AddRow(r);
    }
    return DayGroups(times);
}

} // namespace

// Groups never share a day and run from the high bits down. For 01, 03, 07 and FF each mask gives
// what the next smaller one lacks: FF without 07 is F8, 07 without 03 is 04, 03 without 01 is 02,
// and 01 remains. A zero mask adds no group.
TEST(DayGroups, NestedMasksGiveTheDisjointGroups)
{
    struct Row {
        std::initializer_list<int> masks;
        std::vector<TDayMask> groups;
    };
    const Row rows[] = {
        {{0xF8, 0x07, 0xFF}, {0xF8, 0x07}},
        {{0xF8, 0xFF}, {0xF8, 0x07}},
        {{0xFF}, {0xFF}},
        {{0x01, 0x03, 0x07, 0xFF}, {0xF8, 0x04, 0x02, 0x01}},
        {{0x07, 0x04}, {0x04, 0x03}},
        {{0x00}, {}},
        {{0x00, 0xF8}, {0xF8}},
    };
    for (const Row& r : rows) EXPECT_EQ(GroupsOf(r.masks), r.groups);
}

// Neither mask contains the other. They share 0x04, which leaves 0xF8 of the first and 0x03 of the
// second.
TEST(DayGroups, OverlappingMasksKeepEveryDay)
{
    // Monday to Saturday, and Saturday to holidays: Saturday is a block of its own.
    EXPECT_EQ(GroupsOf({0xFC, 0x07}), (std::vector<TDayMask>{0xF8, 0x04, 0x03}));
}

TEST(WriteBody, OverlappingMasksLoseNoDeparture)
{
    TTimeTable set;
    // Both headers have the same key, so the rows end in one table: 5:10 from Monday to Saturday,
    // 5:20 from Saturday to holidays. Saturday has to list both, and the other two blocks one
    // each.
    set.AddSource(SJ("時刻,線,東,方面,月曜・火曜・水曜・木曜・金曜・土曜\r\n5,10\r\n"
                     "時刻,線,東,方面,土休日\r\n5,20\r\n凡例,\r\n"));
    ASSERT_EQ(set.Count(), 1);
    const std::string body = set.GetItem(0).WriteBody();
    EXPECT_EQ(body, SJ("[MON][TUE][WED][THU][FRI]\r\n# 東 方面(平日)\r\n5: 10\r\n\r\n"
                       "[SAT]\r\n# 東 方面(土曜)\r\n5: 10 20\r\n\r\n"
                       "[SUN][HOL]\r\n# 東 方面(休日)\r\n5: 20"));
}

TEST(WriteBody, MaskZeroAndEmptyTablesWriteNoBlock)
{
    TTimeTable set;
    // The day text なし leaves the rows with mask 0, so they belong to no day and no block is
    // written. The legend line for 普通 still appears in the full body.
    set.AddSource(SJ("時刻,線,駅,方面,なし\r\n5,10,20\r\n凡例,\r\n"));
    ASSERT_EQ(set.Count(), 1);
    EXPECT_EQ(set.GetItem(0).WriteBody(), "");
    EXPECT_EQ(set.GetBodyText(0), SJ("a:普通;普\r\n\r\n"));
}

TEST(WriteLegend, MarksPastTheLastLetterAreLeftOutWhole)
{
    // 101 marks: a-z, A-Z, 47 half-width katakana; 普通, sorted last, and one more get none.
    std::string row = "5";
    std::string legend = SJ("凡例");
    for (int i = 0; i < 100; ++i) {
        // Gives a distinct three-letter mark for each i, from MAa for 0 to MDv for 99. The minute
        // put behind it is 10 to 15, so the last two characters of an entry tell whether its
        // minute survived.
        const std::string mark = std::string("M") + static_cast<char>('A' + i / 26) + static_cast<char>('a' + i % 26);
        row += "," + mark + "1" + std::to_string(i % 6);
        legend += ",#" + mark + SJ("－種別") + mark;
    }
    TTimeTable set;
    set.AddSource(SJ("時刻,線,東,方面,毎日\r\n") + row + "\r\n" + legend + "\r\n");
    ASSERT_EQ(set.Count(), 1);
    ASSERT_EQ(set.GetItem(0).Marks.Count(), 101);
    for (bool abbr : {false, true}) {
        set.UseAbbreviations = abbr;
        TStringList lines;
        lines.SetText(set.GetBodyText(0));
        int legendLines = 0;
        // The legend ends at the first empty line, so counting up to it gives the number of legend
        // lines.
        while (!lines.Get(legendLines).empty()) {
            EXPECT_NE(lines.Get(legendLines)[0], ' ') << "a legend line without its letter";
            ++legendLines;
        }
        // 26 + 26 + 47 letters make 99, two fewer than the 101 marks.
        EXPECT_EQ(legendLines, 99);
        // Behind the legend come the empty line, the line of day tags and the comment line, which
        // puts the hour at offset 3.
        const std::string hourLine = lines.Get(legendLines + 3);
        ASSERT_TRUE(hourLine.starts_with("5: ")) << hourLine;
        TStringList entries;
        entries.SetCommaText(hourLine.substr(3));
        ASSERT_EQ(entries.Count(), 100); // no departure dropped, none split from its minute
        int bare = 0;
        for (const std::string& e : entries.Items()) {
            ASSERT_GE(e.size(), 2u);
            EXPECT_TRUE(e.ends_with("10") || e.ends_with("11") || e.ends_with("12") || e.ends_with("13") ||
                        e.ends_with("14") || e.ends_with("15")) << e;
            // An entry of two characters is a minute with no letter before it.
            bare += e.size() == 2;
        }
        EXPECT_EQ(bare, 1); // the one 種別 mark without a letter or abbreviation
    }
}
