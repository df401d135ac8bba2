// CompBuiltin: what each built-in call compiles to. GenBuiltin routes a call by
// its id to one of the family emitters below; ids it does not route become the
// generic form (arguments pushed, count pushed, BLT id, stack dropped).
#include "script/Compiler.h"

#include "platform/Text.h"

#include <algorithm>
#include <array>

namespace {

using B = TBuiltinId;

// List functions: only after FOREACH ... IN.
constexpr bool IsListFunction(B id) { return id >= B::AtClip && id <= B::AtFileList; }

// Procedures that yield no value.
constexpr std::array<B, 21> kProcedures = {
    B::Strip,  B::SaveF,     B::Init,        B::DeleteFile, B::RenameFile, B::Swap,      B::TableStrip,
    B::TagStripSet, B::Separate, B::PutLog,  B::GetLog,     B::Print,      B::Message,   B::ExitMessage,
    B::LogDel, B::LogRemove, B::LogSort,     B::Sleep,      B::Clipboard,  B::DecodeDate, B::CommandExec,
};

// One routing rule: which instruction a built-in ends in once its arguments sit in registers. A
// new row suffices for a built-in that fits a family's argument layout; otherwise it needs its own
// case in one of the emitters below.
struct TFamilyRow {
    B Id;
    TOpCode Op;
    uint8_t Sub;
    // Used by the unary family alone; GenBuiltin does not pass it on for the binary and pair
    // tables. There it tells MESSAGE (0) from EXITMESSAGE (1), which share one sub-operation.
    int32_t Operand;
};
// These helpers each accept a single sub-operation enumeration, so a table row that pairs a helper
// with another family's enumerator fails to compile instead of silently yielding a wrong number.
constexpr uint8_t F(TFStrOp op) { return static_cast<uint8_t>(op); }
constexpr uint8_t X(TXBltOp op) { return static_cast<uint8_t>(op); }
constexpr uint8_t H(THttpOp op) { return static_cast<uint8_t>(op); }
constexpr uint8_t W(TWinOp op) { return static_cast<uint8_t>(op); }
constexpr uint8_t D(TDCtlOp op) { return static_cast<uint8_t>(op); }

// One argument into A, then one instruction. LDF, ISF, ABS and LDD act on &A.
constexpr std::array<TFamilyRow, 28> kUnaryFamily = {{
    {B::Head, TOpCode::HTTP, H(THttpOp::HEAD), 0},        {B::Browse, TOpCode::HTTP, H(THttpOp::BOPN), 0},
    {B::RemoveCache, TOpCode::HTTP, H(THttpOp::CACH), 0}, {B::StatusMsg2, TOpCode::HTTP, H(THttpOp::MSG2), 0},
    {B::StatusInfo, TOpCode::HTTP, H(THttpOp::INFO), 0},  {B::LoadF, TOpCode::LDF, 0, 0},
    {B::IsFile, TOpCode::ISF, 0, 0},                      {B::Abs, TOpCode::ABS, 0, 0},
    {B::TableStrip, TOpCode::LDD, 0, 0},                  {B::MakeDir, TOpCode::XBLT, X(TXBltOp::MKDR), 0},
    {B::Sleep, TOpCode::XBLT, X(TXBltOp::SLEP), 0},       {B::DecodeUrl, TOpCode::XBLT, X(TXBltOp::DECD), 0},
    {B::CsvCount, TOpCode::XBLT, X(TXBltOp::CSVCNT), 0},  {B::DeleteFile, TOpCode::XBLT, X(TXBltOp::DELF), 0},
    {B::IsDigit, TOpCode::FSTR, F(TFStrOp::TSTN), 0},     {B::IsSjis, TOpCode::FSTR, F(TFStrOp::TSTS), 0},
    {B::Length, TOpCode::FSTR, F(TFStrOp::LENG), 0},      {B::Hash, TOpCode::FSTR, F(TFStrOp::HASH), 0},
    {B::Trim, TOpCode::FSTR, F(TFStrOp::TRIM), 0},        {B::Upper, TOpCode::FSTR, F(TFStrOp::UPC), 0},
    {B::Lower, TOpCode::FSTR, F(TFStrOp::LOW), 0},        {B::ExpandStr, TOpCode::FSTR, F(TFStrOp::EXPN), 0},
    {B::Str2Int, TOpCode::FSTR, F(TFStrOp::INT), 0},      {B::LineCount, TOpCode::FSTR, F(TFStrOp::LCNT), 0},
    {B::Message, TOpCode::WIN, W(TWinOp::MSG), 0},        {B::ExitMessage, TOpCode::WIN, W(TWinOp::MSG), 1},
    {B::ShowWindow, TOpCode::WIN, W(TWinOp::SHOW), 0},    {B::LogDel, TOpCode::DCTL, D(TDCtlOp::DEL), 0},
}};

// a1 into A, a2 into B.
constexpr std::array<TFamilyRow, 25> kBinaryFamily = {{
    {B::Get, TOpCode::HTTP, H(THttpOp::GET), 0},          {B::Download, TOpCode::HTTP, H(THttpOp::DLD), 0},
    {B::Post, TOpCode::HTTP, H(THttpOp::POST), 0},        {B::StatusMsg1, TOpCode::HTTP, H(THttpOp::MSG1), 0},
    {B::TextPos, TOpCode::FSTR, F(TFStrOp::POS), 0},      {B::RegExpr, TOpCode::FSTR, F(TFStrOp::RCPY), 0},
    {B::RegComp, TOpCode::FSTR, F(TFStrOp::RSTR), 0},           {B::Int2Str, TOpCode::FSTR, F(TFStrOp::ISTR), 0},
    {B::StrConv, TOpCode::FSTR, F(TFStrOp::CONV), 0},     {B::TextLine, TOpCode::FSTR, F(TFStrOp::LINE), 0},
    {B::FilePath, TOpCode::FSTR, F(TFStrOp::PATH), 0},    {B::StrLeft, TOpCode::FSTR, F(TFStrOp::LEFT), 0},
    {B::TextSort, TOpCode::FSTR, F(TFStrOp::SORT), 0},    {B::StrDelete, TOpCode::FSTR, F(TFStrOp::SDEL), 0},
    {B::Clipboard, TOpCode::XBLT, X(TXBltOp::CLIP), 0},   {B::SortCsv, TOpCode::XBLT, X(TXBltOp::CSVSORT), 0},
    {B::DelCsv, TOpCode::XBLT, X(TXBltOp::DELCSV), 0},    {B::FindCsv, TOpCode::XBLT, X(TXBltOp::FNDCSV), 0},
    {B::TrimCsv, TOpCode::XBLT, X(TXBltOp::TRMCVS), 0},   {B::Nkf, TOpCode::XBLT, X(TXBltOp::NKF), 0},
    {B::Tag, TOpCode::XBLT, X(TXBltOp::TAG), 0},          {B::TagOption, TOpCode::XBLT, X(TXBltOp::TAGOPT), 0},
    {B::LogRemove, TOpCode::DCTL, D(TDCtlOp::REMV), 0},   {B::LogSort, TOpCode::DCTL, D(TDCtlOp::SORT), 0},
    {B::CommandExec, TOpCode::XBLT, X(TXBltOp::EXEC), 0},
}};

// A = a1, B = a2, IX = a3.
constexpr std::array<TFamilyRow, 9> kPairFamily = {{
    {B::Substr, TOpCode::FSTR, F(TFStrOp::SUBS), 0},      {B::Delete, TOpCode::FSTR, F(TFStrOp::DELS), 0},
    {B::TextGrep, TOpCode::FSTR, F(TFStrOp::GREP), 0},    {B::SetLoginId, TOpCode::HTTP, H(THttpOp::LGIN), 0},
    {B::SaveF, TOpCode::STF, 0, 0},                       {B::RenameFile, TOpCode::XBLT, X(TXBltOp::RENF), 0},
    {B::EncodeUrl, TOpCode::XBLT, X(TXBltOp::ENCD), 0},   {B::TagWrap, TOpCode::XBLT, X(TXBltOp::TAGWRP), 0},
    {B::Confirm, TOpCode::WIN, W(TWinOp::CNFM), 0},
}};

// System values: LDX &A with the system-value number.
struct TSysValueRow {
    B Id;
    TSysValue Value;
};
// The array length must equal the number of rows. A larger length would compile and leave zeroed
// rows at the end, which would match id 0. The same holds for the family tables above.
constexpr std::array<TSysValueRow, 12> kSystemValues = {{
    {B::AtSysDate, TSysValue::CLK}, {B::AtDocDate, TSysValue::DOC},    {B::AtUrl, TSysValue::URL},
    {B::AtAppFolder, TSysValue::APP}, {B::AtDataFolder, TSysValue::DAT}, {B::AtLibFolder, TSysValue::LIB},
    {B::AtClipboard, TSysValue::CLP}, {B::AtTickCount, TSysValue::TCK}, {B::AtFileName, TSysValue::FIL},
    {B::AtScriptName, TSysValue::SCR}, {B::AtAppVersion, TSysValue::APV}, {B::AtVersion, TSysValue::VER},
}};

// Linear search by id; the result points into the table itself, and nullptr tells GenBuiltin to
// try the next family. An id listed in two tables would be taken from the one searched first.
template <size_t N>
const TFamilyRow* FindRow(const std::array<TFamilyRow, N>& table, B id)
{
    for (const auto& row : table)
        if (row.Id == id)
            return &row;
    return nullptr;
}

// Shorthands for the operand modes: a register, an immediate, a global slot, a slot relative to a
// register, and a string pool entry.
constexpr TOperand RegOp(TRegister r) { return {MakeMode(TAddrMode::Reg, r), 0}; }
constexpr TOperand ImmOp(int32_t n) { return {MakeMode(TAddrMode::Imm), n}; }
constexpr TOperand AbsOp(int32_t n) { return {MakeMode(TAddrMode::Abs), n}; }
constexpr TOperand AtOp(TRegister r, int32_t n) { return {MakeMode(TAddrMode::RegOfs, r), n}; }
constexpr TOperand StrOp(int32_t n) { return {MakeMode(TAddrMode::Str), n}; }
// The value on top of the stack, popped by the instruction that reads it.
constexpr TOperand kStackTop = {MakeMode(TAddrMode::RegOfs, TRegister::SPP), 0};
// SPP is the next free slot, so it has to be lowered before the read: with SPP at 20, the step
// gives 19 and the operand reads slot 19, leaving SPP at 19. kStackTop without this step would
// address the free slot above the top value.
constexpr uint8_t kPop = static_cast<uint8_t>(TIncMode::PreDec);

// The argument holders of a call: the call node, then its argument cells.
std::vector<TOpNode*> Holders(TOpNode* call)
{
    std::vector<TOpNode*> out;
    // The call node doubles as the holder of the first argument, and further cells hang off Right.
    // The value is in Left, while a cell's Prefix carries a type word or field name where the
    // built-in uses one.
    for (TOpNode* h = call; h; h = h->Right)
        out.push_back(h);
    // A call without arguments still has its own node, so an empty single holder means zero
    // arguments. With two or more holders an empty Left is kept as a blank argument, so later
    // arguments keep their positions.
    if (out.size() == 1 && !call->Left)
        out.clear();
    return out;
}

// Returns nullptr both for a position past the end and for an argument left blank, so the emitters
// treat the two alike.
TOpNode* ArgAt(std::span<TOpNode* const> args, size_t i) { return i < args.size() ? args[i] : nullptr; }

// Decides whether a node names something that can be stored into. Constants are symbols too but
// fail the kind test, and a null node counts as no variable.
bool IsVariableNode(const TOpNode* node)
{
    if (!node)
        return false;
    if (node->Kind == TNodeKind::ArgRef)
        return true;
    if (node->Kind != TNodeKind::Symbol)
        return false;
    const TSymKind k = node->Sym->Kind;
    return k == TSymKind::Var || k == TSymKind::Sys || k == TSymKind::Stack || k == TSymKind::Args ||
           k == TSymKind::Result;
}

// A constant of type Name can serve as a CLIP template; its symbol's Address is then used as a
// string pool index.
bool IsTemplateName(const TOpNode* node)
{
    return node && node->Kind == TNodeKind::Symbol && node->Sym->Kind == TSymKind::Const &&
           node->Sym->Type == TSymType::Name;
}

} // namespace

// ---- Argument helpers.

TOperand TCompiler::VarOperand(const TOpNode* node, const char* missingMessage)
{
    static const std::string kNeedVar = platform::SJ("変数が必要です");
    // A missing argument is an error when the caller supplies a message; without one it falls back
    // to global slot 0, which is how STRIP, SKIPTO, SPLIT and others get their default variable.
    if (!node) {
        if (missingMessage)
            Error(platform::SJ(missingMessage));
        return AbsOp(0); // $_
    }
    // This check comes before SimpleOperand because that also accepts literals, as its use for MIN
    // and MAX shows, and a literal is no place to store a result.
    if (!IsVariableNode(node))
        Error(kNeedVar);
    TOperand operand;
    bool nothing = false;
    SimpleOperand(node, operand, nothing);
    return operand;
}

void TCompiler::PushValue(TOpNode* node)
{
    // A node that PushOperand can push directly needs no register. The others are evaluated into A
    // and pushed from there, so callers must treat A as lost after this call.
    if (!PushOperand(TOpCode::PUSH, node)) {
        GenExpression(node);
        Op1(TOpCode::PUSH, RegOp(TRegister::A));
    }
}

void TCompiler::GenIntoB(TOpNode* node)
{
    // Expressions leave their result in A, so the first argument is parked on the stack while the
    // second is computed. For arguments 1 and 2: push 1, A becomes 2, B becomes 2, and the pop
    // brings A back to 1. B is loaded last, so code inside the expression cannot overwrite it.
    Op1(TOpCode::PUSH, RegOp(TRegister::A));
    GenExpression(node);
    Op2(TOpCode::LDD, TRegister::B, RegOp(TRegister::A));
    Op1(TOpCode::POP, RegOp(TRegister::A));
}

int32_t TCompiler::FieldNumber(const TOpNode* cell)
{
    static const std::string kNeedConst = platform::SJ("定数が必要です");
    static const std::string kNeedInt = platform::SJ("整数が必要です");
    // A field may be written as a number or as the name of an integer constant. For such a
    // constant the symbol's Address holds the value itself, not a slot.
    if (cell->PrefixToken == static_cast<uint8_t>(TToken::Number))
        return NumberValue(cell->Prefix);
    const TSymRec* sym = FindName(cell->Prefix);
    if (!sym || sym->Kind != TSymKind::Const)
        Error(kNeedConst);
    if (sym->Type != TSymType::Int)
        Error(kNeedInt);
    return sym->Address;
}

// ---- The dispatcher.

bool TCompiler::GenBuiltin(bool valueNeeded, TOpNode* call)
{
    static const std::string kHere = platform::SJ("ここで ");
    static const std::string kRefused = platform::SJ(" は使えません");
    const B id = call->Builtin();
    // A procedure leaves nothing meaningful in A, so using one where a value is needed is refused
    // here, as is a list function in any ordinary call.
    const bool procedure = std::find(kProcedures.begin(), kProcedures.end(), id) != kProcedures.end();
    if (IsListFunction(id) || (valueNeeded && procedure))
        Error(kHere + call->Text + kRefused);

    // The values in holder order, blank arguments included as null. Emitters that also need a
    // cell's Prefix walk the holders again, and index i means the same cell in both.
    std::vector<TOpNode*> args;
    for (TOpNode* h : Holders(call))
        args.push_back(h->Left);

    // System values load straight into A. Arguments written after such a name produce no code.
    for (const auto& row : kSystemValues)
        if (row.Id == id) {
            Op2(TOpCode::LDX, TRegister::A, AbsOp(static_cast<int32_t>(row.Value)));
            return true;
        }
    switch (id) {
    case B::AtHttpAgent: Op2(TOpCode::LDD, TRegister::A, RegOp(TRegister::AGN)); return true;
    case B::AtHttpRefer: Op2(TOpCode::LDD, TRegister::A, RegOp(TRegister::REF)); return true;
    case B::AtLogCount: SubOp(TOpCode::DCTL, D(TDCtlOp::COUNT), RegOp(TRegister::A)); return true;
    default: break;
    }
    if (const TFamilyRow* row = FindRow(kUnaryFamily, id)) {
        GenUnaryBuiltin(args, row->Op, row->Sub, row->Operand);
        return true;
    }
    if (const TFamilyRow* row = FindRow(kBinaryFamily, id)) {
        GenBinaryBuiltin(args, row->Op, row->Sub);
        return true;
    }
    if (const TFamilyRow* row = FindRow(kPairFamily, id)) {
        GenPairBuiltin(args, id, row->Op, row->Sub);
        return true;
    }
    switch (id) {
    case B::Replace: GenTextEditBuiltin(args, F(TFStrOp::REPL)); return true;
    case B::WrapStr: GenTextEditBuiltin(args, F(TFStrOp::WRPS)); return true;
    case B::WrapDelete: GenTextEditBuiltin(args, F(TFStrOp::WDEL)); return true;
    case B::OpenDialog: GenDialogBuiltin(args, W(TWinOp::OPDLG)); return true;
    case B::SaveDialog: GenDialogBuiltin(args, W(TWinOp::SVDLG)); return true;
    default: break;
    }
    // The remaining built-ins need their arguments as variables, cell prefixes or special register
    // layouts. Both emitters return false without emitting anything for an id they do not know,
    // which selects the generic BLT form.
    if (GenVarBuiltin(call, args, id))
        return true;
    return GenWebBuiltin(call, args, id);
}

// ---- Families.

void TCompiler::GenUnaryBuiltin(std::span<TOpNode* const> args, TOpCode op, uint8_t sub, int32_t operand)
{
    // The argument is computed into A first, since the instructions chosen below read A or copy
    // from it.
    GenExpression(ArgAt(args, 0));
    switch (op) {
    case TOpCode::LDF:
    case TOpCode::ISF:
    case TOpCode::ABS: Op1(op, RegOp(TRegister::A)); break;
    // TABLESTRIP has no instruction of its own: it loads its argument into SMR, which keeps the
    // low 16 bits and reads back as empty.
    case TOpCode::LDD: Op2(TOpCode::LDD, TRegister::SMR, RegOp(TRegister::A)); break;
    case TOpCode::DCTL: SubOp(op, sub, RegOp(TRegister::A)); break; // the host gets the argument
    default: Code->EmitOp1(op, sub, operand); break;
    }
}

void TCompiler::GenBinaryBuiltin(std::span<TOpNode* const> args, TOpCode op, uint8_t sub)
{
    static const std::string kParam = platform::SJ("パラメータエラー");
    // The first argument is required and the second is optional. Error must not return, because
    // args[0] is used directly afterwards.
    if (!ArgAt(args, 0))
        Error(kParam);
    GenExpression(args[0]);
    // B is set in both cases. Without the CLR a call with one argument would pass on whatever an
    // earlier instruction left in B.
    if (TOpNode* b = ArgAt(args, 1))
        GenIntoB(b);
    else
        Op1(TOpCode::CLR, RegOp(TRegister::B));
    if (op == TOpCode::DCTL)
        SubOp(op, sub, RegOp(TRegister::A)); // the host gets the first argument
    else
        Code->EmitOp1(op, sub, 0);
}

void TCompiler::GenPairBuiltin(std::span<TOpNode* const> args, B id, TOpCode op, uint8_t sub)
{
    static const std::string kParam = platform::SJ("パラメータエラー");
    // SUBSTR and DELETE need the third argument; for the others it is optional and IX becomes 0.
    if (!ArgAt(args, 0) || !ArgAt(args, 1) || ((id == B::Substr || id == B::Delete) && !ArgAt(args, 2)))
        Error(kParam);
    // The first argument waits on the stack while the others are computed through A. For SUBSTR(s,
    // 2, 5): push s, A is 2, push 2, A is 5, IX is 5, pop A gives 2, pop B gives s, and the swap
    // leaves A as s and B as 2.
    PushValue(args[0]);
    GenExpression(args[1]);
    if (TOpNode* c = ArgAt(args, 2)) {
        Op1(TOpCode::PUSH, RegOp(TRegister::A));
        GenExpression(c);
        // IX is loaded after the last expression has run. Loading it earlier would let a nested
        // call such as another SUBSTR overwrite it.
        Op2(TOpCode::LDD, TRegister::IX, RegOp(TRegister::A));
        Op1(TOpCode::POP, RegOp(TRegister::A));
    } else {
        Op1(TOpCode::CLR, RegOp(TRegister::IX));
    }
    Op1(TOpCode::POP, RegOp(TRegister::B));
    Op2(TOpCode::SWAP, TRegister::A, RegOp(TRegister::B));
    // STF takes its text from an explicit operand, so B is named here. The short form would leave
    // the second mode byte at 0, which means global slot 0.
    if (op == TOpCode::STF)
        Op2(TOpCode::STF, TRegister::A, RegOp(TRegister::B));
    else
        Code->EmitOp1(op, sub, 0);
}

void TCompiler::GenTextEditBuiltin(std::span<TOpNode* const> args, uint8_t sub)
{
    static const std::string kParam = platform::SJ("パラメータエラー");
    if (!ArgAt(args, 1) || !ArgAt(args, 2))
        Error(kParam);
    // The first argument stays on the stack until the final instruction, because A, B and IX are
    // taken by the other three. For REPLACE(t, x, y): push t, push x, A is y, B is y, IX is 0, pop
    // A gives x, and FSTR reads and pops t.
    PushValue(ArgAt(args, 0));
    PushValue(args[1]);
    GenExpression(args[2]);
    if (TOpNode* d = ArgAt(args, 3)) {
        Op1(TOpCode::PUSH, RegOp(TRegister::A));
        GenExpression(d);
        Op2(TOpCode::LDD, TRegister::IX, RegOp(TRegister::A));
        // The pops run in reverse of the pushes: the third argument into B, then below the second
        // into A. The first is left for the FSTR operand, which brings the stack back to its level
        // before the call.
        Op1(TOpCode::POP, RegOp(TRegister::B));
    } else {
        Op2(TOpCode::LDD, TRegister::B, RegOp(TRegister::A));
        Op2(TOpCode::LDD, TRegister::IX, ImmOp(0));
    }
    Op1(TOpCode::POP, RegOp(TRegister::A));
    SubOp(TOpCode::FSTR, sub, kStackTop, kPop);
}

void TCompiler::GenDialogBuiltin(std::span<TOpNode* const> args, uint8_t sub)
{
    static const std::string kParam = platform::SJ("パラメータエラー");
    if (!ArgAt(args, 0) || !ArgAt(args, 1))
        Error(kParam);
    // Counts up to the last argument present, so a blank third argument followed by a fourth still
    // takes its place on the stack and the pops below stay matched.
    const size_t given = ArgAt(args, 3) ? 4 : ArgAt(args, 2) ? 3 : 2;
    // Each value goes to the stack as soon as it is computed, so a later argument may use any
    // register freely.
    for (size_t i = 0; i < given; ++i) {
        GenExpression(args[i]);
        Op1(TOpCode::PUSH, RegOp(TRegister::A));
    }
    // Registers without an argument are cleared and the rest popped last to first: IX, C, B, A.
    // With three arguments, IX is 0 and three pops follow; with two, C is 0 as well.
    if (given < 4)
        Op1(TOpCode::CLR, RegOp(TRegister::IX));
    if (given < 3)
        Op1(TOpCode::CLR, RegOp(TRegister::C));
    if (given >= 4)
        Op1(TOpCode::POP, RegOp(TRegister::IX));
    if (given >= 3)
        Op1(TOpCode::POP, RegOp(TRegister::C));
    Op1(TOpCode::POP, RegOp(TRegister::B));
    Op1(TOpCode::POP, RegOp(TRegister::A));
    Code->EmitOp1(TOpCode::WIN, sub, 0);
}

bool TCompiler::GenVarBuiltin(TOpNode* call, std::span<TOpNode* const> args, B id)
{
    static const std::string kParam = platform::SJ("パラメータエラー");
    static const std::string kSimple = platform::SJ("変数または定数が必要です");
    const std::vector<TOpNode*> holders = Holders(call);
    switch (id) {
    case B::Inc:
    case B::Dec: {
        const TOperand v = VarOperand(ArgAt(args, 0), "変数が必要です");
        // The variable is changed in place and then loaded, so as an expression the call yields
        // the new value: INC on a variable holding 4 gives 5. The separate load also sets the zero
        // flag, which INC and DEC leave alone.
        Op1(id == B::Inc ? TOpCode::INC : TOpCode::DEC, v);
        Op2(TOpCode::LDD, TRegister::A, v);
        return true;
    }
    case B::Swap: {
        const TOperand a = VarOperand(ArgAt(args, 0), "変数が必要です");
        const TOperand b = VarOperand(ArgAt(args, 1), "変数が必要です");
        // One register is enough. With a = 1 and b = 2: A is 1, the exchange makes b 1 and A 2,
        // and the store makes a 2.
        Op2(TOpCode::LDD, TRegister::A, a);
        Op2(TOpCode::SWAP, TRegister::A, b);
        Op2(TOpCode::STD, TRegister::A, a);
        return true;
    }
    case B::Strip:
        // The variables are handled one after another, each in place. A blank argument stands for
        // global slot 0, while a call without arguments emits nothing.
        for (TOpNode* a : args)
            SubOp(TOpCode::FSTR, F(TFStrOp::STRP), VarOperand(a));
        return true;
    case B::TagUpperCase:
    case B::SkipTo: {
        GenExpression(ArgAt(args, 0));
        SubOp(TOpCode::FSTR, id == B::TagUpperCase ? F(TFStrOp::TAGU) : F(TFStrOp::FDEL), VarOperand(ArgAt(args, 1)));
        return true;
    }
    case B::Input: {
        GenExpression(ArgAt(args, 0));
        GenIntoB(ArgAt(args, 1));
        // The third argument receives the input and has no default variable, so leaving it out is
        // an error.
        SubOp(TOpCode::WIN, W(TWinOp::INP), VarOperand(ArgAt(args, 2), "引数が正しくありません！！"));
        return true;
    }
    case B::PageClip: {
        GenExpression(ArgAt(args, 0));
        GenIntoB(ArgAt(args, 1));
        const TOperand v = VarOperand(ArgAt(args, 2));
        // Shares its sub-operation with WRAPSTR but passes a fixed 1 in IX. IX is loaded after
        // both expressions so that they cannot change it.
        Op2(TOpCode::LDD, TRegister::IX, ImmOp(1));
        SubOp(TOpCode::FSTR, F(TFStrOp::WRPS), v);
        // The result comes back in A and has to be written to the variable explicitly.
        Op2(TOpCode::STD, TRegister::A, v);
        return true;
    }
    case B::Init: {
        // The value is computed once, and STD leaves A unchanged, so the same result goes into
        // each variable that follows.
        GenExpression(ArgAt(args, 0));
        for (size_t i = 1; i < args.size(); ++i)
            Op2(TOpCode::STD, TRegister::A, VarOperand(args[i]));
        return true;
    }
    case B::Min:
    case B::Max: {
        for (size_t i = 0; i < args.size(); ++i) {
            TOperand operand;
            bool nothing = false;
            const TOpNode* a = args[i];
            // Arguments are limited to literals, symbols and argument references because the
            // running result stays in A without being saved. An expression would be evaluated
            // through A and destroy it.
            const bool simple = a && (a->Kind == TNodeKind::Literal || a->Kind == TNodeKind::Symbol ||
                                      a->Kind == TNodeKind::ArgRef);
            if (!simple || !SimpleOperand(a, operand, nothing) || nothing)
                Error(kSimple);
            // The first argument starts the result and the others are compared against it. MAX(3,
            // 7, 5) loads 3, takes 7 and keeps 7.
            Op2(i == 0 ? TOpCode::LDD : (id == B::Min ? TOpCode::MIN : TOpCode::MAX), TRegister::A, operand);
        }
        if (args.empty())
            Op1(TOpCode::CLR, RegOp(TRegister::A));
        return true;
    }
    case B::CatStr: {
        GenExpression(ArgAt(args, 0));
        // The first argument is the separator, kept in B. A starts as empty text, so a call with a
        // separator alone yields an empty result.
        Op2(TOpCode::LDD, TRegister::B, RegOp(TRegister::A));
        Op1(TOpCode::CLRS, RegOp(TRegister::A));
        for (size_t i = 1; i < args.size(); ++i) {
            // The first piece gets no separator in front. Only B needs saving here, since A holds
            // nothing yet.
            if (i == 1) {
                Op1(TOpCode::PUSH, RegOp(TRegister::B));
                GenExpression(args[i]);
                Op1(TOpCode::POP, RegOp(TRegister::B));
                continue;
            }
            Op1(TOpCode::PUSH, RegOp(TRegister::A));
            Op1(TOpCode::PUSH, RegOp(TRegister::B));
            GenExpression(args[i]);
            Op1(TOpCode::POP, RegOp(TRegister::B));
            // The top slot holds the text so far and A the new piece; the exchange puts them in
            // the order that ADD needs. For separator "," with "a" and "b": A is "a" and the slot
            // "b", then A becomes "a,", and the last ADD pops "b" to give "a,b".
            Op2(TOpCode::SWAP, TRegister::A, AtOp(TRegister::SPP, -1));
            Op2(TOpCode::ADD, TRegister::A, RegOp(TRegister::B));
            Op2(TOpCode::ADD, TRegister::A, kStackTop, kPop);
        }
        return true;
    }
    case B::RmCsv: {
        GenExpression(ArgAt(args, 0));
        // The calls are chained: each round works on what the previous one left in A, with the
        // next argument in B.
        for (size_t i = 1; i < args.size(); ++i) {
            GenIntoB(args[i]);
            Code->EmitOp1(TOpCode::XBLT, X(TXBltOp::RMCSV), 0);
        }
        return true;
    }
    case B::Split: {
        GenExpression(ArgAt(args, 0));
        Op1(TOpCode::PUSH, RegOp(TRegister::A));
        if (!ArgAt(args, 1))
            Error(kParam);
        // After the pop, A holds the second argument and B the first, which is the layout the
        // split steps start from.
        GenExpression(args[1]);
        Op1(TOpCode::POP, RegOp(TRegister::B));
        // Without any variable the target is global slot 0. A call with two arguments and three
        // variables emits two split steps; the last variable needs none.
        const size_t vars = args.size() > 2 ? args.size() - 2 : 1;
        for (size_t i = 0; i < vars; ++i) {
            const TOperand v = VarOperand(ArgAt(args, 2 + i));
            // Each step hands out one piece in C and keeps the remainder in A, so the last
            // variable takes what is left. With a single variable no split takes place and it
            // receives the whole second argument.
            if (i + 1 < vars) {
                SubOp(TOpCode::FSTR, F(TFStrOp::SPLT));
                Op2(TOpCode::STD, TRegister::C, v);
            } else {
                Op2(TOpCode::STD, TRegister::A, v);
            }
        }
        return true;
    }
    case B::Separate: {
        GenExpression(ArgAt(args, 0));
        // IX must be 0 before the first step and is carried through the whole series. No argument
        // expression is evaluated after this point that could disturb it.
        Op1(TOpCode::CLR, RegOp(TRegister::IX));
        for (size_t i = 1; i < holders.size(); ++i) {
            const TOperand v = VarOperand(holders[i]->Left);
            // The prefix of the argument cell selects the type of the part and travels as an
            // immediate; the part comes back in B. This is why the loop walks the holders and not
            // the plain values.
            SubOp(TOpCode::FSTR, F(TFStrOp::SEPR), ImmOp(BuiltinTypePrefix(holders[i]->Prefix)));
            Op2(TOpCode::STD, TRegister::B, v);
        }
        Op2(TOpCode::LDD, TRegister::A, RegOp(TRegister::IX));
        return true;
    }
    case B::ExtractCsv:
    case B::DecodeDate: {
        GenExpression(ArgAt(args, 0));
        int pushes = 0;
        for (size_t i = 1; i < args.size(); ++i, ++pushes) {
            if (!args[i]) {
                // A blank position still pushes a slot number, -1 for none, so the later variables
                // keep their places. The loop header counts it too, as continue runs the
                // increment.
                Op1(TOpCode::PUSH, ImmOp(-1));
                continue;
            }
            const TOperand v = VarOperand(args[i]);
            // The address flag makes PUSH store the variable's slot number instead of its value,
            // so that the built-in can write results there.
            Op1(TOpCode::PUSH, {static_cast<uint8_t>(v.Mode | kAddressFlag), v.N});
        }
        Op1(TOpCode::PUSH, ImmOp(pushes));
        Code->EmitOp1(TOpCode::BLT, BuiltinNumber(id), 0);
        // Drops the pushed slot numbers and the count itself. For a date, a variable, a blank and
        // another variable, the pushes are two slots, one -1 and the count 3, so SPP goes down by
        // 4.
        Op2(TOpCode::SUB, TRegister::SPP, ImmOp(pushes + 1));
        return true;
    }
    case B::PutLog: {
        // The fields to write are cleared first, so values set by an earlier PUTLOG do not reach
        // this item.
        SubOp(TOpCode::DCTL, D(TDCtlOp::CLR));
        for (size_t i = 1; i < holders.size(); ++i) {
            const int32_t field = FieldNumber(holders[i]);
            GenExpression(holders[i]->Left);
            SubOp(TOpCode::DSET, static_cast<uint8_t>(field), RegOp(TRegister::A));
        }
        // The item argument is evaluated last because the field values pass through A as well; PUT
        // then finds it there.
        GenExpression(ArgAt(args, 0));
        SubOp(TOpCode::DCTL, D(TDCtlOp::PUT), RegOp(TRegister::A));
        return true;
    }
    case B::GetLog: {
        // The item has to be fetched before its fields can be read, the reverse of the order in
        // PUTLOG.
        GenExpression(ArgAt(args, 0));
        SubOp(TOpCode::DCTL, D(TDCtlOp::GET), RegOp(TRegister::A));
        for (size_t i = 1; i < holders.size(); ++i) {
            const int32_t field = FieldNumber(holders[i]);
            SubOp(TOpCode::DGET, static_cast<uint8_t>(field), VarOperand(holders[i]->Left));
        }
        return true;
    }
    default: return false;
    }
}

bool TCompiler::GenWebBuiltin(TOpNode* call, std::span<TOpNode* const> args, B id)
{
    static const std::string kNeedConst = platform::SJ("定数が必要です");
    static const std::string kSimple = platform::SJ("変数または定数が必要です");
    static const std::string kFormName = platform::SJ("フォーム名が必要です");
    switch (id) {
    case B::ReadLink: {
        // The link waits on the stack while the other arguments are computed. On leaving, A is the
        // first argument, B the second or global slot 0, and IX the fourth or 0.
        PushValue(ArgAt(args, 0));
        if (TOpNode* a2 = ArgAt(args, 1))
            GenExpression(a2);
        else
            Op2(TOpCode::LDD, TRegister::A, AbsOp(0));
        if (TOpNode* a3 = ArgAt(args, 2)) {
            Op1(TOpCode::PUSH, RegOp(TRegister::A));
            GenExpression(a3);
            // A third argument goes into the URL register, so it also changes what the script
            // reads as @URL from then on. Without it the register keeps its value, and a fourth
            // argument is not looked at.
            Op2(TOpCode::LDD, TRegister::URL, RegOp(TRegister::A));
            if (TOpNode* a4 = ArgAt(args, 3)) {
                GenExpression(a4);
                Op2(TOpCode::LDD, TRegister::IX, RegOp(TRegister::A));
            } else {
                Op1(TOpCode::CLR, RegOp(TRegister::IX));
            }
            Op1(TOpCode::POP, RegOp(TRegister::B));
        } else {
            Op2(TOpCode::LDD, TRegister::B, RegOp(TRegister::A));
            Op1(TOpCode::CLR, RegOp(TRegister::IX));
        }
        Op1(TOpCode::POP, RegOp(TRegister::A));
        Code->EmitOp1(TOpCode::HTTP, H(THttpOp::LNKA), 0);
        return true;
    }
    case B::ImgSrc:
    case B::FrameSrc: {
        PushValue(ArgAt(args, 0));
        const TOperand v = VarOperand(ArgAt(args, 1));
        if (TOpNode* base = ArgAt(args, 2)) {
            GenExpression(base);
            Op2(TOpCode::LDD, TRegister::B, RegOp(TRegister::A));
        } else {
            // Without a base argument the URL of the current page is used.
            Op2(TOpCode::LDD, TRegister::B, RegOp(TRegister::URL));
        }
        Op1(TOpCode::POP, RegOp(TRegister::A));
        SubOp(TOpCode::XBLT, id == B::ImgSrc ? X(TXBltOp::IMG) : X(TXBltOp::FRM), v);
        return true;
    }
    case B::Submit: {
        GenExpression(ArgAt(args, 0));
        // A prefix is joined in front of the form name at run time: prefix P and name f give
        // "P::f". B can hold it because it is pushed before another expression is evaluated.
        if (!call->Prefix.empty()) {
            Op2(TOpCode::LDD, TRegister::B, StrOp(Symbols->AddString(call->Prefix + "::")));
            Op2(TOpCode::ADD, TRegister::B, RegOp(TRegister::A));
            Op1(TOpCode::PUSH, RegOp(TRegister::B));
        } else {
            Op1(TOpCode::PUSH, RegOp(TRegister::A));
        }
        // Something is pushed even when the parameters are missing, because the pops below expect
        // two values on the stack.
        if (TOpNode* params = ArgAt(args, 1))
            PushValue(params);
        else
            Op1(TOpCode::PUSH, StrOp(Symbols->AddString("")));
        if (TOpNode* text = ArgAt(args, 2))
            GenExpression(text);
        else
            Op2(TOpCode::LDD, TRegister::A, AbsOp(0));
        if (TOpNode* url = ArgAt(args, 3)) {
            Op1(TOpCode::PUSH, RegOp(TRegister::A));
            GenExpression(url);
            Op2(TOpCode::LDD, TRegister::URL, RegOp(TRegister::A));
            Op1(TOpCode::POP, RegOp(TRegister::A));
        }
        // On the stack are the form and the parameters, with the page text in A. The pop puts the
        // parameters in B, the first exchange gives A the form and the slot the text, and the
        // second leaves A with the parameters and B with the form. HTTP then reads the text from
        // the stack and pops it.
        Op1(TOpCode::POP, RegOp(TRegister::B));
        Op2(TOpCode::SWAP, TRegister::A, AtOp(TRegister::SPP, -1));
        Op2(TOpCode::SWAP, TRegister::A, RegOp(TRegister::B));
        SubOp(TOpCode::HTTP, H(THttpOp::SUBM), kStackTop, kPop);
        return true;
    }
    case B::GetFormParam: {
        TOperand results[3];
        // Blank result positions are remembered, so no store is emitted for them and global slot 0
        // is not overwritten by default.
        const bool given[3] = {ArgAt(args, 1) != nullptr, ArgAt(args, 2) != nullptr, ArgAt(args, 3) != nullptr};
        for (int i = 0; i < 3; ++i)
            if (given[i])
                results[i] = VarOperand(args[1 + i]);
        if (TOpNode* text = ArgAt(args, 4))
            GenExpression(text);
        else
            Op2(TOpCode::LDD, TRegister::A, AbsOp(0));
        if (TOpNode* url = ArgAt(args, 5)) {
            Op1(TOpCode::PUSH, RegOp(TRegister::A));
            GenExpression(url);
            Op2(TOpCode::LDD, TRegister::URL, RegOp(TRegister::A));
            Op1(TOpCode::POP, RegOp(TRegister::A));
        }
        if (TOpNode* form = ArgAt(args, 0)) {
            // The form name may be left out, but a literal, a constant or an expression is
            // refused.
            if (!IsVariableNode(form))
                Error(kFormName);
            TOperand f;
            bool nothing = false;
            SimpleOperand(form, f, nothing);
            // B is loaded after the text and URL expressions, which are free to use it.
            Op2(TOpCode::LDD, TRegister::B, f);
        } else {
            Op1(TOpCode::CLRS, RegOp(TRegister::B));
        }
        // Nothing was pushed for the form request, so it pops nothing.
        SubOp(TOpCode::HTTP, H(THttpOp::FORM));
        // The results arrive together in A, B and C. The stores may follow one another because STD
        // leaves the registers unchanged.
        const TRegister from[3] = {TRegister::A, TRegister::B, TRegister::C};
        for (int i = 0; i < 3; ++i)
            if (given[i])
                Op2(TOpCode::STD, from[i], results[i]);
        return true;
    }
    case B::Clip: {
        // The list instructions below use LNK, so an enclosing loop over records would lose its
        // place without this save. The matching POP is the last instruction emitted.
        Op1(TOpCode::PUSH, RegOp(TRegister::LNK));
        TOpNode* a1 = ArgAt(args, 0);
        if (IsTemplateName(a1))
            Op2(TOpCode::LDD, TRegister::A, StrOp(a1->Sym->Address));
        else
            GenExpression(a1);
        const TOpNode* index = ArgAt(args, 2);
        // The index is loaded directly from a number or variable, never through an expression,
        // because A already holds the template and must survive until the LIST instruction.
        if (!index) {
            Op1(TOpCode::CLR, RegOp(TRegister::IX));
        } else if (index->Kind == TNodeKind::Literal) {
            if (index->Token != static_cast<uint8_t>(TToken::Number))
                Error(kNeedConst);
            Op2(TOpCode::LDD, TRegister::IX, ImmOp(index->Value));
        } else if (IsVariableNode(index)) {
            TOperand v;
            bool nothing = false;
            SimpleOperand(index, v, nothing);
            Op2(TOpCode::LDD, TRegister::IX, v);
        } else {
            Error(kSimple);
        }
        SubOp(TOpCode::LIST, static_cast<uint8_t>(TListOp::ARAY), VarOperand(ArgAt(args, 1)));
        // The address of this store does double duty: it is the operand given to EXPN and REMV,
        // and the base of the jump target. Global slot 2 receives the A that LIST left.
        const int s = Op2(TOpCode::STD, TRegister::A, AbsOp(2));
        // Skips EXPN when there is no record but still reaches REMV. With s at 40 the branch is at
        // 41, EXPN at 42 and REMV at 43, so an instruction added in between requires changing the
        // 3.
        Branch(TCondCode::FRZ, s + 3);
        Code->EmitOp1(TOpCode::LIST, static_cast<uint8_t>(TListOp::EXPN), s);
        Code->EmitOp1(TOpCode::LIST, static_cast<uint8_t>(TListOp::REMV), s);
        Op1(TOpCode::POP, RegOp(TRegister::LNK));
        return true;
    }
    default: return false;
    }
}
