// Arrival statistics: arrival lines, trimmed means, representative times, merging, data view.
#include "timetable/ArriveList.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using platform::SJ;

namespace {

// All samples share one type name, so they gather in a single entry. Without samples no entry
// exists, and a default TArriveData stands in for it.
TArriveData Sampled(const std::vector<int32_t>& samples)
{
    TKindData s;
    for (int32_t m : samples) TArriveList::AddSample(s, "t", m);
    return s.Entries.empty() ? TArriveData{} : s.Entries[0];
}

// A slash follows each name, so one string comparison checks the number of stations as well as
// their order.
std::string Names(const TArriveList& a)
{
    std::string out;
    for (int i = 0; i < a.Count(); ++i) out += a[i].Name + "/";
    return out;
}

} // namespace

// From four samples on, one maximum and one minimum are left out: 10, 12, 13, 30 gives (65 - 30 -
// 10) / 2 = 12, the fraction cut off. Three samples count in full: 53 / 3 = 17. No samples must
// give 0 rather than divide by zero.
TEST(ArriveData, MeanLeavesOutExtremesFromFourSamples)
{
    struct Case {
        std::vector<int32_t> samples;
        int32_t mean;
    } cases[] = {
        {{10, 12, 13, 30}, 12}, {{10, 13, 30}, 17}, {{5}, 5},        {{}, 0},
        {{1, 2, 3, 4, 100}, 3}, {{7, 7, 7, 7}, 7},  {{0, 0, 0}, 0},  {{9, 10}, 9},
    };
    for (const Case& c : cases) EXPECT_EQ(Sampled(c.samples).MeanMinutes(), c.mean) << c.samples.size();

    TArriveData d = Sampled({10, 12, 13, 30});
    EXPECT_EQ(d.MaxMinutes, 30);
    EXPECT_EQ(d.MinMinutes, 10);
    EXPECT_EQ(d.SumMinutes, 65);
    EXPECT_EQ(d.Samples, 4);
}

// Two samples of the largest int32_t already sum to 4294967294, so the sum needs 64 bits while the
// mean fits in 32 again. In the last case the extremes cancel out and (7 + 7) / 2 = 7 remains.
TEST(ArriveData, MeansOfHugeMinutesKeepTheirSign)
{
    const int32_t big = std::numeric_limits<int32_t>::max();
    const int32_t low = std::numeric_limits<int32_t>::min();
    struct Case {
        std::vector<int32_t> samples;
        int32_t mean;
    } cases[] = {
        {{big, big}, big},
        {{big, big, big}, big},
        {{low, low}, low},
        {{big, big, big, -big, -big}, big / 3}, // both extremes left out of (3 big - 2 big)
        {{big, big, big, big}, big},
        {{low, low, low, low, 0}, low},
        {{big, low, 7, 7}, 7},
    };
    for (const Case& c : cases) EXPECT_EQ(Sampled(c.samples).MeanMinutes(), c.mean) << c.samples.size();

    TArriveData d = Sampled({big, big, big, -big, -big});
    EXPECT_EQ(d.MaxMinutes, big);
    EXPECT_EQ(d.MinMinutes, -big);
    EXPECT_EQ(d.SumMinutes, int64_t{big});

    TArriveList a;
    // The minutes exceed 32 bits. The value they are read as is left open; the test asks only that
    // both samples get the same one and that the mean keeps it.
    a.ParseArriveLine(SJ("到着,快速,x,中野:99999999999999,中野:99999999999999"));
    ASSERT_EQ(a.Count(), 1);
    const TArriveData& e = a[0].Entries[0];
    EXPECT_EQ(e.Samples, 2);
    EXPECT_EQ(e.MaxMinutes, e.MinMinutes);
    EXPECT_EQ(e.MeanMinutes(), e.MaxMinutes); // two equal samples: their own value
}

TEST(ArriveList, MoveStationChecksItsIndexes)
{
    TArriveList a;
    a.ParseArriveLine(SJ("到着,快速,x,中野:5,三鷹:14,立川:30"));
    a.MoveStation(2, 0);
    EXPECT_EQ(a.GetStationNamesText(), SJ("立川,中野,三鷹,"));
    // Three stations allow indexes 0 to 2. Each pair has at least one index outside that range,
    // and the order from the first move must survive them all.
    for (auto [from, to] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 3}, {99, -99}}) {
        a.MoveStation(from, to);
        EXPECT_EQ(a.GetStationNamesText(), SJ("立川,中野,三鷹,")) << from << "," << to;
    }
    TArriveList empty;
    empty.MoveStation(0, 0);
    EXPECT_EQ(empty.Count(), 0);
}

// The last station of a line is its terminal, and its name is added as a zero-minute entry to the
// line's stations, the terminal included. The results fit the index of the last station created: 1
// for 三鷹, -1 when none is new, 2 for 立川.
TEST(ArriveList, ParsesArrivalLines)
{
    TArriveList a;
    EXPECT_EQ(a.ParseArriveLine(SJ("到着,快速,x,中野:5,三鷹:14")), 1);
    ASSERT_EQ(a.Count(), 2);
    const TKindData* nakano = a.FindStation(SJ("中野"));
    ASSERT_NE(nakano, nullptr);
    ASSERT_EQ(nakano->Entries.size(), 2u);
    EXPECT_EQ(nakano->Entries[0].TypeName, SJ("快速"));
    EXPECT_EQ(nakano->Entries[0].SumMinutes, 5);
    EXPECT_EQ(nakano->Entries[1].TypeName, SJ("三鷹")); // terminal marker
    EXPECT_EQ(nakano->Entries[1].Samples, 1);
    EXPECT_EQ(nakano->Entries[1].MeanMinutes(), 0);
    const TKindData* mitaka = a.FindStation(SJ("三鷹"));
    ASSERT_NE(mitaka, nullptr);
    EXPECT_EQ(mitaka->Entries[0].SumMinutes, 14);
    EXPECT_EQ(TArriveList::FindEntry(*mitaka, SJ("三鷹")), 1);

    // Known stations only: no station created; the sample and marker join the old ones.
    EXPECT_EQ(a.ParseArriveLine(SJ("到着,快速,x,中野:7,三鷹:16")), -1);
    // The second train adds a sample to 快速, but the marker for the same terminal stays at one.
    EXPECT_EQ(a.FindStation(SJ("中野"))->Entries[0].Samples, 2);
    EXPECT_EQ(a.FindStation(SJ("中野"))->Entries[1].Samples, 1);

    // A new terminal adds a marker of its own.
    EXPECT_EQ(a.ParseArriveLine(SJ("到着,普通,x,中野:9,立川:40")), 2);
    EXPECT_GE(TArriveList::FindEntry(*a.FindStation(SJ("中野")), SJ("立川")), 0);
}

// Lines that end before the fourth field create nothing and return -1. From the fourth field on a
// station is created even when its name is empty, and 0 is its index.
TEST(ArriveList, ShortAndOddLinesAddLittle)
{
    struct Case {
        const char* line;
        int result;
        int stations;
    } cases[] = {
        {"到着", -1, 0},
        {"到着,快速", -1, 0},
        {"到着,快速,x", -1, 0},
        {"", -1, 0},
        {"到着,快速,x,中野", 0, 1}, // no ":": empty name, 0 minutes
        {"到着,,x,:3", 0, 1},
    };
    for (const Case& c : cases) {
        TArriveList a;
        EXPECT_EQ(a.ParseArriveLine(SJ(c.line)), c.result) << c.line;
        EXPECT_EQ(a.Count(), c.stations) << c.line;
    }
}

// SortAll sets RepMinutes and then orders stations by it. A 普通 time decides where there is one, so
// 遠い駅 takes 20 over the faster 15. A 普通 time of 0 does not count, and ゼロ駅 falls back to the 8 of
// 快速.
TEST(ArriveList, RepresentativeTimesAndOrder)
{
    TArriveList a;
    a.ParseArriveLine(SJ("到着,快速,x,遠い駅:15"));
    a.ParseArriveLine(SJ("到着,普通,x,遠い駅:20"));
    a.ParseArriveLine(SJ("到着,快速,x,近い駅:15"));
    a.ParseArriveLine(SJ("到着,快速,x,もっと近い駅:3"));
    a.ParseArriveLine(SJ("到着,普通,x,ゼロ駅:0"));
    a.ParseArriveLine(SJ("到着,快速,x,ゼロ駅:8"));
    // 普通 slower than one type and faster than another: the 普通 time still decides.
    a.ParseArriveLine(SJ("到着,快速,x,中の駅:10"));
    a.ParseArriveLine(SJ("到着,普通,x,中の駅:12"));
    a.ParseArriveLine(SJ("到着,普通各停,x,中の駅:11"));
    a.ParseArriveLine(SJ("到着,特急,x,中の駅:40"));
    a.SortAll();
    EXPECT_EQ(a.FindStation(SJ("中の駅"))->RepMinutes, 12);
    EXPECT_EQ(a.FindStation(SJ("遠い駅"))->RepMinutes, 20);
    EXPECT_EQ(a.FindStation(SJ("近い駅"))->RepMinutes, 15);
    EXPECT_EQ(a.FindStation(SJ("ゼロ駅"))->RepMinutes, 8);
    EXPECT_EQ(Names(a), SJ("もっと近い駅/ゼロ駅/中の駅/近い駅/遠い駅/"));
    // 普通 entries stand first.
    EXPECT_EQ(a.FindStation(SJ("遠い駅"))->Entries[0].TypeName, SJ("普通"));

    // A station without entries has no time to choose from and must still sort, with 0.
    TArriveList empty;
    empty.AddStation(SJ("駅"));
    empty.SortAll();
    EXPECT_EQ(empty[0].RepMinutes, 0);
}

// Merging adds the other list's mean as one sample, so a long record there does not outweigh this
// one. For 三鷹 the five samples sum to 79, and (79 - 30 - 10) / 3 = 13 is what b contributes. 中野
// becomes (10 + 20) / 2 = 15, which puts it behind 三鷹.
TEST(ArriveList, MergeAddsOneSampleOfEachMean)
{
    TArriveList a, b;
    a.ParseArriveLine(SJ("到着,快速,x,中野:10"));
    for (int m : {10, 12, 13, 30, 14}) a.ParseArriveLine(SJ("到着,快速,x,三鷹:") + std::to_string(m));
    b.ParseArriveLine(SJ("到着,快速,x,中野:20"));
    b.ParseArriveLine(SJ("到着,特快,x,立川:30"));
    for (int m : {10, 12, 13, 30, 14}) b.ParseArriveLine(SJ("到着,快速,x,三鷹:") + std::to_string(m));

    a.MergeFrom(b);
    const TKindData* mitaka = a.FindStation(SJ("三鷹"));
    ASSERT_NE(mitaka, nullptr);
    const TArriveData& rapid = mitaka->Entries[static_cast<size_t>(TArriveList::FindEntry(*mitaka, SJ("快速")))];
    EXPECT_EQ(rapid.Samples, 6);                // five read plus one mean (13) from b
    EXPECT_EQ(rapid.SumMinutes, 79 + 13);
    EXPECT_NE(a.FindStation(SJ("立川")), nullptr); // new station appended
    EXPECT_EQ(Names(a), SJ("三鷹/中野/立川/"));  // re-sorted: 13, 15, 30 minutes

    TArriveList copy;
    copy.Assign(a);
    const TKindData* m2 = copy.FindStation(SJ("三鷹"));
    const TArriveData& r2 = m2->Entries[static_cast<size_t>(TArriveList::FindEntry(*m2, SJ("快速")))];
    // Assign condenses in the same way: six samples become one, of (92 - 30 - 10) / 4 = 13
    // minutes.
    EXPECT_EQ(r2.Samples, 1);
    EXPECT_EQ(r2.SumMinutes, rapid.MeanMinutes());
}

TEST(ArriveList, KeepRenameNotesAndNames)
{
    TArriveList a;
    a.ParseArriveLine(SJ("到着,快速,x,中野:5,ＡＢ駅:9,三鷹:14"));
    // Full-width letters match whatever their case. The kept stations stay in the list's order,
    // not the argument's, and 立川, named but not present, is not created.
    a.KeepStations(SJ("三鷹,ａｂ駅,立川"));
    EXPECT_EQ(a.GetStationNamesText(), SJ("ＡＢ駅,三鷹,"));
    a.KeepStations("");
    EXPECT_EQ(a.Count(), 0);

    a.ParseArriveLine(SJ("到着,快速,x,中野:5,三鷹:14"));
    // Only the entry of that type is renamed; the terminal marker beside it keeps its name.
    a.RenameType(SJ("快速"), SJ("(中)快速"));
    EXPECT_EQ(a[0].Entries[0].TypeName, SJ("(中)快速"));
    EXPECT_EQ(a[0].Entries[1].TypeName, SJ("三鷹"));

    // Notes add up, one per line, and the minutes appear only when they are not 0. The unknown
    // station 国分寺 is ignored, not added, as the final list of names confirms.
    a.AddTransferNote(SJ("三鷹"), SJ("三鷹-立川.TBL"), 5);
    a.AddTransferNote(SJ("三鷹"), SJ("三鷹-東京.TBL"), 0);
    a.AddTransferNote(SJ("国分寺"), "x", 1);
    EXPECT_EQ(a.FindStation(SJ("三鷹"))->Notes, SJ(">三鷹-立川.TBL +5\r\n>三鷹-東京.TBL\r\n"));
    EXPECT_EQ(a.FindStation(SJ("中野"))->Notes, "");
    a.ClearNotes();
    EXPECT_EQ(a.FindStation(SJ("三鷹"))->Notes, "");

    // Indexes outside the list delete nothing; only the 0 removes a station, 中野.
    a.DeleteStation(5);
    a.DeleteStation(-1);
    a.DeleteStation(0);
    EXPECT_EQ(Names(a), SJ("三鷹/"));
}

// A line holds the name, the representative minutes, the notes in brackets with commas for line
// ends, then the entries as type, maximum, minimum, sum and samples. For a, 5 and 7 give 7:5:12:2
// and a representative time of 12 / 2 = 6, which the zero-minute markers do not pull down.
TEST(ArriveList, DumpText)
{
    TArriveList a;
    a.ParseArriveLine(SJ("到着,快速,x,a:5,b:14"));
    a.ParseArriveLine(SJ("到着,快速,x,a:7"));
    a.SortAll();
    a.AddTransferNote("b", SJ("三鷹-立川.TBL"), 5);
    a.AddTransferNote("b", "c", 0);
    EXPECT_EQ(a.GetDumpText(), SJ("--- 到着時刻 ---\r\n"
                                  "a:6:()-a:0:0:0:1-b:0:0:0:1-快速:7:5:12:2\r\n"
                                  "b:14:(>三鷹-立川.TBL +5,>c,)-b:0:0:0:1-快速:14:14:14:1\r\n"));
}
