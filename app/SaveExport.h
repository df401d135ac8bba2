// SaveExport: how the converted tables leave the program. Saving the text view, every
// table through a save dialog each, the batch save into one folder with its overwrite
// questions, the export of every table through a site script (MzExportData and
// MzExportTable), the CFG listing and the "[HOL]" holiday list for the viewer, the save
// folder, and the script update commands (MzAutoUpdate) through the update stager.
//
// The table view (TConversion) owns the tabs: a table is saved as it renders there.
#pragma once

#include "app/MainCommands.h"
#include "common/StringList.h"
#include "timetable/xCalendar.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mainwin {

class TMainCore;

constexpr std::string_view kCfgHeading = ";Velmuir 環境ファイル"; // UTF-8; SJ() before use

// Which command gathers a listing: each has its own separator and caption.
enum class TListingKind { SaveAll, AutoSave, Export };

// One line of a listing: the file name (its folder part dropped), the separator, the caption.
std::string ListingLine(TListingKind kind, std::string_view path, std::string_view caption);
// The CFG listing: the heading, the lines sorted, then unless withHolidays is false an
// empty line and holidayText. Every line ends in CR LF.
std::string MakeCfgText(const TStringList& listing, bool withHolidays, std::string_view holidayText);
// The "[HOL]" list of a year; '' when no day of it has a holiday.
std::string MakeHolidayText(THolidays& holidays, int year);
// A year of the year box: a whole number from 1 to 9999, blanks around it allowed.
std::optional<int> ParseYear(std::string_view text);

// The file name made safe to join: separators and control characters replaced by "_"
// (stepping over double-byte characters), no ".." step, never empty.
std::string SafeFileName(std::string_view name);
// folder + separator + SafeFileName(name): a path that stays inside folder.
std::string JoinInFolder(std::string_view folder, std::string_view name);
// The file name of a path (after its last separator).
std::string FileNameOf(std::string_view path);
// The folder of a path with its trailing separator.
std::string FolderOfPath(std::string_view path);

// The overwrite question of one batch command: "すべて" answers it for the rest of the
// command only.
class TOverwriteAsk {
public:
    enum class TAnswer { Write, No, Cancel };
    // Write without asking when the file does not exist or "すべて" was chosen before.
    TAnswer Ask(const std::string& path);

private:
    bool all_ = false;
};

class TSaveExport {
public:
    explicit TSaveExport(TMainCore& main);

    // The save dialog's default file name, made safe: it never leads out of the folder.
    void SetSaveFileName(const std::string& name) { saveFileName_ = name.empty() ? name : SafeFileName(name); }
    const std::string& SaveFileName() const { return saveFileName_; }
    // The table view shows a table again: its file name is the one proposed.
    void TableShown(const std::string& fileName)
    {
        SetSaveFileName(fileName);
        holidayList_ = -1;
    }

    // ---- Commands.
    void SaveTableExecute();
    void SaveAllExecute();
    void AutoSaveBtnClick();
    // item: P_SaveDlg or P_SaveAs; it becomes the checked one, then the batch save.
    void P_SaveAsClick(TCmd item);
    void SavePopupPopup();
    void OpenExplorerExecute();
    // The CFG listing into the text view, when CFG1 is checked and the listing holds lines.
    void MakeCfgText(const TStringList& listing);
    void ShowHolidayText(int year);
    // tag 0: this year's list; tag 1: the year asked for in the input box.
    void MakeYearHoliday(int tag);
    // An entry of an export submenu: the script of that name exports every table.
    void ExportActionExecute(const std::string& scriptName);
    // An export entry chosen in a menu: refused during a run, then ExportActionExecute.
    void ExportEntryClick(const std::string& scriptName);
    // The tree popup's export into a folder of saved files.
    void Export1Click();
    void UpdateActionExecute();
    void AllUpdateExecute();

    void FillState(TMainState& state) const;

private:
    std::string Render(int index);
    // Writes text atomically; EFileError when it could not be written.
    static void WriteTableFile(const std::string& path, const std::string& text);
    // Asks for a folder starting at the save folder; the chosen one becomes the save folder.
    bool ChooseFolder(std::string& folder);
    // After a batch: the dialog proposes the current table's name again and the
    // caption label names it, not the last table rendered for saving.
    void ShowCurrentTableAgain();
    // The export loop shared by both export commands; false when it ended early.
    bool ExportTables(const std::string& folder, const std::string& entry, TStringList& listing);
    // Runs MzAutoUpdate of the scripts at those indexes inside the stager.
    void RunUpdates(const std::vector<int>& scripts);

    TMainCore& main_;
    std::string saveFileName_;
    int holidayList_ = -1; // TMainState::HolidayList
};

} // namespace mainwin
