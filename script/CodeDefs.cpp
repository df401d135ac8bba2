// CodeDefs: the name tables of the instruction listing, the built-in name table and
// the code buffer.
#include "script/CodeDefs.h"

#include <iterator>

namespace {

// Each name table has one entry per enumerator, in the enumeration's order; the
// checks below tie each table's length to its enumeration.
constexpr std::string_view kOpCodeNames[] = {
    "NOP ", "HALT", "BRK ", "LDD ", "LDX ", "LDC ", "LDZ ", "LEA ", "STD ", "SAVE", "REST",
    "PUSH", "POP ", "CALL", "RET ", "JMP ", "BCC ", "SETF", "CLRF", "CLRS", "CLR ", "INC ",
    "DEC ", "NEG ", "ADD ", "SUB ", "MUL ", "DIV ", "MOD ", "MAX ", "MIN ", "ABS ", "NOT ",
    "AND ", "OR  ", "XOR ", "SHL ", "SHR ", "CMP ", "TST ", "SWAP", "LDF ", "STF ", "ISF ",
    "BLT ", "XBLT", "FSTR", "LIST", "DGET", "DSET", "DCTL", "HTTP", "WIN ", "USR ",
};
// Ties the count to USR as the last enumerator, so an operation added after USR has to be named
// here too. The asserts compare lengths only: two names in the wrong order still compile and
// mislabel the listing.
static_assert(kOpCodeCount == static_cast<int>(TOpCode::USR) + 1);
static_assert(std::size(kOpCodeNames) == kOpCodeCount);

constexpr std::string_view kRegisterNames[] = {
    "A", "B", "C", "IX", "IY", "SPP", "CPP", "BPP", "FPP", "LNK", "@URL", "@REF", "@AGN", "SMR", "CCR", "PCC",
};
// "@URL" stands in this table and among the system values, so a name alone does not tell which of
// the two is meant.
static_assert(std::size(kRegisterNames) == kRegisterCount);

constexpr std::string_view kCondCodeNames[] = {
    "EQ", "NE", "GT", "GE", "LT", "LE", "FRP", "FRZ",
};
static_assert(std::size(kCondCodeNames) == kCondCodeCount);

constexpr std::string_view kSysValueNames[] = {
    "@CLK", "@DOC", "@URL", "@APP", "@DAT", "@LIB", "@LOG", "@CLP", "@TCK", "@FIL", "@SCR", "@APV", "@VER",
};
static_assert(std::size(kSysValueNames) == kSysValueCount);

constexpr std::string_view kFStrNames[] = {
    "STRP", "SUBS", "POS",  "REPL", "RCPY", "RCMP", "RSTR", "SCMP", "WRPS", "TST#", "TST$", "LENG",
    "DELS", "FDEL", "HASH", "TRIM", "ISTR", "UPC",  "LOW",  "TAGU", "EXPN", "EXPO", "CONV", "SEPR",
    "SPLT", "INT",  "LINE", "PATH", "LEFT", "SORT", "GREP", "LCNT", "SDEL", "WDEL",
};
static_assert(std::size(kFStrNames) == kFStrOpCount);

constexpr std::string_view kListNames[] = {
    "ARAY", "LNKS", "LNK2", "SPLT", "WRPS", "TPIC", "RECD", "LINE",
    "CSV",  "IMG",  "EXPN", "REMV", "FORM", "FMSEL", "FLST",
};
static_assert(std::size(kListNames) == kListOpCount);

constexpr std::string_view kXBltNames[] = {
    "PUT",    "GET",    "DEL",    "LOGRM", "LOGSORT", "SLEP", "IMG", "FRM",    "DECD",
    "ENCD",   "CLIP",   "CSVSORT", "CSVCNT", "DELCSV", "RMCSV", "FNDCSV", "TRMCVS", "MKDR",
    "DELF",   "RENF",   "NKF",    "TAG",   "TAGWRP",  "TAGOPT", "EXEC",
};
static_assert(std::size(kXBltNames) == kXBltOpCount);

constexpr std::string_view kHttpNames[] = {
    "GET", "SUBM", "HEAD", "LNK@", "BOPN", "DLD", "MSG1", "MSG2", "INFO", "CACH", "LGIN", "POST", "FORM",
};
static_assert(std::size(kHttpNames) == kHttpOpCount);

constexpr std::string_view kWinNames[] = {"MSG", "SHOW", "INP", "OPDLG", "SVDLG", "CNFM"};
static_assert(std::size(kWinNames) == kWinOpCount);

constexpr std::string_view kDCtlNames[] = {"GET", "PUT", "CLR", "DEL", "REMV", "COUNT", "SORT"};
static_assert(std::size(kDCtlNames) == kDCtlOpCount);

constexpr TCmdTable kBuiltins[] = {
#define MORVA_BUILTIN_ROW(name, text, id) {text, TBuiltinId::name},
    MORVA_BUILTINS(MORVA_BUILTIN_ROW)
#undef MORVA_BUILTIN_ROW
};
// The rows come from the MORVA_BUILTINS list, so a built-in added there appears here by itself;
// this checks that kBuiltinCount agrees.
static_assert(std::size(kBuiltins) == kBuiltinCount);

// No two rows share a name or an id.
constexpr bool BuiltinsDistinct()
{
    for (size_t i = 0; i < std::size(kBuiltins); ++i)
        for (size_t j = i + 1; j < std::size(kBuiltins); ++j)
            if (kBuiltins[i].Name == kBuiltins[j].Name || kBuiltins[i].Id == kBuiltins[j].Id)
                return false;
    return true;
}
// Evaluated while compiling, so the pairwise comparison costs nothing at run time. It also means
// that the first match in BuiltinName is the only one.
static_assert(BuiltinsDistinct());

// N comes from the array itself, so the bound cannot drift from the table. An index past the end
// gives an empty view, which callers can test for.
template <size_t N>
std::string_view At(const std::string_view (&table)[N], size_t i)
{
    return i < N ? table[i] : std::string_view();
}

} // namespace

std::string_view OpCodeName(TOpCode op) { return At(kOpCodeNames, static_cast<size_t>(op)); }
std::string_view RegisterName(TRegister reg) { return At(kRegisterNames, static_cast<size_t>(reg)); }
std::string_view CondCodeName(uint8_t code) { return At(kCondCodeNames, code); }
std::string_view SysValueName(int n) { return n < 0 ? std::string_view() : At(kSysValueNames, static_cast<size_t>(n)); }

// The spans point into constant tables that last as long as the program, so callers may keep them.
// An operation without sub-operations gets an empty span.
std::span<const std::string_view> SubOpNames(TOpCode op)
{
    switch (op) {
    case TOpCode::FSTR: return kFStrNames;
    case TOpCode::LIST: return kListNames;
    case TOpCode::XBLT: return kXBltNames;
    case TOpCode::HTTP: return kHttpNames;
    case TOpCode::WIN: return kWinNames;
    case TOpCode::DCTL: return kDCtlNames;
    default: return {};
    }
}

// The number means something only together with its operation: 1 is "GET" under XBLT but "PUT"
// under DCTL. A number past the table, or an operation without one, gives an empty name.
std::string_view SubOpName(TOpCode op, uint8_t sub)
{
    const auto names = SubOpNames(op);
    return sub < names.size() ? names[sub] : std::string_view();
}

std::span<const TCmdTable> BuiltinTable() { return kBuiltins; }

std::string_view BuiltinName(int id)
{
    for (const auto& row : kBuiltins)
        if (static_cast<int>(row.Id) == id)
            return row.Name;
    return {};
}

// Appends one instruction and returns its index, which is where it stands in the buffer. The
// record takes the current CompileLine, so the line has to be set before the call.
int TCodeBuffer::Emit(TOpCode op, uint8_t opr1, uint8_t opr2, uint8_t incMode, int32_t operand)
{
    // The vector grows in steps of kCodeGrowth and is usually longer than the code; count_, not
    // its size, marks the end. Growing may move the records, so pointers to them do not outlast a
    // call.
    if (count_ >= static_cast<int>(code_.size()))
        code_.resize(static_cast<size_t>(count_) + kCodeGrowth);
    code_[static_cast<size_t>(count_)] = TCodeRec{op, opr1, opr2, incMode, operand, CompileLine};
    ++generation_;
    return count_++;
}

void TCodeBuffer::Clear()
{
    code_.clear();
    count_ = 0;
    CompileLine = 0;
    // Counted on rather than reset, so a generation number noted before the clear does not match
    // the emptied buffer.
    ++generation_;
}
