// Instruction format: the record layout, operand mode bytes, the emitter, the
// condition table and the name tables.
#include "script/CodeDefs.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Four one-byte fields come first, so the 32-bit Operand falls on offset 4 and Line on offset 8
// with no padding between them. The emitter test below reads records as raw bytes at these same
// offsets, so reordering the fields breaks both tests.
TEST(TCodeRec, TwelveBytesInTheSharedOrder)
{
    EXPECT_EQ(offsetof(TCodeRec, OpCode), 0u);
    EXPECT_EQ(offsetof(TCodeRec, Opr1), 1u);
    EXPECT_EQ(offsetof(TCodeRec, Opr2), 2u);
    EXPECT_EQ(offsetof(TCodeRec, IncMode), 3u);
    EXPECT_EQ(offsetof(TCodeRec, Operand), 4u);
    EXPECT_EQ(offsetof(TCodeRec, Line), 8u);
}

TEST(OpCodes, NumbersAndPaddedMnemonics)
{
    // Spot checks that pin single numbers. The joined listing further down pins the order of the
    // whole set, so an opcode inserted in the middle fails in both places.
    const std::pair<TOpCode, int> numbers[] = {
        {TOpCode::NOP, 0},   {TOpCode::HALT, 1},  {TOpCode::BRK, 2},   {TOpCode::LDD, 3},   {TOpCode::LDZ, 6},
        {TOpCode::STD, 8},   {TOpCode::PUSH, 11}, {TOpCode::BCC, 16},  {TOpCode::CLRS, 19}, {TOpCode::ADD, 24},
        {TOpCode::ABS, 31},  {TOpCode::CMP, 38},  {TOpCode::SWAP, 40}, {TOpCode::BLT, 44},  {TOpCode::FSTR, 46},
        {TOpCode::DCTL, 50}, {TOpCode::WIN, 52},  {TOpCode::USR, 53},
    };
    for (auto [op, n] : numbers)
        EXPECT_EQ(static_cast<int>(op), n) << OpCodeName(op);

    // Each mnemonic takes exactly four characters, padded with blanks, so opcode n starts at
    // character 4 * n: LDD is 3 and starts at 12. A short name without its blank would shift the
    // names after it.
    const char* listing = "NOP HALTBRK LDD LDX LDC LDZ LEA STD SAVEREST"
                          "PUSHPOP CALLRET JMP BCC SETFCLRFCLRSCLR INC "
                          "DEC NEG ADD SUB MUL DIV MOD MAX MIN ABS NOT "
                          "AND OR  XOR SHL SHR CMP TST SWAPLDF STF ISF "
                          "BLT XBLTFSTRLISTDGETDSETDCTLHTTPWIN USR ";
    std::string all;
    for (int i = 0; i < kOpCodeCount; ++i) {
        const auto name = OpCodeName(static_cast<TOpCode>(i));
        EXPECT_EQ(name.size(), 4u) << i;
        all += name;
    }
    EXPECT_EQ(all, listing);
    // USR is 53, so 54 is the first number past the table. The lookup answers an empty name there.
    EXPECT_EQ(OpCodeName(static_cast<TOpCode>(54)), "");
}

TEST(ModeByte, PacksFlagModeAndRegister)
{
    // The top bit holds the address flag, the next three bits the mode and the low four the
    // register. RegOfs is 5 and CPP is 6, so with the flag set the byte is 0x80 + 0x50 + 0x06 =
    // 0xD6.
    EXPECT_EQ(MakeMode(TAddrMode::Abs), 0x00);
    EXPECT_EQ(MakeMode(TAddrMode::Imm), 0x10);
    EXPECT_EQ(MakeMode(TAddrMode::XStr), 0x30);
    EXPECT_EQ(MakeMode(TAddrMode::Reg, TRegister::AGN), 0x4C);
    EXPECT_EQ(MakeMode(TAddrMode::RegOfs, TRegister::SPP), 0x55);
    EXPECT_EQ(MakeMode(TAddrMode::RegOfs, TRegister::CPP, true), 0xD6);
    EXPECT_EQ(MakeMode(TAddrMode::RegIdxOfs, TRegister::PCC, true), 0xFF);
    // 8 modes, 16 registers and 2 flag values give 256 combinations, so the round trip covers
    // every value a byte can have and no two combinations may share one.
    for (int m = 0; m < 8; ++m)
        for (int r = 0; r < 16; ++r)
            for (bool flag : {false, true}) {
                const uint8_t b = MakeMode(static_cast<TAddrMode>(m), static_cast<TRegister>(r), flag);
                EXPECT_EQ(static_cast<int>(ModeOf(b)), m);
                EXPECT_EQ(static_cast<int>(RegOf(b)), r);
                EXPECT_EQ(HasAddressFlag(b), flag);
            }
}

TEST(Emitter, EncodesEveryModeWithEveryIncrement)
{
    const TIncMode incs[] = {TIncMode::None, TIncMode::PreInc, TIncMode::PreDec, TIncMode::PostInc,
                             TIncMode::PostDec};
    // Bit 0 means increment, bit 1 decrement, and bit 2 moves the step after the use: PostInc is 4
    // + 1 = 5 and PostDec is 4 + 2 = 6. StepRegister relies on these same bits.
    const uint8_t incBytes[] = {0, 1, 2, 5, 6};
    TCodeBuffer code;
    code.CompileLine = 17;
    int expectedAddress = 0;
    for (int m = 0; m < 8; ++m)
        for (int i = 0; i < 5; ++i) {
            const uint8_t mode = MakeMode(static_cast<TAddrMode>(m), TRegister::BPP);
            // Operands run from -1 (m 0, i 0) to -75 (m 7, i 4), each different. A record read
            // from the wrong index shows up, and so does a lost sign.
            const int32_t operand = -(m * 10 + i) - 1;
            const int addr = code.Emit(TOpCode::LDD, MakeMode(TAddrMode::Reg, TRegister::A), mode,
                                       static_cast<uint8_t>(incs[i]), operand);
            // Emit returns the index of the record it wrote, counting from 0. The check is an
            // ASSERT because the byte comparisons below would look at the wrong record if the
            // index were off.
            ASSERT_EQ(addr, expectedAddress++);
            const auto* bytes = reinterpret_cast<const unsigned char*>(&code.At(addr));
            EXPECT_EQ(bytes[0], 3);
            // Mode Reg is 4 and register A is 0, which gives 0x40. On the next line BPP
            // contributes the low digit 7 under the varying mode.
            EXPECT_EQ(bytes[1], 0x40);
            EXPECT_EQ(bytes[2], (m << 4) | 7);
            EXPECT_EQ(bytes[3], incBytes[i]);
            int32_t op, line;
            // Copying with memcpy avoids reading an int32_t through a byte pointer, and both
            // fields are compared in the machine's own byte order.
            std::memcpy(&op, bytes + 4, 4);
            std::memcpy(&line, bytes + 8, 4);
            EXPECT_EQ(op, operand);
            EXPECT_EQ(line, 17);
        }
    EXPECT_EQ(code.Count(), 40);
}

TEST(Emitter, ShortFormsFillTheRestWithZero)
{
    // EmitOp2, EmitOp1 and EmitOp take fewer and fewer fields. What a form does not take must come
    // out as 0, since the record is always stored whole.
    TCodeBuffer code;
    code.CompileLine = 3;
    code.EmitOp2(TOpCode::SWAP, 0x40, 0x41, 99);
    // A conditional branch carries its condition code in Opr1, where other instructions have a
    // mode byte. FRZ is 7, which is what b.Opr1 shows below.
    code.EmitOp1(TOpCode::BCC, static_cast<uint8_t>(TCondCode::FRZ), 12);
    code.CompileLine = 4;
    const int last = code.EmitOp(TOpCode::HALT);
    // The references are taken after the last emission, so the buffer cannot grow while they are
    // in use.
    const auto& a = code.At(0);
    EXPECT_EQ(a.OpCode, TOpCode::SWAP);
    EXPECT_EQ(a.Opr1, 0x40);
    EXPECT_EQ(a.Opr2, 0x41);
    EXPECT_EQ(a.IncMode, 0);
    EXPECT_EQ(a.Operand, 99);
    const auto& b = code.At(1);
    EXPECT_EQ(b.Opr1, 7);
    EXPECT_EQ(b.Opr2, 0);
    EXPECT_EQ(b.Operand, 12);
    EXPECT_EQ(b.Line, 3);
    EXPECT_EQ(last, 2);
    EXPECT_EQ(code.At(2).OpCode, TOpCode::HALT);
    EXPECT_EQ(code.At(2).Operand, 0);
    EXPECT_EQ(code.At(2).Line, 4);

    code.At(1).Operand = 40; // a jump target patched in place
    EXPECT_EQ(code.At(1).Operand, 40);
}

TEST(Emitter, GrowsByFiveHundredSpareEntries)
{
    // Nothing is reserved until the first record arrives. Capacity then goes from 0 to 500, and to
    // 1000 only when record 501 finds the buffer full.
    TCodeBuffer code;
    EXPECT_EQ(code.Capacity(), 0);
    code.CompileLine = 9;
    code.EmitOp(TOpCode::NOP);
    EXPECT_EQ(code.Capacity(), 500);
    // Starts at 1 because one NOP is already in. The loop ends with exactly 500 records, the last
    // count that fits without growing.
    for (int i = 1; i < 500; ++i) code.EmitOp(TOpCode::NOP);
    EXPECT_EQ(code.Capacity(), 500);
    code.EmitOp(TOpCode::HALT);
    EXPECT_EQ(code.Count(), 501);
    EXPECT_EQ(code.Capacity(), 1000);
    const auto spare = code.Entries()[501];
    EXPECT_EQ(spare.OpCode, TOpCode::NOP);
    EXPECT_EQ(spare.Line, 0);
    EXPECT_EQ(code.At(500).Line, 9);

    // Clear resets CompileLine along with the count, so a caller must set the line again before
    // emitting. Numbering of records restarts at 0.
    code.Clear();
    EXPECT_EQ(code.Count(), 0);
    EXPECT_EQ(code.CompileLine, 0);
    EXPECT_EQ(code.Emit(TOpCode::BRK, 0, 0, 0, 0), 0);
}

TEST(StepRegister, PreUsesTheChangedNumberPostTheOld)
{
    struct Case {
        TIncMode inc;
        // `used` is the value the instruction works with, `next` the one written back to the
        // register. They differ only for the two post modes: PostInc on 10 uses 10 and leaves 11.
        int32_t used, next;
    };
    const Case cases[] = {
        {TIncMode::None, 10, 10},   {TIncMode::PreInc, 11, 11}, {TIncMode::PreDec, 9, 9},
        {TIncMode::PostInc, 10, 11}, {TIncMode::PostDec, 10, 9},
    };
    for (const auto& c : cases) {
        const TStep s = StepRegister(10, static_cast<uint8_t>(c.inc));
        EXPECT_EQ(s.used, c.used) << int(c.inc);
        EXPECT_EQ(s.next, c.next) << int(c.inc);
    }
    // Stepping wraps around at both ends of the 32-bit range. Plain signed addition would be
    // undefined behaviour in C++ here, so the arithmetic must not rely on it. The 6 below is
    // PostDec.
    EXPECT_EQ(StepRegister(INT32_MAX, 1).next, INT32_MIN);
    EXPECT_EQ(StepRegister(INT32_MIN, 6).next, INT32_MAX);
    // 3 sets the increment and the decrement bit together: 5 + 1 - 1 leaves 5.
    EXPECT_EQ(StepRegister(5, 3).next, 5) << "both bits cancel";
}

TEST(Conditions, TruthTableOverTheFlags)
{
    // Rows: code; then truth for CCR = 0, Z, N, Z|N.
    const struct {
        TCondCode code;
        // The index is the CCR value itself: bit 0 is Z and bit 1 is N, so t[2] is the answer with
        // only N set. In t[3], with both set, all six conditions are false, so EQ and NE, GT and
        // LE, or GE and LT are opposites only for the first three columns.
        bool t[4];
    } rows[] = {
        {TCondCode::EQ, {false, true, false, false}}, {TCondCode::NE, {true, false, true, false}},
        {TCondCode::GT, {true, false, false, false}}, {TCondCode::GE, {true, true, false, false}},
        {TCondCode::LT, {false, false, true, false}}, {TCondCode::LE, {false, true, true, false}},
    };
    for (const auto& r : rows)
        for (uint16_t ccr = 0; ccr < 4; ++ccr) {
            EXPECT_EQ(CondHolds(static_cast<uint8_t>(r.code), ccr, false), r.t[ccr]) << CondCodeName(uint8_t(r.code)) << ccr;
            // The same row must hold with the third argument true: codes 0 to 5 look at the flags
            // alone.
            EXPECT_EQ(CondHolds(static_cast<uint8_t>(r.code), ccr, true), r.t[ccr]);
        }
    for (uint16_t ccr = 0; ccr < 4; ++ccr) {
        // Codes 6 and 7 ignore the flags and follow the third argument instead: 6 holds when it is
        // true, 7 when it is false.
        EXPECT_TRUE(CondHolds(6, ccr, true));
        EXPECT_FALSE(CondHolds(6, ccr, false));
        EXPECT_FALSE(CondHolds(7, ccr, true));
        EXPECT_TRUE(CondHolds(7, ccr, false));
        // Numbers past 7 name no condition and do not hold whatever the flags say, so a branch
        // with such a code would not be taken.
        EXPECT_FALSE(CondHolds(8, ccr, true));
        EXPECT_FALSE(CondHolds(255, ccr, false));
    }
    EXPECT_EQ(CondCodeName(5), "LE");
    EXPECT_EQ(CondCodeName(7), "FRZ");
    EXPECT_EQ(CondCodeName(8), "");
}

TEST(NameTables, RegistersSystemValuesAndSubOperations)
{
    std::string regs;
    // Position in this string is the register number kept in the low four bits of a mode byte:
    // @AGN is the thirteenth name, number 12, hence the 0x4C above.
    for (int r = 0; r < kRegisterCount; ++r) regs += std::string(RegisterName(static_cast<TRegister>(r))) + " ";
    EXPECT_EQ(regs, "A B C IX IY SPP CPP BPP FPP LNK @URL @REF @AGN SMR CCR PCC ");
    EXPECT_EQ(SysValueName(0), "@CLK");
    EXPECT_EQ(SysValueName(12), "@VER");
    // The system values are numbered 0 to 12. The lookup takes a signed index and has to reject
    // both sides of that range.
    EXPECT_EQ(SysValueName(13), "");
    EXPECT_EQ(SysValueName(-1), "");

    EXPECT_EQ(SubOpNames(TOpCode::FSTR).size(), 34u);
    EXPECT_EQ(SubOpNames(TOpCode::LIST).size(), 15u);
    EXPECT_EQ(SubOpNames(TOpCode::XBLT).size(), 25u);
    EXPECT_EQ(SubOpNames(TOpCode::HTTP).size(), 13u);
    EXPECT_EQ(SubOpNames(TOpCode::WIN).size(), 6u);
    EXPECT_EQ(SubOpNames(TOpCode::DCTL).size(), 7u);
    // BLT has no names for its sub-numbers, so the result is an empty list and not an error.
    EXPECT_TRUE(SubOpNames(TOpCode::BLT).empty());

    // The numbers the built-in emitters use, against the names beside them.
    const struct {
        TOpCode op;
        uint8_t sub;
        // Names are compared without padding and may exceed four characters, as TRMCVS does,
        // unlike the opcode mnemonics.
        const char* name;
    } subs[] = {
        {TOpCode::FSTR, uint8_t(TFStrOp::TSTN), "TST#"},  {TOpCode::FSTR, uint8_t(TFStrOp::TSTS), "TST$"},
        {TOpCode::FSTR, uint8_t(TFStrOp::SEPR), "SEPR"},  {TOpCode::FSTR, uint8_t(TFStrOp::LCNT), "LCNT"},
        {TOpCode::FSTR, uint8_t(TFStrOp::WDEL), "WDEL"},  {TOpCode::LIST, uint8_t(TListOp::EXPN), "EXPN"},
        {TOpCode::LIST, uint8_t(TListOp::FLST), "FLST"},  {TOpCode::XBLT, uint8_t(TXBltOp::SLEP), "SLEP"},
        {TOpCode::XBLT, uint8_t(TXBltOp::TRMCVS), "TRMCVS"}, {TOpCode::XBLT, uint8_t(TXBltOp::EXEC), "EXEC"},
        {TOpCode::HTTP, uint8_t(THttpOp::LNKA), "LNK@"},  {TOpCode::HTTP, uint8_t(THttpOp::FORM), "FORM"},
        {TOpCode::WIN, uint8_t(TWinOp::CNFM), "CNFM"},    {TOpCode::DCTL, uint8_t(TDCtlOp::SORT), "SORT"},
    };
    for (const auto& s : subs) EXPECT_EQ(SubOpName(s.op, s.sub), s.name);
    // WIN has six names, 0 to 5, so 6 is the first number without one.
    EXPECT_EQ(SubOpName(TOpCode::WIN, 6), "");
}

TEST(BuiltinTable, OneHundredThirtyEightDistinctRows)
{
    const auto table = BuiltinTable();
    // Ids run from 0 to 139, which is 140 numbers; 101 and 119 are not used, leaving 138 rows.
    ASSERT_EQ(table.size(), 138u);
    std::set<std::string_view> names;
    std::set<int> ids;
    for (const auto& row : table) {
        // insert() reports false in `second` when the key is already there, so a repeated name or
        // id is named in the failure at the row that repeats it.
        EXPECT_TRUE(names.insert(row.Name).second) << row.Name;
        EXPECT_TRUE(ids.insert(BuiltinNumber(row.Id)).second) << int(row.Id);
    }
    // Uniqueness alone would let a row move to a free number. This loop fixes which numbers are
    // taken and which two stay empty.
    for (int id = 0; id <= 139; ++id)
        EXPECT_EQ(ids.count(id), (id == 101 || id == 119) ? 0u : 1u) << id;
    EXPECT_EQ(BuiltinName(0), "URLTOCACHE");
    EXPECT_EQ(BuiltinName(68), "@SYSDATE");
    EXPECT_EQ(BuiltinName(100), "ENCODEURL");
    EXPECT_EQ(BuiltinName(120), "LINECOUNT");
    EXPECT_EQ(BuiltinName(139), "M5COLORSTR");
    EXPECT_EQ(BuiltinName(101), "");
}

// The compiler routes on two ranges of ids: the list functions and the system
// values without an argument list.
TEST(BuiltinTable, RangesTheCompilerRoutesOn)
{
    using B = TBuiltinId;
    std::vector<std::string_view> lists, values;
    for (const auto& row : BuiltinTable()) {
        // Both ends are inclusive and compared by enumerator number. A new function numbered
        // between AtClip and AtFileList joins the list group without any other change, and this
        // test then fails.
        if (row.Id >= B::AtClip && row.Id <= B::AtFileList) lists.push_back(row.Name);
        if (row.Id >= B::AtAppFolder && row.Id <= B::AtHttpRefer) values.push_back(row.Name);
    }
    // Names are collected in table order, so the comparison also fixes the order of the rows
    // within the range.
    EXPECT_EQ(lists, (std::vector<std::string_view>{"@CLIP", "@INDEXLINK", "@WRAPSTR", "@SPLIT", "@TOPICS", "@RECORDS",
                                                     "@LINES", "@CSV", "@IMGSRC", "@READLINK", "@FORMITEMS",
                                                     "@FILELIST"}));
    EXPECT_EQ(values, (std::vector<std::string_view>{"@APPFOLDER", "@LIBFOLDER", "@DATAFOLDER", "@LOGCOUNT",
                                                      "@SYSDATE", "@TICKCOUNT", "@DOCDATE", "@URL", "@CLIPBOARD",
                                                      "@FILENAME", "@SCRIPTNAME", "@HTTP_AGENT", "@HTTP_REFER"}));
    // Each enumerator's number is its row's id; a few that the Parts name.
    const std::pair<B, int> named[] = {{B::None, 0},        {B::AtClip, 1},      {B::Get, 13},       {B::Submit, 14},
                                       {B::Separate, 60},   {B::AtSysDate, 68},  {B::PutLog, 79},    {B::GetLog, 80},
                                       {B::Sleep, 88},      {B::Csv, 102},       {B::LineCount, 120}, {B::M5ColorStr, 139}};
    for (auto [id, n] : named) EXPECT_EQ(BuiltinNumber(id), n);
}

TEST(SystemVariables, TenCharactersForSlotsZeroToNine)
{
    // The position of a character in the string is its slot number, so the size must equal the
    // slot count. A character that is missing makes find() return npos and fails the checks below.
    EXPECT_EQ(kSystemVarChars.size(), size_t(kSystemVarCount));
    EXPECT_EQ(kSystemVarChars.find('$'), size_t(TSysVar::Cookies));
    EXPECT_EQ(kSystemVarChars.find('^'), size_t(TSysVar::Download));
}

} // namespace
