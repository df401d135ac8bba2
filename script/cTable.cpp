// cTable: the colour-name table and its text forms.
#include "script/cTable.h"

#include "platform/Files.h"
#include "platform/Text.h"

#include <cstdio>
#include <optional>

namespace {

// Blanks and control characters at both ends; never a trail byte (those are >= 0x40).
std::string_view Trim(std::string_view s)
{
    // Without the cast, a lead byte could be negative as char and be cut off as a control code.
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

// Upper-cased and cut to kNameMax bytes, never inside a double-byte character.
std::string NameKey(std::string_view s)
{
    size_t end = 0;
    while (end < s.size()) {
        const size_t n = platform::MbCharLen(s, end);
        // A double-byte character starting at offset 19 would end at 21, so the key stops at 19
        // bytes.
        if (end + n > TColorList::kNameMax)
            break;
        end += n;
    }
    // LoadFromFile and SetName both build their keys here, which lets look-ups compare plain
    // strings; names that agree up to the cut share one key.
    return platform::UpperCase(s.substr(0, end));
}

// A 32-bit hexadecimal number without prefix, or nothing.
std::optional<int32_t> ParseHex(std::string_view s)
{
    if (s.empty())
        return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return std::nullopt;
        v = v * 16 + static_cast<uint64_t>(d);
        // Checked after each digit, so v never outgrows 64 bits. The limit is on the value, not
        // the length: "0000000001" passes, "100000000" does not, and "FFFFFFFF" becomes -1.
        if (v > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// fmt must take exactly three unsigned numbers; longer output is cut to the buffer.
std::string Format(const char* fmt, unsigned a, unsigned b, unsigned c)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}

} // namespace

std::vector<int> TColorList::LoadFromFile(std::string_view FileName)
{
    entries_.clear();
    std::vector<int> bad;
    const auto bytes = platform::ReadWholeFile(FileName);
    // An unread file gives the same empty list as a file without bad values, but leaves no
    // entries.
    if (!bytes)
        return bad;
    // The views below point into bytes; only the names copied by NameKey outlive this call.
    std::string_view rest = *bytes;
    // Skipped lines count too, so the reported numbers match the file's own lines.
    for (int number = 1; !rest.empty(); ++number) {
        const size_t eol = rest.find_first_of("\r\n");
        std::string_view line = rest.substr(0, eol);
        if (eol == std::string_view::npos)
            rest = {};
        else // CR LF, a lone CR or a lone LF ends a line
            rest = rest.substr(eol + (rest[eol] == '\r' && eol + 1 < rest.size() && rest[eol + 1] == '\n' ? 2 : 1));
        // This also strips a leading TAB, so a line with only a TAB and FF8000 counts as one
        // without a value.
        line = Trim(line);
        if (line.empty())
            continue;
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) {
            continue; // no value
        }
        const std::string_view value = Trim(line.substr(tab + 1));
        if (value.empty())
            continue;
        const auto v = ParseHex(value);
        if (!v) {
            bad.push_back(number);
            continue;
        }
        entries_.push_back({NameKey(line.substr(0, tab)), *v});
    }
    return bad;
}

void TColorList::SetColor(std::string_view Text)
{
    Name = "Unknown";
    Value = 0;
    if (Text.empty())
        return;
    unsigned part[3] = {0, 0, 0};
    size_t k = 0;
    for (char c : Text) {
        if (c >= '0' && c <= '9') {
            // Reducing at each digit gives the whole number modulo 256 and cannot overflow: "300"
            // gives 44.
            part[k] = (part[k] * 10 + static_cast<unsigned>(c - '0')) % 256;
        } else if (c == ',' && k < 2) {
            ++k;
        } else {
            // Any other character, even a blank or a third comma, makes the whole text a name:
            // "255, 128, 0" is looked up, not split.
            SetName(Text);
            return;
        }
    }
    // Parts not given stay 0, so "255" alone is 0xFF0000.
    SetValue(static_cast<int32_t>(part[0] * 65536 + part[1] * 256 + part[2]));
}

void TColorList::SetValue(int32_t V)
{
    Value = V;
    // When several entries share a value, the first in file order gives the name.
    for (const TColorRec& e : entries_) {
        if (e.value == V) {
            Name = e.name;
            return;
        }
    }
    char buf[16];
    // At least four digits, more when needed: 255 gives "0x00FF", 0xFF8000 gives "0xFF8000".
    std::snprintf(buf, sizeof buf, "0x%4.4X", static_cast<unsigned>(V));
    Name = buf;
}

void TColorList::SetName(std::string_view N)
{
    Name = NameKey(N);
    // An unknown name stays in Name with the value 0, the same value as black.
    Value = 0;
    for (const TColorRec& e : entries_) {
        if (e.name == Name) {
            Value = e.value;
            return;
        }
    }
}

void TColorList::GetText(int Form, std::string& S) const
{
    const auto v = static_cast<uint32_t>(Value);
    // Bits above the low 24 are left out of forms 1 to 4, though SetValue compares all 32.
    const unsigned r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
    switch (Form) {
    case 0: S = Name; break;
    case 1: S = Format("%u,%u,%u", r, g, b); break;
    case 2: S = Format("%u:%u:%u", r, g, b); break;
    // Fixed widths replace separators: 0xFF8000 gives "255128000" here and "FF8000" in form 4.
    case 3: S = Format("%3.3u%3.3u%3.3u", r, g, b); break;
    case 4: S = Format("%2.2X%2.2X%2.2X", r, g, b); break;
    default: S.clear(); break;
    }
}

TColorList& ColorList()
{
    // Built on the first call; all callers share its entries and its current colour.
    static TColorList table;
    return table;
}
