// RegExpr: the Shift-JIS pattern matcher of the site scripts, interpreted straight
// from the pattern text at every match; a double-byte character counts as one.
//
// Syntax: "^" / "~" anchor at line starts, "|" alternatives, "(...)" groups that log
// their text, "?" any character, "*" the shortest run after which the rest matches,
// "[...]" sets with "+" (one or more) and "-" (zero or one), "$" at a line end, and
// the escapes \d \x \a \w \j (with "+" one or more, "-" zero or more), \n \r \t.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The character at s[pos] as one code: a lead byte and the byte after it as
// lead * 256 + trail (pos moves two), any other byte as itself (pos moves one);
// 0 at the end of s or at a NUL (pos stays). A lead byte that ends s reads as itself.
uint16_t RegReadChar(std::string_view s, size_t& pos);

// Groups and stars nest at most this deep; a pattern and text that go deeper fail.
constexpr int kRegMaxDepth = 200;

// One matcher: the pattern cursor and the capture list of its last search. Texts and
// patterns end at the end of the view or at their first NUL byte.
class TRegMatcher {
public:
    static constexpr size_t npos = std::string_view::npos;

    // The first match: its start and end offsets, npos for both when none. The
    // capture list is emptied first.
    bool Search(std::string_view text, std::string_view pattern, size_t& matchStart, size_t& matchEnd);
    bool Find(std::string_view text, std::string_view pattern);
    // The first match spans the whole text.
    bool Match(std::string_view text, std::string_view pattern);
    // Match with text and pattern upper-cased first (file-name matching).
    bool MatchText(std::string_view text, std::string_view pattern);
    // The text of the first match; empty when none.
    std::string Extract(std::string_view text, std::string_view pattern);

    // Texts of the groups that matched, in the order they finished, failed attempts
    // included; empty matches are not logged.
    const std::vector<std::string>& Captures() const { return captures_; }

private:
    enum class Step { Fail, Go };

    bool RegSearchFrom(size_t q, size_t& start, size_t& end);
    bool RegMatchAlternatives(size_t q, size_t& end);
    bool RegMatchSeq(size_t p, size_t& end);
    void RegSkipAlternative();

    Step MatchStar(size_t& p);
    Step MatchGroup(size_t& p);
    Step MatchSet(size_t& p);
    Step MatchEscape(unsigned char letter, size_t next, size_t& p);
    Step MatchLiteral(uint16_t code, size_t next, size_t& p);
    bool SetAccepts(size_t setStart, size_t p, size_t& textNext, size_t& setEnd) const;
    bool AtEnd(size_t p) const;           // the text's end or a NUL
    size_t TextEnd(size_t from) const;    // where the text ends, from a position before it

    std::string_view text_;
    std::string_view pattern_;
    size_t cursor_ = 0; // position in the pattern; every step reads and moves it
    std::vector<size_t> skipEnd_; // end of the alternative from each pattern position, once known
    std::vector<size_t> failFrom_; // per rest start: a search of it fails from this text position on
    size_t lastOpen_ = 0;          // position of the pattern's last "(", npos when none
    int depth_ = 0;
    bool tooDeep_ = false;
    std::vector<std::string> captures_;
};

// The matcher for callers that own none; RegCaptures() is its capture list.
TRegMatcher& RegDefaultMatcher();

bool RegSearch(std::string_view text, std::string_view pattern, size_t& matchStart, size_t& matchEnd);
bool RegFind(std::string_view text, std::string_view pattern);
bool RegMatch(std::string_view text, std::string_view pattern);
bool RegMatchText(std::string_view text, std::string_view pattern);
std::string RegExtract(std::string_view text, std::string_view pattern);
const std::vector<std::string>& RegCaptures();
