// HTMLParse: the tag-action table, the HTML-to-text state machine, element clipping
// and forms.
//
// The renderer walks the page once. Text runs gather into the pending text: blanks
// collapse to one, other control bytes vanish (so a source line break joins Japanese
// words without a blank), a stray ">" drops what was gathered. Each tag's action may
// flush the pending text (entities decoded, trimmed) into the result and add line
// breaks, separators or marks. At the end blanks before line ends go, runs of blank
// lines shrink to one, and the text is trimmed.
#include "common/HTMLParse.h"

#include "common/HTMLibs.h"
#include "common/RegExpr.h"
#include "common/StrLibs.h"
#include "platform/Text.h"

#include <algorithm>
#include <array>

namespace {

// Turns a page into plain text, clips single elements out of it, and collects a form's fields to
// build the query that submits it. Rendering looks up each tag in TagActions, which must be filled
// before a tag can have an effect, and a fresh Renderer holds the state of one pass, so nothing
// carries over between pages. Form work does keep state: FindForm fills the Form members, and
// BuildFormQuery and FormActionURL read them afterwards, so the search has to come first. The
// scanning loops step by whole characters, because the second byte of a double-byte character can
// look like an ASCII one.
constexpr size_t npos = std::string_view::npos;

unsigned char Byte(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }
size_t CharLen(std::string_view s, size_t i) { return platform::MbCharLen(s, i); }
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
constexpr bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsAsciiAlnum(char c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9'); }

constexpr std::string_view kCRLF = "\r\n";
constexpr std::string_view kBullet = "\x81\x45 "; // "・ "
constexpr std::string_view kFullBlank = "\x81\x40";
constexpr int kOptionMask = 0x1F;

// The default tag-action table, in row order: tags, open action, close action.
struct DefaultRow {
    std::string_view tags;
    TagAction open, close;
};
// UL and /UL do nothing: no action 32 exists.
constexpr std::array<DefaultRow, 27> kDefaultActions = {{
    {":H1:", TagAction::None, TagAction::Break},
    {":H2:", TagAction::None, TagAction::Break},
    {":H3:", TagAction::None, TagAction::Break},
    {":H4:", TagAction::None, TagAction::Break},
    {":H5:", TagAction::None, TagAction::Break},
    {":H6:", TagAction::None, TagAction::Break},
    {":H7:", TagAction::None, TagAction::Break},
    {":DIV:", TagAction::None, TagAction::Break},
    {":TABLE:", TagAction::Table, TagAction::Table},
    {":TD:", TagAction::None, TagAction::Cell},
    {":TH:", TagAction::None, TagAction::Cell},
    {":TR:", TagAction::Row, TagAction::None},
    {":PRE:", TagAction::Pre, TagAction::Pre},
    {":P:", TagAction::Break, TagAction::Break},
    {":UL:", TagAction::UnorderedList, TagAction::UnorderedList},
    {":DL:", TagAction::Break, TagAction::Break},
    {":DIR:", TagAction::Break, TagAction::Break},
    {":BLOCKQUOTE:", TagAction::Break, TagAction::Break},
    {":SCRIPT:", TagAction::Skip, TagAction::Skip},
    {":SELECT:", TagAction::Skip, TagAction::Skip},
    {":BODY:", TagAction::ClearAll, TagAction::None},
    {":OL:", TagAction::OrderedList, TagAction::OrderedList},
    {":LI:", TagAction::ListItem, TagAction::ListItem},
    {":DT:", TagAction::Break, TagAction::None},
    {":DD:", TagAction::Break, TagAction::None},
    {":BR:", TagAction::LineBreak, TagAction::None},
    {":HR:", TagAction::Rule, TagAction::None},
}};

// The tag's name: after an optional "/", the run of ASCII letters and digits.
std::string_view TagName(std::string_view tag, bool& closing)
{
    // For "/td class=x" the result is "td" with closing set; for "!--" it is empty, which
    // LookupTagAction treats as no action.
    closing = !tag.empty() && tag[0] == '/';
    const size_t start = closing ? 1 : 0;
    size_t end = start;
    while (end < tag.size() && IsAsciiAlnum(tag[end])) ++end;
    return tag.substr(start, end - start);
}

// Text trimmed of codes 0-32 with entities decoded, appended to out.
void AppendDecoded(std::string& out, std::string_view text)
{
    // Text with an "&" goes to DecodeEntities untouched, so the trimming loops below run only for
    // text without one.
    if (text.find('&') != npos) {
        out += DecodeEntities(text);
        return;
    }
    while (!text.empty() && Byte(text, 0) <= 32) text.remove_prefix(1);
    while (!text.empty() && Byte(text, text.size() - 1) <= 32) text.remove_suffix(1);
    out.append(text);
}

// Blanks and full-width blanks before every CR LF removed, runs of three or more
// CR LF cut to two, codes 0-32 trimmed at both ends.
std::string CleanUp(std::string_view r)
{
    const size_t n = r.size();
    auto fullBlankAt = [&](size_t i) { return Byte(r, i) == 0x81 && i + 1 < n && r[i + 1] == '\x40'; };
    auto crLfAt = [](std::string_view s, size_t i) { return s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n'; };
    std::string out;
    out.reserve(n);
    // An index into out, not r: for "a", two blanks and CR LF it is 1, and cutting out back to
    // that length drops both blanks. Any other character resets it, so blanks between words
    // survive.
    size_t blankRun = npos; // where the blanks before the current position began
    size_t i = 0;
    while (i < n) {
        if (r[i] == ' ') {
            if (blankRun == npos) blankRun = out.size();
            out += ' ';
            ++i;
        } else if (fullBlankAt(i)) {
            if (blankRun == npos) blankRun = out.size();
            out.append(kFullBlank);
            i += 2;
        } else if (crLfAt(r, i)) {
            if (blankRun != npos) out.resize(blankRun);
            blankRun = npos;
            out.append(kCRLF);
            i += 2;
        } else {
            // A run of other characters at once.
            size_t e = i + CharLen(r, i);
            while (e < n && r[e] != ' ' && !fullBlankAt(e) && !crLfAt(r, e)) e += CharLen(r, e);
            out.append(r.substr(i, e - i));
            i = e;
            blankRun = npos;
        }
    }
    // Runs of CR LF longer than two, in place: what is kept never lies behind where it
    // is written.
    size_t w = 0, breaks = 0;
    for (size_t k = 0; k < out.size();) {
        if (crLfAt(out, k)) {
            if (++breaks <= 2) {
                out[w++] = '\r';
                out[w++] = '\n';
            }
            k += 2;
        } else {
            // Searching from k + 1 lets a CR without LF be copied as ordinary text instead of
            // stopping the loop at k.
            const size_t e = std::min(out.find('\r', k + 1), out.size());
            std::copy(out.begin() + static_cast<std::ptrdiff_t>(k), out.begin() + static_cast<std::ptrdiff_t>(e),
                      out.begin() + static_cast<std::ptrdiff_t>(w));
            w += e - k;
            breaks = 0;
            k = e;
        }
    }
    size_t a = 0, b = w;
    while (a < b && Byte(out, a) <= 32) ++a;
    while (b > a && Byte(out, b - 1) <= 32) --b;
    // The tail is cut first because b counts from the untrimmed start; erasing the front first
    // would make it wrong.
    out.resize(b);
    out.erase(0, a);
    return out;
}

// One render: the state of the machine over one page.
class Renderer {
public:
    // Keeps a reference to parse and a view of html, so both must outlive the object. Option bits
    // above the lowest five are ignored.
    Renderer(const THTMLParse& parse, std::string_view html, int options)
        : parse_(parse), html_(html), options_(options & kOptionMask)
    {
        result_.reserve(html.size() / 2);
    }

    std::string Run()
    {
        const size_t n = html_.size();
        while (p_ < n) {
            const unsigned char c = Byte(html_, p_);
            // Zero is left out of this test and reaches TextRun, which drops it outside
            // preformatted and skipped text.
            if (!pre_ && c >= 1 && c <= 31) {
                ++p_;
            } else if (c == '<') {
                // p_ must stand behind the tag before Tag() runs, since the Pre action looks at
                // the characters that follow. The min keeps it inside the page at the end.
                p_ = std::min(ReadTag(html_, p_ + 1, tag_) + 1, n);
                Tag();
            } else {
                TextRun();
            }
        }
        Flush();
        return CleanUp(result_);
    }

private:
    bool Has(int bit) const { return (options_ & bit) != 0; }

    void Flush()
    {
        AppendDecoded(result_, pending_);
        pending_.clear();
    }

    void TextRun()
    {
        const size_t n = html_.size();
        while (p_ < n && html_[p_] != '<') {
            const char b = html_[p_];
            const size_t len = CharLen(html_, p_);
            // The order of the tests matters: skipping comes before ">" so that a script's
            // comparison signs leave the gathered text alone, and ">" comes before pre_ so that it
            // clears the text there too.
            if (skip_) {
                p_ += len; // skipped text is dropped whole: a ">" in a script drops nothing
            } else if (b == '>') {
                pending_.clear();
                ++p_;
            } else if (pre_) {
                pending_.append(html_.substr(p_, len));
                p_ += len;
            } else if (b == ' ') {
                // The flag outlives tags and flushes, so a blank on each side of an inline tag
                // still yields one blank. Only the plain run below resets it; a dropped control
                // byte does not.
                if (!blankPending_) pending_ += ' ';
                blankPending_ = true;
                ++p_;
            } else if (len == 1 && Byte(html_, p_) < 32) {
                ++p_;
            } else {
                // A run of plain characters at once.
                size_t e = p_ + len;
                while (e < n) {
                    const unsigned char d = Byte(html_, e);
                    // The pair test comes first so that a second byte is never compared with the
                    // delimiters.
                    if (platform::MbCharLen(html_, e) == 2) {
                        e += 2;
                    } else if (d > 32 && d != '<' && d != '>') {
                        ++e;
                    } else {
                        break;
                    }
                }
                pending_.append(html_.substr(p_, e - p_));
                blankPending_ = false;
                p_ = e;
            }
        }
    }

    void Tag()
    {
        // The sign tells open from close: a positive action belongs to the opening tag, a negative
        // one to the closing tag, and 0 means nothing to do.
        const int action = parse_.LookupTagAction(tag_);
        // Depth changes before the action runs, so an opening TABLE sees its own depth and a
        // closing one that of the table around it. With a limit of 1 and NestLimit set, a nested
        // table's opening tag (depth 2) adds no break, but its closing tag (depth 1) does.
        if (IsTableTag(tag_)) {
            if (tag_[0] == '/') {
                if (depth_ > 0) --depth_; // a stray closing tag never goes below 0
                if (depth_ == 0) inTable_ = false;
            } else {
                inTable_ = true;
                ++depth_;
            }
        }
        if (action != 0) Do(static_cast<TagAction>(action < 0 ? -action : action), action < 0);
    }

    void Do(TagAction action, bool closing)
    {
        switch (action) {
        case TagAction::Skip:
            // Only text is dropped while this is set. Tags are still read and acted on, which is
            // how the closing tag can end the skipping.
            skip_ = !closing;
            break;
        case TagAction::ClearAll:
            // With the default table this happens at BODY, so text gathered from the page head
            // does not reach the result.
            pending_.clear();
            result_.clear();
            break;
        case TagAction::Break:
            Flush();
            result_.append(kCRLF);
            break;
        case TagAction::Comma:
            pending_ += ',';
            break;
        case TagAction::Blank:
            pending_ += ' ';
            break;
        case TagAction::LineBreak:
        case TagAction::Rule:
            Flush();
            // Each option suppresses its own tag's break, and only while a table is open.
            if (!(inTable_ && Has(action == TagAction::LineBreak ? HtmlOption::NoTableBR : HtmlOption::NoTableHR)))
                result_.append(kCRLF);
            break;
        case TagAction::Cell:
            Flush();
            // The separator goes straight into the result after the flush, so the trimming of cell
            // text cannot remove it. Comma and Blank add to the pending text instead, where an
            // outer blank may be trimmed.
            result_ += Has(HtmlOption::CommaCells) ? ',' : ' ';
            break;
        case TagAction::Color:
        case TagAction::ClassMark:
            if (closing) {
                pending_ += '@';
            } else {
                const std::string mark = GetTagAttr(action == TagAction::Color ? "COLOR" : "CLASS", tag_);
                // COLOR=red becomes "~red'" and the closing tag becomes "@". An opening tag
                // without the attribute adds no mark.
                if (!mark.empty()) pending_ += "~" + mark + "'";
            }
            break;
        case TagAction::Bold:
            pending_ += closing ? "@" : "bold'";
            break;
        case TagAction::Italic:
            pending_ += closing ? "@" : "italic'";
            break;
        case TagAction::Row:
            Flush();
            // NoRowBreaks counts only together with NestLimit; without NestLimit each row starts a
            // new line whatever the depth.
            if (!Has(HtmlOption::NestLimit) || (depth_ <= parse_.TableNestLimit && !Has(HtmlOption::NoRowBreaks)))
                result_.append(kCRLF);
            break;
        case TagAction::Pre:
            pre_ = !closing;
            if (pre_) {
                // One line break directly after the tag, as CR, LF or CR LF, is not part of the
                // preformatted text.
                if (p_ < html_.size() && html_[p_] == '\r') ++p_;
                if (p_ < html_.size() && html_[p_] == '\n') ++p_;
            }
            break;
        case TagAction::ListItem:
            Flush();
            if (closing) {
                result_.append(kCRLF);
            } else if (numbering_) {
                // The top of the stack is the number the next item gets. After OL pushes 1, the
                // first LI pops 1, writes "1. " and pushes 2.
                const int32_t number = numbers_.Pop();
                result_.append(kCRLF);
                result_ += std::to_string(number) + ". ";
                numbers_.Push(number + 1);
            } else {
                result_.append(kCRLF);
                result_.append(kBullet);
            }
            break;
        case TagAction::OrderedList:
            Flush();
            if (closing) {
                numbers_.Pop();
                numbering_ = numbers_.Count() > 0; // an outer numbered list goes on counting
            } else {
                result_.append(kCRLF);
                numbers_.Push(1);
                numbering_ = true;
            }
            break;
        case TagAction::Table:
            Flush();
            if (!(Has(HtmlOption::NestLimit) && depth_ > parse_.TableNestLimit)) result_.append(kCRLF);
            break;
        default:
            break;
        }
    }

    const THTMLParse& parse_;
    std::string_view html_;
    int options_;
    size_t p_ = 0;
    std::string tag_;
    std::string result_;
    // Text since the last flush, entities still encoded, so an entity split by a tag without an
    // action is decoded whole.
    std::string pending_;
    bool skip_ = false;
    bool pre_ = false;
    bool blankPending_ = false;
    bool numbering_ = false;
    // True exactly while depth_ is above 0.
    bool inTable_ = false;
    int32_t depth_ = 0;
    // One entry per open OL, the innermost on top.
    TIntStack numbers_;
};

} // namespace

bool IsTableTag(std::string_view tag)
{
    bool closing = false;
    const std::string_view name = TagName(tag, closing);
    if (name.size() != 5) return false;
    // The length test above keeps names that merely begin with TABLE out and keeps the index
    // within both strings.
    for (size_t i = 0; i < 5; ++i)
        if (AsciiUpper(name[i]) != "TABLE"[i]) return false;
    return true;
}

// ---- tag actions

void THTMLParse::ResetTagActions()
{
    // Each row packs its actions as open * 256 + close, and LookupTagAction takes them apart by
    // division and remainder. A close action must therefore stay below 256, or it would spill into
    // the open one.
    TagActions.clear();
    for (const DefaultRow& row : kDefaultActions)
        TagActions.push_back(TTagAction{std::string(row.tags), static_cast<int32_t>(row.open) * 256 + static_cast<int32_t>(row.close)});
    TableNestLimit = kDefaultTableNestLimit;
}

void THTMLParse::SetTagActions(std::string_view tags, int openAction, int closeAction)
{
    // Packed in 32 bits, wrapping round as a script's numbers do.
    const auto actions = static_cast<int32_t>(static_cast<uint32_t>(openAction) * 256u + static_cast<uint32_t>(closeAction));
    // ":TD:TH:" loses its first colon, then yields TD and TH, each with a row of its own. An empty
    // name ends the list, so "A::B" sets A alone.
    if (!tags.empty() && tags[0] == ':') tags.remove_prefix(1);
    while (!tags.empty()) {
        const size_t colon = tags.find(':');
        const std::string_view name = tags.substr(0, colon);
        if (name.empty()) break;
        // The name is stored as given, while the lookup upper-cases only the page's tag, so a name
        // must be passed in capitals to match.
        const std::string key = ":" + std::string(name) + ":";
        bool found = false;
        for (TTagAction& row : TagActions)
            if (row.Tags == key) {
                row.Actions = actions;
                found = true;
                break;
            }
        if (!found) TagActions.push_back(TTagAction{key, actions});
        if (colon == npos) break;
        tags.remove_prefix(colon + 1);
    }
}

int THTMLParse::LookupTagAction(std::string_view tag) const
{
    bool closing = false;
    const std::string_view name = TagName(tag, closing);
    if (name.empty() || !IsAsciiLetter(name[0])) return 0;
    // The first row that fits decides. The length and both colons must agree, so a key has to hold
    // exactly one name.
    for (const TTagAction& row : TagActions) {
        const std::string& key = row.Tags;
        if (key.size() != name.size() + 2 || key.front() != ':' || key.back() != ':') continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) same = key[i + 1] == AsciiUpper(name[i]);
        if (!same) continue;
        return closing ? -(row.Actions % 256) : row.Actions / 256;
    }
    return 0;
}

void THTMLParse::SetPage(std::string url, std::string html)
{
    URL = std::move(url);
    HTML = std::move(html);
}

std::string THTMLParse::HTMLToText(std::string_view html, int options) const
{
    return Renderer(*this, html, options).Run();
}

// ---- element clipping

std::string THTMLParse::ClipTag(std::string_view tag, std::string_view html, bool keepTags) const
{
    // Kept in a named string because close holds only a view of it.
    const std::string closeName = "/" + std::string(tag);
    const std::string_view open[] = {tag};
    const std::string_view close[] = {closeName};
    constexpr std::string_view kImg[] = {"IMG"};
    std::string s;
    std::string t;
    bool inside = false;
    const size_t n = html.size();
    size_t p = 0;
    while (p < n) {
        const unsigned char c = Byte(html, p);
        // Control bytes vanish only where a text run would begin, such as a line break right after
        // a tag; those further inside the run are copied.
        if (c >= 1 && c <= 31) {
            ++p;
        } else if (c != '<') {
            size_t q = p;
            while (q < n && html[q] != '<') q += CharLen(html, q);
            if (inside) s.append(html.substr(p, q - p));
            p = q;
        } else {
            p = std::min(ReadTag(html, p + 1, t) + 1, n);
            // An image inside the element contributes its ALT text; with keepTags its tag is added
            // as well, further down.
            if (inside && TagNameIn(t, kImg, 0)) s += GetTagAttr("ALT", t);
            if (TagNameIn(t, open, 0)) {
                // Nesting is not counted: a second opening tag ends the clip just as a closing tag
                // does, so cells written without closing tags come out one at a time. If neither
                // turns up, the clip runs to the end of the page.
                if (!inside) {
                    inside = true;
                    if (keepTags) s = "<" + t + ">";
                    continue;
                }
                if (keepTags) s += "</" + std::string(tag) + ">";
                break;
            }
            if (TagNameIn(t, close, 0)) {
                if (keepTags) s += "</" + std::string(tag) + ">";
                break;
            }
            if (keepTags && inside) s += "<" + t + ">";
        }
    }
    // Decoding waits until the end so that entities in the text cannot be mistaken for tags during
    // the scan.
    return DecodeEntities(s);
}

// ---- forms

namespace {

std::string Trimmed(std::string_view s)
{
    while (!s.empty() && Byte(s, 0) <= 32) s.remove_prefix(1);
    while (!s.empty() && Byte(s, s.size() - 1) <= 32) s.remove_suffix(1);
    return std::string(s);
}

struct InputKind {
    std::string_view type;
    uint8_t kind;
};
constexpr InputKind kInputKinds[] = {
    {"text", TFormField::Text},     {"password", TFormField::Password}, {"checkbox", TFormField::Checkbox},
    {"radio", TFormField::Radio},   {"submit", TFormField::Submit},     {"reset", TFormField::Reset},
    {"file", TFormField::File},     {"hidden", TFormField::Hidden},     {"image", TFormField::Image},
    {"button", TFormField::Button}, {"option", TFormField::Option},
};

// The field a tag makes, Kind 0 when its TYPE is missing or unknown.
TFormField FieldFromTag(std::string tag, bool checked)
{
    TFormField f;
    const std::string type = platform::LowerCase(GetTagAttr("TYPE", tag));
    for (const InputKind& k : kInputKinds)
        if (type == k.type) f.Kind = k.kind;
    // FindForm discards such a field, so an INPUT without a known TYPE does not get into
    // FormFields.
    if (f.Kind == 0) return f;
    f.Name = GetTagAttr("NAME", tag);
    f.Value = Trimmed(GetTagAttr("VALUE", tag));
    f.Checked = checked;
    // The move comes last because the attributes above are read from tag.
    f.Tag = std::move(tag);
    return f;
}

bool UpperContains(std::string_view text, std::string_view upperWord)
{
    // upperWord must be in capitals, as only text is upper-cased. Adding its length to i, rather
    // than subtracting it from the text's size, avoids unsigned wrap-round for short texts.
    for (size_t i = 0; i + upperWord.size() <= text.size(); i += CharLen(text, i)) {
        bool same = true;
        for (size_t k = 0; k < upperWord.size() && same; ++k) same = AsciiUpper(text[i + k]) == upperWord[k];
        if (same) return true;
    }
    return false;
}

bool BeginsUpper(std::string_view text, std::string_view upperWord)
{
    if (text.size() < upperWord.size()) return false;
    for (size_t k = 0; k < upperWord.size(); ++k)
        if (AsciiUpper(text[k]) != upperWord[k]) return false;
    return true;
}

// "name::rest" splits at the first "::"; a text without one is all rest.
void SplitWhich(std::string_view which, std::string_view& name, std::string_view& rest)
{
    // Both results are views into which, so its text must outlive them. "login::Go" gives "login"
    // and "Go"; FindForm takes the second part as a button's value, GetFormItems as a pattern for
    // field names.
    const size_t at = which.find("::");
    if (at == npos) {
        name = {};
        rest = which;
    } else {
        name = which.substr(0, at);
        rest = which.substr(at + 2);
    }
}

} // namespace

void THTMLParse::ClearForm()
{
    FormName.clear();
    FormAction.clear();
    // 0 marks that no form has been opened; FindForm relies on it. FormEUC is left alone because
    // it belongs to the page, not to one form.
    FormMethod = 0;
    FormFields.clear();
}

bool THTMLParse::FindForm(std::string_view baseURL, std::string_view which, std::string_view html)
{
    // Collects fields as it goes and decides at each /FORM, since a wanted button is known only
    // once the form is complete. On success the Form members describe the first form that fits; on
    // failure they are cleared.
    std::string_view wantName, wantSubmit;
    SplitWhich(which, wantName, wantSubmit);
    const std::string wantUpper = platform::UpperCase(wantName);
    FormEUC = false;
    ClearForm();

    enum class Kind { Meta, Form, Input, Select, EndSelect, Option, EndForm, Other };
    // Tags are matched by their beginning. No word here begins another, so the order of the rows
    // does not matter.
    constexpr std::pair<std::string_view, Kind> kKinds[] = {
        {"META", Kind::Meta},       {"FORM", Kind::Form},     {"INPUT", Kind::Input},    {"SELECT", Kind::Select},
        {"/SELECT", Kind::EndSelect}, {"OPTION", Kind::Option}, {"/FORM", Kind::EndForm},
    };

    bool selectOpen = false;
    std::string selectName;
    std::string tag;
    const size_t n = html.size();
    size_t p = 0;
    while (p < n) {
        if (html[p] != '<') {
            p += CharLen(html, p);
            continue;
        }
        p = std::min(ReadTag(html, p + 1, tag) + 1, n);
        Kind kind = Kind::Other;
        for (const auto& [word, k] : kKinds)
            if (BeginsUpper(tag, word)) {
                kind = k;
                break;
            }
        switch (kind) {
        case Kind::Meta:
            if (platform::UpperCase(GetTagAttr("HTTP-EQUIV", tag)) == "CONTENT-TYPE")
                FormEUC = UpperContains(GetTagAttr("CONTENT", tag), "CHARSET=EUC-JP");
            break;
        case Kind::Form: {
            FormName = platform::UpperCase(GetTagAttr("NAME", tag));
            const std::string action = GetTagAttr("ACTION", tag);
            // A form without ACTION is sent to its own page.
            FormAction = action.empty() ? StripURLQuery(baseURL) : ResolveLink(baseURL, action);
            // 1 stands for POST and 2 for anything else, a missing METHOD included.
            FormMethod = platform::UpperCase(GetTagAttr("METHOD", tag)) == "POST" ? 1 : 2;
            // Drops fields met before this tag, whether they stood outside a form or in one that
            // was never closed.
            FormFields.clear();
            selectOpen = false;
            break;
        }
        case Kind::Input: {
            TFormField f = FieldFromTag(tag, UpperContains(tag, "CHECKED"));
            if (f.Kind != 0) FormFields.push_back(std::move(f));
            break;
        }
        case Kind::Select:
            selectName = GetTagAttr("NAME", tag);
            selectOpen = true;
            break;
        case Kind::EndSelect:
            selectOpen = false;
            break;
        case Kind::Option: {
            if (!selectOpen) break;
            // p stays where it is; the main loop walks over the option's text again without
            // effect.
            size_t end = p;
            while (end < n && html[end] != '<') end += CharLen(html, end);
            const std::string text(html.substr(p, end - p));
            const bool selected = UpperContains(tag, "SELECTED");
            // Builds a tag in which the option's own name becomes the TYPE: OPTION VALUE=1 with
            // the text One, in a select named n, gives "SELECT NAME=n TYPE=OPTION VALUE=1
            // TOKEN=One". GetFormItems later reads the visible text back from TOKEN.
            TFormField f = FieldFromTag("SELECT NAME=" + selectName + " TYPE=" + tag + " TOKEN=" + text, selected);
            if (f.Kind == TFormField::Option) {
                f.Name = selectName; // the whole of it, blanks included
                f.Value = Trimmed(GetTagAttr("VALUE", tag));
                FormFields.push_back(std::move(f));
            }
            break;
        }
        case Kind::EndForm: {
            bool wanted = wantUpper.empty() || wantUpper == FormName;
            // An empty name fits any form. If a button value is given, a submit or button field
            // must also carry exactly that value, case included.
            if (wanted && !wantSubmit.empty()) {
                wanted = false;
                for (const TFormField& f : FormFields)
                    if ((f.Kind == TFormField::Submit || f.Kind == TFormField::Button) && f.Value == wantSubmit)
                        wanted = true;
            }
            // The method test rejects a /FORM without an opening tag, where FormMethod is still 0.
            if (wanted && FormMethod != 0) return true;
            ClearForm();
            break;
        }
        case Kind::Other:
            break;
        }
    }
    ClearForm(); // a form whose /FORM is missing is never chosen
    return false;
}

void THTMLParse::GetFormItems(TArrayNode& node, std::string_view baseURL, std::string_view html, std::string_view which)
{
    std::string_view formName, pattern;
    SplitWhich(which, formName, pattern);
    node.ClearItems();
    // Only the name is passed on, with "::" behind it; otherwise FindForm would take the name, or
    // the pattern, for a button value.
    const std::string findWhich = formName.empty() ? std::string() : std::string(formName) + "::";
    // The node is already empty here, and FormQuery keeps its earlier value when no form is found.
    if (!FindForm(baseURL, findWhich, html)) return;
    if (!pattern.empty()) {
        TRegMatcher matcher;
        for (const TFormField& f : FormFields) {
            if (!matcher.Find(f.Name, pattern)) continue;
            // An option is listed under its visible text, because all the options of one select
            // share the same field name.
            if (f.Kind == TFormField::Option)
                node.AddItem(GetTagAttr("TOKEN", f.Tag), f.Value);
            else
                node.AddItem(f.Name, f.Value);
        }
    }
    // Uses the whole form as the page presets it, not just the fields the pattern picked.
    FormQuery = BuildFormQuery({});
}

std::string THTMLParse::BuildFormQuery(std::string_view overrides) const
{
    std::vector<std::string_view> items;
    // Empty pieces are dropped: "a=1&&b=2" gives two items.
    for (size_t i = 0; i <= overrides.size();) {
        size_t amp = overrides.find('&', i);
        if (amp == npos) amp = overrides.size();
        if (amp > i) items.push_back(overrides.substr(i, amp - i));
        i = amp + 1;
    }
    // An item replaces every field of its name, not just the first. With fields a=1 and b=2, the
    // override "b=3" gives "a=1&b=3".
    auto overridden = [&](std::string_view name) {
        for (std::string_view item : items)
            if (platform::SameText(item.substr(0, std::min(item.find('='), item.size())), name)) return true;
        return false;
    };

    std::string query;
    for (const TFormField& f : FormFields) {
        if (f.Name.empty() || f.Kind == 0 || f.Kind == TFormField::Reset) continue;
        const bool choice = f.Kind == TFormField::Checkbox || f.Kind == TFormField::Radio || f.Kind == TFormField::Option;
        // Unselected boxes, radio buttons and options are left out of the query altogether, name
        // included.
        if (choice && !f.Checked) continue;
        if (overridden(f.Name)) continue;
        query += f.Name;
        query += '=';
        query += EncodeFormValue(f.Value, FormEUC);
        query += '&';
    }
    // Override items are encoded as a query: "%xx", "&" and "=" stay, a blank becomes
    // "+", other signs (a "+" too) and double-byte characters are escaped.
    for (std::string_view item : items) {
        query += EncodeURL(item, true, FormEUC);
        query += '&';
    }
    // Each part ends in "&", so exactly one is surplus unless nothing was added.
    if (!query.empty()) query.pop_back();
    return query;
}

std::string THTMLParse::FormActionURL(std::string_view query) const
{
    std::string url = EncodeURL(FormAction, false, FormEUC);
    // Avoids a doubled "?": "x.cgi?" and "?a=1" join to "x.cgi?a=1". None is inserted when both
    // lack it, so the caller has to supply it.
    if (!url.empty() && url.back() == '?' && !query.empty() && query[0] == '?') query.remove_prefix(1);
    return url + std::string(query);
}
