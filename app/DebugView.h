// DebugView: what the debugger's core asks of its window. The Qt form
// (app/forms/DebugMain) implements it over its widgets; tests implement it with plain
// data (tests/app/FakeDebugView.h). All texts are Shift-JIS.
#pragma once

#include "app/DebugCommands.h"
#include "app/DebugText.h"
#include "app/IniParam.h"

#include <string>
#include <vector>

namespace debugwin {

// The tabs of the lower pane.
enum class TDebugTab : int { Variables = 0, Symbols = 1, Templates = 2, Strings = 3 };

// The window's layout: the settings' values as the window uses them.
struct TDebugLayout {
    TRect Bounds;
    bool PanelVisible = false; // the debug panel on the left
    int PanelWidth = 0, StackHeight = 0, RegisterHeight = 0;
    bool TabsVisible = false; // the tab pane at the bottom
    int TabsHeight = 0;
    int SymbolImage = 0; // the symbol button's picture: 25 shown, 26 hidden
    bool TraceVisible = false;
    TRect ValueBounds; // the value window; its size is used, its place is the window's
    bool ValueWrap = false;
    bool operator==(const TDebugLayout&) const = default;
};

// One row of the symbol table: the fields of the symbol list's line and its tick.
struct TSymbolRow {
    std::vector<std::string> Fields; // name, kind, type, export mark, parent, address, size, value
    bool Checked = false;
};

class TDebugView {
public:
    virtual ~TDebugView() = default;

    // ---- The window.
    virtual void SetCaption(const std::string& caption) = 0;
    virtual bool Visible() const = 0;
    // Shows the window and brings it to the front.
    virtual void ShowWindow() = 0;
    virtual void HideWindow() = 0;
    virtual TDebugLayout Layout() const = 0;
    virtual void SetLayout(const TDebugLayout& layout) = 0;
    // The debug panel on the left, and the tab pane with the symbol button's picture.
    virtual void SetPanelVisible(bool visible) = 0;
    virtual void SetTabsVisible(bool visible, int symbolImage) = 0;
    // Sets the help file; true when it can be shown.
    virtual bool SetHelpFile(const std::string& path) = 0;
    virtual void ShowHelp(const std::string& topic) = 0;
    virtual void ShowCommands(const TDebugStates& states) = 0;
    virtual void SetStatus(int panel, const std::string& text) = 0;
    virtual std::string Status(int panel) const = 0;
    // The HTTP information window's extracted text is emptied.
    virtual void ClearInfoRawText() = 0;

    // ---- The script list.
    virtual void SetScriptNames(const std::vector<std::string>& names) = 0;
    // -1 selects none.
    virtual void SelectScriptName(int index) = 0;

    // ---- The source editor.
    virtual void SetEditorLines(const std::vector<std::string>& lines) = 0;
    virtual TEditorText EditorText() const = 0;
    // Lines of the editor, and the characters of one line without its line end.
    virtual int EditorLineCount() const = 0;
    virtual int EditorLineLength(int line) const = 0;
    virtual bool EditorModified() const = 0;
    virtual void SetEditorModified(bool modified) = 0;
    virtual TEditorRange EditorSelection() const = 0;
    virtual void SelectInEditor(const TEditorRange& range, bool focus) = 0;
    // The lines that carry a breakpoint bullet.
    virtual void MarkBreakLines(const std::vector<int>& lines) = 0;
    // The editor's exact text kept for a script's draft (characters without a
    // Shift-JIS form included), put back, and let go.
    virtual void KeepEditorCopy(const std::string& name) = 0;
    virtual bool RestoreEditorCopy(const std::string& name) = 0;
    virtual void DropEditorCopy(const std::string& name) = 0;
    virtual std::string SearchText() const = 0;
    virtual void SetSearchText(const std::string& text) = 0;

    // ---- The debug panel.
    // The code list has rows; their texts come from the core as they are drawn.
    virtual void SetCodeRowCount(int rows) = 0;
    virtual void RepaintCode() = 0;
    virtual void SelectCodeRow(int row) = 0;
    virtual int SelectedCodeRow() const = 0;
    virtual void SetStackLines(const std::vector<std::string>& lines) = 0;
    virtual void SetRegisterLines(const std::vector<std::string>& lines) = 0;

    // ---- The tab pane.
    virtual void SetSymbolRows(const std::vector<TSymbolRow>& rows) = 0;
    virtual std::vector<bool> SymbolChecks() const = 0;
    virtual void SetSymbolChecks(const std::vector<bool>& checks) = 0;
    virtual std::vector<int> SelectedSymbolRows() const = 0;
    // Rows of number and value.
    virtual void SetStringRows(const std::vector<std::vector<std::string>>& rows) = 0;
    // Rows of number, name, kind and value.
    virtual void SetVariableRows(const std::vector<std::vector<std::string>>& rows) = 0;
    virtual void SetTemplate(const std::string& name, const std::vector<std::string>& lines) = 0;
    virtual void SetTemplateTabVisible(bool visible) = 0;
    virtual void SetActiveTab(TDebugTab tab) = 0;

    // ---- The value window.
    virtual bool ValueVisible() const = 0;
    virtual void ShowValue(const std::string& caption, const std::string& text) = 0;
};

} // namespace debugwin
