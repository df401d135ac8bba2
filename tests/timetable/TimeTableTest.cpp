// The timetable set: adding and merging by key, sorting, per-table texts, options, data view.
#include "timetable/TimeTable.h"

#include "platform/Files.h"
#include "platform/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

using platform::SJ;

namespace {

// Fills a table as the reader would before handing it over.
TDataItem& Fill(TDataItem& t, const char* site, const char* line, const char* station, const char* direction)
{
    // The scratch item is reused from table to table, so it is emptied first. The same reference
    // comes back, which lets a test go on adding rows, marks and arrivals to it before calling
    // AddItem.
    t.Clear();
    t.SiteName = SJ(site);
    t.Line = SJ(line);
    t.Station = SJ(station);
    t.Direction = SJ(direction);
    t.Title = SJ(station) + SJ("駅 ") + SJ(direction);
    return t;
}

// AddItem stores a copy, so the scratch item can be cleared straight after without touching the
// table just added.
void AddTable(TTimeTable& set, const char* site, const char* line, const char* station, const char* direction)
{
    set.AddItem(Fill(set.ScratchItem(), site, line, station, direction));
    set.ScratchItem().Clear();
}

// Walks the name as Shift_JIS, one character at a time, because the second byte of a double-byte
// character may equal an ASCII separator. The search for ".." can stay bytewise: a dot is 0x2E,
// below the 0x40 where trail bytes begin.
bool IsSafeFileName(const std::string& name)
{
    if (name.find("..") != std::string::npos) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(name[i]);
        if (platform::IsMbLead(b)) {
            if (i + 1 == name.size()) return false;
            unsigned char t = static_cast<unsigned char>(name[i + 1]);
            if (t < 0x40 || t == 0x7F || t > 0xFC) return false; // would decode as two characters
            // Skips the trail byte so that it is not tested as a character of its own. ソ is 83 5C,
            // and its 5C would otherwise be taken for a backslash.
            ++i;
            continue;
        }
        if (b < 0x20 || b == 0x7F || b == '\\' || b == '/' || b == ':') return false;
    }
    return true;
}

} // namespace

TEST(TimeTable, KeysAreExact)
{
    TTimeTable set;
    AddTable(set, "サイト", "abc", "新宿", "八王子方面");
    // Differs from the first table in the case of the line name alone, which is enough to make a
    // second key.
    AddTable(set, "サイト", "ABC", "新宿", "八王子方面");
    EXPECT_EQ(set.Count(), 2);
    EXPECT_EQ(set.GetItemKey(0), SJ("【サイト】,abc,新宿駅,八王子方面"));
}

// When a key is already in the set, the times, marks and arrivals of the new table are joined to
// the old ones, while caption, memo and map address stay as the first table had them.
TEST(TimeTable, EqualKeyMergesListsOnly)
{
    TTimeTable set;
    TDataItem& s = Fill(set.ScratchItem(), "サイト", "中央線", "新宿", "八王子方面");
    s.Caption = "first";
    s.Memo = "memo";
    s.MapUrl = "http://a/";
    s.Times.SetDayMask(SJ("平日"));
    s.Times.ParseRow(SJ("5,10,特20"));
    s.Marks.ParseLegend(SJ("◇－快速"));
    s.Arrivals.ParseArriveLine(SJ("到着,快速,x,中野:10"));
    set.AddItem(s);

    // Fill clears the scratch item again, so the second table starts with nothing of the first and
    // the merged result can come only from AddItem.
    TDataItem& t = Fill(set.ScratchItem(), "サイト", "中央線", "新宿", "八王子方面");
    t.Caption = "second";
    t.Memo = "other";
    t.MapUrl = "http://b/";
    t.Times.SetDayMask(SJ("土休日"));
    t.Times.ParseRow(SJ("5,10,30"));
    t.Marks.ParseLegend(SJ("◇－通勤快速"));
    t.Arrivals.ParseArriveLine(SJ("到着,快速,x,中野:20"));
    set.AddItem(t);

    ASSERT_EQ(set.Count(), 1);
    TDataItem& m = set.GetItem(0);
    EXPECT_EQ(m.Caption, "first");
    EXPECT_EQ(m.Memo, "memo");
    EXPECT_EQ(m.MapUrl, "http://a/");
    // Four departures were read, but 5:10 occurs in both tables and becomes one row whose masks
    // are joined: 0xF8 | 0x07 = 0xFF. 5:20 keeps the weekday mask and 5:30 the weekend one.
    ASSERT_EQ(m.Times.Count(), 3);
    EXPECT_EQ(m.Times[0].Mask, 0xFF); // 5:10 on both
    EXPECT_EQ(m.Times[1].Mask, 0xF8);
    EXPECT_EQ(m.Times[2].Mask, 0x07);
    EXPECT_EQ(m.Marks[0].Meanings, SJ("快速|通勤快速"));
    const TArriveData& e = m.Arrivals[0].Entries[static_cast<size_t>(TArriveList::FindEntry(m.Arrivals[0], SJ("快速")))];
    // The two readings for 中野, 10 and 20 minutes, are kept as a count and a sum, 2 and 30.
    EXPECT_EQ(e.Samples, 2);
    EXPECT_EQ(e.SumMinutes, 30);
}

TEST(TimeTable, NewTableIsACopyWithMarksSortedByKind)
{
    TTimeTable set;
    TDataItem& s = Fill(set.ScratchItem(), "s", "l", "st", "d");
    s.Marks.ParseLegend(SJ("◇－快速,#特急－特急,{東}－東京行"));
    TTimeRec r;
    r.Time = MakeTimeWord(6, 0);
    r.Mask = 0x80;
    s.Times.AddRow(r);
    // The same time goes in again under another day bit. It must end as a single row with 0x80 |
    // 0x01 = 0x81.
    r.Mask = 0x01;
    s.Times.AddRow(r);
    set.AddItem(s);
    // Emptying the source after AddItem shows that the stored table shares no list with it.
    s.Clear();

    TDataItem& t = set.GetItem(0);
    ASSERT_EQ(t.Marks.Count(), 3);
    EXPECT_EQ(t.Marks[0].Kind, TMarkKind::Dest);
    EXPECT_EQ(t.Marks[1].Kind, TMarkKind::Type);
    EXPECT_EQ(t.Marks[2].Kind, TMarkKind::Plain);
    ASSERT_EQ(t.Times.Count(), 1);
    EXPECT_EQ(t.Times[0].Mask, 0x81);
    // Lists read their options through their owner, so the stored copy has to point at the set
    // that holds it.
    EXPECT_EQ(t.Marks.Owner(), &set);
}

TEST(TimeTable, SortIsDescending)
{
    TTimeTable set;
    // Site, line and direction are equal here, which leaves the station to decide the order.
    for (const char* st : {"a", "c", "b"}) AddTable(set, "s", "l", st, "d");
    set.Sort();
    EXPECT_EQ(set.GetItemText(0, 1) + set.GetItemText(1, 1) + set.GetItemText(2, 1), "cba");
}

TEST(TimeTable, MoveItemShiftsTheTablesBetween)
{
    struct Case {
        int from, to;
        const char* want;
    };
    // Moving 4 to 1 takes out e and puts it before b, so b, c and d each go one place down the
    // list. A move onto itself, to index 5 of five tables, or from -1 leaves the order alone.
    const Case cases[] = {{4, 1, "aebcd"}, {0, 3, "bcdae"}, {3, 3, "abcde"}, {2, 5, "abcde"}, {-1, 0, "abcde"}};
    for (const Case& c : cases) {
        TTimeTable set;
        for (const char* st : {"a", "b", "c", "d", "e"}) AddTable(set, "s", "l", st, "d");
        const uint64_t before = set.Revision();
        set.MoveItem(c.from, c.to);
        std::string order;
        for (int i = 0; i < set.Count(); ++i) order += set.GetItemText(i, 1);
        EXPECT_EQ(order, c.want) << c.from << " to " << c.to;
        // The revision must change exactly when the order does, so a move that is ignored or goes
        // nowhere must not count as a change.
        EXPECT_EQ(set.Revision() != before, order != "abcde") << c.from << " to " << c.to;
    }
}

TEST(TimeTable, ItemTexts)
{
    TTimeTable set;
    // Kind 7 drops bracketed parts from the direction, repeated ones too, giving 東京方面 here. In
    // "(a)x(A)" they go from both ends and leave "x", while the unclosed bracket of "x(y" stays.
    TDataItem& s = Fill(set.ScratchItem(), "サイト", "中央線", "新宿", "東京方面(快速)(快速)");
    s.Caption = SJ("件名");
    set.AddItem(s);
    AddTable(set, "s", "l", "st", "(a)x(A)");
    AddTable(set, "s", "l", "st2", "x(y");

    struct Case {
        int index, kind;
        const char* text;
    } cases[] = {
        {0, 0, "[新宿]東京方面(快速)(快速)"}, {0, 1, "新宿"},          {0, 2, "東京方面(快速)(快速)"},
        {0, 3, "中央線"},                      {0, 4, "サイト"},        {0, 5, "件名"},
        {0, 6, "新宿駅 東京方面(快速)(快速)"}, {0, 7, "東京方面"},      {0, 8, ""},
        {0, -1, ""},                           {1, 7, "x"},             {2, 7, "x(y"},
        {5, 0, "[]"},                          {-1, 7, ""},
    };
    // An index outside the list is formatted like an empty table, which is why kind 0 gives "[]"
    // for index 5 rather than an empty string. An unknown kind gives an empty text even for a
    // table that exists.
    for (const Case& c : cases) EXPECT_EQ(set.GetItemText(c.index, c.kind), SJ(c.text)) << c.index << "/" << c.kind;

    // With true the caption is put together from station, direction and line; with false the
    // stored caption is returned. The two spaces expected for index 7 are the separators between
    // three empty fields.
    EXPECT_EQ(set.GetItemCaption(0, true), SJ("新宿 東京方面(快速)(快速) 中央線"));
    EXPECT_EQ(set.GetItemCaption(0, false), SJ("件名"));
    EXPECT_EQ(set.GetItemCaption(7, true), "  ");
}

TEST(TimeTable, FileNames)
{
    // A name is station, hyphen and direction without 方面, with the extension chosen by
    // UseAbbreviations. Separators have to go before runs of dots are joined: "..\..\x" becomes
    // "....x" and then ".x", whereas joining first would leave "..x". The dot of the extension
    // counts in a run too, so "x." gives "x.TBL".
    struct Case {
        const char* station;
        const char* direction;
        bool abbr;
        const char* name;
    } cases[] = {
        {"新宿", "八王子方面", false, "新宿-八王子.TBL"},
        {"新宿", "八王子方面", true, "新宿-八王子.TXT"},
        {"表", "ソ方面ポ", false, "表-ソポ.TBL"}, // trail bytes 5C and 7C stay
        {"a/b", "c\\d", false, "ab-cd.TBL"},
        {"..\\..\\x", "y", false, ".x-y.TBL"},
        {"C:", "d", false, "C-d.TBL"},
        {"a\x01\x1f\x7f", "b\tc", false, "a-bc.TBL"},
        {"a...b", "x.", false, "a.b-x.TBL"},
        {"", "", false, "-.TBL"},
    };
    for (const Case& c : cases) {
        TTimeTable set;
        set.UseAbbreviations = c.abbr;
        AddTable(set, "s", "l", c.station, c.direction);
        std::string name = set.GetFileName(0);
        EXPECT_EQ(name, SJ(c.name)) << c.station;
        EXPECT_TRUE(IsSafeFileName(name)) << c.station;
    }
    // A NUL inside a station never reaches the name.
    TTimeTable set;
    TDataItem& s = Fill(set.ScratchItem(), "s", "l", "x", "y");
    // The length is given explicitly because a plain character pointer, as Fill takes it, would
    // end at the NUL and the "b" would never get in.
    s.Station = std::string("a\0b", 3);
    set.AddItem(s);
    EXPECT_EQ(set.GetFileName(0), "ab-y.TBL");

    // A lead byte without a trail byte goes, so the "/" or "." behind it stays its own.
    struct Raw {
        const char* station;
        const char* direction;
        const char* name;
    } raws[] = {
        {"a\x95/b", "c\x81:", "ab-c.TBL"},
        {"x\x95", "y\x81", "x-y.TBL"},
        {"\x95\x5C\x83\x7C", "\xE0\x40", "\x95\x5C\x83\x7C-\xE0\x40.TBL"},
    };
    for (const Raw& r : raws) {
        TTimeTable one;
        TDataItem& item = Fill(one.ScratchItem(), "s", "l", "", "");
        // Assigned directly instead of through Fill, since these are raw Shift_JIS bytes and must
        // not pass through the conversion from UTF-8. In "a\x95/b" the slash is 0x2F, too low for
        // a trail byte, so the lone 95 is dropped and the slash is then removed as a separator.
        item.Station = r.station;
        item.Direction = r.direction;
        one.AddItem(item);
        std::string name = one.GetFileName(0);
        EXPECT_EQ(name, r.name) << r.station;
        EXPECT_TRUE(IsSafeFileName(name)) << r.station;
    }
}

TEST(TimeTable, OutOfRangeReadsAnEmptyItemAndLeavesTheScratchItemAlone)
{
    TTimeTable set;
    AddTable(set, "s", "l", "st", "d");
    // A table half read, as when a repaint asks for a stale index between instructions.
    TDataItem& s = Fill(set.ScratchItem(), "x", "y", "z", "w");
    s.Times.SetDayMask(SJ("平日"));
    s.Times.Title = "t";
    s.Times.ParseRow("5,10");
    s.Marks.ParseLegend(SJ("◇－快速"));

    EXPECT_EQ(set.GetItemKey(3), SJ("【】,,駅,"));
    EXPECT_EQ(set.GetMapUrl(3), "");
    EXPECT_EQ(set.GetItemText(-1, 1), "");
    EXPECT_EQ(set.GetItemCaption(-1, true), "  ");
    // Both parts are empty, yet the hyphen and the extension remain, the same name that a table
    // with an empty station and direction gets.
    EXPECT_EQ(set.GetFileName(5), "-.TBL");
    EXPECT_NE(set.GetDumpText(-1).find(SJ("駅: \r\n")), std::string::npos);
    const TDataItem& peek = set.ItemAt(1);
    EXPECT_EQ(peek.Station, "");
    EXPECT_EQ(peek.Times.Count(), 0);
    // For a valid index both accessors must lead to the same stored object, not to a copy.
    EXPECT_EQ(&set.ItemAt(0), &set.GetItem(0));

    // GetItem hands out a writable reference even for a bad index. It must be a blank item apart
    // from the scratch item, or an edit through it would spoil the table being read.
    TDataItem& got = set.GetItem(-1);
    EXPECT_NE(&got, &set.ScratchItem());
    EXPECT_EQ(got.Station, "");
    EXPECT_EQ(got.Times.Count(), 0);
    EXPECT_EQ(got.Times.CurrentMask, 0);
    got.Station = "edited";
    EXPECT_EQ(set.GetItem(1).Station, ""); // cleared again: edits have no lasting effect
    EXPECT_EQ(set.ItemAt(1).Station, "");

    // The table under construction is whole.
    EXPECT_EQ(s.Station, SJ("z"));
    EXPECT_EQ(s.Times.Count(), 1);
    EXPECT_EQ(s.Times.CurrentMask, 0xF8);
    EXPECT_EQ(s.Times.Title, "t");
    EXPECT_EQ(s.Marks.Count(), 1);
    EXPECT_EQ(set.GetItemText(0, 1), "st");
}

TEST(TimeTable, LongFileNamesFitInto255Utf8Bytes)
{
    testsupport::TempDir dir;
    struct Case {
        // The limit counts UTF-8 bytes while the names are held in Shift_JIS. The 120 half-width
        // kana take 120 bytes here but 360 once converted, so a check on the stored length would
        // let them through. The 250 x's with hyphen and extension come to exactly 255 when the
        // dots merge.
        std::string station, direction;
    } cases[] = {
        {SJ("新宿"), std::string(300, 'a')},
        {std::string(120, '\xB1'), SJ("八王子方面")}, // half-width kana: 3 UTF-8 bytes each
        {"", [] { std::string d; for (int i = 0; i < 200; ++i) d += SJ(i % 2 ? "東京" : "・ポ表"); return d; }()},
        {std::string(250, 'x'), "..."},
    };
    for (bool abbr : {false, true}) {
        for (const Case& c : cases) {
            TTimeTable set;
            set.UseAbbreviations = abbr;
            TDataItem& item = Fill(set.ScratchItem(), "s", "l", "", "");
            item.Station = c.station;
            item.Direction = c.direction;
            set.AddItem(item);
            const std::string name = set.GetFileName(0);
            const std::string utf8 = platform::SjisToUtf8(name);
            EXPECT_LE(utf8.size(), 255u) << c.station.size();
            // The lower bound catches a cut that throws away far more than it needs to.
            EXPECT_GT(utf8.size(), 200u) << c.station.size();
            EXPECT_TRUE(name.ends_with(abbr ? ".TXT" : ".TBL"));
            EXPECT_TRUE(IsSafeFileName(name)) << name;
            EXPECT_EQ(utf8.find("\xEF\xBF\xBD"), std::string::npos); // no cut character
            // The name can be saved.
            EXPECT_TRUE(platform::WriteFileAtomic(dir.Sjis() + name, "x")) << utf8;
        }
    }
    // A name that fits is not touched.
    TTimeTable set;
    AddTable(set, "s", "l", std::string(200, 'a').c_str(), "b");
    // 200 letters, the hyphen, the "b" and the four characters of the extension make 206 bytes,
    // well inside the limit.
    EXPECT_EQ(set.GetFileName(0), std::string(200, 'a') + "-b.TBL");
}

// Fields are name, flags, value and up to three texts, split at commas with quotes respected.
// Missing numbers and text that is not a number, such as "abc", read as 0, and missing texts are
// empty.
TEST(TimeTable, SiteInfoAndFlags)
{
    struct Case {
        const char* text;
        const char* name;
        int32_t flags, value;
        const char* texts[3];
    } cases[] = {
        {"サイト名,17,3,a,b,c", "サイト名", 17, 3, {"a", "b", "c"}},
        {"名前", "名前", 0, 0, {"", "", ""}},
        {"x,abc,-5,\"p q\"", "x", 0, -5, {"p q", "", ""}},
        {"", "", 0, 0, {"", "", ""}},
    };
    for (const Case& c : cases) {
        TTimeTable set;
        set.SetSiteInfo(SJ(c.text));
        EXPECT_EQ(set.SiteInfo.SiteName, SJ(c.name)) << c.text;
        EXPECT_EQ(set.SiteInfo.Flags, c.flags) << c.text;
        EXPECT_EQ(set.SiteInfo.Value, c.value) << c.text;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(set.SiteInfo.Texts[static_cast<size_t>(i)], c.texts[i]) << c.text;
    }

    TTimeTable set;
    // 19 is 16 + 2 + 1. Bit 2, worth 4, is clear in it although SiteFlags[2] is expected, so the
    // third flag does not follow the bit of its own index.
    set.SetSiteInfo("s,19");
    set.TakeSiteFlags();
    EXPECT_TRUE(set.SiteFlags[0]);
    EXPECT_TRUE(set.SiteFlags[1]);
    EXPECT_TRUE(set.SiteFlags[2]);
    EXPECT_TRUE(set.GetOption(0));
    // Taking flags again must replace the earlier ones rather than add to them: with 2 the first
    // flag goes off, and option 0 goes off with it.
    set.SetSiteInfo("s,2");
    set.TakeSiteFlags();
    EXPECT_FALSE(set.SiteFlags[0]);
    EXPECT_TRUE(set.SiteFlags[1]);
    EXPECT_FALSE(set.GetOption(0));
}

TEST(TimeTable, OptionsByIndex)
{
    // Lies outside the indices tried below, so an option marked with it is expected to read false
    // at each of them.
    constexpr int kNone = 100;
    struct Case {
        bool TTimeTable::*option;
        int index; // kNone: readable by no index
    } cases[] = {
        {&TTimeTable::NoAbbrInLegend, 2},    {&TTimeTable::AddLocalMark, 3},
        {&TTimeTable::UseAbbreviations, 4},  {&TTimeTable::AddTransferNotes, 5},
        {&TTimeTable::OmitNoMark, 6},        {&TTimeTable::ReverseMarkOrder, 7},
        {&TTimeTable::RebuildAbbreviations, 8}, {&TTimeTable::AddLineOnMerge, kNone},
        {&TTimeTable::AddLineToKinds, kNone},   {&TTimeTable::UseStationList, kNone},
    };
    for (const Case& c : cases) {
        TTimeTable set;
        set.*(c.option) = true;
        // The list holds no options itself and asks the set given to it. One switch is on per
        // case, so an index wired to the wrong option shows up as a second true or a missing one.
        TArriveList list(&set);
        for (int i = -1; i <= 10; ++i) EXPECT_EQ(list.GetOption(i), i == c.index) << c.index << " at " << i;
    }
    // Without an owner there is no set to ask, and the option reads as false.
    TMarkItem orphan;
    EXPECT_FALSE(orphan.GetOption(TListOption::RebuildAbbreviations));
}

TEST(TimeTable, StationList)
{
    TTimeTable set;
    // The name of a line ends at its first colon or comma, so 中央線 in the first line is not found.
    // Blank lines still take up an index, which puts 渋谷 at 2.
    for (const char* line : {"新宿:5,中央線:3", "", "渋谷", "  ", "池袋:x,山手線", "ｓｈｉｎ"}) set.StationList.Add(SJ(line));
    struct Case {
        const char* name;
        int index;
    } cases[] = {{"新宿", 0}, {"渋谷", 2}, {"池袋", 4}, {"新宿:5", -1}, {"中央線", -1}, {"ＳＨＩＮ", -1}, {"ｓｈｉｎ", 5}};
    for (const Case& c : cases) EXPECT_EQ(set.FindStationList(SJ(c.name)), c.index) << c.name;
}

TEST(TimeTable, StationListFiltersArrivalsWhenOn)
{
    for (bool on : {false, true}) {
        TTimeTable set;
        set.UseStationList = on;
        // The arrival ａｂ passes on the strength of the line ＡＢ, so the filter overlooks full-width
        // case, although FindStationList called directly does not find ＳＨＩＮ for ｓｈｉｎ. 三鷹 is not
        // listed and is dropped when the filter is on.
        for (const char* line : {"中野:3,中央線", "", "ＡＢ"}) set.StationList.Add(SJ(line));
        TDataItem& s = Fill(set.ScratchItem(), "s", "l", "st", "d");
        s.Arrivals.ParseArriveLine(SJ("到着,快速,x,中野:5,三鷹:9,ａｂ:12"));
        set.AddItem(s);
        EXPECT_EQ(set.GetItem(0).Arrivals.GetStationNamesText(), on ? SJ("中野,ａｂ,") : SJ("中野,三鷹,ａｂ,"));
    }
}

TEST(TimeTable, FreeDeleteAndClear)
{
    TTimeTable set;
    EXPECT_FALSE(set.HasItems());
    for (const char* st : {"a", "b", "c"}) AddTable(set, "s", "l", st, "d");
    set.Sources.Add("text");
    set.DeleteItem(1);
    // Indices outside the list are ignored, so just "b" is gone and "c" has moved up to index 1.
    set.DeleteItem(7);
    set.DeleteItem(-1);
    ASSERT_EQ(set.Count(), 2);
    EXPECT_EQ(set.GetItemText(1, 1), "c");
    // FreeItems drops the tables and keeps the source texts. Clear, further down, empties the
    // sources and the scratch item as well.
    set.FreeItems();
    EXPECT_FALSE(set.HasItems());
    EXPECT_EQ(set.Sources.Count(), 1);
    AddTable(set, "s", "l", "a", "d");
    set.ScratchItem().Station = "x";
    set.Clear();
    EXPECT_FALSE(set.HasItems());
    EXPECT_EQ(set.Sources.Count(), 0);
    EXPECT_EQ(set.ScratchItem().Station, "");
}

TEST(TimeTable, DataViewOfASmallTable)
{
    TTimeTable set;
    TDataItem& s = Fill(set.ScratchItem(), "テスト", "中央線", "新宿", "八王子方面");
    s.Caption = SJ("新宿の時刻表");
    s.MapUrl = "http://example.com/map/";
    s.Memo = SJ("一行目\r\n二行目");
    s.Times.SetDayMask(SJ("平日"));
    s.Times.ParseRow(SJ("5,10,特20"));
    s.Times.SetDayMask(SJ("土休日"));
    s.Times.ParseRow("0,5");
    s.Arrivals.ParseArriveLine(SJ("到着,特快,x,なかの:5"));
    s.Arrivals.SortAll();
    s.Marks.ParseLegend(SJ("#普通－普通,{特}－特快"));
    // Comes after both the rows and the legend are in, since it works on the marks of the whole
    // item.
    s.ResolveMarks();
    set.AddItem(s);
    EXPECT_EQ(set.GetDumpText(0), testsupport::ReadFixture("tt/dump.txt"));
}

TEST(TimeTable, TablesAreFoundByTheirKeysAfterMergesAndDeletions)
{
    const auto table = [](const char* line, const char* direction, const char* row) {
        return SJ(std::string("時刻,") + line + ",新宿," + direction + ",平日\r\n" + row + "\r\n凡例,\r\n");
    };
    TTimeTable set;
    set.ParseText(table("中央線", "八王子方面", "5,10") + table("総武線", "千葉方面", "5,20"));
    // Merging joins line and direction into a new key, 中央線/総武線 and 千葉・八王子方面, and the second table
    // disappears. Both old keys must stop leading to a table from here on.
    set.Merge(0, 1);
    ASSERT_EQ(set.Count(), 1);
    // A text of the merged key goes into the merged table; one of b's old key is a table again.
    set.ParseText(table("中央線/総武線", "千葉・八王子方面", "6,00"));
    ASSERT_EQ(set.Count(), 1);
    // 5:10 and 5:20 from the merge plus the new 6:00.
    EXPECT_EQ(set.GetItem(0).Times.Count(), 3);
    set.ParseText(table("総武線", "千葉方面", "5,20"));
    ASSERT_EQ(set.Count(), 2);
    set.DeleteItem(1);
    set.ParseText(table("総武線", "千葉方面", "5,30"));
    ASSERT_EQ(set.Count(), 2);
    // A count of one means the row is the new 5:30 alone; nothing of the deleted table with its
    // 5:20 has come back.
    EXPECT_EQ(set.GetItem(1).Times.Count(), 1);
    set.FreeItems();
    // Index 0 now belongs to a fresh table, so a key remembered from before FreeItems must not be
    // used.
    set.ParseText(table("総武線", "千葉方面", "5,40"));
    ASSERT_EQ(set.Count(), 1);
    EXPECT_EQ(set.GetItem(0).Times.Count(), 1);
}

TEST(TimeTable, TablesThatCameToShareAKeyTakeTextsInListOrder)
{
    const auto table = [](const char* direction, const char* row) {
        return SJ(std::string("時刻,中央線,新宿,") + direction + ",平日\r\n" + row + "\r\n凡例,\r\n");
    };
    for (bool mergedFirst : {true, false}) {
        TTimeTable set;
        const std::string other = table("千葉・八王子方面", "7,00");
        if (!mergedFirst) set.ParseText(other);
        set.ParseText(table("八王子方面", "5,10") + table("千葉方面", "5,20"));
        if (mergedFirst) set.ParseText(other);
        // The table for 八王子方面 is at 0, or at 1 when the other text was read before it; the one for
        // 千葉方面 follows directly behind.
        const int a = mergedFirst ? 0 : 1;
        set.Merge(a, a + 1); // its key is now the other table's
        ASSERT_EQ(set.Count(), 2);
        ASSERT_EQ(set.GetItemKey(0), set.GetItemKey(1));
        set.ParseText(table("千葉・八王子方面", "8,00"));
        ASSERT_EQ(set.Count(), 2);
        // The 8:00 row goes to whichever table stands first. If that is the merged one, it has
        // 5:10, 5:20 and 8:00 against the other's 7:00; otherwise the first has 7:00 and 8:00 and
        // the merged one keeps its two.
        EXPECT_EQ(set.GetItem(0).Times.Count(), mergedFirst ? 3 : 2) << mergedFirst;
        EXPECT_EQ(set.GetItem(1).Times.Count(), mergedFirst ? 1 : 2) << mergedFirst;
    }
}

TEST(TimeTable, ATableWhoseKeyWasEditedNeverTakesATextOfItsOldKey)
{
    const std::string text = SJ("時刻,中央線,新宿,八王子方面,平日\r\n5,10\r\n凡例,\r\n");
    TTimeTable set;
    set.ParseText(text);
    // The edit goes straight into the item, with no call that tells the set its key has changed. A
    // lookup therefore has to compare with the key the table has now.
    set.GetItem(0).Direction = SJ("高尾方面");
    set.ParseText(text);
    ASSERT_EQ(set.Count(), 2);
    EXPECT_EQ(set.GetItem(0).Direction, SJ("高尾方面"));
    EXPECT_EQ(set.GetItem(1).Direction, SJ("八王子方面"));
    set.ParseText(SJ("時刻,中央線,新宿,高尾方面,平日\r\n5,20\r\n凡例,\r\n"));
    ASSERT_EQ(set.Count(), 2);
    // The edited table is found under its new key and holds 5:10 and 5:20.
    EXPECT_EQ(set.GetItem(0).Times.Count(), 2);
}
