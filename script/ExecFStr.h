// ExecFStr: the string built-ins (instruction FSTR) and the text helpers the other
// built-in units share: plain and case-blind search on character boundaries, lines,
// trimming, and the full-width/ASCII converters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Full-width digits and Latin letters to ASCII; everything else copied.
std::string ZenToHanAlnum(std::string_view text);
// ASCII digits and letters to full width; everything else copied.
std::string HanToZenAlnum(std::string_view text);
// The first n characters, bytes below 32 as "."; ">>>..." behind when there is more.
std::string PrintablePreview(std::string_view text, int n);

namespace exectext {

constexpr size_t npos = std::string_view::npos;
// The first occurrence of sub in text at or after from (itself a character
// boundary) that starts on a character boundary; npos for an empty sub or none.
size_t FindPlain(std::string_view text, std::string_view sub, size_t from = 0);
// The same with letters compared without regard to case.
size_t FindNoCase(std::string_view text, std::string_view sub, size_t from = 0);
// Lines as a string list splits them (CR LF, CR or LF; no empty last line).
std::vector<std::string> SplitLines(std::string_view text);
// Leading and trailing characters of code 32 or less removed.
std::string TrimControls(std::string_view text);
// Byte offset of character number count (counted from 0), at most the size.
size_t CharOffset(std::string_view text, int64_t count);

} // namespace exectext
