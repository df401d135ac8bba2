// ExecBuiltin: the general built-ins (instruction BLT): k arguments and then Int k
// on the stack; dates, numbers, comma-separated fields, formatting, links, HTML
// options, opening documents and the items of the viewer's data.
#include "common/HTMLParse.h"
#include "common/HTMLibs.h"
#include "common/StrLibs.h"
#include "common/StringList.h"
#include "platform/DateTime.h"
#include "platform/ShellOpen.h"
#include "platform/Text.h"
#include "script/ExecFStr.h"
#include "script/SExec.h"
#include "script/cTable.h"

#include <array>

using namespace exectext;

namespace {

// The arguments of one BLT, converted on copies.
class TArgs {
public:
    // The count k is read once here and handed on with each fetch, so one TArgs object belongs to
    // one BLT.
    TArgs(TExecManager& m) : m_(m), k_(m.BuiltinArgCount()) {}
    int Count() const { return k_; }
    bool Has(int i) const { return i < k_; }
    TValue Raw(int i) { return m_.BuiltinArg(i, k_); }
    // An argument that was not passed gives def; one that was passed as an empty text stays empty.
    // Callers that must tell the two apart ask Has first.
    std::string Str(int i, std::string_view def = {})
    {
        if (!Has(i)) return std::string(def);
        TValue v = Raw(i);
        ConvertValue(TValueKind::Str, v);
        return v.S.str();
    }
    int32_t Int(int i, int32_t def = 0)
    {
        if (!Has(i)) return def;
        TValue v = Raw(i);
        ConvertValue(TValueKind::Int, v);
        return v.I;
    }

private:
    TExecManager& m_;
    int k_;
};

// Raised by Csv and ExchgCsv for a negative field number. SetCsv does not come here: it leaves the
// list as it is.
[[noreturn]] void IndexError(int32_t i)
{
    throw EExecError(platform::SJ("リストの添字が負です: ") + std::to_string(i));
}

// Every run of ASCII digits as a number (low 32 bits of a 64-bit reading).
std::vector<int32_t> DigitRuns(std::string_view t)
{
    std::vector<int32_t> out;
    for (size_t i = 0; i < t.size();) {
        if (t[i] < '0' || t[i] > '9') {
            i += platform::MbCharLen(t, i);
            continue;
        }
        // Unsigned arithmetic lets an overlong run wrap instead of overflowing: 4294967297 comes
        // out as 1.
        uint64_t n = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') n = n * 10 + static_cast<uint64_t>(t[i++] - '0');
        out.push_back(static_cast<int32_t>(static_cast<uint32_t>(n)));
    }
    return out;
}

// A leading "-" keeps only the last numbers, as many as the rest of the format has.
void KeepLast(std::string& format, std::vector<int32_t>& numbers)
{
    // Without the sign the numbers stay as they are, and callers pair them with the format from
    // the front.
    if (format.empty() || format[0] != '-') return;
    format.erase(0, 1);
    // The sign is already gone, so format.size() is the number of places: "-YMD" with 1, 2024, 5,
    // 6 keeps 2024, 5, 6. With too few numbers nothing is dropped.
    if (numbers.size() > format.size()) numbers.erase(numbers.begin(), numbers.end() - static_cast<long>(format.size()));
}

std::string FormatText(TArgs& args)
{
    const std::string f = args.Str(0);
    std::string out;
    // Argument 0 is the format itself, so the values begin at 1. Just %d and %s move this on.
    int next = 1;
    size_t i = 0;
    while (i < f.size()) {
        const size_t n = platform::MbCharLen(f, i);
        // A two-byte character is copied whole, so its second byte is never examined as the start
        // of a conversion.
        if (n == 2 || f[i] != '%') {
            out.append(f, i, n);
            i += n;
            continue;
        }
        ++i;
        // The flags are accepted in this order alone: a minus, then a zero. The width after them
        // counts bytes and is capped at 4096, which bounds the padding a format can ask for.
        bool left = false, zero = false;
        if (i < f.size() && f[i] == '-') left = true, ++i;
        if (i < f.size() && f[i] == '0') zero = true, ++i;
        size_t width = 0;
        while (i < f.size() && f[i] >= '0' && f[i] <= '9') width = std::min<size_t>(width * 10 + (f[i++] - '0'), 4096);
        if (i >= f.size()) break; // a format ending inside a conversion ends there
        const char c = f[i++];
        std::string piece;
        if (c == '%') {
            out += '%';
            continue;
        }
        // A value that was not passed prints as 0 or as nothing. An unknown letter is dropped
        // together with its flags and uses up no argument.
        if (c == 'd') piece = std::to_string(args.Int(next++));
        else if (c == 's') piece = args.Str(next++);
        else continue;
        // The width is a minimum and never cuts: "%4d" with 42 gives two spaces and 42, "%04d"
        // gives 0042, "%-4d" puts the spaces behind.
        if (piece.size() < width) {
            const size_t pad = width - piece.size();
            if (left) piece.append(pad, ' ');
            else piece.insert(0, pad, zero && c == 'd' ? '0' : ' ');
        }
        out += piece;
    }
    return out;
}

int32_t DateFormat(TArgs& args)
{
    // Full-width digits must become ASCII before DigitRuns can see them, and upper case lets the
    // AM and PM entries of the word table match any spelling.
    std::string text = platform::UpperCase(ZenToHanAlnum(args.Str(0)));
    std::string format = args.Str(1, "YMDhns");
    const int32_t yearArg = args.Int(2, 0);
    if (format == "@CTIME") return static_cast<int32_t>(RFC822ToUnix(text));
    std::vector<int32_t> numbers = DigitRuns(text);
    int offset = 0;
    if (!format.empty() && format[0] == '*') {
        // The star has to be taken off before KeepLast looks for its minus, so a format with both
        // is written "*-hn", star first.
        format.erase(0, 1);
        static const std::array<std::pair<std::string, int>, 8> kWords = {{
            {"AM", 0}, {"PM", 12}, {platform::SJ("午前"), 0}, {platform::SJ("午後"), 12},
            {platform::SJ("朝"), 6}, {platform::SJ("昼"), 13}, {platform::SJ("夕"), 18}, {platform::SJ("夜"), 21},
        }};
        // The order of the table decides, not the order in the text: the first entry found
        // anywhere in the text sets the offset.
        for (const auto& [word, hours] : kWords)
            if (FindPlain(text, word) != npos) {
                offset = hours;
                break;
            }
    }
    KeepLast(format, numbers);
    // Each remaining format letter needs a number of its own; with too few the result is 0.
    // Surplus numbers at the end are ignored.
    if (numbers.size() < format.size()) return 0;
    const platform::DateParts today = platform::DecodeDate(platform::Date());
    // Parts the format does not name come from today's date, or from the year argument when it is
    // not 0, while the time starts at 0:00:00.
    int y = yearArg != 0 ? yearArg : today.year, m = today.month, d = today.day, h = 0, n = 0, s = 0;
    bool hasYear = false, offsetDone = false;
    for (size_t i = 0; i < format.size(); ++i) {
        // Just the low 16 bits of a number are used, so v lies between 0 and 65535.
        const int v = static_cast<uint16_t>(numbers[i]);
        switch (format[i]) {
        case 'y': case 'Y': y = v, hasYear = true; break;
        case 'm': case 'M': m = v; break;
        case 'd': case 'D': d = v; break;
        case 'h': case 'H':
            h = v;
            // The offset is added once and just to an hour below 12: with the PM entry 3 becomes
            // 15, while 12 stays 12. An unknown letter in the format still uses up its number, so
            // it can skip one.
            if (h < 12 && !offsetDone) h += offset, offsetDone = true;
            break;
        case 'n': case 'N': n = v; break;
        case 's': case 'S': s = v; break;
        default: break;
        }
    }
    // Short years are counted from 2000, so 24 becomes 2024. This also applies to the year
    // argument and must come before the comparison with the current time.
    if (y < 999) y += 2000;
    // Captures by reference, so the second call below sees the year that may have been lowered in
    // between.
    auto compose = [&] { return SafeEncodeDate(y, m, d) + SafeEncodeTime(h, n, s); };
    // With no year given at all, a moment still to come is taken to be last year's: month 12 and
    // day 30 read on 5 January 2024 give 30 December 2023.
    if (!hasYear && yearArg == 0 && compose() > platform::Now()) --y;
    return static_cast<int32_t>(DateTimeToUnix(compose()));
}

int32_t ExtractNum(TArgs& args)
{
    const std::string text = ZenToHanAlnum(args.Str(0));
    std::string pattern = args.Str(1, "-9999");
    const int32_t base = args.Int(2, 100);
    std::vector<int32_t> numbers = DigitRuns(text);
    KeepLast(pattern, numbers);
    uint32_t r = 0;
    // Pattern and numbers advance together: a character other than 9 skips the number at its
    // place, so "9x9" with 1, 2, 3 gives 103. Places without a number count as 0, and unsigned
    // arithmetic wraps on overflow.
    for (size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] == '9')
            r = r * static_cast<uint32_t>(base) + static_cast<uint32_t>(i < numbers.size() ? numbers[i] : 0);
    return static_cast<int32_t>(r);
}

std::string Href(TArgs& args, const std::string& base)
{
    const std::string prefix = args.Str(0), html = args.Str(1);
    const bool keep = args.Int(2, 0) != 0;
    // Used for searching alone. Upper-casing keeps lengths, so a position found here is valid in
    // html, from which the value is cut in its own spelling.
    const std::string upper = platform::UpperCase(html);
    for (size_t p = FindPlain(upper, " HREF="); p != npos; p = FindPlain(upper, " HREF=", p + 1)) {
        size_t i = p + 6;
        std::string value;
        // A quoted value ends at the same kind of quote; if that is missing the value stays empty.
        // An unquoted one ends at white space or a closing angle bracket.
        if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
            const size_t close = html.find(html[i], i + 1);
            if (close != std::string::npos) value = html.substr(i + 1, close - i - 1);
        } else {
            size_t e = i;
            while (e < html.size() && html[e] != ' ' && html[e] != '\t' && html[e] != '\r' && html[e] != '\n' &&
                   html[e] != '>')
                e += platform::MbCharLen(html, e);
            value = html.substr(i, e - i);
        }
        std::string r = ResolveLink(base, value);
        if (!keep) {
            int64_t chars = 0;
            for (size_t k = 0; k < prefix.size(); k += platform::MbCharLen(prefix, k)) ++chars;
            // The prefix is not compared with the link; its length in characters says how much to
            // cut off the front. A link no longer than that becomes empty, and the search goes on
            // to the next HREF.
            r.erase(0, CharOffset(r, chars));
        }
        if (!r.empty()) return r;
    }
    return {};
}

TStringList Fields(const std::string& text)
{
    TStringList list;
    list.SetCommaText(text);
    return list;
}

} // namespace

void TExecManager::ExecBuiltin(uint8_t id)
{
    // Cases leave BuiltinOp by their own return, so the check on the resulting text sits here,
    // where each normal exit passes.
    BuiltinOp(id);
    CheckResultText();
}

void TExecManager::BuiltinOp(uint8_t id)
{
    TArgs args(*this);
    // Without arguments nothing happens and A keeps its value.
    if (args.Count() == 0) return;
    switch (static_cast<TBuiltinId>(id)) {
    case TBuiltinId::OpenFile: {
        const std::string path = FilePath(args.Str(0), TFileUse::Read);
        // The path is worked out first, and A is already an empty text when the shell is asked, so
        // A tells nothing about how the opening went.
        MakeStrValue(A, {});
        platform::ShellOpen(Starter ? *Starter : platform::SystemProcessStarter(), platform::OpenFileRequest(path));
        return;
    }
    case TBuiltinId::TagStripSet: html_->SetTagActions(args.Str(0), args.Int(1, 0), args.Int(2, 0)); return;
    case TBuiltinId::TableNestMode: {
        html_->TableNestLimit = args.Int(0);
        // A missing or negative argument leaves SMR alone. Otherwise its low 16 bits are stored,
        // and STRP in FSTR hands them to HTMLToText.
        const int32_t options = args.Int(1, -1);
        if (options >= 0) SMR = static_cast<uint16_t>(options);
        return;
    }
    case TBuiltinId::FmtStr: A = StrValue(FormatText(args)); return;
    // A is set to 0 first, so it holds 0 rather than its old value if the conversion throws.
    case TBuiltinId::DateFormat: MakeIntValue(A, 0); MakeIntValue(A, DateFormat(args)); return;
    case TBuiltinId::FormatDate: {
        const auto seconds = static_cast<TUnixTime>(args.Int(0));
        const std::string format = args.Str(1, "@CTIME");
        A = StrValue(format == "@CTIME" ? UnixToRFC822(seconds) : FormatUnixTime(format, seconds));
        return;
    }
    case TBuiltinId::ExtractNum: MakeIntValue(A, ExtractNum(args)); return;
    case TBuiltinId::Href: A = StrValue(Href(args, URL)); return;
    case TBuiltinId::Links: {
        const std::string pattern = args.Str(0);
        // Has separates a missing argument, which falls back to the system text or to URL, from
        // one passed as an empty text.
        const std::string html = args.Has(1) ? args.Str(1) : SlotText(static_cast<int>(TSysVar::Text));
        const std::string base = args.Has(2) ? args.Str(2) : URL;
        A = StrValue(FindLinkURL(base, pattern, html));
        return;
    }
    case TBuiltinId::Csv: {
        const int32_t i = args.Int(1, 0);
        // Fields are numbered from 0. Below that is an error, past the end gives an empty text.
        if (i < 0) IndexError(i);
        const TStringList list = Fields(args.Str(0));
        A = StrValue(i < list.Count() ? list.Get(i) : std::string());
        return;
    }
    case TBuiltinId::ShiftCsv: {
        TStringList list = Fields(args.Str(0));
        // Clamping keeps the erase inside the list: a negative count removes nothing, and one that
        // is too large empties it.
        const int32_t n = std::clamp(args.Int(1, 1), 0, list.Count());
        list.Items().erase(list.Items().begin(), list.Items().begin() + n);
        A = StrValue(list.GetCommaText());
        return;
    }
    case TBuiltinId::ExchgCsv: {
        TStringList list = Fields(args.Str(0));
        int32_t i = args.Int(1, 0), j = args.Int(2, 1);
        if (i < 0) IndexError(i);
        if (j < 0) IndexError(j);
        if (list.Count() > 0) {
            // A number past the end means the last field, so "a,b,c" with 0 and 9 becomes "c,b,a".
            // The clamp needs at least one field, hence the test around it.
            i = std::min(i, list.Count() - 1);
            j = std::min(j, list.Count() - 1);
            list.Exchange(i, j);
        }
        A = StrValue(list.Count() > 0 ? list.GetCommaText() : args.Str(0));
        return;
    }
    case TBuiltinId::SetCsv: {
        TStringList list = Fields(args.Str(0));
        const int32_t i = args.Int(1, 0);
        // A number outside the list changes no field; lists are not extended here.
        if (i >= 0 && i < list.Count()) list.Set(i, args.Str(2));
        A = StrValue(list.GetCommaText());
        return;
    }
    case TBuiltinId::ExtractCsv: {
        // The list comes from A, while the arguments are slot numbers to be filled. With A holding
        // "a,b,c,d" and slots 5, -1, 7, slot 5 gets a, b is dropped, slot 7 gets c and A keeps
        // "d".
        TStringList list = Fields(A.S.str());
        size_t next = 0;
        for (int v = 0; v < args.Count(); ++v) {
            const int32_t slot = args.Raw(v).I;
            const std::string field = next < list.Items().size() ? list.Items()[next] : std::string();
            // Moves on for slot -1 too, which is how a field is skipped. Once the fields run out,
            // the remaining slots get empty texts.
            ++next;
            if (slot != -1) Slot(slot) = StrValue(field);
        }
        TStringList rest;
        for (size_t i = next; i < list.Items().size(); ++i) rest.Add(list.Items()[i]);
        A.S = rest.GetCommaText();
        return;
    }
    case TBuiltinId::DecodeDate: {
        const platform::TDateTime dt = UnixToDateTime(static_cast<TUnixTime>(A.I));
        const platform::DateParts d = platform::DecodeDate(dt);
        const platform::TimeParts t = platform::DecodeTime(dt);
        const int32_t parts[6] = {d.year, d.month, d.day, t.hour, t.minute, t.second};
        for (int v = 0; v < args.Count(); ++v) {
            const int32_t slot = args.Raw(v).I;
            if (slot == -1) continue;
            TValue& target = Slot(slot);
            // The arguments name the slots for year, month, day, hour, minute and second in that
            // order; slots beyond the sixth are set to 0, and -1 leaves a part out.
            target.I = v < 6 ? parts[v] : 0;
            target.VType = TValueKind::Int;
        }
        return;
    }
    case TBuiltinId::M5TimeItem: {
        // The first two parts appear with their brackets just when they are not empty; the third
        // follows as it is.
        const std::string a = args.Str(0), b = args.Str(1), c = args.Str(2);
        std::string r;
        if (!a.empty()) r += "<" + a + ">";
        if (!b.empty()) r += "{" + b + "}";
        A = StrValue(r + c);
        return;
    }
    case TBuiltinId::M5MarkList: {
        const std::string a = args.Str(0), b = args.Str(1);
        std::string list = args.Str(2);
        const std::string dash = platform::SJ("－");
        // The test looks for the whole entry, closing comma included, anywhere in the list, so
        // repeating the call with the same arguments adds nothing.
        auto addOnce = [&](const std::string& entry) {
            if (FindPlain(list, entry) == npos) list += entry;
        };
        if (!b.empty()) addOnce("{" + b + "}" + dash + b + ",");
        if (!a.empty()) addOnce("#" + a + dash + a + ",");
        A = StrValue(std::move(list));
        return;
    }
    case TBuiltinId::M5ColorStr: {
        TColorList& colors = ColorList();
        // SetColor comes before GetText because both work on the one list that ColorList returns
        // by reference.
        colors.SetColor(args.Str(1));
        std::string text;
        colors.GetText(args.Int(0), text);
        A = StrValue(std::move(text));
        return;
    }
    default: return;
    }
}
