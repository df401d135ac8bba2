// Merging two tables of one station, the line-name replace rules and the table edits.
#include "timetable/TableMerge.h"
#include "timetable/TimeTable.h"

#include "platform/Text.h"
#include "timetable/TimeText.h"

#include <gtest/gtest.h>

#include <string>

using platform::SJ;

namespace {

// One table: line, station, direction, time rows and legend entries (UTF-8, comma text).
std::string Table(const char* line, const char* station, const char* direction, const char* rows,
                  const char* legend, const char* extra = "")
{
    return SJ(std::string("時刻,") + line + "," + station + "," + direction + ",平日\n" + rows + "\n" + extra +
              "凡例," + legend + "\n");
}

// Table a (added first) and table b; Merge(a, b) merges the second into the first.
struct Pair {
    TTimeTable set;
    void Add(const std::string& text) { set.ParseText(text); }
    TDataItem& A() { return set.GetItem(0); }
    TDataItem& B() { return set.GetItem(1); }
};

// What FindNewMark gives b's train type mark of this text.
std::optional<TNewMark> NewTypeMark(Pair& p, const char* mark)
{
    const TMarkRec* m = p.B().Marks.FindMark(TMarkKind::Type, SJ(mark));
    EXPECT_NE(m, nullptr) << mark;
    return m ? FindNewMark(p.A(), p.B(), *m) : std::nullopt;
}

} // namespace

TEST(Merge, ItselfAndOutOfRangeChangeNothing)
{
    Pair p;
    p.Add(Table("中央線", "新宿", "八王子方面", "5,10", ""));
    const std::string before = p.set.GetDumpText(0);
    p.set.Merge(0, 0);
    p.set.Merge(0, 1);
    p.set.Merge(-1, 0);
    ASSERT_EQ(p.set.Count(), 1);
    EXPECT_EQ(p.set.GetDumpText(0), before);
}

TEST(Merge, DifferentStationsRaiseAndChangeNothing)
{
    Pair p;
    p.Add(Table("中央線", "新宿", "八王子方面", "5,10", ""));
    p.Add(Table("中央線", "新宿駅前", "八王子方面", "5,20", ""));
    const std::string a = p.set.GetDumpText(0), b = p.set.GetDumpText(1);
    try {
        p.set.Merge(0, 1);
        FAIL() << "no error";
    } catch (const EMergeError& e) {
        EXPECT_EQ(e.Message(), SJ("駅が違うから結合できましぇン！"));
    }
    ASSERT_EQ(p.set.Count(), 2);
    EXPECT_EQ(p.set.GetDumpText(0), a);
    EXPECT_EQ(p.set.GetDumpText(1), b);
}

TEST(Merge, DirectionsAndLinesAreJoined)
{
    struct Row {
        const char* aLine;
        const char* aDir;
        const char* bLine;
        const char* bDir;
        const char* line;
        const char* dir;
        const char* caption; // a's caption "新宿 direction line" after the merge
    };
    const Row rows[] = {
        {"中央線", "八王子方面", "中央線快速", "高尾方面(快速)", "中央線快速", "高尾・八王子(快速)方面",
         "新宿 高尾・八王子(快速)方面 中央線快速"},
        {"中央線", "東京・品川方面", "総武線", "品川方面", "中央線/総武線", "東京・品川方面",
         "新宿 東京・品川方面 中央線/総武線"},
        // Names once each, letter case ignored (the first form stays), sorted.
        {"中央線快速", "A(快速)方面", "中央線", "B(急行)・a方面", "中央線快速", "a・B(急行)(快速)方面",
         "新宿 a・B(急行)(快速)方面 中央線快速"},
        // One parenthesised part common to both stands once.
        {"ＪＲ京都線", "京都(快速)方面", "ＪＲ京都線", "大阪(快速)方面", "ＪＲ京都線", "京都・大阪(快速)方面",
         "新宿 京都・大阪(快速)方面 ＪＲ京都線"},
        // An empty line takes b's; an empty name is no part of the direction.
        {"", "(深夜)方面", "総武線", "東京方面", "総武線", "東京(深夜)方面", "新宿 東京(深夜)方面"},
    };
    for (const Row& r : rows) {
        Pair p;
        p.Add(Table(r.aLine, "新宿", r.aDir, "5,10", "", (std::string("件名,新宿 ") + r.aDir + " " + r.aLine + "\n").c_str()));
        p.Add(Table(r.bLine, "新宿", r.bDir, "6,10", ""));
        p.set.Merge(0, 1);
        ASSERT_EQ(p.set.Count(), 1);
        const TDataItem& t = p.A();
        EXPECT_EQ(t.Line, SJ(r.line)) << r.bLine;
        EXPECT_EQ(t.Direction, SJ(r.dir)) << r.bDir;
        EXPECT_EQ(t.Caption, SJ(r.caption)) << r.bDir;
        EXPECT_EQ(t.Times.Count(), 2);
    }
}

TEST(Merge, LineMarksTagEachSideOnce)
{
    Pair p;
    p.set.AddLineOnMerge = true;
    p.set.ReplaceList.Add(SJ("ＪＲ"));
    p.Add(Table("ＪＲ中央線", "新宿", "八王子方面", "5,10", ""));
    p.Add(Table("総武線", "新宿", "千葉方面", "5,20", ""));
    p.Add(Table("武蔵野線", "新宿", "府中方面", "5,30", ""));
    p.set.Merge(0, 1);
    TDataItem& t = p.A();
    const TMarkRec* chuo = t.Marks.FindMark(TMarkKind::Line, SJ("中"));
    const TMarkRec* sobu = t.Marks.FindMark(TMarkKind::Line, SJ("総"));
    ASSERT_NE(chuo, nullptr);
    ASSERT_NE(sobu, nullptr);
    EXPECT_EQ(chuo->Meanings, SJ("中央線"));
    EXPECT_EQ(sobu->Meanings, SJ("総武線"));
    ASSERT_EQ(t.Times.Count(), 2);
    EXPECT_TRUE(t.Times[0].Types.starts_with(SJ("[中]")));
    EXPECT_TRUE(t.Times[1].Types.starts_with(SJ("[総]")));
    // Merged again: the joined line is not tagged a second time; the new side is.
    p.set.Merge(0, 1);
    ASSERT_EQ(t.Times.Count(), 3);
    EXPECT_EQ(t.Times[0].Types, SJ("[中]"));
    EXPECT_TRUE(t.Times[2].Types.starts_with(SJ("[武]")));
    EXPECT_EQ(t.Line, SJ("ＪＲ中央線/総武線/武蔵野線"));
    // The line letters reach the departures of the output.
    const std::string body = p.set.GetBodyText(0);
    EXPECT_NE(body.find(SJ("中央線;中")), std::string::npos);
}

TEST(Merge, TwoLinesNeverShareALineMark)
{
    struct Row {
        const char* aLine;
        const char* bLine;
        const char* aTag; // the line marks, as the departures carry them
        const char* bTag;
    };
    const Row rows[] = {
        {"中央線", "中央線快速", "[央]", "[中]"}, // b, tagged first, takes 中
        {"東", "東西線", "[東2]", "[東]"},        // every character taken: a number
        {"中央線", "中央線", "[中]", "[中]"},     // one line, one mark
    };
    for (const Row& r : rows) {
        Pair p;
        p.set.AddLineOnMerge = true;
        p.Add(Table(r.aLine, "新宿", "八王子方面", "5,10", ""));
        p.Add(Table(r.bLine, "新宿", "高尾方面", "5,20", ""));
        p.set.Merge(0, 1);
        const TDataItem& t = p.A();
        ASSERT_EQ(t.Times.Count(), 2) << r.bLine;
        EXPECT_TRUE(t.Times[0].Types.starts_with(SJ(r.aTag))) << platform::SjisToUtf8(t.Times[0].Types);
        EXPECT_TRUE(t.Times[1].Types.starts_with(SJ(r.bTag))) << platform::SjisToUtf8(t.Times[1].Types);
        for (int i = 0; i < t.Marks.Count(); ++i) {
            if (t.Marks[i].Kind == TMarkKind::Line) {
                EXPECT_FALSE(timetext::Contains(t.Marks[i].Meanings, "|")) << platform::SjisToUtf8(t.Marks[i].Meanings);
            }
        }
    }
    // Merged again with a third line: a's own mark is its line's, the new line another.
    Pair p;
    p.set.AddLineOnMerge = true;
    p.Add(Table("中央線", "新宿", "八王子方面", "5,10", ""));
    p.Add(Table("中央線", "新宿", "東京方面", "5,20", ""));
    p.Add(Table("中央総武線", "新宿", "千葉方面", "5,30", ""));
    p.set.Merge(0, 1);
    p.set.Merge(0, 1);
    const TDataItem& t = p.A();
    ASSERT_EQ(t.Times.Count(), 3);
    EXPECT_EQ(t.Times[0].Types, SJ("[中]"));
    EXPECT_EQ(t.Times[1].Types, SJ("[中]<普通>"));
    EXPECT_TRUE(t.Times[2].Types.starts_with(SJ("[央]")));
    EXPECT_EQ(t.Marks.FindMark(TMarkKind::Line, SJ("中"))->Meanings, SJ("中央線"));
    EXPECT_EQ(t.Marks.FindMark(TMarkKind::Line, SJ("央"))->Meanings, SJ("中央総武線"));
}

TEST(Merge, TheSecondLineMarkIsMadeAgainstBothTablesMarks)
{
    // b's 中野行 was written with the abbreviation 中: a's line, tagged second, passes it over.
    Pair p;
    p.set.AddLineOnMerge = true;
    p.Add(Table("中央線", "新宿", "八王子方面", "5,10", ""));
    p.Add(Table("総武線", "新宿", "中野方面", "5,中20", "{中}－中野行"));
    p.set.GetBodyText(1);
    ASSERT_EQ(p.B().Marks.FindMark(TMarkKind::Dest, SJ("中"))->Abbr, SJ("中"));
    p.set.Merge(0, 1);
    const TDataItem& t = p.A();
    ASSERT_EQ(t.Times.Count(), 2);
    EXPECT_TRUE(t.Times[0].Types.starts_with(SJ("[央]"))) << platform::SjisToUtf8(t.Times[0].Types);
    EXPECT_TRUE(t.Times[1].Types.starts_with(SJ("[総]"))) << platform::SjisToUtf8(t.Times[1].Types);
}

TEST(Merge, LineMarksOfTheSameTextButOtherLinesStayApart)
{
    // Both sites mark a line 中: b's mark takes its line's name, its trains follow.
    Pair p;
    p.Add(Table("中央線", "新宿", "八王子方面", "5,中10", "!中－中央線"));
    p.Add(Table("中野線", "新宿", "中野方面", "5,中20", "!中－中野線"));
    p.set.Merge(0, 1);
    const TDataItem& t = p.A();
    ASSERT_NE(t.Marks.FindMark(TMarkKind::Line, SJ("中")), nullptr);
    EXPECT_EQ(t.Marks.FindMark(TMarkKind::Line, SJ("中"))->Meanings, SJ("中央線"));
    ASSERT_NE(t.Marks.FindMark(TMarkKind::Line, SJ("中野線")), nullptr);
    EXPECT_EQ(t.Marks.FindMark(TMarkKind::Line, SJ("中野線"))->Meanings, SJ("中野線"));
    ASSERT_EQ(t.Times.Count(), 2);
    EXPECT_EQ(t.Times[0].Types, SJ("[中]"));
    EXPECT_TRUE(t.Times[1].Types.starts_with(SJ("[中野線]"))) << platform::SjisToUtf8(t.Times[1].Types);
    // The same line under one mark in both stays one mark.
    Pair q;
    q.Add(Table("中央線", "新宿", "八王子方面", "5,中10", "!中－中央線"));
    q.Add(Table("中央線", "新宿", "東京方面", "5,中20", "!中－中央線"));
    q.set.Merge(0, 1);
    EXPECT_EQ(q.A().Marks.FindMark(TMarkKind::Line, SJ("中央線")), nullptr);
    EXPECT_TRUE(q.A().Times[1].Types.starts_with(SJ("[中]")));
}

TEST(Merge, LineNameGoesInFrontOfTrainTypes)
{
    Pair p;
    p.set.AddLineToKinds = true;
    p.Add(Table("中央線", "新宿", "八王子方面", "5,快10", "#快－快速", "到着,快速,x,三鷹:10\n"));
    p.Add(Table("総武線", "新宿", "千葉方面", "5,快20", "#快－快速", "到着,快速,x,三鷹:15\n"));
    p.set.Merge(0, 1);
    TDataItem& t = p.A();
    const TMarkRec* chuo = t.Marks.FindMark(TMarkKind::Type, SJ("中央線快"));
    const TMarkRec* sobu = t.Marks.FindMark(TMarkKind::Type, SJ("総武線快"));
    ASSERT_NE(chuo, nullptr);
    ASSERT_NE(sobu, nullptr);
    EXPECT_EQ(chuo->Meanings, SJ("中央線快速"));
    EXPECT_EQ(sobu->Meanings, SJ("総武線快速"));
    ASSERT_EQ(t.Times.Count(), 2);
    EXPECT_EQ(t.Times[0].Types, SJ("<中央線快>"));
    EXPECT_EQ(t.Times[1].Types, SJ("<総武線快>"));
    const TKindData* mitaka = t.Arrivals.FindStation(SJ("三鷹"));
    ASSERT_NE(mitaka, nullptr);
    EXPECT_GE(TArriveList::FindEntry(*mitaka, SJ("中央線快速")), 0);
    EXPECT_GE(TArriveList::FindEntry(*mitaka, SJ("総武線快速")), 0);
}

TEST(Merge, DestinationMarks)
{
    struct Row {
        const char* aLegend;
        const char* bLegend;
        const char* bRows;
        const char* bDests;  // b's departure after the merge
        int destMarks;       // destination marks of the merged legend
        const char* bLetter; // what b's departure is written with
    };
    const Row rows[] = {
        // Same mark, another place: b's mark becomes its meaning.
        {"{東}－東京行", "{東}－東金行", "6,東10", "{東金行}", 2, "b10"},
        // Another mark, same place: b takes a's mark.
        {"{東}－東京行", "{と}－東京行", "6,と10", "{東}", 1, "a10"},
        // Whole meanings texts with "|" or a blank are the same place, as the legends see them.
        {"{東}－東京行,{東}－品川行", "{東}－東京行,{東}－品川行", "6,東10", "{東}", 1, "a10"},
        {"\"{東}－東京 行\"", "\"{東}－東京 行\"", "6,東10", "{東}", 1, "a10"},
        {"\"{東}－東京 行\"", "\"{と}－東京 行\"", "6,と10", "{東}", 1, "a10"},
        // No destination: the meaning of b's default mark, which keeps its letter.
        {"{東}－東京行", "{無}－当駅止", "6,10", "{当駅止}", 2, "b10"},
        {"{東}－東京行,{無印}－東京行", "{無印}－東京行", "6,10", "{無印}", 2, "a10"},
        {"{東}－東京行,{無印}－高尾行", "{無印}－千葉行", "6,10", "{千葉行}", 3, "b10"},
        {"{東}－東京行", "", "6,10", "{無印}", 1, "10"},
    };
    for (const Row& r : rows) {
        Pair p;
        p.Add(Table("中央線", "新宿", "八王子方面", "5,東10", r.aLegend));
        p.Add(Table("中央線", "新宿", "高尾方面", r.bRows, r.bLegend));
        p.set.Merge(0, 1);
        const TDataItem& t = p.A();
        ASSERT_EQ(t.Times.Count(), 2) << r.bLegend;
        EXPECT_EQ(t.Times[1].Dests, SJ(r.bDests)) << r.bLegend;
        int dests = 0;
        for (int i = 0; i < t.Marks.Count(); ++i) dests += t.Marks[i].Kind == TMarkKind::Dest;
        EXPECT_EQ(dests, r.destMarks) << r.bLegend;
        const std::string body = p.set.GetBodyText(0);
        EXPECT_TRUE(body.ends_with(std::string("\r\n6: ") + r.bLetter)) << platform::SjisToUtf8(body);
    }
}

TEST(Merge, TrainTypesWithArrivalsKeepTheirStatisticsApart)
{
    struct Row {
        const char* bLine;
        const char* mark;     // b's 快 after the merge
        const char* meanings; // and its meanings
    };
    const Row rows[] = {
        {"中央線", "(中)快", "(中)快速"},
        {"ＪＲ中央線", "(中)快", "(中)快速"},     // full-width letters are passed over
        {"JR", "(R)快", "(R)快速"},               // no kana or kanji: the last character
        {"線", "快", "快速"},                     // one character: left as it is
        {"あいの風線", "(あ)快", "(あ)快速"},     // hiragana from あ
        {"亜細亜線", "(亜)快", "(亜)快速"},       // kanji from 亜, the first of them
        {"ＪＲアクア線", "(ア)快", "(ア)快速"},   // katakana
    };
    for (const Row& r : rows) {
        Pair p;
        p.Add(Table("総武線", "新宿", "千葉方面", "5,快10", "#快－快速", "到着,快速,x,三鷹:10\n"));
        p.Add(Table(r.bLine, "新宿", "高尾方面", "5,快20", "#快－快速", "到着,快速,x,三鷹:20\n"));
        const std::optional<TNewMark> found = NewTypeMark(p, "快");
        EXPECT_EQ(found ? found->MarkText : SJ("快"), SJ(r.mark)) << r.bLine;
        EXPECT_EQ(found ? found->Meanings : SJ("快速"), SJ(r.meanings)) << r.bLine;
        p.set.Merge(0, 1);
        const TDataItem& t = p.A();
        const TKindData* mitaka = t.Arrivals.FindStation(SJ("三鷹"));
        ASSERT_NE(mitaka, nullptr);
        const int own = TArriveList::FindEntry(*mitaka, SJ(r.meanings));
        ASSERT_GE(own, 0) << r.bLine;
        const bool apart = std::string(r.meanings) != "快速";
        EXPECT_EQ(mitaka->Entries[static_cast<size_t>(own)].MeanMinutes(), apart ? 20 : 15) << r.bLine;
        // Apart in the legend too: b's type is a mark of its own, and its train carries it.
        const TMarkRec* mark = t.Marks.FindMark(TMarkKind::Type, SJ(r.mark));
        ASSERT_NE(mark, nullptr) << r.bLine;
        EXPECT_EQ(mark->Meanings, apart ? SJ(r.meanings) : SJ("快速")) << r.bLine;
        ASSERT_EQ(t.Times.Count(), 2);
        EXPECT_EQ(t.Times[0].Types, SJ("<快>"));
        EXPECT_EQ(t.Times[1].Types, SJ(std::string("<") + r.mark + ">")) << r.bLine;
    }
}

TEST(Merge, OneTableWithArrivalsIsEnoughToKeepTypesApart)
{
    for (bool arrivalsInA : {true, false}) {
        Pair p;
        const char* arrival = "到着,快速,x,三鷹:10\n";
        p.Add(Table("総武線", "新宿", "千葉方面", "5,快10", "#快－快速", arrivalsInA ? arrival : ""));
        p.Add(Table("中央線", "新宿", "高尾方面", "5,快20", "#快－快速", arrivalsInA ? "" : arrival));
        p.set.Merge(0, 1);
        const TDataItem& t = p.A();
        const TMarkRec* own = t.Marks.FindMark(TMarkKind::Type, SJ("(中)快"));
        ASSERT_NE(own, nullptr) << arrivalsInA;
        EXPECT_EQ(own->Meanings, SJ("(中)快速"));
        EXPECT_EQ(t.Marks.FindMark(TMarkKind::Type, SJ("快"))->Meanings, SJ("快速"));
        const TKindData* mitaka = t.Arrivals.FindStation(SJ("三鷹"));
        ASSERT_NE(mitaka, nullptr);
        EXPECT_GE(TArriveList::FindEntry(*mitaka, SJ(arrivalsInA ? "快速" : "(中)快速")), 0);
        EXPECT_LT(TArriveList::FindEntry(*mitaka, SJ(arrivalsInA ? "(中)快速" : "快速")), 0);
    }
    // Without arrival statistics the two types share one mark.
    Pair q;
    q.Add(Table("総武線", "新宿", "千葉方面", "5,快10", "#快－快速"));
    q.Add(Table("中央線", "新宿", "高尾方面", "5,快20", "#快－快速"));
    q.set.Merge(0, 1);
    EXPECT_EQ(q.A().Marks.FindMark(TMarkKind::Type, SJ("(中)快")), nullptr);
}

TEST(Merge, PlainMarksKeptApartKeepTheirText)
{
    // b's plain ◇ means a's type 快速: it takes new meanings, but its text stays, so that
    // b's ◇◆ is still read as the mark it is.
    Pair p;
    p.Add(Table("総武線", "新宿", "千葉方面", "5,快10", "#快－快速", "到着,快速,x,三鷹:10\n"));
    p.Add(Table("中央線", "新宿", "高尾方面", "5,◇20,◇◆30", "◇－快速,◇◆－区間快速"));
    p.set.Merge(0, 1);
    const TDataItem& t = p.A();
    const TMarkRec* plain = t.Marks.FindMark(TMarkKind::Plain, SJ("◇"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->Meanings, SJ("(中)快速"));
    ASSERT_EQ(t.Times.Count(), 3);
    EXPECT_EQ(t.Times[1].Types, SJ("◇<(中)普通>"));
    EXPECT_EQ(t.Times[2].Types, SJ("◇◆<(中)普通>"));
    const std::string body = p.set.GetBodyText(0);
    const auto letter = [&](TMarkKind kind, const char* mark) {
        return std::string(1, t.Marks.FindMark(kind, SJ(mark))->Letter);
    };
    const std::string local = letter(TMarkKind::Type, "(中)普通");
    EXPECT_TRUE(body.ends_with(" " + letter(TMarkKind::Plain, "◇") + local + "20 " +
                               letter(TMarkKind::Plain, "◇◆") + local + "30"))
        << platform::SjisToUtf8(body);
}

TEST(Merge, NumberedWhenThePrefixesAreTaken)
{
    Pair p;
    p.Add(Table("総武線", "新宿", "千葉方面", "5,快10", "#快－快速,#(中)快－(中)快速,#(中央)快－(中央)快速",
                "到着,快速,x,三鷹:10\n"));
    p.Add(Table("中央線", "新宿", "高尾方面", "5,快20", "#快－快速"));
    const std::optional<TNewMark> found = NewTypeMark(p, "快");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->MarkText, SJ("快1"));
    EXPECT_EQ(found->Meanings, SJ("快速1"));
}

TEST(Merge, NewMarkTextIsNeverOneOfBsOwn)
{
    // b, itself merged before, has a (中)快 of another table: its 快 takes (中央)快.
    Pair p;
    p.Add(Table("総武線", "新宿", "千葉方面", "5,快10", "#快－快速", "到着,快速,x,三鷹:10\n"));
    p.Add(Table("中央線", "新宿", "高尾方面", "5,快20,(中)快30", "#快－快速,#(中)快－(中)快速急行"));
    const std::optional<TNewMark> found = NewTypeMark(p, "快");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->MarkText, SJ("(中央)快"));
    p.set.Merge(0, 1);
    const TDataItem& t = p.A();
    ASSERT_EQ(t.Times.Count(), 3);
    EXPECT_EQ(t.Times[1].Types, SJ("<(中央)快>"));
    EXPECT_EQ(t.Times[2].Types, SJ("<(中)快>"));
    EXPECT_EQ(t.Marks.FindMark(TMarkKind::Type, SJ("(中)快"))->Meanings, SJ("(中)快速急行"));
}

TEST(ReplaceLine, RulesInOrder)
{
    struct Row {
        std::vector<const char*> rules;
        const char* line;
        const char* result;
    };
    const std::vector<Row> rows = {
        {{"ＪＲ"}, "ＪＲ中央線", "中央線"},
        {{"ＪＲ"}, "中央線ＪＲＪＲ", "中央線ＪＲ"},
        {{"ＪＲ"}, "ＪＲ", "ＪＲ"},
        {{"東日本=ＪＲ"}, "ＪＲ線", "東日本線"},
        {{"ＪＲ", "線"}, "ＪＲ中央線", "中央"},
        {{"\\(*\\)"}, "中央線(快速)", "中央線"},
        {{"x=a b"}, "a bc", "a bc"},
        {{""}, "中央線", "中央線"},
    };
    for (const Row& r : rows) {
        TTimeTable set;
        for (const char* rule : r.rules) set.ReplaceList.Add(SJ(rule));
        EXPECT_EQ(set.ReplaceLine(SJ(r.line)), SJ(r.result)) << r.line;
    }
}

TEST(Edits, MarksArrivalsAndMoves)
{
    TTimeTable set;
    set.ParseText(Table("中央線", "新宿", "八王子方面", "5,10,東20,快30", "{東}－東京行,{無印}－高尾行,#快－快速",
                        "到着,快速,x,中野:5,三鷹:10,立川:20\n"));
    TDataItem& t = set.GetItem(0);
    const auto markIndex = [&](const char* text) {
        for (int i = 0; i < t.Marks.Count(); ++i)
            if (t.Marks[i].MarkText == SJ(text)) return i;
        return -1;
    };
    // {無印} stands for every departure without a destination.
    set.DeleteMarkAndTimes(0, markIndex("無印"));
    ASSERT_EQ(t.Times.Count(), 1);
    EXPECT_EQ(t.Times[0].Dests, SJ("{東}"));
    EXPECT_EQ(markIndex("無印"), -1);
    set.DropUnusedMarks(0);
    EXPECT_EQ(t.Marks.Count(), 2); // 東 and the default type 普通 stand for the one left
    set.DeleteMark(0, 99);
    set.DeleteMark(5, 0);
    EXPECT_EQ(t.Marks.Count(), 2);

    ASSERT_EQ(t.Arrivals.Count(), 3);
    EXPECT_EQ(set.MoveArrival(0, -5, 100), 2);
    EXPECT_EQ(set.GetArriveStations(0), SJ("三鷹,立川,中野,"));
    EXPECT_EQ(set.MoveArrival(0, 2, 0), 0);
    EXPECT_EQ(set.GetArriveStations(0), SJ("中野,三鷹,立川,"));
    set.DeleteArrival(0, 7);
    set.DeleteArrival(0, 1);
    EXPECT_EQ(set.GetArriveStations(0), SJ("中野,立川,"));
    set.DeleteArrival(0, 0);
    set.DeleteArrival(0, 0);
    EXPECT_EQ(set.MoveArrival(0, 0, 1), -1);
    EXPECT_EQ(set.MoveArrival(3, 0, 1), -1);
}

TEST(Merge, DestinationOfTheSameMarkEndsTheSearch)
{
    Pair p;
    // a's destination 快 comes before its train type of the same meaning: the search ends there.
    p.Add(Table("総武線", "新宿", "千葉方面", "5,10", "{快}－快速行,#急－快速", "到着,快速,x,三鷹:10\n"));
    p.Add(Table("中央線", "新宿", "高尾方面", "5,快20", "#快－快速"));
    EXPECT_EQ(NewTypeMark(p, "快"), std::nullopt);
    // Without that destination the same type is renamed.
    Pair q;
    q.Add(Table("総武線", "新宿", "千葉方面", "5,10", "#急－快速", "到着,快速,x,三鷹:10\n"));
    q.Add(Table("中央線", "新宿", "高尾方面", "5,快20", "#快－快速"));
    const std::optional<TNewMark> found = NewTypeMark(q, "快");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Meanings, SJ("(中)快速"));
}

TEST(Merge, LineMarkOfANameWithABlankKeepsTheWholeName)
{
    Pair p;
    p.set.AddLineOnMerge = true;
    p.Add(Table("中央線", "新宿", "八王子方面", "5,10", ""));
    p.Add(Table("\"東京 メトロ\"", "新宿", "池袋方面", "5,20", ""));
    p.set.Merge(0, 1);
    const TMarkRec* metro = p.A().Marks.FindMark(TMarkKind::Line, SJ("東"));
    ASSERT_NE(metro, nullptr);
    EXPECT_EQ(metro->Meanings, SJ("東京 メトロ"));
}
