// DebugText: the source map, line ends, search, drafts and masking of the debugger.
#include "app/DebugText.h"

#include "common/StrLibs.h"
#include "platform/Text.h"
#include "script/ScriptClass.h"
#include "script/ScriptMgr.h"
#include "script/StateViews.h"

#include <algorithm>

namespace debugwin {

namespace {
constexpr std::string_view kCrLf = "\r\n";
}

// Only the CR LF pair splits; a lone CR or LF stays inside its line. "a\r\n\r\nb" gives "a", ""
// and "b", and an empty source gives no lines at all.
std::vector<std::string> SourceLines(std::string_view source)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < source.size()) {
        const size_t end = source.find(kCrLf, at);
        if (end == std::string_view::npos) {
            lines.emplace_back(source.substr(at));
            break;
        }
        lines.emplace_back(source.substr(at, end - at));
        at = end + kCrLf.size();
    }
    return lines;
}

std::string FileBytes(const std::vector<std::string>& lines)
{
    std::string out;
    size_t size = 0;
    // The 2 is the size of kCrLf, so the reserve matches exactly what the loop below appends.
    for (const std::string& l : lines) size += l.size() + 2;
    out.reserve(size);
    for (const std::string& l : lines) {
        out += l;
        out += kCrLf;
    }
    return out;
}

// Without the test for a lone empty line, FileBytes would turn it into the two bytes of a CR LF
// instead of nothing.
std::string EditorSource(const std::vector<std::string>& lines)
{
    // A single empty line is an empty editor.
    if (lines.size() == 1 && lines[0].empty()) return {};
    return ScriptSourceFromBytes(FileBytes(lines));
}

std::string UnmappableMessage(int line)
{
    return std::to_string(line + 1) + platform::SJ("行目にシフトJISで書けない文字があります");
}

// ---- Source map

TSourceMap::TSourceMap(std::string_view text) : text_(text)
{
    // Builds both tables in one pass, so they stay the same length and starts_ ascends.
    // "ab\r\n\r\nc" gives starts 0, 4, 6 and lengths 2, 0, 1.
    size_t at = 0;
    for (;;) {
        const size_t end = text_.find(kCrLf, at);
        if (end == std::string::npos) {
            // Text after the last line end is a line; nothing after it is none.
            if (at < text_.size() || starts_.empty()) {
                // An empty text also lands here and gets one line of length 0, whereas SourceLines
                // gives none for it.
                starts_.push_back(static_cast<int>(at));
                lengths_.push_back(static_cast<int>(text_.size() - at));
            }
            break;
        }
        starts_.push_back(static_cast<int>(at));
        lengths_.push_back(static_cast<int>(end - at));
        at = end + kCrLf.size();
    }
}

int TSourceMap::LineStart(int line) const
{
    if (line < 0) return 0;
    if (line >= LineCount()) return static_cast<int>(text_.size());
    return starts_[static_cast<size_t>(line)];
}

int TSourceMap::LineLength(int line) const
{
    if (line < 0 || line >= LineCount()) return 0;
    return lengths_[static_cast<size_t>(line)];
}

int TSourceMap::LineAt(int offset) const
{
    for (int i = 0; i < LineCount(); ++i)
        if (LineStart(i) <= offset && LineStart(i) + LineLength(i) >= offset) return i;
    return -1;
}

TEditorPos TSourceMap::PosOf(int offset) const
{
    if (offset <= 0 || LineCount() == 0) return {};
    // The last line that starts at or before the offset.
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
    // The first start is 0 and the offset is above 0 here, so upper_bound is past the first entry
    // and the index cannot be negative.
    const int line = static_cast<int>(it - starts_.begin()) - 1;
    const int start = LineStart(line);
    const int stop = std::min(offset, start + LineLength(line));
    TEditorPos pos{line, 0};
    // Walks whole characters from the line's start, because a byte alone does not tell whether it
    // is the second half of a Shift-JIS character. With a double-byte character and then "a",
    // offset 3 gives column 2 and offset 1 gives column 0.
    for (size_t i = static_cast<size_t>(start); i < static_cast<size_t>(stop);) {
        const size_t n = platform::MbCharLen(text_, i);
        if (i + n > static_cast<size_t>(stop)) break; // inside a double-byte character
        i += n;
        ++pos.Column;
    }
    return pos;
}

int TSourceMap::OffsetOf(TEditorPos pos) const
{
    if (pos.Line < 0 || LineCount() == 0) return 0;
    if (pos.Line >= LineCount()) return static_cast<int>(text_.size());
    const size_t start = static_cast<size_t>(LineStart(pos.Line));
    const size_t stop = start + static_cast<size_t>(LineLength(pos.Line));
    size_t i = start;
    for (int c = 0; c < pos.Column && i < stop; ++c) i += platform::MbCharLen(text_, i);
    // The last step may pass the line's end when the line closes on half a character; the minimum
    // holds it there.
    return static_cast<int>(std::min(i, stop));
}

TEditorRange TSourceMap::LineRange(int line) const
{
    return {PosOf(LineStart(line)), PosOf(LineStart(line) + LineLength(line))};
}

// ---- Search

int FindForward(std::string_view text, std::string_view needle, int from)
{
    if (needle.empty()) return -1;
    // Starts at 0 even when from is larger, since from may lie inside a character. Stepping by
    // characters keeps a needle such as "\" from matching a trail byte of the same value.
    for (size_t i = 0; i + needle.size() <= text.size(); i += platform::MbCharLen(text, i))
        if (static_cast<int>(i) >= from && text.compare(i, needle.size(), needle) == 0) return static_cast<int>(i);
    return -1;
}

int FindBackward(std::string_view text, std::string_view needle, int before)
{
    if (needle.empty()) return -1;
    int found = -1;
    for (size_t i = 0; i + needle.size() <= text.size(); i += platform::MbCharLen(text, i)) {
        // Ends only grow with i, so no later match can fit. For "aa" in "aaa", before 3 gives 1
        // and before 2 gives 0.
        if (static_cast<int>(i + needle.size()) > before) break;
        if (text.compare(i, needle.size(), needle) == 0) found = static_cast<int>(i);
    }
    return found;
}

// ---- Drafts

const std::vector<std::string>* TDrafts::Find(const std::string& name) const
{
    // Looks up without creating an entry. The pointer stays good until that draft is dropped;
    // keeping it again replaces the lines behind it.
    const auto it = drafts_.find(name);
    return it == drafts_.end() ? nullptr : &it->second;
}

// ---- Masking

std::vector<std::string> ViewPasswords(TScriptCall& call)
{
    std::vector<std::string> out = ViewSecrets(call.Manager().GetExecMgr());
    for (const TPropVar& v : call.Manager().TemplateVars()) {
        if (!IsPasswordVariable(v.Name) || v.Value.VType != TValueKind::Str) continue;
        std::string text = v.Value.S.str();
        // Empty values are left out, as there is nothing to mask, and a password already listed is
        // not added twice.
        if (!text.empty() && std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
    }
    return out;
}

bool IsPasswordVariable(std::string_view name)
{
    const std::string upper = platform::UpperCase(name);
    return upper == "%PASS%" || upper == "%PPASS%";
}

std::string ValueWindowText(std::string_view name, const TValue& value, const std::vector<std::string>& passwords)
{
    if (value.VType != TValueKind::Str) return std::to_string(value.I);
    const std::string text = value.S.str();
    // Goes by the name, so the whole value is hidden even if passwords does not hold it.
    if (IsPasswordVariable(name) && !text.empty()) return std::string(kPasswordMask);
    return MaskSecrets(text, passwords);
}

} // namespace debugwin
