// StrLibs: list classes, Shift-JIS text routines and the Unix-seconds date routines.
#include "common/StrLibs.h"

#include "common/RegExpr.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Gathers Shift-JIS text helpers, file lists, an integer stack, a string sort and date
// conversions. Text routines that must respect double-byte characters advance by CharLen from a
// known boundary, since a byte alone does not tell whether it is a trail byte; FindBytes and
// StrBeginsText compare plain bytes. Listings go through the path helpers into TFileList, whose
// Directory is the base for later lookups. Sorting moves a vector of keys in step with the items.
// The date routines count seconds in Japan time and use 0 for no date.
constexpr bool IsLead(unsigned char b) { return platform::IsMbLead(b); }
constexpr unsigned char Byte(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }
// Length of the character at s[i]: a lead byte takes its trail, but never past the end.
constexpr auto CharLen = platform::MbCharLen;

// Folder separators of a program path. "/" counts too: the program folder comes from
// the platform with "/" separators.
constexpr bool IsPathSep(unsigned char b) { return b == '\\' || b == ':' || b == '/'; }

// Position of the last separator at a character boundary; npos when none.
size_t LastPathSep(std::string_view path)
{
    // The scan runs forward and remembers the latest hit, because going backward a trail byte with
    // the code of a backslash would look like a separator.
    size_t cut = std::string_view::npos;
    for (size_t i = 0; i < path.size(); i += CharLen(path, i))
        if (!IsLead(Byte(path, i)) && IsPathSep(Byte(path, i))) cut = i;
    return cut;
}

// Keeps the separator, so a file name can be appended directly. Without a separator the result is
// empty, which ReadDir takes as nothing to list.
std::string FolderPart(std::string_view path)
{
    size_t cut = LastPathSep(path);
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

constexpr bool IsCtlOrBlank(unsigned char b) { return b <= 32; }

// Trimming the end byte by byte cannot cut a character in half, because codes up to 32 are not
// trail bytes. The result is a view into s and lives no longer than its text.
std::string_view TrimCtl(std::string_view s)
{
    while (!s.empty() && IsCtlOrBlank(Byte(s, 0))) s.remove_prefix(1);
    while (!s.empty() && IsCtlOrBlank(Byte(s, s.size() - 1))) s.remove_suffix(1);
    return s;
}

// Case-sensitive search that tries only character boundaries from `from` on.
size_t FindAtBoundary(std::string_view text, std::string_view mark, size_t from)
{
    if (mark.empty()) return from <= text.size() ? from : std::string_view::npos;
    // A byte that is never a trail byte is never stepped over: every place holding it
    // is a boundary, and a plain search finds the same place.
    if (!platform::IsMbTrail(Byte(mark, 0))) return text.find(mark, from);
    // The mark starts with a byte that could also be a trail byte, so a plain search might match
    // in the middle of a character. The caller must pass a boundary in from, as the stepping
    // starts there.
    for (size_t i = from; i + mark.size() <= text.size(); i += CharLen(text, i))
        if (text[i] == mark[0] && text.compare(i, mark.size(), mark) == 0) return i;
    return std::string_view::npos;
}

// The two bytes may differ in bit 0x20 and nowhere else, as 'A' (0x41) and 'a' (0x61) do.
constexpr bool FoldEqual(unsigned char a, unsigned char b) { return (a ^ b) == 0 || (a ^ b) == 0x20; }

constexpr bool IsDigit(unsigned char b) { return b >= '0' && b <= '9'; }

size_t DigitRunEnd(std::string_view s, size_t i)
{
    while (i < s.size() && IsDigit(Byte(s, i))) ++i;
    return i;
}

// The strict conversion of a run of decimal digits; fails when it does not fit 32 bits.
int32_t DigitsToInt(std::string_view digits)
{
    int64_t v = 0;
    for (char c : digits) {
        v = v * 10 + (c - '0');
        // Testing after each digit stops a long run before the 64-bit value could overflow. Empty
        // input skips the loop and gives 0.
        if (v > std::numeric_limits<int32_t>::max()) {
            static const std::string kNotInteger = platform::SJ("' は整数ではありません");
            throw platform::EConvertError("'" + std::string(digits) + kNotInteger);
        }
    }
    return static_cast<int32_t>(v);
}

constexpr std::array<std::string_view, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr uint32_t kSecondsPerDay = 86400;
constexpr uint32_t kJapanOffset = 9 * 3600;

// One blank-separated token of an RFC 822 date: skip codes 1-32, then the run above 32.
std::string_view NextToken(std::string_view s, size_t& p)
{
    while (p < s.size() && Byte(s, p) >= 1 && Byte(s, p) <= 32) ++p;
    // p is left behind the token, so repeated calls read one token after the other; at the end of
    // the text the token is empty.
    size_t start = p;
    while (p < s.size() && Byte(s, p) > 32) ++p;
    return s.substr(start, p - start);
}

// Walks folder (ending in a backslash); chain holds the real paths of the folders above,
// so that a link back up the tree is not followed.
void WalkTree(TFileList& list, const std::string& folder, std::string_view pattern, bool recursive,
              TRegMatcher& matcher, std::vector<std::filesystem::path>& chain)
{
    std::error_code ec;
    // Resolving the folder to its real path makes a link and its target compare equal. When that
    // fails, the folder is still listed, but without an entry in the chain.
    auto real = std::filesystem::weakly_canonical(platform::ToLocalPath(folder), ec);
    if (!ec) {
        // The chain holds just the folders above this one, so a link to a parent ends here, while
        // a folder reached through two separate branches is listed in both.
        if (std::find(chain.begin(), chain.end(), real) != chain.end()) return;
        chain.push_back(real);
    }
    constexpr unsigned kSkipped = platform::faHidden | platform::faSysFile | platform::faVolumeID;
    for (const platform::DirEntry& e : platform::ListDirectory(folder + "*.*", platform::faAnyFile)) {
        if (e.name == "." || e.name == "..") continue;
        // Folders are handled before the attribute filter below, so a hidden folder is still
        // entered when recursive is set. The pattern is not applied to folder names.
        if (e.attr & platform::faDirectory) {
            if (recursive) WalkTree(list, folder + e.name + "\\", pattern, recursive, matcher, chain);
            continue;
        }
        if ((e.attr & kSkipped) == 0 && matcher.MatchText(e.name, pattern)) list.Add(folder + e.name);
    }
    // Must mirror the push above, or a sibling folder would find this one in its chain.
    if (!ec) chain.pop_back();
}

} // namespace

// ---- TFileList

void TFileList::ReadDir(std::string_view mask)
{
    Clear();
    // Kept even when nothing matches, since GetFileItem puts it in front of bare names. A mask
    // without a folder part leaves the list empty.
    Directory = FolderPart(mask);
    if (Directory.empty()) return;
    constexpr unsigned kSkipped = platform::faHidden | platform::faSysFile | platform::faVolumeID | platform::faDirectory;
    for (const platform::DirEntry& e : platform::ListDirectory(mask, platform::faAnyFile))
        if ((e.attr & kSkipped) == 0) Add(Directory + e.name);
}

void TFileList::ReadTree(std::string_view pattern, std::string_view directory, bool recursive)
{
    Clear();
    // WalkTree joins names directly to the folder, so the separator has to be there. An empty
    // directory stays empty and leaves the list empty.
    Directory = AddBackslash(directory);
    if (Directory.empty()) return;
    // An own matcher: listing leaves the captures of the shared one alone.
    TRegMatcher matcher;
    std::vector<std::filesystem::path> chain;
    WalkTree(*this, Directory, pattern, recursive, matcher, chain);
}

// For the item "C:\data\a.txt", mode 0 gives "a.txt" and other modes give the full path. Mode 1
// differs for an item without a separator, which gets Directory in front.
std::string TFileList::GetFileItem(int index, int mode) const
{
    const std::string& item = Get(index);
    size_t cut = LastPathSep(item);
    switch (mode) {
    case 0: return cut == std::string::npos ? item : item.substr(cut + 1);
    case 1: return cut == std::string::npos ? Directory + item : item;
    default: return item;
    }
}

std::string TFileList::GetNameList() const
{
    std::string out;
    for (int i = 0; i < Count(); ++i) {
        out += GetFileItem(i, 0);
        out += ',';
    }
    return out;
}

// ---- TIntStack

int TIntStack::Push(int32_t value)
{
    // New values go to the back, where Pop takes them, while Shift takes from the front. The
    // result is the index of the new value.
    items_.push_back(value);
    return Count() - 1;
}

int32_t TIntStack::Pop()
{
    // An empty stack gives -1, which looks the same as a stored -1; a caller that stores negative
    // values has to check Count first.
    if (items_.empty()) return -1;
    int32_t v = items_.back();
    items_.pop_back();
    return v;
}

int32_t TIntStack::Shift()
{
    if (items_.empty()) return -1;
    int32_t v = items_.front();
    // Removing the front moves the remaining values down, so their indexes drop by one and the
    // cost grows with the length.
    items_.erase(items_.begin());
    return v;
}

int64_t TIntStack::GetItem(int index) const
{
    // Reading outside the range gives 0, and SetItem ignores such an index instead of growing the
    // list.
    if (index < 0 || index >= Count()) return 0;
    return items_[static_cast<size_t>(index)];
}

void TIntStack::SetItem(int index, int32_t value)
{
    if (index < 0 || index >= Count()) return;
    items_[static_cast<size_t>(index)] = value;
}

// Comparing in 64 bits keeps a value beyond the 32-bit range from matching through its low bits:
// 4294967297 does not find 1.
int IndexOfInt64(std::span<const int32_t> list, int64_t value)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (static_cast<int64_t>(list[i]) == value) return static_cast<int>(i);
    return -1;
}

// ---- Sorting

namespace {

struct QuickSorter {
    std::vector<std::string>& items;
    std::vector<std::string>& keys;
    int (*compare)(std::string_view, std::string_view);
    bool descending;

    int Cmp(const std::string& a, const std::string& b) const
    {
        int r = compare(a, b);
        return descending ? -r : r;
    }

    void Sort(int l, int r)
    {
        while (l < r) {
            // The pivot is copied because the swaps below move the keys, and a reference would
            // start to name another value. Both ends of l to r are inclusive.
            const std::string pivot = keys[static_cast<size_t>((l + r) / 2)];
            int i = l, j = r;
            do {
                // The bounds only matter for a comparison that contradicts itself.
                while (i < r && Cmp(keys[static_cast<size_t>(i)], pivot) < 0) ++i;
                while (j > l && Cmp(keys[static_cast<size_t>(j)], pivot) > 0) --j;
                // Keys equal to the pivot are swapped as well, so equal items can change order.
                // Stepping both indexes after a swap guarantees progress; when the loop ends, l to
                // j and i to r are left to sort.
                if (i <= j) {
                    std::swap(items[static_cast<size_t>(i)], items[static_cast<size_t>(j)]);
                    std::swap(keys[static_cast<size_t>(i)], keys[static_cast<size_t>(j)]);
                    ++i;
                    --j;
                }
            } while (i <= j);
            // Recurse into the smaller part, loop on the larger: same order, bounded depth.
            if (j - l < r - i) {
                if (l < j) Sort(l, j);
                l = i;
            } else {
                if (i < r) Sort(i, r);
                r = j;
            }
        }
    }
};

} // namespace

void QuickSortStrings(std::vector<std::string>& items, std::vector<std::string>& keys,
                      int (*compare)(std::string_view, std::string_view), bool descending)
{
    // keys[n] must belong to items[n]. Lists of different length are left untouched, as the swaps
    // would otherwise index past the shorter one.
    if (items.empty() || keys.size() != items.size()) return;
    QuickSorter{items, keys, compare, descending}.Sort(0, static_cast<int>(items.size()) - 1);
}

void TTextString::SortText(bool descending)
{
    std::vector<std::string> keys;
    keys.reserve(Items().size());
    // Upper-casing goes into the keys alone, so the order ignores case while the items keep their
    // spelling.
    for (const std::string& s : Items()) keys.push_back(platform::LocaleSortKey(platform::UpperCase(s)));
    QuickSortStrings(Items(), keys, platform::CompareExact, descending);
}

// ---- Text routines

uint64_t StrHash64(std::string_view s)
{
    // The hash covers the text up to the first NUL, so text behind it makes no difference.
    if (auto nul = s.find('\0'); nul != std::string_view::npos) s = s.substr(0, nul);
    if (s.empty()) return 0;
    uint64_t h = Byte(s, 0);
    // Each step shifts left by one, feeds bit 58 back into bit 0 and mixes in the next byte. For
    // "AB", 0x41 becomes 0x82, then 0xC0 after the XOR with 0x42, and the final shift by four
    // gives 0xC00. Byte order therefore matters, and the low four bits of the result are zero.
    for (size_t i = 1; i < s.size(); ++i) h = ((h << 1) | ((h >> 58) & 1)) ^ Byte(s, i);
    return h << 4;
}

std::string FormatThousands(int32_t value)
{
    // Widened first, because the smallest 32-bit value has no positive counterpart in 32 bits.
    int64_t v = value;
    bool negative = v < 0;
    if (negative) v = -v;
    std::string digits = std::to_string(v);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the number of digits left is a multiple of three: 1234567 gets one at
        // i = 1 and i = 4, giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

// Compares byte by byte with FoldEqual, trail bytes included. An empty prefix matches.
bool StrBeginsText(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (!FoldEqual(Byte(s, i), Byte(prefix, i))) return false;
    return true;
}

// Places are sifted 16 at a time by sub's first and last bytes; only a place
// holding both is compared whole.
size_t FindBytes(std::string_view text, std::string_view sub, size_t from)
{
    const size_t n = sub.size();
    // from is checked first, so the unsigned subtraction behind it cannot wrap. An empty sub is
    // then found at from itself.
    if (from > text.size() || text.size() - from < n) return std::string_view::npos;
    if (n == 0) return from;
    const char* const base = text.data();
    const char* at = base + from;
    const char* const last = base + (text.size() - n); // the last place a match may start
    const char first = sub[0], lastByte = sub[n - 1];
    if (n == 1) {
        const void* f = std::memchr(at, first, static_cast<size_t>(last - at) + 1);
        return f ? static_cast<size_t>(static_cast<const char*>(f) - base) : std::string_view::npos;
    }
    // The bytes between the first and the last, a short run compared in place.
    auto middleMatches = [&](const char* p) {
        if (n > 18) return std::memcmp(p + 1, sub.data() + 1, n - 2) == 0;
        for (size_t k = 1; k + 1 < n; ++k)
            if (p[k] != sub[k]) return false;
        return true;
    };
#if defined(__SSE2__)
    // 16 places at a time while their last bytes stay inside the text.
    const __m128i firsts = _mm_set1_epi8(first), lasts = _mm_set1_epi8(lastByte);
    // With at least 15 places left up to last, the tail load at + n - 1 ends at or before the
    // final byte of the text, so neither load reads past it.
    for (; last - at >= 15; at += 16) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + n - 1));
        auto bits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(head, firsts), _mm_cmpeq_epi8(tail, lasts))));
        // The lowest set bit is the earliest place, so taking bits from the low end returns the
        // first match. bits &= bits - 1 clears the one just tried.
        for (; bits != 0; bits &= bits - 1) {
            const char* p = at + std::countr_zero(bits);
            if (middleMatches(p)) return static_cast<size_t>(p - base);
        }
    }
#endif
    // Handles the places the 16-byte steps left over, or the whole range without SSE2. A place
    // that fails the check is passed by the loop's ++at.
    for (; at <= last; ++at) {
        const void* f = std::memchr(at, first, static_cast<size_t>(last - at) + 1);
        if (!f) return std::string_view::npos;
        at = static_cast<const char*>(f);
        if (at[n - 1] == lastByte && middleMatches(at)) return static_cast<size_t>(at - base);
    }
    return std::string_view::npos;
}

// Tries character boundaries only, so a match cannot begin on a trail byte. The position is a byte
// offset, and an empty sub is found at 0.
size_t StrPosText(std::string_view s, std::string_view sub)
{
    for (size_t i = 0; i + sub.size() <= s.size(); i += CharLen(s, i)) {
        if (StrBeginsText(s.substr(i), sub)) return i;
        if (i == s.size()) break;
    }
    return std::string_view::npos;
}

int IndexOfTextPrefix(std::string_view s, std::span<const std::string_view> table, int high)
{
    // high is the last index to try, not a count, and is capped to the table. The first hit wins,
    // so a longer prefix has to stand before a shorter one that it begins with.
    int last = std::min(high, static_cast<int>(table.size()) - 1);
    for (int i = 0; i <= last; ++i)
        if (StrBeginsText(s, table[static_cast<size_t>(i)])) return i;
    return -1;
}

// An empty mark stands for the start or the end of the text, while a mark that is given but not
// found makes the result empty. The end mark is searched behind the start mark: "<b> x </b>" with
// "<b>" and "</b>" gives "x".
std::string ExtractBetween(std::string_view text, std::string_view startMark, std::string_view endMark)
{
    size_t start = 0;
    if (!startMark.empty()) {
        size_t at = FindAtBoundary(text, startMark, 0);
        if (at == std::string_view::npos) return {};
        start = at + startMark.size();
    }
    size_t end = text.size();
    if (!endMark.empty()) {
        end = FindAtBoundary(text, endMark, start);
        if (end == std::string_view::npos) return {};
    }
    return std::string(TrimCtl(text.substr(start, end - start)));
}

std::string LeftSummary(std::string_view text, int n)
{
    size_t i = 0;
    // n counts bytes, but a character that has begun is kept whole: n = 3 on double-byte text
    // takes two characters, 4 bytes.
    while (i < text.size() && n > 0) {
        size_t len = CharLen(text, i);
        i += len;
        n -= static_cast<int>(len);
    }
    std::string_view cut = text.substr(0, i);
    static constexpr std::string_view kPilcrow = "\x81\xF7";
    std::string out;
    for (size_t k = 0; k < cut.size();) {
        // Line breaks become a visible two-byte mark, so the summary stays on one line. If the cut
        // fell between CR and LF, the CR left at the end is removed by the final trim.
        if (cut[k] == '\r' && k + 1 < cut.size() && cut[k + 1] == '\n') {
            out += kPilcrow;
            k += 2;
            continue;
        }
        size_t len = CharLen(cut, k);
        out.append(cut.substr(k, len));
        k += len;
    }
    return std::string(TrimCtl(out));
}

std::string TrimMB(std::string_view text) { return std::string(TrimMBView(text)); }

std::string_view TrimMBView(std::string_view text)
{
    // Length of a blank at i (TAB, LF, CR, blank, full-width blank), 0 for none.
    auto blankAt = [&](size_t i) -> size_t {
        unsigned char b = Byte(text, i);
        if (b == '\t' || b == '\n' || b == '\r' || b == ' ') return 1;
        if (b == 0x81 && i + 1 < text.size() && Byte(text, i + 1) == 0x40) return 2;
        return 0;
    };
    size_t start = 0;
    while (start < text.size()) {
        size_t len = blankAt(start);
        if (len == 0) break;
        start += len;
    }
    // The end is found by scanning forward and noting the end of the last non-blank character.
    // From behind, the bytes 0x82 0x81 0x40 would seem to end in a full-width blank, although they
    // are one double-byte character and "@". All-blank text leaves end equal to start, an empty
    // view.
    size_t end = start;
    for (size_t i = start; i < text.size();) {
        if (size_t len = blankAt(i)) {
            i += len;
            continue;
        }
        i += CharLen(text, i);
        end = i;
    }
    return text.substr(start, end - start);
}

std::string AddBackslash(std::string_view path)
{
    if (path.empty()) return {};
    size_t last = 0;
    // last ends up as the start of the final character, so a trail byte with the code of a
    // backslash is not taken for a separator. A path already ending in "/" stays as it is, and
    // "C:" becomes "C:\".
    for (size_t i = 0; i < path.size(); i += CharLen(path, i)) last = i;
    unsigned char b = Byte(path, last);
    if (!IsLead(b) && (b == '\\' || b == '/')) return std::string(path);
    return std::string(path) + "\\";
}

// ---- Dates

TUnixTime DateTimeToUnix(TDateTime dt)
{
    // 0 means no date on both sides, so it is passed through instead of being converted to a time
    // before 1970.
    if (dt == 0.0) return 0;
    // Rounded to the nearest second; floor keeps that true before 1970 too.
    double s = std::floor((dt - platform::kUnixEpochDays) * kSecondsPerDay + 0.5);
    if (!std::isfinite(s)) return 0;
    // Reduce modulo 2^32: the value wraps as an unsigned 32-bit count.
    constexpr double kWrap = 4294967296.0;
    // fmod keeps the sign of its argument, so a time before 1970 is lifted into the unsigned
    // range: one second before the epoch gives 4294967295.
    s = std::fmod(s, kWrap);
    if (s < 0) s += kWrap;
    return static_cast<TUnixTime>(s);
}

TDateTime UnixToDateTime(TUnixTime seconds)
{
    if (seconds == 0) return 0.0;
    return static_cast<double>(seconds) / kSecondsPerDay + platform::kUnixEpochDays;
}

TDateTime SafeEncodeDate(int year, int month, int day)
{
    // A year above the range becomes 2000, not the nearest limit, while one below becomes 1900. A
    // month or day out of range becomes 1. A day of 31 is passed on for every month, so EncodeDate
    // still decides about short months.
    if (year < 1900) year = 1900;
    if (year > 2100) year = 2000;
    if (month < 1 || month > 12) month = 1;
    if (day < 1 || day > 31) day = 1;
    return platform::EncodeDate(year, month, day);
}

TDateTime SafeEncodeTime(int hour, int minute, int second)
{
    if (hour < 0 || hour > 23) hour = 0;
    if (minute < 0 || minute > 59) minute = 0;
    if (second < 0 || second > 59) second = 0;
    return platform::EncodeTime(hour, minute, second, 0);
}

std::string UnixToRFC822(TUnixTime seconds)
{
    TDateTime dt = UnixToDateTime(seconds);
    platform::DateParts d = platform::DecodeDate(dt);
    platform::TimeParts t = platform::DecodeTime(dt);
    std::string_view day = kDayNames[static_cast<size_t>(platform::DayOfWeek(dt) - 1)];
    std::string_view month = kMonthNames[static_cast<size_t>(d.month - 1)];
    char buf[64];
    // The fixed "+0900" needs no shift of the time, because the seconds already count Japan time;
    // RFC822ToUnix adds the matching offset when reading.
    std::snprintf(buf, sizeof buf, "%.3s, %d %.3s %d %2.2d:%2.2d:%2.2d +0900", day.data(), d.day, month.data(), d.year,
                  t.hour, t.minute, t.second);
    return buf;
}

TUnixTime RFC822ToUnix(std::string_view text)
{
    if (auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    // The weekday is skipped only when a comma comes before any line break; otherwise reading
    // starts at the beginning of the text.
    size_t p = text.find_first_of("\n\r,");
    p = p != std::string_view::npos && text[p] == ',' ? p + 1 : 0;
    while (p < text.size() && text[p] == ' ') ++p;

    size_t dayEnd = DigitRunEnd(text, p);
    if (dayEnd == p) return 0;
    int day = DigitsToInt(text.substr(p, dayEnd - p));

    int month = 1;
    // Month and year are read at fixed distances from the day: in "6 May 2024" one blank, three
    // letters and one blank put the year five bytes behind the day. An unknown month name leaves
    // January.
    if (dayEnd + 4 <= text.size()) {
        std::string_view name = text.substr(dayEnd + 1, 3);
        for (size_t m = 0; m < kMonthNames.size(); ++m)
            if (name == kMonthNames[m]) month = static_cast<int>(m) + 1;
    }

    size_t yearStart = std::min(dayEnd + 5, text.size());
    size_t yearEnd = DigitRunEnd(text, yearStart);
    std::string yearText(text.substr(yearStart, yearEnd - yearStart));
    // Fewer than four digits get "19" in front, so "99" is read as 1999.
    if (yearText.size() < 4) yearText = "19" + yearText;
    int year = DigitsToInt(yearText);

    size_t q = yearEnd;
    std::string_view timeToken = NextToken(text, q);
    std::string_view zoneToken = NextToken(text, q);

    // Days may be negative (before 1970); the sum below wraps as unsigned 32 bits.
    int64_t days = static_cast<int64_t>(SafeEncodeDate(year, month, day)) - platform::kUnixEpochDays;

    uint32_t t = 0, v = 0;
    for (char c : timeToken) {
        // Each colon folds the finished part into t in base 60: "10:20:30" gives 10, then 620,
        // then 37230 seconds after the last part is added below.
        if (IsDigit(static_cast<unsigned char>(c))) v = v * 10 + static_cast<uint32_t>(c - '0');
        else if (c == ':') t = t * 60 + v, v = 0;
    }
    t = t * 60 + v;

    int64_t offset = 0;
    if (!zoneToken.empty() && (zoneToken[0] == '+' || zoneToken[0] == '-')) {
        std::string_view digits = zoneToken.substr(1, DigitRunEnd(zoneToken, 1) - 1);
        int64_t z = digits.empty() ? 0 : DigitsToInt(digits);
        // "+0900" gives z = 900, then 9 hours and 0 minutes, 32400 seconds. The sign is turned for
        // "+", because a zone ahead of UTC must be subtracted to reach UTC.
        offset = ((z / 100) * 60 + z % 100) * 60;
        if (zoneToken[0] == '+') offset = -offset;
    }

    // The sum goes to UTC and then to Japan time: "+0900" cancels out against kJapanOffset, while
    // "-0500" moves the time 14 hours ahead. A zone given as a name has offset 0 and counts as
    // UTC.
    return static_cast<uint32_t>(days) * kSecondsPerDay + t + static_cast<uint32_t>(offset) + kJapanOffset;
}

std::string FormatUnixTime(std::string_view format, TUnixTime seconds)
{
    TDateTime dt = UnixToDateTime(seconds);
    platform::DateParts d = platform::DecodeDate(dt);
    platform::TimeParts t = platform::DecodeTime(dt);
    auto two = [](int v) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d", v);
        return std::string(buf);
    };
    std::string out;
    for (size_t i = 0; i < format.size();) {
        unsigned char b = Byte(format, i);
        // Double-byte characters are copied whole, since a trail byte can have the code of a
        // format letter or of the backslash.
        if (IsLead(b)) {
            size_t len = CharLen(format, i);
            out.append(format.substr(i, len));
            i += len;
            continue;
        }
        ++i;
        // Capitals pad to two digits and small letters do not: 6 May 2024 gives "2024/05/06" for
        // "Y/M/D" and "24/5/6" for "y/m/d". M is the month and N the minute.
        switch (b) {
        case 'D': out += two(d.day); break;
        case 'H': out += two(t.hour); break;
        case 'M': out += two(d.month); break;
        case 'N': out += two(t.minute); break;
        case 'S': out += two(t.second); break;
        case 'Y': out += std::to_string(d.year); break;
        case 'd': out += std::to_string(d.day); break;
        case 'h': out += std::to_string(t.hour); break;
        case 'm': out += std::to_string(d.month); break;
        case 'n': out += std::to_string(t.minute); break;
        case 's': out += std::to_string(t.second); break;
        case 'y': out += std::to_string(d.year % 100); break;
        case '\\':
            // The character behind a backslash is copied literally, which lets a format letter
            // appear as text. A backslash at the very end adds nothing.
            if (i < format.size()) {
                size_t len = CharLen(format, i);
                out.append(format.substr(i, len));
                i += len;
            }
            break;
        default: out += static_cast<char>(b); break;
        }
    }
    return out;
}
