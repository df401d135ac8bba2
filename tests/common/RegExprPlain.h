// A plain, unbounded reading of the pattern matcher's rules, for differential tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// An object runs one search at a time: Search sets the text, the pattern and the cursor, and the
// private steps work on these shared members.
class PlainReg {
public:
    static constexpr size_t npos = std::string_view::npos;
    bool Search(std::string_view text, std::string_view pattern, size_t& matchStart, size_t& matchEnd);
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
    bool AtEnd(size_t p) const;
    size_t TextEnd(size_t from) const;

    std::string_view text_;
    std::string_view pattern_;
    // Position in pattern_. It moves on failure too, so that RegSkipAlternative can go on to the
    // next alternative.
    size_t cursor_ = 0;
    // Kept until the next Search, which empties it first.
    std::vector<std::string> captures_;
};

} // namespace testsupport
