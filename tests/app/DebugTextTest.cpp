// The debugger's text logic: the map between the compiler's byte offsets and the
// editor's places, the line ends, the search both ways and the masking by value.
#include "app/DebugText.h"

#include "common/StrLibs.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

using namespace debugwin;
using platform::SJ;

namespace {

// 漢字 is 4 bytes and 2 characters; each line end is 2 bytes.
const std::string kText = SJ("ab\r\n漢字x\r\n\r\nソ表y");

} // namespace

TEST(SourceMap, OffsetsAndPlacesBothWays)
{
    const TSourceMap map(kText);
    ASSERT_EQ(map.LineCount(), 4);
    EXPECT_EQ(map.LineStart(1), 4);
    EXPECT_EQ(map.LineStart(2), 11);
    EXPECT_EQ(map.LineStart(3), 13);
    // The length is in bytes, 2 + 2 + 1 = 5, while columns count characters, so the same line ends
    // at column 3.
    EXPECT_EQ(map.LineLength(1), 5);
    struct Row {
        int offset;
        TEditorPos pos;
        const char* why;
    };
    const Row rows[] = {
        {0, {0, 0}, "start"},
        {2, {0, 2}, "end of the first line"},
        {3, {0, 2}, "inside the CR LF: the line's end"},
        {4, {1, 0}, "after one CR LF"},
        {6, {1, 1}, "after one kanji"},
        {7, {1, 1}, "inside the second kanji: its start"},
        {8, {1, 2}, "after two kanji"},
        {9, {1, 3}, "after the x"},
        {11, {2, 0}, "the empty line"},
        {13, {3, 0}, "after three line ends"},
        {15, {3, 1}, "after a character with trail byte 5C"},
        {17, {3, 2}, "after a second one"},
        {18, {3, 3}, "the end"},
        {99, {3, 3}, "past the end: clamped"},
        {-5, {0, 0}, "before the start: clamped"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(map.PosOf(r.offset), r.pos) << r.why;
        // The way back holds only for offsets that start a character or end a line. Offset 3 gives
        // {0, 2}, which goes back to 2, so rows inside a character or line end are left out, as
        // are clamped ones. The choice rests on the word "inside" in the row's text: keep it there
        // when adding such a row.
        if (std::string(r.why).find("inside") == std::string::npos && r.offset >= 0 && r.offset <= 18) {
            EXPECT_EQ(map.OffsetOf(r.pos), r.offset) << r.why;
        }
    }
    EXPECT_EQ(map.OffsetOf({1, 99}), 9) << "a column past the end is the line's end";
    EXPECT_EQ(map.OffsetOf({9, 0}), 18) << "a line past the last is the end";
    // Offset 6 with length 3 reaches to 9, that is from after the first kanji to the end of the
    // line.
    EXPECT_EQ(map.RangeOf(6, 3), (TEditorRange{{1, 1}, {1, 3}}));
    EXPECT_EQ(map.LineRange(1), (TEditorRange{{1, 0}, {1, 3}}));
}

TEST(SourceMap, TheLineOfAnOffsetIsTheFirstThatHoldsIt)
{
    const TSourceMap map(kText);
    struct Row {
        int offset, line;
    };
    const Row rows[] = {{0, 0}, {2, 0}, {3, -1}, {4, 1}, {9, 1}, {10, -1}, {11, 2}, {13, 3}, {18, 3}, {19, -1}};
    for (const Row& r : rows) EXPECT_EQ(map.LineAt(r.offset), r.line) << r.offset;
}

TEST(SourceMap, EmptyTextHasOneEmptyLine)
{
    const TSourceMap map("");
    EXPECT_EQ(map.LineCount(), 1);
    EXPECT_EQ(map.PosOf(5), (TEditorPos{0, 0}));
    EXPECT_EQ(map.LineAt(0), 0);
}

TEST(LineEnds, EditorAndCompilerAndFile)
{
    struct Row {
        std::string source;
        std::vector<std::string> lines;
    };
    const Row rows[] = {
        {"", {}},
        {"a\r\n", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\n\r\n", {"a", ""}},
        {SJ("表\r\nソ\r\n"), {SJ("表"), SJ("ソ")}},
    };
    // Each row is checked both ways. The last one has characters whose trail byte is 5C, which
    // must pass through unchanged.
    for (const Row& r : rows) {
        EXPECT_EQ(SourceLines(r.source), r.lines) << r.source;
        EXPECT_EQ(EditorSource(r.lines), r.source) << r.source;
    }
    // One empty line gives the same source as no lines, so this case does not come back:
    // SourceLines turns the empty source into no lines at all.
    EXPECT_EQ(EditorSource({""}), "") << "an empty editor";
    EXPECT_EQ(SourceLines("a\r\nb"), (std::vector<std::string>{"a", "b"})) << "no line end after the last line";
    // What goes to the compiler is what the file gives when it is read again.
    EXPECT_EQ(EditorSource({"a\rb", "c\nd"}), "a\r\nb\r\nc\r\nd\r\n");
    // The text is cut at the 1A byte: "b" is kept and gets its CR LF, the rest of that line and
    // all after it go. The literal is split because "\x1Ac" would be read as one longer hex
    // escape.
    EXPECT_EQ(EditorSource({"a", std::string("b\x1A" "c"), "d"}), "a\r\nb\r\n") << "Ctrl-Z ends the text";
    // The file keeps every byte: each line and CR LF.
    EXPECT_EQ(FileBytes({"a", std::string("b\x1A" "c"), ""}), "a\r\nb\x1A" "c\r\n\r\n");
}

TEST(LineEnds, TheRefusalNamesTheLineFromOne)
{
    // The argument counts lines from 0 and the message from 1, so 2 is shown as 3.
    EXPECT_EQ(platform::SjisToUtf8(UnmappableMessage(2)), "3行目にシフトJISで書けない文字があります");
}

TEST(SourceSearch, ForwardAndBackward)
{
    // "表" is 95 5C: its trail byte is never a "\" to find, nor "ソ"'s (83 5C).
    const std::string text = SJ("ab表\\ab\r\nソ\\ab");
    struct Row {
        std::string needle;
        int forwardFrom, forward;
        int backwardBefore, backward;
        const char* why;
    };
    // In bytes, "ab" stands at 0, 5 and 12 and the backslashes at 4 and 11. A backward match must
    // end at or before the given offset: before 11 the one at 12 is out and 5 is found, before 2
    // the one at 0 just fits, before 1 nothing does.
    const Row rows[] = {
        {"ab", 0, 0, 99, 12, "first and last"},
        {"ab", 1, 5, 11, 5, "from after the first; before the last"},
        {"ab", 13, -1, 1, -1, "none after the last; none ends before the first's end"},
        {"ab", 0, 0, 2, 0, "an occurrence at the very start counts"},
        {"\\", 0, 4, 99, 11, "a trail byte 5C is no backslash"},
        {"", 0, -1, 99, -1, "an empty text finds nothing"},
        {"zz", 0, -1, 99, -1, "not there"},
        {SJ("ソ"), 0, 9, 99, 9, "a double-byte needle"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(FindForward(text, r.needle, r.forwardFrom), r.forward) << r.why;
        EXPECT_EQ(FindBackward(text, r.needle, r.backwardBefore), r.backward) << r.why;
    }
    // A needle that only shows up across a character's bytes is not there.
    EXPECT_EQ(FindForward(SJ("ポ"), "|", 0), -1);
}

TEST(Drafts, KeptDroppedByName)
{
    TDrafts d;
    EXPECT_EQ(d.Find("A"), nullptr);
    d.Keep("A", {"x"});
    d.Keep("B", {"y"});
    // Keeping a name again replaces its lines, so after A is dropped only B is left to count.
    d.Keep("A", {"z"});
    ASSERT_NE(d.Find("A"), nullptr);
    EXPECT_EQ(*d.Find("A"), (std::vector<std::string>{"z"}));
    d.Drop("A");
    EXPECT_EQ(d.Find("A"), nullptr);
    EXPECT_EQ(d.Count(), 1u);
}

TEST(ValueWindow, PasswordsMaskedByValue)
{
    const std::vector<std::string> passwords{"hunter22"};
    struct Row {
        std::string name;
        TValue value;
        std::string want;
    };
    const std::string mask(kPasswordMask);
    // The second row is masked by its name alone, as its value is not among the passwords. An
    // empty value stays empty rather than showing a mask. Under other names only the matching part
    // is replaced, and the text around it stays.
    const Row rows[] = {
        {"%PASS%", StrValue("hunter22"), mask},
        {"%ppass%", StrValue("other"), mask},
        {"%PASS%", StrValue(""), ""},
        {"G", StrValue("hunter22"), mask},
        {"G", StrValue("u=me&p=hunter22;"), "u=me&p=" + mask + ";"},
        {"G", StrValue(SJ("駅名")), SJ("駅名")},
        {"N", IntValue(-42), "-42"},
        {"E", TValue{}, "0"},
    };
    for (const Row& r : rows) EXPECT_EQ(ValueWindowText(r.name, r.value, passwords), r.want) << r.name;
}
