// StrCsv: typed access to comma-text records, field escaping and lenient readers.
#include "common/StrCsv.h"

#include "common/StrLibs.h"
#include "platform/Errors.h"
#include "platform/Text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// Turns records of comma-separated Shift-JIS text into typed values and back. SetCommaTextRepaired
// splits a line into fields, the getters convert one field at a time through the loose or strict
// readers, and the adders append fields in layouts those getters can read. ConstsToCSV goes
// straight from typed values to one line, passing string values through EscapeCSV, and UnescapeCSV
// turns such a field back. Where a trail byte could be mistaken for an ASCII character such as the
// backslash, the scanners move over a double-byte character as one unit.
constexpr bool IsLead(unsigned char b) { return platform::IsMbLead(b); }
constexpr unsigned char Byte(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }
constexpr bool IsDigit(unsigned char b) { return b >= '0' && b <= '9'; }

// Gives 0 to 15, or -1 for a byte that is no hex digit. StrToIntStrict relies on that negative
// value to reject the text.
constexpr int HexValue(unsigned char b)
{
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    return -1;
}

// A lead byte takes the byte behind it, unless that is a comma-text delimiter (code 0
// to 32, a quote or a comma), which is never a trail byte.
bool PairAt(std::string_view s, size_t i)
{
    if (!IsLead(Byte(s, i)) || i + 1 >= s.size()) return false;
    const unsigned char next = Byte(s, i + 1);
    return next > ' ' && next != '"' && next != ',';
}

constexpr size_t kMaxHexDigits = 8;
constexpr char kHexPrefix = '$';

[[noreturn]] void ThrowNotInteger(std::string_view text)
{
    // Being static, the converted message part is built at the first failure and then reused.
    static const std::string kNotInteger = platform::SJ("' は整数ではありません");
    throw platform::EConvertError("'" + std::string(text) + kNotInteger);
}

// The system's strict integer conversion: blanks, then a signed decimal that fits in
// 32 bits, or "$", "x", "0x" and up to 8 hex digits; nothing may follow.
int32_t StrToIntStrict(std::string_view s)
{
    size_t p = 0;
    while (p < s.size() && s[p] == ' ') ++p;
    // Holds the position of the first hex digit, with npos meaning decimal. Signs are handled on
    // the decimal path alone, so "-$1A" gets past the sign, meets "$" in the digit loop and
    // throws.
    size_t hex = std::string_view::npos;
    if (p < s.size() && (s[p] == '$' || s[p] == 'x' || s[p] == 'X')) hex = p + 1;
    else if (p + 1 < s.size() && s[p] == '0' && (s[p + 1] == 'x' || s[p + 1] == 'X')) hex = p + 2;
    if (hex != std::string_view::npos) {
        size_t digits = s.size() - hex;
        // Eight digits fill 32 bits exactly, so this limit keeps the shift below from pushing high
        // bits out. The full range is accepted and reread as signed: "$FFFFFFFF" gives -1.
        if (digits == 0 || digits > kMaxHexDigits) ThrowNotInteger(s);
        uint32_t v = 0;
        for (size_t i = hex; i < s.size(); ++i) {
            int d = HexValue(Byte(s, i));
            if (d < 0) ThrowNotInteger(s);
            v = v << 4 | static_cast<uint32_t>(d);
        }
        return static_cast<int32_t>(v);
    }
    bool negative = false;
    if (p < s.size() && (s[p] == '-' || s[p] == '+')) negative = s[p++] == '-';
    if (p == s.size()) ThrowNotInteger(s);
    // The limit is 2147483648 behind a minus and 2147483647 otherwise, so "-2147483648" passes and
    // "2147483648" throws. Because v is tested after each digit, it stays far from 64-bit overflow
    // however long the text is.
    const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                   : std::numeric_limits<int32_t>::max();
    int64_t v = 0;
    for (size_t i = p; i < s.size(); ++i) {
        if (!IsDigit(Byte(s, i))) ThrowNotInteger(s);
        v = v * 10 + (s[i] - '0');
        if (v > limit) ThrowNotInteger(s);
    }
    return static_cast<int32_t>(negative ? -v : v);
}

bool IsTrueText(std::string_view s)
{
    static constexpr std::string_view kTrue = "true";
    // The whole field must match, so "true" with a blank behind it is not true. Folding below
    // touches ASCII capitals alone and does not depend on the locale.
    if (s.size() != kTrue.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char b = Byte(s, i);
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
        if (b != kTrue[i]) return false;
    }
    return true;
}

// The "Z" rule: a field starting with an upper-case ASCII letter sorts as "Z" + field.
std::string SortKey(const std::string& field)
{
    // "Apple" gets the key "ZApple" and so moves to the fields under Z, while "apple", "12" and
    // double-byte text keep their own place.
    if (!field.empty() && field[0] >= 'A' && field[0] <= 'Z') return "Z" + field;
    return field;
}

// The general number format: 15 significant digits, fixed unless the exponent is
// 15 or more or below -4, then "E" with a plain exponent (1E20, 1.5E-7).
std::string FormatFloatGeneral(double v)
{
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
    // Leaving here also drops the sign of a negative zero, which would otherwise be decided by v <
    // 0 further down.
    if (v == 0) return "0";
    constexpr int kPrecision = 15;
    char buf[48];
    // One digit in front of the point and 14 behind it make 15 significant digits, so the rounding
    // happens here. 1234.5 becomes "1.23450000000000e+03", from which the steps below take the
    // digits "12345" and the exponent 3.
    std::snprintf(buf, sizeof buf, "%.*e", kPrecision - 1, std::fabs(v));
    std::string_view s(buf);
    size_t e = s.find('e');
    std::string digits;
    digits += s[0];
    digits += s.substr(2, e - 2);
    int exponent = std::atoi(buf + e + 1);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int before = exponent + 1; // digits in front of the point
    std::string out = v < 0 ? "-" : "";
    // 1E15 has before = 16 and takes the exponent form. 0.00015 has before = -3, the last value
    // still written out, and gets three zeros behind the point. 1234.5 has before = 4 and is cut
    // into "1234" and "5".
    if (before > kPrecision || before < -3) {
        out += digits[0];
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "E" + std::to_string(exponent);
    } else if (before <= 0) {
        out += "0." + std::string(static_cast<size_t>(-before), '0') + digits;
    } else if (digits.size() <= static_cast<size_t>(before)) {
        // Trailing zeros were stripped from the digits, so those in front of the point must be put
        // back: 100 arrives as "1" with before = 3 and gets two zeros.
        out += digits + std::string(static_cast<size_t>(before) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<size_t>(before)) + "." + digits.substr(static_cast<size_t>(before));
    }
    return out;
}

// A currency value (scaled by 10000) in the general format: exact, no trailing zeros.
std::string FormatCurrencyGeneral(int64_t scaled)
{
    constexpr uint64_t kScale = 10000;
    // Subtracting in unsigned arithmetic gives the right magnitude even for the smallest 64-bit
    // value, whose signed negation would overflow.
    uint64_t u = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
    std::string out = std::to_string(u / kScale);
    // Padding to four digits must come before trimming: -50 leaves frac = 50, then "0050", then
    // "005", and the result is "-0.005". As frac is not zero here, the trimming stops at a
    // non-zero digit before f runs empty.
    if (uint64_t frac = u % kScale) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(frac));
        std::string f = buf;
        while (f.back() == '0') f.pop_back();
        out += "." + f;
    }
    return scaled < 0 ? "-" + out : out;
}

// Of the textual kinds, String alone goes through EscapeCSV. The others are copied as they stand,
// so a comma in one of them acts as a separator in the joined line.
std::string ConstText(const TCsvConst& c)
{
    using Kind = TCsvConst::Kind;
    switch (c.kind) {
    case Kind::Integer:
    case Kind::Int64: return std::to_string(c.number);
    case Kind::Boolean: return c.number ? "1" : "0";
    case Kind::Float: return FormatFloatGeneral(c.real);
    case Kind::Currency: return FormatCurrencyGeneral(c.number);
    case Kind::String: return EscapeCSV(c.text);
    case Kind::Char:
    case Kind::PChar:
    case Kind::Object:
    case Kind::Class: return c.text;
    case Kind::None: return {};
    }
    return {};
}

} // namespace

// ---- TStringCSV

int32_t TStringCSV::GetInt(int index) const { return StrToIntLoose(Get(index)); }

// The first colon counts: "12:34" gives 34, and a field without a colon gives 0, the same as
// "12:0".
int32_t TStringCSV::GetNumberAfterColon(int index) const
{
    const std::string& f = Get(index);
    size_t colon = f.find(':'); // 0x3A is never a trail byte
    return colon == std::string::npos ? 0 : StrToIntLoose(std::string_view(f).substr(colon + 1));
}

std::string TStringCSV::GetTextBeforeColon(int index) const
{
    const std::string& f = Get(index);
    size_t colon = f.find(':');
    return colon == std::string::npos ? std::string() : f.substr(0, colon);
}

// Works on a copy because the prefix letter is overwritten with "$" to select the hex path of
// StrToIntStrict: "N0000001A" becomes "$0000001A" and gives 26. A field starting with a digit goes
// through unchanged, so "26" is read as decimal. An empty field gives 0 instead of the exception.
int32_t TStringCSV::GetHexOrInt(int index) const
{
    std::string f = Get(index);
    if (f.empty()) return 0;
    if (!IsDigit(static_cast<unsigned char>(f[0]))) f[0] = kHexPrefix;
    return StrToIntStrict(f);
}

// True for exactly "1" or "true" in whatever ASCII letter case. Other text, including "2" and an
// empty or missing field, is false.
bool TStringCSV::GetBool(int index) const
{
    const std::string& f = Get(index);
    return f == "1" || IsTrueText(f);
}

platform::TDateTime TStringCSV::GetDate(int index) const { return StrToDateLoose(Get(index)); }

// Replaces the current fields in one pass over the line. A field begins only while bytes are left,
// so "a,,b" gives three fields with an empty one in the middle, but "a," gives just one.
unsigned TStringCSV::SetCommaTextRepaired(std::string_view line)
{
    unsigned flaws = 0;
    // Declared outside the block because line becomes a view of it and is read until the end of
    // the method.
    std::string withoutNul;
    if (line.find('\0') != std::string_view::npos) {
        withoutNul.assign(line);
        std::erase(withoutNul, '\0');
        line = withoutNul;
        flaws |= kNul;
    }
    Clear();
    const size_t n = line.size();
    auto skipBlanks = [&](size_t& p) {
        for (; p < n && Byte(line, p) <= ' '; ++p)
            if (line[p] == '\r' || line[p] == '\n') flaws |= kBareBreak;
    };
    // The end of an unquoted run from p.
    auto runEnd = [&](size_t p) {
        while (p < n && Byte(line, p) > ' ' && line[p] != ',') p += PairAt(line, p) ? 2 : 1;
        return p;
    };
    size_t p = 0;
    skipBlanks(p);
    while (p < n) {
        std::string item;
        // A quote opens a quoted field only as the first byte of that field; later in an unquoted
        // run it is ordinary text. Inside quotes, blanks, commas and line breaks belong to the
        // field, and a doubled quote stands for one.
        if (line[p] == '"') {
            bool closed = false;
            for (++p; p < n && !closed;) {
                if (PairAt(line, p)) {
                    item.append(line.substr(p, 2));
                    p += 2;
                } else if (line[p] != '"') {
                    item += line[p++];
                } else if (p + 1 < n && line[p + 1] == '"') {
                    item += '"';
                    p += 2;
                } else {
                    ++p;
                    closed = true;
                }
            }
            if (!closed) flaws |= kUnclosed;
            const size_t glued = p;
            // For "ab"cd,e the run behind the closing quote is cd, so the field becomes abcd. A
            // blank, a comma or the end right behind the quote leaves the run empty and sets no
            // flaw.
            p = runEnd(p);
            if (p > glued) {
                item.append(line.substr(glued, p - glued));
                flaws |= kGlued;
            }
        } else {
            const size_t start = p;
            p = runEnd(p);
            item.assign(line.substr(start, p - start));
        }
        Items().push_back(std::move(item));
        skipBlanks(p);
        // Blanks alone separate too, so "a b" and "a , b" both give two fields. An empty unquoted
        // run stops on a comma, and consuming that comma here is what moves the loop forward.
        if (p < n && line[p] == ',') {
            ++p;
            skipBlanks(p);
        }
    }
    return flaws;
}

int TStringCSV::AddInt(int32_t value) { return Add(std::to_string(value)); }

// Writes the layout GetHexOrInt reads: letter 'N' and value 26 give "N0000001A".
int TStringCSV::AddHex(uint32_t value, char letter)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c%08X", letter, static_cast<unsigned>(value));
    return Add(buf);
}

// Year, month and day joined by "/" is the order GetDate expects. A time of day in the value is
// not stored.
int TStringCSV::AddDate(platform::TDateTime value)
{
    platform::DateParts d = platform::DecodeDate(value);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", d.year, d.month, d.day);
    return Add(buf);
}

void TStringCSV::Sort()
{
    // Keys are computed once per field and then moved together with the fields, so the locale
    // conversion is not repeated for each comparison.
    std::vector<std::string> keys;
    keys.reserve(Items().size());
    for (const std::string& f : Items()) keys.push_back(platform::LocaleSortKey(SortKey(f)));
    QuickSortStrings(Items(), keys, platform::CompareExact, false);
}

// ---- Free routines

std::string ConstsToCSV(std::span<const TCsvConst> values)
{
    std::string out;
    // The string "a b" followed by the integer 5 gives a\sb,5, with the closing comma kept.
    for (const TCsvConst& c : values) {
        out += ConstText(c);
        out += ',';
    }
    return out;
}

namespace {
// The bytes that EscapeCSV never leaves in its result.
constexpr bool IsEscaped(unsigned char b)
{
    return b == '\t' || b == '\n' || b == '\r' || b == ' ' || b == '"' || b == ',';
}
} // namespace

std::string EscapeCSV(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char b = Byte(text, i);
        if (IsLead(b)) {
            // A stray lead byte in front of a byte that must be escaped is dropped, so
            // that byte still gets its escape and the result stays one plain field.
            if (i + 1 < text.size() && IsEscaped(Byte(text, i + 1))) continue;
            out += text[i];
            // The trail byte is copied unseen, because it can have the code of a backslash and
            // doubling it would damage the character.
            if (i + 1 < text.size()) out += text[++i];
            continue;
        }
        switch (b) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        // CR is dropped and LF alone carries the line break. UnescapeCSV writes CR LF for it, so
        // CR LF survives the round trip, while a lone LF comes back as CR LF.
        case '\r': break;
        case ' ': out += "\\s"; break;
        case '"': out += "\\q"; break;
        case ',': out += "\\c"; break;
        case '\\': out += "\\\\"; break;
        case '\0': out.append(text.substr(i + 1)); return out; // the rest stays as it is
        default: out += static_cast<char>(b); break;
        }
    }
    return out;
}

std::string UnescapeCSV(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char b = Byte(text, i);
        // Copying the whole character keeps a trail byte with the code of a backslash from being
        // taken as the start of an escape.
        if (IsLead(b)) {
            size_t len = platform::MbCharLen(text, i);
            out.append(text.substr(i, len));
            i += len;
            continue;
        }
        if (b != '\\') {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        if (++i == text.size()) break; // a backslash at the very end is dropped
        unsigned char e = Byte(text, i);
        switch (e) {
        case 'c': out += ','; ++i; break;
        case 'q': out += '"'; ++i; break;
        case 's': out += ' '; ++i; break;
        case 't': out += '\t'; ++i; break;
        case 'n': out += "\r\n"; ++i; break;
        default: {
            // Any other character stands for itself; a double-byte one is kept whole.
            size_t len = platform::MbCharLen(text, i);
            out.append(text.substr(i, len));
            i += len;
            break;
        }
        }
    }
    return out;
}

// Single bytes can be counted because the code of a quote lies below the trail-byte range. A
// doubled quote adds two and leaves the parity alone; empty text is balanced.
bool QuotesBalanced(std::string_view text)
{
    size_t quotes = 0;
    for (char c : text)
        if (c == '"') ++quotes;
    return quotes % 2 == 0;
}

// "12abc" gives 12, and "-" or " 5" gives 0 because reading stops at the first byte that is no
// digit. "4294967295" wraps to -1.
int32_t StrToIntLoose(std::string_view text)
{
    size_t p = 0;
    bool negative = !text.empty() && text[0] == '-';
    if (negative) ++p;
    uint32_t v = 0; // wraps around, as the 32-bit arithmetic does
    for (; p < text.size() && IsDigit(Byte(text, p)); ++p) v = v * 10 + static_cast<uint32_t>(text[p] - '0');
    if (negative) v = 0 - v;
    return static_cast<int32_t>(v);
}

int ParseDateNumbers(std::string_view text, std::string_view separators, std::array<int32_t, 3>& numbers)
{
    numbers = {0, 0, 0};
    std::array<uint32_t, 3> n{}; // wrapping accumulation
    size_t k = 0;
    for (char c : text) {
        unsigned char b = static_cast<unsigned char>(c);
        if (IsDigit(b)) {
            // The digits go to the number selected by k, and missing digits leave it at 0.
            // Unsigned arithmetic makes the wrap of a long run well defined.
            n[k] = n[k] * 10 + static_cast<uint32_t>(b - '0');
            continue;
        }
        if (b == 0 || separators.find(c) == std::string_view::npos) break;
        if (k == 2) break; // a separator after the third number just ends the reading
        ++k;
    }
    for (size_t i = 0; i < n.size(); ++i) numbers[i] = static_cast<int32_t>(n[i]);
    // The last number counts only when it is not zero, and a single number does not count:
    // "2024/5/6" gives 3, "5/6" gives 2, "5/" gives 1 and "20240506" gives 0.
    return k >= 1 && n[k] != 0 ? static_cast<int>(k) + 1 : static_cast<int>(k);
}

platform::TDateTime StrToDateLoose(std::string_view text)
{
    std::array<int32_t, 3> n{};
    switch (ParseDateNumbers(text, "./", n)) {
    // Two numbers are month and day. The year is taken from the clock at the time of the call, so
    // the same text can give another date next year.
    case 2: return SafeEncodeDate(platform::DecodeDate(platform::Now()).year, n[0], n[1]);
    case 3: return SafeEncodeDate(n[0], n[1], n[2]);
    default: return 0;
    }
}
