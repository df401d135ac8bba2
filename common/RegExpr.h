// RegExpr: the Shift-JIS pattern matcher of the site scripts, interpreted straight
// from the pattern text at every match; a double-byte character counts as one.
//
// Syntax: "^" / "~" anchor at line starts, "|" alternatives, "(...)" groups that log
// their text, "?" any character, "*" the shortest run after which the rest matches,
// "[...]" sets with "+" (one or more) and "-" (zero or one), "$" at a line end, and
// the escapes \d \x \a \w \j (with "+" one or more, "-" zero or more), \n \r \t.
//
// A search is bounded: it remembers the outcome of each group and each star's rest
// at a text position (with the captures they logged), so no part is walked twice;
// past a bound of steps or captures, or a pattern nesting too deep, it throws
// ERegExprError naming the pattern. A long search calls the matcher's hook every
// few milliseconds; an exception thrown there ends the search.
#pragma once

#include "platform/Errors.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

// The character at s[pos] as one code: a lead byte and the byte after it as
// lead * 256 + trail (pos moves two), any other byte as itself (pos moves one);
// 0 at the end of s or at a NUL (pos stays). A lead byte that ends s reads as itself.
uint16_t RegReadChar(std::string_view s, size_t& pos);

// Stars and groups a pattern may hold in all (each may nest inside the ones before).
constexpr int kRegMaxDepth = 200;
// How often a long search calls its hook.
constexpr std::chrono::milliseconds kRegHookEvery{5};

// A search that passed a bound; the message names the pattern.
class ERegExprError : public platform::Exception {
public:
    using Exception::Exception;
};

// Bounds of one search.
struct TRegLimits {
    uint64_t steps = 50'000'000;  // elements, attempts and run characters tried,
    uint64_t stepsPerByte = 64;   // and this many more for each byte of the text
    size_t captures = 1'000'000;  // entries of the capture list
    size_t memoRecords = 500'000; // remembered outcomes; past it, nothing more is kept
    uint64_t rememberAfter = 4096; // steps before a search starts remembering outcomes
};

struct TRegMemo;

// One matcher: the pattern cursor and the capture list of its last search. Texts and
// patterns end at the end of the view or at their first NUL byte. One caller at a time.
class TRegMatcher {
public:
    static constexpr size_t npos = std::string_view::npos;
    using Hook = std::function<void()>;

    TRegMatcher();
    ~TRegMatcher();
    TRegMatcher(const TRegMatcher&) = delete;
    TRegMatcher& operator=(const TRegMatcher&) = delete;

    // The first match: its start and end offsets, npos for both when none. The
    // capture list is emptied first, and stays empty when the search throws.
    bool Search(std::string_view text, std::string_view pattern, size_t& matchStart, size_t& matchEnd);
    bool Find(std::string_view text, std::string_view pattern);
    // The first match spans the whole text.
    bool Match(std::string_view text, std::string_view pattern);
    // The pattern up to a NUL when that is plain text, with no mark the walk treats
    // apart; nothing when it is not.
    static std::optional<std::string_view> Literal(std::string_view pattern);
    // Match of a pattern whose Literal is literal, with no search: the text up to a
    // NUL is those bytes. The capture list is emptied, as by Match.
    bool MatchLiteral(std::string_view text, std::string_view literal);
    // MatchLiteral's test alone, for a caller that empties the capture list itself and
    // never calls while a search runs.
    static bool IsLiteralMatch(std::string_view text, std::string_view literal)
    {
        const size_t n = literal.size();
        return text.size() >= n && (text.size() == n || text[n] == '\0') && text.substr(0, n) == literal;
    }
    // True while a search of this matcher runs: a match started now would throw.
    bool Searching() const { return running_; }
    void ClearCaptures() { captures_.clear(); }
    // Match with text and pattern upper-cased first (file-name matching).
    bool MatchText(std::string_view text, std::string_view pattern);
    // The text of the first match; empty when none.
    std::string Extract(std::string_view text, std::string_view pattern);

    // Texts of the groups that matched, in the order they finished, failed attempts
    // included; empty matches are not logged.
    const std::vector<std::string>& Captures() const { return captures_; }

    // Called about every `every` while a search runs (an empty function: none). A
    // search of this matcher started from there throws ERegExprError.
    void SetHook(Hook hook, std::chrono::milliseconds every = kRegHookEvery);
    void SetLimits(const TRegLimits& limits) { limits_ = limits; }
    const TRegLimits& Limits() const { return limits_; }

private:
    enum class Step { Fail, Go };

    bool RegSearchFrom(size_t q, size_t& start, size_t& end);
    bool RegMatchAlternatives(size_t q, size_t& end);
    bool RegMatchSeq(size_t p, size_t& end);
    void RegSkipAlternative();

    // The attempts of one search in turn; anchored ones at line starts.
    bool SearchChain(size_t entry, size_t p0, unsigned char anchor, size_t q, size_t& start, size_t& end);
    bool PlainChain(size_t p0, unsigned char anchor, size_t q, size_t& start, size_t& end);
    size_t FirstAttempt(size_t p0, unsigned char anchor, size_t q);
    size_t NextAttempt(size_t p0, unsigned char anchor, size_t a);
    size_t SeekLiteral(size_t q, std::string_view lit);
    size_t SeekClass(size_t q, unsigned char letter);
    size_t SeekFirst(size_t p0, size_t q);
    unsigned char FirstClass(size_t p0);
    static constexpr unsigned char kClassUnknown = 0xFF;
    std::string_view FirstLiteral(size_t p0);
    bool LeadingLiteral(size_t p0, size_t& from, size_t& len, size_t& failAt);
    bool Attempt(size_t p0, size_t a, bool sought, size_t& end);
    bool RememberedAlternatives(size_t q, size_t& end);

    Step MatchStar(size_t& p);
    Step MatchGroup(size_t& p);
    Step MatchSet(size_t& p);
    Step MatchEscape(unsigned char letter, size_t next, size_t& p);
    Step MatchLiteral(uint16_t code, size_t next, size_t& p);
    bool SetAccepts(size_t setStart, size_t p, size_t& textNext, size_t& setEnd) const;
    bool AtEnd(size_t p) const; // the text's end or a NUL
    size_t TextEnd();           // where the text ends

    void Tick(uint64_t n = 1)
    {
        const uint64_t before = steps_;
        steps_ += n;
        if ((before ^ steps_) >> 10) SlowTick();
    }
    void SlowTick();
    void CallHook();
    void StartRemembering();
    [[noreturn]] void Fail(const char* utf8Reason) const;
    void CheckIdle(std::string_view pat) const; // throws while a search runs
    void LogCapture(size_t from, size_t to);
    void LogReplay(size_t from, size_t to);
    void LogPush(size_t a, size_t b, uint64_t count, bool replay);
    uint64_t LoggedBefore(size_t index) const;
    void ExpandLog();
    void Reset();

    std::string_view text_;
    std::string_view pattern_;
    bool running_ = false;
    size_t textEnd_ = npos;
    size_t cursor_ = 0; // position in the pattern; every step reads and moves it
    // What depends on the pattern alone, kept for the last few patterns searched.
    struct TRegPatternInfo {
        std::string text;
        std::vector<size_t> skipEnd; // end of the alternative from each position, once known
        std::vector<std::pair<size_t, size_t>> firstLit; // literal every attempt at a position begins with
        bool tooDeep = false;        // more stars and groups than kRegMaxDepth
        bool literal = false;        // only literal characters: a search is a look for its bytes
        std::vector<unsigned char> firstClass; // class escape every attempt at a position begins with
    };
    // Enough for the patterns a site script's loop over a page uses in turn.
    static constexpr size_t kPatternSlots = 16;
    TRegPatternInfo patterns_[kPatternSlots];
    size_t nextSlot_ = 0;
    size_t lastSlot_ = 0; // the slot the last search used
    TRegPatternInfo* pat_ = nullptr; // the pattern of the running search
    std::vector<std::string> captures_;

    // the sequence that succeeded last, and the one behind the group whose star found
    // it: where it started, ended and left the cursor, and the log it wrote
    struct TRegSeqOutcome {
        size_t cursor, text, end, cursorAfter, logFrom, logTo;
    } lastSeq_{npos, npos, 0, 0, 0, 0}, restSeq_{npos, npos, 0, 0, 0, 0};

    TRegLimits limits_;
    uint64_t steps_ = 0;
    uint64_t maxSteps_ = 0; // the step bound of the running search
    std::unique_ptr<TRegMemo> memo_; // the log and the remembered outcomes of a search

    Hook hook_;
    std::chrono::milliseconds hookEvery_ = kRegHookEvery;
    std::chrono::steady_clock::time_point lastHook_{};
};

// The matcher for callers that own none; RegCaptures() is its capture list.
TRegMatcher& RegDefaultMatcher();

bool RegSearch(std::string_view text, std::string_view pattern, size_t& matchStart, size_t& matchEnd);
bool RegFind(std::string_view text, std::string_view pattern);
bool RegMatch(std::string_view text, std::string_view pattern);
bool RegMatchText(std::string_view text, std::string_view pattern);
std::string RegExtract(std::string_view text, std::string_view pattern);
const std::vector<std::string>& RegCaptures();
