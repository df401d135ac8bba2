// ExecFStr: the 34 sub-operations of FSTR over A, B, C, IX and one operand.
#include "script/ExecFStr.h"

#include "common/HTMLParse.h"
#include "common/HTMLibs.h"
#include "common/KanjConv.h"
#include "common/StrLibs.h"
#include "common/StringList.h"
#include "platform/Text.h"
#include "script/SExec.h"

using platform::IsMbLead;
using platform::MbCharLen;

namespace {

// The cast matters where char is signed: bytes from 0x80 up would otherwise arrive as negative
// numbers.
bool Lead(char c) { return IsMbLead(static_cast<unsigned char>(c)); }
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool Symbol(char c)
{
    return (c >= ' ' && c <= '/') || (c >= ':' && c <= '@') || c == '[' || c == '\\' || (c >= '{' && c <= '~');
}

// The end of the leading run of a SEPR class.
size_t SeparateRun(std::string_view t, int cls)
{
    size_t i = 0;
    // Stops at the first lead byte, so two-byte characters never belong to one of these classes.
    auto whileByte = [&](auto pred) {
        while (i < t.size() && !Lead(t[i]) && pred(t[i])) ++i;
    };
    // Steps over two-byte characters whole. Their second byte can equal an ASCII letter or symbol
    // and would otherwise end the run in the middle of a character.
    auto untilByte = [&](auto pred) {
        while (i < t.size()) {
            if (!Lead(t[i]) && pred(t[i])) break;
            i += MbCharLen(t, i);
        }
    };
    // Classes 10 to 14 are the counterparts of 0 to 4: they run up to the first character of that
    // class. On "12ab" class 0 and class 13 both give 2. 5 and 15 take the whole text, and an
    // unknown class takes nothing.
    switch (cls) {
    case 0: whileByte(Digit); break;
    case 1:
        while (i < t.size() && Lead(t[i])) i += MbCharLen(t, i);
        break;
    case 2: whileByte(Symbol); break;
    case 3: whileByte(Letter); break;
    case 4: whileByte([](char c) { return Letter(c) || Digit(c); }); break;
    case 5:
    case 15: i = t.size(); break;
    case 10: untilByte(Digit); break;
    case 11:
        while (i < t.size() && !Lead(t[i])) ++i;
        break;
    case 12: untilByte(Symbol); break;
    case 13: untilByte(Letter); break;
    case 14: untilByte([](char c) { return Letter(c) || Digit(c); }); break;
    default: break;
    }
    return i;
}

} // namespace

// ---- Shared text helpers.

namespace exectext {

size_t FindPlain(std::string_view text, std::string_view sub, size_t from)
{
    // Callers rely on this: an empty delimiter in SPLT counts as not found, and POS answers 0 for
    // an empty text.
    if (sub.empty()) return npos;
    // A first byte that is never a trail byte is never stepped over: every place
    // holding it starts a character.
    if (!platform::IsMbTrail(static_cast<unsigned char>(sub[0]))) return ::FindBytes(text, sub, from);
    // Example: "A" (byte 41 hex) sought in the two-byte character 83 41 is hit at offset 1. The
    // walk from 0 lands on 2, not on 1, so the hit is refused and the search goes on from 2.
    size_t i = from; // where a character starts
    while (i < text.size()) {
        const size_t p = ::FindBytes(text, sub, i);
        if (p == npos) return npos;
        // A byte that is no lead byte ends a character, alone or as its second
        // byte: the walk to the match may start after the last one.
        for (size_t j = p; j > i; --j)
            if (!Lead(text[j - 1])) {
                i = j;
                break;
            }
        while (i < p) i += MbCharLen(text, i);
        if (i == p) return p; // else the match began on a second byte: on after it
    }
    return npos;
}

size_t FindNoCase(std::string_view text, std::string_view sub, size_t from)
{
    if (sub.empty()) return npos;
    // Upper-casing keeps every character's length, so offsets carry over.
    return FindPlain(platform::UpperCase(text), platform::UpperCase(sub), from);
}

std::vector<std::string> SplitLines(std::string_view text)
{
    // LINE, GREP and LCNT all split through here, so their line numbers and counts agree.
    TStringList list;
    list.SetText(text);
    return list.Items();
}

std::string TrimControls(std::string_view text)
{
    // The unsigned comparison keeps bytes from 0x80 up out of the trimmed range. A text of nothing
    // but blanks and controls ends with b equal to e and gives an empty result.
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
    return std::string(text.substr(b, e - b));
}

size_t CharOffset(std::string_view text, int64_t count)
{
    // A count of 0 or less gives 0, and the final minimum holds the result inside the text even if
    // the last character is cut short.
    size_t i = 0;
    for (int64_t k = 0; k < count && i < text.size(); ++k) i += MbCharLen(text, i);
    return std::min(i, text.size());
}

} // namespace exectext

using namespace exectext;

// ---- Converters.

std::string ZenToHanAlnum(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t n = MbCharLen(text, i);
        // Lead byte 82 hex holds the full-width digits and letters in three separate ranges of
        // second bytes; 82 50 becomes '1'. Other characters under this lead byte fall through and
        // are copied.
        if (n == 2 && static_cast<unsigned char>(text[i]) == 0x82) {
            const auto t = static_cast<unsigned char>(text[i + 1]);
            if (t >= 0x4F && t <= 0x58) { out += static_cast<char>('0' + t - 0x4F); i += 2; continue; }
            if (t >= 0x60 && t <= 0x79) { out += static_cast<char>('A' + t - 0x60); i += 2; continue; }
            if (t >= 0x81 && t <= 0x9A) { out += static_cast<char>('a' + t - 0x81); i += 2; continue; }
        }
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

std::string HanToZenAlnum(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t n = MbCharLen(text, i);
        const char c = text[i];
        if (n == 1 && (Digit(c) || Letter(c))) {
            // The reverse of ZenToHanAlnum, with the same three starting points: 'b' becomes 82 82
            // hex.
            const int t = Digit(c) ? 0x4F + (c - '0') : (c <= 'Z' ? 0x60 + (c - 'A') : 0x81 + (c - 'a'));
            out += '\x82';
            out += static_cast<char>(t);
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

std::string PrintablePreview(std::string_view text, int n)
{
    std::string out;
    size_t i = 0;
    // n limits characters, not bytes, so a two-byte character counts once and is never split.
    for (int k = 0; k < n && i < text.size(); ++k) {
        const size_t len = MbCharLen(text, i);
        if (len == 1 && static_cast<unsigned char>(text[i]) < 32) out += '.';
        else out.append(text.substr(i, len));
        i += len;
    }
    if (i < text.size()) out += ">>>...";
    return out;
}

// ---- FSTR.

namespace {

// A := Str (count bytes of A's text from byte pos on), cut out of A's own text.
void CutText(TValue& A, size_t pos, size_t count)
{
    // The text is cut inside A's own value, then the other members are brought to those of a plain
    // string, so nothing of an earlier number remains.
    A.S.Cut(pos, count);
    A.VType = TValueKind::Str;
    A.B = false;
    A.I = 0;
}

// SUBS: A := Str (IX bytes of A's text from byte B on).
void CutA(TValue& A, const TValue& B, int32_t IX)
{
    // B counts bytes from 1, and anything below 1 means the beginning. "abcdef" with B = 3 and IX
    // = 2 gives "cd". An IX of 0 or less gives an empty text.
    const int64_t start = std::max<int64_t>(1, B.I) - 1;
    CutText(A, IX > 0 ? static_cast<size_t>(start) : 0, IX > 0 ? static_cast<size_t>(IX) : 0);
}

// POS: A := Int (where A's text first starts a character in B's text, from 1; 0 when nowhere).
void FindA(TValue& A, const TValue& B)
{
    // The position is in bytes even though the match must start a character: A = "b" in B = "abc"
    // gives 2.
    const size_t p = FindPlain(B.S.view(), A.S.view());
    MakeIntValue(A, p == npos ? 0 : static_cast<int32_t>(p + 1));
}

} // namespace

bool TExecManager::ExecFStr(uint8_t sub, uint8_t modeByte, uint8_t incMode, int32_t operand)
{
    // The most used ones, ahead of the whole table.
    if (sub == static_cast<uint8_t>(TFStrOp::SUBS)) {
        CutA(A, B, IX);
        CheckResultText();
        return true;
    }
    // The result is a number, so the check on the text size is not needed.
    if (sub == static_cast<uint8_t>(TFStrOp::POS)) {
        FindA(A, B);
        return true;
    }
    // False comes back just from RCMP, TSTN and TSTS, which have set CCR themselves; the other
    // operations return true.
    const bool setsZ = FStrOp(sub, modeByte, incMode, operand);
    CheckResultText();
    return setsZ;
}

bool TExecManager::FStrOp(uint8_t sub, uint8_t modeByte, uint8_t incMode, int32_t operand)
{
    // In place: the operand's slot (or the register its mode byte names) is read,
    // changed and written back.
    auto inPlace = [&](auto change) {
        // The address is worked out once and serves both the reading and the writing, so the two
        // reach the same slot.
        const int32_t k = EffectiveAddress(modeByte, TRegister::A, operand, incMode);
        const TAddrMode m = ModeOf(modeByte);
        // Absolute addressing and the modes from RegOfs on name a slot; the remaining modes work
        // on the register itself.
        const bool slot = m == TAddrMode::Abs || m >= TAddrMode::RegOfs;
        TValue v = slot ? Slot(k) : GetReg(RegOf(modeByte));
        // The change is made on a copy, so if it throws, the slot or register has not been
        // written.
        change(v);
        if (slot) Slot(k) = v;
        else PutReg(RegOf(modeByte), v);
        return v;
    };
    // The operand as a text value: its text is read through a view, not copied.
    auto operandValue = [&] {
        TValue v = Operand(modeByte, operand, incMode);
        ConvertValue(TValueKind::Str, v);
        return v;
    };
    auto operandText = [&] { return operandValue().S.str(); };
    // This view points into A's text and is good only until A changes. Cases that assign A finish
    // building the result first, and those that convert A take a new view afterwards.
    const std::string_view a = A.S.view();

    switch (static_cast<TFStrOp>(sub)) {
    case TFStrOp::STRP:
        inPlace([&](TValue& v) { v.S = html_->HTMLToText(v.S.view(), SMR); });
        return true;
    case TFStrOp::SUBS: CutA(A, B, IX); return true;
    case TFStrOp::POS: FindA(A, B); return true;
    case TFStrOp::REPL: {
        std::string t = operandText();
        const std::string from = A.S.str(), to = B.S.str();
        // Searching is done on the folded copies, and the pieces are cut from t at the same
        // offsets, which hold because folding keeps lengths.
        const std::string foldedText = platform::UpperCase(t), foldedFrom = platform::UpperCase(from);
        std::string out;
        size_t at = 0;
        while (!from.empty()) {
            const size_t p = FindPlain(foldedText, foldedFrom, at);
            if (p == npos) break;
            // The size is checked before the text grows, so many replacements cannot use up memory
            // ahead of the limit.
            CheckTextSize(out.size() + (p - at) + to.size());
            out.append(t, at, p - at).append(to);
            // Goes on behind the replaced part, so inserted text is not searched again. With
            // "axbx", x to "-", IX = 0 gives "a-bx" and another IX gives "a-b-".
            at = p + from.size();
            if (IX == 0) break;
        }
        CheckTextSize(out.size() + (t.size() - std::min(at, t.size())));
        out.append(t, std::min(at, t.size()), npos);
        A = StrValue(std::move(out));
        return true;
    }
    case TFStrOp::RCPY: A = StrValue(matcher_.Extract(B.S.view(), a)); return true;
    // Here A is the text and the pattern is a string from the symbol table named by the operand;
    // in RCPY, RSTR and SCMP A is the pattern and B the text.
    case TFStrOp::RCMP: CCR = matcher_.Match(a, symbols_->GetString(operand)) ? kFlagZ : 0; return false;
    case TFStrOp::RSTR: A = IntValue(matcher_.Find(B.S.view(), a) ? -1 : 0); return true;
    case TFStrOp::SCMP: A = IntValue(matcher_.Match(B.S.view(), a) ? -1 : 0); return true;
    case TFStrOp::WRPS:
    case TFStrOp::WDEL: {
        // Must live as long as t, which is a view into its text.
        const TValue held = operandValue();
        const std::string_view t = held.S.view();
        const bool wrap = static_cast<TFStrOp>(sub) == TFStrOp::WRPS;
        // s and e enclose the first mark, s2 and e2 the second. In "a(b)c" with the marks ( and )
        // they are 1, 2 and 3, 4. An empty A puts the first mark at the start of the text.
        size_t s = 0, e = 0;
        bool first = true;
        if (!A.S.empty()) first = matcher_.Search(t, a, s, e);
        if (!first) {
            // Without the first mark WRPS gives an empty text, and WDEL returns the text whole.
            A = StrValue(wrap ? std::string() : std::string(t));
            return true;
        }
        // An empty B, or a second mark that is not found, puts the end of the range at the end of
        // the text. WDEL then deletes up to there, while WRPS gives an empty text when the mark
        // was asked for and is missing.
        size_t s2 = t.size(), e2 = t.size();
        bool second = true;
        if (!B.S.empty()) {
            size_t ms = 0, me = 0;
            second = matcher_.Search(t.substr(e), B.S.view(), ms, me);
            // The second search ran on the part behind the first mark, so e is added to get
            // offsets in the whole text.
            if (second) s2 = e + ms, e2 = e + me;
        }
        if (wrap) {
            // IX decides whether the marks belong to the range. For "a(b)c" WRPS gives "b" with IX
            // = 0 and "(b)" otherwise; WDEL gives "ac" and "a()c".
            if (!second) A = StrValue({});
            else A = StrValue(std::string(IX == 0 ? t.substr(e, s2 - e) : t.substr(s, e2 - s)));
        } else {
            std::string r(t);
            if (IX == 0) r.erase(s, e2 - s);
            else r.erase(e, s2 - e);
            A = StrValue(std::move(r));
        }
        return true;
    }
    case TFStrOp::TSTN: {
        const bool num = IsNumberStr(a);
        // The answer goes both into the flag and into A, as -1 or 0, and the return of false marks
        // the flag as already set.
        CCR = num ? kFlagZ : 0;
        A = IntValue(num ? -1 : 0);
        return false;
    }
    case TFStrOp::TSTS: {
        bool lead = false;
        // One lead byte anywhere is enough, so the answer says whether the text holds a two-byte
        // character.
        for (char c : a) lead = lead || Lead(c);
        CCR = lead ? kFlagZ : 0;
        A = IntValue(lead ? -1 : 0);
        return false;
    }
    // Length in bytes; a value that is not a text counts as 4.
    case TFStrOp::LENG: A = IntValue(A.VType == TValueKind::Str ? static_cast<int32_t>(a.size()) : 4); return true;
    case TFStrOp::DELS: {
        // Widened first, so that the lowest B does not overflow. Unlike SUBS, a start outside the
        // text changes nothing: "abcdef" with B = 2 and IX = 3 gives "aef", with B = 0 it stays
        // whole.
        const int64_t start = static_cast<int64_t>(B.I) - 1;
        if (start >= 0 && IX > 0 && start < static_cast<int64_t>(a.size())) A.S.Erase(static_cast<size_t>(start), static_cast<size_t>(IX));
        return true;
    }
    case TFStrOp::FDEL: {
        const std::string pattern = A.S.str();
        bool found = false;
        inPlace([&](TValue& v) {
            size_t s = 0, e = 0;
            const std::string t = v.S.str();
            if (matcher_.Search(t, pattern, s, e)) {
                found = true;
                // Everything before the match goes and the match itself stays: "xxabc" with a
                // match at "ab" becomes "abc". Without a match the operand keeps its value and A
                // becomes EmptyValue.
                v = StrValue(t.substr(s));
            }
        });
        A = found ? IntValue(1) : EmptyValue;
        return true;
    }
    case TFStrOp::HASH: A = IntValue(static_cast<int32_t>(static_cast<uint32_t>(StrHash64(a)))); return true;
    case TFStrOp::TRIM: {
        // The difference of the two pointers is the offset of the trimmed part, which requires
        // TrimMBView to return a view into a itself.
        const std::string_view t = TrimMBView(a);
        CutText(A, static_cast<size_t>(t.data() - a.data()), t.size());
        return true;
    }
    case TFStrOp::ISTR: {
        std::string s = std::to_string(A.I);
        if (B.I > 0) CheckTextSize(static_cast<size_t>(B.I));
        // B is a minimum width: 7 with B = 3 gives "007", and a longer number is not cut. The size
        // was checked before this can grow the text.
        if (B.I > 0 && s.size() < static_cast<size_t>(B.I)) s.insert(0, static_cast<size_t>(B.I) - s.size(), '0');
        A = StrValue(std::move(s));
        return true;
    }
    case TFStrOp::UPC: A = StrValue(platform::UpperCase(a)); return true;
    case TFStrOp::LOW: A = StrValue(platform::LowerCase(a)); return true;
    case TFStrOp::TAGU: {
        // Read before inPlace runs, since the operand may be register A and would then be
        // overwritten.
        const bool upper = A.I != 0;
        const TValue v = inPlace([&](TValue& x) {
            ConvertValue(TValueKind::Str, x);
            x.S = ChangeTagCase(upper, x.S.view());
        });
        A = StrValue(v.S.str());
        return true;
    }
    case TFStrOp::EXPN: A = StrValue(ExpandVars(a)); return true;
    case TFStrOp::EXPO: return true;
    case TFStrOp::CONV: {
        const std::string_view b = B.S.view();
        std::string r;
        // A chooses the conversion and B holds the text, which stays unchanged; an unlisted number
        // copies it.
        switch (A.I) {
        case 1: r = SJISToJIS(b); break;
        case 2: r = SJISToEUC(b); break;
        case 3: r = ZenToHanAlnum(b); break;
        case 4: r = JISToSJIS(b); break;
        case 5: r = EUCToSJIS(b); break;
        case 6: r = HanToZenAlnum(b); break;
        default: r = std::string(b); break;
        }
        A = StrValue(std::move(r));
        return true;
    }
    case TFStrOp::SEPR: {
        // A copy, because both registers are assigned from it below. With "12ab" and class 0, B
        // gets "12", A keeps "ab" and IX goes up by one; an empty run leaves IX alone, so IX
        // counts the runs that took something.
        const std::string t = A.S.str();
        const size_t run = SeparateRun(t, operand);
        B = StrValue(t.substr(0, run));
        A = StrValue(t.substr(run));
        if (run > 0) ++IX;
        return true;
    }
    case TFStrOp::SPLT: {
        const std::string_view t = A.S.view(), d = B.S.view();
        const size_t p = FindPlain(t, d);
        // "a=b" with "=" in B puts "a" in C and leaves "b" in A; just the first delimiter is used.
        // Both parts are taken before A is assigned.
        if (p != npos) {
            // The text after the delimiter stays in A's buffer when it is a large part of it.
            TRefText before = A.S.Part(0, p), after = A.S.Part(p + d.size(), t.size());
            MakeStrValue(C, std::move(before));
            MakeStrValue(A, std::move(after));
        } else {
            C.S = A.S;
            A.S.clear();
        }
        return true;
    }
    case TFStrOp::INT: ConvertValue(TValueKind::Int, A); return true;
    case TFStrOp::LINE: {
        // The conversions here and in the cases below change the registers themselves, so A and B
        // stay converted after the operation.
        ConvertValue(TValueKind::Int, B);
        ConvertValue(TValueKind::Str, A);
        if (B.I < 0) throw EExecError(platform::SJ("行番号が負です: ") + std::to_string(B.I));
        const auto lines = SplitLines(A.S.view());
        // Lines are numbered from 0, and a number past the last line gives an empty text.
        A.S = static_cast<size_t>(B.I) < lines.size() ? lines[static_cast<size_t>(B.I)] : std::string();
        return true;
    }
    case TFStrOp::PATH: {
        ConvertValue(TValueKind::Int, B);
        ConvertValue(TValueKind::Str, A);
        const std::string_view t = A.S.view();
        size_t cut = 0;
        // Goes by whole characters because a backslash byte can be the second half of a two-byte
        // character. cut ends up behind the last separator: "C:\dir\f.txt" splits into "C:\dir\"
        // for B = 0 and "f.txt" otherwise.
        for (size_t i = 0; i < t.size(); i += MbCharLen(t, i))
            if (t[i] == '\\' || t[i] == ':') cut = i + 1;
        if (B.I == 0) A.S.Cut(0, cut);
        else A.S.Cut(cut, t.size());
        return true;
    }
    case TFStrOp::LEFT: {
        ConvertValue(TValueKind::Int, B);
        ConvertValue(TValueKind::Str, A);
        // B counts characters, not bytes. LEFT and SDEL cut at the same offset and so complement
        // each other: 2 on "abcd" gives "ab" here and "cd" there.
        A.S.Cut(0, CharOffset(A.S.view(), B.I));
        return true;
    }
    case TFStrOp::SDEL: {
        ConvertValue(TValueKind::Int, B);
        ConvertValue(TValueKind::Str, A);
        A.S.Cut(CharOffset(A.S.view(), B.I), A.S.size());
        return true;
    }
    case TFStrOp::SORT: {
        ConvertValue(TValueKind::Int, B);
        ConvertValue(TValueKind::Str, A);
        TTextString list;
        list.SetText(A.S.view());
        list.SortText(B.I != 0);
        A.S = list.GetText();
        return true;
    }
    case TFStrOp::GREP: {
        ConvertValue(TValueKind::Int, C);
        ConvertValue(TValueKind::Str, B);
        ConvertValue(TValueKind::Str, A);
        const std::string pattern = A.S.str();
        std::string out;
        for (const std::string& line : SplitLines(B.S.view())) {
            // A holds the pattern and B the text, and with IX other than 0 the first matching line
            // ends the search.
            if (!matcher_.Find(line, pattern)) continue;
            out.append(line).append("\r\n");
            if (IX != 0) break;
        }
        // A must be filled before out is moved into B. A gets the trimmed text, B the lines with
        // their breaks.
        A.S = TrimControls(out);
        B.S = std::move(out);
        return true;
    }
    case TFStrOp::LCNT:
        ConvertValue(TValueKind::Str, A);
        // Goes with LINE, whose valid numbers run from 0 to this count less one.
        A.I = static_cast<int32_t>(SplitLines(A.S.view()).size());
        A.VType = TValueKind::Int;
        return true;
    default: return true;
    }
}
