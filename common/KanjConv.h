// KanjConv: the Shift-JIS byte rules, the arithmetic conversions between Shift-JIS,
// EUC-JP and JIS (ISO-2022-JP), and the tests that guess a page's code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Every text routine here reads its text up to the first NUL byte (or the end of the
// view) and never past it, also when the text ends inside a double-byte character.

constexpr bool IsSJISLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr bool IsSJISTrail(unsigned char b) { return b >= 0x40 && b <= 0xFC; }

// True when text[pos] is a lead byte and text[pos + 1] a trail byte.
constexpr bool IsSJISPair(std::string_view text, size_t pos)
{
    return pos + 1 < text.size() && IsSJISLead(static_cast<unsigned char>(text[pos]))
        && IsSJISTrail(static_cast<unsigned char>(text[pos + 1]));
}

// Shift-JIS double-byte code (lead * 256 + trail) -> EUC-JP code. The JIS code is the
// result with 0x8080 cleared.
constexpr uint16_t SJISToEUCChar(uint16_t code)
{
    const int s1 = code >> 8;
    const int s2 = code & 0xFF;
    int t = s2 <= 0x7F ? s2 - 0x1E : s2 - 0x1F;
    if (t < 0x80) t -= 0x22;
    return static_cast<uint16_t>((((s1 * 512) | t) + 0x1FA1) | 0x8080);
}

// EUC-JP or JIS code (the high bit of each byte ignored) -> Shift-JIS code.
constexpr uint16_t EUCToSJISChar(uint16_t code)
{
    const int j1 = (code >> 8) & 0x7F;
    const int j2 = code & 0x7F;
    int s2 = (j1 & 1) ? j2 + 0x1F : j2 + 0x7D;
    if (s2 > 0x7E) ++s2;
    const int s1 = (j1 < 0x5F ? (j1 + 0xE1) / 2 : (j1 + 0x161) / 2) & 0xFF;
    return static_cast<uint16_t>(s1 * 256 + s2);
}

std::string SJISToEUC(std::string_view text);
std::string SJISToJIS(std::string_view text);
std::string EUCToSJIS(std::string_view text);
// Shift-JIS text without escapes passes unchanged.
std::string JISToSJIS(std::string_view text);

// Code tests: each returns its own bit or 0, so that the three can be OR-ed.
constexpr int kDetectSJIS = 1;
constexpr int kDetectEUC = 2;
constexpr int kDetectJIS = 4;
int DetectSJIS(std::string_view text);
int DetectEUC(std::string_view text);
int DetectJIS(std::string_view text);

// A fetched page in Shift-JIS: by its META charset declaration, else by detection.
std::string ConvertPageToSJIS(std::string_view html);
