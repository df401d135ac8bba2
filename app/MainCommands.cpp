// MainCommands: the command table and the enabling rules.
#include "app/MainCommands.h"

namespace mainwin {
namespace {

using enum TCmd;
using enum TCmdKind;
using enum TOwner;
using enum TWired;
using namespace cmdflag;

// Shorthand for the flag column. CommandStates does not read StartsEnabled, so adding or dropping
// On in a row leaves its result unchanged; the enabled state comes from IdleRule and the Busy and
// IdleEngine bits.
constexpr uint8_t On = StartsEnabled;
// For a row of kind Action, Switch makes TMainCore::Execute flip the checked state and stop there,
// so such a command needs no handler of its own. A menu item with Switch gets no such treatment
// and must be handled by its id.
constexpr uint8_t Sw = StartsEnabled | Switch;

// clang-format off
constexpr std::array<TCommandInfo, kCommandCount> kCommands = {{
    // id, name, kind, caption, menu caption, shortcut, hint, tag, flags, owner, wired
    {MakeTable, "MakeTable", Action, "データ取得(&G)", "", "Ctrl+G", "取得と変換を実行", 0, Busy | IdleEngine, Conversion, Now},
    {AutoSave, "AutoSave", Action, "全テーブルを一括保存(&W)", "", "", "ファイル名自動で全てを保存", 0, Busy, Saving, Now},
    {SaveTable, "SaveTable", Action, "テーブルを保存(&S)", "", "Ctrl+S", "テーブルを保存", 0, Busy, Saving, Now},
    {SaveAll, "SaveAll", Action, "全てのテーブルを保存(&A)", "", "Ctrl+A", "方面データを全て保存する", 0, Busy, Saving, Now},
    {CopyData, "CopyData", Action, "テーブルをコピー(&C)", "", "Ctrl+C", "テーブルをクリップボードにコピー", 0, Busy, Conversion, Now},
    {Refreshed, "Refreshed", Action, "路線データの取得(&G)", "", "", "路線データの取得", 0, Busy | IdleEngine, Browser, Now},
    {OpenPage, "OpenPage", Action, "駅・路線ページを開く(&T)", "", "Ctrl+T", "駅・路線ページを開く", 0, Busy, Browser, Now},
    {OpenSite, "OpenSite", Action, "時刻表サイトを開く(&W)", "", "Ctrl+W", "時刻表サイトを開く", 0, Busy, Browser, Now},
    {AllRefresh, "AllRefresh", Action, "最新の情報に更新(&R)", "", "Ctrl+R", "最新のデータを取得する", 0, On | Busy | IdleEngine, Browser, Now},
    {InitData, "InitData", Action, "初期状態に戻す(&I)", "", "", "", 0, On | Busy | IdleEngine, Browser, Now},
    {ClearFavorit, "ClearFavorit", Action, "お気に入りを全て消去(&D)", "", "", "", 0, On | Busy, Browser, Now},
    {DispVersion, "DispVersion", Action, "バージョン情報(&A)", "", "", "バージョン情報", 0, On | Busy, Shell, Now},
    {HelpAction, "HelpAction", Action, "ヘルプ目次(&C)", "", "F1", "ヘルプ目次", 0, On | Busy, Shell, Now},
    {AppEnd, "AppEnd", Action, "終了(&X)", "", "", "アプリケーションの終了", 0, On | Busy, Shell, Now},
    {ExportAction, "ExportAction", Action, "エクスポート", "", "", "", 0, Busy | IdleEngine, Saving, Now},
    {MarkAction, "MarkAction", Action, "お気に入りマーク", "", "Ctrl+Q", "お気に入りマークを付ける", 0, Busy, Browser, Now},
    {MarkLocal, "MarkLocal", Action, "[普]を付加", "", "", "", 0, Sw, Conversion, Now},
    {MarkRevers, "MarkRevers", Action, "記号逆順", "", "", "", 0, Sw, Conversion, Now},
    {MarkNoTag, "MarkNoTag", Action, "[無印]省略", "", "", "", 0, Sw, Conversion, Now},
    {MarkSymbol, "MarkSymbol", Action, "略語で表記", "", "", "", 0, Sw, Conversion, Now},
    {MarkNoSym, "MarkNoSym", Action, "備考に略語を付けない", "", "", "", 0, Sw, Conversion, Now},
    {MarkForce, "MarkForce", Action, "略語を再構成", "", "", "", 0, Sw, Conversion, Now},
    {CacheEnable, "CacheEnable", Action, "キャッシュ有効", "", "", "", 0, Sw, Conversion, Now},
    {MergeAction, "MergeAction", Action, "自動結合を有効にする", "自動結合を有効に", "", "", 0, Sw, Merging, Now},
    {MemoWrap, "MemoWrap", Action, "メモを右端で折返す", "", "", "右端で折り返す", 0, Sw, Conversion, Now},
    {ShowMap, "ShowMap", Action, "地図を開く", "", "Ctrl+Shift+M", "周辺地図をブラウザで開く", 0, 0, Conversion, Now},
    {DestEdit, "DestEdit", Action, "行先リスト表示", "", "", "行先リストを編集する", 0, Sw, Conversion, Now},
    {OpenExplorer, "OpenExplorer", Action, "保存先のフォルダを開く", "", "", "保存先をエクスプローラで開く", 0, 0, Saving, Now},
    {DebugAction, "DebugAction", Action, "スクリプトデバッガ", "", "", "貧弱ですがスクリプト・デバッガを使えます", 0, On, Debugger, Now},
    {SetupAction, "SetupAction", Action, "オプション設定...", "", "", "", 0, On, Options, Now},
    {WHelpAction, "WHelpAction", Action, "スクリプトヘルプ", "", "", "", 0, On, Shell, Now},
    {ArriveAction, "ArriveAction", Action, "到着駅リストを有効に", "", "", "", 0, Sw, Conversion, Now},
    {ExchgAction, "ExchgAction", Action, "乗換え情報付加", "", "", "", 0, Sw, Conversion, Now},
    {SaveAction, "SaveAction", Action, "URLを保存", "URLデータを保存", "", "", 0, On, Shell, Now},
    {ArrangeAction, "ArrangeAction", Action, "無駄なツリーを整理", "", "", "", 0, On | IdleEngine, Browser, Now},
    {UpdateAction, "UpdateAction", Action, "スクリプト更新チェック", "", "", "", 0, IdleEngine, Saving, Now},
    {AllUpdate, "AllUpdate", Action, "全ての更新チェック", "", "", "", 0, IdleEngine, Saving, Now},

    {N_NextHol, "N_NextHol", MenuItem, "Velmuir休日データ(&H)", "", "", "", 0, On | Busy, Saving, Now},
    {N20, "N20", MenuItem, "今年分を作成(&Y)", "", "", "", 0, On | Busy, Saving, Now},
    {S2, "S2", MenuItem, "年指定で作成(&S)", "", "", "", 1, On | Busy, Saving, Now},
    {N7, "N7", MenuItem, "キャッシュ消去(&C)", "", "", "", 0, On | Busy, Shell, Now},
    {N8, "N8", MenuItem, "７日以上過ぎたもの(&O)", "", "", "", 2, On | Busy, Shell, Now},
    {EraseCache, "EraseCache", MenuItem, "全てのキャッシュ(&A)", "", "", "", 0, On | Busy, Shell, Now},
    {N16, "N16", MenuItem, "困った時はFAQへ...(&Q)", "", "", "", 1, On, Shell, Now},
    {N_Merge, "N_Merge", MenuItem, "自動結合する", "", "", "", 0, On, Merging, Now},
    {N_ReMerge, "N_ReMerge", MenuItem, "再結合する", "", "", "", 0, On, Merging, Now},
    {N49, "N49", MenuItem, "結合・編集を解除する", "", "", "", 0, On, Conversion, Now},
    {N_DebugSplit, "N_DebugSplit", MenuItem, "-", "", "", "", 0, On, Conversion, Now},
    {N_Debug, "N_Debug", MenuItem, "デバッグテキスト", "", "", "", 0, Sw, Conversion, Now},
    {CFG1, "CFG1", MenuItem, "一括保存でCFGを生成", "", "", "", 0, Sw, Saving, Now},
    {Refresh1, "Refresh1", MenuItem, "最新の情報に更新(&R)", "", "", "", 0, On | Busy | IdleEngine, Browser, Now},
    {Delete1, "Delete1", MenuItem, "選択ノードを削除(&D)", "", "Del", "", 0, On | Busy | IdleEngine, Browser, Now},
    {N17, "N17", MenuItem, "-", "", "", "", 0, On, Saving, Now},
    {Export1, "Export1", MenuItem, "", "", "", "", 0, Busy | IdleEngine, Saving, Now},
    {N_AddConv, "N_AddConv", MenuItem, "追加変換", "", "Ctrl+Alt+G", "", 0, Busy | IdleEngine, Conversion, Now},
    {URL1, "URL1", MenuItem, "URLをコピー(&U)", "", "Ctrl+U", "", 0, Busy, Browser, Now},
    {N_Conv2, "N_Conv2", MenuItem, "データ取得(キャッシュ無)", "", "Ctrl+Shift+G", "", 0, Busy | IdleEngine, Conversion, Now},
    {N_I0, "N_I0", MenuItem, "大きなアイコン(&G)", "", "", "", 0, On | Busy | Switch, Browser, Now},
    {N_I1, "N_I1", MenuItem, "小さなアイコン(&M)", "", "", "", 1, On | Busy | Switch, Browser, Now},
    {N_I2, "N_I2", MenuItem, "一覧(&L)", "", "", "", 2, On | Busy | Switch, Browser, Now},
    {N_I3, "N_I3", MenuItem, "詳細(&D)", "", "", "", 3, On | Busy | Switch, Browser, Now},
    {N40, "N40", MenuItem, "全て", "", "", "", 0, On | Busy | Switch, Browser, Now},
    {N15, "N15", MenuItem, "駅・停留所", "", "", "", 1, On | Busy | Switch, Browser, Now},
    {N39, "N39", MenuItem, "路線のみ", "", "", "", 2, On | Busy | Switch, Browser, Now},
    {P_SaveDlg, "P_SaveDlg", MenuItem, "ダイアログで指定", "", "", "保存ダイアログでフォルダを指定", 0, On | Busy | Switch, Saving, Now},
    {P_SaveAs, "P_SaveAs", MenuItem, "(未確定)", "", "", "前回の指定フォルダ", 1, On | Busy | Switch, Saving, Now},
    {P_Export, "P_Export", MenuItem, "エクスポート", "", "", "", 0, Busy | IdleEngine, Saving, Now},
    {DbgHTML, "DbgHTML", MenuItem, "HTMLデータ", "", "", "", 0, On | Busy | Switch, Conversion, Now},
    {DbgConv, "DbgConv", MenuItem, "抽出テキスト", "", "", "", 1, On | Busy | Switch, Conversion, Now},
    {N9, "N9", MenuItem, "HTTPヘッダ", "", "", "", 2, On | Busy | Switch, Conversion, Now},
    {N11, "N11", MenuItem, "スクリプト出力", "", "", "", 3, On | Busy | Switch, Conversion, Now},
    {DoDelCheck, "DoDelCheck", MenuItem, "凡例と時刻を削除", "", "", "", 0, Busy, Conversion, Now},
    {DelNote, "DelNote", MenuItem, "凡例のみ削除", "", "", "", 0, Busy, Conversion, Now},
    {NoteCompact, "NoteCompact", MenuItem, "未使用の凡例を削除", "", "", "", 0, Busy, Conversion, Now},
    {N_Enter, "N_Enter", MenuItem, "チェック駅を登録する", "", "", "", 0, Busy, Conversion, Now},
    {N_Delete, "N_Delete", MenuItem, "チェック駅を削除", "", "", "", 0, Busy, Conversion, Now},
    {N_Up, "N_Up", MenuItem, "↑上に移動", "", "", "", 0, Busy, Conversion, Now},
    {N_Down, "N_Down", MenuItem, "↓下に移動", "", "", "", 1, Busy, Conversion, Now},

    {StopBtn, "StopBtn", Control, "", "", "", "読込みを中断", 0, 0, Shell, Now},
    {FindString, "FindString", Control, "", "", "", "登録データまたは路線バスの検索文字列を入力", 0, On | Busy, Browser, Now},
    {GoFind, "GoFind", Control, "", "", "", "データを検索", 0, On | Busy, Browser, Now},
    {ListBtn, "ListBtn", Control, "", "", "", "表示形式の変更", 0, On | Busy, Browser, Now},
    {DocDebug, "DocDebug", Control, "", "", "", "デバッグ用です！", 0, On | Busy, Conversion, Now},
    {EraseBtn, "EraseBtn", Control, "", "", "", "変換データを消去", 0, Busy, Conversion, Now},
    {ConvOption, "ConvOption", Control, "変換設定(&T)", "", "", "変換設定を指定する", 0, On | Busy, Conversion, Now},
    {LeftPanel, "LeftPanel", Control, "", "", "", "", 0, On | Busy, Shell, Now},
    {MainPanel, "MainPanel", Control, "", "", "", "", 0, On | Busy, Shell, Now},
}};
// clang-format on

constexpr bool InTableOrder()
{
    // Evaluated by the compiler, so it costs nothing at run time. Swapping the rows of AutoSave
    // and SaveTable, for example, puts id 2 at place 1 and the result is false. A forgotten row at
    // the end leaves a zeroed entry whose Id reads as MakeTable, which fails too.
    for (size_t i = 0; i < kCommands.size(); ++i)
        if (Index(kCommands[i].Id) != i) return false;
    return true;
}
// Command() and CommandStates() use the id as an array index without a search. A row out of place
// would lend its tag, flags and owner to another command, so a new TCmd value and its row must go
// in at the same position.
static_assert(InTableOrder(), "every command stands at the place of its id");

// The rule of a command while nothing holds it back.
bool IdleRule(TCmd id, const TMainState& s)
{
    // The cases state what data a command needs. Whether a run blocks it is left to the flags in
    // CommandStates, so a new case should not test Busy or Running unless, like StopBtn, it wants
    // them to be true.
    switch (id) {
    case MakeTable:
    case N_Conv2: return s.SelectedItems > 0;
    // Needs a table already present as well as a selected item, unlike the two conversions above.
    case N_AddConv: return s.SelectedItems > 0 && s.Tables > 0;
    case AutoSave:
    case SaveTable:
    case SaveAll:
    case EraseBtn: return s.Tabs > 0;
    // While the text view shows a holiday list, that list alone decides and the tabs are ignored.
    // With three tabs open, HolidayList 0 gives false, 1 gives true, and -1 falls back to the tab
    // count, giving true.
    case CopyData: return s.HolidayList >= 0 ? s.HolidayList == 1 : s.Tabs > 0;
    case ExportAction: return s.ExportEntries > 0 && s.Tabs > 0;
    case ShowMap: return s.Tabs > 0 && s.MapURL;
    case OpenExplorer: return s.SaveFolder;
    case Refreshed:
    case OpenSite: return s.NodeRecord && s.NodeURL;
    case AllRefresh: return s.NodeRecord && s.NodeScript;
    // Execute sends this item and AllRefresh to the same browser method, but this one is also off
    // on a folder of saved files.
    case Refresh1: return s.NodeRecord && s.NodeScript && !s.NodeSavedFiles;
    case OpenPage:
    case MarkAction:
    case URL1: return s.SelectedItems > 0;
    case HelpAction: return s.HelpAvailable;
    case UpdateAction: return s.NodeRecord && s.NodeAutoUpdate;
    case AllUpdate: return s.AnyAutoUpdate;
    case Delete1: return s.NodeRecord && !s.NodeAttached;
    // Can be true only where the item is visible, since CommandStates shows it on the same
    // NodeSavedFiles value.
    case Export1: return s.NodeSavedFiles && s.Tables > 0;
    // The reverse of the other rules: it is on while something runs. Its table row therefore
    // carries neither Busy nor IdleEngine; either flag would switch the button off at the moment
    // it is needed.
    case StopBtn: return s.Busy || s.Running;
    case DoDelCheck:
    case DelNote: return s.NotesChecked;
    case NoteCompact: return s.NoteEntries > 0;
    case N_Enter:
    case N_Delete: return s.StationsChecked;
    // Greater than zero rules out two cases at once: -1 for no selection, and row 0, which has
    // nothing above it.
    case N_Up: return s.StationSelected > 0;
    // The test for a selection is needed because -1 would pass the upper bound of any non-empty
    // list. With 3 entries, rows 0 and 1 can move down and row 2 cannot.
    case N_Down: return s.StationSelected >= 0 && s.StationSelected < s.StationEntries - 1;
    // A command without a case has no data condition, so a new row is enabled whenever its flags
    // and its Wired value allow it.
    default: return true;
    }
}

} // namespace

// The table is a constant with static storage, so the reference, and pointers to its rows, stay
// valid for the whole program.
const std::array<TCommandInfo, kCommandCount>& Commands() { return kCommands; }

// Indexes directly, without a bounds check. TCmd::kCount is not a command and must not be passed.
const TCommandInfo& Command(TCmd id) { return kCommands[Index(id)]; }

TCommandStates CommandStates(const TMainState& s)
{
    // The defaults matter: entries start disabled, visible and unchecked. That is why the loop
    // sets Enabled alone and Visible is written below just for the items that can be hidden.
    TCommandStates out{};
    for (const TCommandInfo& c : kCommands) {
        TCommandState& st = out[Index(c.Id)];
        // A row marked Later stays disabled whatever its rule says, so a rule may be written
        // before the handler exists.
        bool on = c.Wired == Now && IdleRule(c.Id, s);
        // The two flags differ when a run is active but the window is not busy, as with a run
        // started in the debugger. With Running true and Busy false, SaveTable stays enabled given
        // an open tab, while MakeTable, which also carries IdleEngine, goes off.
        if ((c.Flags & Busy) && s.Busy) on = false;
        if ((c.Flags & IdleEngine) && (s.Busy || s.Running)) on = false;
        st.Enabled = on;
    }
    // Export1 and the separator N17 appear and vanish together, so no stray line is left in the
    // menu. Visibility is separate from enabling: on a saved-files folder with no tables, Export1
    // is shown but disabled.
    out[Index(Export1)].Visible = s.NodeSavedFiles;
    out[Index(N17)].Visible = s.NodeSavedFiles;
    // The same pairing as above: the debug item and its separator share one condition.
    out[Index(N_Debug)].Visible = s.DebugMenu;
    out[Index(N_DebugSplit)].Visible = s.DebugMenu;
    return out;
}

} // namespace mainwin
