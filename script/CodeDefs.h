// CodeDefs: the instruction format shared by the compiler, the virtual machine and
// the instruction listing: the 12-byte instruction record, operand modes,
// registers, condition codes, the instruction set and the sub-operation tables,
// the call frame, the system variables and values, the built-in name table, and
// the code buffer the compiler emits into.
//
// An operand mode byte packs the address flag (bit 7), the mode (bits 4-6) and a
// register (bits 0-3):
//
//   mode  operand                 value read                     slot number
//   0     global slot n           slot n                         n
//   1     immediate n             Int n                          none
//   2     string constant n       Str: pool entry n              none
//   3     expanded string n       Str: pool entry n, %name%s     none
//   4     register R              R                              none
//   5     R + n                   slot R+n                       R+n
//   6     R + X                   slot R+X                       R+X
//   7     R + X + n               slot R+X+n                     R+X+n
//
// X is register A for two-operand instructions and the register of the second
// operand byte for the one-operand ones. Writing to an operand without a slot
// writes register R. The increment byte steps the register of modes 4 and 5 and X
// of modes 6 and 7: bit 0 adds one, bit 1 subtracts one, bit 2 means after use.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// ---- Instruction set. Operands: r the register of the first byte's low 4 bits;
// src/dst the second byte's operand with the operand field and increment byte;
// "Z": flags from the result by the zero test.
enum class TOpCode : uint8_t {
    NOP,  //            nothing
    HALT, //            the run ends (state 3); the PC stays on the HALT
    BRK,  // #line      current line := line; in step state the run pauses
    LDD,  // r, src     r := src; Z
    LDX,  // r, n       r := system value n (immediate 0: capture group A); Z
    LDC,  // r, src     r := constant-data entry at src's slot; Z
    LDZ,  // cond, r2   r2 := -1 when cond holds, else 0; flags unchanged
    LEA,  // r, src     r := src's slot number (-1 when none); Z
    STD,  // r, dst     dst := r
    SAVE, // r, src     push r; r := SPP; SPP += src (reserves locals)
    REST, // r          SPP := r; r := pop
    PUSH, // src        push src (its slot number when the address flag is set)
    POP,  // dst        dst := pop
    CALL, // n          push return address; PC := n
    RET,  //            PC := pop
    JMP,  // n          PC := n
    BCC,  // cond, n    PC := n when cond holds
    SETF, // r          CCR := low 16 bits of r
    CLRF, //            CCR := 0
    CLRS, // dst        dst := empty Str; Z set
    CLR,  // dst        dst := Int 0; Z
    INC,  // dst        dst := dst + 1; flags unchanged
    DEC,  // dst        dst := dst - 1; flags unchanged
    NEG,  // dst        dst := -dst; Z
    ADD,  // r, src     sum, or text concatenation when either side is text; Z
    SUB,  // r, src     difference (N when r < src); text: src removed from r; Z
    MUL,  // r, src     product (low 32 bits); Z
    DIV,  // r, src     quotient toward zero; r unchanged when src is 0; Z
    MOD,  // r, src     remainder with r's sign; r unchanged when src is 0; Z
    MAX,  // r, src     r := src when r < src; Z
    MIN,  // r, src     r := src when r > src; Z
    ABS,  // dst        dst := |dst|; Z
    NOT,  // dst        dst := ~dst; Z
    AND,  // r, src     bitwise and; Z
    OR,   // r, src     bitwise or; Z
    XOR,  // r, src     bitwise exclusive or; Z
    SHL,  // r, src     r << (src mod 32); Z
    SHR,  // r, src     r >> src, zero filled; Z
    CMP,  // r, src     flags of r - src; r unchanged
    TST,  // r, src     Z when r is 0 (text: empty); r unchanged
    SWAP, // r, x       exchanges r and x
    LDF,  // r          A names a file: its text to system variable 0, r and A; Z
    STF,  // src        writes src to the file A names (IX not 0: appends)
    ISF,  //            A := -1 when the file A names exists, else 0
    BLT,  // id         general built-in id, arguments on the stack; Z from A
    XBLT, // sub        extended built-in; Z from A
    FSTR, // sub, src   string built-in; Z from A
    LIST, // sub, src   list built-in; Z from A
    DGET, // field, dst dst := host data field
    DSET, // field, src host data field := src
    DCTL, // req, src   host data request; A := answer (-1 without a host)
    HTTP, // sub, src   HTTP built-in; Z from A
    WIN,  // sub, src   dialog built-in; Z from A
    USR,  //            nothing
};
constexpr int kOpCodeCount = 54;
// Mnemonics as 4-character fields padded with blanks ("NOP ", "HALT"); "" beyond.
std::string_view OpCodeName(TOpCode op);

// ---- One instruction.
struct TCodeRec {
    TOpCode OpCode = TOpCode::NOP;
    uint8_t Opr1 = 0;    // mode byte; condition (BCC, LDZ); sub-operation; built-in id; field
    uint8_t Opr2 = 0;    // second mode byte; the index register of one-operand instructions
    uint8_t IncMode = 0; // TIncMode
    int32_t Operand = 0; // slot, immediate, pool index, offset, jump target, system value
    int32_t Line = 0;    // source line of the statement that emitted it
};
static_assert(sizeof(TCodeRec) == 12, "the instruction record is 12 bytes");

enum class TAddrMode : uint8_t {
    Abs = 0,       // global or absolute slot n
    Imm = 1,       // immediate n
    Str = 2,       // string constant n
    XStr = 3,      // string constant n after %name% expansion
    Reg = 4,       // register R
    RegOfs = 5,    // slot R + n
    RegIdx = 6,    // slot R + X
    RegIdxOfs = 7, // slot R + X + n
};

enum class TRegister : uint8_t {
    A,   // value: accumulator, built-in results, truth of comparisons
    B,   // value: second argument
    C,   // value: third argument
    IX,  // number: fourth argument, option switch
    IY,  // number
    SPP, // stack pointer: next free slot
    CPP, // frame pointer: first local slot
    BPP, // argument base: first argument slot
    FPP, // further frame register
    LNK, // current record-node link of the list instructions
    URL, // text "@URL": URL of the current page
    REF, // text "@REF": a referer the script keeps
    AGN, // text "@AGN": user agent
    SMR, // renderer option bits (low 16 bits kept; reads empty)
    CCR, // condition flags (reads empty, writes ignored)
    PCC, // name only
};
constexpr int kRegisterCount = static_cast<int>(TRegister::PCC) + 1;
std::string_view RegisterName(TRegister reg);

constexpr uint8_t kAddressFlag = 0x80;
constexpr uint8_t MakeMode(TAddrMode mode, TRegister reg = TRegister::A, bool address = false)
{
    return static_cast<uint8_t>((address ? kAddressFlag : 0) | (static_cast<uint8_t>(mode) & 7) << 4 |
                                (static_cast<uint8_t>(reg) & 15));
}
constexpr TAddrMode ModeOf(uint8_t modeByte) { return static_cast<TAddrMode>(modeByte >> 4 & 7); }
constexpr TRegister RegOf(uint8_t modeByte) { return static_cast<TRegister>(modeByte & 15); }
constexpr bool HasAddressFlag(uint8_t modeByte) { return (modeByte & kAddressFlag) != 0; }

enum class TIncMode : uint8_t {
    None = 0,
    PreInc = 1,  // change the register, use the changed number
    PreDec = 2,
    PostInc = 5, // use the old number, change the register afterwards
    PostDec = 6,
};
constexpr uint8_t kIncAdd = 1, kIncSub = 2, kIncAfter = 4;
// A register's number stepped by an increment byte: the number the operand uses
// and the number written back.
struct TStep {
    int32_t used;
    int32_t next;
};
constexpr TStep StepRegister(int32_t number, uint8_t incMode)
{
    int64_t next = number;
    if (incMode & kIncAdd) ++next;
    if (incMode & kIncSub) --next;
    const auto n = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(next)));
    return {(incMode & kIncAfter) ? number : n, n};
}

// ---- Condition flags (CCR) and condition codes (BCC, LDZ).
constexpr uint16_t kFlagZ = 1; // zero, empty or equal
constexpr uint16_t kFlagN = 2; // the first operand was less (integer SUB and CMP)

enum class TCondCode : uint8_t {
    EQ,  // Z set and N clear
    NE,  // Z clear
    GT,  // Z clear and N clear
    GE,  // N clear
    LT,  // N set and Z clear
    LE,  // exactly one of Z and N set
    FRP, // LNK refers to a record node
    FRZ, // LNK refers to none
};
constexpr int kCondCodeCount = static_cast<int>(TCondCode::FRZ) + 1;
std::string_view CondCodeName(uint8_t code);
// Whether condition code holds for the flags; any code beyond the table never holds.
[[gnu::always_inline]] constexpr bool CondHolds(uint8_t code, uint16_t ccr, bool linkIsNode)
{
    const bool z = ccr & kFlagZ, n = ccr & kFlagN;
    switch (static_cast<TCondCode>(code)) {
    case TCondCode::EQ: return z && !n;
    case TCondCode::NE: return !z;
    case TCondCode::GT: return !z && !n;
    case TCondCode::GE: return !n;
    case TCondCode::LT: return n && !z;
    case TCondCode::LE: return z != n;
    case TCondCode::FRP: return linkIsNode;
    case TCondCode::FRZ: return !linkIsNode;
    }
    return false;
}

// ---- Sub-operations of the library instructions (number = position).
enum class TFStrOp : uint8_t {
    STRP, // STRIP: tags out of each variable
    SUBS, // SUBSTR
    POS,  // TEXTPOS
    REPL, // REPLACE
    RCPY, // REGEXPR
    RCMP, // CASE and IN string labels: pattern from the pool
    RSTR, // REGCOMP
    SCMP, // whole text B matches pattern A
    WRPS, // WRAPSTR, PAGECLIP
    TSTN, // "TST#" ISDIGIT
    TSTS, // "TST$" ISSJIS
    LENG, // LENGTH
    DELS, // DELETE
    FDEL, // SKIPTO
    HASH, // HASH
    TRIM, // TRIM
    ISTR, // INT2STR
    UPC,  // UPPER
    LOW,  // LOWER
    TAGU, // TAGUPPERCASE
    EXPN, // EXPANDSTR: %name% expansion
    EXPO, // nothing
    CONV, // STRCONV
    SEPR, // SEPARATE
    SPLT, // SPLIT
    INT,  // STR2INT
    LINE, // TEXTLINE
    PATH, // FILEPATH
    LEFT, // STRLEFT
    SORT, // TEXTSORT
    GREP, // TEXTGREP
    LCNT, // LINECOUNT
    SDEL, // STRDELETE
    WDEL, // WRAPDELETE
};
constexpr int kFStrOpCount = static_cast<int>(TFStrOp::WDEL) + 1;
enum class TListOp : uint8_t {
    ARAY, // CLIP: cut records by a template
    LNKS, // @INDEXLINK: links whose URL matches
    LNK2, // links whose text matches
    SPLT, // @SPLIT
    WRPS, // @WRAPSTR
    TPIC, // @TOPICS: no elements
    RECD, // @RECORDS: no elements
    LINE, // @LINES
    CSV,  // @CSV
    IMG,  // @IMGSRC
    EXPN, // hands out the next element
    REMV, // frees the nodes of an owner
    FORM, // @FORMITEMS
    FMSEL,// nothing
    FLST, // @FILELIST
};
constexpr int kListOpCount = static_cast<int>(TListOp::FLST) + 1;
enum class TXBltOp : uint8_t {
    PUT,     // nothing
    GET,     // nothing
    DEL,     // nothing
    LOGRM,   // nothing
    LOGSORT, // nothing
    SLEP,    // SLEEP
    IMG,     // IMGSRC
    FRM,     // FRAMESRC
    DECD,    // DECODEURL
    ENCD,    // ENCODEURL
    CLIP,    // CLIPBOARD
    CSVSORT, // SORTCSV
    CSVCNT,  // CSVCOUNT
    DELCSV,  // DELCSV
    RMCSV,   // RMCSV
    FNDCSV,  // FINDCSV
    TRMCVS,  // TRIMCSV
    MKDR,    // MAKEDIR
    DELF,    // DELETEFILE
    RENF,    // RENAMEFILE
    NKF,     // NKF
    TAG,     // TAG: nothing
    TAGWRP,  // TAGWRAP
    TAGOPT,  // TAGOPTION: nothing
    EXEC,    // COMMANDEXEC
};
constexpr int kXBltOpCount = static_cast<int>(TXBltOp::EXEC) + 1;
enum class THttpOp : uint8_t {
    GET,  // GET a page
    SUBM, // SUBMIT a form
    HEAD, // HEAD
    LNKA, // "LNK@" READLINK
    BOPN, // BROWSE: open in the browser
    DLD,  // DOWNLOAD
    MSG1, // STATUSMSG1
    MSG2, // STATUSMSG2
    INFO, // STATUSINFO
    CACH, // REMOVECACHE
    LGIN, // SETLOGINID
    POST, // POST
    FORM, // GETFORMPARAM
};
constexpr int kHttpOpCount = static_cast<int>(THttpOp::FORM) + 1;
enum class TWinOp : uint8_t {
    MSG,   // MESSAGE (operand 1: EXITMESSAGE)
    SHOW,  // SHOWWINDOW
    INP,   // INPUT
    OPDLG, // OPENDIALOG
    SVDLG, // SAVEDIALOG
    CNFM,  // CONFIRM
};
constexpr int kWinOpCount = static_cast<int>(TWinOp::CNFM) + 1;
enum class TDCtlOp : uint8_t {
    GET,   // GETLOG: read an item
    PUT,   // PUTLOG: write an item
    CLR,   // clear the fields to write
    DEL,   // LOGDEL
    REMV,  // LOGREMOVE
    COUNT, // number of items
    SORT,  // LOGSORT
};
constexpr int kDCtlOpCount = static_cast<int>(TDCtlOp::SORT) + 1;

// The name table of an instruction's sub-operations; empty for other instructions.
std::span<const std::string_view> SubOpNames(TOpCode op);
// One sub-operation's name; "" when out of range.
std::string_view SubOpName(TOpCode op, uint8_t sub);

// ---- System values (LDX with a mode-0 second operand).
enum class TSysValue : uint8_t {
    CLK, // Int: now, Unix seconds on the local clock
    DOC, // Int: the HTTP client's document date (0)
    URL, // Str: the @URL register
    APP, // Str: program folder
    DAT, // Str: data folder
    LIB, // Str: script folder
    LOG, // the empty value
    CLP, // Str: clipboard text
    TCK, // Int: milliseconds since the system started
    FIL, // Str: file name part of the script's path
    SCR, // Str: the script's name
    APV, // Str: host program's version
    VER, // Int: engine version word
};
constexpr int kSysValueCount = static_cast<int>(TSysValue::VER) + 1;
std::string_view SysValueName(int n);

// ---- What the machine asks of its host by number (TExecOwner::HostFolder): the
// texts behind @APPVERSION, @APPFOLDER, @LIBFOLDER and @DATAFOLDER.
enum class THostFolder : uint8_t {
    AppVersion = 0, // the host program's version text (not a folder)
    Base = 1,       // the program folder
    Libs = 2,       // the script folder
    Data = 3,       // the data folder
};

// ---- System variables: global slots 0 to 9, named by these characters.
constexpr std::string_view kSystemVarChars = "_@!$*?^&:.";
constexpr int kSystemVarCount = 10;
enum class TSysVar : uint8_t {
    Text = 0,    // "_": file text, page text, download result
    Headers = 1, // "@": response headers
    Cookies = 3, // "$": cookies the response set
    Download = 6,// "^": downloaded file name
};

// ---- Call frame, slots relative to BPP (arguments) and CPP (locals):
//   BPP-1 caller's BPP (script calls only) | BPP+0..k-1 arguments | BPP+k count k |
//   BPP+k+1 return address | CPP-1 caller's CPP | CPP+0 result | CPP+1.. locals
constexpr int kFrameCallerBpp = -1;   // from BPP
constexpr int kFrameArgCount = -3;    // from CPP
constexpr int kFrameReturn = -2;      // from CPP
constexpr int kFrameCallerCpp = -1;   // from CPP
constexpr int kFrameResult = 0;       // from CPP

// ---- The value stack's limit: a script asking for more slots fails, and a
// declaration that needs more is a syntax error.
constexpr int kStackMaxSlots = 1 << 20;

// ---- Fixed code at the start of every script: the return target of host calls.
constexpr int kAddrHostReturn = 0; // BRK #0
constexpr int kFixedCodeSize = 3;  // BRK, NOP, HALT

// ---- Built-ins: one row each of (enumerator, upper-case name as scripts write it,
// id). The id is the number the compiler routes on and BLT carries. Id 0
// (URLTOCACHE) is never found, so 0 also means "no built-in"; ids 101 and 119 are
// unused. A name starting with "@" gets "At" in front of its enumerator.
#define MORVA_BUILTINS(X) \
    X(UrlToCache,    "URLTOCACHE",      0) \
    X(AtClip,        "@CLIP",           1) \
    X(AtIndexLink,   "@INDEXLINK",      2) \
    X(AtWrapStr,     "@WRAPSTR",        3) \
    X(AtSplit,       "@SPLIT",          4) \
    X(AtTopics,      "@TOPICS",         5) \
    X(AtRecords,     "@RECORDS",        6) \
    X(AtLines,       "@LINES",          7) \
    X(AtCsv,         "@CSV",            8) \
    X(AtImgSrc,      "@IMGSRC",         9) \
    X(AtReadLink,    "@READLINK",      10) \
    X(AtFormItems,   "@FORMITEMS",     11) \
    X(AtFileList,    "@FILELIST",      12) \
    X(Get,           "GET",            13) \
    X(Submit,        "SUBMIT",         14) \
    X(Head,          "HEAD",           15) \
    X(ReadLink,      "READLINK",       16) \
    X(Browse,        "BROWSE",         17) \
    X(Download,      "DOWNLOAD",       18) \
    X(RemoveCache,   "REMOVECACHE",    19) \
    X(SetLoginId,    "SETLOGINID",     20) \
    X(Post,          "POST",           21) \
    X(Clip,          "CLIP",           22) \
    X(Strip,         "STRIP",          23) \
    X(LoadF,         "LOADF",          24) \
    X(SaveF,         "SAVEF",          25) \
    X(Init,          "INIT",           26) \
    X(DeleteFile,    "DELETEFILE",     27) \
    X(RenameFile,    "RENAMEFILE",     28) \
    X(Swap,          "SWAP",           29) \
    X(Split,         "SPLIT",          30) \
    X(FilePath,      "FILEPATH",       31) \
    X(OpenFile,      "OPENFILE",       32) \
    X(MakeDir,       "MAKEDIR",        33) \
    X(IsFile,        "ISFILE",         34) \
    X(Confirm,       "CONFIRM",        35) \
    X(GetFormParam,  "GETFORMPARAM",   36) \
    X(IsDigit,       "ISDIGIT",        37) \
    X(IsSjis,        "ISSJIS",         38) \
    X(Length,        "LENGTH",         39) \
    X(Inc,           "INC",            40) \
    X(Dec,           "DEC",            41) \
    X(Trim,          "TRIM",           42) \
    X(Int2Str,       "INT2STR",        43) \
    X(Str2Int,       "STR2INT",        44) \
    X(Upper,         "UPPER",          45) \
    X(Lower,         "LOWER",          46) \
    X(TagUpperCase,  "TAGUPPERCASE",   47) \
    X(ExpandStr,     "EXPANDSTR",      48) \
    X(TextLine,      "TEXTLINE",       49) \
    X(StrLeft,       "STRLEFT",        50) \
    X(StrDelete,     "STRDELETE",      51) \
    X(TextSort,      "TEXTSORT",       52) \
    X(TextGrep,      "TEXTGREP",       53) \
    X(TableStrip,    "TABLESTRIP",     54) \
    X(TagStripSet,   "TAGSTRIPSET",    55) \
    X(TableNestMode, "TABLENESTMODE",  56) \
    X(FmtStr,        "FMTSTR",         57) \
    X(RegComp,       "REGCOMP",        58) \
    X(StrConv,       "STRCONV",        59) \
    X(Separate,      "SEPARATE",       60) \
    X(CatStr,        "CATSTR",         61) \
    X(WrapDelete,    "WRAPDELETE",     62) \
    X(RegCmpStr,     "REGCMPSTR",      63) \
    X(AtAppFolder,   "@APPFOLDER",     64) \
    X(AtLibFolder,   "@LIBFOLDER",     65) \
    X(AtDataFolder,  "@DATAFOLDER",    66) \
    X(AtLogCount,    "@LOGCOUNT",      67) \
    X(AtSysDate,     "@SYSDATE",       68) \
    X(AtTickCount,   "@TICKCOUNT",     69) \
    X(AtDocDate,     "@DOCDATE",       70) \
    X(AtUrl,         "@URL",           71) \
    X(AtClipboard,   "@CLIPBOARD",     72) \
    X(AtFileName,    "@FILENAME",      73) \
    X(AtScriptName,  "@SCRIPTNAME",    74) \
    X(AtHttpAgent,   "@HTTP_AGENT",    75) \
    X(AtHttpRefer,   "@HTTP_REFER",    76) \
    X(AtAppVersion,  "@APPVERSION",    77) \
    X(AtVersion,     "@VERSION",       78) \
    X(PutLog,        "PUTLOG",         79) \
    X(GetLog,        "GETLOG",         80) \
    X(Print,         "PRINT",          81) \
    X(Message,       "MESSAGE",        82) \
    X(ExitMessage,   "EXITMESSAGE",    83) \
    X(Input,         "INPUT",          84) \
    X(LogDel,        "LOGDEL",         85) \
    X(LogRemove,     "LOGREMOVE",      86) \
    X(LogSort,       "LOGSORT",        87) \
    X(Sleep,         "SLEEP",          88) \
    X(Clipboard,     "CLIPBOARD",      89) \
    X(Abs,           "ABS",            90) \
    X(Min,           "MIN",            91) \
    X(Max,           "MAX",            92) \
    X(DateFormat,    "DATEFORMAT",     93) \
    X(FormatDate,    "FORMATDATE",     94) \
    X(TextPos,       "TEXTPOS",        95) \
    X(ExtractNum,    "EXTRACTNUM",     96) \
    X(Href,          "HREF",           97) \
    X(Links,         "LINKS",          98) \
    X(DecodeUrl,     "DECODEURL",      99) \
    X(EncodeUrl,     "ENCODEURL",     100) \
    X(Csv,           "CSV",           102) \
    X(ShiftCsv,      "SHIFTCSV",      103) \
    X(SkipTo,        "SKIPTO",        104) \
    X(SortCsv,       "SORTCSV",       105) \
    X(ExchgCsv,      "EXCHGCSV",      106) \
    X(CsvCount,      "CSVCOUNT",      107) \
    X(DelCsv,        "DELCSV",        108) \
    X(RmCsv,         "RMCSV",         109) \
    X(SetCsv,        "SETCSV",        110) \
    X(ExtractCsv,    "EXTRACTCSV",    111) \
    X(FindCsv,       "FINDCSV",       112) \
    X(TrimCsv,       "TRIMCSV",       113) \
    X(PageClip,      "PAGECLIP",      114) \
    X(Substr,        "SUBSTR",        115) \
    X(Delete,        "DELETE",        116) \
    X(Replace,       "REPLACE",       117) \
    X(RegExpr,       "REGEXPR",       118) \
    X(LineCount,     "LINECOUNT",     120) \
    X(WrapStr,       "WRAPSTR",       121) \
    X(Hash,          "HASH",          122) \
    X(DecodeDate,    "DECODEDATE",    123) \
    X(ImgSrc,        "IMGSRC",        124) \
    X(FrameSrc,      "FRAMESRC",      125) \
    X(ShowWindow,    "SHOWWINDOW",    126) \
    X(StatusMsg1,    "STATUSMSG1",    127) \
    X(StatusMsg2,    "STATUSMSG2",    128) \
    X(StatusInfo,    "STATUSINFO",    129) \
    X(TagWrap,       "TAGWRAP",       130) \
    X(TagOption,     "TAGOPTION",     131) \
    X(Tag,           "TAG",           132) \
    X(Nkf,           "NKF",           133) \
    X(OpenDialog,    "OPENDIALOG",    134) \
    X(SaveDialog,    "SAVEDIALOG",    135) \
    X(CommandExec,   "COMMANDEXEC",   136) \
    X(M5TimeItem,    "M5TIMEITEM",    137) \
    X(M5MarkList,    "M5MARKLIST",    138) \
    X(M5ColorStr,    "M5COLORSTR",    139)

enum class TBuiltinId : uint8_t {
#define MORVA_BUILTIN_ID(name, text, id) name = id,
    MORVA_BUILTINS(MORVA_BUILTIN_ID)
#undef MORVA_BUILTIN_ID
    None = 0, // no built-in
};
constexpr uint8_t BuiltinNumber(TBuiltinId id) { return static_cast<uint8_t>(id); }

struct TCmdTable {
    std::string_view Name;
    TBuiltinId Id;
};
constexpr int kBuiltinCount = 138;
std::span<const TCmdTable> BuiltinTable();
// The name of a built-in id; "" when no row has it.
std::string_view BuiltinName(int id);

// ---- The code array the compiler emits into; the executor owns it.
constexpr int kCodeGrowth = 500; // spare entries added when the array is full

class TCodeBuffer {
public:
    // Appends one instruction stamped with CompileLine; returns its address.
    int Emit(TOpCode op, uint8_t opr1, uint8_t opr2, uint8_t incMode, int32_t operand);
    int EmitOp2(TOpCode op, uint8_t opr1, uint8_t opr2, int32_t operand) { return Emit(op, opr1, opr2, 0, operand); }
    int EmitOp1(TOpCode op, uint8_t opr1, int32_t operand) { return Emit(op, opr1, 0, 0, operand); }
    int EmitOp(TOpCode op) { return Emit(op, 0, 0, 0, 0); }

    int Count() const { return count_; }          // instructions emitted
    int Capacity() const { return static_cast<int>(code_.size()); }
    // The instruction at an address, for patching jump targets. Addresses are not
    // checked against the count here; readers check them. Taking it to change
    // counts as a change of the code.
    TCodeRec& At(int address)
    {
        ++generation_;
        return code_[static_cast<size_t>(address)];
    }
    const TCodeRec& At(int address) const { return code_[static_cast<size_t>(address)]; }
    // The whole array, spare entries (all zero, line 0) included.
    std::span<const TCodeRec> Entries() const { return code_; }
    // No instructions, no spare entries, compile line 0.
    void Clear();
    // Changes with every emit, clear and writable access: the machine decodes the
    // code again when it differs from the one it decoded.
    uint64_t Generation() const { return generation_; }

    int32_t CompileLine = 0; // the line stamped into new instructions

private:
    std::vector<TCodeRec> code_;
    int count_ = 0;
    uint64_t generation_ = 0;
};
