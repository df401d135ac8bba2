// CP932 tables built once from iconv, and the comparisons over them.
#include "platform/Text.h"

#include <iconv.h>
#include <unicode/ucol.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

// Converts the program's CP932 text to and from Unicode and compares it by bytes, with case
// folded, or by a Japanese collator. The tables are built on the first conversion that asks for
// them and only read from then on: NextChar and AppendSjisToUtf16 use the forward ones, EncodeChar
// the reverse one. Locale comparisons turn CP932 into UTF-16 and hand it to a collator that each
// thread keeps for itself. Folding works on the CP932 bytes and needs no table.
constexpr char16_t kNoChar = 0xFFFD;

// lead byte -> row index; -1 for bytes that are not lead bytes
constexpr int LeadRow(unsigned char b)
{
    if (b >= 0x81 && b <= 0x9F) return b - 0x81;
    // The first range fills rows 0 to 30, so 0xE0 becomes row 31 and 0xFC row 59, the last of
    // kLeadRows.
    if (b >= 0xE0 && b <= 0xFC) return 31 + (b - 0xE0);
    return -1;
}
constexpr int kLeadRows = 60;

// A pair is found at row * 256 + trail byte: 82 60 has row 1 and sits at 256 + 96 = 352. In
// reverse a code up to 0xFF stands for one byte, a larger one for lead << 8 | trail.
struct Cp932Tables {
    std::array<char16_t, 256> single{};                // 0 = unmapped
    std::vector<char16_t> pair;                        // kLeadRows * 256, 0 = unmapped
    std::vector<uint16_t> reverse;                     // BMP code point -> CP932 code, 0 = none
    bool asciiSame = false;                            // bytes 1-7F read as the same code points
    Cp932Tables() : pair(kLeadRows * 256, 0), reverse(0x10000, 0) {}
};

char16_t DecodeWithIconv(iconv_t cd, const unsigned char* in, size_t len)
{
    char16_t out[4] = {};
    char* ip = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
    char* op = reinterpret_cast<char*>(out);
    size_t il = len, ol = sizeof out;
    // Resets the descriptor, so that a sequence that failed before cannot affect this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return 0;
    // A table cell holds one UTF-16 unit, so any other output length counts as unmapped.
    if (sizeof out - ol != 2) return 0;
    return out[0];
}

const Cp932Tables& Tables()
{
    static std::unique_ptr<Cp932Tables> tables;
    static std::once_flag once;
    // The tables are filled in a local object and published last. If an allocation throws, the
    // flag stays unset and the next call builds them again.
    std::call_once(once, [] {
        auto t = std::make_unique<Cp932Tables>();
        iconv_t cd = iconv_open("UTF-16LE", "CP932");
        // Without a decoder the forward tables stay zero and asciiSame ends up false; everything
        // but a zero byte then decodes to U+FFFD.
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            for (int b = 0; b < 256; ++b) {
                // A lead byte has no character of its own, so its cell in single stays 0.
                if (LeadRow(static_cast<unsigned char>(b)) >= 0) continue;
                unsigned char c = static_cast<unsigned char>(b);
                t->single[b] = b == 0 ? 0 : DecodeWithIconv(cd, &c, 1);
            }
            for (int lead = 0x81; lead <= 0xFC; ++lead) {
                int row = LeadRow(static_cast<unsigned char>(lead));
                if (row < 0) continue;
                for (int trail = 0x40; trail <= 0xFC; ++trail) {
                    unsigned char in[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
                    t->pair[row * 256 + trail] = DecodeWithIconv(cd, in, 2);
                }
            }
            iconv_close(cd);
        }
        // Reverse: the first code in table order wins, which is iconv's own
        // preference for the NEC/IBM duplicates (NEC row 13 before IBM rows).
        for (int b = 1; b < 256; ++b)
            if (char16_t u = t->single[b]; u && !t->reverse[u]) t->reverse[u] = static_cast<uint16_t>(b);
        iconv_t enc = iconv_open("CP932", "UTF-16LE");
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            int row = LeadRow(static_cast<unsigned char>(lead));
            if (row < 0) continue;
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                char16_t u = t->pair[row * 256 + trail];
                // A character already claimed by a single byte or an earlier pair keeps that code.
                if (!u || t->reverse[u]) continue;
                uint16_t code = static_cast<uint16_t>(lead << 8 | trail);
                // The two-byte code iconv itself writes for u takes precedence; the pair at hand
                // is the fallback when there is no encoder or it gives something else.
                if (enc != reinterpret_cast<iconv_t>(-1)) {
                    char16_t in[1] = {u};
                    unsigned char out[4] = {};
                    char* ip = reinterpret_cast<char*>(in);
                    char* op = reinterpret_cast<char*>(out);
                    size_t il = 2, ol = sizeof out;
                    iconv(enc, nullptr, nullptr, nullptr, nullptr);
                    if (iconv(enc, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && sizeof out - ol == 2)
                        code = static_cast<uint16_t>(out[0] << 8 | out[1]);
                }
                t->reverse[u] = code;
            }
        }
        // Characters iconv's CP932 writes but never reads back (〜 − ¥ ‾ — ‖ ¢ £ ¬).
        if (enc != reinterpret_cast<iconv_t>(-1)) {
            // Only code points still without a code are tried. Surrogates are left out because
            // half a surrogate pair is not a character.
            for (char32_t u = 0x80; u < 0x10000; ++u) {
                if (t->reverse[u] || (u >= 0xD800 && u <= 0xDFFF)) continue;
                char16_t in[1] = {static_cast<char16_t>(u)};
                unsigned char out[4] = {};
                char* ip = reinterpret_cast<char*>(in);
                char* op = reinterpret_cast<char*>(out);
                size_t il = 2, ol = sizeof out;
                iconv(enc, nullptr, nullptr, nullptr, nullptr);
                if (iconv(enc, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) continue;
                const size_t len = sizeof out - ol;
                if (len == 1) t->reverse[u] = out[0];
                if (len == 2) t->reverse[u] = static_cast<uint16_t>(out[0] << 8 | out[1]);
            }
            iconv_close(enc);
        }
        // Lets AppendSjisToUtf16 copy bytes below 0x80 without a lookup; one differing cell turns
        // that shortcut off. Zero is not tested, as it maps to itself on either path.
        t->asciiSame = true;
        for (int b = 1; b < 0x80; ++b) t->asciiSame = t->asciiSame && t->single[b] == b;
        tables = std::move(t);
    });
    return *tables;
}

// Decodes one CP932 character at s[i], moving i past it.
char32_t NextChar(std::string_view s, size_t& i)
{
    // i must be below s.size(). The character's length is settled before s[i + 1] is read, so a
    // lead byte at the very end is not read past. Example: 82 60 gives U+FF21 and moves i by 2.
    const auto& t = Tables();
    unsigned char b = static_cast<unsigned char>(s[i]);
    int row = LeadRow(b);
    if (row >= 0) {
        // A lead byte without a trail byte stands alone; the next byte is kept.
        if (MbCharLen(s, i) == 1) { ++i; return kNoChar; }
        const unsigned char trail = static_cast<unsigned char>(s[i + 1]);
        i += 2;
        char16_t u = t.pair[row * 256 + trail];
        return u ? u : kNoChar;
    }
    ++i;
    // A zero byte is a real character here, while 0 in the table means unmapped, so it has to
    // leave before the lookup.
    if (b == 0) return 0;
    char16_t u = t.single[b];
    return u ? u : kNoChar;
}

// Writes the shortest form for the value's range. U+3042 takes the three-byte branch: E0 | 3, 80 |
// 1, 80 | 2, which is E3 81 82.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 character; a malformed sequence yields kBadUtf8 and one byte. An
// overlong form, a surrogate or a value past U+10FFFF yields kBadUtf8 for the whole
// sequence, so C0 AF is never "/".
constexpr char32_t kBadUtf8 = 0xFFFFFFFF;
char32_t NextUtf8(std::string_view s, size_t& i)
{
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) { ++i; return b; }
    // The leading bits 110, 1110 and 11110 announce 1, 2 or 3 further bytes. A continuation byte
    // in first place, or F8 and above, gives -1.
    int extra = (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    // A sequence cut short by the end of the text skips only its first byte; the bytes left are
    // then judged one by one.
    if (extra < 0 || i + extra >= s.size()) { ++i; return kBadUtf8; }
    // The mask shrinks to 1F, 0F or 07 with the length. For E3 81 82, c goes from 3 to 0xC1 to
    // 0x3042.
    char32_t c = b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) { ++i; return kBadUtf8; }
        c = c << 6 | (t & 0x3F);
    }
    i += extra + 1;
    // The smallest value that needs each length, indexed by extra. C0 AF decodes to 0x2F, which is
    // below 0x80 and so is rejected, with i already past both bytes.
    constexpr char32_t kShortest[] = {0, 0x80, 0x800, 0x10000};
    if (c < kShortest[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return kBadUtf8;
    return c;
}

uint16_t EncodeChar(char32_t c)
{
    // Zero is answered first, since a 0 from the reverse table means that there is no code.
    if (c == 0) return 0;
    if (c < 0x10000) {
        if (uint16_t code = Tables().reverse[c]) return code;
    }
    // Characters above U+FFFF end here too. Callers that must tell this from a real question mark
    // have to look at c, as Utf8ToSjisExact does.
    return '?';
}

// Case folding of ASCII and full-width Latin letters, stepping over pairs.
template <bool Upper>
void FoldInPlace(std::string& out)
{
    for (size_t i = 0; i < out.size();) {
        unsigned char b = static_cast<unsigned char>(out[i]);
        if (MbCharLen(out, i) == 2) {
            if (b == 0x82) {
                unsigned char t = static_cast<unsigned char>(out[i + 1]);
                // Full-width small letters are 82 81 to 82 9A and capitals 82 60 to 82 79, a
                // distance of 0x21: 82 81 becomes 82 60. Only the trail byte changes, so the
                // length stays the same.
                if (Upper && t >= 0x81 && t <= 0x9A) out[i + 1] = static_cast<char>(t - 0x21);
                if (!Upper && t >= 0x60 && t <= 0x79) out[i + 1] = static_cast<char>(t + 0x21);
            }
            i += 2;
            continue;
        }
        if (Upper && b >= 'a' && b <= 'z') out[i] = static_cast<char>(b - 32);
        if (!Upper && b >= 'A' && b <= 'Z') out[i] = static_cast<char>(b + 32);
        ++i;
    }
}

template <bool Upper>
std::string FoldCase(std::string_view s)
{
    std::string out(s);
    FoldInPlace<Upper>(out);
    return out;
}

struct CollatorDeleter {
    void operator()(UCollator* c) const { ucol_close(c); }
};

UCollator* Collator()
{
    // Opened on the thread's first use and closed when the thread ends, so no lock is needed. The
    // result is kept even when it is null; a failed open is not tried again on that thread.
    thread_local std::unique_ptr<UCollator, CollatorDeleter> coll = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* c = ucol_open("ja", &status);
        if (U_FAILURE(status)) {
            // ICU calls do nothing when handed a failure status, so it must be cleared before the
            // second attempt.
            status = U_ZERO_ERROR;
            c = ucol_open("", &status);
        }
        if (c) ucol_setStrength(c, UCOL_IDENTICAL);
        return std::unique_ptr<UCollator, CollatorDeleter>(c);
    }();
    return coll.get();
}

} // namespace

std::string SjisToUtf8(std::string_view sjis)
{
    std::string out;
    // Fits double-byte text, where two bytes become three. Half-width katakana take three bytes
    // for one, so the string may still grow.
    out.reserve(sjis.size() * 3 / 2);
    for (size_t i = 0; i < sjis.size();) AppendUtf8(out, NextChar(sjis, i));
    return out;
}

std::u16string SjisToUtf16(std::string_view sjis)
{
    std::u16string out;
    AppendSjisToUtf16(sjis, out);
    return out;
}

void AppendSjisToUtf16(std::string_view sjis, std::u16string& out)
{
    // Follows the same rules as NextChar, but fetches the tables once and writes through a
    // pointer, which spares a call for each character.
    const Cp932Tables& t = Tables();
    const size_t at = out.size();
    out.resize(at + sjis.size()); // never more code units than bytes
    char16_t* o = out.data() + at;
    const auto* s = reinterpret_cast<const unsigned char*>(sjis.data());
    const size_t n = sjis.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        if (b < 0x80 && t.asciiSame) {
            *o++ = b;
            ++i;
            continue;
        }
        const int row = LeadRow(b);
        // The same test as MbCharLen, with the row standing for the lead byte check.
        if (row >= 0 && i + 1 < n && IsMbTrail(s[i + 1])) {
            const char16_t u = t.pair[static_cast<size_t>(row) * 256 + s[i + 1]];
            *o++ = u ? u : kNoChar;
            i += 2;
            continue;
        }
        // A lead byte without a trail byte stands alone and has no character.
        const char16_t u = row >= 0 ? kNoChar : b == 0 ? char16_t{0} : t.single[b] ? t.single[b] : kNoChar;
        *o++ = u;
        ++i;
    }
    // Pairs use one unit for two bytes, so the surplus is cut off: 82 60 41 makes room for three
    // units and keeps two.
    out.resize(static_cast<size_t>(o - out.data()));
}

std::string Utf8ToSjis(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t c = NextUtf8(utf8, i);
        if (c == kBadUtf8) { out += '?'; continue; }
        if (c == 0) { out += '\0'; continue; }
        uint16_t code = EncodeChar(c);
        // The lead byte goes first: code 0x8260 is written as 82 60.
        if (code > 0xFF) out += static_cast<char>(code >> 8);
        out += static_cast<char>(code & 0xFF);
    }
    return out;
}

bool Utf8ToSjisExact(std::string_view utf8, std::string& out)
{
    // Collected apart from out, which is assigned only after the last character has passed.
    std::string sjis;
    sjis.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const char32_t c = NextUtf8(utf8, i);
        if (c == kBadUtf8) return false;
        if (c == 0) {
            sjis += '\0';
            continue;
        }
        const uint16_t code = EncodeChar(c);
        // EncodeChar answers "?" for a missing form, so that code is genuine only when the
        // character itself is U+003F.
        if (code == '?' && c != U'?') return false;
        if (code > 0xFF) sjis += static_cast<char>(code >> 8);
        sjis += static_cast<char>(code & 0xFF);
    }
    out = std::move(sjis);
    return true;
}

std::string UpperCase(std::string_view s) { return FoldCase<true>(s); }

void UpperCaseTo(std::string_view s, std::string& out)
{
    out.assign(s);
    FoldInPlace<true>(out);
}

std::string LowerCase(std::string_view s) { return FoldCase<false>(s); }

int CompareExact(std::string_view a, std::string_view b)
{
    // string_view compares chars as unsigned, so bytes from 0x80 up sort after ASCII.
    int r = a.compare(b);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

bool SameText(std::string_view a, std::string_view b)
{
    // Folding never changes the length, so texts of different sizes cannot match and no folded
    // copies are made for them.
    if (a.size() != b.size()) return false;
    return a == b || UpperCase(a) == UpperCase(b);
}

int CompareLocale(std::string_view a, std::string_view b)
{
    if (a == b) return 0;
    if (a.empty() || b.empty()) return a.empty() ? -1 : 1; // the empty text comes first
    std::u16string ua = SjisToUtf16(a), ub = SjisToUtf16(b);
    UCollator* c = Collator();
    // LocaleSortKey has the matching fallback, the bare text, so both still give the same order
    // without a collator.
    if (!c) return CompareExact(a, b);
    UCollationResult r = ucol_strcoll(c, reinterpret_cast<const UChar*>(ua.data()), static_cast<int32_t>(ua.size()),
                                      reinterpret_cast<const UChar*>(ub.data()), static_cast<int32_t>(ub.size()));
    // texts the collator cannot tell apart (a character of two codes such as 87 54 and
    // FA 4A, or bytes with no character) are ordered by their bytes
    if (r == UCOL_EQUAL) return CompareExact(a, b);
    return r == UCOL_LESS ? -1 : 1;
}

int CompareLocaleText(std::string_view a, std::string_view b)
{
    // Texts that differ only in the case of Latin letters compare as 0, because the tie-break by
    // bytes also sees the folded text.
    return CompareLocale(UpperCase(a), UpperCase(b));
}

std::string LocaleSortKey(std::string_view s)
{
    std::string key;
    if (UCollator* c = Collator()) {
        const std::u16string text = SjisToUtf16(s);
        const auto* src = reinterpret_cast<const UChar*>(text.data());
        const auto len = static_cast<int32_t>(text.size());
        // A first guess. When it is too small, ucol_getSortKey still returns the full length, and
        // the second call gets exactly that.
        key.resize(text.size() * 4 + 16);
        int32_t need = ucol_getSortKey(c, src, len, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
        if (need > static_cast<int32_t>(key.size())) {
            key.resize(static_cast<size_t>(need));
            need = ucol_getSortKey(c, src, len, reinterpret_cast<uint8_t*>(key.data()), need);
        }
        // The collator's key ends in its one zero byte, which also parts it from the text.
        key.resize(need > 0 ? static_cast<size_t>(need) : 0);
        // Covers a failed call as well: the key is then a zero byte and the text.
        if (key.empty() || key.back() != '\0') key += '\0';
    }
    key.append(s);
    return key;
}

std::string RecurringSortKey(std::string_view s)
{
    constexpr size_t kKept = 256;
    // The transparent hash and equal_to<> let find take the string_view without building a string
    // first.
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view v) const { return std::hash<std::string_view>()(v); }
    };
    thread_local std::unordered_map<std::string, std::string, Hash, std::equal_to<>> keys;
    if (const auto it = keys.find(s); it != keys.end()) return it->second;
    // The whole cache is dropped when it is full: the 257th different text clears it and is then
    // its only entry. Keys are returned as copies, so callers are not affected.
    if (keys.size() >= kKept) keys.clear();
    return keys.emplace(std::string(s), LocaleSortKey(s)).first->second;
}

// Belongs to the calling thread, which must not close it, and is null when no collator could be
// opened.
UCollator* LocaleCollator() { return Collator(); }

} // namespace platform
