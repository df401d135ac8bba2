// TypeDefs: value conversions.
#include "script/TypeDefs.h"

#include "platform/Errors.h"
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <limits>

// Converts script values between kinds and reads integers out of script text. ConvertValue works
// in place on a TValue: where the old kind offers a source, it fills the field that the new kind
// uses, and it leaves the other fields alone. Text becomes a number through StrToValueInt, which
// relies on IsNumberStr to turn non-decimal text away before it counts digits.
const TValue EmptyValue{};

std::string_view ValueKindName(TValueKind kind)
{
    static constexpr std::array<std::string_view, 10> kNames = {"-",    "Int",  "WORD", "Str",     "Name",
                                                                "Func", "Proc", "Bool", "Pointer", "Sym"};
    const auto k = static_cast<size_t>(kind);
    return k < kNames.size() ? kNames[k] : std::string_view();
}

namespace {

[[noreturn]] void NotAnInteger(std::string_view text)
{
    static const std::string kNotInteger = platform::SJ("' は整数ではありません");
    throw platform::EConvertError("'" + std::string(text) + kNotInteger);
}

constexpr int HexDigit(unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Eight digits of 4 bits fill the uint32_t in StrToValueInt exactly, so its shift loses no bits.
constexpr size_t kHexDigitsMax = 8;

} // namespace

bool IsNumberStr(std::string_view text)
{
    size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    // True for "" and for a lone "-", which have no digit for the loop to check.
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

int32_t StrToValueInt(std::string_view text)
{
    // Compared as unsigned char, since a double-byte character's bytes may be negative as char and
    // would be trimmed as blanks.
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    const std::string_view t = text.substr(b, e - b);

    // Only a lower-case prefix at the very start counts: "0X10" and "-0x10" fail IsNumberStr below
    // and give 0.
    if (t.starts_with("0x")) {
        // Digits past the eighth are dropped unread: "0x123456789" gives 0x12345678.
        const std::string_view digits = t.substr(2, kHexDigitsMax);
        if (digits.empty())
            NotAnInteger("$");
        uint32_t v = 0;
        for (char c : digits) {
            const int d = HexDigit(static_cast<unsigned char>(c));
            if (d < 0)
                NotAnInteger("$" + std::string(digits));
            v = v << 4 | static_cast<uint32_t>(d);
        }
        return static_cast<int32_t>(v);
    }
    if (!IsNumberStr(t))
        return 0;

    const bool negative = t[0] == '-';
    // Accumulate the magnitude; -2^63 is the one magnitude beyond int64's positive range.
    constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    const uint64_t limit = negative ? kMaxPositive + 1 : kMaxPositive;
    uint64_t v = 0;
    for (size_t i = negative ? 1 : 0; i < t.size(); ++i) {
        const uint64_t d = static_cast<uint64_t>(t[i] - '0');
        // Tests v * 10 + d > limit without overflowing. At v = 922337203685477580 a positive
        // number may still take the digit 7, a negative one 8.
        if (v > (limit - d) / 10)
            NotAnInteger(t);
        v = v * 10 + d;
    }
    // Negation wraps in unsigned arithmetic, then the low 32 bits are kept: "4294967295" gives -1.
    return static_cast<int32_t>(static_cast<uint32_t>(negative ? 0 - v : v));
}

void ConvertValue(TValueKind kind, TValue& value)
{
    switch (kind) {
    case TValueKind::Int:
        if (value.VType == TValueKind::Str)
            value.I = StrToValueInt(value.S.view());
        break;
    // Every text except "" and "0" is true, so "00" is true as well.
    case TValueKind::Bool:
        if (value.VType == TValueKind::Int)
            value.B = value.I != 0;
        else if (value.VType == TValueKind::Str)
            value.B = !value.S.empty() && value.S.view() != "0";
        break;
    default:
        if (value.VType == TValueKind::Int || value.VType == TValueKind::Bool || value.VType == TValueKind::Pointer)
            value.S = std::to_string(value.I);
        break;
    }
    // Set last because the cases read the old kind; if StrToValueInt raises, the value stays
    // unchanged.
    value.VType = kind;
}

bool IsZeroValue(const TValue& value)
{
    switch (value.VType) {
    case TValueKind::Int:
    case TValueKind::Bool:
    case TValueKind::Pointer: return value.I == 0;
    case TValueKind::Str: return value.S.empty();
    default: return false;
    }
}

void MakeStrValue(TValue& value, TRefText text)
{
    value.S = std::move(text);
    value.VType = TValueKind::Str;
    value.B = false;
    value.I = 0;
}

void MakeIntValue(TValue& value, int32_t number)
{
    value.S.clear();
    value.VType = TValueKind::Int;
    value.B = false;
    value.I = number;
}
