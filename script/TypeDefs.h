// TypeDefs: the script value TValue, its kinds and the conversions between them.
//
// A value keeps both its text and its number: converting a Str to Int fills I and
// keeps S, converting an Int to Str fills S and keeps I. The text is shared and
// immutable, so copying a value that holds a whole page costs a reference count.
#pragma once

#include "common/RefText.h"

#include <cstdint>
#include <string>
#include <string_view>

// The kind byte of a value (TValue.VType). Only Empty, Int, Str, Bool and Pointer
// occur in values; the others name symbol kinds in the debugger's views.
enum class TValueKind : uint8_t {
    Empty = 0, Int = 1, Word = 2, Str = 3, Name = 4, Func = 5, Proc = 6, Bool = 7, Pointer = 8, Sym = 9,
};

// The names the debugger shows for kinds 0 to 9; "" for any other byte.
std::string_view ValueKindName(TValueKind kind);

struct TValue {
    TRefText S;                              // text of a Str, or a number's text after a conversion
    TValueKind VType = TValueKind::Empty;    // kind
    bool B = false;                          // set only by the conversion to Bool
    int32_t I = 0;                           // number, truth (-1/0), address, slot, link or date
};

// The empty value: text '', kind 0, boolean 0, number 0.
extern const TValue EmptyValue;

// Converts value in place to kind (Int, Bool or, for any other kind, its text).
// A Str that is not an integer raises EConvertError (see StrToValueInt).
void ConvertValue(TValueKind kind, TValue& value);
// Int, Bool and Pointer are zero by their number, Str by its empty text; the empty
// value is never zero.
bool IsZeroValue(const TValue& value);
// One or more ASCII digits, optionally after one "-".
bool IsNumberStr(std::string_view text);
// Text to integer: blanks and control codes trimmed; "0x" and up to 8 hexadecimal
// digits; decimal read as 64 bits, low 32 bits kept; anything else 0. A bad
// hexadecimal text or a decimal beyond 64 bits raises EConvertError.
int32_t StrToValueInt(std::string_view text);
// value := text, kind Str, number 0, boolean 0.
void MakeStrValue(TValue& value, TRefText text);
// value := number, kind Int, text '', boolean 0.
void MakeIntValue(TValue& value, int32_t number);
// A new Str value with text, and a new Int value with number.
inline TValue StrValue(std::string text)
{
    TValue v;
    MakeStrValue(v, TRefText(std::move(text)));
    return v;
}
inline TValue IntValue(int32_t number)
{
    TValue v;
    MakeIntValue(v, number);
    return v;
}
