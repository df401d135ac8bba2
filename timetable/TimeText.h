// Shift-JIS text scans shared by the timetable model: searches that never split a character.
#pragma once

#include "platform/Text.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace timetext {

constexpr size_t npos = std::string_view::npos;

constexpr auto CharLen = platform::MbCharLen;
// First occurrence of sub at or after from that starts a character; npos when none.
size_t Find(std::string_view s, std::string_view sub, size_t from = 0);
inline bool Contains(std::string_view s, std::string_view sub) { return Find(s, sub) != npos; }
// Every occurrence of from replaced by to (exact bytes, whole characters only).
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// Every occurrence of word removed, letter case ignored.
std::string RemoveAllText(std::string_view s, std::string_view word);
// Without leading and trailing bytes of code 0 to 32.
std::string Trim(std::string_view s);
// The first double-byte character of s; empty when it has none.
std::string FirstMbChar(std::string_view s);
// The collation key of a text for platform::CompareLocale's collator: keys compare, as
// bytes, in the order CompareLocale gives, except that texts it tells apart only by
// their bytes have equal keys. The bytes of the text when there is no collator.
std::string CollationKey(std::string_view s);
// The text between the first open and the next close after it (both excluded), trimmed;
// when close is missing, the text up to the end. Empty when open does not occur.
std::string Between(std::string_view s, std::string_view open, std::string_view close);

} // namespace timetext
