// CompBuiltin: what each built-in call compiles to. GenBuiltin routes a call by
// its id to one of the family emitters below; ids it does not route become the
// generic form (arguments pushed, count pushed, BLT id, stack dropped).
#include "script/Compiler.h"

#include "platform/Text.h"

#include <algorithm>
#include <array>

namespace {

// Built-in ids the emitters name.
enum BuiltinId : int {
    kClipList = 1, kFormItems = 11, kFileList = 12,
    kGet = 13, kSubmit = 14, kHead = 15, kReadLink = 16, kBrowse = 17, kDownload = 18, kRemoveCache = 19,
    kSetLoginId = 20, kPost = 21, kClip = 22, kStrip = 23, kLoadF = 24, kSaveF = 25, kInit = 26,
    kDeleteFile = 27, kRenameFile = 28, kSwap = 29, kSplit = 30, kFilePath = 31, kMakeDir = 33,
    kIsFile = 34, kConfirm = 35, kGetFormParam = 36, kIsDigit = 37, kIsSjis = 38, kLength = 39,
    kInc = 40, kDec = 41, kTrim = 42, kInt2Str = 43, kStr2Int = 44, kUpper = 45, kLower = 46,
    kTagUpper = 47, kExpandStr = 48, kTextLine = 49, kStrLeft = 50, kStrDelete = 51, kTextSort = 52,
    kTextGrep = 53, kTableStrip = 54, kStrConv = 59, kSeparate = 60, kCatStr = 61, kWrapDelete = 62,
    kAppFolder = 64, kLibFolder = 65, kDataFolder = 66, kLogCount = 67, kSysDate = 68, kTickCount = 69,
    kDocDate = 70, kUrl = 71, kClipboardValue = 72, kFileName = 73, kScriptName = 74, kHttpAgent = 75,
    kHttpRefer = 76, kAppVersion = 77, kVersion = 78,
    kPutLog = 79, kGetLog = 80, kMessage = 82, kExitMessage = 83, kInput = 84, kLogDel = 85,
    kLogRemove = 86, kLogSort = 87, kSleep = 88, kClipboard = 89, kAbs = 90, kMin = 91, kMax = 92,
    kTextPos = 95, kDecodeUrl = 99, kEncodeUrl = 100, kSortCsv = 105, kCsvCount = 107, kDelCsv = 108,
    kRmCsv = 109, kExtractCsv = 111, kFindCsv = 112, kTrimCsv = 113, kPageClip = 114, kSubstr = 115,
    kDelete = 116, kReplace = 117, kRegExpr = 118, kLineCount = 120, kWrapStr = 121, kHash = 122,
    kDecodeDate = 123, kImgSrc = 124, kFrameSrc = 125, kShowWindow = 126, kStatusMsg1 = 127,
    kStatusMsg2 = 128, kStatusInfo = 129, kTagWrap = 130, kTagOption = 131, kTag = 132, kNkf = 133,
    kOpenDialog = 134, kSaveDialog = 135, kCommandExec = 136,
};

// List functions: only after FOREACH ... IN.
constexpr bool IsListFunction(int id) { return id >= kClipList && id <= kFileList; }

// Procedures that yield no value.
constexpr std::array<int, 21> kProcedures = {23, 25, 26, 27, 28, 29, 54, 55, 60, 79, 80,
                                             81, 82, 83, 85, 86, 87, 88, 89, 123, 136};

struct TFamilyRow {
    int Id;
    TOpCode Op;
    uint8_t Sub;
    int32_t Operand;
};
constexpr uint8_t F(TFStrOp op) { return static_cast<uint8_t>(op); }
constexpr uint8_t X(TXBltOp op) { return static_cast<uint8_t>(op); }
constexpr uint8_t H(THttpOp op) { return static_cast<uint8_t>(op); }
constexpr uint8_t W(TWinOp op) { return static_cast<uint8_t>(op); }
constexpr uint8_t D(TDCtlOp op) { return static_cast<uint8_t>(op); }

// One argument into A, then one instruction. LDF, ISF, ABS and LDD act on &A.
constexpr std::array<TFamilyRow, 28> kUnaryFamily = {{
    {kHead, TOpCode::HTTP, H(THttpOp::HEAD), 0},        {kBrowse, TOpCode::HTTP, H(THttpOp::BOPN), 0},
    {kRemoveCache, TOpCode::HTTP, H(THttpOp::CACH), 0}, {kStatusMsg2, TOpCode::HTTP, H(THttpOp::MSG2), 0},
    {kStatusInfo, TOpCode::HTTP, H(THttpOp::INFO), 0},  {kLoadF, TOpCode::LDF, 0, 0},
    {kIsFile, TOpCode::ISF, 0, 0},                      {kAbs, TOpCode::ABS, 0, 0},
    {kTableStrip, TOpCode::LDD, 0, 0},                  {kMakeDir, TOpCode::XBLT, X(TXBltOp::MKDR), 0},
    {kSleep, TOpCode::XBLT, X(TXBltOp::SLEP), 0},       {kDecodeUrl, TOpCode::XBLT, X(TXBltOp::DECD), 0},
    {kCsvCount, TOpCode::XBLT, X(TXBltOp::CSVCNT), 0},  {kDeleteFile, TOpCode::XBLT, X(TXBltOp::DELF), 0},
    {kIsDigit, TOpCode::FSTR, F(TFStrOp::TSTN), 0},     {kIsSjis, TOpCode::FSTR, F(TFStrOp::TSTS), 0},
    {kLength, TOpCode::FSTR, F(TFStrOp::LENG), 0},      {kHash, TOpCode::FSTR, F(TFStrOp::HASH), 0},
    {kTrim, TOpCode::FSTR, F(TFStrOp::TRIM), 0},        {kUpper, TOpCode::FSTR, F(TFStrOp::UPC), 0},
    {kLower, TOpCode::FSTR, F(TFStrOp::LOW), 0},        {kExpandStr, TOpCode::FSTR, F(TFStrOp::EXPN), 0},
    {kStr2Int, TOpCode::FSTR, F(TFStrOp::INT), 0},      {kLineCount, TOpCode::FSTR, F(TFStrOp::LCNT), 0},
    {kMessage, TOpCode::WIN, W(TWinOp::MSG), 0},        {kExitMessage, TOpCode::WIN, W(TWinOp::MSG), 1},
    {kShowWindow, TOpCode::WIN, W(TWinOp::SHOW), 0},    {kLogDel, TOpCode::DCTL, D(TDCtlOp::DEL), 0},
}};

// a1 into A, a2 into B.
constexpr std::array<TFamilyRow, 25> kBinaryFamily = {{
    {kGet, TOpCode::HTTP, H(THttpOp::GET), 0},          {kDownload, TOpCode::HTTP, H(THttpOp::DLD), 0},
    {kPost, TOpCode::HTTP, H(THttpOp::POST), 0},        {kStatusMsg1, TOpCode::HTTP, H(THttpOp::MSG1), 0},
    {kTextPos, TOpCode::FSTR, F(TFStrOp::POS), 0},      {kRegExpr, TOpCode::FSTR, F(TFStrOp::RCPY), 0},
    {58, TOpCode::FSTR, F(TFStrOp::RSTR), 0},           {kInt2Str, TOpCode::FSTR, F(TFStrOp::ISTR), 0},
    {kStrConv, TOpCode::FSTR, F(TFStrOp::CONV), 0},     {kTextLine, TOpCode::FSTR, F(TFStrOp::LINE), 0},
    {kFilePath, TOpCode::FSTR, F(TFStrOp::PATH), 0},    {kStrLeft, TOpCode::FSTR, F(TFStrOp::LEFT), 0},
    {kTextSort, TOpCode::FSTR, F(TFStrOp::SORT), 0},    {kStrDelete, TOpCode::FSTR, F(TFStrOp::SDEL), 0},
    {kClipboard, TOpCode::XBLT, X(TXBltOp::CLIP), 0},   {kSortCsv, TOpCode::XBLT, X(TXBltOp::CSVSORT), 0},
    {kDelCsv, TOpCode::XBLT, X(TXBltOp::DELCSV), 0},    {kFindCsv, TOpCode::XBLT, X(TXBltOp::FNDCSV), 0},
    {kTrimCsv, TOpCode::XBLT, X(TXBltOp::TRMCVS), 0},   {kNkf, TOpCode::XBLT, X(TXBltOp::NKF), 0},
    {kTag, TOpCode::XBLT, X(TXBltOp::TAG), 0},          {kTagOption, TOpCode::XBLT, X(TXBltOp::TAGOPT), 0},
    {kLogRemove, TOpCode::DCTL, D(TDCtlOp::REMV), 0},   {kLogSort, TOpCode::DCTL, D(TDCtlOp::SORT), 0},
    {kCommandExec, TOpCode::XBLT, X(TXBltOp::EXEC), 0},
}};

// A = a1, B = a2, IX = a3.
constexpr std::array<TFamilyRow, 9> kPairFamily = {{
    {kSubstr, TOpCode::FSTR, F(TFStrOp::SUBS), 0},      {kDelete, TOpCode::FSTR, F(TFStrOp::DELS), 0},
    {kTextGrep, TOpCode::FSTR, F(TFStrOp::GREP), 0},    {kSetLoginId, TOpCode::HTTP, H(THttpOp::LGIN), 0},
    {kSaveF, TOpCode::STF, 0, 0},                       {kRenameFile, TOpCode::XBLT, X(TXBltOp::RENF), 0},
    {kEncodeUrl, TOpCode::XBLT, X(TXBltOp::ENCD), 0},   {kTagWrap, TOpCode::XBLT, X(TXBltOp::TAGWRP), 0},
    {kConfirm, TOpCode::WIN, W(TWinOp::CNFM), 0},
}};

// System values: LDX &A with the system-value number.
struct TSysValueRow {
    int Id;
    TSysValue Value;
};
constexpr std::array<TSysValueRow, 12> kSystemValues = {{
    {kSysDate, TSysValue::CLK}, {kDocDate, TSysValue::DOC},    {kUrl, TSysValue::URL},
    {kAppFolder, TSysValue::APP}, {kDataFolder, TSysValue::DAT}, {kLibFolder, TSysValue::LIB},
    {kClipboardValue, TSysValue::CLP}, {kTickCount, TSysValue::TCK}, {kFileName, TSysValue::FIL},
    {kScriptName, TSysValue::SCR}, {kAppVersion, TSysValue::APV}, {kVersion, TSysValue::VER},
}};

template <size_t N>
const TFamilyRow* FindRow(const std::array<TFamilyRow, N>& table, int id)
{
    for (const auto& row : table)
        if (row.Id == id)
            return &row;
    return nullptr;
}

constexpr TOperand RegOp(TRegister r) { return {MakeMode(TAddrMode::Reg, r), 0}; }
constexpr TOperand ImmOp(int32_t n) { return {MakeMode(TAddrMode::Imm), n}; }
constexpr TOperand AbsOp(int32_t n) { return {MakeMode(TAddrMode::Abs), n}; }
constexpr TOperand AtOp(TRegister r, int32_t n) { return {MakeMode(TAddrMode::RegOfs, r), n}; }
constexpr TOperand StrOp(int32_t n) { return {MakeMode(TAddrMode::Str), n}; }
// The value on top of the stack, popped by the instruction that reads it.
constexpr TOperand kStackTop = {MakeMode(TAddrMode::RegOfs, TRegister::SPP), 0};
constexpr uint8_t kPop = static_cast<uint8_t>(TIncMode::PreDec);

// The argument holders of a call: the call node, then its argument cells.
std::vector<TOpNode*> Holders(TOpNode* call)
{
    std::vector<TOpNode*> out;
    for (TOpNode* h = call; h; h = h->Right)
        out.push_back(h);
    if (out.size() == 1 && !call->Left)
        out.clear();
    return out;
}

TOpNode* ArgAt(std::span<TOpNode* const> args, size_t i) { return i < args.size() ? args[i] : nullptr; }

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
    if (!node) {
        if (missingMessage)
            Error(platform::SJ(missingMessage));
        return AbsOp(0); // $_
    }
    if (!IsVariableNode(node))
        Error(kNeedVar);
    TOperand operand;
    bool nothing = false;
    SimpleOperand(node, operand, nothing);
    return operand;
}

void TCompiler::PushValue(TOpNode* node)
{
    if (!PushOperand(TOpCode::PUSH, node)) {
        GenExpression(node);
        Op1(TOpCode::PUSH, RegOp(TRegister::A));
    }
}

void TCompiler::GenIntoB(TOpNode* node)
{
    Op1(TOpCode::PUSH, RegOp(TRegister::A));
    GenExpression(node);
    Op2(TOpCode::LDD, TRegister::B, RegOp(TRegister::A));
    Op1(TOpCode::POP, RegOp(TRegister::A));
}

int32_t TCompiler::FieldNumber(const TOpNode* cell)
{
    static const std::string kNeedConst = platform::SJ("定数が必要です");
    static const std::string kNeedInt = platform::SJ("整数が必要です");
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
    const int id = call->Extra;
    const bool procedure = std::find(kProcedures.begin(), kProcedures.end(), id) != kProcedures.end();
    if (IsListFunction(id) || (valueNeeded && procedure))
        Error(kHere + call->Text + kRefused);

    std::vector<TOpNode*> args;
    for (TOpNode* h : Holders(call))
        args.push_back(h->Left);

    for (const auto& row : kSystemValues)
        if (row.Id == id) {
            Op2(TOpCode::LDX, TRegister::A, AbsOp(static_cast<int32_t>(row.Value)));
            return true;
        }
    switch (id) {
    case kHttpAgent: Op2(TOpCode::LDD, TRegister::A, RegOp(TRegister::AGN)); return true;
    case kHttpRefer: Op2(TOpCode::LDD, TRegister::A, RegOp(TRegister::REF)); return true;
    case kLogCount: SubOp(TOpCode::DCTL, D(TDCtlOp::COUNT), RegOp(TRegister::A)); return true;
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
    case kReplace: GenTextEditBuiltin(args, F(TFStrOp::REPL)); return true;
    case kWrapStr: GenTextEditBuiltin(args, F(TFStrOp::WRPS)); return true;
    case kWrapDelete: GenTextEditBuiltin(args, F(TFStrOp::WDEL)); return true;
    case kOpenDialog: GenDialogBuiltin(args, W(TWinOp::OPDLG)); return true;
    case kSaveDialog: GenDialogBuiltin(args, W(TWinOp::SVDLG)); return true;
    default: break;
    }
    if (GenVarBuiltin(call, args, id))
        return true;
    return GenWebBuiltin(call, args, id);
}

// ---- Families.

void TCompiler::GenUnaryBuiltin(std::span<TOpNode* const> args, TOpCode op, uint8_t sub, int32_t operand)
{
    GenExpression(ArgAt(args, 0));
    switch (op) {
    case TOpCode::LDF:
    case TOpCode::ISF:
    case TOpCode::ABS: Op1(op, RegOp(TRegister::A)); break;
    case TOpCode::LDD: Op2(TOpCode::LDD, TRegister::SMR, RegOp(TRegister::A)); break;
    case TOpCode::DCTL: SubOp(op, sub, RegOp(TRegister::A)); break; // the host gets the argument
    default: Code->EmitOp1(op, sub, operand); break;
    }
}

void TCompiler::GenBinaryBuiltin(std::span<TOpNode* const> args, TOpCode op, uint8_t sub)
{
    static const std::string kParam = platform::SJ("パラメータエラー");
    if (!ArgAt(args, 0))
        Error(kParam);
    GenExpression(args[0]);
    if (TOpNode* b = ArgAt(args, 1))
        GenIntoB(b);
    else
        Op1(TOpCode::CLR, RegOp(TRegister::B));
    if (op == TOpCode::DCTL)
        SubOp(op, sub, RegOp(TRegister::A)); // the host gets the first argument
    else
        Code->EmitOp1(op, sub, 0);
}

void TCompiler::GenPairBuiltin(std::span<TOpNode* const> args, int id, TOpCode op, uint8_t sub)
{
    static const std::string kParam = platform::SJ("パラメータエラー");
    if (!ArgAt(args, 0) || !ArgAt(args, 1) || ((id == kSubstr || id == kDelete) && !ArgAt(args, 2)))
        Error(kParam);
    PushValue(args[0]);
    GenExpression(args[1]);
    if (TOpNode* c = ArgAt(args, 2)) {
        Op1(TOpCode::PUSH, RegOp(TRegister::A));
        GenExpression(c);
        Op2(TOpCode::LDD, TRegister::IX, RegOp(TRegister::A));
        Op1(TOpCode::POP, RegOp(TRegister::A));
    } else {
        Op1(TOpCode::CLR, RegOp(TRegister::IX));
    }
    Op1(TOpCode::POP, RegOp(TRegister::B));
    Op2(TOpCode::SWAP, TRegister::A, RegOp(TRegister::B));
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
    PushValue(ArgAt(args, 0));
    PushValue(args[1]);
    GenExpression(args[2]);
    if (TOpNode* d = ArgAt(args, 3)) {
        Op1(TOpCode::PUSH, RegOp(TRegister::A));
        GenExpression(d);
        Op2(TOpCode::LDD, TRegister::IX, RegOp(TRegister::A));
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
    const size_t given = ArgAt(args, 3) ? 4 : ArgAt(args, 2) ? 3 : 2;
    for (size_t i = 0; i < given; ++i) {
        GenExpression(args[i]);
        Op1(TOpCode::PUSH, RegOp(TRegister::A));
    }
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

bool TCompiler::GenVarBuiltin(TOpNode* call, std::span<TOpNode* const> args, int id)
{
    static const std::string kParam = platform::SJ("パラメータエラー");
    static const std::string kSimple = platform::SJ("変数または定数が必要です");
    const std::vector<TOpNode*> holders = Holders(call);
    switch (id) {
    case kInc:
    case kDec: {
        const TOperand v = VarOperand(ArgAt(args, 0), "変数が必要です");
        Op1(id == kInc ? TOpCode::INC : TOpCode::DEC, v);
        Op2(TOpCode::LDD, TRegister::A, v);
        return true;
    }
    case kSwap: {
        const TOperand a = VarOperand(ArgAt(args, 0), "変数が必要です");
        const TOperand b = VarOperand(ArgAt(args, 1), "変数が必要です");
        Op2(TOpCode::LDD, TRegister::A, a);
        Op2(TOpCode::SWAP, TRegister::A, b);
        Op2(TOpCode::STD, TRegister::A, a);
        return true;
    }
    case kStrip:
        for (TOpNode* a : args)
            SubOp(TOpCode::FSTR, F(TFStrOp::STRP), VarOperand(a));
        return true;
    case kTagUpper:
    case 104: { // TAGUPPERCASE, SKIPTO
        GenExpression(ArgAt(args, 0));
        SubOp(TOpCode::FSTR, id == kTagUpper ? F(TFStrOp::TAGU) : F(TFStrOp::FDEL), VarOperand(ArgAt(args, 1)));
        return true;
    }
    case kInput: {
        GenExpression(ArgAt(args, 0));
        GenIntoB(ArgAt(args, 1));
        SubOp(TOpCode::WIN, W(TWinOp::INP), VarOperand(ArgAt(args, 2), "引数が正しくありません！！"));
        return true;
    }
    case kPageClip: {
        GenExpression(ArgAt(args, 0));
        GenIntoB(ArgAt(args, 1));
        const TOperand v = VarOperand(ArgAt(args, 2));
        Op2(TOpCode::LDD, TRegister::IX, ImmOp(1));
        SubOp(TOpCode::FSTR, F(TFStrOp::WRPS), v);
        Op2(TOpCode::STD, TRegister::A, v);
        return true;
    }
    case kInit: {
        GenExpression(ArgAt(args, 0));
        for (size_t i = 1; i < args.size(); ++i)
            Op2(TOpCode::STD, TRegister::A, VarOperand(args[i]));
        return true;
    }
    case kMin:
    case kMax: {
        for (size_t i = 0; i < args.size(); ++i) {
            TOperand operand;
            bool nothing = false;
            const TOpNode* a = args[i];
            const bool simple = a && (a->Kind == TNodeKind::Literal || a->Kind == TNodeKind::Symbol ||
                                      a->Kind == TNodeKind::ArgRef);
            if (!simple || !SimpleOperand(a, operand, nothing) || nothing)
                Error(kSimple);
            Op2(i == 0 ? TOpCode::LDD : (id == kMin ? TOpCode::MIN : TOpCode::MAX), TRegister::A, operand);
        }
        if (args.empty())
            Op1(TOpCode::CLR, RegOp(TRegister::A));
        return true;
    }
    case kCatStr: {
        GenExpression(ArgAt(args, 0));
        Op2(TOpCode::LDD, TRegister::B, RegOp(TRegister::A));
        Op1(TOpCode::CLRS, RegOp(TRegister::A));
        for (size_t i = 1; i < args.size(); ++i) {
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
            Op2(TOpCode::SWAP, TRegister::A, AtOp(TRegister::SPP, -1));
            Op2(TOpCode::ADD, TRegister::A, RegOp(TRegister::B));
            Op2(TOpCode::ADD, TRegister::A, kStackTop, kPop);
        }
        return true;
    }
    case kRmCsv: {
        GenExpression(ArgAt(args, 0));
        for (size_t i = 1; i < args.size(); ++i) {
            GenIntoB(args[i]);
            Code->EmitOp1(TOpCode::XBLT, X(TXBltOp::RMCSV), 0);
        }
        return true;
    }
    case kSplit: {
        GenExpression(ArgAt(args, 0));
        Op1(TOpCode::PUSH, RegOp(TRegister::A));
        if (!ArgAt(args, 1))
            Error(kParam);
        GenExpression(args[1]);
        Op1(TOpCode::POP, RegOp(TRegister::B));
        const size_t vars = args.size() > 2 ? args.size() - 2 : 1;
        for (size_t i = 0; i < vars; ++i) {
            const TOperand v = VarOperand(ArgAt(args, 2 + i));
            if (i + 1 < vars) {
                SubOp(TOpCode::FSTR, F(TFStrOp::SPLT));
                Op2(TOpCode::STD, TRegister::C, v);
            } else {
                Op2(TOpCode::STD, TRegister::A, v);
            }
        }
        return true;
    }
    case kSeparate: {
        GenExpression(ArgAt(args, 0));
        Op1(TOpCode::CLR, RegOp(TRegister::IX));
        for (size_t i = 1; i < holders.size(); ++i) {
            const TOperand v = VarOperand(holders[i]->Left);
            SubOp(TOpCode::FSTR, F(TFStrOp::SEPR), ImmOp(BuiltinTypePrefix(holders[i]->Prefix)));
            Op2(TOpCode::STD, TRegister::B, v);
        }
        Op2(TOpCode::LDD, TRegister::A, RegOp(TRegister::IX));
        return true;
    }
    case kExtractCsv:
    case kDecodeDate: {
        GenExpression(ArgAt(args, 0));
        int pushes = 0;
        for (size_t i = 1; i < args.size(); ++i, ++pushes) {
            if (!args[i]) {
                Op1(TOpCode::PUSH, ImmOp(-1));
                continue;
            }
            const TOperand v = VarOperand(args[i]);
            Op1(TOpCode::PUSH, {static_cast<uint8_t>(v.Mode | kAddressFlag), v.N});
        }
        Op1(TOpCode::PUSH, ImmOp(pushes));
        Code->EmitOp1(TOpCode::BLT, static_cast<uint8_t>(id), 0);
        Op2(TOpCode::SUB, TRegister::SPP, ImmOp(pushes + 1));
        return true;
    }
    case kPutLog: {
        SubOp(TOpCode::DCTL, D(TDCtlOp::CLR));
        for (size_t i = 1; i < holders.size(); ++i) {
            const int32_t field = FieldNumber(holders[i]);
            GenExpression(holders[i]->Left);
            SubOp(TOpCode::DSET, static_cast<uint8_t>(field), RegOp(TRegister::A));
        }
        GenExpression(ArgAt(args, 0));
        SubOp(TOpCode::DCTL, D(TDCtlOp::PUT), RegOp(TRegister::A));
        return true;
    }
    case kGetLog: {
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

bool TCompiler::GenWebBuiltin(TOpNode* call, std::span<TOpNode* const> args, int id)
{
    static const std::string kNeedConst = platform::SJ("定数が必要です");
    static const std::string kSimple = platform::SJ("変数または定数が必要です");
    static const std::string kFormName = platform::SJ("フォーム名が必要です");
    switch (id) {
    case kReadLink: {
        PushValue(ArgAt(args, 0));
        if (TOpNode* a2 = ArgAt(args, 1))
            GenExpression(a2);
        else
            Op2(TOpCode::LDD, TRegister::A, AbsOp(0));
        if (TOpNode* a3 = ArgAt(args, 2)) {
            Op1(TOpCode::PUSH, RegOp(TRegister::A));
            GenExpression(a3);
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
    case kImgSrc:
    case kFrameSrc: {
        PushValue(ArgAt(args, 0));
        const TOperand v = VarOperand(ArgAt(args, 1));
        if (TOpNode* base = ArgAt(args, 2)) {
            GenExpression(base);
            Op2(TOpCode::LDD, TRegister::B, RegOp(TRegister::A));
        } else {
            Op2(TOpCode::LDD, TRegister::B, RegOp(TRegister::URL));
        }
        Op1(TOpCode::POP, RegOp(TRegister::A));
        SubOp(TOpCode::XBLT, id == kImgSrc ? X(TXBltOp::IMG) : X(TXBltOp::FRM), v);
        return true;
    }
    case kSubmit: {
        GenExpression(ArgAt(args, 0));
        if (!call->Prefix.empty()) {
            Op2(TOpCode::LDD, TRegister::B, StrOp(Symbols->AddString(call->Prefix + "::")));
            Op2(TOpCode::ADD, TRegister::B, RegOp(TRegister::A));
            Op1(TOpCode::PUSH, RegOp(TRegister::B));
        } else {
            Op1(TOpCode::PUSH, RegOp(TRegister::A));
        }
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
        Op1(TOpCode::POP, RegOp(TRegister::B));
        Op2(TOpCode::SWAP, TRegister::A, AtOp(TRegister::SPP, -1));
        Op2(TOpCode::SWAP, TRegister::A, RegOp(TRegister::B));
        SubOp(TOpCode::HTTP, H(THttpOp::SUBM), kStackTop, kPop);
        return true;
    }
    case kGetFormParam: {
        TOperand results[3];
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
            if (!IsVariableNode(form))
                Error(kFormName);
            TOperand f;
            bool nothing = false;
            SimpleOperand(form, f, nothing);
            Op2(TOpCode::LDD, TRegister::B, f);
        } else {
            Op1(TOpCode::CLRS, RegOp(TRegister::B));
        }
        // Nothing was pushed for the form request, so it pops nothing.
        SubOp(TOpCode::HTTP, H(THttpOp::FORM));
        const TRegister from[3] = {TRegister::A, TRegister::B, TRegister::C};
        for (int i = 0; i < 3; ++i)
            if (given[i])
                Op2(TOpCode::STD, from[i], results[i]);
        return true;
    }
    case kClip: {
        Op1(TOpCode::PUSH, RegOp(TRegister::LNK));
        TOpNode* a1 = ArgAt(args, 0);
        if (IsTemplateName(a1))
            Op2(TOpCode::LDD, TRegister::A, StrOp(a1->Sym->Address));
        else
            GenExpression(a1);
        const TOpNode* index = ArgAt(args, 2);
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
        const int s = Op2(TOpCode::STD, TRegister::A, AbsOp(2));
        Branch(TCondCode::FRZ, s + 3);
        Code->EmitOp1(TOpCode::LIST, static_cast<uint8_t>(TListOp::EXPN), s);
        Code->EmitOp1(TOpCode::LIST, static_cast<uint8_t>(TListOp::REMV), s);
        Op1(TOpCode::POP, RegOp(TRegister::LNK));
        return true;
    }
    default: return false;
    }
}
