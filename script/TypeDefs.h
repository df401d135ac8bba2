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
#include <utility>

// A reference-counted text: copies share one buffer, and each holder keeps its own
// length of it. A holder that sees the whole used length of the buffer appends in
// place, shared or not: the others keep their shorter lengths, and the bytes any
// holder sees are never written again. A holder short of the buffer's length, or
// one whose shared buffer is full, appends into a copy of its own (with room to
// grow), so building a text piece by piece is linear. The count is a plain one: a
// text and its copies belong to one thread.
class TRefText {
public:
    TRefText() = default;
    TRefText(std::string text) { Assign(std::move(text)); }
    TRefText(std::string_view text) { Assign(std::string(text)); }
    TRefText(const char* text) { Assign(std::string(text)); }
    TRefText(const TRefText& other) : buf_(Hold(other.buf_)), len_(other.len_) {}
    TRefText& operator=(const TRefText& other)
    {
        TBuf* held = Hold(other.buf_);
        Drop(buf_);
        buf_ = held;
        len_ = other.len_;
        return *this;
    }
    // A text moved from is empty.
    TRefText(TRefText&& other) noexcept
        : buf_(std::exchange(other.buf_, nullptr)), len_(std::exchange(other.len_, 0))
    {
    }
    TRefText& operator=(TRefText&& other) noexcept
    {
        if (this != &other) {
            Drop(buf_);
            buf_ = std::exchange(other.buf_, nullptr);
            len_ = std::exchange(other.len_, 0);
        }
        return *this;
    }
    ~TRefText() { Drop(buf_); }

    TRefText& operator=(std::string text) { Assign(std::move(text)); return *this; }
    TRefText& operator=(std::string_view text) { Assign(std::string(text)); return *this; }
    TRefText& operator=(const char* text) { Assign(std::string(text)); return *this; }

    // The text as a string. A holder short of its buffer takes a copy of its own
    // first; the reference shows what a later append by this holder makes of it.
    const std::string& str() const;
    operator const std::string&() const { return str(); }
    std::string_view view() const { return buf_ ? std::string_view(buf_->text.data(), len_) : std::string_view(); }
    const char* c_str() const { return str().c_str(); }
    size_t size() const { return len_; }
    bool empty() const { return len_ == 0; }

    // Appends in place when this holder sees the whole buffer and it has room, or
    // nothing else holds it; otherwise copies once, with the tail and room to grow.
    // tail may be a view of this text.
    TRefText& operator+=(std::string_view tail);
    // Removes count bytes from pos on (as std::string::erase); when the buffer is
    // shared, the bytes that stay are copied into a buffer of its own.
    void Erase(size_t pos, size_t count);
    void clear()
    {
        Drop(std::exchange(buf_, nullptr));
        len_ = 0;
    }

    // text := text, in the buffer held when nothing else holds it and it is not far
    // larger (text may view it).
    void Set(std::string_view text);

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
    // The shared buffer and the number of holders.
    struct TBuf {
        std::string text;
        size_t holders = 1;
    };
    static TBuf* Hold(TBuf* buf)
    {
        if (buf) ++buf->holders;
        return buf;
    }
    static void Drop(TBuf* buf)
    {
        if (buf && --buf->holders == 0) delete buf;
    }

    static const std::string& Empty();
    void Assign(std::string text);
    // A buffer of its own holding this holder's bytes, with room for extra more.
    void Unshare(size_t extra) const;

    mutable TBuf* buf_ = nullptr; // none for the empty text
    size_t len_ = 0;              // the bytes of buf_ this holder sees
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
