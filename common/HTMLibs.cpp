// HTMLibs: URL and tag-level HTML routines over Shift-JIS text.
#include "common/HTMLibs.h"

#include "common/KanjConv.h"
#include "common/RegExpr.h"
#include "common/StrLibs.h"
#include "platform/Errors.h"
#include "platform/Text.h"

#include <array>

namespace {

constexpr size_t npos = std::string_view::npos;

unsigned char Byte(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }
// Scans over text advance by this length because the second byte of a Shift-JIS double-byte
// character can equal an ASCII letter or sign. Stepping by single bytes would find names and
// letters in the middle of a character.
size_t CharLen(std::string_view s, size_t i) { return platform::MbCharLen(s, i); }

constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr bool IsTagBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// The caller must have checked the digit with IsHexDigit. Setting bit 0x20 folds the letters to
// lower case, so "B" and "b" both give 1 + 10 = 11.
constexpr int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
constexpr char kHex[] = "0123456789ABCDEF";

void AppendPercent(std::string& out, unsigned char b)
{
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 15];
}

// Cuts blanks, control bytes and NULs at both ends. Testing single bytes from the back is enough,
// since a Shift-JIS trail byte is 0x40 or higher. The result is a view into the argument's buffer
// and must not outlive it.
std::string_view TrimCtl(std::string_view s)
{
    while (!s.empty() && Byte(s, 0) <= 32) s.remove_prefix(1);
    while (!s.empty() && Byte(s, s.size() - 1) <= 32) s.remove_suffix(1);
    return s;
}

// Position of the byte c at a character boundary from `from` on; npos when none.
size_t FindChar(std::string_view s, char c, size_t from = 0)
{
    // The start position has to lie on a character boundary, or the whole walk runs out of step. A
    // start behind the end gives npos.
    for (size_t i = from; i < s.size(); i += CharLen(s, i))
        if (s[i] == c) return i;
    return npos;
}

// Position of the last c at a character boundary; npos when none.
size_t FindLastChar(std::string_view s, char c)
{
    size_t last = npos;
    // The walk goes forward although the last hit is wanted, because from the back a trail byte
    // can't be told from a single-byte character.
    for (size_t i = 0; i < s.size(); i += CharLen(s, i))
        if (s[i] == c) last = i;
    return last;
}

// Position of mark at a character boundary from `from` on, exact bytes.
size_t FindText(std::string_view s, std::string_view mark, size_t from)
{
    for (size_t i = from; i + mark.size() <= s.size(); i += CharLen(s, i))
        if (s.compare(i, mark.size(), mark) == 0) return i;
    return npos;
}

// True when s at i begins with the upper-case ASCII word (s read ASCII-upper-cased).
bool HasUpperAt(std::string_view s, size_t i, std::string_view word)
{
    // The index must not exceed s.size(); the unsigned difference would wrap round and let the
    // compare read past the end.
    if (s.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (AsciiUpper(s[i + k]) != word[k]) return false;
    return true;
}

// Only s is folded to lower case. The word must already be lower case, otherwise nothing matches.
bool StartsLower(std::string_view s, std::string_view lowerWord)
{
    if (s.size() < lowerWord.size()) return false;
    for (size_t k = 0; k < lowerWord.size(); ++k)
        if (AsciiLower(s[k]) != lowerWord[k]) return false;
    return true;
}

bool ContainsLower(std::string_view s, std::string_view lowerWord)
{
    for (size_t i = 0; i + lowerWord.size() <= s.size(); i += CharLen(s, i))
        if (StartsLower(s.substr(i), lowerWord)) return true;
    return false;
}

bool EqualsUpper(std::string_view s, std::string_view upperWord)
{
    return s.size() == upperWord.size() && HasUpperAt(s, 0, upperWord);
}

// ASCII letters upper-cased, double-byte characters left whole.
std::string AsciiUpperText(std::string_view s)
{
    std::string out(s);
    for (size_t i = 0; i < out.size(); i += CharLen(out, i)) out[i] = AsciiUpper(out[i]);
    return out;
}

// The upper-cased tag text up to its first blank: the tag's name as the lists read it.
std::string TagWord(std::string_view tag)
{
    // Testing for a blank alone is enough because ReadTag has turned tabs and line breaks into
    // blanks. Without a blank the npos length takes the whole tag, so "A HREF=x" gives "A" and
    // "/A" stays "/A".
    const size_t blank = FindChar(tag, ' ');
    return AsciiUpperText(tag.substr(0, blank));
}

// Position of the next "<" at a character boundary, or the end.
size_t NextTagStart(std::string_view html, size_t p)
{
    while (p < html.size() && html[p] != '<') p += CharLen(html, p);
    return p;
}

// Calls visit(tag) for every tag of the page in order, text stepped over, until it
// returns false.
template <typename Visit>
void ForEachTag(std::string_view html, Visit visit)
{
    std::string tag;
    size_t p = NextTagStart(html, 0);
    while (p < html.size()) {
        // ReadTag returns the position of the ">", or the end for an unclosed tag. In the second
        // case p becomes size + 1, which NextTagStart and the loop condition both accept as
        // finished. The tag buffer is reused, so a visitor must copy what it wants to keep.
        p = ReadTag(html, p + 1, tag) + 1;
        if (!visit(std::string_view(tag))) return;
        p = NextTagStart(html, p);
    }
}

// The scheme and host part of a stripped base (up to the "/" behind its "//").
struct BaseParts {
    size_t hostStart; // just behind "//", 0 when there is none
    size_t hostEnd;   // the "/" behind the host, or the end
    bool hasHost;
};

BaseParts SplitBase(std::string_view base)
{
    const size_t slashes = FindText(base, "//", 0);
    BaseParts parts{slashes == npos ? 0 : slashes + 2, 0, slashes != npos};
    parts.hostEnd = FindChar(base, '/', parts.hostStart);
    if (parts.hostEnd == npos) parts.hostEnd = base.size();
    return parts;
}

bool RegFinds(std::string_view text, std::string_view pattern)
{
    TRegMatcher matcher;
    return matcher.Find(text, pattern);
}

} // namespace

// ---- URL components

std::string ExtractURLFileName(std::string_view url)
{
    size_t cut = url.size();
    for (size_t i = 0; i < url.size(); i += CharLen(url, i))
        if (url[i] == '?' || url[i] == '#') {
            cut = i;
            break;
        }
    std::string_view head = url.substr(0, cut);
    const size_t slash = FindLastChar(head, '/');
    return std::string(slash == npos ? head : head.substr(slash + 1));
}

std::string ExtractURLDocName(std::string_view url)
{
    const size_t hash = FindChar(url, '#');
    if (hash != npos) url = url.substr(0, hash);
    const size_t question = FindLastChar(url, '?');
    if (question == npos) return std::string(url);
    return ExtractURLFileName(url.substr(0, question)) + std::string(url.substr(question));
}

std::string StripURLQuery(std::string_view url)
{
    for (size_t i = 0; i < url.size(); i += CharLen(url, i))
        if (url[i] == '?' || url[i] == '#') return std::string(url.substr(0, i));
    return std::string(url);
}

// ResolveLink takes a result of 0 or more as the sign of an absolute link and returns that link
// unresolved.
int URLSchemeIndex(std::string_view text)
{
    return IndexOfTextPrefix(text, kURLSchemes, static_cast<int>(std::size(kURLSchemes)) - 1);
}

// Undoes "+" and percent encoding byte by byte. Decoded bytes are appended raw, so "%82%A0"
// becomes the two bytes of one double-byte character. A malformed escape throws instead of being
// copied, so callers must expect EConvertError.
std::string DecodeURL(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must exist, which means i + 2 has to be a valid index; "%4" at the end
            // of the text throws. For "%41" the value is 4 * 16 + 1 = 65, the letter "A".
            if (i + 2 >= text.size() || !IsHexDigit(text[i + 1]) || !IsHexDigit(text[i + 2])) {
                static const std::string kNotInteger = platform::SJ("' は整数ではありません");
                throw platform::EConvertError("'$" + std::string(text.substr(i + 1, 2)) + kNotInteger);
            }
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            const size_t len = CharLen(text, i);
            out.append(text.substr(i, len));
            // The loop's own increment adds the last step, hence len - 1.
            i += len - 1;
        }
    }
    return out;
}

// Encodes a whole URL. The path part and the query part follow different rules, and the first "?"
// switches from one to the other, unless the caller already starts in query mode. "a b?c d/e"
// becomes "a%20b?c+d%2Fe".
std::string EncodeURL(std::string_view text, bool queryMode, bool euc)
{
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char b = Byte(text, i);
        if (platform::IsMbLead(b)) {
            if (platform::MbCharLen(text, i) == 2) {
                // Lead and trail byte are joined to one code so that the EUC conversion sees the
                // whole character. Without conversion 0x82A0 is written as "%82%A0".
                uint16_t code = static_cast<uint16_t>(b << 8 | Byte(text, i + 1));
                if (euc) code = SJISToEUCChar(code);
                AppendPercent(out, static_cast<unsigned char>(code >> 8));
                AppendPercent(out, static_cast<unsigned char>(code & 0xFF));
                ++i;
            } else {
                AppendPercent(out, b); // a lead byte without a trail byte
            }
            continue;
        }
        // The fragment ends the output; neither "#" nor anything behind it is written.
        if (b == '#') break;
        if (b == '?') {
            out += '?';
            queryMode = true;
            continue;
        }
        if (b == ' ') {
            out += queryMode ? "+" : "%20";
            continue;
        }
        // "%" is kept so that sequences already encoded aren't encoded twice, and "&" and "=" so
        // that a finished query keeps its structure. The path signs ".", "/" and ":" stay readable
        // only before the query.
        const bool kept = b == '%' || b == '&' || b == '-' || b == '=' || (!queryMode && (b == '.' || b == '/' || b == ':'));
        if (kept) {
            out += static_cast<char>(b);
        } else if (b < '0' || (b > '9' && b < 'A')) {
            AppendPercent(out, b);
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

// Encodes one name or value, not a whole query: here "%", "&" and "=" are escaped too, so they
// can't be taken for separators.
std::string EncodeFormValue(std::string_view text, bool euc)
{
    const std::string converted = euc ? SJISToEUC(text) : std::string();
    // The view may point into converted, which therefore has to live until the loop ends.
    const std::string_view bytes = euc ? std::string_view(converted) : text;
    std::string out;
    out.reserve(bytes.size() * 3);
    // Bytes are taken singly, even within a double-byte character. A trail byte that is an ASCII
    // letter stays as it is, so 0x83 0x41 becomes "%83A".
    for (char c : bytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '-' || b == '.'
            || b == '_' || b == '*')
            out += c;
        else if (b == ' ')
            out += '+';
        else
            AppendPercent(out, b);
    }
    return out;
}

// Turns a link into an absolute URL. The special forms are tested in a fixed order and each
// returns at once; what is left is a path relative to the base's folder. An empty link gives an
// empty result, which the list routines use to recognise tags without an address.
std::string ResolveLink(std::string_view baseURL, std::string_view hRef)
{
    std::string base = StripURLQuery(baseURL);
    std::string_view r = hRef;
    std::string script;
    // Of a script link only the quoted address of a wopen or window.open call is used. Other
    // scripts leave the string empty, and the link then resolves to nothing.
    if (StartsLower(r, "javascript:")) {
        const std::string_view call = TrimCtl(r.substr(11));
        if (StartsLower(call, "wopen("))
            script = ExtractBetweenText(call, "wopen('", "'");
        else if (ContainsLower(call, "window.open("))
            script = ExtractBetweenText(call, "window.open('", "'");
        // The view now points into script, which is declared outside the block for that reason.
        r = script;
    }
    if (r.empty()) return {};

    BaseParts parts = SplitBase(base);
    // parts was computed before the slash is added and stays valid, because hostEnd now indexes
    // the new "/".
    if (parts.hasHost && parts.hostEnd == base.size()) base += '/'; // "http://host" is "http://host/"

    if (r.starts_with("//") && parts.hasHost) return base.substr(0, parts.hostStart - 2) + std::string(r);
    if (r[0] == '/') return base.substr(0, parts.hostEnd) + std::string(r);
    if (URLSchemeIndex(r) >= 0) return std::string(r);
    if (r[0] == '?') return base + std::string(r);
    if (r[0] == '#') return std::string(baseURL.substr(0, std::min(FindChar(baseURL, '#'), baseURL.size()))) + std::string(r);

    while (r.starts_with("./")) r.remove_prefix(2);
    const size_t lastSlash = FindLastChar(base, '/');
    if (lastSlash == npos) return std::string(r);
    std::string folder = base.substr(0, lastSlash + 1);
    // The folder never gets shorter than the host's root ("scheme://host/") or "/".
    const size_t root = parts.hasHost ? parts.hostEnd + 1 : (base[0] == '/' ? 1 : 0);
    for (;;) {
        if (r.starts_with("./")) {
            r.remove_prefix(2);
        } else if (r.starts_with("../")) {
            r.remove_prefix(3);
            if (folder.size() > root) {
                // The folder's closing "/" is left out of the search, otherwise it would be found
                // again and the folder would never get shorter.
                const size_t prev = folder.size() >= 2 ? FindLastChar(std::string_view(folder).substr(0, folder.size() - 1), '/') : npos;
                folder.resize(prev == npos || prev + 1 < root ? root : prev + 1);
            }
        } else {
            break;
        }
    }
    return folder + std::string(r);
}

// ---- Tags and attributes

size_t ReadTag(std::string_view html, size_t p, std::string& tag)
{
    // p is the position just behind the "<". The tag text goes to tag, and the return value is the
    // index of the closing ">" or html.size() when the tag isn't closed, so callers continue at
    // the result plus one.
    const size_t n = html.size();
    size_t end = npos;
    size_t stop = npos; // where the tag text ends
    if (p <= n && StrBeginsText(html.substr(std::min(p, n)), "!--")) {
        // A comment is read as one tag up to "-->", so that tags and ">" signs inside it aren't
        // seen. The tag text keeps the closing "--". A comment that is never closed falls through
        // to the ordinary reading below.
        const size_t close = FindText(html, "-->", p + 3);
        if (close != npos) {
            stop = close + 2;
            end = close + 2;
        }
    }
    if (end == npos) {
        size_t q = std::min(p, n);
        char quote = 0;
        while (q < n) {
            const char c = html[q];
            // Within quotes ">" is plain text and only the same quote sign ends the state.
            // Single-byte steps are enough here, as neither quote sign can be a trail byte.
            if (quote) {
                if (c == quote) quote = 0;
                ++q;
            } else if (c == '"' || c == '\'') {
                quote = c;
                ++q;
            } else if (c == '>') {
                break;
            } else {
                q += CharLen(html, q);
            }
        }
        stop = q;
        end = q;
    }
    p = std::min(p, n);
    tag.assign(html.substr(p, stop - p));
    // TagWord and TagNameIn look for a blank only, so a tag name followed by a line break depends
    // on this replacement.
    for (char& c : tag)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return end;
}

// The name must be given in upper case. The text needn't be a real tag: GetMetaRefreshURL also
// uses this to read the URL out of a CONTENT value.
std::string GetTagAttr(std::string_view name, std::string_view tag)
{
    if (name.empty()) return {};
    const size_t n = tag.size();
    for (size_t i = 0; i + name.size() <= n; i += CharLen(tag, i)) {
        if (!HasUpperAt(tag, i, name)) continue;
        size_t j = i + name.size();
        while (j < n && IsTagBlank(tag[j])) ++j;
        // A hit without "=" isn't an attribute with a value, so the search goes on behind it.
        if (j >= n || tag[j] != '=') continue;
        ++j;
        while (j < n && IsTagBlank(tag[j])) ++j;
        if (j < n && (tag[j] == '"' || tag[j] == '\'')) {
            // The value ends at the same kind of quote that opened it, so the other kind may occur
            // inside. Without a closing quote the result is empty.
            const size_t close = tag.find(tag[j], j + 1);
            if (close == npos) return {};
            return std::string(tag.substr(j + 1, close - j - 1));
        }
        size_t k = j;
        while (k < n && !IsTagBlank(tag[k]) && tag[k] != '>') k += CharLen(tag, k);
        return std::string(tag.substr(j, k - j));
    }
    return {};
}

// Returns the trimmed rest of the first line that begins with name in any letter case, or an empty
// string. The value starts directly behind name, so a caller who wants the colon gone must pass it
// as part of the name.
std::string GetHeaderValue(std::string_view headers, std::string_view name)
{
    size_t i = 0;
    while (i < headers.size()) {
        size_t end = i;
        while (end < headers.size() && headers[end] != '\r' && headers[end] != '\n') ++end;
        const std::string_view line = headers.substr(i, end - i);
        if (line.size() >= name.size()) {
            bool same = true;
            for (size_t k = 0; k < name.size() && same; ++k) same = AsciiUpper(line[k]) == AsciiUpper(name[k]);
            if (same) return std::string(TrimCtl(line.substr(name.size())));
        }
        // The LF of a CR LF pair is read as an empty line of its own, which no non-empty name can
        // match.
        i = end + 1;
    }
    return {};
}

namespace {

// Names have to be lower case because StartsLower folds only the page text.
struct Entity {
    std::string_view name; // lower case, "&" to ";"
    char value;
};
constexpr std::array<Entity, 6> kEntities = {{
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&nbsp;", ' '}, {"&copy;", '@'},
}};

// One entity replaced everywhere, at character boundaries, names in any case.
void ReplaceEntity(std::string& s, const Entity& e)
{
    if (s.find('&') == std::string::npos) return;
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '&' && StartsLower(std::string_view(s).substr(i), e.name)) {
            out += e.value;
            i += e.name.size();
        } else {
            const size_t len = CharLen(s, i);
            out.append(s, i, len);
            i += len;
        }
    }
    s = std::move(out);
}

} // namespace

std::string DecodeEntities(std::string_view text)
{
    text = TrimCtl(text);
    std::string s(text);
    if (s.find('&') == std::string::npos) return s;
    for (const Entity& e : kEntities) ReplaceEntity(s, e);
    // The second trim is needed because "&nbsp;" at either end has just become an ordinary blank.
    return std::string(TrimCtl(s));
}

// An empty start mark means the beginning of the text and an empty end mark its end. A mark that
// isn't found gives an empty result. "wopen('a.html',1)" with the marks "wopen('" and "'" gives
// "a.html".
std::string ExtractBetweenText(std::string_view text, std::string_view startMark, std::string_view endMark)
{
    size_t start = 0;
    if (!startMark.empty()) {
        const size_t at = StrPosText(text, startMark);
        if (at == npos) return {};
        start = at + startMark.size();
    }
    size_t end = text.size();
    if (!endMark.empty()) {
        const size_t at = StrPosText(text.substr(start), endMark);
        if (at == npos) return {};
        // The end mark was searched in the part behind the start mark, so its offset is relative
        // and start has to be added.
        end = start + at;
    }
    return std::string(TrimCtl(text.substr(start, end - start)));
}

bool IsHTMLText(std::string_view text)
{
    // "<" is never a trail byte, so each one found is at a character boundary.
    for (size_t i = text.find('<'); i != npos && i + 5 <= text.size(); i = text.find('<', i + 1)) {
        if ((Byte(text, i + 1) | 0x20) == 'h' && (Byte(text, i + 2) | 0x20) == 't'
            && (Byte(text, i + 3) | 0x20) == 'm' && (Byte(text, i + 4) | 0x20) == 'l')
            return true;
    }
    return false;
}

// high is the last index to try, clamped to the list; a negative value tries none and gives false.
// The names must be upper case.
bool TagNameIn(std::string_view tag, std::span<const std::string_view> names, int high)
{
    const int last = std::min(high, static_cast<int>(names.size()) - 1);
    for (int i = 0; i <= last; ++i) {
        const std::string_view name = names[static_cast<size_t>(i)];
        if (EqualsUpper(tag, name)) return true;
        // The blank behind the name prevents prefix matches: "TABLE BORDER=1" matches "TABLE",
        // "TABLEX" doesn't.
        if (tag.size() > name.size() && HasUpperAt(tag, 0, name) && tag[name.size()] == ' ') return true;
    }
    return false;
}

// ---- Lists and single finds

void ExtractLinks(int mode, TArrayNode& node, std::string_view pattern, std::string_view baseURL,
                  std::string_view html)
{
    // The variables below collect one link while the page is read: linkFrom sets url and alt at
    // the opening tag, the text branch fills text, and add stores the link and resets all three.
    // An empty url means that no link is open or that it was filtered out.
    node.ClearItems();
    std::string text, url, alt, tag;
    auto add = [&] {
        text = DecodeEntities(text);
        // A link around an image has no text of its own, so the ALT text takes its place, also for
        // the pattern test that follows.
        if (text.empty()) text = alt;
        // Mode 1 tests the pattern against the link text, known only once the link ends. Mode 0
        // tests the address and can do so in linkFrom.
        if (mode == 1 && !pattern.empty() && !RegFinds(text, pattern)) url.clear();
        // Links that resolve to exactly baseURL are left out.
        if (!url.empty() && url != baseURL) node.AddItem(text, url);
        text.clear();
        url.clear();
        alt.clear();
    };
    auto linkFrom = [&](std::string_view t) {
        url = ResolveLink(baseURL, GetTagAttr("HREF", t));
        alt = GetTagAttr("ALT", t);
        if (mode == 0 && !pattern.empty() && !url.empty() && !RegFinds(url, pattern)) url.clear();
    };

    const size_t n = html.size();
    size_t p = 0;
    while (p < n) {
        const unsigned char c = Byte(html, p);
        if (c >= 1 && c <= 31) {
            ++p;
        } else if (c == '<') {
            p = ReadTag(html, p + 1, tag) + 1;
            const std::string word = TagWord(tag);
            if (word == "A") {
                // An A tag that follows an unclosed one ends the earlier link, so that link isn't
                // lost. The text is then cleared, which also drops what stood before the link.
                if (!url.empty()) add();
                text.clear();
                linkFrom(tag);
            } else if (word == "AREA") {
                linkFrom(tag);
                // AREA encloses no text and has no closing tag to wait for, so its link is stored
                // at once.
                add();
            } else if (word == "/A") {
                add();
            } else if (word == "IMG") {
                alt = GetTagAttr("ALT", tag);
            }
        } else {
            bool blank = false;
            while (p < n && html[p] != '<') {
                const char b = html[p];
                if (b == ' ') {
                    // A run of blanks is reduced to one.
                    if (!blank) text += ' ';
                    blank = true;
                    ++p;
                    continue;
                }
                blank = false;
                if (b == '>') {
                    text.clear();
                    ++p;
                    continue;
                }
                const size_t len = CharLen(html, p);
                text.append(html.substr(p, len));
                p += len;
            }
        }
    }
}

std::string FindLinkURL(std::string_view baseURL, std::string_view pattern, std::string_view html)
{
    TArrayNode node;
    // Mode 1 applies the pattern to the link text, not to the address; an empty pattern accepts
    // the first link.
    ExtractLinks(1, node, pattern, baseURL, html);
    return node.Items.empty() ? std::string() : std::string(node.Items.front().Value.view());
}

void ExtractSrcList(TArrayNode& node, std::string_view tagName, std::string_view pattern, std::string_view baseURL,
                    std::string_view html)
{
    node.ClearItems();
    // HasUpperAt folds only the page's side, so the wanted name must be upper-cased first.
    const std::string wanted = AsciiUpperText(tagName);
    ForEachTag(html, [&](std::string_view tag) {
        if (!HasUpperAt(tag, 0, wanted)) return true;
        std::string url = ResolveLink(baseURL, GetTagAttr("SRC", tag));
        // ResolveLink gives an empty URL for a missing SRC, so such tags are skipped here.
        if (!url.empty() && (pattern.empty() || RegFinds(url, pattern))) node.AddItem(GetTagAttr("ALT", tag), std::move(url));
        return true;
    });
}

std::string FindSrc(std::string_view tagName, std::string_view pattern, std::string_view baseURL,
                    std::string_view html)
{
    TArrayNode node;
    // The list is built without a pattern and filtered afterwards, so the loop can stop at the
    // first match in page order.
    ExtractSrcList(node, tagName, {}, baseURL, html);
    for (const TArrayItem& item : node.Items)
        if (pattern.empty() || RegFinds(item.Value.view(), pattern)) return std::string(item.Value.view());
    return {};
}

std::string GetMetaRefreshURL(std::string_view baseURL, std::string_view html)
{
    if (!IsHTMLText(html)) return {};
    std::string result;
    ForEachTag(html, [&](std::string_view tag) {
        // Returning false stops ForEachTag, so tags behind the end of the head have no effect.
        if (HasUpperAt(tag, 0, "/HEAD")) return false;
        if (HasUpperAt(tag, 0, "META") && EqualsUpper(GetTagAttr("HTTP-EQUIV", tag), "REFRESH")) {
            std::string target = GetTagAttr("URL", GetTagAttr("CONTENT", tag));
            result = StartsLower(target, "http:") ? target : ResolveLink(baseURL, target);
        }
        // The scan goes on after a hit, so the last refresh tag in the head decides.
        return true;
    });
    return result;
}

// Changes the case of everything inside a tag that isn't quoted, attribute names and unquoted
// values included. Text and quoted values are copied unchanged: with upper, <a href="x">b</a>
// becomes <A HREF="x">b</A>.
std::string ChangeTagCase(bool upper, std::string_view html)
{
    std::string out;
    out.reserve(html.size());
    const size_t n = html.size();
    size_t p = 0;
    while (p < n) {
        if (html[p] != '<') {
            const size_t len = CharLen(html, p);
            out.append(html.substr(p, len));
            p += len;
            continue;
        }
        // Pieces that begin with "<!" are copied unchanged up to the next ">", or to the end of
        // the page when there is none.
        if (p + 1 < n && html[p + 1] == '!') {
            size_t close = FindChar(html, '>', p);
            close = close == npos ? n : close + 1;
            out.append(html.substr(p, close - p));
            p = close;
            continue;
        }
        out += '<';
        ++p;
        char quote = 0;
        while (p < n) {
            const char c = html[p];
            if (quote) {
                if (c == quote) quote = 0;
                out += c;
                ++p;
            } else if (c == '"' || c == '\'') {
                quote = c;
                out += c;
                ++p;
            } else if (c == '>') {
                out += c;
                ++p;
                break;
            } else {
                // A double-byte character is copied whole, because its trail byte may look like an
                // ASCII letter and changing it would give another character.
                const size_t len = CharLen(html, p);
                if (len == 1)
                    out += upper ? AsciiUpper(c) : AsciiLower(c);
                else
                    out.append(html.substr(p, len));
                p += len;
            }
        }
    }
    return out;
}

// Of parameters with the same name only the last stays, at its own place. "a=1&b=2&a=3" gives
// "b=2&a=3&"; the result ends with "&" unless it is empty, so more parameters can be appended
// directly.
std::string RemoveDuplicateParams(std::string_view query)
{
    std::vector<std::string_view> items;
    size_t i = 0;
    // After the last item i becomes size + 1, which ends the loop even when the query is empty.
    while (i <= query.size()) {
        size_t amp = query.find('&', i);
        if (amp == npos) amp = query.size();
        if (amp > i) items.push_back(query.substr(i, amp - i)); // empty items are no parameters
        i = amp + 1;
    }
    // An item without "=" counts as a name in full. Names are compared byte by byte, so letter
    // case matters.
    auto nameOf = [](std::string_view item) { return item.substr(0, std::min(item.find('='), item.size())); };
    std::string out;
    for (size_t k = 0; k < items.size(); ++k) {
        bool later = false;
        for (size_t m = k + 1; m < items.size() && !later; ++m) later = nameOf(items[m]) == nameOf(items[k]);
        if (later) continue;
        out.append(items[k]);
        out += '&';
    }
    return out;
}
