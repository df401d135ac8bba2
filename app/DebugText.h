// DebugText: the debugger's text logic without a display: the map between the
// compiler's byte offsets and the editor's places, the line ends between the editor
// and the compiler or the script file, the source search, the drafts of the scripts
// the user left, and the masking of passwords by their value.
//
// The compiler counts Shift-JIS bytes from the start of the source, a CR LF counting
// two. The editor counts lines, and characters within a line (a double-byte
// character is one). Line i of the editor is line i of the source: the editor shows
// the source split at its line ends, and the source it hands back is its lines each
// followed by CR LF, read by the rules of a script file.
#pragma once

#include "script/TypeDefs.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TScriptCall;

namespace debugwin {

// A place in the editor: a line index and a character column within the line.
struct TEditorPos {
    int Line = 0;
    int Column = 0;
    bool operator==(const TEditorPos&) const = default;
};

struct TEditorRange {
    TEditorPos Start;
    TEditorPos End;
    bool operator==(const TEditorRange&) const = default;
    bool Empty() const { return Start == End; }
};

// The editor's text in Shift-JIS lines. BadLine: the first line holding a character
// with no Shift-JIS form (its text there is not to be used), -1 when there is none.
struct TEditorText {
    std::vector<std::string> Lines;
    int BadLine = -1;
};

// The editor's lines of a source: split at each CR LF; the line end after the last
// line closes it and opens no further line.
std::vector<std::string> SourceLines(std::string_view source);
// The file's bytes: every line followed by CR LF.
std::string FileBytes(const std::vector<std::string>& lines);
// What the compiler gets: the file's bytes read as a script file is read.
std::string EditorSource(const std::vector<std::string>& lines);
// The refusal of a text that has a character without a Shift-JIS form; line is the
// editor's index, shown counted from 1.
std::string UnmappableMessage(int line);

// Byte offsets of a text (lines with CR LF between them) against editor places.
class TSourceMap {
public:
    explicit TSourceMap(std::string_view text);
    static TSourceMap FromLines(const std::vector<std::string>& lines) { return TSourceMap(FileBytes(lines)); }

    const std::string& Text() const { return text_; }
    int LineCount() const { return static_cast<int>(starts_.size()); }
    // The offset of a line's first byte: the lengths of the lines before it plus 2
    // for each line end. A line past the last gives the text's length.
    int LineStart(int line) const;
    // Bytes of a line without its line end; 0 for a line that is not there.
    int LineLength(int line) const;
    // The first line whose start is at most offset and whose end is at least it; -1
    // when there is none.
    int LineAt(int offset) const;
    // The place of an offset. An offset inside a double-byte character or a line end
    // is taken back to the character's start or the line's end; offsets outside the
    // text are clamped to it.
    TEditorPos PosOf(int offset) const;
    // The offset of a place; a column past the line's end gives the line's end.
    int OffsetOf(TEditorPos pos) const;
    TEditorRange RangeOf(int start, int length) const { return {PosOf(start), PosOf(start + length)}; }
    // The whole of a line, without its line end.
    TEditorRange LineRange(int line) const;

private:
    std::string text_;
    std::vector<int> starts_, lengths_;
};

// The first occurrence of needle at or after byte from; -1 when none. Case-sensitive;
// a match starts only where a character starts. An empty needle finds nothing.
int FindForward(std::string_view text, std::string_view needle, int from);
// The last occurrence that ends at or before byte before; -1 when none.
int FindBackward(std::string_view text, std::string_view needle, int before);

// The edited texts of the scripts the user switched away from, by script name.
class TDrafts {
public:
    void Keep(const std::string& name, std::vector<std::string> lines) { drafts_[name] = std::move(lines); }
    const std::vector<std::string>* Find(const std::string& name) const;
    void Drop(const std::string& name) { drafts_.erase(name); }
    size_t Count() const { return drafts_.size(); }

private:
    std::map<std::string, std::vector<std::string>> drafts_;
};

// The passwords no view may show: the active script's, as the state views find
// them, and the values of the PASS and PPASS template variables.
std::vector<std::string> ViewPasswords(TScriptCall& call);
// True for %PASS% and %PPASS%, any letter case.
bool IsPasswordVariable(std::string_view name);
// The value window's text: a Str value its text, any other its integer in decimal.
// A password variable with a value shows the mask, and every password inside a
// text is masked where it stands.
std::string ValueWindowText(std::string_view name, const TValue& value, const std::vector<std::string>& passwords);

} // namespace debugwin
