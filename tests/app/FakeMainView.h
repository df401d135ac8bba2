// The main window's view as plain data: what the core showed, and the answers it reads
// back (selection, search text, placement). A call named in failOn raises.
#pragma once

#include "app/MainView.h"
#include "app/SiteBrowser.h"
#include "platform/Errors.h"
#include "platform/Text.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// Answers the core from plain fields that a test sets beforehand or reads afterwards. Calls that
// go through Call() are also logged by name and can be made to fail.
struct FakeMainView final : TMainView {
    TPlainTreeView tree;
    // The tree node at a path of captions (UTF-8, "\" between them); none when missing.
    TTreeNode* FindNode(const std::string& utf8Path)
    {
        const std::string path = platform::SJ(utf8Path);
        std::vector<TTreeNode*> stack{&tree.Items()};
        while (!stack.empty()) {
            TTreeNode* n = stack.back();
            stack.pop_back();
            // The root from Items() only starts the walk and is never itself a result.
            if (n != &tree.Items() && mainwin::TSiteBrowser::GetNodePath(n) == path) return n;
            for (int i = 0; i < n->ChildCount(); ++i) stack.push_back(n->Child(i));
        }
        return nullptr;
    }
    // Points at the list passed to RowsChanged and does not copy it, so that list must outlive its
    // use here. Null until the first call; Rows() covers that case.
    const std::vector<TListRow>* rows = nullptr;
    // True between RowsChanging and RowsChanged, while the list may be in the middle of a change.
    bool changing = false;
    std::vector<int> selected;
    int listStyle = -1;
    std::string listHint, findText;
    std::vector<std::string> findHistory;
    std::string caption;
    TWindowInfo placement{{0, 0, 800, 600}, TWindowState::Normal};
    std::vector<int> shownAs;
    int closesPosted = 0, abouts = 0, scriptHelps = 0;
    std::string version = "5.0.0";
    std::map<int, std::string> addresses{{1, "https://faq.example.org/"}};
    bool helpExists = false;
    std::string helpFile;
    std::vector<std::string> helpTopics, opened, fetched;
    std::string status[4];
    mainwin::TCommandStates states{};
    std::map<mainwin::TCmd, std::string> captions;
    std::map<mainwin::TCmd, int> images;
    std::vector<std::pair<std::string, int>> exportEntries;
    std::string memo;
    bool wordWrap = false, notes = false, drops = false, infoMade = false;
    TRect infoBounds;
    // Only the members that use Call() appear here, so the log shows the order of those calls and
    // not of all traffic.
    std::vector<std::string> calls; // the order of the frame's calls
    std::string failOn;

    // The name is logged before the throw, so a failing call is seen in calls too. Setters call
    // this first and store afterwards, which means a failed call leaves the old value in place.
    void Call(const std::string& name)
    {
        calls.push_back(name);
        if (name == failOn) throw platform::Exception(platform::SJ("失敗: ") + name);
    }
    // Before any rows have come, the shared empty list gives callers a valid reference.
    const std::vector<TListRow>& Rows() const
    {
        static const std::vector<TListRow> none;
        return rows ? *rows : none;
    }
    const mainwin::TCommandState& State(mainwin::TCmd id) const { return states[mainwin::Index(id)]; }

    TTreeView& Tree() override { return tree; }
    // The selection holds row indexes, which would point at other rows once the list has changed,
    // so it is dropped before the change.
    void RowsChanging() override
    {
        changing = true;
        selected.clear();
    }
    void RowsChanged(const std::vector<TListRow>& r) override
    {
        rows = &r;
        changing = false;
    }
    // Nothing to store: rows refers to the caller's own list, so a change to one row is visible
    // through it already.
    void RowChanged(int) override {}
    std::vector<int> SelectedRows() const override { return selected; }
    void SelectRows(const std::vector<int>& r) override { selected = r; }
    void ShowListStyle(int style) override
    {
        Call("ShowListStyle");
        listStyle = style;
    }
    void SetListHint(const std::string& hint) override { listHint = hint; }
    std::string FindText() const override { return findText; }
    void SetFindText(const std::string& text) override { findText = text; }
    void SetFindHistory(const std::vector<std::string>& h) override
    {
        Call("SetFindHistory");
        findHistory = h;
    }

    void SetCaption(const std::string& c) override
    {
        Call("SetCaption");
        caption = c;
    }
    TWindowInfo Placement() const override { return placement; }
    // Stores the placement as given, without fitting it to Screen(); a later Placement() returns
    // the same values.
    void SetPlacement(const TWindowInfo& p) override
    {
        Call("SetPlacement");
        placement = p;
    }
    // A fixed screen makes placement results the same on every machine.
    TRect Screen() const override { return {0, 0, 1920, 1080}; }
    void ShowWindowAs(int kind) override { shownAs.push_back(kind); }
    // Only counts the request. The window does not close by itself, so a test that wants the close
    // to happen calls the core's FormClose.
    void PostClose() override { ++closesPosted; }
    std::string ShortVersion() const override { return version; }
    std::string AboutAddress(int which) const override
    {
        // Uses find because operator[] would add an entry and cannot be used in a const method. A
        // number without an address gives an empty text.
        auto it = addresses.find(which);
        return it == addresses.end() ? std::string() : it->second;
    }
    void ShowAbout() override { ++abouts; }
    // Whether the file counts as present is decided by helpExists, which has to be set before the
    // core asks.
    bool SetHelpFile(const std::string& path) override
    {
        Call("SetHelpFile");
        helpFile = path;
        return helpExists;
    }
    void ShowHelp(const std::string& topic) override { helpTopics.push_back(topic); }
    void ShowScriptHelp() override { ++scriptHelps; }
    void OpenURL(const std::string& url) override { opened.push_back(url); }
    // Numbers outside the four panels are ignored, so they never write past the array.
    void SetStatus(int panel, const std::string& text) override
    {
        if (panel >= 0 && panel < 4) status[panel] = text;
    }
    std::string Status(int panel) const override { return panel >= 0 && panel < 4 ? status[panel] : std::string(); }
    // Replaces the states of all commands at once; State() then looks one up by its index.
    void ShowCommands(const mainwin::TCommandStates& s) override { states = s; }
    void SetCommandCaption(mainwin::TCmd cmd, const std::string& c) override { captions[cmd] = c; }
    void SetCommandImage(mainwin::TCmd cmd, int image) override { images[cmd] = image; }
    void SetExportEntries(const std::vector<std::pair<std::string, int>>& e) override
    {
        Call("SetExportEntries");
        exportEntries = e;
    }
    void SetMemoText(const std::string& text) override { memo = text; }
    void SetWordWrap(bool on) override
    {
        Call("SetWordWrap");
        wordWrap = on;
    }
    void SetNotesVisible(bool on) override
    {
        Call("SetNotesVisible");
        notes = on;
    }
    void AcceptFileDrops() override
    {
        Call("AcceptFileDrops");
        drops = true;
    }
    // The bounds given here are what InfoFormBounds answers until a test changes infoBounds, as a
    // user moving the window would.
    void CreateInfoForm(const TRect& bounds) override
    {
        Call("CreateInfoForm");
        infoMade = true;
        infoBounds = bounds;
    }
    TRect InfoFormBounds() const override { return infoBounds; }
    // False: fetched pages are only counted (a long run that checks none of them).
    bool keepFetched = true;
    // Counts every fetched page, whether or not its text is kept, so it may be larger than
    // fetched.size().
    size_t fetchedCount = 0;
    void InfoPageFetched(const std::string& doc, const std::string& raw, const std::string& headers) override
    {
        ++fetchedCount;
        // The three parts become one text with bars between them, so a test can compare a page
        // with a single string.
        if (keepFetched) fetched.push_back(doc + "|" + raw + "|" + headers);
    }

    // ---- TConversionView
    std::vector<std::string> tabs;
    int currentTab = -1;
    std::string timeLabel;
    std::vector<std::string> noteEntries, stations;
    std::vector<int> checkedNotes, checkedStations;
    int selectedStation = -1;
    bool arriveTab = false, tabPopup = false, listHeld = false;
    std::vector<TMergeEntry> mergeEntries;
    std::map<mainwin::TCmd, std::string> hints;
    std::vector<std::string> openedFiles;
    std::string infoOutput;
    std::vector<int> infoCleared, infoShown;

    void SetTabs(const std::vector<std::string>& captions, int current) override
    {
        tabs = captions;
        currentTab = current;
    }
    void SetTimeLabel(const std::string& text) override { timeLabel = text; }
    std::string MemoText() const override { return memo; }
    // Adds to the same memo that SetMemoText replaces, ending each line with CR LF; MemoText gives
    // back the sum of both.
    void AppendMemoLine(const std::string& line) override { memo += line + "\r\n"; }
    // Checks are indexes into the entries, so new entries start with none. A test must set
    // checkedNotes after this call or its choice is lost.
    void SetNoteEntries(const std::vector<std::string>& e) override
    {
        noteEntries = e;
        checkedNotes.clear();
    }
    std::vector<int> CheckedNotes() const override { return checkedNotes; }
    // Clears the checks and the selected station together, since both refer to the old entries; -1
    // means no station is selected.
    void SetStationEntries(const std::vector<std::string>& e) override
    {
        stations = e;
        checkedStations.clear();
        selectedStation = -1;
    }
    std::vector<int> CheckedStations() const override { return checkedStations; }
    int SelectedStation() const override { return selectedStation; }
    void SelectStation(int index) override { selectedStation = index; }
    void SetArriveTabVisible(bool on) override { arriveTab = on; }
    void SetMergeEntries(const std::vector<TMergeEntry>& e) override { mergeEntries = e; }
    void SetTabPopup(bool on) override { tabPopup = on; }
    void SetCommandHint(mainwin::TCmd cmd, const std::string& hint) override { hints[cmd] = hint; }
    void HoldListPaint(bool hold) override { listHeld = hold; }
    void OpenFile(const std::string& path) override { openedFiles.push_back(path); }
    void ClearInfoPage(int page) override { infoCleared.push_back(page); }
    void SetInfoOutput(const std::string& text) override { infoOutput = text; }
    void ShowInfoPage(int page) override { infoShown.push_back(page); }
    // ---- Saving, script update and the options dialog.
    std::vector<std::string> openedFolders;
    std::vector<std::vector<mainwin::TUpdateEntry>> updateLists; // every confirmation shown
    // Stands for the user's answer in the update dialog. It gets the entries shown and returns a
    // list of flags; with no function set, the empty list refuses them all.
    std::function<std::vector<bool>(const std::vector<mainwin::TUpdateEntry>&)> confirmUpdate; // none: refuse all
    std::vector<mainwin::TSetupValues> setupShown;                 // the values each showing got
    // Stands for the user in the options dialog: it may change the values in place and returns
    // true for OK.
    std::function<bool(mainwin::TSetupValues&)> editSetup;          // none: Cancel
    void OpenSaveFolder(const std::string& folder) override { openedFolders.push_back(folder); }
    std::vector<bool> ConfirmScriptUpdate(const std::vector<mainwin::TUpdateEntry>& entries) override
    {
        // Logged before the answer is worked out, so a refused update is recorded as well.
        updateLists.push_back(entries);
        return confirmUpdate ? confirmUpdate(entries) : std::vector<bool>();
    }
    bool ExecuteSetup(mainwin::TSetupValues& values) override
    {
        // A copy is taken before editSetup can change the values, so setupShown holds what the
        // dialog opened with and not what the user left in it.
        setupShown.push_back(values);
        return editSetup ? editSetup(values) : false;
    }
};
