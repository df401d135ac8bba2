// The script debugger window on the offscreen platform: opening a script of 10,000
// lines with the window shown (compile, the listing of every instruction, the symbol
// and string views, the editor; goal: under 300 ms), and one step at a breakpoint in
// it with the runtime views refreshed (goal: under 30 ms).
#include "app/DebugCore.h"
#include "app/forms/DebugMain.h"
#include "app/forms/NaviMain.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/qt/QtUI.h"
#include "tests/support/NoSecrets.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int kRoutines = 3340; // three lines each, with the header and the body about 10,000 lines

bool Write(const std::string& utf8Path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(utf8Path).parent_path());
    return platform::WriteFileAtomic(platform::Utf8ToSjis(utf8Path), bytes);
}

// The line of the loop's first statement, where the step benchmark breaks.
int g_loopLine = 0;

const std::string& ProgramFolder()
{
    static const std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "morva-debugger-XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        const std::string d = t + "/";
        std::string s = "SCRIPT BIG;\r\n" + platform::SJ("// 一万行の試験用スクリプト") + "\r\nVAR n, x;\r\n";
        int line = 3;
        for (int i = 0; i < kRoutines; ++i) {
            s += "FUNCTION F" + std::to_string(i) + "(a);\r\n{ result := a + " + std::to_string(i) + "; }\r\n\r\n";
            line += 3;
        }
        s += "{\r\n  n := 0;\r\n  WHILE n >= 0 DO\r\n  {\r\n";
        g_loopLine = line + 4;
        s += "    n := n + 1;\r\n    x := F7(n);\r\n  };\r\n}.\r\n";
        Write(d + "libs/big.pss", s);
        Write(d + "morva5.ini", "");
        return d;
    }();
    return dir;
}

struct Window {
    TInitParam settings{std::make_unique<testsupport::NoSecrets>()};
    std::unique_ptr<app::forms::TMainForm> form;
    Window()
    {
        form = std::make_unique<app::forms::TMainForm>(settings, platform::Utf8ToSjis(ProgramFolder() + "morva5"));
        form->show();
        form->Core().Execute(mainwin::TCmd::DebugAction);
        QApplication::processEvents();
    }
    ~Window() { settings.FileName.clear(); }
    debugwin::TDebugCore& Debugger() { return form->DebugForm->Core(); }
    TScriptCall& Call() { return form->Core().ScriptCall; }
};

void BM_OpenScriptOf10000Lines(benchmark::State& state)
{
    Window w;
    for (auto _ : state) {
        w.Call().LoadScript("big.pss");
        QApplication::processEvents();
        if (w.form->DebugForm->Source->document()->blockCount() < 10000) state.SkipWithError("the script is not shown whole");
    }
}

void BM_StepAtABreakpoint(benchmark::State& state)
{
    Window w;
    debugwin::TDebugCore& d = w.Debugger();
    w.Call().ToggleBreak(g_loopLine, TBreakKind::Line);
    d.Execute(debugwin::TDebugCmd::Reset);
    d.Execute(debugwin::TDebugCmd::Run);
    if (w.Call().GetState() != TRunState::rsBreak) state.SkipWithError("no breakpoint met");
    for (auto _ : state) {
        d.Execute(debugwin::TDebugCmd::Step);
        QApplication::processEvents();
    }
}

BENCHMARK(BM_OpenScriptOf10000Lines)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_StepAtABreakpoint)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::qt::TApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(ProgramFolder());
    return 0;
}
