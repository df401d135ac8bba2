// RefText: a reference-counted text whose copies and pieces share one buffer.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

// A reference-counted text: copies share one buffer, and each holder sees its own
// span of it (an offset and a length), so a piece cut out of a text by Slice costs
// a reference count, not a copy. A holder that sees up to the whole used length of
// the buffer appends in place, shared or not: the others keep their spans, and the
// bytes any holder sees are never written again. A holder short of the buffer's
// end, or one whose shared buffer is full, appends into a copy of its own (with
// room to grow), so building a text piece by piece is linear. Every other change
// writes in place only into a buffer nothing else holds; a shared one is copied
// first. The count is a plain one: a text and its copies belong to one thread.
class TRefText {
public:
    TRefText() = default;
    TRefText(std::string text) { Assign(std::move(text)); }
    TRefText(std::string_view text) { AssignCopy(text); }
    TRefText(const char* text) { AssignCopy(text); }
    TRefText(const TRefText& other) : buf_(Hold(other.buf_)), off_(other.off_), len_(other.len_) {}
    [[gnu::always_inline]] TRefText& operator=(const TRefText& other)
    {
        TBuf* held = Hold(other.buf_);
        Drop(buf_);
        buf_ = held;
        off_ = other.off_;
        len_ = other.len_;
        return *this;
    }
    // A text moved from is empty.
    TRefText(TRefText&& other) noexcept
        : buf_(std::exchange(other.buf_, nullptr)), off_(std::exchange(other.off_, 0)),
          len_(std::exchange(other.len_, 0))
    {
    }
    TRefText& operator=(TRefText&& other) noexcept
    {
        if (this != &other) {
            Drop(buf_);
            buf_ = std::exchange(other.buf_, nullptr);
            off_ = std::exchange(other.off_, 0);
            len_ = std::exchange(other.len_, 0);
        }
        return *this;
    }
    ~TRefText() { Drop(buf_); }

    TRefText& operator=(std::string text) { Assign(std::move(text)); return *this; }
    TRefText& operator=(std::string_view text) { AssignCopy(text); return *this; }
    TRefText& operator=(const char* text) { AssignCopy(text); return *this; }

    // The text as a string. A holder that sees less than its whole buffer takes a
    // copy of its own first; the reference shows what a later append by this
    // holder makes of it.
    const std::string& str() const;
    operator const std::string&() const { return str(); }
    // The bytes this holder sees; not followed by a NUL unless they end the buffer.
    [[gnu::always_inline]] std::string_view view() const
    {
        return buf_ ? std::string_view(buf_->text.data() + off_, len_) : std::string_view();
    }
    const char* c_str() const { return str().c_str(); }
    size_t size() const { return len_; }
    bool empty() const { return len_ == 0; }

    // The count bytes from pos on (fewer at the end; none when pos is at or past
    // the end), sharing this text's buffer; an empty piece holds no buffer.
    TRefText Slice(size_t pos, size_t count) const;
    // The same bytes as Slice, sharing the buffer only when they are at least a
    // quarter of it, so that a small part never keeps a large buffer alive; a
    // smaller part is a copy of its own.
    TRefText Part(size_t pos, size_t count) const;
    // *this = Part(pos, count), in place: a large share keeps the buffer and only
    // narrows the span.
    void Cut(size_t pos, size_t count);
    // A piece that sees less than a quarter of its buffer takes a copy of its own
    // bytes and lets the buffer go; true when it did.
    bool KeepOwnCopy();

    // Appends in place when this holder sees up to the buffer's end and it has
    // room, or nothing else holds it and it starts there; otherwise copies once,
    // with the tail and room to grow. tail may be a view of this text.
    TRefText& operator+=(std::string_view tail);
    // Removes count bytes from pos on (as std::string::erase); when the buffer is
    // shared, or holds more than this text, the bytes that stay are copied into a
    // buffer of its own.
    void Erase(size_t pos, size_t count);
    [[gnu::always_inline]] void clear()
    {
        Drop(std::exchange(buf_, nullptr));
        off_ = len_ = 0;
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
    [[gnu::always_inline]] static TBuf* Hold(TBuf* buf)
    {
        if (buf) ++buf->holders;
        return buf;
    }
    [[gnu::always_inline]] static void Drop(TBuf* buf)
    {
        if (buf && --buf->holders == 0) Release(buf);
    }
    // A buffer no longer held: kept as this thread's spare when it is small and
    // there is none, else freed.
    static void Release(TBuf* buf);
    // A new buffer holding a copy of text (not empty), the spare when text is short.
    static TBuf* Make(std::string_view text);
    struct TSpare;
    static thread_local TBuf* spare_;
    static thread_local bool spareClosed_, spareKept_;

    static const std::string& Empty();
    void Assign(std::string text);
    // Assign of a copy of text, which may view this text.
    void AssignCopy(std::string_view text);
    // A buffer of its own holding this holder's bytes at its start, with room for
    // extra more.
    void Unshare(size_t extra) const;

    mutable TBuf* buf_ = nullptr; // none for the empty text
    mutable size_t off_ = 0;      // where in buf_ this holder's bytes start
    size_t len_ = 0;              // the bytes of buf_ this holder sees
};
