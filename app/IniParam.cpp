// IniParam: the settings keys, their value forms and the settings file.
#include "app/IniParam.h"

#include "common/Crypt.h"
#include "common/StrCsv.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/UIServices.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace {

// The keys, named once. The automatic-merging key is spelt ATUOMERGE in every file.
namespace key {
// Load and WriteFile share these spellings, so changing one here would orphan the value already in
// a user's file. SORBEL2 and DEBUGMENU are only read; WriteFile leaves their lines as they stand.
constexpr std::string_view WindowInfo = "WINDOWINFO", OpenDir = "OPENDIR", SaveDir = "SAVEDIR",
                           LastNode = "LASTNODE", Cache = "CACHE", LocalMark = "LOCALMARK", Reverse = "REVERSE",
                           NoMark = "NOMARK", WordWrap = "WORDWRAP", FindHist = "FINDHIST", ListStyle = "LISTSTYLE",
                           MakeCfg = "MAKECFG", MkSymbol = "MKSYMBOL", OptionBar = "OPTIONBAR", ReMark = "REMARK",
                           NoStmbol = "NOSTMBOL", EditNote = "EDITNOTE", VarWrap = "VARWRAP", Mapion = "MAPION",
                           Mapfan = "MAPFAN", Ignores = "IGNORES", AutoStation = "AUTOSTATION",
                           NoCfgHoliday = "NOCFGHOLIDAY", NameToPis = "NAMETOPIS", VelmCfg = "VELMCFG",
                           Norikae = "NORIKAE", AutoMerge = "ATUOMERGE", AddLineInfo = "ADDLINEINFO",
                           DelString = "DELSTRING", CodeView = "CODEVIEW", SymbolView = "SYMBOLVIEW",
                           VarForm = "VARFORM", DebugForm = "DEBUGFORM", HttpForm = "HTTPFORM", Internet = "INTERNET",
                           UserAgent = "USERAGENT", Sorbel2 = "SORBEL2", DebugMenu = "DEBUGMENU";
} // namespace key

// Defaults, in the file's own forms where a key has a composite value.
constexpr std::string_view kMapionHost = "www.mapion.co.jp";
constexpr std::string_view kMapfanHost = "www.mapfan.com";
const std::string kDefaultMapion =
    "http://" + std::string(kMapionHost) +
    "/c/f?p=1&uc=12&mx=999&vp=20&grp=all&ob=1&oi=1&gnr=141&gnr=121&gnr=808&sfn=all_search-landmark-list_00&find=";
const std::string kDefaultMapfan = "http://" + std::string(kMapfanHost) + "/index.cgi?SRCHKIND=SRCH_STATION&PARAM=";
constexpr std::string_view kDefaultAddLineInfo = "0,0";
// Read by ParseViewLayout: Size 250, Flag off, Rect {120, 180, 0, 0}, since absent trailing
// numbers read as 0.
constexpr std::string_view kDefaultCodeView = "250,0,120,180";
constexpr std::string_view kDefaultSymbolView = "280,1,260";
constexpr std::string_view kDefaultVarForm = "0,0,480,320";
constexpr std::string_view kDefaultDebugForm = "0,0,800,600";
constexpr std::string_view kDefaultHttpForm = "0,0,600,400";
constexpr int32_t kDefaultCacheDays = 7;
// Appended to the decoded INTERNET text, so that a short or empty value still has fields at
// indices 0 to 4.
constexpr std::string_view kInternetPadding = ",,,,,";
// The state, then left, top, right and bottom.
constexpr int kWindowInfoFields = 5;
constexpr int kRectFields = 4;

// Secret store keys of the two passwords.
constexpr const char* kLoginSecret = "login";
constexpr const char* kProxySecret = "proxy";

constexpr mode_t kFileMode = 0600;
constexpr std::string_view kSaveError = "設定を保存できません!";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal integer that fits in 32 bits, blanks around it allowed.
bool TryStrToInt(std::string_view s, int32_t& out)
{
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // Refuses a blank text and a sign without digits.
    if (s.empty()) return false;
    int64_t v = 0;
    for (char c : s) {
        if (!IsDigit(c)) return false;
        v = v * 10 + (c - '0');
        // Checked at each digit, so a long run of digits cannot overflow the 64-bit sum. The limit
        // is one above the 32-bit maximum because 2147483648 is still valid after a minus sign.
        if (v > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return false;
    }
    v = negative ? -v : v;
    // Settles the case let through above: "-2147483648" is accepted, "2147483648" is refused.
    if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) return false;
    // out is written only on success; a refused text leaves the caller's value alone.
    out = static_cast<int32_t>(v);
    return true;
}

// Decimal numbers with commas between them and none at the end. An empty out marks the first
// number, since to_string never gives an empty text.
std::string Join(std::initializer_list<int32_t> numbers)
{
    std::string out;
    for (int32_t n : numbers) {
        if (!out.empty()) out += ',';
        out += std::to_string(n);
    }
    return out;
}

// On a field that is not a number this returns false and leaves out untouched; Load then parses
// the default text instead.
bool ParseRect(std::string_view text, TRect& out)
{
    TStringCSV f;
    f.SetCommaText(text);
    // The last four fields count, so a value with a leading extra field still gives its rectangle:
    // "0,10,20,300,400" starts at field 1 and reads as {10, 20, 300, 400}.
    int first = f.Count() > kRectFields ? f.Count() - kRectFields : 0;
    std::array<int32_t, 4> v{};
    for (int i = 0; i < kRectFields; ++i) {
        // Missing fields stay 0: "10,20" reads as {10, 20, 0, 0}.
        if (first + i >= f.Count()) break;
        if (!TryStrToInt(f.Get(first + i), v[static_cast<size_t>(i)])) return false;
    }
    out = {v[0], v[1], v[2], v[3]};
    return true;
}

// Unlike ParseRect this reads from the front: size, switch, then up to four rectangle numbers.
// Fewer than two fields or a bad number fails the whole value, and out changes only on success.
bool ParseViewLayout(std::string_view text, TViewLayout& out)
{
    TStringCSV f;
    f.SetCommaText(text);
    if (f.Count() < 2) return false;
    TViewLayout v;
    if (!TryStrToInt(f.Get(0), v.Size)) return false;
    v.Flag = f.Get(1) == "1";
    std::array<int32_t, 4> r{};
    // Absent numbers stay 0 and fields after the sixth are ignored.
    for (int i = 0; i < 4 && 2 + i < f.Count(); ++i)
        if (!TryStrToInt(f.Get(2 + i), r[static_cast<size_t>(i)])) return false;
    v.Rect = {r[0], r[1], r[2], r[3]};
    out = v;
    return true;
}

std::string RectText(const TRect& r) { return Join({r.Left, r.Top, r.Right, r.Bottom}); }

// Always writes six fields, so a shorter default such as "280,1,260" is saved as
// "280,1,260,0,0,0", which reads back as the same layout.
std::string ViewLayoutText(const TViewLayout& v)
{
    return Join({v.Size, v.Flag ? 1 : 0, v.Rect.Left, v.Rect.Top, v.Rect.Right, v.Rect.Bottom});
}

bool BeginsWebAddress(std::string_view s) { return s.starts_with("http://") || s.starts_with("https://"); }

// The value with each line break (CR LF, LF or CR) made a blank.
std::string OneLine(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') continue; // the LF makes the blank
        // Working on bytes is sound for Shift-JIS, whose trail bytes are never CR or LF. With the
        // CR of a pair skipped above, "a\r\nb" becomes "a b" with a single blank.
        out += c == '\r' || c == '\n' ? ' ' : c;
    }
    return out;
}

// err is an errno value; 0 means the cause is unknown and leaves it out of the message.
std::string SaveErrorText(std::string_view sjisPath, int err)
{
    std::string text = platform::SJ(kSaveError) + "\r\nCannot write file \"" + std::string(sjisPath) + "\"";
    if (err) text += std::string(". ") + std::strerror(err);
    return text;
}

} // namespace

// ---- TInitFile

TInitFile::TInitFile(std::string fileName) : FileName(std::move(fileName))
{
    // A missing file is no error: the list starts empty and each read gives its default.
    if (!FileName.empty() && platform::FileExists(FileName)) LoadFromFile(FileName);
    DropRepeatedNames();
}

// A name stands once: a hand-edited file's later lines of a name that stands before
// are never read, and the sorted save could put one of them first. One pass over the
// lines, each name looked up in a set of the names seen.
void TInitFile::DropRepeatedNames()
{
    std::unordered_set<std::string> seen;
    seen.reserve(static_cast<size_t>(Count()));
    std::vector<std::string>& lines = Items();
    auto kept = lines.begin();
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        const size_t eq = it->find('='); // never a trail byte
        // The name goes into the set within the test, so its first line is kept and later ones are
        // skipped, whatever their case: "A=1", "a=2", "B=3" leaves "A=1", "B=3". Lines without "="
        // have no name and all stay.
        if (eq != std::string::npos && !seen.insert(platform::UpperCase(std::string_view(*it).substr(0, eq))).second)
            continue;
        // Kept lines slide forward over the dropped ones. The test avoids moving a string onto
        // itself, which could lose its text.
        if (kept != it) *kept = std::move(*it);
        ++kept;
    }
    // Modified is not set here, so opening a file just to read it does not rewrite it.
    lines.erase(kept, lines.end());
}

// A failure goes unreported here; a caller that needs the result calls Save itself, as WriteFile
// does.
TInitFile::~TInitFile()
{
    if (!FileName.empty() && Modified) Save();
}

int TInitFile::IndexOfName(std::string_view name) const
{
    for (int i = 0; i < Count(); ++i) {
        std::string_view line = Get(i);
        // The line's name is exactly as long as name and followed by "=" (never a trail byte).
        if (line.size() <= name.size() || line[name.size()] != '=') continue;
        // The first "=" must be the one after the name. Otherwise the name "A=B" would match the
        // line "A=B=1", whose name is "A".
        if (line.find('=') == name.size() && platform::SameText(line.substr(0, name.size()), name)) return i;
    }
    return -1;
}

// The default stands in only for a missing line; a line "KEY=" gives an empty text.
std::string TInitFile::ReadString(std::string_view name, std::string_view def) const
{
    int i = IndexOfName(name);
    if (i < 0) return std::string(def);
    const std::string& line = Get(i);
    // Cut at the first "=" only, so a value with further "=" signs, such as a web address with
    // parameters, comes back whole.
    return line.substr(line.find('=') + 1);
}

void TInitFile::WriteString(std::string_view name, std::string_view value)
{
    // Set even when the value stays the same, so every write leads to a save at destruction unless
    // the flag is cleared first.
    Modified = true;
    int i = IndexOfName(name);
    if (value.empty()) {
        // With the line gone, the next read gives the caller's default rather than an empty text.
        if (i >= 0) Delete(i);
        return;
    }
    // The line takes the spelling of name, replacing whatever case the file had for the key.
    std::string line = std::string(name) + "=" + OneLine(value);
    if (i >= 0) Set(i, std::move(line));
    else Add(std::move(line));
}

int32_t TInitFile::ReadInteger(std::string_view name, int32_t def) const
{
    int32_t v = 0;
    return IndexOfName(name) >= 0 && TryStrToInt(ReadString(name, ""), v) ? v : def;
}

void TInitFile::WriteInteger(std::string_view name, int32_t value) { WriteString(name, std::to_string(value)); }

// A line that exists but holds anything other than exactly "1" is false, even where def is true:
// "CACHE=yes" turns the cache off.
bool TInitFile::ReadBool(std::string_view name, bool def) const
{
    return IndexOfName(name) >= 0 ? ReadString(name, "") == "1" : def;
}

void TInitFile::WriteBool(std::string_view name, bool value) { WriteString(name, value ? "1" : "0"); }

// A missing line or a field that is not a number gives def; a wrong number of fields gives a zero
// rectangle in the normal state. Load passes that same value as def, so there the cases agree.
TWindowInfo TInitFile::ReadWindowInfo(std::string_view name, const TWindowInfo& def) const
{
    if (IndexOfName(name) < 0) return def;
    TStringCSV f;
    f.SetCommaText(ReadString(name, ""));
    if (f.Count() != kWindowInfoFields) return TWindowInfo();
    std::array<int32_t, kWindowInfoFields> v{};
    for (int i = 0; i < kWindowInfoFields; ++i)
        if (!TryStrToInt(f.Get(i), v[static_cast<size_t>(i)])) return def;
    TWindowInfo info;
    // A number outside 0 to 2 becomes Normal, so the enum never holds a value without a name.
    info.State = v[0] >= 0 && v[0] <= 2 ? static_cast<TWindowState>(v[0]) : TWindowState::Normal;
    info.Bounds = {v[1], v[2], v[3], v[4]};
    return info;
}

void TInitFile::WriteWindowInfo(std::string_view name, const TWindowInfo& info)
{
    const TRect& b = info.Bounds;
    WriteString(name, Join({static_cast<int32_t>(info.State), b.Left, b.Top, b.Right, b.Bottom}));
}

bool TInitFile::Save()
{
    if (!platform::WriteFileAtomic(FileName, GetText(), kFileMode)) return false;
    // Cleared only after success; a failed save leaves the list marked, and the destructor would
    // try again.
    Modified = false;
    return true;
}

// ---- TInitParam

TInitParam::TInitParam(std::unique_ptr<TSecretStore> secrets) : secrets_(std::move(secrets)) {}

TInitParam::~TInitParam()
{
    // An earlier save counts even if it failed, so the user is not told of the same failure again
    // at exit.
    if (FileName.empty() || saveAsked_) return;
    if (std::string error = WriteFile(); !error.empty()) platform::UI().ShowMessage(error);
}

void TInitParam::Load(const std::string& fileName)
{
    FileName = fileName;
    saveAsked_ = false;
    platform::RemoveStaleTempFiles(fileName);
    // A store given to the constructor is kept. One made here also stays for later calls of Load.
    if (!secrets_) secrets_ = MakeDesktopSecretStore(platform::ToLocalPath(fileName));
    TInitFile f(fileName);
    // One bad number discards the whole stored rectangle for the default, rather than mixing
    // fields of both.
    auto rect = [&](std::string_view name, std::string_view def) {
        TRect r;
        if (!ParseRect(f.ReadString(name, def), r)) ParseRect(def, r);
        return r;
    };
    auto layout = [&](std::string_view name, std::string_view def) {
        TViewLayout v;
        if (!ParseViewLayout(f.ReadString(name, def), v)) ParseViewLayout(def, v);
        return v;
    };
    WindowInfo = f.ReadWindowInfo(key::WindowInfo, TWindowInfo());
    OpenDir = f.ReadString(key::OpenDir, "");
    SaveDir = f.ReadString(key::SaveDir, "");
    LastNode = f.ReadString(key::LastNode, "");
    // These defaults apply when the key is missing and differ from the members' initial values:
    // Cache, LocalMark and OptionBar start true once a file is loaded.
    Cache = f.ReadBool(key::Cache, true);
    LocalMark = f.ReadBool(key::LocalMark, true);
    Reverse = f.ReadBool(key::Reverse, false);
    NoMark = f.ReadBool(key::NoMark, false);
    WordWrap = f.ReadBool(key::WordWrap, false);
    FindHist = f.ReadString(key::FindHist, "");
    ListStyle = f.ReadInteger(key::ListStyle, 0);
    MakeCfg = f.ReadBool(key::MakeCfg, false);
    MkSymbol = f.ReadBool(key::MkSymbol, false);
    OptionBar = f.ReadBool(key::OptionBar, true);
    ReMark = f.ReadBool(key::ReMark, false);
    NoStmbol = f.ReadBool(key::NoStmbol, false);
    EditNote = f.ReadBool(key::EditNote, false);
    VarWrap = f.ReadBool(key::VarWrap, false);
    Mapion = f.ReadString(key::Mapion, kDefaultMapion);
    Mapfan = f.ReadString(key::Mapfan, kDefaultMapfan);
    // A missing key has already given the default; this catches a line whose value is no web
    // address. The default then goes into the file at the next save.
    if (!BeginsWebAddress(Mapion)) Mapion = kDefaultMapion;
    if (!BeginsWebAddress(Mapfan)) Mapfan = kDefaultMapfan;
    Ignores = f.ReadString(key::Ignores, "");
    AutoStation = f.ReadBool(key::AutoStation, false);
    NoCfgHoliday = f.ReadBool(key::NoCfgHoliday, false);
    NameToPis = f.ReadBool(key::NameToPis, false);
    VelmCfg = f.ReadString(key::VelmCfg, "");
    Norikae = f.ReadBool(key::Norikae, false);
    AutoMerge = f.ReadBool(key::AutoMerge, false);
    DelString = f.ReadString(key::DelString, "");
    CodeView = layout(key::CodeView, kDefaultCodeView);
    SymbolView = layout(key::SymbolView, kDefaultSymbolView);
    VarForm = rect(key::VarForm, kDefaultVarForm);
    DebugForm = rect(key::DebugForm, kDefaultDebugForm);
    HttpForm = rect(key::HttpForm, kDefaultHttpForm);
    auto matches = [&](std::string_view valueKey, std::string_view codeKey) {
        std::string code = f.ReadString(codeKey, "");
        // The empty test matters: with both lines missing the two texts would be equal, and the
        // switch would turn on.
        return !code.empty() && f.ReadString(valueKey, "") == code;
    };
    Sorbel2 = matches(key::Sorbel2, kSorbel2CodeKey);
    DebugMenu = matches(key::DebugMenu, kDebugMenuCodeKey);
    {
        TStringCSV pair;
        // The added comma gives a value of one field, such as "1", a second and empty one for
        // GetBool(1).
        pair.SetCommaText(f.ReadString(key::AddLineInfo, kDefaultAddLineInfo) + ",");
        AddLineInfo = {pair.GetBool(0), pair.GetBool(1)};
    }
    TInternetValues fromFile;
    // Without the line, the user names and passwords stay empty and the cache days keep the
    // struct's default of 7.
    if (f.IndexOfName(key::Internet) >= 0) {
        TCrypt crypt;
        TStringCSV v;
        // Decoding comes first, as the commas belong to the plain text. The field order is the one
        // WriteFile puts together.
        v.SetCommaText(crypt.DecodeString(f.ReadString(key::Internet, "")) + std::string(kInternetPadding));
        fromFile.User = UnescapeCSV(v.Get(0));
        fromFile.Pass = UnescapeCSV(v.Get(1));
        fromFile.ProxyUser = UnescapeCSV(v.Get(2));
        fromFile.ProxyPass = UnescapeCSV(v.Get(3));
        int32_t days = kDefaultCacheDays;
        // An empty or unreadable field gives 7 days, while an explicit 0 is kept, since it has a
        // meaning of its own.
        if (!v.Get(4).empty() && !TryStrToInt(v.Get(4), days)) days = kDefaultCacheDays;
        fromFile.CacheDays = days;
    }
    LoadPasswords(fromFile);
    UserAgent = f.ReadString(key::UserAgent, "");
}

// Passwords found in the file take precedence and are handed to the store; only when the file has
// neither are they looked up there.
void TInitParam::LoadPasswords(const TInternetValues& fromFile)
{
    Internet = fromFile;
    // Cleared so that SavePasswords sees the file's passwords as different from what is stored,
    // and stores them.
    storedPass_.clear();
    storedProxyPass_.clear();
    // Set before SavePasswords runs, because TellNoSecretStore picks its message by these two.
    filePass_ = fromFile.Pass;
    fileProxyPass_ = fromFile.ProxyPass;
    if (!fromFile.Pass.empty() || !fromFile.ProxyPass.empty()) {
        // An older file: its passwords move to the secret store now, and leave the file
        // at the next save once the store holds them.
        SavePasswords();
        return;
    }
    bool refused = false;
    // The tuples hold pointers to the members, so one loop body serves both passwords and assigns
    // straight into the object.
    for (auto [name, value, stored] : {std::tuple{kLoginSecret, &Internet.Pass, &storedPass_},
                                       std::tuple{kProxySecret, &Internet.ProxyPass, &storedProxyPass_}}) {
        std::string secret;
        switch (secrets_->Lookup(name, secret)) {
        // Value and stored copy are set together, so the next save finds no difference and leaves
        // the store alone.
        case TSecretStore::Result::Ok: *value = *stored = secret; break;
        case TSecretStore::Result::NotFound: break;
        case TSecretStore::Result::Unavailable: refused = true; break;
        }
    }
    // Told after both lookups, and only if a user name is set; without one no password is expected
    // and the message would be noise.
    if (refused && (!Internet.User.empty() || !Internet.ProxyUser.empty())) TellNoSecretStore();
}

void TInitParam::SavePasswords()
{
    if (!secrets_) return;
    for (auto [name, value, stored] : {std::tuple{kLoginSecret, &Internet.Pass, &storedPass_},
                                       std::tuple{kProxySecret, &Internet.ProxyPass, &storedProxyPass_}}) {
        // The store is called only for a changed password, so an ordinary save does not need it to
        // answer.
        if (*value == *stored) continue;
        if (value->empty()) {
            // NotFound counts as removed. When the store is unavailable the old copy stays, so the
            // next save tries the removal again.
            if (secrets_->Remove(name) != TSecretStore::Result::Unavailable) stored->clear();
        } else if (secrets_->Store(name, *value) == TSecretStore::Result::Ok) {
            *stored = *value;
        } else {
            // The stored copy stays unequal to the value, which makes WriteFile keep an older
            // file's password and the next save try again.
            TellNoSecretStore();
        }
    }
}

void TInitParam::TellNoSecretStore()
{
    // Once for the life of the object, though each save may fail again for either password.
    if (toldNoSecretStore_) return;
    toldNoSecretStore_ = true;
    const bool inFile = !filePass_.empty() || !fileProxyPass_.empty();
    platform::UI().ShowMessage(platform::SJ(inFile ? "パスワードを保管するシークレットサービスが応答しません。\r\n"
                                                     "設定ファイルのパスワードは、移せるようになるまでそのまま残します。"
                                                   : "パスワードを保管するシークレットサービスが応答しません。\r\n"
                                                     "パスワードはこの実行の間だけ保持されます。"));
}

bool TInitParam::Save() { return WriteFile().empty(); }

void TInitParam::SaveChecked()
{
    if (std::string error = WriteFile(); !error.empty()) throw platform::EFileError(error);
}

std::string TInitParam::WriteFile()
{
    if (FileName.empty()) return platform::SJ(kSaveError) + "\r\nNo settings file was loaded";
    // Set before the work, so a failed attempt also keeps the destructor from writing again.
    saveAsked_ = true;
    // Must run before inFile below, which decides by what the store holds after this attempt.
    SavePasswords();
    // A password stays in the file only where an older file held it and the secret store
    // has not taken it yet.
    auto inFile = [](const std::string& value, const std::string& stored, const std::string& file) {
        // With "abc" in the file and as the value, it stays while the store lacks it and goes once
        // the store has it. A newly typed password differs from the file's and is never written
        // there.
        return value != stored && value == file ? value : std::string();
    };
    const std::string pass = inFile(Internet.Pass, storedPass_, filePass_);
    const std::string proxyPass = inFile(Internet.ProxyPass, storedProxyPass_, fileProxyPass_);
    // Reads the present file again, so that lines under keys not written below survive the save.
    TInitFile f(FileName);
    f.WriteWindowInfo(key::WindowInfo, WindowInfo);
    f.WriteString(key::OpenDir, OpenDir);
    f.WriteString(key::SaveDir, SaveDir);
    f.WriteString(key::LastNode, LastNode);
    f.WriteBool(key::Cache, Cache);
    f.WriteBool(key::LocalMark, LocalMark);
    f.WriteBool(key::Reverse, Reverse);
    f.WriteBool(key::NoMark, NoMark);
    f.WriteBool(key::WordWrap, WordWrap);
    f.WriteString(key::FindHist, FindHist);
    f.WriteInteger(key::ListStyle, ListStyle);
    f.WriteBool(key::MakeCfg, MakeCfg);
    f.WriteBool(key::MkSymbol, MkSymbol);
    f.WriteBool(key::OptionBar, OptionBar);
    f.WriteBool(key::ReMark, ReMark);
    f.WriteBool(key::NoStmbol, NoStmbol);
    f.WriteBool(key::EditNote, EditNote);
    f.WriteBool(key::VarWrap, VarWrap);
    f.WriteString(key::Mapion, Mapion);
    f.WriteString(key::Mapfan, Mapfan);
    f.WriteString(key::Ignores, Ignores);
    f.WriteBool(key::AutoStation, AutoStation);
    f.WriteBool(key::NoCfgHoliday, NoCfgHoliday);
    f.WriteBool(key::NameToPis, NameToPis);
    f.WriteString(key::VelmCfg, VelmCfg);
    f.WriteBool(key::Norikae, Norikae);
    f.WriteBool(key::AutoMerge, AutoMerge);
    f.WriteString(key::AddLineInfo, std::string(AddLineInfo[0] ? "1" : "0") + "," + (AddLineInfo[1] ? "1" : "0") + ",");
    f.WriteString(key::DelString, DelString);
    f.WriteString(key::CodeView, ViewLayoutText(CodeView));
    f.WriteString(key::SymbolView, ViewLayoutText(SymbolView));
    f.WriteString(key::VarForm, RectText(VarForm));
    f.WriteString(key::DebugForm, RectText(DebugForm));
    f.WriteString(key::HttpForm, RectText(HttpForm));
    {
        // Five fields in the order Load takes them by index; changing the order here means
        // changing it there.
        const TCsvConst values[] = {TCsvConst::String(OneLine(Internet.User)), TCsvConst::String(pass),
                                    TCsvConst::String(OneLine(Internet.ProxyUser)), TCsvConst::String(proxyPass),
                                    TCsvConst::Integer(Internet.CacheDays)};
        TCrypt crypt;
        f.WriteString(key::Internet, crypt.EncodeString(ConstsToCSV(values)));
    }
    f.WriteString(key::UserAgent, UserAgent);
    f.Sort();
    // Zeroed so that an error left by an earlier call is not named as the cause; read back right
    // after Save, before other calls can change it.
    errno = 0;
    const bool ok = f.Save();
    const int err = errno;
    // Keeps the destructor of f from trying once more after a failed save.
    f.Modified = false;
    if (!ok) return SaveErrorText(FileName, err);
    // Only after a successful write, since a failure leaves the old file and its passwords in
    // place.
    filePass_ = pass;
    fileProxyPass_ = proxyPass;
    return {};
}

TWindowInfo TInitParam::ApplyWindowInfo(const TRect& formBounds, int32_t screenWidth, int32_t screenHeight) const
{
    TWindowInfo out{formBounds, WindowInfo.State};
    const TRect& s = WindowInfo.Bounds;
    // A maximized form needs no stored place, and a rectangle without width, as before the first
    // store, has none to give. The form keeps its own bounds but still takes the state.
    if (out.State == TWindowState::Maximized || s.Left >= s.Right) return out;
    // 64-bit, so that no stored rectangle can overflow.
    int64_t left = s.Left, top = s.Top, width = int64_t{s.Right} - s.Left, height = int64_t{s.Bottom} - s.Top;
    const int64_t sw = screenWidth, sh = screenHeight;
    // The size was computed before this, so the window moves rather than shrinks: Left -50, Right
    // 350 becomes 0 to 400.
    if (top < 0) top = 0;
    if (left < 0) left = 0;
    if (width == 0) width = sw / 3;
    if (height <= 0) height = sh / 3;
    // Moved left first and narrowed only if it is wider than the screen. On 1024, left 900 and
    // width 400 gives left 624; width 1200 gives left -176, so it becomes 0 with width 1024.
    if (left + width > sw) {
        left = sw - width;
        if (left < 0) {
            left = 0;
            width = sw;
        }
    }
    // The same rule downwards: move up first, then cut to the screen's height.
    if (top + height > sh) {
        top = sh - height;
        if (top < 0) {
            top = 0;
            height = sh;
        }
    }
    out.Bounds = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(left + width),
                  static_cast<int32_t>(top + height)};
    return out;
}

void TInitParam::StoreWindowInfo(TWindowState state, const TRect& formBounds)
{
    // A maximized form's bounds are those of the screen, so the last normal rectangle is kept for
    // when it is restored.
    if (state != TWindowState::Maximized) WindowInfo.Bounds = formBounds;
    WindowInfo.State = state;
}
