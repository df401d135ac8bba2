// The debugger window's view as plain data: what the core showed, and the editor,
// lists and search box it reads back.
#pragma once

#include "app/DebugView.h"

#include <map>
#include <string>
#include <vector>

// Setters store or count what the core sends and getters hand back the fields, so a test plays the
// user by writing to the fields and reads the outcome from the same place. Nothing here calls back
// into the core.
struct FakeDebugView final : debugwin::TDebugView {
    std::string caption;
    bool visible = false;
    int shows = 0, hides = 0;
    debugwin::TDebugLayout layout;
    // Panel, tabs and symbolImage are the current values of three layout fields; the copies inside
    // layout can be out of date, so tests should read these.
    bool panel = false, tabs = false;
    int symbolImage = 0;
    std::string helpFile;
    bool helpExists = false;
    std::vector<std::string> helpTopics;
    debugwin::TDebugStates states{};
    std::string status[4];
    int infoClears = 0;
    std::vector<std::string> names;
    int nameFills = 0;
    int selectedName = -1;
    debugwin::TEditorText editor;
    bool modified = false;
    debugwin::TEditorRange selection;
    bool editorFocused = false;
    std::vector<int> breakLines;
    std::string search;
    std::map<std::string, debugwin::TEditorText> copies;
    int codeRows = 0, codeRepaints = 0, codeRow = -1;
    std::vector<std::string> stack, registers;
    std::vector<debugwin::TSymbolRow> symbols;
    // Runs parallel to symbols: entry i is the tick of row i.
    std::vector<bool> checks;
    // Set by tests only. New symbol rows do not clear it, so the indexes must fit the rows in
    // place when a command reads them.
    std::vector<int> selectedSymbols;
    std::vector<std::vector<std::string>> strings, variables;
    std::string templateName;
    std::vector<std::string> templateLines;
    bool templateTab = false;
    debugwin::TDebugTab tab = debugwin::TDebugTab::Variables;
    bool valueVisible = false;
    std::string valueCaption, valueText;
    // Lets a test see that a refresh took place even when it brought the same rows.
    int staticRefreshes = 0; // SetSymbolRows calls: one per static refresh

    const debugwin::TDebugCommandState& State(debugwin::TDebugCmd id) const { return states[debugwin::Index(id)]; }
    // The selected text of the editor.
    std::string Selected() const
    {
        const auto map = debugwin::TSourceMap::FromLines(editor.Lines);
        const int a = map.OffsetOf(selection.Start), b = map.OffsetOf(selection.End);
        return map.Text().substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
    }
    // Types over a line, as the user does: the editor is then modified.
    void EditLine(int line, const std::string& text)
    {
        editor.Lines.at(static_cast<size_t>(line)) = text;
        modified = true;
    }

    void SetCaption(const std::string& c) override { caption = c; }
    bool Visible() const override { return visible; }
    void ShowWindow() override
    {
        visible = true;
        ++shows;
    }
    void HideWindow() override
    {
        visible = false;
        ++hides;
    }
    // Lays the three separate fields over the stored layout, so changes made through
    // SetPanelVisible and SetTabsVisible show up when the core reads the layout to save it.
    debugwin::TDebugLayout Layout() const override
    {
        debugwin::TDebugLayout l = layout;
        l.PanelVisible = panel;
        l.TabsVisible = tabs;
        l.SymbolImage = symbolImage;
        return l;
    }
    // Copies the three values out as well; without that Layout() would put the old ones back over
    // the new layout.
    void SetLayout(const debugwin::TDebugLayout& l) override
    {
        layout = l;
        panel = l.PanelVisible;
        tabs = l.TabsVisible;
        symbolImage = l.SymbolImage;
    }
    void SetPanelVisible(bool v) override { panel = v; }
    void SetTabsVisible(bool v, int image) override
    {
        tabs = v;
        symbolImage = image;
    }
    // The answer is whatever the test put in helpExists; the disk is not looked at.
    bool SetHelpFile(const std::string& path) override
    {
        helpFile = path;
        return helpExists;
    }
    void ShowHelp(const std::string& topic) override { helpTopics.push_back(topic); }
    void ShowCommands(const debugwin::TDebugStates& s) override { states = s; }
    // There are four panels, 0 to 3. Any other number is ignored here and reads as an empty text
    // in Status.
    void SetStatus(int panel, const std::string& text) override
    {
        if (panel >= 0 && panel < 4) status[panel] = text;
    }
    std::string Status(int panel) const override { return panel >= 0 && panel < 4 ? status[panel] : std::string(); }
    void ClearInfoRawText() override { ++infoClears; }
    void SetScriptNames(const std::vector<std::string>& n) override
    {
        names = n;
        ++nameFills;
    }
    void SelectScriptName(int index) override { selectedName = index; }
    // New lines start with no unmappable line and the selection at the top. The modified flag is
    // not touched: the core has to set it through SetEditorModified.
    void SetEditorLines(const std::vector<std::string>& lines) override
    {
        editor.Lines = lines;
        editor.BadLine = -1;
        selection = {};
    }
    debugwin::TEditorText EditorText() const override { return editor; }
    int EditorLineCount() const override { return static_cast<int>(editor.Lines.size()); }
    // Gives characters, not bytes, to match the columns of a selection: a line of two kanji and an
    // x is 3 long. The map is built anew at each call, so it follows direct changes to the lines.
    int EditorLineLength(int line) const override
    {
        return debugwin::TSourceMap::FromLines(editor.Lines).LineRange(line).End.Column;
    }
    bool EditorModified() const override { return modified; }
    void SetEditorModified(bool m) override { modified = m; }
    debugwin::TEditorRange EditorSelection() const override { return selection; }
    void SelectInEditor(const debugwin::TEditorRange& r, bool focus) override
    {
        selection = r;
        editorFocused = focus;
    }
    void MarkBreakLines(const std::vector<int>& lines) override { breakLines = lines; }
    // Saves the whole editor text under the name, replacing an earlier copy.
    void KeepEditorCopy(const std::string& name) override { copies[name] = editor; }
    // With no copy of that name the editor stays as it is and the answer is false. Otherwise only
    // the text comes back, not the selection or the modified flag, and the copy is kept until
    // DropEditorCopy.
    bool RestoreEditorCopy(const std::string& name) override
    {
        const auto it = copies.find(name);
        if (it == copies.end()) return false;
        editor = it->second;
        return true;
    }
    void DropEditorCopy(const std::string& name) override { copies.erase(name); }
    std::string SearchText() const override { return search; }
    void SetSearchText(const std::string& t) override { search = t; }
    void SetCodeRowCount(int rows) override { codeRows = rows; }
    void RepaintCode() override { ++codeRepaints; }
    // Keeps the row as given, without checking it against codeRows; tests follow the current
    // instruction through it.
    void SelectCodeRow(int row) override { codeRow = row; }
    int SelectedCodeRow() const override { return codeRow; }
    void SetStackLines(const std::vector<std::string>& l) override { stack = l; }
    void SetRegisterLines(const std::vector<std::string>& l) override { registers = l; }
    // The ticks are rebuilt from the rows, so a tick the user made lasts over a refresh only if
    // the core carries it into Checked.
    void SetSymbolRows(const std::vector<debugwin::TSymbolRow>& rows) override
    {
        symbols = rows;
        checks.clear();
        for (const auto& r : rows) checks.push_back(r.Checked);
        ++staticRefreshes;
    }
    std::vector<bool> SymbolChecks() const override { return checks; }
    // Replaces all ticks at once. The list should have one entry for each symbol row, which is not
    // checked here.
    void SetSymbolChecks(const std::vector<bool>& c) override { checks = c; }
    std::vector<int> SelectedSymbolRows() const override { return selectedSymbols; }
    void SetStringRows(const std::vector<std::vector<std::string>>& rows) override { strings = rows; }
    void SetVariableRows(const std::vector<std::vector<std::string>>& rows) override { variables = rows; }
    void SetTemplate(const std::string& name, const std::vector<std::string>& lines) override
    {
        templateName = name;
        templateLines = lines;
    }
    void SetTemplateTabVisible(bool v) override { templateTab = v; }
    void SetActiveTab(debugwin::TDebugTab t) override { tab = t; }
    bool ValueVisible() const override { return valueVisible; }
    // Opens the window or replaces its text if it is open. No call of the core closes it again; a
    // test does that through valueVisible.
    void ShowValue(const std::string& c, const std::string& text) override
    {
        valueVisible = true;
        valueCaption = c;
        valueText = text;
    }
};
