// KanjConv: byte loops for the Shift-JIS / EUC-JP / JIS conversions and code tests.
//
// The conversions size their output once and write through a raw pointer; runs of
// ASCII are copied eight bytes at a time. A lead byte (or EUC high byte) with nothing
// after it is copied as it stands.
#include "common/KanjConv.h"

#include "common/StrLibs.h"
#include "platform/Text.h"

#include <algorithm>
#include <iterator>
#include <cstring>

namespace {

constexpr size_t npos = std::string_view::npos;
constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kEucKana = 0x8E;  // EUC-JP: half-width katakana follows
constexpr unsigned char kEucExtra = 0x8F; // EUC-JP: a supplementary-set pair follows
constexpr uint16_t kGeta = 0x81AC;        // 〓, written for a character with no Shift-JIS form
constexpr uint64_t kHighBits = 0x8080808080808080ull;

constexpr std::string_view kEscKanji = "\x1B$B";
constexpr std::string_view kEscAscii = "\x1B(B";

// Length of the text up to its first NUL.
size_t TextLength(std::string_view text)
{
    if (text.empty()) return 0; // an empty view may hold no pointer at all
    const void* nul = std::memchr(text.data(), 0, text.size());
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - text.data()) : text.size();
}

const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }
unsigned char* Bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

constexpr bool IsHigh(unsigned char b) { return (b & 0x80) != 0; }
constexpr bool IsHalfKana(unsigned char b) { return b >= 0xA1 && b <= 0xDF; }

// Copies the run of bytes below 0x80 at s[i..n) to o; returns the new input position
// and moves o past what was written.
size_t CopyAscii(const unsigned char* s, size_t i, size_t n, unsigned char*& o)
{
    while (i + 8 <= n) {
        uint64_t v;
        std::memcpy(&v, s + i, 8);
        if (v & kHighBits) break;
        std::memcpy(o, &v, 8);
        o += 8;
        i += 8;
    }
    while (i < n && !IsHigh(s[i])) *o++ = s[i++];
    return i;
}

// Position of the next ESC at or after i; n when none.
size_t NextEscape(const unsigned char* s, size_t i, size_t n)
{
    const void* esc = std::memchr(s + i, kEsc, n - i);
    return esc ? static_cast<size_t>(static_cast<const unsigned char*>(esc) - s) : n;
}

void Put16(unsigned char*& o, uint16_t code)
{
    o[0] = static_cast<unsigned char>(code >> 8);
    o[1] = static_cast<unsigned char>(code);
    o += 2;
}

std::string Finish(std::string& out, const unsigned char* end)
{
    out.resize(static_cast<size_t>(end - Bytes(out)));
    return std::move(out);
}

// The mode that the escape at s[i] selects; Unknown for one that changes nothing.
// Kana: ESC ( I, JIS X 0201 katakana written as 0x21-0x5F.
enum class JisMode { Single, Double, Kana, Unknown };
JisMode EscapeMode(const unsigned char* s, size_t i, size_t n)
{
    if (i + 2 >= n) return JisMode::Unknown;
    const unsigned char a = s[i + 1], b = s[i + 2];
    if (a == '$' && (b == 'B' || b == '@')) return JisMode::Double;
    if (a == '(' && (b == 'B' || b == 'J')) return JisMode::Single;
    if (a == '(' && b == 'I') return JisMode::Kana;
    return JisMode::Unknown;
}

// Shift-JIS 0xF040-0xFCFC lie past JIS row 94: the user-defined codes and the IBM
// extensions. An IBM extension FA40-FC4B is written as the code of the same
// character in NEC's rows (13 and 89-92) or in row 2, as nkf does; every other
// code of that range as 〓.
constexpr uint16_t kIbmFirst = 0xFA40, kIbmLast = 0xFC4B;
constexpr uint16_t kIbmHead[] = {
    0xEEEF, 0xEEF0, 0xEEF1, 0xEEF2, 0xEEF3, 0xEEF4, 0xEEF5, 0xEEF6, 0xEEF7, 0xEEF8, // small roman numerals
    0x8754, 0x8755, 0x8756, 0x8757, 0x8758, 0x8759, 0x875A, 0x875B, 0x875C, 0x875D, // roman numerals
    0x81CA, 0xEEFA, 0xEEFB, 0xEEFC, 0x878A, 0x8782, 0x8784, 0x81E6,                 // ￢ ￤ ＇ ＂ ㈱ № ℡ ∵
};
constexpr uint16_t kNecSelectedFirst = 0xED40; // FA5C onwards: the same kanji in rows 89-92, in order
constexpr int kTrailsPerLead = 188;            // 0x40-0xFC without 0x7F

constexpr int TrailIndex(int trail) { return trail - 0x40 - (trail > 0x7F ? 1 : 0); }
constexpr int TrailOfIndex(int index) { return 0x40 + index + (index >= 0x3F ? 1 : 0); }

// The code to convert for a Shift-JIS double-byte code: itself within rows 1-94.
constexpr uint16_t InJisRows(uint16_t code)
{
    if (code < 0xF040) return code;
    const int trail = code & 0xFF;
    if (code < kIbmFirst || code > kIbmLast || trail < 0x40 || trail == 0x7F || trail > 0xFC) return kGeta;
    const int index = ((code >> 8) - 0xFA) * kTrailsPerLead + TrailIndex(trail);
    constexpr int kHead = static_cast<int>(std::size(kIbmHead));
    if (index < kHead) return kIbmHead[index];
    const int nec = TrailIndex(kNecSelectedFirst & 0xFF) + index - kHead;
    return static_cast<uint16_t>(((kNecSelectedFirst >> 8) + nec / kTrailsPerLead) << 8 | TrailOfIndex(nec % kTrailsPerLead));
}
static_assert(InJisRows(0xFA40) == 0xEEEF && InJisRows(0xFA5C) == 0xED40 && InJisRows(0xFAFC) == 0xEDE0);
static_assert(InJisRows(0xFB40) == 0xEDE1 && InJisRows(0xFA80) == 0xED63 && InJisRows(0xFC4B) == 0xEEEC && InJisRows(0xFC4C) == kGeta);
static_assert(InJisRows(0xF040) == kGeta && InJisRows(0xFA7F) == kGeta && InJisRows(0xEAA4) == 0xEAA4);

// sub occurs in text at a character boundary.
bool ContainsAtBoundary(std::string_view text, std::string_view sub)
{
    for (size_t i = 0; i + sub.size() <= text.size();) {
        if (text.compare(i, sub.size(), sub) == 0) return true;
        i += IsSJISLead(static_cast<unsigned char>(text[i])) ? 2 : 1;
    }
    return false;
}

} // namespace

std::string SJISToEUC(std::string_view text)
{
    const size_t n = TextLength(text);
    const unsigned char* s = Bytes(text);
    std::string out(2 * n, '\0');
    unsigned char* o = Bytes(out);
    size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (!IsHigh(b)) {
            i = CopyAscii(s, i, n, o);
        } else if (IsSJISLead(b) && i + 1 < n) {
            Put16(o, SJISToEUCChar(InJisRows(static_cast<uint16_t>(b << 8 | s[i + 1]))));
            i += 2;
        } else if (IsHalfKana(b)) {
            *o++ = kEucKana;
            *o++ = b;
            ++i;
        } else {
            *o++ = b;
            ++i;
        }
    }
    return Finish(out, o);
}

std::string SJISToJIS(std::string_view text)
{
    const size_t n = TextLength(text);
    const unsigned char* s = Bytes(text);
    // Each step writes at most 5 bytes (an escape and a pair); grow when near the end.
    constexpr size_t kStepMax = 8;
    std::string out(n + n / 2 + 16, '\0');
    size_t w = 0;
    bool inKanji = false;
    auto room = [&] {
        if (out.size() - w < kStepMax) out.resize(out.size() * 2);
        return Bytes(out) + w;
    };
    auto putEscape = [&](std::string_view esc) {
        std::memcpy(room(), esc.data(), esc.size());
        w += esc.size();
    };
    size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (IsSJISLead(b) && i + 1 < n) {
            if (!inKanji) putEscape(kEscKanji);
            inKanji = true;
            unsigned char* o = room();
            Put16(o, SJISToEUCChar(InJisRows(static_cast<uint16_t>(b << 8 | s[i + 1]))) & 0x7F7F);
            w += 2;
            i += 2;
            continue;
        }
        if (inKanji) putEscape(kEscAscii);
        inKanji = false;
        if (!IsHigh(b)) {
            // copy the ASCII run in one go, growing first if it might not fit
            size_t end = i;
            while (end < n && !IsHigh(s[end])) ++end;
            if (out.size() - w < end - i + kStepMax) out.resize(w + end - i + out.size());
            std::memcpy(Bytes(out) + w, s + i, end - i);
            w += end - i;
            i = end;
        } else {
            *room() = b;
            ++w;
            ++i;
        }
    }
    if (inKanji) putEscape(kEscAscii);
    out.resize(w);
    return out;
}

std::string EUCToSJIS(std::string_view text)
{
    const size_t n = TextLength(text);
    const unsigned char* s = Bytes(text);
    std::string out(n, '\0');
    unsigned char* o = Bytes(out);
    size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (!IsHigh(b)) {
            i = CopyAscii(s, i, n, o);
        } else if (i + 1 >= n) {
            *o++ = b;
            ++i;
        } else if (b == kEucKana) {
            *o++ = s[i + 1];
            i += 2;
        } else if (b == kEucExtra) {
            // A supplementary-set character is three bytes; all of it becomes one mark.
            Put16(o, kGeta);
            i += (i + 2 < n && IsHigh(s[i + 1]) && IsHigh(s[i + 2])) ? 3 : 2;
        } else {
            Put16(o, EUCToSJISChar(static_cast<uint16_t>(b << 8 | s[i + 1])));
            i += 2;
        }
    }
    return Finish(out, o);
}

std::string JISToSJIS(std::string_view text)
{
    const size_t n = TextLength(text);
    const unsigned char* s = Bytes(text);
    std::string out(n, '\0');
    unsigned char* o = Bytes(out);
    JisMode mode = JisMode::Single;
    size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        const bool inKanji = mode == JisMode::Double;
        if (b == kEsc) {
            const JisMode next = EscapeMode(s, i, n);
            if (next != JisMode::Unknown) mode = next;
            i += std::min<size_t>(3, n - i);
        } else if (mode == JisMode::Kana) {
            // half-width katakana as their Shift-JIS bytes; other bytes as they are
            *o++ = b >= 0x21 && b <= 0x5F ? static_cast<unsigned char>(b + 0x80) : b;
            ++i;
        } else if (!inKanji) {
            const size_t end = NextEscape(s, i, n);
            std::memcpy(o, s + i, end - i);
            o += end - i;
            i = end;
        } else if (i + 1 < n && s[i + 1] != kEsc) {
            Put16(o, EUCToSJISChar(static_cast<uint16_t>(b << 8 | s[i + 1])));
            i += 2;
        } else {
            // an odd byte before the end or an escape is copied; the escape still counts
            *o++ = b;
            ++i;
        }
    }
    return Finish(out, o);
}

namespace {

// Scans for pairs: a byte that starts one must be followed by a byte that may end one.
// Returns found when at least one pair occurred and none was broken, else 0.
template <typename Starts, typename Ends>
int DetectPairs(std::string_view text, Starts starts, Ends ends, int found)
{
    const size_t n = TextLength(text);
    const unsigned char* s = Bytes(text);
    bool seen = false;
    for (size_t i = 0; i < n;) {
        if (!starts(s[i])) {
            ++i;
            continue;
        }
        if (i + 1 >= n || !ends(s[i + 1])) return 0;
        seen = true;
        i += 2;
    }
    return seen ? found : 0;
}

} // namespace

int DetectSJIS(std::string_view text)
{
    return DetectPairs(text, IsSJISLead, IsSJISTrail, kDetectSJIS);
}

int DetectEUC(std::string_view text)
{
    return DetectPairs(text, IsHigh, IsHigh, kDetectEUC);
}

int DetectJIS(std::string_view text)
{
    const size_t n = TextLength(text);
    const unsigned char* s = Bytes(text);
    bool seen = false;
    for (size_t i = 0; i < n;) {
        if (s[i] != kEsc) {
            ++i;
            continue;
        }
        const JisMode mode = EscapeMode(s, i, n);
        if (mode != JisMode::Single && mode != JisMode::Double) return 0;
        seen = true;
        i += 3;
    }
    return seen ? kDetectJIS : 0;
}

namespace {

// What follows the page's first <META HTTP-EQUIV="CONTENT-TYPE" up to its ">", trimmed
// and upper-cased; empty when there is none. The tag is matched without regard to
// case: its bytes are all ASCII, and "<" is never a trail byte, so each place found
// is at a character boundary.
std::string MetaContentType(std::string_view page)
{
    constexpr std::string_view kMark = "<META HTTP-EQUIV=\"CONTENT-TYPE\"";
    auto upperIs = [](char c, char upper) { return c == upper || (c >= 'a' && c <= 'z' && c - 32 == upper); };
    for (size_t at = page.find('<'); at != npos && at + kMark.size() <= page.size(); at = page.find('<', at + 1)) {
        size_t k = 1;
        while (k < kMark.size() && upperIs(page[at + k], kMark[k])) ++k;
        if (k < kMark.size()) continue;
        return platform::UpperCase(ExtractBetween(page.substr(at + kMark.size()), "", ">"));
    }
    return {};
}

} // namespace

std::string ConvertPageToSJIS(std::string_view html)
{
    const std::string_view page = html.substr(0, TextLength(html));
    const std::string meta = MetaContentType(page);
    const std::string charset = ExtractBetween(meta, "CHARSET=", "\"");

    int kind;
    if (ContainsAtBoundary(charset, "EUC"))
        kind = kDetectEUC;
    else if (ContainsAtBoundary(charset, "SJIS") || ContainsAtBoundary(charset, "SHIFT_"))
        kind = kDetectJIS;
    else
        kind = DetectSJIS(page) | DetectEUC(page) | DetectJIS(page);

    if (kind == kDetectEUC) return EUCToSJIS(page);
    if (kind & kDetectJIS) return JISToSJIS(page);
    return std::string(html);
}
