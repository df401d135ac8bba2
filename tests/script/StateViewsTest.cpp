// The debugger's views of a compiled script: exact texts of the dumps, labels,
// disassembly and listing, and passwords masked wherever their value shows.
#include "script/StateViews.h"

#include "common/HTTP3.h"
#include "platform/Text.h"
#include "support/FakeUI.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using platform::SJ;

namespace {

// Several tests lean on details of this script. 65536 appears once, so the listing test can pick
// out one instruction by its operand. The chained sums lengthen FUNC1, which must hold more than
// 13 instructions for the label test. LONGNAME has eight letters, more than the six a label with
// an offset keeps.
const std::string kScript =
    "SCRIPT T;\r\n"
    "VAR G;\r\n"
    "FUNCTION FUNC1(P): STRING;\r\n"
    "VAR LOC;\r\n"
    "{\r\n"
    "LOC := P + 65536;\r\n"
    "LOC := LOC + 1; LOC := LOC + 2; LOC := LOC + 3;\r\n"
    "result := LOC + 'x';\r\n"
    "}\r\n"
    "FUNCTION LONGNAME: STRING;\r\n"
    "{ result := %PASS%; }\r\n"
    "{ G := FUNC1('a'); }.";

// Splits a dump into rows without their CR LF: "a\r\n\r\nb\r\n" gives "a", "" and "b", and an
// empty text gives no rows. A last row without CR LF fails the expectation and is left out of the
// result.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        const size_t nl = text.find("\r\n", at);
        EXPECT_NE(nl, std::string::npos) << "every line ends in CR LF";
        // EXPECT_NE does not leave the loop. Without this break, npos + 2 would wrap to 1 and the
        // scan would start again near the beginning, without end.
        if (nl == std::string::npos) break;
        out.push_back(text.substr(at, nl - at));
        at = nl + 2;
    }
    return out;
}

// SetUp compiles the script anew for each test, so a test may overwrite instructions, rename
// symbols and set marks or registers without affecting the others.
class StateViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m.Source = kScript;
        TCompiler compiler;
        // These names are handed to the compiler along with the source. PASS is what %PASS% in
        // LONGNAME refers to, and it is looked up below as a symbol of the root scope.
        const std::vector<std::string> templates = {"PASS", "PPASS"};
        ASSERT_TRUE(m.Compile(compiler, templates));
        ASSERT_TRUE(ui.shown.empty());
        // Find starts from the current scope, so the scope is moved before each group of look-ups:
        // root for FUNC1, FUNC1 for LOC and P, then root again for G and PASS. The root is left
        // current for the tests.
        m.Symbols().SetCurrentScope(m.Symbols().Root());
        func = m.Symbols().Find("FUNC1");
        ASSERT_NE(func, nullptr);
        m.Symbols().SetCurrentScope(func);
        loc = m.Symbols().Find("LOC");
        arg = m.Symbols().Find("P");
        m.Symbols().SetCurrentScope(m.Symbols().Root());
        global = m.Symbols().Find("G");
        pass = m.Symbols().Find("PASS");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use these
        // pointers without checking them for null.
        ASSERT_TRUE(loc && arg && global && pass);
    }

    // Declared ahead of m, so it exists before m is built and is destroyed after it. SetUp checks
    // that its list is still empty once the script has compiled.
    testsupport::FakeUI ui;
    TExecManager m;
    // The symbol pointers refer to entries in the table of m and are not owned here. They are null
    // until SetUp fills them.
    TSymRec* func = nullptr;
    TSymRec* loc = nullptr;
    TSymRec* arg = nullptr;
    TSymRec* global = nullptr;
    TSymRec* pass = nullptr;
};

TEST_F(StateViewsTest, CodeLabels)
{
    const int32_t at = func->Address;
    // The label at offset 13 must still lie inside FUNC1, or it would be given relative to
    // something else.
    ASSERT_GT(func->Size, 13);
    // The literal is split because a hex escape takes in as many hex digits as follow, and the F
    // of FUNC1 is one. The entry label is a two-byte mark and the name padded with spaces: 2 + 10
    // = 12 bytes.
    EXPECT_EQ(CodeLabel(m, at), "\x81\x9F" "FUNC1     ");
    // Past the entry the label is name, colon and offset in four hex digits, so 13 becomes 000D.
    // Padding brings 5 + 1 + 4 bytes up to the same 12.
    EXPECT_EQ(CodeLabel(m, at + 13), "FUNC1:000D  ");
    m.Symbols().SetCurrentScope(m.Symbols().Root());
    const TSymRec* longName = m.Symbols().Find("LONGNAME");
    ASSERT_NE(longName, nullptr);
    // With an offset the name is cut to six bytes, 6 + 1 + 4 + 1 = 12, while the entry label below
    // has room for all eight letters.
    EXPECT_EQ(CodeLabel(m, longName->Address + 1), "LONGNA:0001 ");
    EXPECT_EQ(CodeLabel(m, longName->Address), "\x81\x9F" "LONGNAME  ");
    // The label does not move the current scope.
    EXPECT_EQ(m.Symbols().CurrentScope(), m.Symbols().Root());
    // A double-byte character that does not fit in six bytes is left out.
    func->Name = SJ("ABCDE表");
    EXPECT_EQ(CodeLabel(m, at + 1), "ABCDE:0001  ");
    func->Name = SJ("ABCD表");
    // Four letters and one double-byte character fill the six bytes exactly, so the character
    // stays. After five letters it would have needed bytes six and seven.
    EXPECT_EQ(CodeLabel(m, at + 1), SJ("ABCD表:0001 "));
    EXPECT_EQ(CodeLabel(m, at + 1).size(), 12u);
}

TEST_F(StateViewsTest, DisassemblyOfEachForm)
{
    // One past the entry, so the rows are decoded in the scope of FUNC1, where the offsets of LOC
    // and P can be turned back into names.
    const int32_t inside = func->Address + 1;
    // The tab must come out as a dot in both string forms below, so a control character cannot
    // upset a row.
    const int str = m.Symbols().AddString("a\tb");
    const auto mode = [](TAddrMode md, TRegister r = TRegister::A) { return MakeMode(md, r); };
    const uint8_t regA = mode(TAddrMode::Reg);
    struct Row {
        TCodeRec rec;
        std::string want;
    };
    const std::string label = "\x81\x9F" "FUNC1     ";
    // The fields run OpCode, Opr1, Opr2, IncMode, Operand. IncMode puts a sign before or after the
    // register: 2 gives -&SPP, 5 gives &IX+, and with an index 6 gives [&A-] and 1 gives [+&A+3].
    // A plain register ignores it, as the CLR row shows. Numbers without a name give question
    // marks, and an address without a symbol gives three double-byte marks and the number, as for
    // 9999.
    const Row rows[] = {
        {{TOpCode::NOP}, "NOP "},
        {{TOpCode::RET}, "RET "},
        {{TOpCode::JMP, 0, 0, 0, func->Address}, "JMP  " + label},
        {{TOpCode::BCC, 1, 0, 0, func->Address}, "BNE " + label},
        {{TOpCode::BCC, 9, 0, 0, func->Address}, "B???? " + label},
        {{TOpCode::LDZ, 2, regA}, "LDZ  GT,&A"},
        {{TOpCode::LDD, regA, mode(TAddrMode::Imm), 0, -5}, "LDD  &A,#-5"},
        {{TOpCode::LDD, regA, mode(TAddrMode::Abs), 0, global->Address}, "LDD  &A,$@G"},
        {{TOpCode::LDD, regA, mode(TAddrMode::Abs), 0, 9999}, "LDD  &A,\x81\xA1\x81\xA1\x81\xA1 9999"},
        {{TOpCode::LDD, regA, mode(TAddrMode::RegOfs, TRegister::CPP), 0, loc->Address},
         "LDD  &A,%$LOC (CPP[" + std::to_string(loc->Address) + "])"},
        {{TOpCode::LDD, regA, mode(TAddrMode::RegOfs, TRegister::BPP), 0, arg->Address},
         "LDD  &A,($P) (BPP[" + std::to_string(arg->Address) + "])"},
        {{TOpCode::LDD, regA, mode(TAddrMode::RegOfs, TRegister::FPP), 0, 0}, "LDD  &A,$% (FPP[0])"},
        {{TOpCode::LDD, regA, mode(TAddrMode::RegOfs, TRegister::SPP), 2, -1}, "LDD  &A,-&SPP[-1]"},
        {{TOpCode::INC, mode(TAddrMode::RegOfs, TRegister::IX), 0, 5, 2}, "INC  &IX+[2]"},
        {{TOpCode::CLR, mode(TAddrMode::Reg, TRegister::IX), 0, 5, 0}, "CLR  &IX"},
        {{TOpCode::LDD, regA, mode(TAddrMode::RegIdx, TRegister::IY), 6, 0}, "LDD  &A,&IY[&A-]"},
        {{TOpCode::LDD, regA, mode(TAddrMode::RegIdxOfs, TRegister::IY), 1, 3}, "LDD  &A,&IY[+&A+3]"},
        {{TOpCode::LDD, regA, mode(TAddrMode::Str), 0, str}, "LDD  &A,'a.b'(" + std::to_string(str) + ")"},
        {{TOpCode::LDD, regA, mode(TAddrMode::XStr), 0, str}, "LDD  &A,\"a.b\"[" + std::to_string(str) + "]"},
        {{TOpCode::LDD, regA, mode(TAddrMode::Str), 0, 99999}, "LDD  &A,''(99999)"},
        {{TOpCode::LDX, regA, 0, 0, 2}, "LDX  &A,@URL"},
        {{TOpCode::LDX, regA, 0, 0, 99}, "LDX  &A,????"},
        {{TOpCode::LDX, regA, 0x10, 0, 3}, "LDX  &A,$(3+&A)"},
        {{TOpCode::LDX, regA, 0x20, 0, 3}, "LDX  &A,????"},
        {{TOpCode::BLT, 57}, "BLT  FMTSTR"},
        {{TOpCode::BLT, 101}, "BLT  *????"},
        {{TOpCode::XBLT, 200}, "XBLT ????"},
        {{TOpCode::FSTR, 2, mode(TAddrMode::Abs), 0, global->Address}, "FSTR POS,$@G"},
        {{TOpCode::HTTP, 0, mode(TAddrMode::Abs), 0, 0}, "HTTP GET,$@_"},
        {{TOpCode::LIST, 1, 0, 0, 7}, "LIST LNKS,PC(7)"},
        {{TOpCode::DGET, 3, mode(TAddrMode::Abs), 0, global->Address}, "DGET #3,$@G"},
        {{TOpCode::DSET, 3, mode(TAddrMode::Abs), 0, 0}, "DSET #3,\x81\xA1\x81\xA1\x81\xA1 0"},
        {{TOpCode::DCTL, 1, mode(TAddrMode::Imm), 0, 4}, "DCTL PUT,#4"},
        {{TOpCode::DCTL, 5, mode(TAddrMode::Imm), 0, 4}, "DCTL COUNT"},
        {{TOpCode::PUSH, static_cast<uint8_t>(0x80 | mode(TAddrMode::Abs)), 0, 0, global->Address}, "PUSH #EA,$@G"},
        {{TOpCode::POP, mode(TAddrMode::RegOfs, TRegister::SPP), 0, 2, 0}, "POP  -&SPP[0]"},
        {{TOpCode::ADD, mode(TAddrMode::Reg, TRegister::B), mode(TAddrMode::Imm), 0, 1}, "ADD  &B,#1"},
        {{TOpCode::WIN, 5}, "WIN  CNFM"},
    };
    for (const Row& r : rows) {
        // The same slot serves for every row, since Disassemble reads the instruction from the
        // code at the time of the call.
        m.Code().At(inside) = r.rec;
        EXPECT_EQ(Disassemble(m, inside), r.want) << r.want;
    }
    // The scope of the instruction becomes current.
    EXPECT_EQ(m.Symbols().CurrentScope(), func);
    // Both ends are tried: addresses run from 0 to the instruction count less one, and anything
    // outside gives an empty text instead of a placeholder.
    EXPECT_EQ(Disassemble(m, -1), "");
    EXPECT_EQ(Disassemble(m, m.InstructionCount()), "");
}

TEST_F(StateViewsTest, ListingHasOneLinePerInstruction)
{
    const std::vector<std::string> plain = Lines(CodeListing(m, false));
    const std::vector<std::string> hex = Lines(CodeListing(m, true));
    // Rows are indexed by address below, so the sizes must agree before any element is read.
    ASSERT_EQ(plain.size(), static_cast<size_t>(m.InstructionCount()));
    ASSERT_EQ(hex.size(), plain.size());
    EXPECT_EQ(plain[0], CodeLabel(m, 0) + " " + Disassemble(m, 0));
    int found = 0;
    for (int a = 0; a < m.InstructionCount(); ++a) {
        const TCodeRec& c = m.Code().At(a);
        // The operand 65536 picks out the instruction made from P + 65536. The count checked after
        // the loop keeps the test from passing when no row was compared.
        if (c.Operand != 65536) continue;
        ++found;
        EXPECT_EQ(plain[a], CodeLabel(m, a) + " " + Disassemble(m, a));
        char head[64];
        // The fixed 0 stands where the listing puts the operand: 65536 is 0x10000, and its low
        // sixteen bits are 0. OpCode is a scoped enum, so it needs the cast before it can go
        // through printf.
        std::snprintf(head, sizeof head, " [%02X %02X%02X %02X    0] ", unsigned(c.OpCode), c.Opr1, c.Opr2, c.IncMode);
        EXPECT_EQ(hex[a], CodeLabel(m, a) + head + Disassemble(m, a));
    }
    EXPECT_EQ(found, 1);
}

TEST_F(StateViewsTest, RegisterDumpExactText)
{
    m.PrepareRun();
    // Puts a known instruction where PC will point, so the first row of the dump does not depend
    // on what the compiler produced.
    m.Code().At(func->Address + 1) = {TOpCode::LDD, MakeMode(TAddrMode::Reg), MakeMode(TAddrMode::Imm), 0, 5};
    m.PC = func->Address + 1;
    m.FPP = 3;
    m.IX = 2;
    m.IY = -1;
    // CCR is printed in hex, 1A, while SMR below is printed in decimal, 12.
    m.CCR = 0x1A;
    m.SMR = 12;
    m.URL = "http://h/p";
    m.AGN = "ag";
    // The text has 72 characters. The dump shows the first 64, which are "a", a dot for the
    // control character and 62 times "z", and then adds the mark for a cut text.
    MakeStrValue(m.A, TRefText(std::string("a\x01") + std::string(70, 'z')));
    MakeIntValue(m.B, -7);
    m.C = EmptyValue;
    char pc[16];
    std::snprintf(pc, sizeof pc, "[%4d]", m.PC);
    const std::string want = std::string(pc) +
                             ": LDD  &A,#5\r\n"
                             "--------------------------------\r\n"
                             "[FP:    3] [LN:    0] [SM:   12]\r\n"
                             "[IX:    2][IY:   -1] CCR:   1A\r\n"
                             "URL: http://h/p\r\n"
                             "REF: \r\n"
                             "AGN: ag\r\n"
                             "A:S> a." + std::string(62, 'z') + ">>>...\r\n"
                             "B:I> -7\r\n"
                             "C:I> 0\r\n";
    EXPECT_EQ(DumpRegisters(m), want);
    // The dump disassembles at PC, which leaves the scope of that instruction current.
    EXPECT_EQ(m.Symbols().CurrentScope(), func);
}

TEST_F(StateViewsTest, StackDumpMarksAndValues)
{
    m.PrepareRun();
    m.ResetStackRegs();
    const int32_t sp = m.SPP;
    char head[64];
    std::snprintf(head, sizeof head, "[SP: %-4d][CP: %-4d][BP: %4d]\r\n", sp, m.CPP, m.BPP);
    // With the three registers equal the dump has a single row, and that row is marked B although
    // CPP names the same slot.
    ASSERT_EQ(m.SPP, m.CPP);
    ASSERT_EQ(m.SPP, m.BPP);
    char line[64];
    std::snprintf(line, sizeof line, "B>[%2d] I> 0\r\n", sp);
    EXPECT_EQ(DumpStack(m), std::string(head) + line);

    TValue s;
    MakeStrValue(s, TRefText(std::string("x\ny")));
    m.Push(s);
    TValue n;
    MakeIntValue(n, 42);
    m.Push(n);
    // The pushes filled slots sp and sp + 1 and left SPP at sp + 2. Giving CPP and FPP slots of
    // their own lets each mark show on a separate row, highest slot first.
    m.CPP = sp + 1;
    m.FPP = sp + 2;
    std::snprintf(head, sizeof head, "[SP: %-4d][CP: %-4d][BP: %4d]", sp + 2, sp + 1, sp);
    char rows[128];
    // The bars join the three rows so that one comparison covers them. The line feed in the pushed
    // text appears as a dot and does not split its row.
    std::snprintf(rows, sizeof rows, "F>[%2d] I> 0|C>[%2d] I> 42|B>[%2d] S> x.y", sp + 2, sp + 1, sp);
    const std::vector<std::string> lines = Lines(DumpStack(m));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], head);
    EXPECT_EQ(lines[1] + "|" + lines[2] + "|" + lines[3], rows);
}

TEST_F(StateViewsTest, WatchedVariables)
{
    m.PrepareRun();
    // The comma in the value shows why the value column is quoted: without quotes it would read as
    // a column separator.
    MakeStrValue(m.Slot(global->Address), TRefText(std::string("a,b")));
    global->Mark = 1;
    loc->Mark = 1;
    // The PC inside FUNC1 shows its local (beyond the stack here) before the global.
    m.PC = func->Address + 1;
    // The slot of a local is CPP plus its address, so this base puts LOC past the end of the
    // stack. The row is still listed, with "-" for the type and no value.
    m.CPP = m.StackSize() + 5;
    EXPECT_EQ(DumpVariables(m), "LOC,-:L,\r\nG,Str:V,\"'a,b'\"\r\n");
    // A frame that starts right after the globals makes the slot of LOC valid, and its type and
    // value now appear.
    m.CPP = m.GlobalSize;
    MakeIntValue(m.Slot(m.CPP + loc->Address), 12);
    EXPECT_EQ(DumpVariables(m), "LOC,Int:L,12\r\nG,Str:V,\"'a,b'\"\r\n");
    // Outside FUNC1 its local is not visible.
    m.PC = 0;
    EXPECT_EQ(DumpVariables(m), "G,Str:V,\"'a,b'\"\r\n");
}

TEST_F(StateViewsTest, PasswordsAreMaskedEverywhere)
{
    m.PrepareRun();
    const std::string secret = "s3cr3t!";
    // The secret is placed both as a whole value and inside longer texts, in a variable, a global,
    // registers, the URL and the stack, so replacing only exact matches would not be enough.
    MakeStrValue(m.Slot(pass->Address), TRefText(secret));
    pass->Mark = 1;
    global->Mark = 1;
    MakeStrValue(m.Slot(global->Address), TRefText("user=me&pw=" + secret));
    MakeStrValue(m.A, TRefText(secret));
    MakeStrValue(m.B, TRefText("pw=" + secret + "&x=1"));
    m.URL = "http://me:" + secret + "@h/";
    TValue v;
    MakeStrValue(v, TRefText(secret));
    m.Push(v);
    // The proxy password is a second secret, held outside the symbol table, and must be masked as
    // well when a register happens to contain it.
    m.HTTP().ProxyPassword = "proxypw";
    MakeStrValue(m.C, TRefText(std::string("proxypw")));
    // A string constant equal to the password reaches the listing through the string pool, so an
    // instruction that loads it is planted at address 1.
    const int str = m.Symbols().AddString(secret);
    m.Code().At(1) = {TOpCode::LDD, MakeMode(TAddrMode::Reg), MakeMode(TAddrMode::Str), 0, str};

    const std::string mask(kPasswordMask);
    const std::string regs = DumpRegisters(m);
    const std::string views[] = {regs, DumpStack(m), DumpVariables(m), CodeListing(m, true)};
    for (const std::string& text : views) {
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
        EXPECT_EQ(text.find("proxypw"), std::string::npos) << text;
    }
    // Absence alone would also hold for a view that printed nothing. These checks require the mask
    // in the right place with the surrounding text intact.
    EXPECT_NE(regs.find("A:S> " + mask + "\r\n"), std::string::npos);
    EXPECT_NE(regs.find("B:S> pw=" + mask + "&x=1\r\n"), std::string::npos);
    EXPECT_NE(regs.find("C:S> " + mask + "\r\n"), std::string::npos);
    EXPECT_NE(regs.find("URL: http://me:" + mask + "@h/\r\n"), std::string::npos);
    EXPECT_NE(DumpStack(m).find("] S> " + mask + "\r\n"), std::string::npos);
    const std::string vars = DumpVariables(m);
    EXPECT_NE(vars.find("PASS,Str:S,\"'" + mask + "'\"\r\n"), std::string::npos) << vars;
    EXPECT_NE(vars.find("G,Str:V,\"'user=me&pw=" + mask + "'\"\r\n"), std::string::npos) << vars;
    // The mask has a fixed length: it tells nothing of the password's.
    MakeStrValue(m.Slot(pass->Address), TRefText(std::string("x")));
    EXPECT_NE(DumpVariables(m).find("PASS,Str:S,\"'" + mask + "'\"\r\n"), std::string::npos);
}

TEST_F(StateViewsTest, HostileCodeGivesTextsWithoutFaults)
{
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 rng(15);
    const int32_t count = m.InstructionCount();
    const int32_t numbers[] = {0, 1, -1, 65536, 99999, INT32_MAX, INT32_MIN, count, -count};
    for (int round = 0; round < 2000; ++round) {
        const int32_t a = static_cast<int32_t>(rng() % static_cast<unsigned>(count));
        TCodeRec& c = m.Code().At(a);
        // The cast takes numbers from 0 to 63 whether or not an opcode has that number.
        c.OpCode = static_cast<TOpCode>(rng() % 64);
        c.Opr1 = static_cast<uint8_t>(rng());
        c.Opr2 = static_cast<uint8_t>(rng());
        c.IncMode = static_cast<uint8_t>(rng());
        // About half of the operands come from the list of limits and near misses, which purely
        // random 32-bit numbers would hardly ever hit. The rest are random.
        c.Operand = rng() % 2 ? numbers[rng() % std::size(numbers)] : static_cast<int32_t>(rng());
        EXPECT_FALSE(Disassemble(m, a).empty());
    }
    EXPECT_EQ(Lines(CodeListing(m, false)).size(), static_cast<size_t>(count));
    EXPECT_EQ(Lines(CodeListing(m, true)).size(), static_cast<size_t>(count));
    // No register here points at a usable place, yet the dumps must keep their shape: ten rows for
    // the registers, and a stack dump whose length follows from the stack and global sizes, not
    // from SPP.
    m.PC = INT32_MAX;
    m.SPP = INT32_MAX;
    m.CPP = -5;
    m.BPP = INT32_MIN;
    global->Mark = loc->Mark = arg->Mark = 1;
    EXPECT_EQ(Lines(DumpRegisters(m)).size(), 10u);
    EXPECT_EQ(Lines(DumpStack(m)).size(), static_cast<size_t>(m.StackSize() - m.GlobalSize + 2));
    EXPECT_FALSE(DumpVariables(m).empty());
}

} // namespace
