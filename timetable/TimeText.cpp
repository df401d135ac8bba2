// Shift-JIS text scans shared by the timetable model.
#include "timetable/TimeText.h"

#include "platform/Text.h"

#include <unicode/ucol.h>

#include <vector>

namespace timetext {

// Walks from the start of s even when from is larger, because only a scan from a known boundary
// can tell a Shift-JIS lead byte from a trail byte. A from inside a character moves on to the next
// one.
size_t Find(std::string_view s, std::string_view sub, size_t from)
{
    // An empty sub matches at from itself, without the boundary check, as long as from lies within
    // s.
    if (sub.empty()) return from <= s.size() ? from : npos;
    for (size_t i = 0; i < s.size(); i += CharLen(s, i)) {
        if (i < from) continue;
        if (s.compare(i, sub.size(), sub) == 0) return i;
    }
    return npos;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to)
{
    if (from.empty()) return std::string(s);
    std::string out;
    for (size_t i = 0; i < s.size();) {
        // The scan resumes behind the match in s, so text put in by to is not searched again.
        if (s.compare(i, from.size(), from) == 0) {
            out += to;
            i += from.size();
            continue;
        }
        size_t n = CharLen(s, i);
        out.append(s.substr(i, n));
        i += n;
    }
    return out;
}

// One pass only: a word that forms when the parts around a removed one join up stays in the
// result.
std::string RemoveAllText(std::string_view s, std::string_view word)
{
    if (word.empty()) return std::string(s);
    std::string out;
    for (size_t i = 0; i < s.size();) {
        if (s.size() - i >= word.size() && platform::SameText(s.substr(i, word.size()), word)) {
            i += word.size();
            continue;
        }
        size_t n = CharLen(s, i);
        out.append(s.substr(i, n));
        i += n;
    }
    return out;
}

std::string Trim(std::string_view s)
{
    // Cutting bytewise is sound here, since Shift-JIS trail bytes start at 0x40 and so cannot be
    // taken for blanks.
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return std::string(s.substr(b, e - b));
}

std::string FirstMbChar(std::string_view s)
{
    for (size_t i = 0; i < s.size(); i += CharLen(s, i))
        if (CharLen(s, i) == 2) return std::string(s.substr(i, 2));
    return {};
}

std::string CollationKey(std::string_view s)
{
    UCollator* c = platform::LocaleCollator();
    if (!c) return std::string(s);
    const std::u16string text = platform::SjisToUtf16(s);
    const auto* src = reinterpret_cast<const UChar*>(text.data());
    const auto len = static_cast<int32_t>(text.size());
    // A first guess at the size. ucol_getSortKey returns the length it needs, closing zero
    // included, even when the buffer is too small, so one retry suffices.
    std::vector<uint8_t> key(text.size() * 4 + 16);
    int32_t need = ucol_getSortKey(c, src, len, key.data(), static_cast<int32_t>(key.size()));
    if (need > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<size_t>(need));
        need = ucol_getSortKey(c, src, len, key.data(), need);
    }
    // Without the closing zero byte.
    return need > 1 ? std::string(reinterpret_cast<const char*>(key.data()), static_cast<size_t>(need) - 1) : std::string();
}

std::string Between(std::string_view s, std::string_view open, std::string_view close)
{
    size_t p = Find(s, open);
    if (p == npos) return {};
    size_t start = p + open.size();
    // Searching from start lets open and close be the same text.
    size_t e = Find(s, close, start);
    return Trim(s.substr(start, e == npos ? npos : e - start));
}

} // namespace timetext
