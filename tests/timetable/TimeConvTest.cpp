// Reading intermediate timetable texts: line kinds, table fields, map links, keeping and
// re-reading sources.
#include "timetable/TimeConv.h"
#include "timetable/TimeTable.h"

#include "platform/Text.h"

#include "timetable/MarkItem.h"
#include "timetable/TimeItem.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using platform::SJ;

namespace {

// A text of one table with the given lines between its head and its legend (UTF-8, LF).
std::string Table(const std::string& body, const char* station = "新宿駅")
{
    // The legend is appended straight after the body, so a non-empty body must end its last line
    // with "\n" itself, or 凡例 would run on from that line and the table would never close.
    return SJ(std::string("時刻,中央線,") + station + ",八王子方面,平日\n" + body + "凡例,#快－快速\n");
}

const TDataItem& OnlyTable(TTimeTable& set)
{
    // A fatal ASSERT cannot be used in a function that returns a value, so a wrong count is
    // recorded here and the call goes on. The returned reference belongs to the set, so read it
    // before the set is changed or destroyed.
    EXPECT_EQ(set.Count(), 1);
    return set.GetItem(0);
}

} // namespace

TEST(ClassifyLine, KeywordsFirstThenTimeRows)
{
    struct Row {
        const char* line;
        TTextLine kind;
    };
    // A keyword counts only with its comma and in its exact case: "サイト" alone and "mapion,x" are
    // Other. A time row needs digits followed directly by a comma or blank, so "12," is one while
    // "5" and "5a,10" are not.
    const Row rows[] = {
        {"サイト,東", TTextLine::Site},     {"凡例,", TTextLine::Legend},
        {"時刻,a,b,c,平日", TTextLine::Head}, {"件名,x", TTextLine::Caption},
        {"メモ,x", TTextLine::Memo},        {"地図,http://a/", TTextLine::Map},
        {"Mapion,x", TTextLine::Mapion},    {"Mapfan,x", TTextLine::Mapfan},
        {"到着,快速,x,a:1", TTextLine::Arrival}, {"-----", TTextLine::Separator},
        {"5,10", TTextLine::TimeRow},       {"05 10 20", TTextLine::TimeRow},
        {"12,", TTextLine::TimeRow},        {"5", TTextLine::Other},
        {"5a,10", TTextLine::Other},        {"a5,10", TTextLine::Other},
        {"サイト", TTextLine::Other},        {"mapion,x", TTextLine::Other},
        {"時刻：a", TTextLine::Other},
    };
    for (const Row& r : rows) EXPECT_EQ(ClassifyLine(SJ(r.line)), r.kind) << r.line;
}

TEST(IsHttpUrl, SchemeHostAndSlash)
{
    struct Row {
        const char* text;
        bool ok;
    };
    const Row rows[] = {
        {"http://map.example.jp/x", true}, {"https://a/", true},   {" http ://a/", true},
        {"http://map.example.jp", false},  {"ftp://a/b", false},    {"HTTP://a/b", false},
        {"://a/b", false},                 {"http:///b", false},    {"http:// /b", false},
        {"mailto:a@b", false},             {"", false},
    };
    for (const Row& r : rows) EXPECT_EQ(IsHttpUrl(r.text), r.ok) << r.text;
}

TEST(ParseText, TableFields)
{
    TTimeTable set;
    set.ParseText(Table("件名,A,B 　C\nメモ, 一行 目 \nメモ,二行目\n地図,http://map.example.jp/a\n5,10\n"));
    const TDataItem& t = OnlyTable(set);
    EXPECT_EQ(t.Caption, "A,B " + SJ("　C")); // the rest of the line, not split
    // Repeated memo lines are joined with CRLF. Blanks at the ends of a line go, the one inside
    // stays.
    EXPECT_EQ(t.Memo, SJ("一行 目\r\n二行目"));
    // The text has no サイト line and the set is new, so the name falls back to 不明.
    EXPECT_EQ(t.SiteName, SJ("不明"));
    EXPECT_EQ(t.Line, SJ("中央線"));
    // The station loses its closing 駅, while the title below is built with the station as the head
    // wrote it.
    EXPECT_EQ(t.Station, SJ("新宿"));
    EXPECT_EQ(t.Direction, SJ("八王子方面"));
    EXPECT_EQ(t.Title, SJ("新宿駅 八王子方面"));
    EXPECT_EQ(t.MapUrl, "http://map.example.jp/a");
    // The legend from Table() lists only 快, so the 普通 mark must have been added by the reading
    // itself.
    EXPECT_NE(t.Marks.FindMark(TMarkKind::Type, SJ("普通")), nullptr);
}

TEST(ParseText, MapLinks)
{
    struct Row {
        const char* line;
        const char* url;
    };
    // For Mapion and Mapfan lines the bracketed part of the name is dropped and the rest is
    // percent-encoded from its EUC-JP bytes: 新宿（東京都） leaves 新宿, which is BF B7 BD C9. Quotes
    // around a name are not part of it, and a blank becomes %20.
    const Row rows[] = {
        {"地図,https://map.example.jp/a?b=1", "https://map.example.jp/a?b=1"},
        {"地図,ftp://map.example.jp/a", ""},
        {"地図,http://map.example.jp", ""},
        {"Mapion,新宿（東京都）", "http://mapion.test/s?q=%BF%B7%BD%C9"},
        {"Mapion,新宿(東京都)", "http://mapion.test/s?q=%BF%B7%BD%C9"},
        {"Mapfan,北口＜本線＞", "http://mapfan.test/%CB%CC%B8%FD"},
        {"Mapfan,\"A B\"", "http://mapfan.test/A%20B"},
    };
    for (const Row& r : rows) {
        TTimeTable set;
        set.MapionPrefix = "http://mapion.test/s?q=";
        set.MapfanPrefix = "http://mapfan.test/";
        // A valid address comes first in each case, so an expected "" proves that a later unusable
        // 地図 line clears the old address instead of leaving it in place.
        set.ParseText(Table(std::string("地図,http://old.example.jp/\n") + r.line + "\n"));
        EXPECT_EQ(set.GetMapUrl(0), r.url) << r.line;
    }
}

TEST(ParseText, OnlyClosedTablesAreAdded)
{
    TTimeTable set;
    set.ParseText(SJ("時刻,線,東,方面,平日\n5,10\nメモ,読まれる\n----\n凡例,\n"
                     "時刻,線,西,方面,平日\n5,10\n"));
    ASSERT_EQ(set.Count(), 1);
    EXPECT_EQ(set.GetItem(0).Station, SJ("東"));
    // The next read starts clean: the unclosed table's rows are not carried over.
    set.ParseText(SJ("時刻,線,南,方面,平日\n凡例,\n"));
    // ParseText adds to the tables already in the set, hence two after the second read.
    ASSERT_EQ(set.Count(), 2);
    EXPECT_EQ(set.GetItem(1).Times.Count(), 0);
}

TEST(ParseText, SiteLinesNameTheTablesClosedAfterThem)
{
    TTimeTable set;
    // The first サイト line stands after the head of its table and still names it, because the name
    // is taken when 凡例 closes the table. It then holds until the next サイト line, of which only the
    // first field counts.
    set.ParseText(SJ("時刻,線,東,方面,平日\nサイト,\"駅 ガイド\"\n凡例,\n時刻,線,西,方面,平日\n凡例,\n"
                     "サイト,別,無視\n時刻,線,南,方面,平日\n凡例,\n"));
    ASSERT_EQ(set.Count(), 3);
    EXPECT_EQ(set.GetItem(0).SiteName, SJ("駅 ガイド"));
    EXPECT_EQ(set.GetItem(1).SiteName, SJ("駅 ガイド"));
    EXPECT_EQ(set.GetItem(2).SiteName, SJ("別"));
}

TEST(ParseText, TwoDayTextsUnderOneKeyGiveOneTable)
{
    TTimeTable set;
    // The text mixes LF, CRLF and bare CR, and all three must end a line. Line, station and
    // direction agree in both heads, so only the day text differs.
    set.ParseText(SJ("時刻,線,東,方面,平日\n5,10,快20\n凡例,#快－快速\r\n"
                     "時刻,線,東,方面,土休日\r5,10,30\r凡例,{快}－快速\r\n"));
    const TDataItem& t = OnlyTable(set);
    ASSERT_EQ(t.Times.Count(), 3);
    // 5:10 is in both day texts, so its masks are joined: 0xF8 | 0x07 = 0xFF. 5:20 and 5:30 each
    // occur in one text and keep that text's mask.
    EXPECT_EQ(t.Times[0].Mask, 0xFF);
    EXPECT_EQ(t.Times[1].Mask, 0xF8);
    EXPECT_EQ(t.Times[2].Mask, 0x07);
    // 快 was resolved under its own block's legend, as a type. The second legend's {快} is a
    // destination and joins the marks without changing this departure.
    EXPECT_EQ(t.Times[1].Types, SJ("<快>"));
    EXPECT_NE(t.Marks.FindMark(TMarkKind::Dest, SJ("快")), nullptr);
}

TEST(AddSource, SiteLineSurvivesBlanksAndCommas)
{
    struct Row {
        const char* siteInfo;
        const char* head;
        const char* site;
    };
    // A name holding a blank or comma has to be quoted again in the サイト line, or reading it back
    // would cut it short. An empty site info gives an empty name, not 不明.
    const Row rows[] = {
        {"テスト,0", "サイト,テスト\r\n", "テスト"},
        {"\"東京 メトロ,本線\",0", "サイト,\"東京 メトロ,本線\"\r\n", "東京 メトロ,本線"},
        {"", "サイト,\r\n", ""},
    };
    for (const Row& r : rows) {
        TTimeTable set;
        set.SetSiteInfo(SJ(r.siteInfo));
        set.AddSource(Table("5,10\n"));
        ASSERT_EQ(set.Sources.Count(), 1);
        EXPECT_TRUE(set.Sources.Get(0).starts_with(SJ(r.head))) << r.siteInfo;
        // AddSource reads the text as well as keeping it, so the table is there without a call to
        // Rebuild.
        EXPECT_EQ(OnlyTable(set).SiteName, SJ(r.site)) << r.siteInfo;
    }
}

TEST(AddSource, SiteFlagsFromTheSiteInfo)
{
    TTimeTable set;
    // 19 is 16 + 2 + 1 and sets all three flags; 2 alone sets only the middle one. The second half
    // also shows that flags set earlier are cleared, not added to.
    set.SetSiteInfo(SJ("テスト,19"));
    set.AddSource(Table(""));
    EXPECT_EQ(set.SiteFlags, (std::array<bool, 3>{true, true, true}));
    set.SetSiteInfo(SJ("テスト,2"));
    set.AddSource(Table(""));
    EXPECT_EQ(set.SiteFlags, (std::array<bool, 3>{false, true, false}));
}

TEST(AddSource, SameTextIsKeptOnceAndMergedAgain)
{
    TTimeTable set;
    const std::string text = Table("5,10,快20\n到着,快速,x,中野:4,三鷹:10\n");
    set.AddSource(text);
    set.AddSource(text);
    EXPECT_EQ(set.Sources.Count(), 1);
    const TDataItem& t = OnlyTable(set);
    // The second reading merges into the same table, where equal departures fall together. Arrival
    // samples do add up, so 三鷹 has two samples from a single kept source.
    EXPECT_EQ(t.Times.Count(), 2);
    const TKindData* mitaka = t.Arrivals.FindStation(SJ("三鷹"));
    ASSERT_NE(mitaka, nullptr);
    EXPECT_EQ(mitaka->Entries[static_cast<size_t>(TArriveList::FindEntry(*mitaka, SJ("快速")))].Samples, 2);
}

TEST(AddSource, AnEarlierTextIsFoundAmongManyAndAfterTheListChangedFromOutside)
{
    TTimeTable set;
    const auto text = [](int i) { return SJ("時刻,本線,駅" + std::to_string(i) + ",方面,平日\n5,10\n凡例,\n"); };
    for (int i = 0; i < 300; ++i) set.AddSource(text(i));
    set.AddSource(text(150));
    EXPECT_EQ(set.Sources.Count(), 300);
    // As a failed item leaves it: its text taken off the end, another put there.
    set.Sources.Delete(299);
    // Taking one text off and adding another leaves the count at 300, so a lookup that noticed
    // changes by the count alone would still believe text(299) is present.
    set.Sources.Add(set.Sources.Get(0) + "x");
    set.AddSource(text(299));
    EXPECT_EQ(set.Sources.Count(), 301);
    set.AddSource(text(299));
    set.AddSource(text(7));
    EXPECT_EQ(set.Sources.Count(), 301);
    // Clearing the sources leaves the tables alone. text(7) is kept as new, yet its table merges
    // into the existing one, so the set still has 300 tables.
    set.Sources.Clear();
    set.AddSource(text(7));
    EXPECT_EQ(set.Sources.Count(), 1);
    ASSERT_EQ(set.Count(), 300);
}

TEST(AddSource, TextsDifferingInCaseAreTwoSources)
{
    TTimeTable set;
    set.AddSource(SJ("時刻,abc,東,方面,平日\n5,10\n凡例,\n"));
    set.AddSource(SJ("時刻,ABC,東,方面,平日\n5,10\n凡例,\n"));
    EXPECT_EQ(set.Sources.Count(), 2);
    set.Rebuild();
    ASSERT_EQ(set.Count(), 2);
    // Descending order by plain bytes would put abc first, since 'a' is 0x61 and 'A' is 0x41; the
    // expected order has ABC first.
    EXPECT_EQ(set.GetItemText(0, 3) + set.GetItemText(1, 3), "ABCabc"); // keys sorted descending
}

TEST(Rebuild, UndoesMergesAndEditsAndSorts)
{
    TTimeTable set;
    set.AddSource(SJ("時刻,A線,東,B方面,平日\n5,10\n凡例,\n"));
    set.AddSource(SJ("時刻,B線,東,A方面,平日\n6,10\n凡例,\n"));
    set.Merge(0, 1);
    set.DeleteMark(0, 0);
    ASSERT_EQ(set.Count(), 1);
    // Rebuild reads the tables anew from the kept sources, so the merge and the deleted mark both
    // vanish.
    set.Rebuild();
    ASSERT_EQ(set.Count(), 2);
    // The directions run opposite to the line names, so B線 coming first shows that the line name
    // ranks before the direction.
    EXPECT_EQ(set.GetItemText(0, 3), SJ("B線"));
    EXPECT_EQ(set.GetItemText(1, 3), SJ("A線"));
    // The legend is empty, so this one mark is the one the reading adds, back again after
    // DeleteMark.
    EXPECT_EQ(set.GetItem(1).Marks.Count(), 1);
    EXPECT_EQ(set.GetItem(1).Times.Count(), 1);
}

namespace {

// Each departure becomes one string in list order, so comparing two results checks the order of
// tied departures too.
std::vector<std::string> Departures(const TTimeItem& t)
{
    std::vector<std::string> out;
    for (int i = 0; i < t.Count(); ++i)
        out.push_back(std::to_string(t[i].Time) + "/" + std::to_string(t[i].Mask) + "/" + t[i].Raw + "/" + t[i].Types +
                      "/" + t[i].Dests);
    return out;
}

// One block's departures read the long way: rows filed, sorted by time, resolved in that
// order against the legend, sorted again.
void ReadTheLongWay(TTimeItem& times, TMarkItem& marks, const std::vector<std::string>& rows, const char* days)
{
    TRowIndex index(times);
    times.SetDayMask(SJ(days));
    for (const std::string& r : rows) times.ReadRow(r, index);
    times.SortRows();
    times.ResolveMarks(marks);
    // Resolving fills in the types and destinations, which decide the order of departures at one
    // time, so the list has to be sorted again.
    times.SortRows();
}

} // namespace

TEST(ReadTimetableText, RowsOutOfOrderComeOutAsSortingBeforeResolvingGives)
{
    // Hours out of order, each minute under prefixes that resolve alike ("快八", "八快"),
    // so that departures of one time tie; two blocks of one table, then the same table
    // again, which merges into the first.
    const char* const prefixes[] = {"", "快", "八", "快八", "八快", "<急>"};
    std::mt19937 rng(5);
    std::vector<std::string> blocks[3];
    std::string text = SJ("サイト,鉄道\n"), firstTable;
    const char* const days[] = {"平日", "土休日", "平日"};
    // Block 0 gets no legend, so block 1 continues the same open table under another day text.
    // firstTable is copied before block 2 is added and holds just those two.
    for (int b = 0; b < 3; ++b) {
        if (b == 2) firstTable = text;
        text += SJ(std::string("時刻,中央線,新宿駅,八王子方面,") + days[b] + "\n");
        for (int row = 0; row < 30; ++row) {
            // Hours 5 to 9 with six possible minutes give 30 times for 240 fields a block, so ties
            // and repeats are certain.
            std::string line = std::to_string(5 + rng() % 5);
            for (int k = 0; k < 8; ++k) line += "," + SJ(prefixes[rng() % std::size(prefixes)]) + std::to_string(rng() % 6 * 10);
            blocks[b].push_back(line);
            text += line + "\n";
        }
        if (b != 0) text += SJ("凡例,#快－快速,{八}－八王子行\n");
    }
    TTimeTable set;
    set.ParseText(text);
    ASSERT_EQ(set.Count(), 1);

    TTimeItem first, second;
    TMarkItem firstMarks, secondMarks;
    for (TMarkItem* m : {&firstMarks, &secondMarks}) m->ParseLegend(SJ("#普通－普通,#快－快速,{八}－八王子行"));
    TRowIndex index;
    // Blocks 0 and 1 form one table, so they share a list and an index and are resolved together
    // only after both are read.
    first.SetDayMask(SJ(days[0]));
    for (const std::string& r : blocks[0]) first.ReadRow(r, index);
    first.SetDayMask(SJ(days[1]));
    for (const std::string& r : blocks[1]) first.ReadRow(r, index);
    first.SortRows();
    first.ResolveMarks(firstMarks);
    first.SortRows();
    TTimeTable one;
    one.ParseText(firstTable);
    ASSERT_EQ(one.Count(), 1);
    EXPECT_EQ(Departures(one.GetItem(0).Times), Departures(first));
    ReadTheLongWay(second, secondMarks, blocks[2], days[2]);
    // Block 2 closes as a table of its own, so it is resolved and sorted first and merged
    // afterwards.
    first.MergeFrom(second);
    EXPECT_EQ(Departures(set.GetItem(0).Times), Departures(first));
}

TEST(ReadTimetableText, TimeRowsWithAndWithoutQuotesReadAlike)
{
    // A row without a quote is read as it stands, one with a quote through the padded
    // field list: the same tables written both ways, every field quoted in one, give the
    // same viewer texts, among them a table left open, merged tables and unknown marks.
    const char* const prefixes[] = {"", "快", "八", "快八", "<急>", "{高}", "謎", "快１"};
    std::mt19937 rng(3);
    std::string plain = SJ("サイト,鉄道\n"), quoted = plain;
    for (int table = 0; table < 12; ++table) {
        // Twelve tables share five stations and alternate between two day texts, so tables of one
        // key merge with differing masks.
        const std::string head = SJ(std::string("時刻,中央線,駅") + std::to_string(table % 5) + ",A方面," +
                                    (table % 2 ? "土休日" : "平日") + "\n");
        plain += head;
        quoted += head;
        for (int row = 0; row < 25; ++row) {
            const std::string hour = std::to_string(rng() % 28);
            std::string p = hour, q = hour; // a time row begins with its digits
            for (int k = 0; k < 10; ++k) {
                // The remainder reaches 60, one past the last valid minute, so skipped fields are
                // compared as well.
                const std::string field = SJ(prefixes[rng() % std::size(prefixes)]) + std::to_string(rng() % 61);
                // Every third separator, starting with the first, is a blank, so the plain text
                // exercises both separators while the quoted one uses commas throughout.
                p += (k % 3 ? "," : " ") + field;
                q += ",\"" + field + "\"";
            }
            plain += p + "\n";
            quoted += q + "\n";
        }
        const std::string legend = SJ("凡例,#快－快速,{八}－八王子行,{高}－高尾行\n");
        // The last table gets no legend and stays open, which leaves its rows in the scratch item.
        if (table != 11) {
            plain += legend;
            quoted += legend;
        }
    }
    TTimeTable a, b;
    a.ParseText(plain);
    b.ParseText(quoted);
    ASSERT_EQ(a.Count(), 5);
    ASSERT_EQ(b.Count(), a.Count());
    for (int i = 0; i < a.Count(); ++i) {
        EXPECT_EQ(b.GetOutputText(i), a.GetOutputText(i)) << i;
        EXPECT_EQ(b.GetDumpText(i), a.GetDumpText(i)) << i;
    }
    EXPECT_EQ(b.ScratchItem().GetDumpText(), a.ScratchItem().GetDumpText()); // the table left open
    // Without this check, two empty scratch items would pass the comparison above.
    EXPECT_GT(a.ScratchItem().Times.Count(), 0);
}

TEST(ReadTimetableText, TheReportCountsTablesWithADepartureOnADayAndTheDayTextsNamingNone)
{
    struct Row {
        const char* text;
        int tables, onDays;
        std::vector<const char*> unread;
    };
    // Tables are counted as they close, before merging: two closed tables of one key count as 2,
    // but their shared day text "x" is listed once. A table without departures never counts as
    // running on a day, and a table left open still reports its day text.
    const Row rows[] = {
        // An unquoted blank ends the direction: "(下り)" is read as the day text.
        {"時刻,線,D駅,蘇我方面 (下り),平日\n6,00,15\n凡例,\n", 1, 0, {"(下り)"}},
        {"時刻,線,D駅,\"蘇我方面 (下り)\",平日\n6,00,15\n凡例,\n", 1, 1, {}},
        {"時刻,線,D駅,方面\n6,00\n凡例,\n", 1, 0, {""}},
        {"時刻,線,D駅,方面,x\n6,00\n凡例,\n時刻,線,D駅,方面,x\n7,00\n凡例,\n", 2, 0, {"x"}},
        {"時刻,線,D駅,方面,x\n時刻,線,D駅,方面,平日\n6,00\n凡例,\n", 1, 1, {"x"}},
        // A departure read without a day and again with one runs on that day.
        {"時刻,線,D駅,方面,x\n6,00\n時刻,線,D駅,方面,平日\n6,00\n凡例,\n", 1, 1, {"x"}},
        {"時刻,線,D駅,方面,平日\n凡例,\n時刻,線,D駅,北,x\n6,00\n凡例,\n時刻,線,D駅,南,y\n凡例,\n", 3, 0, {"x", "y"}},
        {"時刻,線,D駅,方面,平日\n6,00\n凡例,\n時刻,線,D駅,北,x\n6,00\n凡例,\n", 2, 1, {"x"}},
        {"時刻,線,D駅,方面,x\n6,00\n", 0, 0, {"x"}}, // never closed
        {"", 0, 0, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        TTimeTable set;
        set.ParseText(SJ("時刻,線,前,方面,y\n凡例,\n")); // a read before does not count
        set.ParseText(SJ(r.text));
        const TReadReport& report = set.LastRead();
        EXPECT_EQ(report.Tables, r.tables);
        EXPECT_EQ(report.TablesOnDays, r.onDays);
        std::vector<std::string> unread;
        for (const char* d : r.unread) unread.push_back(SJ(d));
        EXPECT_EQ(report.UnreadDays, unread);
    }
}

TEST(ReadTimetableText, ADayTextNamingNoDayIsReadAsTheTextSays)
{
    TTimeTable set;
    // The blank splits the direction, so "(下り)" takes the place of the day text and 平日 falls one
    // field too late to be used. Both departures are kept, with an empty mask.
    set.ParseText(SJ("時刻,線,D駅,蘇我方面 (下り),平日\n6,00,15\n凡例,\n"));
    const TDataItem& t = OnlyTable(set);
    EXPECT_EQ(t.Direction, SJ("蘇我方面"));
    ASSERT_EQ(t.Times.Count(), 2);
    EXPECT_EQ(t.Times[0].Mask, 0);
    EXPECT_EQ(t.Times[1].Mask, 0);
}
