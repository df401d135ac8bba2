// SetupValues: the options dialog's values (the controls of its five pages) and the
// table that fills them from the settings and the main window's objects and writes them
// back. The Qt dialog (app/forms/SetupUnit) only shows and edits a TSetupValues.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mainwin {

class TMainCore;

// The page-cache days the dialog accepts.
constexpr int kMinCacheDays = 0, kMaxCacheDays = 100;

// One entry of the script list: a file of libs/, its loaded script's name ('' when none
// is loaded from it), checked when it is skipped at the next start.
struct TScriptFileEntry {
    std::string FileName;
    std::string ScriptName;
    bool Checked = false;
    bool operator==(const TScriptFileEntry&) const = default;
};

// The controls' values, named after the controls. Texts are Shift-JIS; the two
// multi-line boxes hold their lines joined by CR LF.
struct TSetupValues {
    // "インターネット"
    bool CacheCheck = false;
    int32_t CacheDate = 7;
    std::string AgentBox, UserBox, PasswdBox, ProxyUser, ProxyPass;
    // "地図検索"
    std::string WebMapion, WebMapfan;
    // "スクリプト"
    std::vector<TScriptFileEntry> FileListView;
    // "到着駅その他"
    bool NoIncHolyday = false, TopAsName = false, UseExchg = false, LimitSattion = false;
    std::string CFGFile, StationLists;
    // "自動結合"
    bool AutoMerge = false, AddLine = false, KindCheck = false;
    std::string DelStrList, MergeList;
    bool operator==(const TSetupValues&) const = default;
};

// The IGNORES value of the checked entries: each name by the comma-text rules (quoted
// when it holds a blank, comma or quote) followed by ","; '' when none is checked.
std::string IgnoresText(const std::vector<TScriptFileEntry>& entries);
// The lines of a multi-line text sorted ascending ignoring case, joined by CR LF.
std::string SortLines(const std::string& text);

// Every control's value from its source.
TSetupValues FillSetupValues(TMainCore& main);
// Every value to its target, in the order of the write-back table.
void WriteSetupValues(TMainCore& main, const TSetupValues& values);
// The command: fill, show the dialog, write back when it closes with "設定".
void SetupActionExecute(TMainCore& main);

} // namespace mainwin
