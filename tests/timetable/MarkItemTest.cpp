// Legend marks: the legend parser, sorts, letters, abbreviations and marks to letters.
#include "timetable/MarkItem.h"
#include "timetable/TimeItem.h"
#include "timetable/TimeTable.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <string>

using platform::SJ;

namespace {

// Joins the letters in the records' present order, one character per record, so a single string
// such as "abcde" checks count, order and letters at once. A record still at kNoLetter adds that
// character too.
std::string Letters(const TMarkItem& m)
{
    std::string out;
    for (int i = 0; i < m.Count(); ++i) out += m[i].Letter;
    return out;
}

} // namespace

TEST(Legend, EntryPrefixesAndThePlainVersusDestinationRule)
{
    // The mark is what stands before the first "－", so "◇－快速－急行" keeps the second "－" in its
    // meaning. Without a prefix or brackets, kana and kanji make a destination, while symbols,
    // Latin letters, digits and an empty mark stay plain. Rows with count 0 have no record, so
    // their last three columns are not compared.
    struct Case {
        const char* entry;
        int count; // records afterwards
        TMarkKind kind;
        const char* mark;
        const char* meanings;
    } cases[] = {
        {"#普通－普通", 1, TMarkKind::Type, "普通", "普通"},
        {"#<特急>－特急", 1, TMarkKind::Type, "特急", "特急"},
        {"\"#< 特急 >－特急\"", 1, TMarkKind::Type, "特急", "特急"},
        {"{東}－東京行", 1, TMarkKind::Dest, "東", "東京行"},
        {"\"{ 東 }－東京行\"", 1, TMarkKind::Dest, "東", "東京行"},
        {"!Ｂ－文京線", 1, TMarkKind::Line, "Ｂ", "文京線"},
        {"◇－快速", 1, TMarkKind::Plain, "◇", "快速"},
        {"A－Aライナー", 1, TMarkKind::Plain, "A", "Aライナー"},
        {"１－第一", 1, TMarkKind::Plain, "１", "第一"},
        {"Ｚ－全角", 1, TMarkKind::Plain, "Ｚ", "全角"},
        {"－快速", 1, TMarkKind::Plain, "", "快速"},
        {"快－快速", 1, TMarkKind::Dest, "快", "快速"},
        {"あ－あ行", 1, TMarkKind::Dest, "あ", "あ行"},
        {"ア－ア行", 1, TMarkKind::Dest, "ア", "ア行"},
        {"◇－快速－急行", 1, TMarkKind::Plain, "◇", "快速－急行"},
        {"◇快速", 0, TMarkKind::Plain, "", ""},
        {"◇－", 0, TMarkKind::Plain, "", ""},
        {"メ|－メ|行", 1, TMarkKind::Dest, "メ|", "メ|行"}, // メ| is 83 81 7C: no "－" inside
    };
    for (const Case& c : cases) {
        TMarkItem m;
        // The literals go through SJ because the parser works on Shift-JIS bytes, where the second
        // byte of a character can equal an ASCII sign such as "|".
        m.ParseLegend(SJ(c.entry));
        // An ASSERT rather than an EXPECT, since m[0] below must not be read when the entry made
        // no record.
        ASSERT_EQ(m.Count(), c.count) << c.entry;
        if (!c.count) continue;
        EXPECT_EQ(m[0].Kind, c.kind) << c.entry;
        EXPECT_EQ(m[0].MarkText, SJ(c.mark)) << c.entry;
        EXPECT_EQ(m[0].Meanings, SJ(c.meanings)) << c.entry;
        // Parsing leaves letter and abbreviation empty; both come later from AssignLetters.
        EXPECT_EQ(m[0].Letter, kNoLetter) << c.entry;
        EXPECT_EQ(m[0].Abbr, "") << c.entry;
    }
}

TEST(Legend, RepeatedMarksGatherMeaningsOnce)
{
    TMarkItem m;
    // Kind and mark together identify a record. The three plain ◇ entries share one, where the
    // second 快速 is not added again, and {◇} gets its own because it is a destination.
    m.ParseLegend(SJ("◇－快速,◇－通勤快速,◇－快速,{◇}－東京行"));
    ASSERT_EQ(m.Count(), 2);
    EXPECT_EQ(m[0].Meanings, SJ("快速|通勤快速"));
    EXPECT_EQ(m[1].Kind, TMarkKind::Dest);
}

TEST(Legend, MeaningsContainWholeMeaningsOnly)
{
    // "通勤" is refused because it is only a part of 通勤快速. ポ ends in byte 7C, the code of "|", so a
    // search that split at bytes would cut ポイント in two. A blank separates meanings as "|" does.
    struct Case {
        const char* meanings;
        const char* text;
        bool found;
    } cases[] = {
        {"快速|通勤快速", "快速", true}, {"快速|通勤快速", "通勤快速", true}, {"快速|通勤快速", "通勤", false},
        {"ポイント", "ポイント", true},  {"ポイント|急行", "急行", true},      {"快速 急行", "急行", true},
        {"", "快速", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MeaningsContain(SJ(c.meanings), SJ(c.text)), c.found) << c.meanings;
}

TEST(Legend, SortsByKindOrByLength)
{
    TMarkItem m;
    m.ParseLegend(SJ("{東}－東京行,#特急－特急,!Ｂ－文京線,◇－快速,#快－快速,{東京}－あ"));
    m.SortMarks(false);
    std::string kinds;
    // The numeric values of the kinds are the sort order: 0 destination, 1 type, 2 line, 3 plain.
    // Two destinations, two types, one line and one plain mark therefore read "001123".
    for (int i = 0; i < m.Count(); ++i) kinds += std::to_string(static_cast<int>(m[i].Kind));
    EXPECT_EQ(kinds, "001123");
    EXPECT_EQ(m[0].MarkText, SJ("東京")); // meanings あ before 東京行
    EXPECT_EQ(m[2].MarkText, SJ("快"));   // 快速 before 特急

    // Now longer marks come first, measured in bytes: 東京 and 特急 have four, the rest two. Between
    // the two of equal length the destination still precedes the type.
    m.SortMarks(true);
    EXPECT_EQ(m[0].MarkText, SJ("東京"));
    EXPECT_EQ(m[1].MarkText, SJ("特急"));
    EXPECT_EQ(m[m.Count() - 1].MarkText.size(), 2u);
}

TEST(Letters, LatinThenHalfWidthKanaThenNone)
{
    TMarkItem m;
    // There are 26 small letters, 26 capitals and 47 half-width kana, 99 in all, so 101 records
    // leave exactly two without one. Counting from 1000 keeps the numbers equally long, so sorting
    // by text keeps the order in which they were added.
    for (int i = 0; i < 101; ++i) {
        TMarkRec r;
        r.MarkText = "m" + std::to_string(1000 + i);
        r.Meanings = "m" + std::to_string(1000 + i);
        m.AddMark(r);
    }
    m.AssignLetters();
    EXPECT_EQ(m[0].Letter, 'a');
    EXPECT_EQ(m[25].Letter, 'z');
    EXPECT_EQ(m[26].Letter, 'A');
    EXPECT_EQ(m[51].Letter, 'Z');
    EXPECT_EQ(static_cast<unsigned char>(m[52].Letter), 0xB1); // the 53rd
    EXPECT_EQ(static_cast<unsigned char>(m[98].Letter), 0xDF); // the 99th
    EXPECT_EQ(m[99].Letter, kNoLetter);
    EXPECT_EQ(m[100].Letter, kNoLetter);
    // A letter is written as one byte. If it were a Shift-JIS lead byte, a reader would join it
    // with whatever byte follows.
    for (int i = 0; i < m.Count(); ++i) EXPECT_FALSE(platform::IsMbLead(static_cast<unsigned char>(m[i].Letter))) << i;

    // A mark without a letter writes nothing for itself.
    EXPECT_EQ(m.MarksToLetters("m1099", false), "");
    EXPECT_EQ(m.MarksToLetters("m1000", false), "a");
}

TEST(Letters, AbbreviationsAvoidEarlierOnes)
{
    // Abbreviations are given out in sorted order, each avoiding those before it. In
    // "{東},{東京}－東京,{東}－東" the first entry has no "－" and makes nothing; 東 then sorts before 東京 and
    // takes 東, which leaves 京 for 東京. Taken in legend order, 東京 would have got 東 first. Type
    // words, digits, "ー", "・" and small kana are passed over while something better follows.
    struct Case {
        const char* legend;
        bool rebuild;
        const char* abbrs; // in letter order
    } cases[] = {
        {"{快}－快速,{快速}－快速急行", false, "快速"},
        {"◇－区間快速", true, "区"},
        {"◇－区間快速", false, "◇"},
        {"－快速", false, "快"},
        {"{無印}－各駅停車", false, "各"},
        {"#特急－特急ひかり", false, "特"},
        {"{特急ひかり}－x", false, "ひ"},
        {"{ー・っ号}－x", false, "号"},
        {"{×印}－x", false, "×"},
        {"{１号}－x", false, "号"},
        {"{ＡＢ}－x", false, "Ａ"},
        {"{東},{東京}－東京,{東}－東", false, "東京"},
        {"{東}－東,{東}－東京", false, "東"},
        {"{A}－x", false, "A"},
        {"{東}－x,{東}－y,{東京}－y", false, "東京"},
    };
    for (const Case& c : cases) {
        // The item reaches the rebuild switch through the owner pointer, so the owner is declared
        // first and outlives it. With the switch on, ◇ is replaced by 区 from its meaning; with it
        // off, ◇ stays.
        TTimeTable owner;
        owner.RebuildAbbreviations = c.rebuild;
        TMarkItem m(&owner);
        m.ParseLegend(SJ(c.legend));
        m.AssignLetters();
        std::string abbrs;
        for (int i = 0; i < m.Count(); ++i) abbrs += m[i].Abbr;
        EXPECT_EQ(abbrs, SJ(c.abbrs)) << c.legend;
    }
}

TEST(Letters, AllCandidatesUsedFallsBackToFirstCharacter)
{
    TMarkItem m;
    // The two 東京 entries gather into one record with meanings "b|c", so three records remain,
    // ordered a, b|c, d. 東京 finds 東 taken and uses 京. The last record shows that abbreviations are
    // not guaranteed to be unique.
    m.ParseLegend(SJ("{東}－a,{東京}－b,{東京}－c,{京東}－d"));
    m.AssignLetters();
    ASSERT_EQ(m.Count(), 3);
    EXPECT_EQ(m[0].Abbr, SJ("東"));
    EXPECT_EQ(m[1].Abbr, SJ("京"));
    EXPECT_EQ(m[2].Abbr, SJ("京")); // 京 and 東 both taken: the first character
}

TEST(Letters, SiteFlagLetsDigitsServe)
{
    TTimeTable owner;
    TMarkItem m(&owner);
    EXPECT_EQ(m.MakeAbbreviation(SJ("１号")), SJ("号"));
    // The item was made before the flag changes and still follows it: １号 gives 号 above and １
    // below. A symbol such as ◇ is passed over even with the flag set.
    owner.SiteInfo.Flags = 0x10;
    owner.TakeSiteFlags();
    EXPECT_EQ(m.MakeAbbreviation(SJ("１号")), SJ("１"));
    EXPECT_EQ(m.MakeAbbreviation(SJ("Ａ号")), SJ("Ａ"));
    EXPECT_EQ(m.MakeAbbreviation(SJ("◇号")), SJ("号"));
    EXPECT_EQ(m.MakeAbbreviation("ab"), "a");
    EXPECT_EQ(m.MakeAbbreviation(""), "");
    EXPECT_EQ(m.MakeAbbreviation(SJ("普通")), SJ("普")); // only type words: the text as given
}

TEST(Letters, MarksToLetters)
{
    TMarkItem m;
    // The bare 不明 begins with a kanji and so becomes a destination. Its meaning "★[◆]" is what
    // lets a star token in a departure's text find it.
    m.ParseLegend(SJ("#特急－特急,{東}－東京行,◇－快速,!Ｂ－文京線,不明－★[◆]"));
    m.AssignLetters();
    // Sorted by kind, then meanings: {不明} {東} <特急> [Ｂ] ◇.
    ASSERT_EQ(Letters(m), "abcde");
    // Each text is read twice, once for letters and once for abbreviations, and both must pick the
    // same records. Output follows the order of the text, not of the legend, so swapping two
    // tokens swaps "cb" and "bc".
    struct Case {
        const char* text;
        const char* letters;
        const char* abbrs;
    } cases[] = {
        {"<特急>{東}", "cb", "特東"},
        {"{東}<特急>", "bc", "東特"},
        {"[Ｂ]◇", "de", "Ｂ◇"},
        {"◇", "e", "◇"},
        {"東", "b", "東"},      // a plain token accepts any kind
        {"{特急}", "", ""},     // a bracketed token only its own kind
        {"★[◆]<特急>", "ac", "不特"},
        {"★[■]<特急>", "c", "特"},
        {"★<特急>", "c", "特"}, // ★ finds nothing: the next token is read on its own
        {"★", "", ""},
        {"<特急", "c", "特"},   // an unclosed token runs to the end
        {"<>{}", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m.MarksToLetters(SJ(c.text), false), SJ(c.letters)) << c.text;
        EXPECT_EQ(m.MarksToLetters(SJ(c.text), true), SJ(c.abbrs)) << c.text;
    }
}

TEST(Letters, StarThatIsAMarkIsLookedUpItself)
{
    TMarkItem m;
    // After sorting, the destination 不明 has a and the plain ★ has b. An "a" below would mean that
    // "★[◆]" was taken as one token although the legend knows ★ itself.
    m.ParseLegend(SJ("★－星,不明－★[◆]"));
    m.AssignLetters();
    EXPECT_EQ(m.MarksToLetters(SJ("★[◆]"), false), "b"); // ★ itself; [◆] is no line mark
}

TEST(Letters, LetterOfMeaning)
{
    TMarkItem m;
    // The search goes through the single meanings, not the marks: 高尾行 is no mark here, only the
    // second meaning of {東}. Brackets around the name, and blanks inside them, are dropped before
    // comparing.
    m.ParseLegend(SJ("#快速－快速,{東}－東京行|高尾行"));
    m.AssignLetters();
    EXPECT_EQ(m.LetterOfMeaning(SJ("<快速>")), "b");
    EXPECT_EQ(m.LetterOfMeaning(SJ("{ 高尾行 }")), "a");
    EXPECT_EQ(m.LetterOfMeaning(SJ("快速")), "b");
    EXPECT_EQ(m.LetterOfMeaning(SJ("特急")), "");

    // Single meanings split as comma text: blanks and quotes too, and "|" no trail byte.
    m.SetMarkText(0, 0, SJ("x \"q r\"|ポ|b"));
    // The text just set splits into x, q r, ポ and b. The quotes hold "q r" together, so neither q
    // alone nor a q with its opening quote is a meaning.
    struct Case {
        const char* name;
        const char* letter;
    } cases[] = {{"q r", "a"}, {"x", "a"}, {"b", "a"}, {"ポ", "a"}, {"q", ""}, {"\"q", ""}, {"|", ""}};
    for (const Case& c : cases) EXPECT_EQ(m.LetterOfMeaning(SJ(c.name)), c.letter) << c.name;
}

TEST(MarkItem, FieldsAndBracketedForms)
{
    TMarkItem m;
    // Nothing sorts the records in this test, so the indexes 0 to 3 follow the legend text.
    m.ParseLegend(SJ("{東}－東京行,#特急－特急,!Ｂ－文京線,◇－快速"));
    EXPECT_EQ(m.BracketedMark(0), SJ("{東}"));
    EXPECT_EQ(m.BracketedMark(1), SJ("<特急>"));
    EXPECT_EQ(m.BracketedMark(2), SJ("[Ｂ]"));
    EXPECT_EQ(m.BracketedMark(3), SJ("◇"));
    EXPECT_EQ(m.BracketedMark(4), "");
    EXPECT_EQ(m.BracketedMark(-1), "");

    // Field 0 is the meanings, 1 the mark and 2 the abbreviation. Writing to a record or field
    // that does not exist changes nothing, and reading one gives an empty text.
    m.SetMarkText(0, 0, SJ("東京"));
    m.SetMarkText(0, 2, SJ("京"));
    m.SetMarkText(9, 0, "x");
    m.SetMarkText(0, 7, "x");
    EXPECT_EQ(m.GetMarkText(0, 0), SJ("東京"));
    EXPECT_EQ(m.GetMarkText(0, 1), SJ("東"));
    EXPECT_EQ(m.GetMarkText(0, 2), SJ("京"));
    EXPECT_EQ(m.GetMarkText(0, 3), "");
    EXPECT_EQ(m.GetMarkText(9, 0), "");
    // Only the abbreviation field counts: 東 is still the mark of record 0, yet it is not in use as
    // an abbreviation.
    EXPECT_TRUE(m.IsAbbrUsed(SJ("京")));
    EXPECT_FALSE(m.IsAbbrUsed(SJ("東")));
    EXPECT_NE(m.FindMark(TMarkKind::Any, SJ("特急")), nullptr);
    EXPECT_EQ(m.FindMark(TMarkKind::Dest, SJ("特急")), nullptr);
    // Every record ends in a line break, the last one too.
    EXPECT_EQ(m.GetMeaningsText(), SJ("東京\r\n特急\r\n文京線\r\n快速\r\n"));
}

TEST(MarkItem, MergeAndAssign)
{
    TMarkItem a, b;
    a.ParseLegend(SJ("◇－快速,{東}－東京行"));
    b.ParseLegend(SJ("◇－通勤快速,{東}－東京行,{西}－西国分寺行"));
    // Letters are given in b only, so that the letter and abbreviation checked on {西} below can
    // have come only with the merge.
    b.AssignLetters();
    a.MergeFrom(b);
    ASSERT_EQ(a.Count(), 3);
    EXPECT_EQ(a[0].Meanings, SJ("快速|通勤快速"));
    EXPECT_EQ(a[1].Meanings, SJ("東京行"));
    EXPECT_EQ(a[2].MarkText, SJ("西"));
    // AssignLetters has reordered b, so its records are looked up by kind and mark, not by index.
    EXPECT_EQ(a[2].Letter, b.FindMark(TMarkKind::Dest, SJ("西"))->Letter);
    EXPECT_EQ(a[2].Abbr, b.FindMark(TMarkKind::Dest, SJ("西"))->Abbr);

    // Merging the same legend again adds nothing, also for gathered meanings.
    TMarkItem twice;
    twice.Assign(a);
    twice.MergeFrom(a);
    EXPECT_EQ(twice[0].Meanings, SJ("快速|通勤快速"));
    EXPECT_EQ(twice.Count(), 3);

    // Meanings merged in whole are looked for whole: a run of them is there already,
    // a meaning that only begins another one is not.
    struct Case {
        const char* here;
        const char* theirs;
        // Their meanings are tested as one text. "通勤快速|快速" is no run within "快速|通勤快速" and is
        // appended whole, although both parts are there already; "快速|通勤快速" is the start of the
        // longer list and adds nothing.
        const char* want;
    } cases[] = {
        {"◇－快速,◇－通勤快速,◇－区間快速", "◇－快速,◇－通勤快速", "快速|通勤快速|区間快速"},
        {"◇－快速,◇－通勤快速", "◇－通勤快速,◇－快速", "快速|通勤快速|通勤快速|快速"},
        {"◇－快速急行", "◇－快速", "快速急行|快速"},
        {"◇－ポ", "◇－ポ", "ポ"},
    };
    for (const Case& c : cases) {
        TMarkItem here, theirs;
        here.ParseLegend(SJ(c.here));
        theirs.ParseLegend(SJ(c.theirs));
        here.MergeFrom(theirs);
        ASSERT_EQ(here.Count(), 1) << c.here;
        EXPECT_EQ(here[0].Meanings, SJ(c.want)) << c.here;
    }
}

TEST(MarkItem, DropUnused)
{
    TMarkItem m;
    m.ParseLegend(SJ("{東}－東京行,{無印}－各停,#普通－普通,#特急－特急,◇－快速"));
    TTimeItem t;
    TTimeRec r;
    r.Types = SJ("<特急>");
    t.AddRow(r); // no destination: stands for {無印}
    m.DropUnused(t);
    ASSERT_EQ(m.Count(), 2);
    EXPECT_EQ(m[0].MarkText, SJ("無印"));
    EXPECT_EQ(m[1].MarkText, SJ("特急"));
}

TEST(MarkItem, DropUnusedKeepsMarksThatResolvedDeparturesUse)
{
    TMarkItem m;
    // The entry with an empty mark must go as well: an empty text is found in any string, so it
    // may not count as used by the departure.
    m.ParseLegend(SJ("!Ｂ－文京線,◇－快速,－空の記号,{東}－東京行"));
    TTimeItem t;
    TTimeRec r;
    r.Raw = SJ("Ｂ東");
    t.AddRow(r);
    // Resolving turns the raw text into bracketed marks in Types and Dests, which DropUnused then
    // goes by.
    t.ResolveMarks(m);
    m.DropUnused(t);
    ASSERT_EQ(m.Count(), 2);
    EXPECT_NE(m.FindMark(TMarkKind::Line, SJ("Ｂ")), nullptr);
    EXPECT_NE(m.FindMark(TMarkKind::Dest, SJ("東")), nullptr);
    m.AssignLetters();
    EXPECT_EQ(m.MarksToLetters(t[0].Types, false), "b"); // the line mark's own letter
}

TEST(MarkItem, DumpText)
{
    TMarkItem m;
    m.ParseLegend(SJ("#特急－特急,{東}－東京行|高尾行"));
    m.AssignLetters();
    // The dump shows index, mark, meanings and abbreviation, but not the letter. {東} is record 0
    // although written second, because AssignLetters sorted the records.
    EXPECT_EQ(m.GetDumpText(), SJ("--- 凡例 ---\r\n0:東:東京行|高尾行:東\r\n1:特急:特急:特\r\n"));
}

TEST(Letters, PlainMarksSideBySideEachGiveTheirLetter)
{
    TMarkItem m;
    m.ParseLegend(SJ("◇－快速,●－当駅始発,◇◇－特別快速,{東}－東京行"));
    TTimeItem t;
    t.CurrentMask = 0xF8;
    t.ParseRow(SJ("6,●◇15,●20,◇◆25,◇◇◇東30,◆●40")); // "◆●": no mark begins it, all unknown
    // Resolving comes before the letters because it adds the 不明 record for ◆, and that record
    // needs a letter too.
    t.ResolveMarks(m);
    m.AssignLetters();
    // Expected strings are built from looked-up letters, so they do not depend on how the legend
    // sorts. A missing mark gives "?" and a readable failure instead of a null access.
    auto letter = [&](TMarkKind kind, const char* mark) {
        const TMarkRec* r = m.FindMark(kind, SJ(mark));
        return r ? std::string(1, r->Letter) : std::string("?");
    };
    const std::string dia = letter(TMarkKind::Plain, "◇"), dot = letter(TMarkKind::Plain, "●");
    const std::string twin = letter(TMarkKind::Plain, "◇◇"), east = letter(TMarkKind::Dest, "東");
    const std::string unknown = letter(TMarkKind::Dest, "不明");
    // 東 comes first in the fourth text because Dests is placed before Types, though the row has it
    // last. Its ◇◇◇ is cut as ◇◇ and then ◇, the longest mark first.
    const std::string want[] = {dot + dia, dot, dia + unknown, east + twin + dia, unknown};
    ASSERT_EQ(t.Count(), 5);
    for (int i = 0; i < t.Count(); ++i)
        EXPECT_EQ(m.MarksToLetters(t[i].Dests + t[i].Types, false), want[i]) << t[i].Raw;
    // Written without the resolver's help: a run of plain marks, longest first.
    EXPECT_EQ(m.MarksToLetters(SJ("◇◇◇●"), false), twin + dia + dot);
    EXPECT_EQ(m.MarksToLetters(SJ("◇■●"), false), dia + dot); // an unknown character gives nothing
    EXPECT_EQ(m.MarksToLetters(SJ("◇★[◆]●"), true), SJ("◇不●"));
}

TEST(Letters, ASecondRunGivesTheSameLettersAndAbbreviations)
{
    TMarkItem m;
    m.ParseLegend(SJ("#快速－快速,#快－快特,{東}－東京行,◇－区間快速,無印－各駅停車"));
    m.AssignLetters();
    // The dump leaves out the letters, so they are appended to be compared as well.
    const std::string first = m.GetDumpText() + Letters(m);
    // Abbreviations of the first run must not count as taken here, or 快速 would find its own 快 in
    // use and move on to another character.
    m.AssignLetters();
    EXPECT_EQ(m.GetDumpText() + Letters(m), first);
}

TEST(MarkItem, UnknownMarkIsUsedByItsStarDepartures)
{
    TMarkItem m;
    m.ParseLegend(SJ("{東}－東京行"));
    TTimeItem t;
    t.CurrentMask = 0xFF;
    t.ParseRow(SJ("5,◆10,東20"));
    t.ResolveMarks(m);
    ASSERT_NE(m.FindMark(TMarkKind::Dest, SJ("不明")), nullptr);
    const std::string unknown = SJ("{不明}");
    // The departure carries a star token, not "{不明}", yet asking for the 不明 mark must find it.
    // Otherwise DropUnused would remove a record that is still needed.
    EXPECT_TRUE(t.AnyRowUsesMark(unknown));
    m.DropUnused(t);
    EXPECT_EQ(m.Count(), 2); // both still used

    t.DeleteRowsWithMark(unknown);
    ASSERT_EQ(t.Count(), 1);
    EXPECT_EQ(t[0].Dests, SJ("{東}"));
    EXPECT_FALSE(t.AnyRowUsesMark(unknown));
    m.DropUnused(t);
    ASSERT_EQ(m.Count(), 1);
    EXPECT_EQ(m[0].MarkText, SJ("東"));
}

TEST(MarkItem, ManyUnknownPrefixesAreRecordedOnceEachInOrder)
{
    TMarkItem m;
    std::string want;
    // The first round adds 3000 prefixes and the second must find every one of them again. The
    // token is returned in both cases, while the meanings keep the order of first appearance.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 3000; ++i) {
            const std::string token = m.AddUnknownMark("p" + std::to_string(i));
            EXPECT_EQ(token, SJ("★[p") + std::to_string(i) + "]");
            if (round == 0) want += (i ? "|" : "") + token;
        }
    ASSERT_EQ(m.Count(), 1);
    EXPECT_EQ(m[0].Meanings, want);
    m.AssignLetters();
    // p3000 was never recorded and gives nothing, so three tokens yield two letters.
    EXPECT_EQ(m.MarksToLetters(SJ("★[p2999]★[p0]★[p3000]"), false), "aa");
}

TEST(MarkItem, UnknownLookUpsAgreeWithTheMeaningsText)
{
    // Meanings set by hand, then one more unknown prefix: added only when it is not there.
    struct Case {
        const char* meanings;
        const char* prefix;
        bool added;
    } cases[] = {
        {"★[a]|★[b]", "a", false},
        {"★[a]|★[b]", "c", true},
        {"★[ab]", "a", true},
        {"x ★[a],y", "a", false},       // a blank or comma also ends a single meaning
        {"\"★[a]\"|z", "a", false},    // quoted
        {"\"★[a]|z\"", "a", true},     // one quoted meaning holding a "|"
        {"★[a b]|z", "a b", false},     // whole, with its blank
        {"★[a|b]", "a|b", false},       // a "|"-run
        {"★[ポ]", "ポ", false},          // 7C trail byte is no "|"
        {"★[ポ|★[x]", "x", false},
        {"★[x]\x83", "x", true},       // a lone lead byte at the end
        {"", "a", true},
    };
    for (const Case& c : cases) {
        TMarkItem m;
        m.AddUnknownMark("q"); // the 不明 record
        // This replaces the text written by AddUnknownMark, so the next look-up has to go by the
        // meanings as they now stand, not by the prefix added first.
        m.SetMarkText(0, 0, SJ(c.meanings));
        const std::string before = m[0].Meanings;
        const std::string token = m.AddUnknownMark(SJ(c.prefix));
        ASSERT_EQ(m.Count(), 1);
        // The "|" is put in front even when the meanings were empty, so the last case ends as
        // "|★[a]".
        EXPECT_EQ(m[0].Meanings, c.added ? before + "|" + token : before) << c.meanings;
        // A second time never adds.
        const std::string after = m[0].Meanings;
        m.AddUnknownMark(SJ(c.prefix));
        EXPECT_EQ(m[0].Meanings, after) << c.meanings;
    }
}
