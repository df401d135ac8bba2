/*
 * Keeps an ordered list of byte strings and converts it to and from two text forms: a
 * comma-separated line with quoting, and lines ended by CR LF. File loading and saving go through
 * the line form. The comma parsers step over double-byte characters whole, so a trail byte is not
 * taken for a delimiter. A separate splitter builds the same lines from text arriving in pieces,
 * carrying an unfinished line and a pending CR from one piece to the next, and finally swaps its
 * items into a list.
 */
#include "common/StringList.h"

#include "platform/Files.h"
#include "platform/Text.h"

#include <algorithm>

namespace {

// Get returns a reference, so its out-of-range answer needs a string that outlives the call.
const std::string kEmpty;

// Code 0 is left out, so skipping blanks never passes a NUL; both parsers cut the line at the
// first NUL beforehand.
constexpr bool IsBlankOrCtl(unsigned char b) { return b >= 1 && b <= 32; }

// A lead byte takes a trail byte behind it; a comma-text delimiter (code 0 to 32, a
// quote or a comma) is never one, so a stray lead byte stays alone in front of it.
bool IsPairAt(std::string_view s, size_t i) { return platform::MbCharLen(s, i) == 2; }

// Tells whether an item would be split or misread if written bare. An empty item gives false;
// GetCommaText handles the one case where that matters.
bool NeedsQuotes(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (IsPairAt(s, i)) {
            i += 2;
            continue;
        }
        if (IsBlankOrCtl(b) || b == '"' || b == ',') return true;
        ++i;
    }
    return false;
}

} // namespace

// Fast counterpart of SetCommaText without copying: the views point into line, so they are valid
// only as long as its bytes are. For example, "a, b,,c" gives a, b, an empty item and c.
bool SplitUnquotedCommaText(std::string_view line, std::vector<std::string_view>& items)
{
    items.clear();
    // Needed for progress as well: the item loop stops at code 0 but the blank skip does not pass
    // it, so a NUL left in would yield empty items forever.
    if (auto nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
    if (line.find('"') != std::string_view::npos) return false;
    const size_t n = line.size();
    // The unsigned cast matters: where char is signed, a byte from 0x80 up would be negative and
    // pass the b <= 32 test as a delimiter.
    auto at = [&](size_t i) { return static_cast<unsigned char>(line[i]); };
    size_t p = 0;
    while (p < n && IsBlankOrCtl(at(p))) ++p;
    while (p < n) {
        size_t start = p;
        while (p < n) {
            if (IsPairAt(line, p)) {
                p += 2;
                continue;
            }
            unsigned char b = at(p);
            if (b <= 32 || b == ',') break;
            ++p;
        }
        items.push_back(line.substr(start, p - start));
        while (p < n && IsBlankOrCtl(at(p))) ++p;
        // The comma is optional, so blanks alone also separate items: "a b" gives two. At most one
        // comma is consumed here; a second one starts an empty item.
        if (p < n && at(p) == ',') {
            ++p;
            while (p < n && IsBlankOrCtl(at(p))) ++p;
        }
    }
    return true;
}

// The reference points into the list, so adding, inserting or deleting items can invalidate it.
const std::string& TStringList::Get(int index) const
{
    if (index < 0 || index >= Count()) return kEmpty;
    return items_[static_cast<size_t>(index)];
}

void TStringList::Set(int index, std::string value)
{
    if (index < 0 || index >= Count()) return;
    items_[static_cast<size_t>(index)] = std::move(value);
}

int TStringList::Add(std::string value)
{
    items_.push_back(std::move(value));
    return Count() - 1;
}

// Unlike Set and Delete, a bad index is not ignored but clamped: a negative one inserts at the
// front, one past the end appends.
void TStringList::Insert(int index, std::string value)
{
    index = std::clamp(index, 0, Count());
    items_.insert(items_.begin() + index, std::move(value));
}

void TStringList::Delete(int index)
{
    if (index < 0 || index >= Count()) return;
    items_.erase(items_.begin() + index);
}

void TStringList::Exchange(int a, int b)
{
    if (a < 0 || b < 0 || a >= Count() || b >= Count()) return;
    std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]);
}

int TStringList::IndexOf(std::string_view value) const
{
    for (int i = 0; i < Count(); ++i)
        if (platform::SameText(items_[static_cast<size_t>(i)], value)) return i;
    return -1;
}

std::string TStringList::GetCommaText() const
{
    if (items_.empty()) return {};
    // A lone empty item would otherwise give an empty line, which reads back as no items at all.
    if (items_.size() == 1 && items_[0].empty()) return "\"\"";
    std::string out;
    for (const std::string& item : items_) {
        if (NeedsQuotes(item)) {
            out += '"';
            for (char c : item) {
                // A trail byte is never 0x22, so doubling every quote byte is safe.
                if (c == '"') out += '"';
                out += c;
            }
            out += '"';
        } else {
            out += item;
        }
        out += ',';
    }
    // Drops the comma after the last item; out holds at least that one, since the empty list has
    // returned above.
    out.pop_back();
    return out;
}

void TStringList::SetCommaText(std::string_view line)
{
    items_.clear();
    if (auto nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
    const size_t n = line.size();
    auto at = [&](size_t i) { return static_cast<unsigned char>(line[i]); };
    size_t p = 0;
    while (p < n && IsBlankOrCtl(at(p))) ++p;
    while (p < n) {
        std::string item;
        // A quoted item keeps blanks and commas, and a doubled quote inside stands for one: "a""b"
        // in quotes reads as a"b. Without a closing quote the item runs to the end of the line.
        if (at(p) == '"') {
            ++p;
            while (p < n) {
                unsigned char b = at(p);
                if (IsPairAt(line, p)) {
                    item.append(line.substr(p, 2));
                    p += 2;
                    continue;
                }
                if (b == '"') {
                    if (p + 1 < n && at(p + 1) == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p; // closing quote
                    break;
                }
                item += line[p++];
            }
        } else {
            size_t start = p;
            while (p < n) {
                unsigned char b = at(p);
                if (IsPairAt(line, p)) {
                    p += 2;
                    continue;
                }
                if (b <= 32 || b == ',') break;
                ++p;
            }
            item.assign(line.substr(start, p - start));
        }
        items_.push_back(std::move(item));
        while (p < n && IsBlankOrCtl(at(p))) ++p;
        if (p < n && at(p) == ',') {
            ++p;
            while (p < n && IsBlankOrCtl(at(p))) ++p;
        }
    }
}

std::string TStringList::GetText() const
{
    std::string out;
    for (const std::string& item : items_) {
        out += item;
        out += "\r\n";
    }
    return out;
}

// A break ends a line rather than starting one, so the CR LF that GetText puts after the last item
// adds no empty item. For example, "a", CR LF, LF, "b" gives a, an empty line and b.
void TStringList::SetText(std::string_view text)
{
    items_.clear();
    // The next CR and the next LF, each looked up again only once passed: a long line
    // is scanned by two memchr runs, not byte by byte.
    size_t p = 0, cr = text.find('\r'), lf = text.find('\n');
    while (p < text.size()) {
        // A search that found nothing leaves npos, which is never below p, so it is not repeated
        // for each remaining line.
        if (cr < p)
            cr = text.find('\r', p);
        if (lf < p)
            lf = text.find('\n', p);
        size_t e = std::min(cr, lf);
        if (e == std::string_view::npos) {
            items_.emplace_back(text.substr(p));
            break;
        }
        items_.emplace_back(text.substr(p, e - p));
        if (text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n') ++e;
        p = e + 1;
    }
}

void TLineSplitter::Feed(std::string_view piece)
{
    // A line this long is likely to run on: it gets room for the rest of the text.
    constexpr size_t kLongLine = 256 * 1024;
    const size_t rest = expected_ > piece.size() ? expected_ - piece.size() : 0;
    expected_ = rest;
    size_t p = 0;
    // The CR has already ended its line, so an LF opening this piece is its second half. Pieces
    // "ab", "c" CR, LF "d" thus give abc and d, with no empty line between. An empty piece leaves
    // the flag set for the next one.
    if (afterCr_ && !piece.empty()) {
        if (piece[0] == '\n') p = 1;
        afterCr_ = false;
    }
    // The next CR and the next LF, each looked up again only once passed, as in SetText.
    size_t cr = piece.find('\r', p), lf = piece.find('\n', p);
    while (p < piece.size()) {
        if (cr < p) cr = piece.find('\r', p);
        if (lf < p) lf = piece.find('\n', p);
        const size_t e = std::min(cr, lf);
        const std::string_view run = piece.substr(p, e == std::string_view::npos ? std::string_view::npos : e - p);
        if (open_) {
            std::string& line = items_.back();
            // Reserves only when the run no longer fits and the line is already long, so short
            // lines don't each claim room for the whole remaining text.
            if (line.size() + run.size() > line.capacity() && line.size() >= kLongLine)
                line.reserve(line.size() + run.size() + rest);
            line.append(run);
        } else if (!run.empty() || e != std::string_view::npos)
            items_.emplace_back(run);
        open_ = true;
        if (e == std::string_view::npos) break;
        open_ = false;
        p = e + 1;
        if (piece[e] == '\r') {
            if (p < piece.size()) {
                if (piece[p] == '\n') ++p;
            } else {
                afterCr_ = true;
            }
        }
    }
}

// An unfinished last line needs no extra step, as it is already in items_. The swap moves the
// storage without copying, and Clear then drops the list's former items; it also resets the
// expected size, so Expect must be called anew for the next text.
void TLineSplitter::Finish(TStringList& list)
{
    list.Items().swap(items_);
    Clear();
}

void TLineSplitter::Clear()
{
    items_.clear();
    open_ = false;
    afterCr_ = false;
    expected_ = 0;
}

// The list is replaced only after the read succeeds; on failure it keeps its old items.
bool TStringList::LoadFromFile(std::string_view sjisPath)
{
    auto data = platform::ReadWholeFile(sjisPath);
    if (!data) return false;
    SetText(*data);
    return true;
}

bool TStringList::SaveToFile(std::string_view sjisPath) const
{
    return platform::WriteFileAtomic(sjisPath, GetText());
}

void TStringList::Sort()
{
    if (items_.size() < 2) return;
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(items_.size());
    // Each key is computed once instead of at every comparison. std::move(s) only casts here; the
    // string is moved when the pair is built, after the key argument has been evaluated from it.
    for (std::string& s : items_) keyed.emplace_back(platform::LocaleSortKey(platform::UpperCase(s)), std::move(s));
    // Stable, so items with equal keys, such as those differing only in case, keep their relative
    // order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i) items_[i] = std::move(keyed[i].second);
}
