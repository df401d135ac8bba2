// HTMLParse: THTMLParse, the HTML-to-text renderer of the site scripts with its
// tag-action table, and the form and element routines that work on its state.
//
// Rendering drops the tags; each tag may trigger an action from the table (a line
// break, a cell separator, a list bullet, a colour mark), and a few option bits choose
// how tables come out. One object serves one running script.
#pragma once

#include "common/VarMgr.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One row of the tag-action table.
struct TTagAction {
    std::string Tags; // one upper-case tag name between colons (":TD:")
    int32_t Actions;  // open action * 256 + close action, each 0..255
};

// Tag actions. For a closing tag the close action is taken; "flush" appends the
// pending text, entities decoded and trimmed, to the result.
enum class TagAction : int {
    None = 0,
    Skip = 1,         // text dropped between the opening and the closing tag
    ClearAll = 2,     // pending text and result emptied (everything before BODY)
    Break = 3,        // flush, CR LF
    Comma = 4,        // "," to the pending text
    Blank = 5,        // a blank to the pending text
    LineBreak = 6,    // flush, CR LF; inside a table nothing under option bit 1
    Rule = 7,         // as LineBreak, with option bit 2
    Cell = 8,         // flush, the cell separator ("," under option bit 0, else a blank)
    Color = 9,        // opening: "~" COLOR "'"; closing: "@"
    ClassMark = 10,   // as Color with CLASS
    Bold = 11,        // opening: "bold'"; closing: "@"
    Italic = 12,      // opening: "italic'"; closing: "@"
    Row = 14,         // flush, CR LF; under option bit 4 only up to the nesting limit, and
                      // then nothing under bit 3
    Pre = 30,         // preformatted mode; the first line break after the tag skipped
    ListItem = 31,    // flush; a numbered "n. " or a "・ " bullet on a new line
    UnorderedList = 32, // no effect
    OrderedList = 33, // flush; numbering from 1 on a new line
    Table = 34,       // flush, CR LF; under option bit 4 nothing beyond the nesting limit
};

// Option bits of a render; only these count.
namespace HtmlOption {
constexpr int CommaCells = 1;     // cell separator "," instead of a blank
constexpr int NoTableBR = 2;      // BR inside a table adds nothing
constexpr int NoTableHR = 4;      // HR inside a table adds nothing
constexpr int NoRowBreaks = 8;    // with NestLimit: table rows add nothing
constexpr int NestLimit = 16;     // rows and tables break lines only up to TableNestLimit
} // namespace HtmlOption

constexpr int32_t kDefaultTableNestLimit = 999;

// One INPUT or OPTION of a form, in document order.
struct TFormField {
    uint8_t Kind = 0; // see TFormField::Kinds
    std::string Name;
    std::string Value;
    std::string Tag;  // the tag text as read (an option's composed tag)
    bool Checked = false;

    enum Kinds : uint8_t {
        Text = 1, Password, Checkbox, Radio, Submit, Reset, File, Hidden, Image, Button, Option,
    };
};

// The tag's name (after an optional "/", the run of ASCII letters and digits) is TABLE.
bool IsTableTag(std::string_view tag);

class THTMLParse {
public:
    std::string URL;  // the current page
    std::string HTML;
    std::vector<TTagAction> TagActions;
    int32_t TableNestLimit = 0;

    // The form held by FindForm.
    std::string FormName;   // upper case
    std::string FormAction; // resolved against the page URL
    uint8_t FormMethod = 0; // 1 POST, 2 GET, 0 no form
    bool FormEUC = false;   // the page declares EUC-JP
    std::string FormQuery;
    std::vector<TFormField> FormFields;

    // Empties the table, loads the default rows, TableNestLimit := 999.
    void ResetTagActions();
    // Tags: names separated by ":" (":P:UL:"); each row gets open * 256 + close, a
    // missing row is appended; an empty name ends the list.
    void SetTagActions(std::string_view tags, int openAction, int closeAction);
    // The open action for an opening tag, minus the close action for a closing one.
    int LookupTagAction(std::string_view tag) const;

    void SetPage(std::string url, std::string html);
    std::string PageText(int options) const { return HTMLToText(HTML, options); }
    std::string HTMLToText(std::string_view html, int options) const;

    // The first element with the upper-case tag name: its text (with IMG ALT texts),
    // or with keepTags the element with its tags.
    std::string ClipTag(std::string_view tag, std::string_view html, bool keepTags) const;
    // Which: "name::submit value", or a submit value alone. Holds the form found.
    bool FindForm(std::string_view baseURL, std::string_view which, std::string_view html);
    // Which: "name::name pattern", or a pattern alone. The form's fields whose names
    // match, into node; FormQuery := the form's default query.
    void GetFormItems(TArrayNode& node, std::string_view baseURL, std::string_view html, std::string_view which);
    // The held form's query: its fields (minus overridden names) form-encoded, then the
    // overrides ("name=value" joined by "&") encoded in query mode (EncodeURL).
    std::string BuildFormQuery(std::string_view overrides) const;
    // FormAction encoded, followed by query (one "?" dropped when both have one).
    std::string FormActionURL(std::string_view query) const;

private:
    void ClearForm();
};
