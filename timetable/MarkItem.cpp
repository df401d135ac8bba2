// Legend marks: the legend parser, sorts, letters, abbreviations and mark-to-letter output.
#include "timetable/MarkItem.h"

#include "platform/Text.h"
#include "timetable/TimeItem.h"
#include "timetable/TimeText.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Holds the legend of a timetable and turns the marks of a departure into letters or
// abbreviations. ParseLegend cuts legend text into kind, mark and meaning, and AddEntry joins the
// meanings of equal marks with "|". MatchPrefix takes marks off running text and records what it
// does not know under 不明. AssignLetters sorts the records and hands out letters and abbreviations,
// so it has to run after the marks are in and before MarksToLetters or LetterOfMeaning is asked.
// Look-ups by meaning share a per-record cache that checks itself against the current text.
constexpr const char* kTypeWords = "無印,特急,ホーム,ホリデー,スーパー,指定,ワイドビュー,高速,普通,ノンストップ";
constexpr const char* kSkipChars = "ーーヶゃゅょャュョっッ（）・";

// Letters in list order: a-z, A-Z, then the half-width katakana bytes from 0xB1.
constexpr int kLatinLetters = 26;
constexpr unsigned char kFirstKanaLetter = 0xB1;
constexpr unsigned char kLastKanaLetter = 0xDF;
constexpr int kMaxLetters = 2 * kLatinLetters + (kLastKanaLetter - kFirstKanaLetter + 1); // 99

// Index 0 gives 'a', 26 gives 'A', 52 gives byte 0xB1 and 98 gives 0xDF; from 99 on there is no
// letter.
char LetterAt(int index)
{
    if (index < kLatinLetters) return static_cast<char>('a' + index);
    if (index < 2 * kLatinLetters) return static_cast<char>('A' + index - kLatinLetters);
    if (index < kMaxLetters) return static_cast<char>(kFirstKanaLetter + index - 2 * kLatinLetters);
    return kNoLetter; // past the last single-byte letter: none (never a lead byte)
}

struct LegendWords {
    std::string minus = platform::SJ("－");
    std::string hiraganaA = platform::SJ("あ");
    std::string smallA = platform::SJ("ぁ");
    std::string digitZero = platform::SJ("０");
    std::string times = platform::SJ("×");
    std::string noMark = platform::SJ("無印");
    std::string unknown = platform::SJ("不明");
    std::string star = platform::SJ("★");
    std::string starOpen = platform::SJ("★[");
    std::string dumpHead = platform::SJ("--- 凡例 ---") + "\r\n";
};

// Built on first use, so the conversions run once and not at program start.
const LegendWords& Words()
{
    static const LegendWords words;
    return words;
}

// Kind of a mark written without a prefix: symbols, digits and Latin letters are plain.
TMarkKind KindOfBareMark(std::string_view mark)
{
    // The locale order decides: what sorts before あ is Plain, the rest Dest. AddUnknownMark puts
    // 不明 through the same test, so an entry for it in the legend text lands in the same record.
    return platform::CompareLocale(mark, Words().hiraganaA) < 0 ? TMarkKind::Plain : TMarkKind::Dest;
}

// In Shift-JIS the digits ０ to ９ are the byte pairs 82 4F to 82 58. Just the first two bytes are
// tested; more text may follow.
bool IsFullWidthDigit(std::string_view s)
{
    return s.size() >= 2 && static_cast<unsigned char>(s[0]) == 0x82 && static_cast<unsigned char>(s[1]) >= 0x4F &&
           static_cast<unsigned char>(s[1]) <= 0x58;
}

struct Token {
    std::string text;
    TMarkKind kind;
};

// One token of a departure's resolved marks, brackets dropped; p moves behind it.
Token ReadToken(std::string_view text, size_t& p)
{
    // Needs p < text.size(). "<A>B[C]" yields A as Type, B as Plain and C as Line in three calls.
    char open = text[p];
    char close = open == '<' ? '>' : open == '[' ? ']' : open == '{' ? '}' : 0;
    if (close) {
        TMarkKind kind = open == '<' ? TMarkKind::Type : open == '[' ? TMarkKind::Line : TMarkKind::Dest;
        // Without a closing bracket the token takes the rest of the text and p goes to the end, so
        // the caller's loop still finishes.
        size_t e = timetext::Find(text, std::string_view(&close, 1), p + 1);
        Token t{std::string(text.substr(p + 1, e == timetext::npos ? timetext::npos : e - p - 1)), kind};
        p = e == timetext::npos ? text.size() : e + 1;
        return t;
    }
    size_t start = p;
    while (p < text.size()) {
        size_t n = timetext::CharLen(text, p);
        // Just single-byte characters are compared, because the second byte of a Shift-JIS
        // character can equal '[' or '{'.
        if (n == 1 && (text[p] == '<' || text[p] == '[' || text[p] == '{')) break;
        p += n;
    }
    return {std::string(text.substr(start, p - start)), TMarkKind::Plain};
}

// Whether text occurs in the meanings with a "|" or an end on both sides; unlike
// MeaningsContain, a text with blanks, commas or "|" in it is found too.
bool HasWholePiece(std::string_view meanings, std::string_view text)
{
    // In "急行|東京 方面" both "東京 方面" and the full text are found, but not "東京", as a blank follows it
    // instead of "|" or the end.
    if (text.empty()) return false;
    bool pieceStart = true; // at the start or just behind a "|" (never a trail byte)
    for (size_t i = 0; i < meanings.size(); i += timetext::CharLen(meanings, i)) {
        if (pieceStart && meanings.compare(i, text.size(), text) == 0) {
            size_t end = i + text.size();
            if (end == meanings.size() || meanings[end] == '|') return true;
        }
        pieceStart = meanings[i] == '|';
    }
    return false;
}

// Whether the pieces of text between "|", ",", blanks and control bytes are exactly the
// single meanings both look-ups see: no quote, no NUL, every lead byte with a plain trail
// byte. A wanted piece (noSeparators) holds no separator either.
bool IsPlainPieceText(std::string_view text, bool allowSeparators)
{
    // Empty meanings simply have no pieces, while an empty wanted text is left to the slower
    // look-up.
    if (text.empty()) return allowSeparators;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (platform::IsMbLead(b)) {
            if (i + 1 >= text.size()) return false;
            unsigned char t = static_cast<unsigned char>(text[i + 1]);
            if (t <= ' ' || t == '"' || t == ',') return false;
            ++i;
            continue;
        }
        if (b == 0 || b == '"') return false;
        // A wanted text with a separator in it could not equal a single piece, so it must not go
        // to the piece set.
        if (!allowSeparators && (b <= ' ' || b == ',' || b == '|')) return false;
    }
    return true;
}

// Calls f with every non-empty piece between separators of a text IsPlainPieceText allows.
template <class F>
void ForEachPiece(std::string_view text, F f)
{
    size_t start = 0;
    // Runs one step past the last byte so that a piece ending with the text is reported too.
    // Neighbouring separators give i == start and hence no piece: "A|B, C" gives A, B and C.
    for (size_t i = 0; i <= text.size();) {
        unsigned char b = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
        if (i == text.size() || b <= ' ' || b == ',' || b == '|') {
            if (i > start) f(text.substr(start, i - start));
            start = ++i;
            continue;
        }
        i += timetext::CharLen(text, i);
    }
}

} // namespace

// The counterpart of ReadToken: the bracket carries the kind, and a plain mark stays bare.
std::string BracketedForm(TMarkKind kind, std::string_view mark)
{
    const std::string m(mark);
    switch (kind) {
    case TMarkKind::Dest: return "{" + m + "}";
    case TMarkKind::Type: return "<" + m + ">";
    case TMarkKind::Line: return "[" + m + "]";
    default: return m;
    }
}

// Splits at "|" as well as by the comma-text rules, so "急行|特急,快速" holds three meanings and a match
// must equal one of them entirely.
bool MeaningsContain(std::string_view meanings, std::string_view text)
{
    TStringList list;
    list.SetCommaText(timetext::ReplaceAll(meanings, "|", ","));
    return std::any_of(list.Items().begin(), list.Items().end(), [&](const std::string& m) { return m == text; });
}

bool MeaningsHaveWhole(std::string_view meanings, std::string_view text)
{
    return HasWholePiece(meanings, text) || MeaningsContain(meanings, text);
}

namespace {

// The defaults every legend starts from, converted once.
struct LegendDefaults {
    TStringList typeWords;
    std::string skipChars = platform::SJ(kSkipChars);
    LegendDefaults() { typeWords.SetCommaText(platform::SJ(kTypeWords)); }
};

const LegendDefaults& Defaults()
{
    static const LegendDefaults defaults;
    return defaults;
}

} // namespace

TMarkItem::TMarkItem(TTimeTable* owner)
    : TBaseList(owner), TypeWords(Defaults().typeWords), SkipChars(Defaults().skipChars)
{
}

TMarkRec* TMarkItem::FindMark(TMarkKind kind, std::string_view mark)
{
    return const_cast<TMarkRec*>(std::as_const(*this).FindMark(kind, mark));
}

const TMarkRec* TMarkItem::FindMark(TMarkKind kind, std::string_view mark) const
{
    // The first match in list order wins, which matters for Any when the same mark exists in
    // several kinds.
    for (const auto& r : items_)
        if (r->MarkText == mark && (kind == TMarkKind::Any || r->Kind == kind)) return r.get();
    return nullptr;
}

std::string TMarkItem::GetMarkText(int index, int which) const
{
    const TMarkRec* r = At(index);
    if (!r) return {};
    switch (static_cast<TMarkField>(which)) {
    case TMarkField::Meanings: return r->Meanings;
    case TMarkField::MarkText: return r->MarkText;
    case TMarkField::Abbr: return r->Abbr;
    }
    return {};
}

void TMarkItem::SetMarkText(int index, int which, std::string_view text)
{
    // New meanings need no reset of the cache: IndexOf compares its stored text with the record
    // and rebuilds on a difference.
    TMarkRec* r = At(index);
    if (!r) return;
    switch (static_cast<TMarkField>(which)) {
    case TMarkField::Meanings: r->Meanings = text; break;
    case TMarkField::MarkText: r->MarkText = text; break;
    case TMarkField::Abbr: r->Abbr = text; break;
    }
}

std::string TMarkItem::BracketedMark(int index) const
{
    const TMarkRec* r = At(index);
    return r ? BracketedForm(r->Kind, r->MarkText) : std::string();
}

bool TMarkItem::IsAbbrUsed(std::string_view abbr) const
{
    return std::any_of(items_.begin(), items_.end(), [&](const auto& r) { return r->Abbr == abbr; });
}

std::string TMarkItem::MakeAbbreviation(std::string_view text) const { return MakeAbbreviation(text, {}); }

// Picks the first two-byte character of the stripped text that sorts at or above the bound, is not
// in SkipChars and is neither used nor taken. 特急東京 loses 特急 and gives 東, or 京 when 東 is in use,
// provided both sort above the bound.
std::string TMarkItem::MakeAbbreviation(std::string_view text, const std::function<bool(std::string_view)>& taken) const
{
    const LegendWords& w = Words();
    std::string stripped(text);
    for (const std::string& word : TypeWords.Items()) stripped = timetext::RemoveAllText(stripped, word);
    // A text made up of type words alone, such as 特急, would leave nothing to choose from.
    if (stripped.empty()) stripped = text;

    // The option lowers the bound from ぁ to ０, which lets full-width digits through.
    const std::string& bound = GetOption(TListOption::SiteFlagDigits) ? w.digitZero : w.smallA;
    for (size_t i = 0; i < stripped.size(); i += timetext::CharLen(stripped, i)) {
        if (timetext::CharLen(stripped, i) != 2) continue;
        std::string c = stripped.substr(i, 2);
        // × is accepted wherever it sorts.
        if (c != w.times && platform::CompareLocale(c, bound) < 0) continue;
        if (timetext::Contains(SkipChars, c) || IsAbbrUsed(c) || (taken && taken(c))) continue;
        return c;
    }
    // The last resort ignores the checks above, so an abbreviation can occur twice here. An empty
    // text gives an empty result.
    std::string first = timetext::FirstMbChar(text);
    if (!first.empty()) return first;
    return std::string(text.substr(0, 1));
}

std::string TMarkItem::MatchPrefix(std::string& rest)
{
    // The first record whose mark begins the text wins, not the longest one. For "AB" to be seen
    // before "A" the list must be in the order SortMarks(true) makes.
    for (const auto& r : items_) {
        // An empty mark would match everywhere and never consume anything.
        if (r->MarkText.empty() || !rest.starts_with(r->MarkText)) continue;
        const std::string mark = r->MarkText;
        // Line marks keep their brackets, the form BracketedMark and the output read.
        std::string token = BracketedForm(r->Kind, mark);
        rest.erase(0, mark.size());
        // A full-width digit right behind a known mark makes it a different, unknown one: with
        // mark A, "A２B" returns "★[A２]" and leaves "B".
        if (IsFullWidthDigit(rest)) {
            const std::string digit = rest.substr(0, 2);
            rest.erase(0, 2);
            token = AddUnknownMark(mark + digit);
        }
        // The loop must end here: AddUnknownMark may have appended to items_, which invalidates
        // the iterators of the range loop.
        return token;
    }
    // Nothing fits, so the whole remainder becomes one unknown mark. Clearing rest lets a caller
    // that loops until it is empty finish; an empty rest passed in would be recorded as "★[]".
    std::string token = AddUnknownMark(rest);
    rest.clear();
    return token;
}

// MatchPrefix without changes to the legend or the text: returns the token and the bytes it
// covers, or nothing where MatchPrefix would record an unknown mark.
std::optional<std::pair<std::string, size_t>> TMarkItem::KnownPrefix(std::string_view rest) const
{
    for (const auto& r : items_) {
        if (r->MarkText.empty() || !rest.starts_with(r->MarkText)) continue;
        // Stops instead of trying later records, because MatchPrefix also settles on the first one
        // that fits.
        if (IsFullWidthDigit(rest.substr(r->MarkText.size()))) return std::nullopt;
        return std::pair{BracketedForm(r->Kind, r->MarkText), r->MarkText.size()};
    }
    return std::nullopt;
}

// Unknown marks collect as meanings of the one 不明 record, for example "★[X]|★[Y]", and so share
// its letter. In output text ReadToken splits the token into "★" and X, which MarksToLetters joins
// again.
std::string TMarkItem::AddUnknownMark(std::string_view text)
{
    const LegendWords& w = Words();
    std::string token = w.starOpen + std::string(text) + "]";
    // As the legend entry 不明－token, without a comma-text split of the token.
    AddEntry(KindOfBareMark(w.unknown), w.unknown, token);
    return token;
}

std::string TMarkItem::LetterOfMeaning(std::string_view name) const
{
    std::string key(name);
    if (key.starts_with('<'))
        key = timetext::Between(key, "<", ">");
    else if (key.starts_with('{'))
        key = timetext::Between(key, "{", "}");
    const bool plainKey = IsPlainPieceText(key, false);
    for (size_t i = 0; i < items_.size(); ++i) {
        const TMarkRec& r = *items_[i];
        const MeaningIndex& ix = IndexOf(i);
        // The piece set answers when both sides are plain text; otherwise the comma-text split has
        // to decide.
        const bool has = ix.simple && plainKey ? ix.pieces.contains(key) : MeaningsContain(r.Meanings, key);
        if (!has) continue;
        return r.Letter == kNoLetter ? std::string() : std::string(1, r.Letter);
    }
    return {};
}

const TMarkRec* TMarkItem::FindToken(std::string_view token, TMarkKind kind) const
{
    // A token without brackets says nothing about its kind, so it may match a record of whichever
    // kind.
    return FindMark(kind == TMarkKind::Plain ? TMarkKind::Any : kind, token);
}

// Cuts a plain run into marks, longest first (plain marks before others of the same
// length); "★" and characters that begin no mark stand alone.
std::vector<std::string> TMarkItem::SplitPlainRun(std::string_view run) const
{
    const std::string& star = Words().star;
    std::vector<std::string> pieces;
    for (size_t p = 0; p < run.size();) {
        const TMarkRec* best = nullptr;
        for (const auto& r : items_) {
            // An empty mark would match with length 0 and the outer loop would stop advancing.
            // Near the end compare sees a shortened piece, which cannot equal a longer mark.
            if (r->MarkText.empty() || run.compare(p, r->MarkText.size(), r->MarkText) != 0) continue;
            if (!best || r->MarkText.size() > best->MarkText.size() ||
                (r->MarkText.size() == best->MarkText.size() && r->Kind == TMarkKind::Plain &&
                 best->Kind != TMarkKind::Plain))
                best = r.get();
        }
        // With marks A and AB the run "ABC" is cut into AB and C; C begins no mark and goes out as
        // one character.
        size_t n = timetext::CharLen(run, p);
        if (best)
            n = best->MarkText.size();
        else if (run.compare(p, star.size(), star) == 0)
            n = star.size();
        pieces.emplace_back(run.substr(p, n));
        p += n;
    }
    return pieces;
}

std::string TMarkItem::MarksToLetters(std::string_view text, bool useAbbr) const
{
    const LegendWords& w = Words();
    std::string out;
    auto put = [&](const TMarkRec& r) {
        if (useAbbr)
            out += r.Abbr;
        else if (r.Letter != kNoLetter)
            out += r.Letter;
    };
    // All tokens are collected first because a "★" needs the one behind it.
    std::vector<Token> tokens;
    for (size_t p = 0; p < text.size();) {
        Token t = ReadToken(text, p);
        if (t.kind != TMarkKind::Plain) {
            tokens.push_back(std::move(t));
            continue;
        }
        for (std::string& piece : SplitPlainRun(t.text)) tokens.push_back({std::move(piece), TMarkKind::Plain});
    }
    // If the legend has "★" as a mark of its own, it is put out like other marks and does not
    // introduce an unknown one.
    const bool starIsMark = FindMark(TMarkKind::Any, w.star) != nullptr;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == TMarkKind::Plain && t.text == w.star && !starIsMark) {
            if (i + 1 >= tokens.size()) continue;
            // The brackets were dropped in reading; "★" followed by X becomes "★[X]" again, the
            // form AddUnknownMark stored.
            const std::string wanted = w.starOpen + tokens[i + 1].text + "]";
            for (size_t k = 0; k < items_.size(); ++k) {
                if (items_[k]->Kind != TMarkKind::Dest || !HasMeaning(k, wanted)) continue;
                put(*items_[k]);
                // Skips the token that belonged to the "★". If no record has the meaning, the "★"
                // is dropped and that token is handled by itself in the next round.
                ++i;
                break;
            }
            continue;
        }
        // A token the legend does not know adds nothing to the output.
        if (const TMarkRec* r = FindToken(t.text, t.kind)) put(*r);
    }
    return out;
}

// Cached by position and checked against the stored copy of the meanings, so sorting, deleting or
// editing records leads to a rebuild instead of a wrong answer. It changes index_ although it is
// const: look-ups on one object from several threads need a lock. The reference holds until index_
// grows.
const TMarkItem::MeaningIndex& TMarkItem::IndexOf(size_t record) const
{
    if (index_.size() < items_.size()) index_.resize(items_.size());
    MeaningIndex& ix = index_[record];
    const std::string& meanings = items_[record]->Meanings;
    if (ix.built && ix.meanings == meanings) return ix;
    ix = MeaningIndex{};
    ix.built = true;
    ix.meanings = meanings;
    ix.simple = IsPlainPieceText(meanings, true);
    // The pieces stay empty for such a text, so callers must test simple before they trust a miss.
    if (!ix.simple) return ix;
    ForEachPiece(meanings, [&](std::string_view piece) { ix.pieces.emplace(piece); });
    return ix;
}

// The fallback accepts a single meaning or a whole run between "|", so a text with blanks such as
// "★[Y Z]" is still found.
bool TMarkItem::HasMeaning(size_t record, std::string_view text) const
{
    const MeaningIndex& ix = IndexOf(record);
    if (ix.simple && IsPlainPieceText(text, false)) return ix.pieces.contains(std::string(text));
    const std::string& meanings = items_[record]->Meanings;
    return MeaningsContain(meanings, text) || HasWholePiece(meanings, text);
}

void TMarkItem::AddEntry(TMarkKind kind, std::string mark, std::string_view meaning)
{
    for (size_t i = 0; i < items_.size(); ++i) {
        TMarkRec& found = *items_[i];
        if (found.MarkText != mark || found.Kind != kind) continue;
        // A "★[..]" meaning may hold blanks or commas; it is found whole as well.
        if (HasMeaning(i, meaning)) return;
        MeaningIndex& ix = index_[i]; // fresh: HasMeaning just looked
        found.Meanings += "|" + std::string(meaning);
        // Updates the cache along with the text and saves a rebuild. For a meaning that is not
        // plain the stored copy is left behind on purpose of the check: it differs from the
        // record, and the next IndexOf builds anew.
        if (ix.simple && IsPlainPieceText(meaning, false)) {
            ix.meanings = found.Meanings;
            ix.pieces.emplace(meaning);
        }
        return;
    }
    TMarkRec rec;
    rec.Kind = kind;
    rec.MarkText = std::move(mark);
    rec.Meanings = meaning;
    // Letter and Abbr are not chosen here; AssignLetters does that.
    AddRecord(std::move(rec));
}

// The text before the first － is the mark, and its prefix gives the kind: "!A－x" is Line A, "#B－x"
// and "#<B>－x" are Type B, "{C}－x" is Dest C. An entry without － or without a meaning is skipped,
// but one without a mark is kept, which is why the prefix searches pass over empty marks.
void TMarkItem::ParseLegend(std::string_view text)
{
    const LegendWords& w = Words();
    TStringList entries;
    entries.SetCommaText(text);
    for (const std::string& entry : entries.Items()) {
        size_t p = timetext::Find(entry, w.minus);
        if (p == timetext::npos) continue;
        std::string mark = entry.substr(0, p);
        std::string meaning = entry.substr(p + w.minus.size());
        if (meaning.empty()) continue;

        TMarkKind kind;
        if (mark.starts_with('!')) {
            mark.erase(0, 1);
            kind = TMarkKind::Line;
        } else if (mark.starts_with('#')) {
            mark.erase(0, 1);
            if (mark.starts_with('<')) mark = timetext::Between(mark, "<", ">");
            kind = TMarkKind::Type;
        } else if (mark.starts_with('{')) {
            mark = timetext::Between(mark, "{", "}");
            kind = TMarkKind::Dest;
        } else {
            kind = KindOfBareMark(mark);
        }
        AddEntry(kind, std::move(mark), meaning);
    }
}

void TMarkItem::SortMarks(bool byLength)
{
    if (items_.size() < 2) return;
    // The meanings' locale keys are made once per record; the same meanings recur
    // in table after table.
    struct Keyed {
        std::string meanings;
        std::unique_ptr<TMarkRec> rec;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(items_.size());
    for (auto& rec : items_) {
        std::string key = platform::RecurringSortKey(rec->Meanings);
        // The records move out, leaving null pointers in items_ until the last loop puts them
        // back; nothing in between may read the list.
        keyed.push_back({std::move(key), std::move(rec)});
    }
    if (byLength)
        std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
            // Longest mark first, in bytes, so that MatchPrefix meets AB before A.
            if (a.rec->MarkText.size() != b.rec->MarkText.size()) return a.rec->MarkText.size() > b.rec->MarkText.size();
            return a.meanings < b.meanings;
        });
    else
        std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
            if (a.rec->Kind != b.rec->Kind) return a.rec->Kind < b.rec->Kind;
            return a.meanings < b.meanings;
        });
    for (size_t i = 0; i < keyed.size(); ++i) items_[i] = std::move(keyed[i].rec);
}

// Letters follow the position after sorting by kind and meanings, so adding or removing a mark can
// shift the letters of others. Records past the 99th get none.
void TMarkItem::AssignLetters()
{
    SortMarks(false);
    for (int i = 0; i < Count(); ++i) {
        items_[static_cast<size_t>(i)]->Letter = LetterAt(i);
        // Old abbreviations must all go before the second loop, since IsAbbrUsed looks at the
        // whole list and would refuse them. After that, earlier records get the first choice.
        items_[static_cast<size_t>(i)]->Abbr.clear();
    }
    const bool rebuild = GetOption(TListOption::RebuildAbbreviations);
    for (auto& r : items_) {
        // 無印 is no text to abbreviate, so its meaning is used instead: 無印 with meaning 東京 is
        // abbreviated from 東京.
        std::string base = r->MarkText == Words().noMark ? std::string() : r->MarkText;
        r->Abbr = (rebuild || base.empty()) ? MakeAbbreviation(base + r->Meanings) : MakeAbbreviation(base);
    }
}

// Replaces the records; TypeWords and SkipChars stay as they are.
void TMarkItem::Assign(const TMarkItem& other)
{
    if (&other == this) return;
    ClearItems();
    MergeFrom(other);
}

void TMarkItem::MergeFrom(const TMarkItem& other)
{
    if (&other == this) return;
    for (const auto& r : other.items_) {
        TMarkRec* found = FindMark(r->Kind, r->MarkText);
        if (!found) {
            // The copy brings its Letter and Abbr along, which may repeat ones in use here until
            // AssignLetters runs again.
            AddRecord(*r);
            continue;
        }
        // A meanings text already there whole (equal, or a "|"-run of it) is not added again.
        if (!MeaningsHaveWhole(found->Meanings, r->Meanings)) found->Meanings += "|" + r->Meanings;
    }
}

std::string TMarkItem::GetMeaningsText() const
{
    std::string out;
    for (const auto& r : items_) out += r->Meanings + "\r\n";
    return out;
}

void TMarkItem::DropUnused(const TTimeItem& times)
{
    // Backwards, so a deletion does not move records still to be checked. The question is put in
    // the bracketed form, the one MatchPrefix returns for known marks.
    for (int i = Count() - 1; i >= 0; --i)
        if (!times.AnyRowUsesMark(BracketedMark(i))) DeleteRecord(i);
}

// One line per record as kind number, mark, meanings and abbreviation; the letter is not part of
// it.
std::string TMarkItem::GetDumpText() const
{
    std::string out = Words().dumpHead;
    for (const auto& r : items_)
        out += std::to_string(static_cast<int>(r->Kind)) + ":" + r->MarkText + ":" + r->Meanings + ":" + r->Abbr + "\r\n";
    return out;
}
