// String built-ins: one table row per case of each sub-operation.
#include "ExecAsm.h"
#include "ExecValues.h"

#include "script/ExecFStr.h"

#include "platform/Text.h"
#include "support/FakeUI.h"

#include <gtest/gtest.h>

using namespace execasm;
using platform::SJ;

namespace {

// One case of one sub-operation. The tables fill it by position, so a field added or moved shifts
// the meaning of each later value in the rows; new fields belong at the end, with a default. Texts
// carry a kind prefix such as s: or i:, and i:7/abc is a number that also holds the text abc.
struct Row {
    TFStrOp op;
    std::string a, b, c;
    int32_t ix;
    std::string operand; // slot 10
    std::string wantA;
    // The mark cannot clash with a real one-dash text, which a row writes as s:-. wantA has no
    // such mark: it is compared in each row, and an empty wantA is itself the expected result.
    std::string wantB = "-"; // "-": not checked
    std::string wantC = "-";
    int32_t wantIx = INT32_MIN; // not checked
    std::string wantOperand = "-";
    // Only the SEPR rows set this. RCMP takes the number of a pattern string held by the
    // assembler, which a table row cannot know, so it has a test of its own below.
    int32_t operandField = 0; // used instead of slot 10 by SEPR and RCMP
};

// Holds copies of the registers, because the Asm and the machine in it are local to RunRow and are
// gone when it returns.
struct Result {
    TValue A, B, C, slot;
    int32_t IX;
    uint16_t CCR;
};

// Sets the registers directly rather than through load instructions, so the only instruction added
// here is the one under test. PrepareRun comes first and the inputs after it; the program is
// finished before Execute. An exception from Execute passes straight to the caller, which
// NegativeLineIsAnError depends on.
Result RunRow(const Row& r)
{
    Asm a;
    a.m.PrepareRun();
    a.m.A = V(r.a);
    a.m.B = V(r.b);
    a.m.C = V(r.c);
    a.m.IX = r.ix;
    a.m.Slot(10) = V(r.operand);
    // For these two the operand field is itself the value, so it goes in as an immediate. The
    // other sub-operations get the address of slot 10, even where a row leaves its operand empty.
    const bool fieldOnly = r.op == TFStrOp::SEPR || r.op == TFStrOp::RCMP;
    a.op(TOpCode::FSTR, Sub(r.op), fieldOnly ? Imm() : Abs(), fieldOnly ? r.operandField : 10);
    a.finish();
    a.m.Execute();
    return {a.m.A, a.m.B, a.m.C, a.m.Slot(10), a.m.IX, a.m.CCR};
}

// Uses EXPECT throughout, so one failing row does not hide the rows after it. The message names
// the sub-operation, A and B but not IX or the operand field: two WRPS rows that differ only in IX
// print the same name.
void Check(const Row& r)
{
    const Result got = RunRow(r);
    const std::string name = std::string(SubOpName(TOpCode::FSTR, Sub(r.op))) + " a=" + r.a + " b=" + r.b;
    EXPECT_EQ(Show(got.A), r.wantA) << name;
    if (r.wantB != "-") {
        EXPECT_EQ(Show(got.B), r.wantB) << name;
    }
    if (r.wantC != "-") {
        EXPECT_EQ(Show(got.C), r.wantC) << name;
    }
    if (r.wantIx != INT32_MIN) {
        EXPECT_EQ(got.IX, r.wantIx) << name;
    }
    if (r.wantOperand != "-") {
        EXPECT_EQ(Show(got.slot), r.wantOperand) << name;
    }
}

TEST(ExecFStr, PositionsAndCuts)
{
    // In Shift-JIS this character is the bytes 95 5C, and its second byte equals a backslash. ソ
    // (83 5C) has the same property. A search or cut that works on bare bytes would stop inside
    // them, which is what the rows using them catch.
    const std::string hyo = SJ("表");
    // SUBS and DELS take a start counted from 1 in B and a count in IX: abcde from 3 for 2 is cd.
    // LEFT and SDEL count characters, while POS and LENG count bytes. SPLT leaves the rest in A
    // and the head in C; without a delimiter A becomes empty and C gets the whole text but keeps
    // its kind and number (i:7 becomes i:7/abc). In the SPLT row on 95 83 5C z, 95 pairs with 83,
    // so the bytes 83 5C straddle two characters and are no match for ソ.
    const Row rows[] = {
        {TFStrOp::SUBS, "s:abcde", "i:3", "", 2, "", "s:cd"},
        {TFStrOp::SUBS, "s:abcde", "i:9", "", 2, "", "s:"},
        {TFStrOp::SUBS, "s:abcde", "i:4", "", 99, "", "s:de"},
        {TFStrOp::SUBS, "s:abc", "i:-5", "", 1, "", "s:a"},
        {TFStrOp::SUBS, "s:abc", "i:1", "", -1, "", "s:"},
        {TFStrOp::POS, "s:cd", "s:abcd", "", 0, "", "i:3"},
        {TFStrOp::POS, "s:x", "s:abcd", "", 0, "", "i:0"},
        {TFStrOp::POS, "s:", "s:abcd", "", 0, "", "i:0"},
        {TFStrOp::POS, "s:b", "s:" + hyo + "b", "", 0, "", "i:3"},     // bytes counted
        {TFStrOp::POS, "s:\\", "s:" + hyo + "\\", "", 0, "", "i:3"},  // not the trail byte
        {TFStrOp::DELS, "s:abcdef", "i:2", "", 3, "", "s:aef"},
        {TFStrOp::DELS, "s:abc", "i:7", "", 3, "", "s:abc"},
        {TFStrOp::DELS, "i:5", "i:0", "", 3, "", "i:5"},
        {TFStrOp::DELS, "s:abc", "i:" + std::to_string(INT32_MIN), "", 3, "", "s:abc"}, // no start before it
        {TFStrOp::LEFT, "s:" + hyo + "ab", "i:2", "", 0, "", "s:" + hyo + "a"},
        {TFStrOp::LEFT, "s:ab", "i:9", "", 0, "", "s:ab"},
        {TFStrOp::LEFT, "s:ab\x95", "i:9", "", 0, "", "s:ab\x95"},  // a lead byte at the end
        {TFStrOp::SDEL, "s:" + hyo + "ab", "i:1", "", 0, "", "s:ab"},
        {TFStrOp::SDEL, "s:ab", "i:9", "", 0, "", "s:"},
        {TFStrOp::SDEL, "i:1234", "s:2", "", 0, "", "s:34"},
        {TFStrOp::LENG, "s:" + hyo, "", "", 0, "", "i:2"},
        {TFStrOp::LENG, "i:123456", "", "", 0, "", "i:4"},
        {TFStrOp::SPLT, "s:a,b,c", "s:,", "", 0, "", "s:b,c", "-", "s:a"},
        {TFStrOp::SPLT, "s:abc", "s:;", "i:7", 0, "", "s:", "-", "i:7/abc"},
        {TFStrOp::SPLT, "s:abc", "s:", "", 0, "", "s:", "-", "e:abc"},
        {TFStrOp::SPLT, "s:abc,", "s:,", "", 0, "", "s:", "-", "s:abc"},  // a delimiter at the end
        {TFStrOp::SPLT, "s:" + hyo + "\\x", "s:\\", "", 0, "", "s:x", "-", "s:" + hyo},  // past the trail byte
        {TFStrOp::SPLT, "s:\x95\x83\x5cz", "s:" + SJ("ソ"), "", 0, "", "s:", "-", "e:\x95\x83\x5cz"},
        {TFStrOp::SPLT, "s:a" + SJ("ソ") + "b" + SJ("ソ"), "s:" + SJ("ソ"), "", 0, "", "s:b" + SJ("ソ"), "-", "s:a"},
        {TFStrOp::PATH, "s:C:\\dir\\" + hyo + ".txt", "i:0", "", 0, "", "s:C:\\dir\\"},
        {TFStrOp::PATH, "s:C:\\dir\\" + hyo + ".txt", "i:1", "", 0, "", "s:" + hyo + ".txt"},
        {TFStrOp::PATH, "s:" + SJ("ソ") + "x", "i:1", "", 0, "", "s:" + SJ("ソ") + "x"},
    };
    for (const Row& r : rows) Check(r);
}

// A cut of a number that keeps its text is a plain text: no number, no truth.
TEST(ExecFStr, ACutOfANumberIsAPlainText)
{
    // A count of 2 gives a real cut and a count of 0 an empty one. Both must drop the number, so
    // both are run.
    for (int32_t ix : {2, 0}) {
        Asm a;
        a.m.PrepareRun();
        // Text, kind, number and truth are all set to something other than what a plain text
        // holds, so a field left over from the old value shows up in the checks.
        a.m.A.S = TRefText("1234");
        a.m.A.VType = TValueKind::Bool;
        a.m.A.I = 1234;
        a.m.A.B = true;
        a.m.B = IntValue(2);
        a.m.IX = ix;
        a.op(TOpCode::FSTR, Sub(TFStrOp::SUBS), 0, 0);
        a.finish();
        a.m.Execute();
        EXPECT_EQ(a.m.A.VType, TValueKind::Str) << ix;
        // From position 2 of 1234, two characters are 23.
        EXPECT_EQ(a.m.A.S.view(), ix ? "23" : "") << ix;
        EXPECT_EQ(a.m.A.I, 0) << ix;
        EXPECT_FALSE(a.m.A.B) << ix;
    }
}

// SPLT on an A whose text a variable holds too: the variable keeps its text.
TEST(ExecFStr, SplitLeavesASharedTextAsItWas)
{
    Asm a;
    a.m.PrepareRun();
    a.m.Slot(10) = V("s:head;tail");
    // From here A and the slot are two values with one text. If SPLT cut that text in place to get
    // tail, the slot would lose its head too.
    a.m.A = a.m.Slot(10);
    a.m.B = V("s:;");
    a.op(TOpCode::FSTR, Sub(TFStrOp::SPLT), Abs(), 10);
    a.finish();
    a.m.Execute();
    EXPECT_EQ(Show(a.m.A), "s:tail");
    EXPECT_EQ(Show(a.m.C), "s:head");
    EXPECT_EQ(Show(a.m.Slot(10)), "s:head;tail");
}

TEST(ExecFStr, ReplaceAndWrap)
{
    // REPL looks for A in the operand and puts B there, ignoring case in both modes; IX 0 replaces
    // the first match and IX 1 all of them. WRPS returns what lies between A and B, with the marks
    // themselves when IX is 1. WDEL removes that stretch, and with IX 1 spares the marks. If the
    // closing mark is missing, WRPS gives an empty text but WDEL cuts from the opening mark to the
    // end; if the opening mark is missing, WDEL changes nothing.
    const Row rows[] = {
        {TFStrOp::REPL, "s:AB", "s:x", "", 0, "s:abcab", "s:xcab"},
        {TFStrOp::REPL, "s:ab", "s:x", "", 1, "s:abcAb", "s:xcx"},
        {TFStrOp::REPL, "s:", "s:x", "", 1, "s:abc", "s:abc"},          // empty: no endless loop
        {TFStrOp::REPL, "s:a", "s:aa", "", 1, "s:aaa", "s:aaaaaa"},     // no rescan of the new text
        {TFStrOp::REPL, "s:\\", "s:/", "", 1, "s:" + SJ("表\\"), "s:" + SJ("表") + "/"},
        {TFStrOp::WRPS, "s:<b>", "s:</b>", "", 0, "s:x<b>in</b>y", "s:in"},
        {TFStrOp::WRPS, "s:<b>", "s:</b>", "", 1, "s:x<b>in</b>y", "s:<b>in</b>"},
        {TFStrOp::WRPS, "s:", "s:", "", 0, "s:whole", "s:whole"},
        {TFStrOp::WRPS, "s:<i>", "s:</b>", "", 0, "s:x<b>in</b>y", "s:"},
        {TFStrOp::WRPS, "s:<b>", "s:<q>", "", 0, "s:x<b>in</b>y", "s:"},
        {TFStrOp::WDEL, "s:<b>", "s:</b>", "", 0, "s:x<b>in</b>y", "s:xy"},
        {TFStrOp::WDEL, "s:<b>", "s:</b>", "", 1, "s:x<b>in</b>y", "s:x<b></b>y"},
        {TFStrOp::WDEL, "s:<i>", "s:</b>", "", 0, "s:x<b>in</b>y", "s:x<b>in</b>y"},
        {TFStrOp::WDEL, "s:<b>", "s:<q>", "", 0, "s:x<b>in</b>y", "s:x"},
        {TFStrOp::SEPR, "s:123abc", "", "", 4, "", "s:abc", "s:123", "-", 5, "-", 0},
        {TFStrOp::SEPR, "s:abc", "", "", 4, "", "s:abc", "s:", "-", 4, "-", 0},
        {TFStrOp::SEPR, "s:" + SJ("表ソ") + "x", "", "", 0, "", "s:x", "s:" + SJ("表ソ"), "-", 1, "-", 1},
        {TFStrOp::SEPR, "s:-/:x", "", "", 0, "", "s:x", "s:-/:", "-", 1, "-", 2},
        {TFStrOp::SEPR, "s:ab1c", "", "", 0, "", "s:1c", "s:ab", "-", 1, "-", 3},
        {TFStrOp::SEPR, "s:a1-", "", "", 0, "", "s:-", "s:a1", "-", 1, "-", 4},
        {TFStrOp::SEPR, "s:a1-", "", "", 0, "", "s:", "s:a1-", "-", 1, "-", 15},
        {TFStrOp::SEPR, "s:" + SJ("九") + "x9", "", "", 0, "", "s:9", "s:" + SJ("九") + "x", "-", 1, "-", 10},
        {TFStrOp::SEPR, "s:ab" + SJ("表"), "", "", 0, "", "s:" + SJ("表"), "s:ab", "-", 1, "-", 11},
        {TFStrOp::SEPR, "s:" + SJ("ソ") + "a b", "", "", 0, "", "s: b", "s:" + SJ("ソ") + "a", "-", 1, "-", 12},
        {TFStrOp::SEPR, "s:12x", "", "", 0, "", "s:x", "s:12", "-", 1, "-", 13},
        {TFStrOp::SEPR, "s:--x", "", "", 0, "", "s:x", "s:--", "-", 1, "-", 14},
        {TFStrOp::SEPR, "s:abc", "", "", 0, "", "s:abc", "s:", "-", 0, "-", 7},
    };
    // In the SEPR rows the leading run of the chosen class moves to B and the rest stays in A. IX
    // goes up by one only when the run is not empty: 123abc takes IX from 4 to 5, while abc with
    // the same class leaves it at 4.
    for (const Row& r : rows) Check(r);
}

TEST(ExecFStr, NumbersCaseAndConversions)
{
    // ISTR pads the finished text, sign included, so -7 at width 4 is 00-7, and a number wider
    // than the width is not cut. Truth is -1, not 1. LINE counts from 0 and gives an empty text
    // past the last line. LCNT takes CR LF, a lone CR and a lone LF as one line end each, and an
    // end after the last line opens no further line. SORT ends each line with CR LF; GREP does so
    // in B but leaves the last end off in A.
    const Row rows[] = {
        {TFStrOp::ISTR, "i:7", "i:3", "", 0, "", "s:007"},
        {TFStrOp::ISTR, "i:-7", "i:4", "", 0, "", "s:00-7"},
        {TFStrOp::ISTR, "i:1234", "i:2", "", 0, "", "s:1234"},
        {TFStrOp::INT, "s: 42 ", "", "", 0, "", "i:42/ 42 "},
        {TFStrOp::TSTN, "s:-12", "", "", 0, "", "i:-1"},
        {TFStrOp::TSTN, "s:1 2", "", "", 0, "", "i:0"},
        {TFStrOp::TSTS, "s:a" + SJ("表"), "", "", 0, "", "i:-1"},
        {TFStrOp::TSTS, "s:abc", "", "", 0, "", "i:0"},
        {TFStrOp::UPC, "s:ab" + SJ("ａソ"), "", "", 0, "", "s:AB" + SJ("Ａソ")},
        {TFStrOp::LOW, "s:AB" + SJ("Ａ表"), "", "", 0, "", "s:ab" + SJ("ａ表")},
        {TFStrOp::TRIM, "s:" + SJ("　") + " \tab\x01 \r\n", "", "", 0, "", "s:ab\x01"},
        {TFStrOp::TRIM, "s: " + SJ("表") + " a\x95", "", "", 0, "", "s:" + SJ("表") + " a\x95"}, // a lead byte at the end
        {TFStrOp::TRIM, "s:" + SJ("　　"), "", "", 0, "", "s:"},
        {TFStrOp::TRIM, "i:12", "", "", 0, "", "s:"},
        {TFStrOp::CONV, "i:3", "s:" + SJ("１２ＡＢｙｚ表"), "", 0, "", "s:12AByz" + SJ("表")},
        {TFStrOp::CONV, "i:6", "s:09Az-", "", 0, "", "s:" + SJ("０９Ａｚ") + "-"},
        {TFStrOp::CONV, "i:9", "s:same", "", 0, "", "s:same"},
        {TFStrOp::CONV, "i:2", "s:" + SJ("表"), "", 0, "", "s:\xC9\xBD"},
        {TFStrOp::CONV, "i:5", "s:\xC9\xBD", "", 0, "", "s:" + SJ("表")},
        {TFStrOp::TAGU, "i:1", "", "", 0, "s:<a href=x>Text</a>", "s:<A HREF=X>Text</A>", "-", "-", INT32_MIN,
         "s:<A HREF=X>Text</A>"},
        {TFStrOp::LINE, "s:a\r\nb\nc", "i:1", "", 0, "", "s:b"},
        {TFStrOp::LINE, "s:", "i:0", "", 0, "", "s:"},
        {TFStrOp::LINE, "s:a", "s:5", "", 0, "", "s:"},
        {TFStrOp::LCNT, "s:a\r\nb\r\n", "", "", 0, "", "i:2/a\r\nb\r\n"},
        {TFStrOp::LCNT, "s:a\rb\n\nc", "", "", 0, "", "i:4/a\rb\n\nc"},
        {TFStrOp::SORT, "s:b\r\nA\r\nc", "i:0", "", 0, "", "s:A\r\nb\r\nc\r\n"},
        {TFStrOp::SORT, "s:b\r\nA\r\nc", "i:1", "", 0, "", "s:c\r\nb\r\nA\r\n"},
        {TFStrOp::GREP, "s:b", "s:ab\r\ncd\r\nbb", "", 0, "", "s:ab\r\nbb", "s:ab\r\nbb\r\n"},
        {TFStrOp::GREP, "s:b", "s:ab\r\ncd\r\nbb", "", 1, "", "s:ab", "s:ab\r\n"},
        {TFStrOp::HASH, "s:", "", "", 0, "", "i:" + std::to_string(static_cast<int32_t>(0))},
    };
    for (const Row& r : rows) {
        if (r.op == TFStrOp::HASH) continue;
        Check(r);
    }
}

TEST(ExecFStr, PatternsAndInPlace)
{
    // RCPY and RSTR look for a match anywhere in B, but SCMP must cover the whole text with its
    // wildcard: a*c fails on abcd because of the d left over. FDEL drops what stands before the
    // match from the operand itself and reports a hit as 1; with no match it leaves the operand
    // alone.
    const Row rows[] = {
        {TFStrOp::RCPY, "s:\\d+", "s:ab123cd", "", 0, "", "s:123"},
        {TFStrOp::RCPY, "s:\\d+", "s:abcd", "", 0, "", "s:"},
        {TFStrOp::RSTR, "s:c?", "s:abcd", "", 0, "", "i:-1"},
        {TFStrOp::RSTR, "s:x", "s:abcd", "", 0, "", "i:0"},
        {TFStrOp::SCMP, "s:a*d", "s:abcd", "", 0, "", "i:-1"},
        {TFStrOp::SCMP, "s:a*c", "s:abcd", "", 0, "", "i:0"},
        {TFStrOp::FDEL, "s:<td>", "", "", 0, "s:xx<td>1", "i:1", "-", "-", INT32_MIN, "s:<td>1"},
        {TFStrOp::FDEL, "s:<th>", "", "", 0, "s:xx<td>1", "", "-", "-", INT32_MIN, "s:xx<td>1"},
        {TFStrOp::STRP, "", "", "", 0, "s:<b>bold</b>", "", "-", "-", INT32_MIN, "s:bold"},
        {TFStrOp::EXPN, "s:x\\ty%%", "", "", 0, "", "s:x\ty"},
    };
    for (const Row& r : rows) Check(r);
}

TEST(ExecFStr, FlagsOfTheTestsAndRcmp)
{
    Asm a;
    const int pat = a.str("ab*");
    a.loadA("abc");
    // The immediate is the index that str returned, not the pattern.
    a.op(TOpCode::FSTR, Sub(TFStrOp::RCMP), Imm(), pat);
    // LDZ turns the flag into -1 or 0. It follows its test directly, before the next load, and
    // each test has its own target register so that all three results last until the end of the
    // run.
    a.op(TOpCode::LDZ, uint8_t(TCondCode::EQ), Reg(TRegister::B));
    a.loadA("xbc");
    a.op(TOpCode::FSTR, Sub(TFStrOp::RCMP), Imm(), pat);
    a.op(TOpCode::LDZ, uint8_t(TCondCode::EQ), Reg(TRegister::C));
    a.loadA("12");
    a.op(TOpCode::FSTR, Sub(TFStrOp::TSTN));
    a.op(TOpCode::LDZ, uint8_t(TCondCode::EQ), Reg(TRegister::IX));
    a.run();
    EXPECT_EQ(a.m.B.I, -1);
    EXPECT_EQ(a.m.C.I, 0);
    EXPECT_EQ(a.m.IX, -1); // TST# sets Z itself though A is -1
}

TEST(ExecFStr, CapturesReachLdx)
{
    Asm a;
    a.loadA("(\\d+)-(\\d+)");
    a.loadB("tel 03-1234");
    a.op(TOpCode::FSTR, Sub(TFStrOp::RCPY));
    // Groups are numbered from 0: the match on 03-1234 has 03 as group 0 and 1234 as group 1.
    // Loading A with the index does not disturb the captures.
    a.loadAi(1);
    a.op(TOpCode::LDX, RC, Imm(), 0);
    // The pattern has only two groups, so index 5 must give an empty text rather than an error.
    a.loadAi(5);
    a.op(TOpCode::LDX, RB, Imm(), 0);
    a.run();
    EXPECT_EQ(a.m.C.S, "1234");
    EXPECT_EQ(a.m.B.S, "");
}

TEST(ExecFStr, NegativeLineIsAnError)
{
    // RunRow is called without Check, since there is no result to compare. Only an index below
    // zero throws; one past the last line is an empty text, as the table above has it.
    Row r{TFStrOp::LINE, "s:a", "i:-1", "", 0, "", ""};
    EXPECT_THROW(RunRow(r), EExecError);
}

TEST(ExecFStr, StopEndsALongSearch)
{
    testsupport::FakeUI ui;
    Asm a;
    a.m.PrepareRun();
    // A search that keeps the matcher busy far longer than its hook interval.
    std::string text(200000, 'a');
    // The text has no b, so the pattern cannot match, and the nested stars give the matcher a huge
    // number of ways to try.
    a.m.A = V("s:(a*)*(a*)*(a*)*b");
    a.m.B = V("s:" + text);
    a.op(TOpCode::FSTR, Sub(TFStrOp::RSTR));
    // This load is the witness: if the stop were noticed only after another instruction had run, C
    // would hold 1 instead of staying Empty.
    a.op(TOpCode::LDD, RC, Imm(), 1);
    a.finish();
    // The stop arrives from inside the search, when the matcher's hook pumps the user interface.
    // Without that pump nothing would change RunState during the search.
    ui.onPump = [&] { a.m.RunState = TRunState::rsStopped; };
    a.m.Execute();
    EXPECT_EQ(a.m.RunState, TRunState::rsStopped);
    EXPECT_EQ(a.m.C.VType, TValueKind::Empty);
    EXPECT_GE(ui.pumps, 1);
}

TEST(ExecFStr, MatcherBoundEndsTheRunWithTheLine)
{
    Asm a;
    a.m.PrepareRun();
    TRegLimits tight;
    tight.steps = 10;
    // With nothing allowed per byte, the bound stays at ten steps however long the text is. The
    // text below is 5000 bytes with no c in it, far more than ten steps can cover.
    tight.stepsPerByte = 0;
    a.m.Matcher().SetLimits(tight);
    a.m.A = V("s:(a|b)*c");
    std::string text;
    for (int i = 0; i < 2500; ++i) text += "ab";
    a.m.B = V("s:" + text);
    // Set before the instruction is added, so that the instruction carries this line and the error
    // can name it.
    a.line = 37;
    a.op(TOpCode::FSTR, Sub(TFStrOp::RSTR));
    a.finish();
    try {
        a.m.Execute();
        // Reached only if the search ends within its bound; without it such a run would pass
        // unnoticed.
        FAIL() << "no error";
    } catch (const ERegExprError& e) {
        EXPECT_NE(std::string(e.what()).find("37"), std::string::npos) << e.what();
    }
}

// A text of no bytes holds no buffer: each string built-in gets an empty view of it.
TEST(ExecFStrScript, EmptyTextsGiveEmptyResults)
{
    testsupport::FakeUI ui;
    TExecManager m;
    // Runs the built-ins through the compiler instead of hand-made instructions. Both an empty
    // literal and a variable holding an empty text are passed. Each result is fenced by brackets
    // or bars, so an unexpected character can be traced to its call.
    m.Source = SJ("SCRIPT t;\r\nFUNCTION F: STRING;\r\nVAR i, s, t;\r\n{\r\n"
                  "  FOR i := 0 TO 7 DO s := s + '[' + STRCONV(i, '') + ']';\r\n"
                  "  t := '';\r\n"
                  "  s := s + '|' + REGEXPR('ab', '') + '|' + REGCOMP('ab', '') + '|' + REGEXPR('\\d', t);\r\n"
                  "  s := s + '|' + TEXTPOS('ab', t) + '|' + WRAPSTR(t, 'a', 'b') + '|' + TEXTGREP('ab', t);\r\n"
                  "  result := s;\r\n}\r\n{ }.");
    TCompiler compiler;
    ASSERT_TRUE(m.Compile(compiler));
    m.PrepareRun();
    // Eight bracket pairs come from the loop over 0 to 7. After them REGCOMP and TEXTPOS give 0,
    // and the other four calls give nothing between their bars.
    EXPECT_EQ(m.CallFunction("F", {}), "[][][][][][][][]||0||0||");
    EXPECT_EQ(m.RunState, TRunState::rsEnded);
}

TEST(ExecFStrConverters, WidthsAndPreview)
{
    // Only letters and digits change width; the minus keeps the width it had, in both directions.
    EXPECT_EQ(ZenToHanAlnum(SJ("０９ＡＺａｚ－")), "09AZaz" + SJ("－"));
    EXPECT_EQ(HanToZenAlnum("09AZaz-"), SJ("０９ＡＺａｚ") + "-");
    EXPECT_EQ(PrintablePreview("a\tb", 5), "a.b");
    // The limit counts characters, not bytes: 2 keeps two double-byte characters, four bytes, and
    // the mark is added because a third was dropped.
    EXPECT_EQ(PrintablePreview(SJ("表表表"), 2), SJ("表表") + ">>>...");
    EXPECT_EQ(PrintablePreview("ab\x95", 9), "ab\x95");
}

} // namespace

// The plain search finds the first match that starts a character, as a walk of the
// characters from the start position sees them: checked against that walk over
// texts of HTML bytes, lead and trail bytes, lone leads and control bytes.
TEST(ExecFStrSearch, PlainFindMatchesOnlyAtCharacterStarts)
{
    // The slow but plain reference. It steps by whole characters, so a match starting on a trail
    // byte is never tried. The start position counts as the start of a character even if it falls
    // inside one. Testing i against the size first keeps the unsigned subtraction from wrapping.
    auto walk = [](std::string_view text, std::string_view sub, size_t from) {
        if (sub.empty()) return exectext::npos;
        for (size_t i = from; i < text.size() && text.size() - i >= sub.size(); i += platform::MbCharLen(text, i))
            if (text.compare(i, sub.size(), sub) == 0) return i;
        return exectext::npos;
    };
    // Pieces are joined at random, so a lone lead such as 83 may meet a following 5C and become
    // one character, or stand last in the text with no partner.
    const std::string bytes[] = {"<", ">", "a", "\\", "@", "\x83", "\x5c", "\x81", "\x40", "\xe0", "\xfc", "\x7f",
                                 "\r\n", "\x81\x40", "\x83\x5c", " ", "/", "\xa0", "\x9f"};
    const std::string subs[] = {"\\", "<", "\x5c>", "\x40", "a\\", "\x83\x5c", "\x5c\x83", "<\\", "", "\x81"};
    // A fixed seed gives the same texts on each run, so a failure can be repeated. The searches
    // draw from the same sequence for their steps, so changing the list of searched texts also
    // changes the later random texts.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int n = static_cast<int>(next() % 24);
        for (int k = 0; k < n; ++k) text += bytes[next() % std::size(bytes)];
        for (const std::string& sub : subs)
            for (size_t from = 0; from <= text.size() + 1; from += 1 + next() % 3)
                ASSERT_EQ(exectext::FindPlain(text, sub, from), walk(text, sub, from))
                    << "text " << testing::PrintToString(text) << " sub " << testing::PrintToString(sub) << " from "
                    << from;
    }
    // A match inside a double-byte character is passed over for the one after it.
    EXPECT_EQ(exectext::FindPlain(SJ("<ソ\\>"), "\\>"), 3u);
    // A byte search would find the backslash at offset 1, as the second half of the character.
    EXPECT_EQ(exectext::FindPlain(SJ("ソ"), "\\"), exectext::npos);
}

// A text searched for whose first byte never ends a double-byte character is found
// where a byte search finds it: over texts long enough to be sifted in blocks, with
// near misses (its first and last bytes in place, a middle byte not) and matches at
// the last place one can start.
TEST(ExecFStrSearch, LongTextsAreSearchedAsBytes)
{
    // 81 is a lead byte, and a can be the second byte of a character, so double-byte characters do
    // form here. The marks and the digit lie below 40 hex, where no second byte falls.
    const char alphabet[] = {'<', '>', '"', '0', 'a', '\x81', '/'};
    uint32_t seed = 777;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const size_t n = next() % 90;
        for (size_t k = 0; k < n; ++k) text += alphabet[next() % std::size(alphabet)];
        std::string sub;
        if (!text.empty() && next() % 2) {
            // About half of the searched texts are cut from the text itself, so that hits are
            // common; substr shortens a piece that would run past the end.
            const size_t at = next() % text.size();
            sub = text.substr(at, 1 + next() % 20);
        } else {
            for (size_t k = 1 + next() % 12; k > 0; --k) sub += alphabet[next() % std::size(alphabet)];
        }
        // Here the two searches may rightly differ: in the bytes 81 61 a byte search finds a at
        // offset 1, but no character starts there. An empty text is left out as well, since
        // std::string_view finds it where FindPlain does not.
        if (sub.empty() || platform::IsMbTrail(static_cast<unsigned char>(sub[0]))) continue;
        // A near miss: the first and last bytes, another byte between.
        if (sub.size() >= 3 && next() % 3 == 0) {
            std::string near = sub;
            // The index runs from 1 to size - 2, so the first and last bytes stay. The letter z is
            // not in the alphabet, so the changed byte is sure to differ.
            near[1 + next() % (sub.size() - 2)] = 'z';
            text.insert(next() % (text.size() + 1), near);
        }
        // The start goes up to one past the end, where both searches must report no match.
        for (size_t from = 0; from <= text.size() + 1; from += 1 + next() % 7)
            ASSERT_EQ(exectext::FindPlain(text, sub, from), std::string_view(text).find(sub, from))
                << "text " << testing::PrintToString(text) << " sub " << testing::PrintToString(sub) << " from " << from;
    }
    // At the very end of a long text, and one byte short of it.
    const std::string longText = std::string(64, 'a') + "<a href=\"";
    EXPECT_EQ(exectext::FindPlain(longText, "<a href=\""), 64u);
    // The missing quote still lies in memory right behind the view, so a search that read one byte
    // too far would report 64 here.
    EXPECT_EQ(exectext::FindPlain(std::string_view(longText).substr(0, longText.size() - 1), "<a href=\""),
              exectext::npos);
    // A text of one byte, whose first and last byte are the same, found at the very last offset.
    EXPECT_EQ(exectext::FindPlain(longText, "\""), longText.size() - 1);
    // The bytes behind a view are not read as part of it, whatever its length.
    for (size_t lead = 0; lead < 40; ++lead) {
        // The growing run of x moves the tag through 40 offsets, so that it falls at different
        // places relative to any block the search reads.
        const std::string buffer = std::string(lead, 'x') + "<a>";
        for (size_t end = 1; end < buffer.size(); ++end) {
            // The view always ends before the closing >, which all three searched texts contain.
            // The expected result is thus no match each time, and a hit means that a byte beyond
            // the view was used.
            const std::string_view view = std::string_view(buffer).substr(0, end);
            for (const char* sub : {"<a>", "a>", ">"})
                EXPECT_EQ(exectext::FindPlain(view, sub), view.find(sub)) << lead << " " << end << " " << sub;
        }
    }
}
