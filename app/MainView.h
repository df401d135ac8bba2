// MainView: what the main window's core classes ask of the window. The Qt form
// (app/forms/NaviMain) implements it over its widgets; tests implement it with plain
// data (tests/app/FakeMainView.h). All texts are Shift-JIS.
#pragma once

#include "app/ConversionView.h"
#include "app/IniParam.h"
#include "app/MainCommands.h"
#include "app/SiteTree.h"
#include "app/DataDefs.h"
#include "app/SaveView.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// One row of the item list: an item of the URL database, or a saved file.
struct TListRow {
    static constexpr int kNoState = -1;
    static constexpr int kFavoriteState = 0; // the state icon of a favourite
    std::string Caption; // column "駅／路線名"
    std::string URL;     // column "URL"
    std::string TreeName; // column "ツリー名"
    int ImageIndex = 0;
    int StateIndex = kNoState;
    // A copy of the item the row shows; none for a saved-file row. Commands find the
    // database's item again by it (TDataList::IndexOfItem), so a row never points into
    // the database.
    std::optional<TDataInfo> Item;
};

// The site tree, the item list and the search box.
class TBrowserView {
public:
    virtual ~TBrowserView() = default;

    virtual TTreeView& Tree() = 0;

    // The rows change between these two calls; the view reads them from the vector
    // named in RowsChanged, which stays in place until the next RowsChanging.
    virtual void RowsChanging() = 0;
    virtual void RowsChanged(const std::vector<TListRow>& rows) = 0;
    // One row's texts or icons changed.
    virtual void RowChanged(int row) = 0;
    // Indexes of the selected rows, ascending.
    virtual std::vector<int> SelectedRows() const = 0;
    virtual void SelectRows(const std::vector<int>& rows) = 0;
    // 0 large icons, 1 small icons, 2 list, 3 details.
    virtual void ShowListStyle(int style) = 0;
    virtual void SetListHint(const std::string& hint) = 0;

    virtual std::string FindText() const = 0;
    virtual void SetFindText(const std::string& text) = 0;
    virtual void SetFindHistory(const std::vector<std::string>& history) = 0;
};

// The frame: caption and placement, status bar, commands, text view, the HTTP
// information window, help, about box and the shell.
class TMainView : public TBrowserView, public TConversionView, public TSaveView, public TSetupView {
public:
    virtual void SetCaption(const std::string& caption) = 0;
    // The window's bounds (right and bottom exclusive) and state, and the screen's size.
    virtual TWindowInfo Placement() const = 0;
    virtual void SetPlacement(const TWindowInfo& placement) = 0;
    virtual TRect Screen() const = 0;
    // Shows, hides, maximises or minimises the window as the form-control kinds 0 to 4 say.
    virtual void ShowWindowAs(int kind) = 0;
    // Closes the window once the current event has been handled.
    virtual void PostClose() = 0;

    // The short version from the program's version block, and the addresses the about
    // box holds (0 its home page, 1 the FAQ page).
    virtual std::string ShortVersion() const = 0;
    virtual std::string AboutAddress(int which) const = 0;
    virtual void ShowAbout() = 0;
    // Sets the help file; true when help can be shown.
    virtual bool SetHelpFile(const std::string& path) = 0;
    virtual void ShowHelp(const std::string& topic) = 0;
    virtual void ShowScriptHelp() = 0;
    // Opens an http or https address in the browser.
    virtual void OpenURL(const std::string& url) = 0;

    virtual void SetStatus(int panel, const std::string& text) = 0;
    virtual std::string Status(int panel) const = 0;

    // Enabled, visible and checked state of every command.
    virtual void ShowCommands(const mainwin::TCommandStates& states) = 0;
    virtual void SetCommandCaption(mainwin::TCmd cmd, const std::string& caption) = 0;
    virtual void SetCommandImage(mainwin::TCmd cmd, int image) = 0;
    // The export submenus: one entry per script (caption, script number).
    virtual void SetExportEntries(const std::vector<std::pair<std::string, int>>& entries) = 0;

    // The text view: its text, word wrap, and the notes panel beside it.
    virtual void SetMemoText(const std::string& text) = 0;
    virtual void SetWordWrap(bool on) = 0;
    virtual void SetNotesVisible(bool on) = 0;
    virtual void AcceptFileDrops() = 0;

    // The HTTP information window, made hidden at those bounds.
    virtual void CreateInfoForm(const TRect& bounds) = 0;
    virtual TRect InfoFormBounds() const = 0;
    virtual void InfoPageFetched(const std::string& document, const std::string& plainText,
                                 const std::string& headers) = 0;
};
