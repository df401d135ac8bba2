// TypeDefs: the script value TValue, its kinds and the conversions between them.
//
// A value keeps both its text and its number: converting a Str to Int fills I and
// keeps S, converting an Int to Str fills S and keeps I. The text is shared and
// immutable, so copying a value that holds a whole page costs a reference count.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

// A reference-counted text: copies share one buffer; a change makes its own copy
// first when the buffer is shared (copy on write).
class TRefText {
public:
    TRefText() = default;
    TRefText(std::string text) { Assign(std::move(text)); }
    TRefText(std::string_view text) { Assign(std::string(text)); }
    TRefText(const char* text) { Assign(std::string(text)); }

    TRefText& operator=(std::string text) { Assign(std::move(text)); return *this; }
    TRefText& operator=(std::string_view text) { Assign(std::string(text)); return *this; }
    TRefText& operator=(const char* text) { Assign(std::string(text)); return *this; }

    const std::string& str() const { return buf_ ? *buf_ : Empty(); }
    operator const std::string&() const { return str(); }
    std::string_view view() const { return str(); }
    const char* c_str() const { return str().c_str(); }
    size_t size() const { return buf_ ? buf_->size() : 0; }
    bool empty() const { return size() == 0; }

    // The text to change in place; unshared first when another value holds it.
    std::string& Edit();
    // Appends in place when the text is not shared; otherwise copies once, with the
    // tail. tail may be a view of this text.
    TRefText& operator+=(std::string_view tail);
    void clear() { buf_.reset(); }

    // True when a buffer is held (an empty text may hold none).
    bool HasBuffer() const { return buf_ != nullptr; }
    // True when both hold the very same buffer (no copy was made).
    bool SharesWith(const TRefText& other) const { return buf_ && buf_ == other.buf_; }

    friend bool operator==(const TRefText& a, const TRefText& b) { return a.view() == b.view(); }
    friend bool operator==(const TRefText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const TRefText& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const TRefText& a, const char* b) { return a.view() == std::string_view(b); }
    friend std::ostream& operator<<(std::ostream& out, const TRefText& text);

private:
    static const std::string& Empty();
    void Assign(std::string text);

    std::shared_ptr<std::string> buf_; // none for the empty text
};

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

// to := from; when neither holds a text buffer no reference count is touched.
inline void CopyValue(TValue& to, const TValue& from)
{
    if (!to.S.HasBuffer() && !from.S.HasBuffer()) {
        to.VType = from.VType;
        to.B = from.B;
        to.I = from.I;
    } else {
        to = from;
    }
}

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
