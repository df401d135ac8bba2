// RegExpr: the matcher's walk over pattern and text.
//
// The pattern is read at the cursor element by element; a failing element moves the
// cursor to the end of its alternative so that the next one can be tried. A star
// searches the rest of the pattern forward and takes the shortest run; there is no
// other backtracking. Set, group and alternative passes step over double-byte
// characters and backslash pairs, so a trail byte never ends a set or a group.
//
// Bounding the work: what a group's alternatives or a star's rest do at a text
// position depends only on that pattern position and text position, so once a search
// has run for a while each such outcome is remembered, with the stretch of the
// capture log it wrote. Meeting it again replays that stretch by reference instead of
// walking it again. A search of a rest remembers, per entry position, the run of text
// positions it tried (a segment) and which of them logged captures, so a later search
// of the same rest from inside that run is answered at once. The log is a list of
// captures and references to earlier stretches of itself; the capture list is
// written out from it at the end, its length known beforehand.
#include "common/RegExpr.h"

#include "common/KanjConv.h"
#include "common/StrLibs.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

namespace {

constexpr unsigned char kCR = '\r';
constexpr unsigned char kLF = '\n';
constexpr uint16_t kJMin = 0x8140; // \j inside a set
constexpr uint16_t kJMax = 0xFCFC;

std::string_view CutAtNul(std::string_view s)
{
    const size_t nul = s.find('\0');
    return nul == std::string_view::npos ? s : s.substr(0, nul);
}

unsigned char ByteAt(std::string_view s, size_t pos)
{
    return pos < s.size() ? static_cast<unsigned char>(s[pos]) : 0;
}

constexpr auto CharLen = platform::MbCharLen;

constexpr bool IsDigit(uint16_t c) { return c >= '0' && c <= '9'; }
constexpr bool IsAlpha(uint16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
constexpr bool IsHex(uint16_t c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The single-byte classes \d \x \a \w.
constexpr bool InByteClass(unsigned char letter, uint16_t c)
{
    switch (letter) {
    case 'd': return IsDigit(c);
    case 'x': return IsHex(c);
    case 'a': return IsAlpha(c);
    case 'w': return IsAlpha(c) || IsDigit(c);
    default: return false;
    }
}

constexpr bool IsClassLetter(unsigned char c) { return c == 'd' || c == 'x' || c == 'a' || c == 'w' || c == 'j'; }
constexpr bool IsEscapeLetter(unsigned char c) { return IsClassLetter(c) || c == 'n' || c == 'r' || c == 't'; }

// Position behind the "]" of the set whose elements start at pos (or the end).
size_t PassSet(std::string_view pat, size_t pos)
{
    while (pos < pat.size()) {
        const unsigned char c = ByteAt(pat, pos);
        if (c == ']') return pos + 1;
        if (c == '\\') ++pos;
        if (pos < pat.size()) pos += CharLen(pat, pos);
    }
    return pos;
}

// Position of the next ")" at or after pos, sets, backslash pairs and double-byte
// characters not looked into (groups are not counted); npos when none.
size_t FindClose(std::string_view pat, size_t pos)
{
    while (pos < pat.size()) {
        const unsigned char c = ByteAt(pat, pos);
        if (c == ')') return pos;
        if (c == '[') {
            pos = PassSet(pat, pos + 1);
            continue;
        }
        if (c == '\\') ++pos;
        if (pos < pat.size()) pos += CharLen(pat, pos);
    }
    return std::string_view::npos;
}

// One element of a set: a class escape, or a single code.
struct SetElement {
    unsigned char classLetter = 0; // d x a w j n, or 0 for a code
    uint16_t code = 0;
    bool plainDash = false; // an unescaped "-"
};

SetElement ReadSetElement(std::string_view pat, size_t& pos)
{
    SetElement e;
    if (ByteAt(pat, pos) != '\\') {
        e.code = RegReadChar(pat, pos);
        e.plainDash = e.code == '-';
        return e;
    }
    ++pos;
    const unsigned char letter = ByteAt(pat, pos);
    if (pos >= pat.size()) {
        e.code = '\\';
        return e;
    }
    switch (letter) {
    case 't': e.code = '\t'; ++pos; return e;
    case 'r': e.code = kCR; ++pos; return e;
    case 'n': e.classLetter = letter; ++pos; return e;
    default: break;
    }
    if (IsClassLetter(letter)) {
        e.classLetter = letter;
        ++pos;
        return e;
    }
    e.code = RegReadChar(pat, pos);
    return e;
}

// Whether element e accepts the text character c read at p; textNext is moved past
// a LF that \n takes together with its CR.
bool ElementAccepts(const SetElement& e, std::string_view text, size_t p, uint16_t c, size_t& textNext)
{
    switch (e.classLetter) {
    case 0: return c == e.code;
    case 'j': return c >= kJMin && c <= kJMax;
    case 'n':
        if (c == kLF) return true;
        if (c == kCR && ByteAt(text, p + 1) == kLF) {
            textNext = p + 2;
            return true;
        }
        return false;
    default: return c < 0x100 && InByteClass(e.classLetter, c);
    }
}

// Stars and groups of a pattern: each recursion of the walk enters one of them, at a
// later pattern position than the one before, so this bounds the nesting.
size_t NestingElements(std::string_view pat)
{
    size_t count = 0;
    for (size_t pos = 0; pos < pat.size();) {
        const unsigned char c = ByteAt(pat, pos);
        if (c == '*' || c == '(') ++count;
        if (c == '\\') ++pos;
        if (pos < pat.size()) pos += CharLen(pat, pos);
    }
    return count;
}

// Whether every character of pat is a literal: no mark the walk treats apart, and no
// lead byte at its end (which reads as a character of its own).
bool IsLiteralPattern(std::string_view pat)
{
    for (size_t pos = 0; pos < pat.size();) {
        const unsigned char c = ByteAt(pat, pos);
        switch (c) {
        case '|': case '(': case ')': case '$': case '?': case '*': case '[': case '\\': case '^': case '~':
            return false;
        default: break;
        }
        if (IsSJISLead(c) && pos + 1 >= pat.size()) return false;
        RegReadChar(pat, pos);
    }
    return !pat.empty();
}

// The pattern for a message: cut after 100 bytes at a character boundary.
std::string PatternForMessage(std::string_view pat)
{
    constexpr size_t kShown = 100;
    size_t pos = 0;
    while (pos < pat.size() && pos < kShown) pos += CharLen(pat, pos);
    std::string shown(pat.substr(0, pos));
    if (pos < pat.size()) shown += "...";
    return shown;
}

} // namespace

// One entry of the capture log: a capture (text a..b) or a replay of log entries a..b.
struct TRegLogItem {
    size_t a, b;
    uint64_t total; // captures up to and including this entry, replays expanded
    bool replay;
};

// The outcome of a group's alternatives at one text position.
struct TRegAltOutcome {
    bool ok;
    size_t end, cursor;
    size_t logFrom, logTo;
};

// Attempts of one rest from `first` up to (not including) `limit`; the outcome of
// the first attempt that succeeded (or none), and where each logging attempt's log starts.
struct TRegSegment {
    size_t limit;
    bool found;
    size_t start, end, cursor;
    size_t logEnd;
    std::vector<std::pair<size_t, size_t>> logged; // (attempt position, log index), ascending
};

struct TRegMemo {
    std::vector<TRegLogItem> log;
    bool on = false;
    size_t records = 0;
    std::unordered_map<uint64_t, TRegAltOutcome> alternatives; // key: cursor << 32 | text position
    std::vector<std::map<size_t, TRegSegment>> segments;        // per entry cursor, by first position

    // Ready for the next search; what a long one grew is given back, so that short
    // searches after it do not clear large tables.
    void Clear()
    {
        if (!on && log.empty()) return; // nothing was kept: the tables are empty
        log.clear();
        if (log.capacity() > (1u << 16)) std::vector<TRegLogItem>().swap(log);
        on = false;
        records = 0;
        if (alternatives.bucket_count() > 64) decltype(alternatives)().swap(alternatives);
        else alternatives.clear();
        segments.clear();
        if (segments.capacity() > 256) decltype(segments)().swap(segments);
    }
};

uint16_t RegReadChar(std::string_view s, size_t& pos)
{
    const unsigned char b = ByteAt(s, pos);
    if (b == 0) return 0;
    if (IsSJISLead(b) && pos + 1 < s.size() && s[pos + 1] != '\0') {
        const uint16_t code = static_cast<uint16_t>(b << 8 | static_cast<unsigned char>(s[pos + 1]));
        pos += 2;
        return code;
    }
    ++pos;
    return b;
}

TRegMatcher::TRegMatcher() : memo_(std::make_unique<TRegMemo>()) {}
TRegMatcher::~TRegMatcher() = default;

void TRegMatcher::SetHook(Hook hook, std::chrono::milliseconds every)
{
    hook_ = std::move(hook);
    hookEvery_ = every;
}

// ---- bounds and the log ----

void TRegMatcher::Fail(const char* utf8Reason) const
{
    throw ERegExprError(platform::SJ(utf8Reason) + PatternForMessage(pattern_));
}

// A search started from the hook would walk over this one's cursor and tables.
void TRegMatcher::CheckIdle(std::string_view pat) const
{
    if (running_) throw ERegExprError(platform::SJ("パターンの照合中に別の照合が始まりました: ") + PatternForMessage(pat));
}

void TRegMatcher::SlowTick()
{
    if (steps_ > maxSteps_) Fail("パターンの照合が長すぎます: ");
    if (steps_ >= limits_.rememberAfter) StartRemembering();
    CallHook();
}

void TRegMatcher::CallHook()
{
    if (!hook_) return;
    const auto now = std::chrono::steady_clock::now();
    if (lastHook_ == std::chrono::steady_clock::time_point{}) {
        lastHook_ = now;
        if (hookEvery_.count() > 0) return;
    }
    if (now - lastHook_ < hookEvery_) return;
    lastHook_ = now;
    hook_();
}

void TRegMatcher::StartRemembering()
{
    // text positions are kept in 32 bits in the keys
    if (memo_->on || text_.size() >= (uint64_t(1) << 32) || pattern_.size() >= (uint64_t(1) << 31)) return;
    memo_->on = true;
    memo_->segments.resize(pattern_.size() + 1);
}

uint64_t TRegMatcher::LoggedBefore(size_t index) const
{
    return index == 0 ? 0 : memo_->log[index - 1].total;
}

void TRegMatcher::LogPush(size_t a, size_t b, uint64_t count, bool replay)
{
    auto& log = memo_->log;
    const uint64_t total = LoggedBefore(log.size()) + count;
    if (total > limits_.captures) Fail("パターンの取り出しが多すぎます: ");
    log.push_back({a, b, total, replay});
}

void TRegMatcher::LogCapture(size_t from, size_t to) { LogPush(from, to, 1, false); }

void TRegMatcher::LogReplay(size_t from, size_t to)
{
    const uint64_t count = LoggedBefore(to) - LoggedBefore(from);
    if (count == 0) return;
    const TRegLogItem& only = memo_->log[from];
    if (to - from == 1) {
        LogPush(only.a, only.b, count, only.replay); // one entry: copy it, so replays never chain
        return;
    }
    LogPush(from, to, count, true);
}

void TRegMatcher::ExpandLog()
{
    const auto& log = memo_->log;
    if (log.empty()) return;
    captures_.reserve(static_cast<size_t>(log.back().total));
    std::vector<std::pair<size_t, size_t>> stack{{0, log.size()}};
    while (!stack.empty()) {
        auto& [at, to] = stack.back();
        if (at == to) {
            stack.pop_back();
            continue;
        }
        const TRegLogItem& item = log[at++];
        if (item.replay) {
            stack.emplace_back(item.a, item.b);
            continue;
        }
        captures_.emplace_back(text_.substr(item.a, item.b - item.a));
        if ((captures_.size() & 4095) == 0) CallHook(); // a long list takes a while too
    }
}

void TRegMatcher::Reset()
{
    running_ = false;
    text_ = {};
    pattern_ = {};
    textEnd_ = npos;
    memo_->Clear();
}

// ---- searching ----

bool TRegMatcher::AtEnd(size_t p) const { return p >= text_.size() || text_[p] == '\0'; }

size_t TRegMatcher::TextEnd()
{
    if (textEnd_ == npos) {
        const size_t nul = text_.find('\0');
        textEnd_ = nul == npos ? text_.size() : nul;
    }
    return textEnd_;
}

bool TRegMatcher::Search(std::string_view text, std::string_view pattern, size_t& matchStart, size_t& matchEnd)
{
    const std::string_view pat = CutAtNul(pattern);
    CheckIdle(pat);
    captures_.clear();
    matchStart = matchEnd = npos;
    if (text.empty() || text[0] == '\0' || pat.empty()) return false;

    struct Cleanup {
        TRegMatcher& m;
        ~Cleanup() { m.Reset(); }
    } cleanup{*this};
    running_ = true;
    text_ = text; // a NUL inside ends it where the walk meets it (AtEnd)
    pat_ = nullptr;
    // the slot of the last search first: a loop's searches often repeat their pattern
    for (size_t i = 0, slot = lastSlot_; i < kPatternSlots; ++i, slot = (slot + 1) % kPatternSlots)
        if (std::string_view(patterns_[slot].text) == pat) {
            pat_ = &patterns_[slot];
            lastSlot_ = slot;
            break;
        }
    if (!pat_) {
        pat_ = &patterns_[nextSlot_];
        lastSlot_ = nextSlot_;
        nextSlot_ = (nextSlot_ + 1) % kPatternSlots;
        pat_->text.assign(pat);
        pat_->skipEnd.assign(pat.size(), npos);
        pat_->firstLit.assign(pat.size() + 1, {npos, 0});
        pat_->firstClass.assign(pat.size() + 1, kClassUnknown);
        pat_->tooDeep = NestingElements(pat) > size_t(kRegMaxDepth);
        pat_->literal = IsLiteralPattern(pat);
    }
    pattern_ = pat_->text;
    if (pat_->tooDeep) Fail("パターンの入れ子が深すぎます: ");
    cursor_ = 0;
    steps_ = 0;
    maxSteps_ = limits_.steps + limits_.stepsPerByte * text.size();
    lastHook_ = {};
    lastSeq_ = restSeq_ = {npos, npos, 0, 0, 0, 0};
    if (limits_.rememberAfter == 0) StartRemembering();
    if (pat_->literal) {
        // the walk would take the first place that holds the bytes: look for it
        const size_t at = SeekLiteral(0, pattern_);
        if (AtEnd(at)) return false;
        matchStart = at;
        matchEnd = at + pattern_.size();
        return true;
    }
    size_t start = npos, end = npos;
    const bool found = RegSearchFrom(0, start, end);
    try {
        ExpandLog();
    } catch (...) {
        captures_.clear(); // the hook ended it: no half list
        throw;
    }
    if (!found) return false;
    matchStart = start;
    matchEnd = end;
    return true;
}

bool TRegMatcher::RegSearchFrom(size_t q, size_t& start, size_t& end)
{
    const size_t entry = cursor_;
    const unsigned char c = ByteAt(pattern_, cursor_);
    const unsigned char anchor = c == '^' || c == '~' ? c : 0;
    if (anchor) ++cursor_;
    const size_t p0 = cursor_;
    if (AtEnd(q)) return false;
    const bool starFirst = ByteAt(pattern_, p0) == '*';
    if (!anchor && !starFirst) return SearchChain(entry, p0, anchor, q, start, end);
    // a first attempt of its own: at q (passing the skip set when anchored)
    const size_t first = FirstAttempt(p0, anchor, q);
    cursor_ = p0;
    Tick();
    if (RememberedAlternatives(first, end)) {
        start = first;
        return true;
    }
    // a pattern that begins with a star is tried at the first position only
    if (starFirst) return false;
    const size_t next = NextAttempt(p0, anchor, first);
    cursor_ = p0;
    if (next == npos) return false;
    return SearchChain(entry, p0, anchor, next, start, end);
}

// First attempt position of a search from q (not at the end).
size_t TRegMatcher::FirstAttempt(size_t p0, unsigned char anchor, size_t q)
{
    if (anchor) {
        while (!AtEnd(q)) {
            const unsigned char b = ByteAt(text_, q);
            if (b != kCR && b != kLF && !(anchor == '~' && (b == '\t' || b == ' '))) break;
            ++q;
        }
        return q;
    }
    return SeekFirst(p0, q);
}

// The attempt after the one at a; npos when there is none. Anchored: the start of
// the next line, past the skip set (which may reach the end of the text).
size_t TRegMatcher::NextAttempt(size_t p0, unsigned char anchor, size_t a)
{
    if (AtEnd(a)) return npos;
    RegReadChar(text_, a);
    if (AtEnd(a)) return npos;
    if (!anchor) {
        a = SeekFirst(p0, a);
        return AtEnd(a) ? npos : a;
    }
    while (!AtEnd(a) && ByteAt(text_, a) != kCR && ByteAt(text_, a) != kLF) RegReadChar(text_, a);
    return FirstAttempt(p0, anchor, a);
}

// The first character position at or after q where the text holds lit (or the end).
size_t TRegMatcher::SeekLiteral(size_t q, std::string_view lit)
{
    const auto* t = reinterpret_cast<const unsigned char*>(text_.data());
    const size_t from = q;
    size_t grid = from; // a character start at or before q, walked on as needed
    for (;;) {
        const size_t k = FindBytes(text_, lit, q);
        const size_t stop = k == npos ? text_.size() : k;
        if (const void* nul = std::memchr(t + q, 0, stop - q)) {
            q = static_cast<size_t>(static_cast<const unsigned char*>(nul) - t);
            break;
        }
        q = stop;
        // k starts a character unless the byte before it is a lead byte that starts one
        if (k == npos || k == from || !IsSJISLead(t[k - 1])) break;
        while (grid < k) RegReadChar(text_, grid); // no NUL before k
        if (grid == k) break;
        q = grid; // k was a trail byte: search on behind it
    }
    Tick((q - from) / 16); // passing bytes is work too, if cheaper than an attempt
    return q;
}

// The first place at or after q where an attempt at p0 can succeed: where its leading
// literal or first class character stands (or the end); q when there is neither.
size_t TRegMatcher::SeekFirst(size_t p0, size_t q)
{
    if (const std::string_view lit = FirstLiteral(p0); !lit.empty()) return SeekLiteral(q, lit);
    if (const unsigned char letter = FirstClass(p0)) return SeekClass(q, letter);
    return q;
}

// The first character position at or after q that the single-byte class takes (or
// the end). A double-byte character is never in one.
size_t TRegMatcher::SeekClass(size_t q, unsigned char letter)
{
    const auto* t = reinterpret_cast<const unsigned char*>(text_.data());
    const size_t n = text_.size(), from = q;
    while (q < n) {
        const unsigned char b = t[q];
        if (b == 0 || InByteClass(letter, b)) break;
        // a lead byte takes the byte after it along, but never a NUL (as RegReadChar)
        q += IsSJISLead(b) && q + 1 < n && t[q + 1] != 0 ? 2 : 1;
    }
    Tick((q - from) / 16);
    return q;
}

// The class escape \d \x \a or \w that every attempt at p0 must begin with, when an
// attempt without it fails at once and logs nothing: one character or more of it
// ("\d" or "\d+", not "\d-"), with no "|" behind it to offer another alternative. 0
// when there is none.
unsigned char TRegMatcher::FirstClass(size_t p0)
{
    unsigned char& known = pat_->firstClass[p0];
    if (known != kClassUnknown) return known;
    known = 0;
    const unsigned char letter = ByteAt(pattern_, p0 + 1);
    if (ByteAt(pattern_, p0) != '\\' || (letter != 'd' && letter != 'x' && letter != 'a' && letter != 'w') ||
        ByteAt(pattern_, p0 + 2) == '-')
        return known;
    const size_t saved = cursor_;
    cursor_ = p0;
    RegSkipAlternative();
    const bool another = ByteAt(pattern_, cursor_) == '|';
    cursor_ = saved;
    if (!another) known = letter;
    return known;
}

// The literal text that every attempt at p0 begins with, when an attempt without it
// fails at once and logs nothing; empty when there is none. So it is when the
// pattern there begins with literal characters (inside groups too) and a failure
// leaves the cursor on no "|" that would offer another alternative.
std::string_view TRegMatcher::FirstLiteral(size_t p0)
{
    auto& known = pat_->firstLit[p0];
    if (known.first == npos) {
        size_t from = 0, len = 0, failAt = 0;
        if (!LeadingLiteral(p0, from, len, failAt) || ByteAt(pattern_, failAt) == '|') from = len = 0;
        known = {from, len};
    }
    return pattern_.substr(known.first, known.second);
}

// The run of literal characters an attempt at p0 must begin with, and where the
// cursor stands when it does not: false when the element there is no literal.
bool TRegMatcher::LeadingLiteral(size_t p0, size_t& from, size_t& len, size_t& failAt)
{
    auto plain = [&](size_t pos) {
        switch (ByteAt(pattern_, pos)) {
        case 0: case '|': case ')': case '$': case '?': case '*': case '(': case '[': case '\\':
            return false;
        default: return pos < pattern_.size();
        }
    };
    size_t pos = p0;
    if (ByteAt(pattern_, p0) == '(') {
        size_t inner = 0;
        if (!LeadingLiteral(p0 + 1, from, len, inner) || ByteAt(pattern_, inner) == '|') return false;
        const size_t close = FindClose(pattern_, inner);
        pos = close == npos ? pattern_.size() : close + 1;
    } else {
        if (!plain(p0)) return false;
        from = p0;
        size_t end = p0;
        while (plain(end)) {
            size_t next = end;
            RegReadChar(pattern_, next);
            if (next == end + 1 && IsSJISLead(ByteAt(pattern_, end))) break; // a lone lead byte
            end = next;
        }
        if (end == p0) return false;
        len = end - p0;
        RegReadChar(pattern_, pos); // a later literal that fails skips to the same end
    }
    const size_t saved = cursor_;
    cursor_ = pos;
    RegSkipAlternative();
    failAt = cursor_;
    cursor_ = saved;
    return true;
}

// An attempt at a; sought: a was found by its leading literal, which need not be
// matched again when it stands outside a group.
bool TRegMatcher::Attempt(size_t p0, size_t a, bool sought, size_t& end)
{
    cursor_ = p0;
    Tick();
    const std::string_view lit = sought ? FirstLiteral(p0) : std::string_view{};
    if (lit.empty() || ByteAt(pattern_, p0) == '(') return RegMatchAlternatives(a, end);
    cursor_ = p0 + lit.size();
    if (RegMatchSeq(a + lit.size(), end)) {
        lastSeq_.cursor = p0;
        lastSeq_.text = a;
        return true;
    }
    if (ByteAt(pattern_, cursor_) != '|') return false;
    ++cursor_;
    return RegMatchAlternatives(a, end);
}

bool TRegMatcher::PlainChain(size_t p0, unsigned char anchor, size_t a, size_t& start, size_t& end)
{
    // a: the first attempt position
    for (; a != npos; a = NextAttempt(p0, anchor, a)) {
        if (!anchor && AtEnd(a)) break;
        if (Attempt(p0, a, !anchor, end)) {
            start = a;
            return true;
        }
    }
    cursor_ = p0;
    return false;
}

// Attempts from q on, each at most once per search: a segment already tried that
// holds q answers at once, with the log of its attempts from q replayed.
bool TRegMatcher::SearchChain(size_t entry, size_t p0, unsigned char anchor, size_t q, size_t& start, size_t& end)
{
    if (!memo_->on) return PlainChain(p0, anchor, anchor ? q : FirstAttempt(p0, anchor, q), start, end);
    auto& segments = memo_->segments[entry];
    auto covering = [&](size_t a) -> const TRegSegment* {
        auto it = segments.upper_bound(a);
        if (it == segments.begin()) return nullptr;
        --it;
        return a < it->second.limit ? &it->second : nullptr;
    };
    auto answer = [&](const TRegSegment& s, size_t a) {
        auto it = std::lower_bound(s.logged.begin(), s.logged.end(), std::make_pair(a, size_t(0)));
        if (it != s.logged.end()) LogReplay(it->second, s.logEnd);
        if (!s.found) {
            cursor_ = p0;
            return false;
        }
        start = s.start;
        end = s.end;
        cursor_ = s.cursor;
        return true;
    };
    if (const TRegSegment* s = covering(q)) return answer(*s, q);

    // the segment starts at q: positions passed before the first attempt fail too
    TRegSegment seg{npos, false, npos, npos, p0, 0, {}};
    auto nextIt = segments.upper_bound(q);
    size_t nextFirst = nextIt == segments.end() ? npos : nextIt->first;
    const size_t first = anchor ? q : FirstAttempt(p0, anchor, q);
    for (size_t a = first; a != npos && (anchor || !AtEnd(a)); a = NextAttempt(p0, anchor, a)) {
        if (a >= nextFirst) {
            if (const TRegSegment* s = covering(a)) {
                // joined a segment tried before: its outcome is ours from here
                const size_t before = memo_->log.size();
                const bool found = answer(*s, a);
                if (memo_->log.size() > before) seg.logged.emplace_back(a, before);
                seg = {a, found, found ? start : npos, found ? end : npos, cursor_, 0, std::move(seg.logged)};
                break;
            }
            nextIt = segments.upper_bound(a);
            nextFirst = nextIt == segments.end() ? npos : nextIt->first;
        }
        const size_t before = memo_->log.size();
        const bool ok = Attempt(p0, a, !anchor, end);
        if (memo_->log.size() > before) seg.logged.emplace_back(a, before);
        if (ok) {
            seg.limit = a + 1;
            seg.found = true;
            seg.start = start = a;
            seg.end = end;
            seg.cursor = cursor_;
            break;
        }
    }
    seg.logEnd = memo_->log.size();
    const bool found = seg.found;
    if (!found) cursor_ = p0;
    if (memo_->records < limits_.memoRecords) {
        ++memo_->records;
        segments.emplace(q, std::move(seg));
    }
    return found;
}

// A group's alternatives, remembered per pattern and text position.
bool TRegMatcher::RememberedAlternatives(size_t q, size_t& end)
{
    TRegMemo& m = *memo_;
    if (!m.on) {
        const size_t cursor = cursor_, logFrom = m.log.size();
        const bool ok = RegMatchAlternatives(q, end);
        if (m.on && m.records < limits_.memoRecords) {
            ++m.records;
            m.alternatives.emplace(uint64_t(cursor) << 32 | q, TRegAltOutcome{ok, end, cursor_, logFrom, m.log.size()});
        }
        return ok;
    }
    const uint64_t key = uint64_t(cursor_) << 32 | q;
    if (auto it = m.alternatives.find(key); it != m.alternatives.end()) {
        const TRegAltOutcome& o = it->second;
        LogReplay(o.logFrom, o.logTo);
        cursor_ = o.cursor;
        end = o.end;
        return o.ok;
    }
    const size_t logFrom = m.log.size();
    const bool ok = RegMatchAlternatives(q, end);
    if (m.records < limits_.memoRecords) {
        ++m.records;
        m.alternatives.emplace(key, TRegAltOutcome{ok, end, cursor_, logFrom, m.log.size()});
    }
    return ok;
}

bool TRegMatcher::RegMatchAlternatives(size_t q, size_t& end)
{
    for (;;) {
        if (RegMatchSeq(q, end)) return true;
        if (ByteAt(pattern_, cursor_) != '|') return false;
        ++cursor_;
    }
}

void TRegMatcher::RegSkipAlternative()
{
    // the end depends on the pattern and the position only, so each is walked once
    if (cursor_ >= pattern_.size()) return;
    size_t& known = pat_->skipEnd[cursor_];
    if (known != npos) {
        cursor_ = known;
        return;
    }
    size_t pos = cursor_;
    while (pos < pattern_.size()) {
        const unsigned char c = ByteAt(pattern_, pos);
        if (c == '|' || c == ')') break;
        if (c == '(') {
            const size_t close = FindClose(pattern_, pos + 1);
            pos = close == npos ? pattern_.size() : close + 1;
        } else if (c == '[') {
            pos = PassSet(pattern_, pos + 1);
        } else {
            if (c == '\\') ++pos;
            if (pos < pattern_.size()) pos += CharLen(pattern_, pos);
        }
    }
    known = pos;
    cursor_ = pos;
}

// ---- one sequence ----

bool TRegMatcher::RegMatchSeq(size_t p, size_t& end)
{
    const size_t fromCursor = cursor_, fromText = p, logFrom = memo_->log.size();
    for (;;) {
        Tick();
        size_t next = cursor_;
        const uint16_t c = RegReadChar(pattern_, next);
        Step step = Step::Go;
        switch (c) {
        case 0:
        case '|':
        case ')':
            end = p;
            lastSeq_ = {fromCursor, fromText, end, cursor_, logFrom, memo_->log.size()};
            return true;
        case '$': {
            const unsigned char after = ByteAt(pattern_, next);
            if (after != 0 && after != '|' && after != ')') {
                step = MatchLiteral(c, next, p);
                break;
            }
            cursor_ = next;
            const unsigned char t = ByteAt(text_, p);
            if (!AtEnd(p) && t != kCR && t != kLF) step = Step::Fail;
            break;
        }
        case '?':
            cursor_ = next;
            if (AtEnd(p)) step = Step::Fail;
            else RegReadChar(text_, p);
            break;
        case '*':
            cursor_ = next;
            step = MatchStar(p);
            break;
        case '(':
            cursor_ = next;
            step = MatchGroup(p);
            // a group that ends in a star stops where its rest was just matched: the
            // rest of this sequence from there is that match again
            if (step == Step::Go && restSeq_.cursor == cursor_ && restSeq_.text == p) {
                const TRegSeqOutcome o = restSeq_;
                LogReplay(o.logFrom, o.logTo);
                cursor_ = o.cursorAfter;
                end = o.end;
                lastSeq_ = {fromCursor, fromText, end, cursor_, logFrom, memo_->log.size()};
                return true;
            }
            break;
        case '[':
            cursor_ = next;
            step = MatchSet(p);
            break;
        case '\\': {
            const unsigned char letter = ByteAt(pattern_, next);
            if (IsEscapeLetter(letter)) {
                step = MatchEscape(letter, next + 1, p);
            } else if (next >= pattern_.size()) {
                step = MatchLiteral('\\', next, p);
            } else {
                const uint16_t lit = RegReadChar(pattern_, next);
                step = MatchLiteral(lit, next, p);
            }
            break;
        }
        default:
            step = MatchLiteral(c, next, p);
            break;
        }
        if (step == Step::Fail) {
            RegSkipAlternative();
            return false;
        }
    }
}

TRegMatcher::Step TRegMatcher::MatchLiteral(uint16_t code, size_t next, size_t& p)
{
    cursor_ = next;
    size_t q = p;
    if (RegReadChar(text_, q) != code) return Step::Fail;
    p = q;
    return Step::Go;
}

TRegMatcher::Step TRegMatcher::MatchStar(size_t& p)
{
    const unsigned char after = ByteAt(pattern_, cursor_);
    if (after == 0 || after == '|') {
        p = TextEnd();
        return Step::Go;
    }
    size_t start, end;
    if (after == ')') {
        // last element of a group: the group runs up to where the rest behind it matches
        const size_t close = cursor_;
        if (close + 1 >= pattern_.size()) {
            p = TextEnd();
            return Step::Go;
        }
        cursor_ = close + 1;
        const bool found = RegSearchFrom(p, start, end);
        cursor_ = close;
        if (!found) return Step::Fail;
        p = start;
        // the sequence behind the group, matched at start by the search's first alternative
        const bool same = lastSeq_.cursor == close + 1 && lastSeq_.text == start;
        restSeq_ = same ? lastSeq_ : TRegSeqOutcome{npos, npos, 0, 0, 0, 0};
        return Step::Go;
    }
    if (!RegSearchFrom(p, start, end)) return Step::Fail;
    p = end; // the cursor stands at the end of the rest's alternative
    return Step::Go;
}

TRegMatcher::Step TRegMatcher::MatchGroup(size_t& p)
{
    const size_t s = p;
    size_t end = p;
    const bool inner = RememberedAlternatives(p, end);
    const size_t close = FindClose(pattern_, cursor_);
    if (close == npos) {
        cursor_ = pattern_.size();
        return Step::Fail;
    }
    cursor_ = close + 1;
    if (!inner) return Step::Fail;
    p = end;
    if (p > s) LogCapture(s, p);
    return Step::Go;
}

// ---- sets and escapes ----

bool TRegMatcher::SetAccepts(size_t setStart, size_t p, size_t& textNext, size_t& setEnd) const
{
    size_t pos = setStart;
    const bool negated = ByteAt(pattern_, pos) == '^';
    if (negated) ++pos;
    if (AtEnd(p)) {
        setEnd = PassSet(pattern_, pos);
        return false;
    }
    textNext = p;
    const uint16_t c = RegReadChar(text_, textNext);
    bool hit = false;
    while (!hit) {
        if (pos >= pattern_.size()) {
            setEnd = pos;
            break;
        }
        if (ByteAt(pattern_, pos) == ']') {
            setEnd = pos + 1;
            break;
        }
        SetElement e = ReadSetElement(pattern_, pos);
        uint16_t low = 0;
        bool range = false;
        if (e.plainDash) {
            range = true; // "-" alone: from 0
        } else if (e.classLetter == 0 && ByteAt(pattern_, pos) == '-') {
            range = true;
            low = e.code;
            ++pos;
        }
        if (!range) {
            hit = ElementAccepts(e, text_, p, c, textNext);
            continue;
        }
        if (pos >= pattern_.size() || ByteAt(pattern_, pos) == ']') {
            // open upward; ends the set
            setEnd = pos < pattern_.size() ? pos + 1 : pos;
            return (c >= low) != negated;
        }
        const SetElement high = ReadSetElement(pattern_, pos);
        const uint16_t top = high.classLetter ? high.classLetter : high.code;
        hit = c >= low && c <= top;
    }
    if (hit) setEnd = PassSet(pattern_, pos);
    return hit != negated;
}

TRegMatcher::Step TRegMatcher::MatchSet(size_t& p)
{
    const size_t setStart = cursor_;
    size_t next = p, setEnd = setStart;
    const bool accepted = SetAccepts(setStart, p, next, setEnd);
    const unsigned char suffix = ByteAt(pattern_, setEnd);
    if (suffix == '+') {
        cursor_ = setEnd + 1;
        if (!accepted) return Step::Fail;
        do {
            p = next;
            Tick();
        } while (SetAccepts(setStart, p, next, setEnd));
        return Step::Go;
    }
    if (suffix == '-') {
        cursor_ = setEnd + 1;
        if (accepted) p = next;
        return Step::Go;
    }
    cursor_ = setEnd;
    if (!accepted) return Step::Fail;
    p = next;
    return Step::Go;
}

TRegMatcher::Step TRegMatcher::MatchEscape(unsigned char letter, size_t next, size_t& p)
{
    cursor_ = next;
    const unsigned char t = ByteAt(text_, p);
    const bool atEnd = AtEnd(p);
    switch (letter) {
    case 'n':
        if (!atEnd && t == kCR && ByteAt(text_, p + 1) == kLF) p += 2;
        else if (!atEnd && t == kLF) ++p;
        else return Step::Fail;
        return Step::Go;
    case 'r':
    case 't':
        if (atEnd || t != (letter == 'r' ? kCR : '\t')) return Step::Fail;
        ++p;
        return Step::Go;
    default: break;
    }
    // class escapes: one, or with "+" one or more, with "-" zero or more (greedy)
    auto one = [&](size_t& q) {
        if (letter == 'j') {
            if (!IsSJISPair(text_, q)) return false;
            q += 2;
            return true;
        }
        if (AtEnd(q) || !InByteClass(letter, ByteAt(text_, q))) return false;
        ++q;
        return true;
    };
    const unsigned char suffix = ByteAt(pattern_, next);
    if (suffix != '+' && suffix != '-') return one(p) ? Step::Go : Step::Fail;
    ++cursor_;
    const bool any = one(p);
    if (!any && suffix == '+') return Step::Fail;
    while (any && one(p)) Tick();
    return Step::Go;
}

// ---- whole-text operations ----

bool TRegMatcher::Find(std::string_view text, std::string_view pattern)
{
    size_t start, end;
    return Search(text, pattern, start, end);
}

bool TRegMatcher::Match(std::string_view text, std::string_view pattern)
{
    size_t start, end;
    return Search(text, pattern, start, end) && start == 0 && end == CutAtNul(text).size();
}

std::optional<std::string_view> TRegMatcher::Literal(std::string_view pattern)
{
    const std::string_view pat = CutAtNul(pattern);
    if (!IsLiteralPattern(pat)) return std::nullopt;
    return pat;
}

bool TRegMatcher::MatchLiteral(std::string_view text, std::string_view literal)
{
    CheckIdle(literal);
    captures_.clear();
    // The first place holding the bytes is the start only when the text starts with
    // them, and the match is the whole text when a NUL or the end follows.
    return IsLiteralMatch(text, literal);
}

bool TRegMatcher::MatchText(std::string_view text, std::string_view pattern)
{
    return Match(platform::UpperCase(CutAtNul(text)), platform::UpperCase(CutAtNul(pattern)));
}

std::string TRegMatcher::Extract(std::string_view text, std::string_view pattern)
{
    size_t start, end;
    if (!Search(text, pattern, start, end)) return {};
    return std::string(text.substr(start, end - start));
}

TRegMatcher& RegDefaultMatcher()
{
    static TRegMatcher matcher;
    return matcher;
}

bool RegSearch(std::string_view text, std::string_view pattern, size_t& matchStart, size_t& matchEnd)
{
    return RegDefaultMatcher().Search(text, pattern, matchStart, matchEnd);
}
bool RegFind(std::string_view text, std::string_view pattern) { return RegDefaultMatcher().Find(text, pattern); }
bool RegMatch(std::string_view text, std::string_view pattern) { return RegDefaultMatcher().Match(text, pattern); }
bool RegMatchText(std::string_view text, std::string_view pattern)
{
    return RegDefaultMatcher().MatchText(text, pattern);
}
std::string RegExtract(std::string_view text, std::string_view pattern)
{
    return RegDefaultMatcher().Extract(text, pattern);
}
const std::vector<std::string>& RegCaptures() { return RegDefaultMatcher().Captures(); }
