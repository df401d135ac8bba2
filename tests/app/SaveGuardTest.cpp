// Saving, export and update details over a program folder: the batch save's listing
// caption with the station first, the site index of an export into a folder of saved
// files, the update of every script after one asked for a restart, and the viewer's
// CFG file read again at every render.
#include "FakeMainView.h"

#include "app/MainCore.h"
#include "app/SaveExport.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "support/FakeUI.h"
#include "support/NoSecrets.h"
#include "support/ProgramFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

using namespace mainwin;
using platform::SJ;

namespace {

std::string U(const std::string& sjis) { return platform::SjisToUtf8(sjis); }

struct Program : testsupport::ProgramFolder {
    testsupport::FakeUI ui;
    TInitParam settings{std::make_unique<testsupport::NoSecrets>()};
    FakeMainView view;
    std::unique_ptr<TMainCore> core;
    testsupport::TempDir out;

    explicit Program(std::initializer_list<const char*> scripts) : ProgramFolder(scripts) {}
    ~Program()
    {
        if (core && !core->Closed()) core->FormClose();
    }
    // Starts the window with the tables of these fixtures of tests/fixtures/tt.
    TMainCore& Start(std::initializer_list<const char*> tables = {})
    {
        core = std::make_unique<TMainCore>(view, settings, ExeName());
        core->FormCreate();
        for (const char* t : tables) core->Tables.ParseText(testsupport::ReadFixture(t));
        core->Conversion().RebuildTableTabs();
        if (!core->Checked(TCmd::CFG1)) core->Execute(TCmd::CFG1);
        core->UpdateCommands();
        return *core;
    }
    void Select(const std::string& utf8Path)
    {
        TTreeNode* n = view.FindNode(utf8Path);
        ASSERT_NE(n, nullptr) << utf8Path;
        view.tree.Select(n);
        core->Browser().TreeView1Change(n);
        core->UpdateCommands();
    }
};

TEST(AutoSaveListing, WithTheStationFirstTheCaptionNamesStationDirectionAndLine)
{
    Program p({});
    TMainCore& core = p.Start({"tt/golden/basic.in", "tt/golden/bus.in"});
    core.Settings().NameToPis = true;
    ASSERT_EQ(core.Tables.Count(), 2);
    const std::string first = U(core.Tables.GetItemCaption(0, true));
    ASSERT_NE(first, U(core.Tables.GetItemCaption(0, false)));
    p.ui.folderAnswers.push_back({true, p.out.Sjis("")});
    core.Execute(TCmd::AutoSave);
    const std::string memo = U(p.view.memo);
    EXPECT_TRUE(memo.starts_with(";Velmuir 環境ファイル\r\n新宿-八王子.TBL\t:" + first + "\r\n")) << memo;
    EXPECT_NE(memo.find("中町-市役所.TBL\t:" + U(core.Tables.GetItemCaption(1, true)) + "\r\n"), std::string::npos);
}

TEST(Export1Site, TheFolderNodesOwnSiteIndexNotTheOneLastCurrent)
{
    Program p({"export.pss"});
    TMainCore& core = p.Start({"tt/golden/basic.in"});
    // Another node of the site made current last: its index is 1.
    p.Select("時刻表サイト\\表出力サイト\\本線");
    ASSERT_TRUE(core.Browser().SelectNodeScript(core.UrlData.CurrentNode));
    ASSERT_EQ(core.ScriptCall.SiteIndex, 1);
    p.Select("時刻表サイト\\表出力サイト\\保存先");
    ASSERT_TRUE(p.view.State(TCmd::Export1).Enabled);
    p.ui.folderAnswers.push_back({true, p.out.Sjis("")});
    core.Execute(TCmd::Export1);
    const std::string written = U(p.out.Read("新宿-八王子.TBL"));
    EXPECT_TRUE(written.starts_with("2|0|\"")) << written;
    EXPECT_FALSE(core.Busy());
}

TEST(AllUpdateLoop, AScriptAskingForARestartLetsTheNextOneRun)
{
    Program p({"upd_a.pss", "upd_b.pss"});
    TMainCore& core = p.Start();
    p.view.confirmUpdate = [](const std::vector<TUpdateEntry>& e) { return std::vector<bool>(e.size(), true); };
    core.Execute(TCmd::AllUpdate);
    ASSERT_EQ(p.view.updateLists.size(), 1u);
    ASSERT_EQ(p.view.updateLists[0].size(), 1u);
    EXPECT_EQ(p.view.updateLists[0][0].Name, "added.pss");
    EXPECT_TRUE(p.Exists("libs/added.pss"));
    ASSERT_FALSE(p.ui.messages.empty());
    EXPECT_EQ(U(p.ui.messages.back()), "スクリプトを更新したので再実行してください!");
    EXPECT_EQ(p.view.closesPosted, 1);
    EXPECT_FALSE(core.Busy());
}

TEST(ViewerConfig, TheCfgFileIsReadAgainAtEveryRender)
{
    Program p({});
    p.dir.Write("viewer.cfg", testsupport::ReadFixture("tt/golden/viewer.cfg"));
    p.dir.Write("data/Morva5.lst", testsupport::ReadFixture("tt/golden/stations.lst")); // transfer times
    TMainCore& core = p.Start({"tt/golden/rail.in"});
    core.Settings().VelmCfg = p.dir.Sjis("viewer.cfg");
    ASSERT_FALSE(core.Checked(TCmd::ExchgAction));
    core.Execute(TCmd::ExchgAction); // transfer notes from the CFG file
    core.Conversion().TabControl1Change();
    const std::string withNotes = p.view.memo;
    // Without the file's lines the same table renders without transfer notes.
    p.dir.Write("viewer.cfg", SJ(";Velmuir 環境ファイル\r\n"));
    core.Conversion().TabControl1Change();
    const std::string without = p.view.memo;
    EXPECT_NE(U(withNotes).find(">中野-中野車庫.TBL"), std::string::npos) << U(withNotes);
    EXPECT_EQ(U(without).find(">中野-中野車庫.TBL"), std::string::npos) << U(without);
    // And with them again, as before.
    p.dir.Write("viewer.cfg", testsupport::ReadFixture("tt/golden/viewer.cfg"));
    core.Conversion().TabControl1Change();
    EXPECT_EQ(p.view.memo, withNotes);
}

} // namespace
