// Benchmark: the virtual machine on hand-assembled code, side by side with the same
// work in lua5.4 (timed inside Lua with os.clock, so its start-up is not counted):
// compared by CPU time (the machine is shared): an integer loop of 10^7 rounds, string building, REPLACE over 1 MB, TEXTGREP
// over 20,000 lines and FOREACH over the lines of a large page; and the integer
// loop with the Qt time-sliced pump against the silent one. Prints the ratios.
#include "script/SExec.h"

#include "platform/Text.h"
#include "platform/UIServices.h"
#if __has_include("platform/qt/QtUI.h")
#include "platform/qt/QtUI.h"
#include <QApplication>
#define BENCH_VM_QT 1
#endif

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kRounds = 10'000'000;
constexpr int kConcat = 100'000;
constexpr int kGrepLines = 20'000;
constexpr int kPageLines = 100'000;

constexpr uint8_t RA = MakeMode(TAddrMode::Reg, TRegister::A);
constexpr uint8_t RB = MakeMode(TAddrMode::Reg, TRegister::B);
constexpr uint8_t Abs = MakeMode(TAddrMode::Abs);
constexpr uint8_t Imm = MakeMode(TAddrMode::Imm);
constexpr uint8_t Str = MakeMode(TAddrMode::Str);

// A machine with the fixed start, 16 globals; code added by the builder.
struct Program {
    TExecManager m;
    Program()
    {
        m.GlobalSize = 16;
        m.Emit(TOpCode::BRK, 0, 0, 0, 0);
        m.EmitOp(TOpCode::NOP);
        m.EmitOp(TOpCode::HALT);
        m.Entry = 3;
    }
    // A fresh run from the entry, as the script manager starts one.
    void Run()
    {
        m.PrepareRun();
        m.RunState = TRunState::rsRun;
        m.Execute();
    }
};

// i := 0; s := 0; WHILE i < N DO { i := i + 1; s := s + i }, as the compiler emits it.
void BuildIntLoop(Program& p, int rounds)
{
    auto& m = p.m;
    m.EmitOp2(TOpCode::LDD, RA, Imm, 0);
    m.EmitOp2(TOpCode::STD, RA, Abs, 10);
    m.EmitOp2(TOpCode::STD, RA, Abs, 11);
    const int loop = m.EmitOp2(TOpCode::LDD, RA, Abs, 10);
    m.EmitOp2(TOpCode::ADD, RA, Imm, 1);
    m.EmitOp2(TOpCode::STD, RA, Abs, 10);
    m.EmitOp2(TOpCode::LDD, RA, Abs, 11);
    m.EmitOp2(TOpCode::ADD, RA, Abs, 10);
    m.EmitOp2(TOpCode::STD, RA, Abs, 11);
    m.EmitOp2(TOpCode::LDD, RA, Abs, 10);
    m.EmitOp2(TOpCode::CMP, RA, Imm, rounds);
    m.EmitOp2(TOpCode::BCC, static_cast<uint8_t>(TCondCode::LT), 0, loop);
    m.EmitOp(TOpCode::HALT);
}

std::string LuaPath(const std::string& name, const std::string& code)
{
    const auto dir = std::filesystem::temp_directory_path() / "bench_vm";
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary) << code;
    return path.string();
}

// Runs a Lua script that prints the seconds its work took; -1 when lua5.4 fails.
double LuaSeconds(const std::string& name, const std::string& code)
{
    const std::string cmd = "lua5.4 " + LuaPath(name, code);
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return -1;
    double secs = -1;
    if (std::fscanf(pipe, "%lf", &secs) != 1) secs = -1;
    return ::pclose(pipe) == 0 ? secs : -1;
}

void LuaBench(benchmark::State& state, const std::string& name, const std::string& body, const std::string& setup = "")
{
    const std::string code = setup + "\nlocal t0 = os.clock()\n" + body + "\nio.write(os.clock() - t0)\n";
    for (auto _ : state) {
        const double s = LuaSeconds(name, code);
        if (s < 0) {
            state.SkipWithError("lua5.4 is not installed or failed");
            return;
        }
        state.SetIterationTime(s);
    }
}

// ---- Integer loop.

void BM_IntLoop_vm(benchmark::State& state)
{
    Program p;
    BuildIntLoop(p, kRounds);
    for (auto _ : state) {
        p.Run();
        if (p.m.Slot(11).I != -2004260032) { // 50000005000000 in 32 bits
            state.SkipWithError("the loop gives a wrong sum");
            return;
        }
    }
}
BENCHMARK(BM_IntLoop_vm)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);

void BM_IntLoop_lua(benchmark::State& state)
{
    LuaBench(state, "int.lua",
             "local i, s = 0, 0\nwhile i < " + std::to_string(kRounds) + " do i = i + 1; s = s + i end");
}
BENCHMARK(BM_IntLoop_lua)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2)->Repetitions(5);

// Compiles a script whose function F has the locals and the statements given; false,
// with the benchmark skipped, when it does not compile.
bool CompileF(benchmark::State& state, TExecManager& m, const std::string& locals, const std::string& body)
{
    m.Source = "SCRIPT t;\r\nFUNCTION F: STRING;\r\nVAR " + locals + ";\r\n{\r\n" + body + "\r\n}\r\n{ }.";
    TCompiler compiler;
    try {
        if (m.Compile(compiler)) return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", platform::SjisToUtf8(e.what()).c_str());
    }
    state.SkipWithError("the script does not compile");
    return false;
}

// Runs F afresh each round; skipped when it does not give want.
void RunF(benchmark::State& state, TExecManager& m, const std::string& want)
{
    for (auto _ : state) {
        m.PrepareRun();
        if (m.CallFunction("F", {}) != want) {
            state.SkipWithError("the script gives a wrong result");
            return;
        }
    }
}

// The same loop compiled from script text, on locals of a function, as a site
// script would write it.
void BM_IntScript_vm(benchmark::State& state)
{
    TExecManager m;
    if (!CompileF(state, m, "i, s",
                  "i := 0; s := 0;\r\nWHILE i < " + std::to_string(kRounds) +
                      " DO { i := i + 1; s := s + i };\r\nresult := s;"))
        return;
    RunF(state, m, "-2004260032"); // 50000005000000 in 32 bits
}
BENCHMARK(BM_IntScript_vm)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);

// A result built row by row, as a site script turns a timetable into text.
constexpr int kRows = 20'000;

void BM_Rows_vm(benchmark::State& state)
{
    TExecManager m;
    if (!CompileF(state, m, "i, r",
                  "r := '';\r\nFOR i := 1 TO " + std::to_string(kRows) +
                      " DO r := r + '12:34' + ',' + i + \"\\n\";\r\nresult := LENGTH(r);"))
        return;
    size_t length = 0; // "12:34," the number and CR LF
    for (int i = 1; i <= kRows; ++i) length += 6 + std::to_string(i).size() + 2;
    RunF(state, m, std::to_string(length));
}
BENCHMARK(BM_Rows_vm)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);

void BM_Rows_lua(benchmark::State& state)
{
    LuaBench(state, "rows.lua",
             "local r = ''\nfor i = 1, " + std::to_string(kRows) + " do r = r .. '12:34' .. ',' .. i .. '\\r\\n' end");
}
BENCHMARK(BM_Rows_lua)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2)->Repetitions(3);

#ifdef BENCH_VM_QT
void BM_IntLoop_vmQtPump(benchmark::State& state)
{
    platform::qt::QtUIServices ui;
    platform::UIServices* old = platform::SetUI(&ui);
    Program p;
    BuildIntLoop(p, kRounds);
    for (auto _ : state) p.Run();
    platform::SetUI(old);
}
BENCHMARK(BM_IntLoop_vmQtPump)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);
#endif

// ---- String building: s := s + 'x', kConcat times.

void BM_Concat_vm(benchmark::State& state)
{
    Program p;
    auto& m = p.m;
    const int x = m.Symbols().AddString("x");
    m.EmitOp2(TOpCode::CLRS, Abs, 0, 10);
    m.EmitOp2(TOpCode::LDD, MakeMode(TAddrMode::Reg, TRegister::IY), Imm, 0);
    const int loop = m.EmitOp2(TOpCode::LDD, RA, Abs, 10);
    m.EmitOp2(TOpCode::ADD, RA, Str, x);
    m.EmitOp2(TOpCode::STD, RA, Abs, 10);
    m.EmitOp2(TOpCode::INC, MakeMode(TAddrMode::Reg, TRegister::IY), 0, 0);
    m.EmitOp2(TOpCode::LDD, RA, MakeMode(TAddrMode::Reg, TRegister::IY), 0);
    m.EmitOp2(TOpCode::CMP, RA, Imm, kConcat);
    m.EmitOp2(TOpCode::BCC, static_cast<uint8_t>(TCondCode::LT), 0, loop);
    m.EmitOp(TOpCode::HALT);
    for (auto _ : state) {
        p.Run();
        if (p.m.Slot(10).S.size() != kConcat) {
            state.SkipWithError("the text has a wrong length");
            return;
        }
    }
}
BENCHMARK(BM_Concat_vm)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Concat_lua(benchmark::State& state)
{
    LuaBench(state, "concat.lua", "local s = ''\nfor i = 1, " + std::to_string(kConcat) + " do s = s .. 'x' end");
}
BENCHMARK(BM_Concat_lua)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// ---- REPLACE of every "<br>" over 1 MB.

std::string Page1MB()
{
    std::string s;
    const std::string line = platform::SJ("東京駅 発車時刻 <br>表示ソ 12:34<br>\r\n");
    while (s.size() < (1u << 20)) s += line;
    return s;
}

void BM_Replace_vm(benchmark::State& state)
{
    Program p;
    auto& m = p.m;
    const std::string page = Page1MB();
    const int from = m.Symbols().AddString("<br>"), to = m.Symbols().AddString("\n");
    m.EmitOp2(TOpCode::LDD, RA, Str, from);
    m.EmitOp2(TOpCode::LDD, RB, Str, to);
    m.EmitOp2(TOpCode::LDD, MakeMode(TAddrMode::Reg, TRegister::IX), Imm, 1);
    m.Emit(TOpCode::FSTR, static_cast<uint8_t>(TFStrOp::REPL), Abs, 0, 12);
    m.EmitOp(TOpCode::HALT);
    for (auto _ : state) {
        m.PrepareRun();
        m.RunState = TRunState::rsRun;
        MakeStrValue(m.Slot(12), TRefText(page));
        m.Execute();
        if (m.A.S.view().find("<br>") != std::string_view::npos || m.A.S.size() >= page.size()) {
            state.SkipWithError("REPLACE left a <br>");
            return;
        }
    }
}
BENCHMARK(BM_Replace_vm)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Replace_lua(benchmark::State& state)
{
    const std::string setup = "local line = '東京駅 発車時刻 <br>表示ソ 12:34<br>\\r\\n'\n"
                              "local t = {} local n = 0\n"
                              "while n < 1048576 do t[#t+1] = line n = n + #line end\n"
                              "local s = table.concat(t)";
    LuaBench(state, "replace.lua", "local r = s:gsub('<br>', '\\n')", setup);
}
BENCHMARK(BM_Replace_lua)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// ---- TEXTGREP of 20,000 lines.

void BM_Grep_vm(benchmark::State& state)
{
    Program p;
    auto& m = p.m;
    std::string text;
    for (int i = 0; i < kGrepLines; ++i)
        text += platform::SJ("駅") + std::to_string(i) + (i % 10 == 0 ? " station77 " : " other ") + "12:34\r\n";
    const int pat = m.Symbols().AddString("station\\d");
    m.EmitOp2(TOpCode::LDD, RA, Str, pat);
    m.EmitOp2(TOpCode::LDD, RB, Abs, 12);
    m.Emit(TOpCode::FSTR, static_cast<uint8_t>(TFStrOp::GREP), 0, 0, 0);
    m.EmitOp(TOpCode::HALT);
    for (auto _ : state) {
        m.PrepareRun();
        m.RunState = TRunState::rsRun;
        MakeStrValue(m.Slot(12), TRefText(text));
        m.Execute();
        if (m.A.S.view().find("station77") == std::string_view::npos || m.A.S.view().find("other") != std::string_view::npos) {
            state.SkipWithError("TEXTGREP gives the wrong lines");
            return;
        }
    }
}
BENCHMARK(BM_Grep_vm)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Grep_lua(benchmark::State& state)
{
    const std::string setup = "local t = {}\nfor i = 0, " + std::to_string(kGrepLines - 1) +
                              " do t[#t+1] = '駅' .. i .. (i % 10 == 0 and ' station77 ' or ' other ') .. "
                              "'12:34\\r\\n' end\nlocal s = table.concat(t)";
    LuaBench(state, "grep.lua",
             "local out = {}\nfor line in s:gmatch('[^\\r\\n]+') do if line:find('station%d') then out[#out+1] = "
             "line end end\nlocal r = table.concat(out, '\\r\\n')",
             setup);
}
BENCHMARK(BM_Grep_lua)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// ---- FOREACH over the lines of a large page, counting them.

void BM_Foreach_vm(benchmark::State& state)
{
    Program p;
    auto& m = p.m;
    std::string page;
    for (int i = 0; i < kPageLines; ++i) page += "<tr><td>" + std::to_string(i) + "</td></tr>\r\n";
    m.EmitOp2(TOpCode::LDD, RA, Abs, 12);
    m.Emit(TOpCode::LIST, static_cast<uint8_t>(TListOp::LINE), 0, 0, 0);
    m.EmitOp2(TOpCode::LDD, MakeMode(TAddrMode::Reg, TRegister::IY), Imm, 0);
    const int loop = m.EmitOp2(TOpCode::BCC, static_cast<uint8_t>(TCondCode::FRZ), 0, 0);
    m.Emit(TOpCode::LIST, static_cast<uint8_t>(TListOp::EXPN), 0, 0, 0);
    m.EmitOp2(TOpCode::STD, RA, Abs, 13);
    m.EmitOp2(TOpCode::INC, MakeMode(TAddrMode::Reg, TRegister::IY), 0, 0);
    m.EmitOp2(TOpCode::JMP, 0, 0, loop);
    const int end = m.EmitOp(TOpCode::HALT);
    m.Code().At(loop).Operand = end;
    for (auto _ : state) {
        m.PrepareRun();
        m.RunState = TRunState::rsRun;
        MakeStrValue(m.Slot(12), TRefText(page));
        m.Execute();
        if (m.IY != kPageLines) {
            state.SkipWithError("FOREACH counts the wrong number of lines");
            return;
        }
    }
}
BENCHMARK(BM_Foreach_vm)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Foreach_lua(benchmark::State& state)
{
    const std::string setup = "local t = {}\nfor i = 0, " + std::to_string(kPageLines - 1) +
                              " do t[#t+1] = '<tr><td>' .. i .. '</td></tr>\\r\\n' end\nlocal s = table.concat(t)";
    LuaBench(state, "foreach.lua",
             "local lines = {}\nfor line in s:gmatch('[^\\r\\n]+') do lines[#lines+1] = line end\n"
             "local n = 0\nfor _, v in ipairs(lines) do local x = v n = n + 1 end",
             setup);
}
BENCHMARK(BM_Foreach_lua)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Collects each run's time per iteration and prints the ratios at the end.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0 && r.run_type == Run::RT_Iteration) {
                // Lua's own os.clock is CPU time; ours is compared by CPU time too.
                // Of several repetitions the fastest counts: the machine is shared.
                const std::string name = r.benchmark_name().substr(0, r.benchmark_name().find('/'));
                const double t =
                    r.benchmark_name().find("manual_time") != std::string::npos ? r.GetAdjustedRealTime()
                                                                          : r.GetAdjustedCPUTime();
                if (!ms.count(name) || t < ms[name]) ms[name] = t;
            }
    }
};

} // namespace

int main(int argc, char** argv)
{
#ifdef BENCH_VM_QT
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    Collector rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    auto get = [&](const char* n) { return rep.ms.count(n) ? rep.ms[n] : 0.0; };
    std::printf("\nratios (ours / lua5.4; the goal is at most 1.5):\n");
    for (const char* w : {"IntLoop", "IntScript", "Concat", "Rows", "Replace", "Grep", "Foreach"}) {
        const double ours = get((std::string("BM_") + w + "_vm").c_str());
        // The compiled loop does the work of the same Lua loop.
        const std::string peer = std::string(w) == "IntScript" ? "IntLoop" : w;
        const double lua = get(("BM_" + peer + "_lua").c_str());
        if (ours > 0 && lua > 0) std::printf("  %-8s %8.2f ms vs %8.2f ms: %.2f\n", w, ours, lua, ours / lua);
    }
    const double plain = get("BM_IntLoop_vm"), pumped = get("BM_IntLoop_vmQtPump");
    if (plain > 0 && pumped > 0)
        std::printf("time-sliced pump: %.2f ms vs %.2f ms without: %+.1f%% (goal under 10%%)\n", pumped, plain,
                    (pumped / plain - 1) * 100);
    benchmark::Shutdown();
    return 0;
}
