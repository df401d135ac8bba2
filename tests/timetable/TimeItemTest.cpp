// Departures: day masks, time rows, mark resolution, merging and the data view.
#include "timetable/MarkItem.h"
#include "timetable/TimeItem.h"
#include "timetable/TimeText.h"

#include "platform/Text.h"

#include "common/StringList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <random>
#include <string>
#include <vector>

using platform::SJ;

namespace {

struct Dep {
    int hour, minute;
    const char* raw;
    TDayMask mask;
};

void ExpectRows(const TTimeItem& t, const std::vector<Dep>& want, const std::string& context)
{
    ASSERT_EQ(t.Count(), static_cast<int>(want.size())) << context;
    for (size_t i = 0; i < want.size(); ++i) {
        const TTimeRec& r = t[static_cast<int>(i)];
        EXPECT_EQ(TimeHour(r.Time), want[i].hour) << context << " #" << i;
        EXPECT_EQ(TimeMinute(r.Time), want[i].minute) << context << " #" << i;
        EXPECT_EQ(r.Raw, SJ(want[i].raw)) << context << " #" << i;
        EXPECT_EQ(r.Mask, want[i].mask) << context << " #" << i;
    }
}

TTimeRec Rec(const char* types, const char* dests, TDayMask mask = 0xFF, TTimeWord time = MakeTimeWord(5, 0))
{
    TTimeRec r;
    r.Types = SJ(types);
    r.Dests = SJ(dests);
    r.Mask = mask;
    r.Time = time;
    return r;
}

} // namespace

TEST(DayMask, FromText)
{
    struct Case {
        const char* text;
        TDayMask mask;
    } cases[] = {
        {"土曜・休日", 0x07}, {"平日", 0xF8},     {"日祝", 0x03},      {"毎日", 0xFF},
        {"月～金", 0xF8},     {"土休日", 0x07},   {"日・祝日", 0x03},  {"祝祭日", 0x01},
        {"土曜日曜", 0x06},   {"水曜", 0x20},     {"月曜・木曜", 0x90}, {"ダイヤ", 0x00},
        {"", 0x00},           {"SATURDAY", 0x00},
    };
    for (const Case& c : cases) EXPECT_EQ(DayMaskFromText(SJ(c.text)), c.mask) << c.text;
}

TEST(DayMask, ToPhraseAndTags)
{
    struct Case {
        TDayMask mask;
        const char* phrase;
        const char* tags;
    } cases[] = {
        {0xFF, "毎日", "[MON][TUE][WED][THU][FRI][SAT][SUN][HOL]"},
        {0xF8, "平日", "[MON][TUE][WED][THU][FRI]"},
        {0x07, "土休日", "[SAT][SUN][HOL]"},
        {0x03, "休日", "[SUN][HOL]"},
        {0x01, "祝日", "[HOL]"},
        {0x06, "土曜日曜", "[SAT][SUN]"},
        {0x84, "月曜土曜", "[MON][SAT]"},
        {0x00, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DayMaskToPhrase(c.mask), SJ(c.phrase)) << int(c.mask);
        EXPECT_EQ(DayMaskToTags(c.mask), c.tags) << int(c.mask);
    }
}

TEST(DayMask, EveryMaskSurvivesItsPhrase)
{
    for (int m = 0; m < 256; ++m) EXPECT_EQ(DayMaskFromText(DayMaskToPhrase(static_cast<TDayMask>(m))), m) << m;
}

TEST(DayMask, NoMatchAcrossCharacters)
{
    // 88 93 | FA 97 | 6A holds the bytes of 日曜 (93 FA 97 6A) only across characters.
    EXPECT_EQ(DayMaskFromText("\x88" + SJ("日曜")), 0x00);
    EXPECT_EQ(DayMaskFromText(SJ("ｱ日曜")), 0x02);
}

TEST(TimeRow, Parses)
{
    struct Case {
        const char* row;
        std::vector<Dep> want;
    } cases[] = {
        {"5,10,特20,◇,35", {{5, 10, "", 0xF8}, {5, 20, "特", 0xF8}, {5, 35, "◇", 0xF8}}},
        {"0,15", {{24, 15, "", 0xF8}}},
        {"3,0", {{27, 0, "", 0xF8}}},
        {"4,1", {{4, 1, "", 0xF8}}},
        {"24,10", {{24, 10, "", 0xF8}}},
        {"05 10 20", {{5, 10, "", 0xF8}, {5, 20, "", 0xF8}}},
        {"5,,10", {{5, 10, "", 0xF8}}},
        {"5,特,,急10", {{5, 10, "特急", 0xF8}}},
        {"5,<快速>,{東}7", {{5, 7, "<快速>{東}", 0xF8}}},
        {"5,A1B20", {{5, 20, "A1B", 0xF8}}},
        {"5,30,10", {{5, 10, "", 0xF8}, {5, 30, "", 0xF8}}},
        {"5,10,10", {{5, 10, "", 0xF8}}},
        {"5,表10", {{5, 10, "表", 0xF8}}},
        // Marks with no minute after them are dropped.
        {"5,10,特", {{5, 10, "", 0xF8}}},
        {"5,特", {}},
        // Minutes above 59, hours outside 0-27 and huge numbers are skipped.
        {"5,60,59", {{5, 59, "", 0xF8}}},
        {"28,10", {}},
        {"99999999999999,5", {}},
        {"5,99999999999999,特7", {{5, 7, "特", 0xF8}}},
        {"", {}},
        {"x,5", {}},
    };
    for (const Case& c : cases) {
        TTimeItem t;
        t.SetDayMask(SJ("平日"));
        t.ParseRow(SJ(c.row));
        ExpectRows(t, c.want, c.row);
    }
}

TEST(TimeRow, SameDepartureUnderTwoDayTextsKeepsBothMasks)
{
    TTimeItem t;
    t.SetDayMask(SJ("平日"));
    t.ParseRow("5,10,20");
    t.SetDayMask(SJ("土休日"));
    t.ParseRow(SJ("5,10,特20"));
    ExpectRows(t, {{5, 10, "", 0xFF}, {5, 20, "", 0xF8}, {5, 20, "特", 0x07}}, "two day texts");
}

TEST(TimeRow, LateHoursSortAfterEvening)
{
    TTimeItem t;
    t.CurrentMask = 0xFF;
    t.ParseRow("0,5");
    t.ParseRow("23,50");
    t.ParseRow("5,1");
    ExpectRows(t, {{5, 1, "", 0xFF}, {23, 50, "", 0xFF}, {24, 5, "", 0xFF}}, "late");
}

TEST(TimeItem, SortsEqualTimesByDestsThenTypes)
{
    TTimeItem t;
    t.AddRow(Rec("<b>", "{y}"));
    t.AddRow(Rec("<a>", "{y}"));
    t.AddRow(Rec("<c>", "{x}"));
    t.AddRow(Rec("", "", 0xFF, MakeTimeWord(4, 59)));
    t.SortRows();
    EXPECT_EQ(t[0].Time, MakeTimeWord(4, 59));
    EXPECT_EQ(t[1].Types, "<c>");
    EXPECT_EQ(t[2].Types, "<a>");
    EXPECT_EQ(t[3].Types, "<b>");
}

TEST(TimeItem, MergeOrsMasksAndAssignCollapses)
{
    TTimeItem a, b;
    a.CurrentMask = 0xF8;
    a.ParseRow(SJ("6,10,特20"));
    b.CurrentMask = 0x07;
    b.ParseRow(SJ("6,10,急20"));
    a.MergeFrom(b);
    ExpectRows(a, {{6, 10, "", 0xFF}, {6, 20, "特", 0xF8}, {6, 20, "急", 0x07}}, "merge");

    TTimeItem src;
    TTimeRec r1 = Rec("", "", 0x80, MakeTimeWord(7, 0));
    TTimeRec r2 = r1;
    r2.Mask = 0x01;
    src.AddRow(r1);
    src.AddRow(r2);
    TTimeItem copy;
    copy.Assign(src);
    ExpectRows(copy, {{7, 0, "", 0x81}}, "assign");
}

TEST(TimeItem, MergeTrainsMatchesTimeTypesAndDestinations)
{
    // Raw prefixes as two tables read them; the marks as a merge has made them agree.
    const auto rec = [](const char* raw, const char* types, const char* dests, TDayMask mask, int minute) {
        TTimeRec r = Rec(types, dests, mask, MakeTimeWord(5, minute));
        r.Raw = SJ(raw);
        return r;
    };
    TTimeItem a, b;
    a.AddRow(rec("快八", "<快>", "{八}", 0xF8, 15));
    a.AddRow(rec("", "", "", 0xF8, 20));
    b.AddRow(rec("快八", "<快>", "{八幡行}", 0x07, 15)); // same prefix, another train
    b.AddRow(rec("八快", "<快>", "{八}", 0x04, 15));     // other prefix, the same train
    b.AddRow(rec("", "<普通>", "{無印}", 0x07, 20));
    b.AddRow(rec("", "<普通>", "{無印}", 0x01, 20));     // b's own twice: one train
    a.MergeTrains(b);
    ASSERT_EQ(a.Count(), 4);
    EXPECT_EQ(a[0].Dests, SJ("{八}"));
    EXPECT_EQ(a[0].Mask, 0xFC);
    EXPECT_EQ(a[1].Dests, SJ("{八幡行}"));
    EXPECT_EQ(a[1].Mask, 0x07);
    EXPECT_EQ(a[2].Types, "");
    EXPECT_EQ(a[3].Types, SJ("<普通>"));
    EXPECT_EQ(a[3].Mask, 0x07);
    // By raw prefix instead, the 八幡行 train would have been taken for a's 八王子行.
    TTimeItem byRaw;
    byRaw.AddRow(rec("快八", "<快>", "{八}", 0xF8, 15));
    byRaw.MergeFrom(b);
    EXPECT_EQ(byRaw[0].Mask, 0xFF);
}

TEST(ResolveMarks, LongestMarkFirstAndUnknownsBecomeStarEntries)
{
    struct Case {
        const char* raw;
        const char* types;
        const char* dests;
        const char* unknownMeanings; // meanings of the 不明 mark afterwards, "" when none
    } cases[] = {
        {"特急", "<特急>", "", ""},
        {"特", "<特>", "", ""},
        {"特急東", "<特急>", "{東}", ""},
        {"◇特", "◇<特>", "", ""},
        {"Ｂ", "[Ｂ]", "", ""}, // line marks keep their brackets, as BracketedMark gives them
        {"<快速>{西}", "<快速>", "{西}", ""},
        {"◆", "★[◆]", "", "★[◆]"},
        {"特◆", "<特>★[◆]", "", "★[◆]"},
        {"特１", "★[特１]", "", "★[特１]"},
        {"東２特", "★[東２]<特>", "", "★[東２]"},
        // An unclosed bracket ends like a mark the legend lacks.
        {"<快速", "★[<快速]", "", "★[<快速]"},
        {"{東", "★[{東]", "", "★[{東]"},
        {"a b,c", "★[a b,c]", "", "★[a b,c]"}, // kept whole, blanks and commas too
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        TMarkItem marks;
        marks.ParseLegend(SJ("#特－特別快速,#特急－特急,{東}－東京行,◇－快速,!Ｂ－文京線,－空の記号"));
        TTimeItem t;
        TTimeRec r;
        r.Raw = SJ(c.raw);
        t.AddRow(r);
        t.ResolveMarks(marks);
        EXPECT_EQ(t[0].Types, SJ(c.types)) << c.raw;
        EXPECT_EQ(t[0].Dests, SJ(c.dests)) << c.raw;
        EXPECT_EQ(t[0].Raw, SJ(c.raw)) << c.raw;
        const TMarkRec* unknown = marks.FindMark(TMarkKind::Dest, SJ("不明"));
        EXPECT_EQ(unknown ? unknown->Meanings : std::string(), SJ(c.unknownMeanings)) << c.raw;
    }
}

// Every record's texts, time and days, in list order.
std::vector<std::string> Rows(const TTimeItem& t)
{
    std::vector<std::string> out;
    for (int i = 0; i < t.Count(); ++i)
        out.push_back(std::to_string(t[i].Time) + "/" + std::to_string(t[i].Mask) + "/" + t[i].Raw + "/" + t[i].Types +
                      "/" + t[i].Dests);
    return out;
}

std::string Legend(const TMarkItem& marks)
{
    std::string out;
    for (int i = 0; i < marks.Count(); ++i) out += marks[i].MarkText + "=" + marks[i].Meanings + ";";
    return out;
}

TEST(ResolveMarks, KnownMarksInReadingOrderGiveWhatTheSortedResolveGives)
{
    // The cases above, and a mark of a full-width digit, which after another mark still
    // makes an unknown one: the prefixes the legend covers resolve as ResolveMarks does;
    // the others are refused with the record and the legend's marks as they were.
    const char* const raws[] = {"特急", "特", "特急東", "◇特", "Ｂ", "<快速>{西}", "", "◆", "特１", "１特", "<快速", "{東", "a b,c"};
    for (const char* raw : raws) {
        TMarkItem known, ordered;
        for (TMarkItem* m : {&known, &ordered})
            m->ParseLegend(SJ("#特－特別快速,#特急－特急,{東}－東京行,◇－快速,!Ｂ－文京線,－空の記号,#１－一番"));
        TTimeItem a, b;
        TTimeRec r;
        r.Raw = SJ(raw);
        a.AddRow(r);
        b.AddRow(r);
        ordered.SortMarks(true);
        if (!a.ResolveKnownMarks(known)) {
            EXPECT_EQ(Rows(a), Rows(b)) << raw;
            EXPECT_EQ(Legend(known), Legend(ordered)) << raw;
            a.ResolveMarks(known);
        }
        b.ResolveMarks(ordered);
        EXPECT_EQ(Rows(a), Rows(b)) << raw;
        EXPECT_EQ(Legend(known), Legend(ordered)) << raw;
    }
}

TEST(ResolveMarks, ReadingOrderThenOneSortEqualsSortResolveSort)
{
    // Rows out of time order whose prefixes resolve alike ("快八" and "八快"), so that
    // departures of one time tie; a prefix the legend lacks sends some lists the long way.
    const char* const prefixes[] = {"", "快", "八", "快八", "八快", "<急>", "{高}", "快<急>"};
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        TTimeItem a, b;
        TRowIndex rowsA, rowsB;
        const bool lacking = seed % 5 == 0;
        for (int row = 0; row < 40; ++row) {
            std::string text = std::to_string(5 + rng() % 4);
            for (int k = 0; k < 6; ++k)
                text += "," + SJ(prefixes[rng() % std::size(prefixes)]) + std::to_string(rng() % 6 * 10);
            if (lacking && row == 20) text += "," + SJ("謎") + "15";
            a.CurrentMask = b.CurrentMask = row < 20 ? 0xF8 : 0x07;
            a.ReadRow(text, rowsA);
            b.ReadRow(text, rowsB);
        }
        TMarkItem known, ordered;
        for (TMarkItem* m : {&known, &ordered}) m->ParseLegend(SJ("#快－快速,{八}－八王子行,#普通－普通"));
        // The reader's two ways: resolve in reading order, or sort first and resolve.
        const bool quick = a.ResolveKnownMarks(known);
        EXPECT_EQ(quick, !lacking) << seed;
        if (!quick) {
            a.SortRows();
            a.ResolveMarks(known);
        }
        b.SortRows();
        b.ResolveMarks(ordered);
        a.SortRows();
        b.SortRows();
        ASSERT_EQ(Rows(a), Rows(b)) << seed;
        EXPECT_EQ(Legend(known), Legend(ordered)) << seed;
    }
}

TEST(ResolveMarks, RepeatedUnknownPrefixGivesOneMeaning)
{
    TMarkItem marks;
    TTimeItem t;
    t.CurrentMask = 0xFF;
    t.ParseRow(SJ("5,◆10,◆20,■30"));
    t.ResolveMarks(marks);
    const TMarkRec* unknown = marks.FindMark(TMarkKind::Dest, SJ("不明"));
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->Meanings, SJ("★[◆]|★[■]"));
    EXPECT_EQ(marks.Count(), 1);

    // Prefixes with blanks, commas or "|" are found again whole and get the 不明 letter.
    TTimeItem odd;
    for (const char* raw : {"a b", "a b", "c|d", "c|d", "e,f", "e,f"}) {
        TTimeRec r;
        r.Raw = raw;
        odd.AddRow(r);
    }
    TMarkItem oddMarks;
    odd.ResolveMarks(oddMarks);
    ASSERT_EQ(oddMarks.Count(), 1);
    EXPECT_EQ(oddMarks[0].Meanings, SJ("★[a b]|★[c|d]|★[e,f]"));
    oddMarks.AssignLetters();
    EXPECT_EQ(oddMarks.MarksToLetters(odd[0].Types, false), "a") << odd[0].Types;
}

TEST(RowUsesMark, DefaultMarks)
{
    struct Case {
        const char* types;
        const char* dests;
        const char* mark;
        bool used;
    } cases[] = {
        {"<特急>", "{東}", "{東}", true},  {"<特急>", "{東}", "<特急>", true}, {"<特急>", "{東}", "{西}", false},
        {"<特急>", "", "{無印}", true},    {"<特急>", "", "{無}", true},      {"<特急>", "{東}", "{無印}", false},
        {"", "{東}", "<普通>", true},      {"", "{東}", "<無印>", true},      {"<快速>", "{東}", "<普通>", false},
        {"", "", "<特急>", false},         {"<特急>", "{東}", "", false}, // an empty mark: no row has it
    };
    for (const Case& c : cases) EXPECT_EQ(RowUsesMark(Rec(c.types, c.dests), SJ(c.mark)), c.used) << c.types << c.dests << c.mark;
}

TEST(MarkTokens, ExtractAndReplace)
{
    EXPECT_EQ(ExtractToken(SJ("x< 快速 >y"), "<", ">"), SJ("< 快速 >"));
    EXPECT_EQ(ExtractToken("abc", "<", ">"), "");
    EXPECT_EQ(ExtractToken("a<bc", "<", ">"), "");

    struct Case {
        const char* text;
        const char* oldText;
        const char* newText;
        const char* want;
    } cases[] = {
        {"<快速>{東}", "<快速>", "<(中)快速>", "<(中)快速>{東}"},
        {"<快速急>{東}", "<快速>", "<新>", "<快速急>{東}"},
        {"{東}{東}", "{東}", "{東京}", "{東京}{東京}"},
        {"◇<特>", "◇", "◆", "◆<特>"},
        {"<快", "快", "急", "<急"},
        {"<快速>", "", "x", "<快速>"},
        {"[Ｂ]ソ", "ソ", "ポ", "[Ｂ]ポ"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceMarkToken(SJ(c.text), SJ(c.oldText), SJ(c.newText)), SJ(c.want)) << c.text;
}

TEST(TimeItem, DefaultMarksPrefixesRenamesAndDeletes)
{
    TTimeItem t;
    t.AddRow(Rec("", ""));
    t.AddRow(Rec("<特急>", "{東}", 0xFF, MakeTimeWord(6, 0)));
    t.AddRow(Rec("<>", "{東}", 0xFF, MakeTimeWord(7, 0)));
    t[1].Raw = "keep";
    t.AddDefaultMarks(SJ("無印"));
    EXPECT_EQ(t[0].Types, SJ("<普通>"));
    EXPECT_EQ(t[0].Dests, SJ("{無印}"));
    EXPECT_EQ(t[0].Raw, SJ("<普通>{無印}"));
    EXPECT_EQ(t[1].Raw, "keep");
    EXPECT_EQ(t[2].Types, SJ("<><普通>"));

    t.AddLinePrefix(SJ("中"));
    t.AddLinePrefix(SJ("中"));
    EXPECT_EQ(t[1].Types, SJ("[中]<特急>"));
    // A prefix the legend lacks that reads like the tag is no tag.
    TTimeItem unknown;
    unknown.AddRow(Rec("★[快]", ""));
    unknown.AddLinePrefix(SJ("快"));
    unknown.AddLinePrefix(SJ("快"));
    EXPECT_EQ(unknown[0].Types, SJ("[快]★[快]"));

    t.RenameMarks(SJ("<特急>"), SJ("<(中)特急>"));
    EXPECT_EQ(t[1].Types, SJ("[中]<(中)特急>"));

    EXPECT_TRUE(t.AnyRowUsesMark(SJ("{東}")));
    t.DeleteRowsWithMark(SJ("{東}"));
    ASSERT_EQ(t.Count(), 1);
    EXPECT_FALSE(t.AnyRowUsesMark(SJ("{東}")));
}

TEST(TimeItem, DumpText)
{
    TTimeItem t;
    t.CurrentMask = 0xF8;
    t.ParseRow(SJ("5,特3"));
    t.CurrentMask = 0x07;
    t.ParseRow("0,45");
    t[0].Types = SJ("<特急>");
    t[0].Dests = SJ("{東}");
    EXPECT_EQ(t.GetDumpText(), SJ("--- 時刻テーブル ---\r\n"
                                  "F8: 5.03:<特急>:{東}:特\r\n"
                                  "07:24.45:::\r\n"));
}

namespace {

// The time row reading the reader had before departures were gathered: the comma
// text split into a list, marks carried to the next minute, and each departure looked
// up in the whole list.
void ReadRowTheOldWay(TTimeItem& t, std::string_view text)
{
    const auto number = [](std::string_view s) -> std::optional<int> {
        if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
        int v = 0;
        for (char c : s) {
            if (c < '0' || c > '9') break;
            v = std::min(v * 10 + (c - '0'), 100000);
        }
        return v;
    };
    const auto trailingDigits = [](std::string_view s) {
        size_t start = 0;
        bool inRun = false;
        for (size_t i = 0; i < s.size();) {
            size_t n = platform::MbCharLen(s, i);
            bool digit = n == 1 && s[i] >= '0' && s[i] <= '9';
            if (digit && !inRun) start = i;
            inRun = digit;
            i += n;
        }
        return inRun ? start : s.size();
    };
    TStringList fields;
    fields.SetCommaText(text);
    std::optional<int> hour = number(fields.Get(0));
    if (!hour) return;
    int h = *hour < 4 ? *hour + 24 : *hour;
    if (h > 27) return;
    std::string carried;
    for (int i = 1; i < fields.Count(); ++i) {
        std::string field = carried + fields.Get(i);
        carried.clear();
        if (field.empty()) continue;
        size_t digits = trailingDigits(field);
        if (digits == field.size()) {
            carried = std::move(field);
            continue;
        }
        std::optional<int> minute = number(std::string_view(field).substr(digits));
        if (!minute || *minute > 59) continue;
        const std::string raw = field.substr(0, digits);
        const TTimeWord time = MakeTimeWord(h, *minute);
        if (int found = t.FindRow(raw, time); found >= 0) {
            t[found].Mask |= t.CurrentMask;
            continue;
        }
        TTimeRec rec;
        rec.Mask = t.CurrentMask;
        rec.Raw = raw;
        rec.Time = time;
        t.AddRow(rec);
    }
}

// Resolving as it was before prefixes were resolved once: every record in turn.
void ResolveMarksTheOldWay(TTimeItem& t, TMarkItem& marks)
{
    marks.SortMarks(true);
    const auto closer = [](char open) { return open == '<' ? '>' : '}'; };
    for (int i = 0; i < t.Count(); ++i) {
        TTimeRec& rec = t[i];
        std::string rest = rec.Raw;
        while (!rest.empty()) {
            std::string token;
            if (rest[0] == '<' || rest[0] == '{') {
                token = ExtractToken(rest, rest.substr(0, 1), std::string(1, closer(rest[0])));
                if (token.empty()) {
                    token = marks.AddUnknownMark(rest);
                    rest.clear();
                } else {
                    rest.erase(0, token.size());
                }
            } else {
                token = marks.MatchPrefix(rest);
            }
            (token.starts_with('{') ? rec.Dests : rec.Types) += token;
        }
    }
}

// A random time row: hours in and out of range, prefixes the legend has, lacks or
// leaves unclosed, minutes in and out of range, blanks, quotes, NULs and stray bytes.
std::string RandomRow(std::mt19937& rng, bool knownOnly)
{
    const char* const hours[] = {"5", "04", "0", "3", "27", "28", "12a", "99999999999", "", "7"};
    const char* const prefixes[] = {"", "", "快", "八", "快八", "八快", "<急>", "{高}", "快<急>", "謎", "快１",
                                    "<快", "{高", "\x95", " ", "\t", "\"", "快\"八", "\0"};
    const char* const minutes[] = {"00", "5", "59", "60", "7a", "", "０５", "30", "015"};
    const char* const gaps[] = {",", ",", ", ", " ", ",,", "\t"};
    const size_t known = 9; // the prefixes the legend below has, "" twice
    std::string row = SJ(hours[rng() % std::size(hours)]);
    const int n = static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) {
        const char* prefix = prefixes[rng() % (knownOnly ? known : std::size(prefixes))];
        std::string field = SJ(prefix) + SJ(minutes[rng() % std::size(minutes)]);
        if (rng() % 9 == 0) field = "\"" + field + "\""; // quoted whole
        if (rng() % 40 == 0) field += std::string(1, '\0');
        row += gaps[rng() % std::size(gaps)] + field;
    }
    return row;
}

} // namespace

TEST(RowGather, GivesWhatTheOldReadingResolvingAndSortingGive)
{
    // Tables of random rows under two day masks, read as the reader reads them (a row
    // with a quote the long way round its padded field list), against the old
    // procedure: every row read into the list, resolved in reading order when the legend
    // knows every prefix, else sorted first and resolved, and sorted.
    for (unsigned seed = 1; seed <= 400; ++seed) {
        std::mt19937 rng(seed);
        TTimeItem old, read;
        TRowGather gather;
        const int rows = static_cast<int>(rng() % 30);
        const bool known = seed % 3 != 0; // only prefixes of the legend, as most sites write
        for (int r = 0; r < rows; ++r) {
            const std::string row = RandomRow(rng, known);
            const TDayMask mask = r < rows / 2 ? 0xF8 : 0x07;
            TStringList padded;
            padded.SetCommaText(row + ",,,,,");
            old.CurrentMask = mask;
            ReadRowTheOldWay(old, padded.GetCommaText());
            gather.ReadRow(row.find('"') == std::string::npos ? row : padded.GetCommaText(), mask);
        }
        ASSERT_EQ(gather.Count(), old.Count()) << seed;
        TMarkItem oldMarks, marks;
        // Some legends give 不明 a meaning ending in a lead byte, after which a meaning
        // added is not found again, so that each departure of an unknown prefix adds it.
        const std::string legend = SJ("#普通－普通,#快－快速,{八}－八王子行,{高}－高尾行,#１－一番") +
                                   (seed % 2 ? SJ(",不明－x") + "\x95" : std::string());
        for (TMarkItem* m : {&oldMarks, &marks}) m->ParseLegend(legend);
        if (seed % 7 == 0) { // as a table left open: in reading order, unresolved
            gather.MoveTo(read);
            ASSERT_EQ(Rows(read), Rows(old)) << seed;
            EXPECT_EQ(gather.Count(), 0);
            continue;
        }
        const bool oldQuick = old.ResolveKnownMarks(oldMarks);
        if (!oldQuick) {
            old.SortRows();
            ResolveMarksTheOldWay(old, oldMarks);
        }
        old.SortRows();
        const bool quick = gather.MoveResolved(read, marks);
        EXPECT_EQ(quick, oldQuick) << seed;
        if (!quick) { // sorted by time already
            read.ResolveMarks(marks);
            read.SortRows();
        }
        ASSERT_EQ(Rows(read), Rows(old)) << seed;
        EXPECT_EQ(Legend(marks), Legend(oldMarks)) << seed;
        EXPECT_EQ(gather.Count(), 0);
    }
}

TEST(RowGather, ABigTableOfManyPrefixesGivesWhatTheOldProcedureGives)
{
    // Enough departures to grow the index many times; each row under a prefix of its own
    // or of an earlier row, so that departures repeat across rows and masks.
    const char* const kinds[] = {"", "快", "八", "快八", "八快", "<急>", "{高}", "快<急>", "<特>{八}"};
    std::mt19937 rng(11);
    TTimeItem old, read;
    TRowGather gather;
    for (int r = 0; r < 900; ++r) {
        std::string row = std::to_string(rng() % 28);
        const std::string prefix = SJ(kinds[rng() % std::size(kinds)]) + (rng() % 3 ? "" : "<" + std::to_string(r % 50) + ">");
        for (int m = 0; m < 60; m += 1 + static_cast<int>(rng() % 3)) row += "," + prefix + std::to_string(m);
        const TDayMask mask = static_cast<TDayMask>(1u << (r % 8));
        old.CurrentMask = mask;
        ReadRowTheOldWay(old, row);
        gather.ReadRow(row, mask);
    }
    TMarkItem oldMarks, marks;
    for (TMarkItem* m : {&oldMarks, &marks}) m->ParseLegend(SJ("#普通－普通,#快－快速,{八}－八王子行,{高}－高尾行"));
    ASSERT_TRUE(old.ResolveKnownMarks(oldMarks));
    old.SortRows();
    ASSERT_TRUE(gather.MoveResolved(read, marks));
    ASSERT_EQ(Rows(read), Rows(old));
}

TEST(TimeItem, SortRowsIsOneStableSortByTimeDestinationsAndTypes)
{
    // Short lists and lists past the counting sort's threshold, against a stable sort
    // comparing the texts' collation keys, then their bytes.
    const char* const texts[] = {"", "{東}", "{西}", "<快>", "<特急>", "[中]<快>", "{ひがし}", "{ヒガシ}", "{ﾋｶﾞｼ}", "<A>", "<a>", "★[謎]"};
    const auto compare = [](const std::string& a, const std::string& b) {
        const int c = timetext::CollationKey(a).compare(timetext::CollationKey(b));
        return c != 0 ? c : a.compare(b);
    };
    for (int size : {0, 1, 2, 17, 300, 2047, 2048, 5000}) {
        std::mt19937 rng(static_cast<unsigned>(size));
        TTimeItem t;
        std::vector<TTimeRec> want;
        for (int i = 0; i < size; ++i) {
            TTimeRec r;
            r.Time = rng() % 4 ? MakeTimeWord(4 + rng() % 24, rng() % 60) : static_cast<TTimeWord>(rng() % 65536);
            r.Types = SJ(texts[rng() % std::size(texts)]);
            r.Dests = SJ(texts[rng() % std::size(texts)]);
            r.Raw = std::to_string(i);
            t.AddRow(r);
            want.push_back(r);
        }
        std::stable_sort(want.begin(), want.end(), [&](const TTimeRec& a, const TTimeRec& b) {
            if (a.Time != b.Time) return a.Time < b.Time;
            if (int c = compare(a.Dests, b.Dests); c != 0) return c < 0;
            return compare(a.Types, b.Types) < 0;
        });
        t.SortRows();
        ASSERT_EQ(t.Count(), size);
        for (int i = 0; i < size; ++i) ASSERT_EQ(t[i].Raw, want[static_cast<size_t>(i)].Raw) << size << " #" << i;
    }
}
