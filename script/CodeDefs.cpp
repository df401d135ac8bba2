// CodeDefs: the name tables of the instruction listing, the built-in name table and
// the code buffer.
#include "script/CodeDefs.h"

namespace {

constexpr std::array<std::string_view, kOpCodeCount> kOpCodeNames = {
    "NOP ", "HALT", "BRK ", "LDD ", "LDX ", "LDC ", "LDZ ", "LEA ", "STD ", "SAVE", "REST",
    "PUSH", "POP ", "CALL", "RET ", "JMP ", "BCC ", "SETF", "CLRF", "CLRS", "CLR ", "INC ",
    "DEC ", "NEG ", "ADD ", "SUB ", "MUL ", "DIV ", "MOD ", "MAX ", "MIN ", "ABS ", "NOT ",
    "AND ", "OR  ", "XOR ", "SHL ", "SHR ", "CMP ", "TST ", "SWAP", "LDF ", "STF ", "ISF ",
    "BLT ", "XBLT", "FSTR", "LIST", "DGET", "DSET", "DCTL", "HTTP", "WIN ", "USR ",
};

constexpr std::array<std::string_view, kRegisterCount> kRegisterNames = {
    "A", "B", "C", "IX", "IY", "SPP", "CPP", "BPP", "FPP", "LNK", "@URL", "@REF", "@AGN", "SMR", "CCR", "PCC",
};

constexpr std::array<std::string_view, kCondCodeCount> kCondCodeNames = {
    "EQ", "NE", "GT", "GE", "LT", "LE", "FRP", "FRZ",
};

constexpr std::array<std::string_view, kSysValueCount> kSysValueNames = {
    "@CLK", "@DOC", "@URL", "@APP", "@DAT", "@LIB", "@LOG", "@CLP", "@TCK", "@FIL", "@SCR", "@APV", "@VER",
};

constexpr std::array<std::string_view, 34> kFStrNames = {
    "STRP", "SUBS", "POS",  "REPL", "RCPY", "RCMP", "RSTR", "SCMP", "WRPS", "TST#", "TST$", "LENG",
    "DELS", "FDEL", "HASH", "TRIM", "ISTR", "UPC",  "LOW",  "TAGU", "EXPN", "EXPO", "CONV", "SEPR",
    "SPLT", "INT",  "LINE", "PATH", "LEFT", "SORT", "GREP", "LCNT", "SDEL", "WDEL",
};
constexpr std::array<std::string_view, 15> kListNames = {
    "ARAY", "LNKS", "LNK2", "SPLT", "WRPS", "TPIC", "RECD", "LINE",
    "CSV",  "IMG",  "EXPN", "REMV", "FORM", "FMSEL", "FLST",
};
constexpr std::array<std::string_view, 25> kXBltNames = {
    "PUT",    "GET",    "DEL",    "LOGRM", "LOGSORT", "SLEP", "IMG", "FRM",    "DECD",
    "ENCD",   "CLIP",   "CSVSORT", "CSVCNT", "DELCSV", "RMCSV", "FNDCSV", "TRMCVS", "MKDR",
    "DELF",   "RENF",   "NKF",    "TAG",   "TAGWRP",  "TAGOPT", "EXEC",
};
constexpr std::array<std::string_view, 13> kHttpNames = {
    "GET", "SUBM", "HEAD", "LNK@", "BOPN", "DLD", "MSG1", "MSG2", "INFO", "CACH", "LGIN", "POST", "FORM",
};
constexpr std::array<std::string_view, 6> kWinNames = {"MSG", "SHOW", "INP", "OPDLG", "SVDLG", "CNFM"};
constexpr std::array<std::string_view, 7> kDCtlNames = {"GET", "PUT", "CLR", "DEL", "REMV", "COUNT", "SORT"};

constexpr std::array<TCmdTable, kBuiltinCount> kBuiltins = {{
    {"URLTOCACHE", 0},
    {"@CLIP", 1}, {"@INDEXLINK", 2}, {"@WRAPSTR", 3}, {"@SPLIT", 4}, {"@TOPICS", 5}, {"@RECORDS", 6},
    {"@LINES", 7}, {"@CSV", 8}, {"@IMGSRC", 9}, {"@READLINK", 10}, {"@FORMITEMS", 11}, {"@FILELIST", 12},
    {"GET", 13}, {"SUBMIT", 14}, {"HEAD", 15}, {"READLINK", 16}, {"BROWSE", 17}, {"DOWNLOAD", 18},
    {"REMOVECACHE", 19}, {"SETLOGINID", 20}, {"POST", 21},
    {"CLIP", 22}, {"STRIP", 23}, {"LOADF", 24}, {"SAVEF", 25}, {"INIT", 26}, {"DELETEFILE", 27},
    {"RENAMEFILE", 28}, {"SWAP", 29}, {"SPLIT", 30}, {"FILEPATH", 31}, {"OPENFILE", 32}, {"MAKEDIR", 33},
    {"ISFILE", 34}, {"CONFIRM", 35}, {"GETFORMPARAM", 36},
    {"ISDIGIT", 37}, {"ISSJIS", 38}, {"LENGTH", 39}, {"INC", 40}, {"DEC", 41}, {"TRIM", 42},
    {"INT2STR", 43}, {"STR2INT", 44}, {"UPPER", 45}, {"LOWER", 46}, {"TAGUPPERCASE", 47},
    {"EXPANDSTR", 48}, {"TEXTLINE", 49}, {"STRLEFT", 50}, {"STRDELETE", 51}, {"TEXTSORT", 52},
    {"TEXTGREP", 53}, {"TABLESTRIP", 54}, {"TAGSTRIPSET", 55}, {"TABLENESTMODE", 56}, {"FMTSTR", 57},
    {"REGCOMP", 58}, {"STRCONV", 59}, {"SEPARATE", 60}, {"CATSTR", 61}, {"WRAPDELETE", 62},
    {"REGCMPSTR", 63},
    {"@APPFOLDER", 64}, {"@LIBFOLDER", 65}, {"@DATAFOLDER", 66}, {"@LOGCOUNT", 67}, {"@SYSDATE", 68},
    {"@TICKCOUNT", 69}, {"@DOCDATE", 70}, {"@URL", 71}, {"@CLIPBOARD", 72}, {"@FILENAME", 73},
    {"@SCRIPTNAME", 74}, {"@HTTP_AGENT", 75}, {"@HTTP_REFER", 76}, {"@APPVERSION", 77}, {"@VERSION", 78},
    {"PUTLOG", 79}, {"GETLOG", 80}, {"PRINT", 81}, {"MESSAGE", 82}, {"EXITMESSAGE", 83}, {"INPUT", 84},
    {"LOGDEL", 85}, {"LOGREMOVE", 86}, {"LOGSORT", 87}, {"SLEEP", 88}, {"CLIPBOARD", 89}, {"ABS", 90},
    {"MIN", 91}, {"MAX", 92}, {"DATEFORMAT", 93}, {"FORMATDATE", 94}, {"TEXTPOS", 95},
    {"EXTRACTNUM", 96}, {"HREF", 97}, {"LINKS", 98}, {"DECODEURL", 99}, {"ENCODEURL", 100},
    {"CSV", 102}, {"SHIFTCSV", 103}, {"SKIPTO", 104}, {"SORTCSV", 105}, {"EXCHGCSV", 106},
    {"CSVCOUNT", 107}, {"DELCSV", 108}, {"RMCSV", 109}, {"SETCSV", 110}, {"EXTRACTCSV", 111},
    {"FINDCSV", 112}, {"TRIMCSV", 113}, {"PAGECLIP", 114}, {"SUBSTR", 115}, {"DELETE", 116},
    {"REPLACE", 117}, {"REGEXPR", 118}, {"LINECOUNT", 120}, {"WRAPSTR", 121}, {"HASH", 122},
    {"DECODEDATE", 123}, {"IMGSRC", 124}, {"FRAMESRC", 125}, {"SHOWWINDOW", 126}, {"STATUSMSG1", 127},
    {"STATUSMSG2", 128}, {"STATUSINFO", 129}, {"TAGWRAP", 130}, {"TAGOPTION", 131}, {"TAG", 132},
    {"NKF", 133}, {"OPENDIALOG", 134}, {"SAVEDIALOG", 135}, {"COMMANDEXEC", 136}, {"M5TIMEITEM", 137},
    {"M5MARKLIST", 138}, {"M5COLORSTR", 139},
}};

template <size_t N>
std::string_view At(const std::array<std::string_view, N>& table, size_t i)
{
    return i < N ? table[i] : std::string_view();
}

} // namespace

std::string_view OpCodeName(TOpCode op) { return At(kOpCodeNames, static_cast<size_t>(op)); }
std::string_view RegisterName(TRegister reg) { return At(kRegisterNames, static_cast<size_t>(reg)); }
std::string_view CondCodeName(uint8_t code) { return At(kCondCodeNames, code); }
std::string_view SysValueName(int n) { return n < 0 ? std::string_view() : At(kSysValueNames, static_cast<size_t>(n)); }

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

std::string_view SubOpName(TOpCode op, uint8_t sub)
{
    const auto names = SubOpNames(op);
    return sub < names.size() ? names[sub] : std::string_view();
}

std::span<const TCmdTable> BuiltinTable() { return kBuiltins; }

std::string_view BuiltinName(int id)
{
    for (const auto& row : kBuiltins)
        if (row.Id == id)
            return row.Name;
    return {};
}

int TCodeBuffer::Emit(TOpCode op, uint8_t opr1, uint8_t opr2, uint8_t incMode, int32_t operand)
{
    if (count_ >= static_cast<int>(code_.size()))
        code_.resize(static_cast<size_t>(count_) + kCodeGrowth);
    code_[static_cast<size_t>(count_)] = TCodeRec{op, opr1, opr2, incMode, operand, CompileLine};
    return count_++;
}

void TCodeBuffer::Clear()
{
    code_.clear();
    count_ = 0;
    CompileLine = 0;
}
