// A plain reading of the matcher's rules, kept short and slow on purpose: every
// element is walked each time it is met, nothing is remembered, nothing is bounded.
// The tests compare the real matcher with it on random small patterns and texts.
#include "common/RegExprPlain.h"

#include "common/KanjConv.h"
#include "platform/Text.h"

namespace testsupport {

namespace {

constexpr size_t npos = std::string_view::npos;

constexpr unsigned char kCR = '\r';
constexpr unsigned char kLF = '\n';
constexpr uint16_t kJMin = 0x8140; // \j inside a set
constexpr uint16_t kJMax = 0xFCFC;


// Gives 0 past the end, so callers may peek ahead without a bounds check. A stored NUL gives 0
// too; where the difference matters, the caller compares the position with the size.
unsigned char ByteAt(std::string_view s, size_t pos)
{
    return pos < s.size() ? static_cast<unsigned char>(s[pos]) : 0;
}

constexpr auto CharLen = platform::MbCharLen;

// A lead byte and any non-NUL byte after it are one character.
uint16_t ReadChar(std::string_view s, size_t& pos)
{
    const unsigned char b = ByteAt(s, pos);
    // At a NUL or the end pos stays where it is, so a loop over ReadChar has to test for the end
    // itself.
    if (b == 0) return 0;
    if (IsSJISLead(b) && pos + 1 < s.size() && s[pos + 1] != '\0') {
        // The lead byte goes in the high half: 表, bytes 95 5C, becomes 0x955C and cannot equal a
        // backslash, 0x5C.
        const uint16_t code = static_cast<uint16_t>(b << 8 | static_cast<unsigned char>(s[pos + 1]));
        pos += 2;
        return code;
    }
    ++pos;
    return b;
}

constexpr bool IsDigit(uint16_t c) { return c >= '0' && c <= '9'; }
constexpr bool IsAlpha(uint16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
constexpr bool IsHex(uint16_t c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The single-byte classes \d \x \a \w.
bool InByteClass(unsigned char letter, uint16_t c)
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
        // Whole characters are stepped over, so a trail byte 0x5D does not end the set. The size
        // is tested again because a backslash may have been the last byte.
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
        e.code = ReadChar(pat, pos);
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
    // \n is kept as a class and not as a code, since it can take two text bytes, CR and LF.
    case 'n': e.classLetter = letter; ++pos; return e;
    default: break;
    }
    if (IsClassLetter(letter)) {
        e.classLetter = letter;
        ++pos;
        return e;
    }
    e.code = ReadChar(pat, pos);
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


std::string_view CutAtNul(std::string_view s)
{
    const size_t nul = s.find('\0');
    return nul == std::string_view::npos ? s : s.substr(0, nul);
}

} // namespace

bool PlainReg::AtEnd(size_t p) const { return p >= text_.size() || text_[p] == '\0'; }

size_t PlainReg::TextEnd(size_t from) const
{
    const size_t nul = text_.find('\0', from);
    return nul == npos ? text_.size() : nul;
}

bool PlainReg::Search(std::string_view text, std::string_view pattern, size_t& matchStart, size_t& matchEnd)
{
    captures_.clear();
    matchStart = matchEnd = npos;
    // Both members are views into the caller's strings, read until this call returns; the captures
    // are copies.
    text_ = text;
    pattern_ = CutAtNul(pattern);
    cursor_ = 0;
    size_t start = npos, end = npos;
    const bool found = !AtEnd(0) && !pattern_.empty() && RegSearchFrom(0, start, end);
    if (!found) return false;
    matchStart = start;
    matchEnd = end;
    return true;
}

// Tries the pattern from cursor_ on at q and then further along, up to the first start that
// matches. Search uses it for the whole pattern, MatchStar for the part behind a star. On success
// cursor_ is left at the end of the alternative that matched.
bool PlainReg::RegSearchFrom(size_t q, size_t& start, size_t& end)
{
    // An anchor is read only here, so it works at the pattern's start and right behind a star. At
    // the start of a group or of a later alternative, RegMatchSeq takes it as a literal character.
    const unsigned char anchor = ByteAt(pattern_, cursor_);
    const bool anchored = anchor == '^' || anchor == '~';
    if (anchored) ++cursor_;
    auto skipped = [&](unsigned char b) {
        return b == kCR || b == kLF || (anchor == '~' && (b == '\t' || b == ' '));
    };
    const size_t p0 = cursor_;
    bool first = true;
    // The text end is not tried as a start: with "a*$" on "ab" the star's rest "$" fails at 1,
    // then q is 2 and the search is over.
    while (!AtEnd(q)) {
        if (anchored) {
            if (!first)
                while (!AtEnd(q) && ByteAt(text_, q) != kCR && ByteAt(text_, q) != kLF) ReadChar(text_, q);
            while (!AtEnd(q) && skipped(ByteAt(text_, q))) ++q;
        }
        first = false;
        // The skip above can bring q to the text end and the attempt is still made: "^$" on
        // "a\r\n" matches an empty span at 3.
        if (RegMatchAlternatives(q, end)) {
            start = q;
            return true;
        }
        // A pattern that begins with a star gets one start only, since the star has itself
        // searched the text from q on: "*x" on "abc" gives up after position 0.
        if (ByteAt(pattern_, p0) == '*') return false;
        ReadChar(text_, q);
        cursor_ = p0;
    }
    return false;
}

// q is passed by value, so each alternative starts from the same place. What a failed one has
// logged in captures_ stays there.
bool PlainReg::RegMatchAlternatives(size_t q, size_t& end)
{
    for (;;) {
        if (RegMatchSeq(q, end)) return true;
        if (ByteAt(pattern_, cursor_) != '|') return false;
        ++cursor_;
    }
}

void PlainReg::RegSkipAlternative()
{
    size_t pos = cursor_;
    while (pos < pattern_.size()) {
        const unsigned char c = ByteAt(pattern_, pos);
        if (c == '|' || c == ')') break;
        if (c == '(') {
            // A group is passed by its first ")": in "x((a)b)|y" the scan goes on at "b" and stops
            // at the outer ")", so the alternative "y" is not reached.
            const size_t close = FindClose(pattern_, pos + 1);
            pos = close == npos ? pattern_.size() : close + 1;
        } else if (c == '[') {
            pos = PassSet(pattern_, pos + 1);
        } else {
            if (c == '\\') ++pos;
            if (pos < pattern_.size()) pos += CharLen(pattern_, pos);
        }
    }
    cursor_ = pos;
}

// ---- one sequence ----

bool PlainReg::RegMatchSeq(size_t p, size_t& end)
{
    for (;;) {
        size_t next = cursor_;
        const uint16_t c = ReadChar(pattern_, next);
        Step step = Step::Go;
        switch (c) {
        case 0:
        case '|':
        case ')':
            // cursor_ stays on the end mark for the caller to look at. A ")" outside a group ends
            // the pattern in the same way, so "a)b" matches what "a" does.
            end = p;
            return true;
        case '$': {
            const unsigned char after = ByteAt(pattern_, next);
            if (after != 0 && after != '|' && after != ')') {
                step = MatchLiteral(c, next, p);
                break;
            }
            cursor_ = next;
            // p is not moved, so the line break stays out of the match and a following search can
            // still see it.
            const unsigned char t = ByteAt(text_, p);
            if (!AtEnd(p) && t != kCR && t != kLF) step = Step::Fail;
            break;
        }
        case '?':
            cursor_ = next;
            if (AtEnd(p)) step = Step::Fail;
            else ReadChar(text_, p);
            break;
        case '*':
            cursor_ = next;
            step = MatchStar(p);
            break;
        case '(':
            cursor_ = next;
            step = MatchGroup(p);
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
                const uint16_t lit = ReadChar(pattern_, next);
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

PlainReg::Step PlainReg::MatchLiteral(uint16_t code, size_t next, size_t& p)
{
    cursor_ = next;
    size_t q = p;
    if (ReadChar(text_, q) != code) return Step::Fail;
    p = q;
    return Step::Go;
}

PlainReg::Step PlainReg::MatchStar(size_t& p)
{
    // With nothing behind it the star takes the text up to its end; before a ")" it looks for what
    // follows the group; otherwise it searches for its rest. Either search stops at the first
    // place that fits, so the run is the shortest one.
    const unsigned char after = ByteAt(pattern_, cursor_);
    if (after == 0 || after == '|') {
        p = TextEnd(p);
        return Step::Go;
    }
    size_t start, end;
    if (after == ')') {
        // last element of a group: the group runs up to where the rest behind it matches
        const size_t close = cursor_;
        if (close + 1 >= pattern_.size()) {
            p = TextEnd(p);
            return Step::Go;
        }
        // The part behind the group is only located here and the outer sequence matches it again,
        // so its groups are logged twice: "(a*)(b)" on "aab" logs b, aa, b.
        cursor_ = close + 1;
        const bool found = RegSearchFrom(p, start, end);
        // Back to the ")", so that RegMatchSeq ends the group there and MatchGroup can log its
        // text.
        cursor_ = close;
        if (!found) return Step::Fail;
        p = start;
        return Step::Go;
    }
    // The rest includes later alternatives: with "a*b|c" on "axc" both b and c fail at 1, then c
    // matches at 2 and the span is the whole text.
    if (!RegSearchFrom(p, start, end)) return Step::Fail;
    p = end; // the cursor stands at the end of the rest's alternative
    return Step::Go;
}

PlainReg::Step PlainReg::MatchGroup(size_t& p)
{
    const size_t s = p;
    size_t end = p;
    const bool inner = RegMatchAlternatives(p, end);
    // A match may have stopped at a "|" with more alternatives behind it, as "(a|b)c" does on
    // "ac", so the close still has to be searched for.
    const size_t close = FindClose(pattern_, cursor_);
    if (close == npos) {
        cursor_ = pattern_.size();
        return Step::Fail;
    }
    // This comes before the failure test, because RegSkipAlternative would stop at the group's own
    // ")" and never see a "|" behind it.
    cursor_ = close + 1;
    if (!inner) return Step::Fail;
    p = end;
    // An inner group is logged before the one around it, an empty one not at all, and nothing is
    // taken back when a later element fails.
    if (p > s) captures_.emplace_back(text_.substr(s, p - s));
    return Step::Go;
}

// ---- sets and escapes ----

bool PlainReg::SetAccepts(size_t setStart, size_t p, size_t& textNext, size_t& setEnd) const
{
    size_t pos = setStart;
    const bool negated = ByteAt(pattern_, pos) == '^';
    if (negated) ++pos;
    // The text end is refused even by a negated set. setEnd is still worked out, because MatchSet
    // reads the suffix there.
    if (AtEnd(p)) {
        setEnd = PassSet(pattern_, pos);
        return false;
    }
    textNext = p;
    const uint16_t c = ReadChar(text_, textNext);
    bool hit = false;
    while (!hit) {
        // Without a "]" the set ends with the pattern. No member has hit, so a plain set refuses
        // the character and a negated one accepts it.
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
        // A class escape as the upper bound counts as its letter: "[a-\d]" runs from a to d.
        const uint16_t top = high.classLetter ? high.classLetter : high.code;
        hit = c >= low && c <= top;
    }
    // The loop stops at the first hit, perhaps well before the "]". PassSet goes on from there and
    // minds escapes, so "[a\]]x" continues at x.
    if (hit) setEnd = PassSet(pattern_, pos);
    return hit != negated;
}

PlainReg::Step PlainReg::MatchSet(size_t& p)
{
    const size_t setStart = cursor_;
    size_t next = p, setEnd = setStart;
    const bool accepted = SetAccepts(setStart, p, next, setEnd);
    const unsigned char suffix = ByteAt(pattern_, setEnd);
    if (suffix == '+') {
        cursor_ = setEnd + 1;
        if (!accepted) return Step::Fail;
        do p = next;
        while (SetAccepts(setStart, p, next, setEnd));
        return Step::Go;
    }
    // Behind a set "-" means at most one; behind a class escape it means zero or more.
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

PlainReg::Step PlainReg::MatchEscape(unsigned char letter, size_t next, size_t& p)
{
    cursor_ = next;
    const unsigned char t = ByteAt(text_, p);
    const bool atEnd = AtEnd(p);
    // \n, \r and \t return from this switch without looking for a suffix, so a "+" behind them is
    // a literal plus.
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
    // The run gives nothing back: "\d+5" fails on "12345", since the 5 is already taken.
    while (any && one(p)) {
    }
    return Step::Go;
}

} // namespace testsupport
