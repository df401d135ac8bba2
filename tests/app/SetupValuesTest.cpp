// The options dialog's values without a display: filled from the settings, the switches
// and the model, written back in the order of its table, kept through the settings file,
// and nothing changed when the dialog is cancelled.
#include "FakeMainView.h"

#include "app/MainCore.h"
#include "app/SetupValues.h"
#include "platform/Text.h"
#include "support/FakeUI.h"
#include "support/NoSecrets.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace mainwin;
using platform::SJ;

namespace {

// Program text is Shift-JIS while the literals here are UTF-8, so text with Japanese in it is
// converted before comparing. Plain ASCII values are the same bytes in both and are compared
// directly.
std::string U(const std::string& sjis) { return platform::SjisToUtf8(sjis); }

// A program folder with two scripts, plus what the core is started with. The core is declared last
// because members are destroyed in reverse order: it has to go before the view and the settings it
// was constructed from. A test writes its ini and data files before calling Start, as FormCreate
// reads them.
struct Options : testsupport::ProgramFolder {
    testsupport::FakeUI ui;
    TInitParam settings{std::make_unique<testsupport::NoSecrets>()};
    FakeMainView view;
    std::unique_ptr<TMainCore> core;

    Options() : ProgramFolder({"rail.pss", "bus.pss"}) {}
    // Closes a core that a test left open, for example after a failed ASSERT. A core that was
    // never started, was reset or is already closed is passed over, so FormClose does not run
    // twice.
    ~Options()
    {
        if (core && !core->Closed()) core->FormClose();
    }
    // The returned reference points into the core member, so it is dead once a test resets that
    // member.
    TMainCore& Start()
    {
        core = std::make_unique<TMainCore>(view, settings, ExeName());
        core->FormCreate();
        return *core;
    }
};

// Values unlike every default.
TSetupValues Edited(TSetupValues v)
{
    // Toggled instead of set, so that it differs from the filled value whichever way the switch
    // starts.
    v.CacheCheck = !v.CacheCheck;
    v.CacheDate = 30;
    v.AgentBox = "Agent/1.0";
    v.UserBox = "user";
    // A blank, a comma and a quote together are what a comma separated settings line would split
    // or end at, so the password has to come through unchanged.
    v.PasswdBox = "p a,s\"s";
    v.ProxyUser = "puser";
    v.ProxyPass = "ppass";
    v.WebMapion = "http://mapion.example/?q=";
    v.WebMapfan = "http://mapfan.example/?q=";
    // The entries themselves come from the filled values. Just the check marks change, so file and
    // script names still match the folder.
    for (TScriptFileEntry& e : v.FileListView) e.Checked = true;
    v.NoIncHolyday = v.TopAsName = v.UseExchg = v.LimitSattion = true;
    v.CFGFile = SJ("/home/u/表.cfg");
    v.StationLists = SJ("新宿:3\r\n中町\r\n");
    v.AutoMerge = v.AddLine = true;
    // With AddLine on and KindCheck off the two halves of AddLineInfo differ, so a swap of the
    // pair would show as {false, true}.
    v.KindCheck = false;
    // Two comma text entries, the second starting with an equals sign that must survive as part of
    // the entry.
    v.DelStrList = SJ("本線,=支線");
    v.MergeList = SJ("規則1\r\n規則2\r\n");
    return v;
}

TEST(SetupValues, FilledFromTheSettingsSwitchesAndModel)
{
    Options p;
    // INTERNET holds user, password, proxy user, proxy password and cache days in that order. Here
    // both passwords are empty, which checks that empty positions still count: 12 is read from the
    // fifth place.
    p.Ini("CACHE=0\r\nUSERAGENT=UA\r\nAUTOSTATION=1\r\nNORIKAE=1\r\nADDLINEINFO=0,1,\r\nDELSTRING=a,b\r\n"
          "IGNORES=bus.pss,\r\nINTERNET=u,,pu,,12,\r\nVELMCFG=/x/v.cfg\r\n");
    p.Data("Morva5.lst", "新宿:3\r\n");
    p.Data("AutoMerge.lst", "規則\r\n");
    TMainCore& core = p.Start();
    const TSetupValues v = FillSetupValues(core);
    EXPECT_FALSE(v.CacheCheck);
    EXPECT_EQ(v.CacheDate, 12);
    EXPECT_EQ(v.AgentBox, "UA");
    EXPECT_EQ(v.UserBox, "u");
    EXPECT_EQ(v.ProxyUser, "pu");
    EXPECT_TRUE(v.LimitSattion);
    EXPECT_TRUE(v.UseExchg);
    EXPECT_FALSE(v.AddLine);
    EXPECT_TRUE(v.KindCheck);
    EXPECT_EQ(v.DelStrList, "a,b");
    EXPECT_EQ(v.CFGFile, "/x/v.cfg");
    EXPECT_EQ(U(v.StationLists), "新宿:3\r\n");
    EXPECT_EQ(U(v.MergeList), "規則\r\n");
    // The ini has no entry for this address, so the value comes from the defaults and just its
    // scheme is checked.
    EXPECT_TRUE(v.WebMapion.starts_with("http://"));
    // Every script file; one skipped at start has no loaded name.
    ASSERT_EQ(v.FileListView.size(), 2u);
    EXPECT_EQ(v.FileListView[0], (TScriptFileEntry{"bus.pss", "", true}));
    // The list is in name order, although the fixture named rail.pss first.
    EXPECT_EQ(v.FileListView[1].FileName, "rail.pss");
    EXPECT_EQ(U(v.FileListView[1].ScriptName), "鉄道");
    EXPECT_FALSE(v.FileListView[1].Checked);
}

TEST(SetupValues, WrittenBackToEveryTargetAndKeptThroughTheSettingsFile)
{
    Options p;
    TMainCore& core = p.Start();
    const TSetupValues edited = Edited(FillSetupValues(core));
    // Plays the user: it receives the filled values by reference, and returning true is the OK
    // button.
    p.view.editSetup = [&](TSetupValues& v) {
        v = edited;
        return true;
    };
    core.Execute(TCmd::SetupAction);
    ASSERT_EQ(p.view.setupShown.size(), 1u);
    const TInitParam& s = core.Settings();
    // The cache switch is held by a command, not by the settings record, so it is read back from
    // there.
    EXPECT_EQ(core.Checked(TCmd::CacheEnable), edited.CacheCheck);
    EXPECT_EQ(s.Internet, (TInternetValues{"user", "p a,s\"s", "puser", "ppass", 30}));
    EXPECT_EQ(s.UserAgent, "Agent/1.0");
    EXPECT_EQ(s.Mapion, "http://mapion.example/?q=");
    EXPECT_EQ(s.Ignores, "bus.pss,rail.pss,");
    EXPECT_TRUE(s.AutoStation && s.NoCfgHoliday && s.NameToPis && s.Norikae && s.AutoMerge);
    EXPECT_TRUE(core.Checked(TCmd::ArriveAction));
    EXPECT_TRUE(core.Checked(TCmd::ExchgAction));
    EXPECT_TRUE(core.Checked(TCmd::MergeAction));
    EXPECT_TRUE(core.Tables.AddTransferNotes);
    // AddLine is the first element and KindCheck the second, the same order as ADDLINEINFO in the
    // ini.
    EXPECT_EQ(s.AddLineInfo, (std::array<bool, 2>{true, false}));
    EXPECT_EQ(core.Tables.StationList.Count(), 2);
    EXPECT_EQ(core.MergeRules.Count(), 2);
    ASSERT_EQ(core.Tables.ReplaceList.Count(), 2);
    EXPECT_EQ(U(core.Tables.ReplaceList[1]), "=支線");
    // The next showing shows what was written.
    EXPECT_EQ(FillSetupValues(core), edited);

    // Once FormClose has returned, the ini and the station list must be on disk, so both are read
    // after it.
    core.FormClose();
    const std::string ini = U(p.Read("morva5.ini"));
    EXPECT_NE(ini.find("IGNORES=bus.pss,rail.pss,\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("ATUOMERGE=1\r\n"), std::string::npos);
    EXPECT_NE(ini.find("ADDLINEINFO=1,0,\r\n"), std::string::npos);
    EXPECT_NE(ini.find("VELMCFG=/home/u/表.cfg\r\n"), std::string::npos);
    EXPECT_NE(U(p.Read("data/Morva5.lst")).find("中町"), std::string::npos);
}

TEST(SetupValues, CancelChangesNothing)
{
    Options p;
    p.Ini("USERAGENT=UA\r\nIGNORES=bus.pss,\r\n");
    TMainCore& core = p.Start();
    const TSetupValues before = FillSetupValues(core);
    // A snapshot taken by calling the lambda at once. It is filled in the order of Commands(), and
    // the loop below relies on Index giving the position in that same order.
    const auto checked = [&] {
        std::vector<bool> out;
        for (const TCommandInfo& c : Commands()) out.push_back(core.Checked(c.Id));
        return out;
    }();
    // Edits the values and then returns false, so the test fails if the program keeps anything
    // written through the reference.
    p.view.editSetup = [](TSetupValues& v) {
        v = Edited(v);
        return false;
    };
    core.Execute(TCmd::SetupAction);
    EXPECT_EQ(FillSetupValues(core), before);
    for (const TCommandInfo& c : Commands()) EXPECT_EQ(core.Checked(c.Id), checked[Index(c.Id)]) << c.Name;
    EXPECT_EQ(core.Settings().Ignores, "bus.pss,");
    EXPECT_EQ(core.Tables.StationList.Count(), 0);
    // The second showing gets the old values again.
    core.Execute(TCmd::SetupAction);
    ASSERT_EQ(p.view.setupShown.size(), 2u);
    EXPECT_EQ(p.view.setupShown[1], before);
}

TEST(SetupValues, IgnoresByTheCommaTextRules)
{
    // The names with their check marks, and the IGNORES text they should give. The default text is
    // empty, as with no name checked.
    struct Case {
        std::vector<std::pair<const char*, bool>> files;
        const char* ignores = "";
    };
    // Each checked name is followed by a comma, the last one too. A name with a blank, comma or
    // quote is put in quotes and its own quotes are doubled: q"x.pss becomes "q""x.pss".
    const Case cases[] = {
        {{{"a.pss", true}, {"b.pss", true}}, "a.pss,b.pss,"},
        {{{"a.pss", false}, {"b.pss", false}}, ""},
        {{{"my site.pss", true}, {"b.pss", false}}, "\"my site.pss\","},
        {{{"a,b.pss", true}, {"q\"x.pss", true}}, "\"a,b.pss\",\"q\"\"x.pss\","},
    };
    for (const Case& c : cases) {
        std::vector<TScriptFileEntry> entries;
        std::vector<std::string> checked;
        for (auto [name, on] : c.files) {
            entries.push_back({name, "", on});
            if (on) checked.push_back(name);
        }
        const std::string text = IgnoresText(entries);
        EXPECT_EQ(text, c.ignores);
        // Read back as the start-up reads it: the same names.
        TStringList read;
        // The trailing comma must not produce an extra empty entry: "a.pss,b.pss," reads back as
        // two names, not three.
        read.SetCommaText(text);
        EXPECT_EQ(read.Items(), checked) << text;
    }
}

TEST(SetupValues, ANameWithABlankIsOneEntryAndItsScriptIsSkippedNextTime)
{
    Options p;
    // Sorted between bus.pss and rail.pss, this file is entry 1 below. Without quotes its name
    // would read back as two ignored files, "my" and "site.pss", and the script would load again.
    p.dir.Write("libs/my site.pss", SJ("SCRIPT 空白;\r\n{ }.\r\n"));
    TMainCore& core = p.Start();
    TSetupValues v = FillSetupValues(core);
    ASSERT_EQ(v.FileListView.size(), 3u);
    EXPECT_EQ(v.FileListView[1].FileName, "my site.pss");
    EXPECT_EQ(U(v.FileListView[1].ScriptName), "空白");
    v.FileListView[1].Checked = true;
    WriteSetupValues(core, v);
    core.FormClose();
    // The first core is gone before the second starts on the same folder. With new settings and a
    // new view, the ignored name can reach the second one through the files alone.
    p.core.reset();
    TInitParam again{std::make_unique<testsupport::NoSecrets>()};
    FakeMainView view;
    TMainCore next(view, again, p.ExeName());
    next.FormCreate();
    // Three script files less the ignored one.
    EXPECT_EQ(next.ScriptCall.GetInt(TIntSelector::ScriptCount), 2);
    EXPECT_FALSE(next.ScriptCall.ScriptExists(SJ("空白")));
    next.FormClose();
}

TEST(SetupValues, StationLinesSortIgnoringCaseAndCacheDaysStayInRange)
{
    // With case ignored, A is a prefix of a2 and comes before it, and b goes last. Every line
    // keeps its CR LF.
    EXPECT_EQ(SortLines("b\r\nA\r\na2\r\n"), "A\r\na2\r\nb\r\n");
    Options p;
    TMainCore& core = p.Start();
    TSetupValues v = FillSetupValues(core);
    // Above the limit, so the write has to cut it down to kMaxCacheDays. Zero below is inside the
    // range and must not be raised to one.
    v.CacheDate = 500;
    WriteSetupValues(core, v);
    EXPECT_EQ(core.Settings().Internet.CacheDays, kMaxCacheDays);
    v.CacheDate = 0; // never stale
    WriteSetupValues(core, v);
    EXPECT_EQ(core.Settings().Internet.CacheDays, 0);
}

} // namespace
