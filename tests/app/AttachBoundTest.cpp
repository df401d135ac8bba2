// Attaching the sites at start-up under its two bounds: scripts that never end their
// MzAttachSite are stopped by the bound of one script or of all together, whatever ran
// before them, and named in one message after the attaching; Stop ends the attaching of
// every script still to run. The healthy scripts' sites are attached.
#include "FakeMainView.h"

#include "app/MainCore.h"
#include "platform/Text.h"
#include "support/FakeUI.h"
#include "support/NoSecrets.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace mainwin;
using platform::SJ;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// A site script whose MzAttachSite names one site, SITE_<name>; a stuck one loops first.
std::string AttachScript(const std::string& name, bool stuck)
{
    return "SCRIPT " + name + ";\r\nFUNCTION MzAttachSite(i): STRING;\r\n{\r\n" +
           (stuck ? "  IF i = 0 THEN\r\n  {\r\n    WHILE TRUE DO ;\r\n  };\r\n" : "") + "  IF i = 0 THEN result := '-1,SITE_" + name + ",-1,';\r\n}\r\n{ }.\r\n";
}

// Scripts named by a letter pattern: 'h' healthy, 's' stuck, in load (file name) order.
struct Program : testsupport::ProgramFolder {
    testsupport::FakeUI ui;
    TInitParam settings{std::make_unique<testsupport::NoSecrets>()};
    FakeMainView view;
    std::unique_ptr<TMainCore> core;
    std::vector<std::string> healthy, stuck; // script names
    milliseconds took{};

    explicit Program(const std::string& pattern) : ProgramFolder({})
    {
        for (size_t i = 0; i < pattern.size(); ++i) {
            const bool isStuck = pattern[i] == 's';
            const std::string name = std::string(1, static_cast<char>('A' + i)) + (isStuck ? "STUCK" : "OK");
            (isStuck ? stuck : healthy).push_back(name);
            dir.Write("libs/" + name + ".pss", AttachScript(name, isStuck));
        }
    }
    ~Program()
    {
        if (core && !core->Closed()) core->FormClose();
    }
    TMainCore& Start(milliseconds perScript, milliseconds total)
    {
        core = std::make_unique<TMainCore>(view, settings, ExeName());
        core->Browser().AttachScriptLimit = perScript;
        core->Browser().AttachTotalLimit = total;
        const Clock::time_point begun = Clock::now();
        core->FormCreate();
        took = std::chrono::duration_cast<milliseconds>(Clock::now() - begun);
        return *core;
    }
    bool Attached(const std::string& name) { return view.FindNode("時刻表サイト\\SITE_" + name) != nullptr; }
};

const char* kTimedOut = "時間内にサイトを登録できず中断したスクリプト:";
const char* kNotRun = "時間切れのため実行しなかったスクリプト:";
const char* kStopped = "中断したためサイトを登録していないスクリプト:";

// The message's part under a heading: the file names listed under it.
std::vector<std::string> Listed(const std::string& message, const char* heading)
{
    std::vector<std::string> names;
    const std::string head = SJ(heading) + "\r\n";
    size_t at = message.find(head);
    if (at == std::string::npos) return names;
    at += head.size();
    while (message.compare(at, 2, "  ") == 0) {
        const size_t end = std::min(message.find("\r\n", at), message.size());
        names.push_back(message.substr(at + 2, end - at - 2));
        at = end + 2;
        if (end == message.size()) break;
    }
    return names;
}

std::vector<std::string> Files(const std::vector<std::string>& names)
{
    std::vector<std::string> files;
    for (const std::string& n : names) files.push_back(n + ".pss");
    return files;
}

} // namespace

// Healthy scripts before, between and after the stuck ones; the bound of all together
// is wide enough for every stuck script's own bound.
struct StuckCase {
    const char* pattern;
};
void PrintTo(const StuckCase& c, std::ostream* os) { *os << c.pattern; }

class StuckScripts : public ::testing::TestWithParam<StuckCase> {};

TEST_P(StuckScripts, EachStuckScriptIsStoppedByItsBoundAndAllAreNamedInOneMessage)
{
    Program p(GetParam().pattern);
    TMainCore& core = p.Start(milliseconds(60), milliseconds(20000));
    EXPECT_FALSE(core.Busy());
    // Far below the bound of all together: every script's own bound held.
    EXPECT_LT(p.took, milliseconds(10000));
    ASSERT_EQ(p.ui.messages.size(), 1u);
    EXPECT_EQ(Listed(p.ui.messages[0], kTimedOut), Files(p.stuck));
    EXPECT_EQ(p.ui.messages[0].find(SJ(kNotRun)), std::string::npos);
    for (const std::string& h : p.healthy) EXPECT_TRUE(p.Attached(h)) << h;
    for (const std::string& s : p.stuck) EXPECT_FALSE(p.Attached(s)) << s;
}

INSTANTIATE_TEST_SUITE_P(Attach, StuckScripts,
                         ::testing::Values(StuckCase{"hshshsh"}, StuckCase{"hsssssssssssh"}, StuckCase{"ssshsssssssh"}),
                         [](const ::testing::TestParamInfo<StuckCase>& i) { return std::string(i.param.pattern); });

TEST(AttachBound, TheMessageNamesTheStuckScriptsFilesOnePerLine)
{
    Program p("shs");
    p.Start(milliseconds(30), milliseconds(20000));
    ASSERT_EQ(p.ui.messages.size(), 1u);
    EXPECT_EQ(p.ui.messages[0], SJ(kTimedOut) + "\r\n  ASTUCK.pss\r\n  CSTUCK.pss");
    EXPECT_TRUE(p.Attached("BOK"));
}

TEST(AttachBound, TheThirdStuckScriptsOwnBoundHoldsAfterTwoOthersRan)
{
    // Without its own bound the third would run on until the bound of all together.
    Program p("sssh");
    p.Start(milliseconds(100), milliseconds(30000));
    EXPECT_LT(p.took, milliseconds(15000));
    ASSERT_EQ(p.ui.messages.size(), 1u);
    EXPECT_EQ(Listed(p.ui.messages[0], kTimedOut), Files(p.stuck));
    EXPECT_TRUE(p.Attached("DOK"));
}

TEST(AttachBound, TheBoundOfAllTogetherEndsTheAttachingAndNamesTheScriptsNotRun)
{
    // The first stuck script may run 5 s on its own bound, but all together only 300 ms.
    Program p("hssssssssssh");
    TMainCore& core = p.Start(milliseconds(5000), milliseconds(300));
    EXPECT_FALSE(core.Busy());
    EXPECT_LT(p.took, milliseconds(2500));
    ASSERT_EQ(p.ui.messages.size(), 1u);
    std::vector<std::string> notRun = Files(p.stuck);
    notRun.erase(notRun.begin());
    notRun.push_back("LOK.pss");
    EXPECT_EQ(Listed(p.ui.messages[0], kTimedOut), std::vector<std::string>{"BSTUCK.pss"});
    EXPECT_EQ(Listed(p.ui.messages[0], kNotRun), notRun);
    EXPECT_TRUE(p.Attached("AOK"));
    EXPECT_FALSE(p.Attached("LOK"));
}

TEST(AttachBound, TheBoundHoldsWhileTheWindowsPumpHasNothingToDo)
{
    // Between the window's time slices no pump of its own is due: the bound looks at
    // the clock all the same. Were it not to, the run would be let go after a while.
    Program p("hsh");
    const Clock::time_point begun = Clock::now();
    bool letGo = false;
    p.ui.onPumpDue = [&] {
        letGo = letGo || Clock::now() - begun > std::chrono::seconds(5);
        return letGo;
    };
    p.Start(milliseconds(50), milliseconds(60000));
    EXPECT_FALSE(letGo);
    ASSERT_EQ(p.ui.messages.size(), 1u);
    EXPECT_EQ(Listed(p.ui.messages[0], kTimedOut), Files(p.stuck));
    EXPECT_TRUE(p.Attached("AOK"));
    EXPECT_TRUE(p.Attached("COK"));
}

TEST(AttachBound, StopEndsTheAttachingOfEveryScriptStillToRun)
{
    Program p("hshsh");
    // Stop once the first stuck script runs.
    bool pressed = false;
    p.ui.onPump = [&] {
        if (pressed || !p.core || !p.core->Running()) return;
        if (p.core->ScriptCall.GetString(TStringSelector::ScriptName) != "BSTUCK") return;
        pressed = true;
        p.core->Execute(TCmd::StopBtn);
    };
    TMainCore& core = p.Start(milliseconds(20000), milliseconds(60000));
    ASSERT_TRUE(pressed);
    EXPECT_FALSE(core.Busy());
    ASSERT_EQ(p.ui.messages.size(), 1u);
    EXPECT_EQ(p.ui.messages[0], SJ(kStopped) + "\r\n  BSTUCK.pss\r\n  COK.pss\r\n  DSTUCK.pss\r\n  EOK.pss");
    EXPECT_TRUE(p.Attached("AOK"));
    EXPECT_FALSE(p.Attached("COK"));
    EXPECT_FALSE(p.Attached("EOK"));
}

TEST(AttachBound, AResetAttachesUnderTheBoundsAgain)
{
    Program p("hsh");
    TMainCore& core = p.Start(milliseconds(30), milliseconds(20000));
    ASSERT_EQ(p.ui.messages.size(), 1u);
    core.Browser().InitDataExecute();
    ASSERT_EQ(p.ui.messages.size(), 2u);
    EXPECT_EQ(p.ui.messages[1], p.ui.messages[0]);
    EXPECT_TRUE(p.Attached("AOK"));
    EXPECT_TRUE(p.Attached("COK"));
}
