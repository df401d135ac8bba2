// RefText: shared text buffers and the spans of them each holder sees.
#include "common/RefText.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <stdexcept>

const std::string& TRefText::Empty()
{
    static const std::string empty;
    return empty;
}

// This thread's spare buffer: a short text made after another was let go reuses
// it instead of two allocations. The keeper frees it when the thread ends; once
// that has run, buffers are freed at once.
thread_local TRefText::TBuf* TRefText::spare_ = nullptr;
thread_local bool TRefText::spareClosed_ = false;
thread_local bool TRefText::spareKept_ = false;

struct TRefText::TSpare {
    ~TSpare()
    {
        delete spare_;
        spare_ = nullptr;
        spareClosed_ = true;
    }
};

namespace {
constexpr size_t kSpareBytes = 1024; // the largest buffer kept as the spare
} // namespace

void TRefText::Release(TBuf* buf)
{
    if (spare_ || spareClosed_ || buf->text.capacity() > kSpareBytes) {
        delete buf;
        return;
    }
    if (!spareKept_) {
        thread_local TSpare keeper;
        (void)keeper;
        spareKept_ = true;
    }
    spare_ = buf;
}

TRefText::TBuf* TRefText::Make(std::string_view text)
{
    // The spare grows when it is short: the buffers let go then fit the texts made.
    if (TBuf* spare = spare_; spare && text.size() <= kSpareBytes) {
        spare_ = nullptr;
        spare->text.assign(text.data(), text.size());
        spare->holders = 1;
        return spare;
    }
    return new TBuf{std::string(text)};
}

void TRefText::AssignCopy(std::string_view text)
{
    TBuf* made = text.empty() ? nullptr : Make(text);
    Drop(buf_);
    buf_ = made;
    off_ = 0;
    len_ = text.size();
}

void TRefText::Assign(std::string text)
{
    TBuf* made = nullptr;
    if (!text.empty() && spare_) {
        // The spare's own bytes go with text.
        made = std::exchange(spare_, nullptr);
        made->text.swap(text);
        made->holders = 1;
    } else if (!text.empty()) {
        made = new TBuf{std::move(text)};
    }
    Drop(buf_);
    buf_ = made;
    off_ = 0;
    len_ = made ? made->text.size() : 0;
}

std::ostream& operator<<(std::ostream& out, const TRefText& text)
{
    return out << text.view();
}

const std::string& TRefText::str() const
{
    if (!buf_)
        return Empty();
    if (off_ != 0 || len_ != buf_->text.size())
        Unshare(0);
    return buf_->text;
}

void TRefText::Unshare(size_t extra) const
{
    auto own = std::make_unique<TBuf>();
    if (extra)
        own->text.reserve(std::max(2 * len_, len_ + extra));
    own->text.append(buf_->text.data() + off_, len_);
    Drop(buf_);
    buf_ = own.release();
    off_ = 0;
}

TRefText TRefText::Slice(size_t pos, size_t count) const
{
    TRefText piece;
    if (pos >= len_ || count == 0)
        return piece;
    piece.buf_ = Hold(buf_);
    piece.off_ = off_ + pos;
    piece.len_ = std::min(count, len_ - pos);
    return piece;
}

TRefText TRefText::Part(size_t pos, size_t count) const
{
    if (pos >= len_ || count == 0)
        return TRefText();
    count = std::min(count, len_ - pos);
    if (count < buf_->text.size() / 4)
        return TRefText(view().substr(pos, count));
    return Slice(pos, count);
}

void TRefText::Cut(size_t pos, size_t count)
{
    if (pos >= len_ || count == 0) {
        clear();
        return;
    }
    count = std::min(count, len_ - pos);
    if (count < buf_->text.size() / 4) {
        TBuf* made = Make(view().substr(pos, count));
        Drop(buf_);
        buf_ = made;
        off_ = 0;
    } else {
        off_ += pos;
    }
    len_ = count;
}

bool TRefText::KeepOwnCopy()
{
    if (!buf_ || len_ >= buf_->text.size() / 4)
        return false;
    Unshare(0);
    return true;
}

TRefText& TRefText::operator+=(std::string_view tail)
{
    if (tail.empty())
        return *this;
    if (!buf_) {
        Assign(std::string(tail));
        return *this;
    }
    std::string& text = buf_->text;
    // A holder alone in its buffer appends in place only when no bytes before its
    // own would be kept alive by it.
    const bool atEnd = off_ + len_ == text.size();
    if (atEnd && (buf_->holders == 1 ? off_ == 0 : text.capacity() - text.size() >= tail.size())) {
        // No reallocation while shared: the other holders' bytes stay where they are.
        text.append(tail.data(), tail.size());
    } else {
        // tail may view the old buffer: it is held until the append is done
        struct Keep {
            TBuf* buf;
            ~Keep() { Drop(buf); }
        } old{Hold(buf_)};
        Unshare(tail.size());
        buf_->text.append(tail.data(), tail.size());
    }
    len_ = buf_->text.size() - off_;
    return *this;
}

void TRefText::Set(std::string_view text)
{
    // A buffer far larger than the text is let go rather than kept alive.
    if (buf_ && buf_->holders == 1 && !text.empty() && buf_->text.capacity() <= std::max<size_t>(4 * text.size(), 64)) {
        buf_->text.assign(text.data(), text.size());
        off_ = 0;
        len_ = text.size();
    } else {
        AssignCopy(text);
    }
}

void TRefText::Erase(size_t pos, size_t count)
{
    if (!buf_)
        return;
    if (buf_->holders == 1 && off_ == 0 && len_ == buf_->text.size()) {
        buf_->text.erase(pos, count);
    } else {
        // Shared or short of its buffer: only the bytes that stay are copied.
        if (pos > len_)
            throw std::out_of_range("TRefText::Erase");
        count = std::min(count, len_ - pos);
        const char* const at = buf_->text.data() + off_;
        auto own = std::make_unique<TBuf>();
        own->text.reserve(len_ - count);
        own->text.append(at, pos).append(at + pos + count, len_ - pos - count);
        Drop(buf_);
        buf_ = own.release();
        off_ = 0;
    }
    len_ = buf_->text.size();
}
