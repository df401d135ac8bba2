// ConversionView: what the conversion run and the table view ask of the main window:
// the tab strip, the caption above the text view, the legend and arrival-station
// lists, the tab strip's merge popup, command hints and the HTTP information window's
// pages. All texts are Shift-JIS.
#pragma once

#include "app/MainCommands.h"

#include <string>
#include <vector>

// One entry of the tab strip's merge popup.
struct TMergeEntry {
    std::string Caption;
    int Tag = 0;            // the table to merge into the current one
    bool NewColumn = false; // the entry starts a new column of the popup
    bool operator==(const TMergeEntry&) const = default;
};

// Pages of the HTTP information window that a run clears.
constexpr int kInfoRawText = 1, kInfoOutput = 3;

class TConversionView {
public:
    virtual ~TConversionView() = default;

    // The tab strip: one caption per tab, and the current tab (-1 for none).
    virtual void SetTabs(const std::vector<std::string>& captions, int current) = 0;
    virtual void SetTimeLabel(const std::string& text) = 0;
    // The text view as the user left it (lines joined by CR LF), and a line added at its end.
    virtual std::string MemoText() const = 0;
    virtual void AppendMemoLine(const std::string& line) = 0;

    // The legend list and the arrival-station list: check-box entries.
    virtual void SetNoteEntries(const std::vector<std::string>& entries) = 0;
    virtual std::vector<int> CheckedNotes() const = 0;
    virtual void SetStationEntries(const std::vector<std::string>& entries) = 0;
    virtual std::vector<int> CheckedStations() const = 0;
    // -1 when no entry is selected.
    virtual int SelectedStation() const = 0;
    virtual void SelectStation(int index) = 0;
    // The page "到着駅".
    virtual void SetArriveTabVisible(bool on) = 0;

    // The tab strip's merge popup and whether the strip offers it.
    virtual void SetMergeEntries(const std::vector<TMergeEntry>& entries) = 0;
    virtual void SetTabPopup(bool on) = 0;

    virtual void SetCommandHint(mainwin::TCmd cmd, const std::string& hint) = 0;
    // The item list stops repainting while held.
    virtual void HoldListPaint(bool hold) = 0;
    // Opens a saved file with the program the desktop associates with it.
    virtual void OpenFile(const std::string& path) = 0;

    // The HTTP information window: a page emptied (1 "抽出テキスト", 3 "MzConvText"), the
    // script output set, and the window shown on a page.
    virtual void ClearInfoPage(int page) = 0;
    virtual void SetInfoOutput(const std::string& text) = 0;
    virtual void ShowInfoPage(int page) = 0;
};
