// The text layer: CP932 <-> UTF-8 at the borders, and the program's comparisons.
//
// Text inside the program is CP932 (Shift-JIS) bytes. Every routine here steps
// over double-byte characters (lead bytes 0x81-0x9F, 0xE0-0xFC) so that a trail
// byte is never folded or taken for a delimiter.
#pragma once

#include <string>
#include <string_view>

struct UCollator;

namespace platform {

constexpr bool IsMbLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr bool IsMbTrail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
// Byte length of the character at s[i]: 2 for a lead byte followed by a trail byte,
// else 1. This is the one rule of the program: a lead byte without a trail byte
// behind it is a character of its own, and so is the byte after it (a "/" there is
// a separator to every check as to the path conversion).
constexpr size_t MbCharLen(std::string_view s, size_t i)
{
    return i + 1 < s.size() && IsMbLead(static_cast<unsigned char>(s[i])) &&
                   IsMbTrail(static_cast<unsigned char>(s[i + 1]))
               ? 2
               : 1;
}

// CP932 -> UTF-8. A byte or pair with no mapping becomes U+FFFD.
std::string SjisToUtf8(std::string_view sjis);
// UTF-8 -> CP932 as iconv's CP932 writes it. A character with no CP932 form becomes
// "?"; bad UTF-8 (overlong forms, surrogates, values past U+10FFFF included) becomes "?".
std::string Utf8ToSjis(std::string_view utf8);
// UTF-8 -> CP932 for text that must go out whole: false (out left as it was) when a
// character has no CP932 form or the UTF-8 is bad.
bool Utf8ToSjisExact(std::string_view utf8, std::string& out);
// CP932 -> UTF-16, the form the collator reads.
std::u16string SjisToUtf16(std::string_view sjis);
// The same, appended to out.
void AppendSjisToUtf16(std::string_view sjis, std::u16string& out);

// Shorthand for Shift-JIS literals written in UTF-8 source: SJ("方面").
inline std::string SJ(std::string_view utf8) { return Utf8ToSjis(utf8); }

// Upper-casing: ASCII a-z and full-width ａ-ｚ; everything else unchanged.
std::string UpperCase(std::string_view s);
// The same into out, whose storage is reused.
void UpperCaseTo(std::string_view s, std::string& out);
// Lower-casing: ASCII A-Z and full-width Ａ-Ｚ; everything else unchanged.
std::string LowerCase(std::string_view s);

// Exact: bytes. Returns <0, 0, >0.
int CompareExact(std::string_view a, std::string_view b);
// Equal ignoring case: ASCII and full-width Latin letters folded, all else exact.
bool SameText(std::string_view a, std::string_view b);
// Ordered: the Japanese collator at identical strength, ties broken by the bytes (the
// user-locale order: only identical texts compare equal).
int CompareLocale(std::string_view a, std::string_view b);
// Ordered ignoring case: the collator over case-folded text.
int CompareLocaleText(std::string_view a, std::string_view b);
// A key whose bytes compare (CompareExact) as the text compares by CompareLocale, ties
// included: the collator's sort key, a zero byte, then the text. Made once per record,
// it spares a sort the conversion and collation of every pair.
std::string LocaleSortKey(std::string_view s);
// LocaleSortKey for texts that recur from record to record (type names, mark
// meanings): the keys of the last few hundred texts are kept on each thread.
std::string RecurringSortKey(std::string_view s);

// The collator behind CompareLocale, for callers that sort by collation keys.
UCollator* LocaleCollator();

} // namespace platform
