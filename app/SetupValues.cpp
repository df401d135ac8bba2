// SetupValues: the options dialog's fill and write-back table.
#include "app/SetupValues.h"

#include "app/MainCore.h"

#include <algorithm>

namespace mainwin {

std::string IgnoresText(const std::vector<TScriptFileEntry>& entries)
{
    TStringList names;
    for (const TScriptFileEntry& e : entries)
        if (e.Checked) names.Add(e.FileName);
    return names.Empty() ? std::string() : names.GetCommaText() + ",";
}

std::string SortLines(const std::string& text)
{
    TStringList lines;
    lines.SetText(text);
    lines.Sort();
    return lines.GetText();
}

TSetupValues FillSetupValues(TMainCore& main)
{
    const TInitParam& s = main.Settings();
    TSetupValues v;
    v.CacheCheck = main.Checked(TCmd::CacheEnable);
    v.CacheDate = std::clamp(s.Internet.CacheDays, kMinCacheDays, kMaxCacheDays);
    v.AgentBox = s.UserAgent;
    v.UserBox = s.Internet.User;
    v.PasswdBox = s.Internet.Pass;
    v.ProxyUser = s.Internet.ProxyUser;
    v.ProxyPass = s.Internet.ProxyPass;
    v.WebMapion = s.Mapion;
    v.WebMapfan = s.Mapfan;
    v.LimitSattion = s.AutoStation;
    v.StationLists = main.Tables.StationList.GetText();
    v.NoIncHolyday = s.NoCfgHoliday;
    v.TopAsName = s.NameToPis;
    v.CFGFile = s.VelmCfg;
    v.UseExchg = s.Norikae;
    v.AutoMerge = s.AutoMerge;
    v.MergeList = main.MergeRules.GetText();
    v.AddLine = s.AddLineInfo[0];
    v.KindCheck = s.AddLineInfo[1];
    v.DelStrList = s.DelString;
    // The script files by name, not split again from a comma text: a name with a blank
    // stays one entry.
    for (const std::string& file : main.ScriptCall.ListScriptFiles()) {
        TScriptFileEntry e;
        e.FileName = file;
        main.ScriptCall.GetScriptNameOfFile(file, e.ScriptName);
        e.Checked = main.ScriptCall.ExcludeList.IndexOf(file) >= 0;
        v.FileListView.push_back(std::move(e));
    }
    return v;
}

void WriteSetupValues(TMainCore& main, const TSetupValues& v)
{
    TInitParam& s = main.Settings();
    main.SetChecked(TCmd::CacheEnable, v.CacheCheck);
    s.UserAgent = v.AgentBox;
    s.Internet.User = v.UserBox;
    s.Internet.Pass = v.PasswdBox;
    s.Internet.ProxyUser = v.ProxyUser;
    s.Internet.ProxyPass = v.ProxyPass;
    s.Internet.CacheDays = std::clamp(v.CacheDate, kMinCacheDays, kMaxCacheDays);
    s.Mapion = v.WebMapion;
    s.Mapfan = v.WebMapfan;
    s.AutoStation = v.LimitSattion;
    s.NoCfgHoliday = v.NoIncHolyday;
    s.NameToPis = v.TopAsName;
    s.VelmCfg = v.CFGFile;
    s.Norikae = v.UseExchg;
    s.Ignores = IgnoresText(v.FileListView);
    // Read only at the next start; kept here too, so the next showing shows these checks
    // and a second "設定" does not drop them.
    main.ScriptCall.ExcludeList.SetCommaText(s.Ignores);
    main.Tables.StationList.SetText(v.StationLists);
    main.Tables.AddTransferNotes = s.Norikae;
    main.SetChecked(TCmd::ArriveAction, s.AutoStation);
    main.SetChecked(TCmd::ExchgAction, s.Norikae);
    s.AutoMerge = v.AutoMerge;
    main.SetChecked(TCmd::MergeAction, s.AutoMerge); // the switch of the same setting
    s.AddLineInfo = {v.AddLine, v.KindCheck};
    s.DelString = v.DelStrList;
    main.MergeRules.SetText(v.MergeList);
    main.Tables.ReplaceList.SetCommaText(s.DelString);
}

} // namespace mainwin

namespace mainwin {

void SetupActionExecute(TMainCore& main)
{
    TSetupValues values = FillSetupValues(main);
    if (!main.View().ExecuteSetup(values)) return;
    WriteSetupValues(main, values);
    main.UpdateCommands();
}

} // namespace mainwin
