// Benchmark: the virtual machine side by side with the same work in lua5.4, timed
// inside Lua with os.clock (CPU time, so its process start is not counted), ours by
// CPU time too (the machine is shared): the compiled WHILE and FOR loops of 10^7
// rounds on a function's locals, the same loop hand-assembled (labelled so: no
// compiler emits it), the WHILE loop with a product, an IF and a LENGTH() in its
// body, a text built row by row (200,000 rows against Lua's
// table.concat, 20,000 rows against Lua's naive form, and ours at both sizes to show
// it is linear), s := s + 'x', REPLACE over 1 MB, TEXTGREP over 20,000 lines, FOREACH
// over the lines of a large page, and the loop with the Qt time-sliced pump against
// the silent one. Then calls of user functions and procedures, recursion, arithmetic
// loop bodies, text compares in an IF and the links of a 1 MB station page: pulled
// by FOREACH over @SPLIT and over @CLIP against Lua's string.find from a position,
// by FOREACH over @WRAPSTR against Lua's string.gmatch, and by cutting the rest of
// the page after each link (TEXTPOS and SUBSTR, SPLIT) against Lua cutting its rest
// with string.sub the same way.
// Lua runs each work twice in one process: the first run is cold (a fresh process),
// the second warm (its heap grown and the first run's garbage collected); both are
// shown, the goals are read from the warm one. Every benchmark checks its result,
// ours and Lua's, before it is timed. Prints the ratios; the goals' rows are then
// timed again in pairs, a run of ours and one of Lua in turn on one processor, and
// each goal is the median of its pairs' ratios.
#include "script/SExec.h"

#include "bench/PairedRuns.h"
#include "bench/PeerCommand.h"
#include "platform/Text.h"
#include "platform/UIServices.h"
#if __has_include("platform/qt/QtUI.h")
#include "platform/qt/QtUI.h"
#include <QApplication>
#define BENCH_VM_QT 1
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <time.h>
#include <vector>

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
    const auto path = peer::PeerFolder() / name;
    std::ofstream(path, std::ios::binary) << code;
    return path.string();
}

// Lua's two runs of a row's work in one process: the first in a fresh process
// (cold), the second after it with the heap grown, the string table filled and the
// first run's garbage collected (warm). Each is timed inside Lua with os.clock, CPU
// time as ours, so the process start is not counted. Below zero: lua5.4 failed or
// gave another result than want.
bool Ok(const peer::TColdWarm& t) { return t.cold >= 0 && t.warm >= 0; }

peer::TColdWarm LuaSeconds(const std::string& name, const std::string& code, const std::string& want)
{
    const std::string cmd = "lua5.4 " + LuaPath(name, code);
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return {};
    peer::TColdWarm t;
    char got[256] = {};
    if (std::fscanf(pipe, "%lf %lf %255s", &t.cold, &t.warm, got) != 3) t = {};
    if (::pclose(pipe) != 0 || want != got) return {};
    return t;
}

// A Lua benchmark: setup untimed, then the body run twice as one function that
// gives check (a Lua expression); both runs must give the same, which is printed
// and compared with want before any timing counts. wrap() gives a number in 32
// bits, as ours keeps its integers.
std::string LuaCode(const std::string& body, const std::string& check, const std::string& setup = "")
{
    return "local function wrap(n) return ((n + 0x80000000) & 0xffffffff) - 0x80000000 end\n" + setup +
           "\nlocal function work()\n" + body + "\nreturn " + check +
           "\nend\n"
           "local clock = os.clock\n"
           "local t0 = clock() local r1 = work() local t1 = clock()\n"
           "collectgarbage('collect')\n"
           "local t2 = clock() local r2 = work() local t3 = clock()\n"
           "if tostring(r1) ~= tostring(r2) then error('the two runs differ') end\n"
           "io.write(t1 - t0, ' ', t3 - t2, ' ', tostring(r2))\n";
}

// The cold run's time is the row's; the warm one's mean goes to the counter warm_ms.
void LuaBench(benchmark::State& state, const std::string& name, const std::string& body, const std::string& check,
              const std::string& want, const std::string& setup = "")
{
    const std::string code = LuaCode(body, check, setup);
    if (!Ok(LuaSeconds(name, code, want))) {
        state.SkipWithError("lua5.4 is not installed, failed or gave a wrong result");
        return;
    }
    double warm = 0;
    for (auto _ : state) {
        const peer::TColdWarm t = LuaSeconds(name, code, want);
        if (!Ok(t)) {
            state.SkipWithError("lua5.4 failed");
            return;
        }
        state.SetIterationTime(t.cold);
        warm += t.warm;
    }
    if (state.iterations() > 0) state.counters["warm_ms"] = warm * 1e3 / double(state.iterations());
}

// ---- Integer loop.

// The compiler's shape of the loop, assembled by hand: labelled as such in the ratios.
void BM_IntLoop_vm(benchmark::State& state)
{
    Program p;
    BuildIntLoop(p, kRounds);
    p.Run();
    if (p.m.Slot(11).I != -2004260032) { // 50000005000000 in 32 bits
        state.SkipWithError("the loop gives a wrong sum");
        return;
    }
    for (auto _ : state) p.Run();
}
BENCHMARK(BM_IntLoop_vm)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);

// A row of ours against Lua: the locals and statements of our function F and the text
// it gives, and Lua's timed code, the expression it gives after and the text that
// must be; then the script's globals and routines before F and Lua's untimed setup
// before its work, and the text F takes as its argument page, when it takes one.
struct TLuaRow {
    std::string locals, body, want;
    std::string luaName, luaBody, luaCheck, luaWant;
    std::string decls = {}, luaSetup = {}, arg = {};
};

TLuaRow IntRow()
{
    return {"i, s",
            "i := 0; s := 0;\r\nWHILE i < " + std::to_string(kRounds) + " DO { i := i + 1; s := s + i };\r\nresult := s;",
            "-2004260032", // 50000005000000 in 32 bits
            "int.lua",
            "local i, s = 0, 0\nwhile i < " + std::to_string(kRounds) + " do i = i + 1; s = s + i end",
            "s",
            "50000005000000"};
}

TLuaRow ForRow()
{
    return {"i, s",
            "s := 0;\r\nFOR i := 1 TO " + std::to_string(kRounds) + " DO s := s + i;\r\nresult := s;",
            "-2004260032",
            "for.lua",
            "local s = 0\nfor i = 1, " + std::to_string(kRounds) + " do s = s + i end",
            "s",
            "50000005000000"};
}

void LuaRow(benchmark::State& state, const TLuaRow& row)
{
    LuaBench(state, row.luaName, row.luaBody, row.luaCheck, row.luaWant, row.luaSetup);
}

void BM_IntLoop_lua(benchmark::State& state) { LuaRow(state, IntRow()); }
BENCHMARK(BM_IntLoop_lua)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2)->Repetitions(5);

void BM_ForLoop_lua(benchmark::State& state) { LuaRow(state, ForRow()); }
BENCHMARK(BM_ForLoop_lua)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2)->Repetitions(5);

// Compiles a script of the row's globals and routines and its function F with the
// locals and the statements given; false, with the error printed, when it does not
// compile.
bool CompileF(TExecManager& m, const TLuaRow& row)
{
    m.Source = "SCRIPT t;\r\n" + row.decls + "FUNCTION F" + (row.arg.empty() ? "" : "(page)") + ": STRING;\r\nVAR " +
               row.locals + ";\r\n{\r\n" + row.body + "\r\n}\r\n{ }.";
    TCompiler compiler;
    try {
        if (m.Compile(compiler)) return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", platform::SjisToUtf8(e.what()).c_str());
    }
    return false;
}

// The arguments F is called with.
std::vector<TValue> ArgsOf(const TLuaRow& row)
{
    if (row.arg.empty()) return {};
    return {StrValue(row.arg)};
}

// Runs F afresh each round; skipped when it does not give want on a first run.
void RunF(benchmark::State& state, TExecManager& m, const TLuaRow& row)
{
    const std::vector<TValue> args = ArgsOf(row);
    m.PrepareRun();
    const std::string got = m.CallFunction("F", args);
    if (got != row.want) {
        std::fprintf(stderr, "%s: ours gives %s, not %s\n", row.luaName.c_str(), got.c_str(), row.want.c_str());
        state.SkipWithError("the script gives a wrong result");
        return;
    }
    for (auto _ : state) {
        m.PrepareRun();
        benchmark::DoNotOptimize(m.CallFunction("F", args));
    }
}

// The same loop compiled from script text, on locals of a function, as a site
// script would write it.
void OursRow(benchmark::State& state, const TLuaRow& row)
{
    TExecManager m;
    if (!CompileF(m, row)) {
        state.SkipWithError("the script does not compile");
        return;
    }
    RunF(state, m, row);
}

void BM_IntScript_vm(benchmark::State& state) { OursRow(state, IntRow()); }
BENCHMARK(BM_IntScript_vm)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);

void BM_ForScript_vm(benchmark::State& state) { OursRow(state, ForRow()); }
BENCHMARK(BM_ForScript_vm)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);

// The loop with other work in its body, as site scripts write it: a product, an
// IF on a remainder, and LENGTH of a local. Ours wraps at 32 bits, Lua does not:
// each side's sum is checked in its own width.
struct BodyRow {
    const char* locals;
    const char* init;    // before the loop, ours
    const char* body;    // after i := i + 1, ours
    const char* luaInit; // before the loop, Lua
    const char* luaBody; // after i = i + 1, Lua
};
constexpr BodyRow kMulRow{"i, s", "", "s := s + i * 3", "", "s = s + i * 3"};
constexpr BodyRow kIfRow{"i, s", "", "IF i MOD 3 = 0 THEN s := s + i ELSE s := s - 1", "",
                         "if i % 3 == 0 then s = s + i else s = s - 1 end"};
constexpr BodyRow kLenRow{"i, s, t", "t := 'abcdef';", "s := s + LENGTH(t)", "local t = 'abcdef'", "s = s + #t"};

// The sum each body leaves after kRounds rounds, in 64 bits.
int64_t BodySum(const BodyRow& row)
{
    int64_t s = 0;
    for (int64_t i = 1; i <= kRounds; ++i) {
        if (&row == &kMulRow) s += i * 3;
        else if (&row == &kIfRow) s += i % 3 == 0 ? i : -1;
        else s += 6;
    }
    return s;
}

std::string Wrapped(int64_t n) { return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(n))); }

TLuaRow LoopRow(const char* luaName, const BodyRow& row)
{
    return {row.locals,
            std::string(row.init) + "i := 0; s := 0;\r\nWHILE i < " + std::to_string(kRounds) + " DO { i := i + 1; " +
                row.body + " };\r\nresult := s;",
            Wrapped(BodySum(row)),
            luaName,
            std::string(row.luaInit) + "\nlocal i, s = 0, 0\nwhile i < " + std::to_string(kRounds) + " do i = i + 1; " +
                row.luaBody + " end",
            "s",
            std::to_string(BodySum(row))};
}
TLuaRow MulRow() { return LoopRow("mul.lua", kMulRow); }
TLuaRow IfRow() { return LoopRow("if.lua", kIfRow); }
TLuaRow LenRow() { return LoopRow("len.lua", kLenRow); }

void BM_MulScript_vm(benchmark::State& state) { OursRow(state, MulRow()); }
BENCHMARK(BM_MulScript_vm)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);
void BM_Mul_lua(benchmark::State& state) { LuaRow(state, MulRow()); }
BENCHMARK(BM_Mul_lua)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2)->Repetitions(5);
void BM_IfScript_vm(benchmark::State& state) { OursRow(state, IfRow()); }
BENCHMARK(BM_IfScript_vm)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);
void BM_If_lua(benchmark::State& state) { LuaRow(state, IfRow()); }
BENCHMARK(BM_If_lua)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2)->Repetitions(5);
void BM_LenScript_vm(benchmark::State& state) { OursRow(state, LenRow()); }
BENCHMARK(BM_LenScript_vm)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);
void BM_Len_lua(benchmark::State& state) { LuaRow(state, LenRow()); }
BENCHMARK(BM_Len_lua)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2)->Repetitions(5);

// A result built row by row, as a site script turns a timetable into text.
constexpr int kRowsSmall = 20'000;
constexpr int kRowsLarge = 200'000;

std::string RowsLength(int rows)
{
    size_t length = 0; // "12:34," the number and CR LF
    for (int i = 1; i <= rows; ++i) length += 6 + std::to_string(i).size() + 2;
    return std::to_string(length);
}

// Ours builds the text row by row; a Lua user puts the rows into a table and joins
// them once.
TLuaRow RowsRow(int rows)
{
    return {"i, r",
            "r := '';\r\nFOR i := 1 TO " + std::to_string(rows) +
                " DO r := r + '12:34' + ',' + i + \"\\n\";\r\nresult := LENGTH(r);",
            RowsLength(rows),
            "rowsconcat.lua",
            "local t = {}\nfor i = 1, " + std::to_string(rows) +
                " do t[#t + 1] = '12:34' .. ',' .. i .. '\\r\\n' end\nlocal r = table.concat(t)",
            "#r",
            RowsLength(rows)};
}

void BM_Rows20k_vm(benchmark::State& state) { OursRow(state, RowsRow(kRowsSmall)); }
BENCHMARK(BM_Rows20k_vm)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
void BM_Rows200k_vm(benchmark::State& state) { OursRow(state, RowsRow(kRowsLarge)); }
BENCHMARK(BM_Rows200k_vm)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);

void BM_Rows200k_luaConcat(benchmark::State& state) { LuaRow(state, RowsRow(kRowsLarge)); }
BENCHMARK(BM_Rows200k_luaConcat)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2)->Repetitions(3);

// The naive form, quadratic in Lua: only at the small size.
void BM_Rows20k_luaNaive(benchmark::State& state)
{
    LuaBench(state, "rows.lua",
             "local r = ''\nfor i = 1, " + std::to_string(kRowsSmall) + " do r = r .. '12:34' .. ',' .. i .. '\\r\\n' end",
             "#r", RowsLength(kRowsSmall));
}
BENCHMARK(BM_Rows20k_luaNaive)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2)->Repetitions(3);

#ifdef BENCH_VM_QT
// The CPU seconds that run takes.
template <typename F>
double CpuSeconds(F run)
{
    timespec a{}, b{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
    run();
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    return static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9;
}

// The loop with the Qt time-sliced pump against the silent one, in pairs on one
// processor so that both see the same machine; the median of the pairs' ratios
// counts.
void BM_PumpCost(benchmark::State& state)
{
    platform::qt::QtUIServices qt;
    Program p;
    BuildIntLoop(p, kRounds);
    platform::UIServices* old = platform::SetUI(&qt);
    p.Run();
    platform::SetUI(old);
    if (p.m.Slot(11).I != -2004260032) {
        state.SkipWithError("the loop gives a wrong sum");
        return;
    }
    peer::TPaired paired;
    for (auto _ : state) {
        paired = peer::RunPaired(
            15,
            [&] {
                old = platform::SetUI(&qt);
                const double t = CpuSeconds([&] { p.Run(); });
                platform::SetUI(old);
                return t;
            },
            [&] { return CpuSeconds([&] { p.Run(); }); });
    }
    state.counters["silent_ms"] = paired.peer * 1e3;
    state.counters["qt_ms"] = paired.ours * 1e3;
    state.counters["qt_ratio"] = paired.ratio;
}
BENCHMARK(BM_PumpCost)->Unit(benchmark::kMillisecond)->Iterations(1);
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
    p.Run();
    if (p.m.Slot(10).S.size() != kConcat) {
        state.SkipWithError("the text has a wrong length");
        return;
    }
    for (auto _ : state) p.Run();
}
BENCHMARK(BM_Concat_vm)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Concat_lua(benchmark::State& state)
{
    LuaBench(state, "concat.lua", "local s = ''\nfor i = 1, " + std::to_string(kConcat) + " do s = s .. 'x' end", "#s",
             std::to_string(kConcat));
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
    auto run = [&] {
        m.PrepareRun();
        m.RunState = TRunState::rsRun;
        MakeStrValue(m.Slot(12), TRefText(page));
        m.Execute();
    };
    run();
    if (m.A.S.view().find("<br>") != std::string_view::npos || m.A.S.size() >= page.size()) {
        state.SkipWithError("REPLACE left a <br>");
        return;
    }
    for (auto _ : state) run();
}
BENCHMARK(BM_Replace_vm)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Replace_lua(benchmark::State& state)
{
    const std::string setup = "local line = '東京駅 発車時刻 <br>表示ソ 12:34<br>\\r\\n'\n"
                              "local t = {} local n = 0\n"
                              "while n < 1048576 do t[#t+1] = line n = n + #line end\n"
                              "local s = table.concat(t)";
    LuaBench(state, "replace.lua", "local r = s:gsub('<br>', '\\n')", "(r:find('<br>', 1, true) and 'left' or 'none')",
             "none", setup);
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
    auto run = [&] {
        m.PrepareRun();
        m.RunState = TRunState::rsRun;
        MakeStrValue(m.Slot(12), TRefText(text));
        m.Execute();
    };
    run();
    if (m.A.S.view().find("station77") == std::string_view::npos || m.A.S.view().find("other") != std::string_view::npos) {
        state.SkipWithError("TEXTGREP gives the wrong lines");
        return;
    }
    for (auto _ : state) run();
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
             "#out", std::to_string(kGrepLines / 10), setup);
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
    auto run = [&] {
        m.PrepareRun();
        m.RunState = TRunState::rsRun;
        MakeStrValue(m.Slot(12), TRefText(page));
        m.Execute();
    };
    run();
    if (m.IY != kPageLines) {
        state.SkipWithError("FOREACH counts the wrong number of lines");
        return;
    }
    for (auto _ : state) run();
}
BENCHMARK(BM_Foreach_vm)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Foreach_lua(benchmark::State& state)
{
    const std::string setup = "local t = {}\nfor i = 0, " + std::to_string(kPageLines - 1) +
                              " do t[#t+1] = '<tr><td>' .. i .. '</td></tr>\\r\\n' end\nlocal s = table.concat(t)";
    LuaBench(state, "foreach.lua",
             "local lines = {}\nfor line in s:gmatch('[^\\r\\n]+') do lines[#lines+1] = line end\n"
             "local n = 0\nfor _, v in ipairs(lines) do local x = v n = n + 1 end",
             "n", std::to_string(kPageLines), setup);
}
BENCHMARK(BM_Foreach_lua)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// ---- Calls, recursion, arithmetic, text compares and links, each in the shape the
// goals name and in other forms site scripts write, so that a speed-up shows in all
// of them and not in one shape only. Ours wraps at 32 bits; Lua gives its number in
// 32 bits too (wrap), so the two texts must be equal.

constexpr int kCalls = 1'000'000;
constexpr int kFib = 25;
constexpr int kSteps = 3'000'000;    // rounds of the arithmetic loops
constexpr int kCompares = 2'000'000; // rounds of the text compares

// A Lua string literal of bytes (Shift-JIS among them), every byte above 127 escaped.
std::string LuaBytes(std::string_view text)
{
    std::string out = "'";
    char hex[8];
    for (const unsigned char c : text) {
        if (c >= 0x80 || c == '\\' || c == '\'') {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "'";
}

// A row whose script text, written in UTF-8 here, is given to ours in Shift-JIS.
TLuaRow Sjis(TLuaRow row)
{
    row.decls = platform::SJ(row.decls);
    row.body = platform::SJ(row.body);
    return row;
}

std::string N(int64_t n) { return std::to_string(n); }

// The sum of term(i), wrapping at 64 bits as Lua's integers do.
int64_t SumOf(int64_t from, int64_t to, int64_t (*term)(int64_t))
{
    uint64_t s = 0;
    for (int64_t i = from; i <= to; ++i) s += static_cast<uint64_t>(term(i));
    return static_cast<int64_t>(s);
}

// s := s + G(i), G a one-line function.
TLuaRow CallRow()
{
    const std::string want = Wrapped(SumOf(1, kCalls, [](int64_t i) { return i * 2 + 1; }));
    TLuaRow r{"i, s",
              "s := 0;\r\nFOR i := 1 TO " + N(kCalls) + " DO s := s + G(i);\r\nresult := s;",
              want,
              "call.lua",
              "local s = 0\nfor i = 1, " + N(kCalls) + " do s = s + G(i) end",
              "wrap(s)",
              want};
    r.decls = "FUNCTION G(x): INTEGER;\r\n{\r\n  result := x * 2 + 1;\r\n}\r\n";
    r.luaSetup = "local function G(x) return x * 2 + 1 end";
    return r;
}

// A function of two arguments whose result feeds its next call.
TLuaRow Call2Row()
{
    const std::string want = Wrapped(SumOf(1, kCalls, [](int64_t i) { return i * 3; }));
    TLuaRow r{"i, s",
              "s := 0; i := 0;\r\nWHILE i < " + N(kCalls) + " DO { i := i + 1; s := Mix(s, i) };\r\nresult := s;",
              want,
              "call2.lua",
              "local s, i = 0, 0\nwhile i < " + N(kCalls) + " do i = i + 1; s = mix(s, i) end",
              "wrap(s)",
              want};
    r.decls = "FUNCTION Mix(a, b): INTEGER;\r\n{\r\n  result := a + b * 3;\r\n}\r\n";
    r.luaSetup = "local function mix(a, b) return a + b * 3 end";
    return r;
}

// A procedure that leaves its result in a global, as scripts return a second value.
TLuaRow ProcRow()
{
    const std::string want = Wrapped(SumOf(1, kCalls, [](int64_t i) { return i + i % 3; }));
    TLuaRow r{"i",
              "total := 0;\r\nFOR i := 1 TO " + N(kCalls) + " DO Add(i, i MOD 3);\r\nresult := total;",
              want,
              "proc.lua",
              "total = 0\nfor i = 1, " + N(kCalls) + " do add(i, i % 3) end",
              "wrap(total)",
              want};
    r.decls = "VAR total;\r\nPROCEDURE Add(x, y);\r\n{\r\n  total := total + x + y;\r\n}\r\n";
    r.luaSetup = "local total = 0\nlocal function add(x, y) total = total + x + y end";
    return r;
}

int64_t Fib(int64_t n) { return n < 2 ? n : Fib(n - 1) + Fib(n - 2); }

// Naive Fibonacci.
TLuaRow FibRow()
{
    const std::string want = N(Fib(kFib));
    TLuaRow r{"s", "s := Fib(" + N(kFib) + ");\r\nresult := s;", want, "fib.lua", "local s = fib(" + N(kFib) + ")",
              "s", want};
    r.decls = "FUNCTION Fib(n): INTEGER;\r\n{\r\n  IF n < 2 THEN result := n ELSE result := Fib(n - 1) + Fib(n - 2);\r\n}\r\n";
    r.luaSetup = "local function fib(n)\n  if n < 2 then return n else return fib(n - 1) + fib(n - 2) end\nend";
    return r;
}

int64_t Tak(int64_t x, int64_t y, int64_t z) { return y < x ? Tak(Tak(x - 1, y, z), Tak(y - 1, z, x), Tak(z - 1, x, y)) : z; }

// Takeuchi's function: three arguments, calls as arguments.
TLuaRow TakRow()
{
    const std::string want = N(Tak(18, 12, 6));
    TLuaRow r{"s", "s := Tak(18, 12, 6);\r\nresult := s;", want, "tak.lua", "local s = tak(18, 12, 6)", "s", want};
    r.decls = "FUNCTION Tak(x, y, z): INTEGER;\r\n{\r\n"
              "  IF y < x THEN result := Tak(Tak(x - 1, y, z), Tak(y - 1, z, x), Tak(z - 1, x, y))\r\n"
              "  ELSE result := z;\r\n}\r\n";
    r.luaSetup = "local function tak(x, y, z)\n  if y < x then return tak(tak(x - 1, y, z), tak(y - 1, z, x), "
                 "tak(z - 1, x, y)) else return z end\nend";
    return r;
}

// s := s + i * i.
TLuaRow SquareRow()
{
    const std::string want = Wrapped(SumOf(1, kSteps, [](int64_t i) { return i * i; }));
    return {"i, s",
            "s := 0;\r\nFOR i := 1 TO " + N(kSteps) + " DO s := s + i * i;\r\nresult := s;",
            want,
            "square.lua",
            "local s = 0\nfor i = 1, " + N(kSteps) + " do s = s + i * i end",
            "wrap(s)",
            want};
}

// A product of two variables less a quotient, in a WHILE loop.
TLuaRow ProductRow()
{
    const std::string want = Wrapped(SumOf(1, kSteps, [](int64_t i) { return i * (i + 3) - i / 3; }));
    return {"i, j, s",
            "i := 0; s := 0;\r\nWHILE i < " + N(kSteps) + " DO { i := i + 1; j := i + 3; s := s + i * j - i DIV 3 };\r\n"
            "result := s;",
            want,
            "product.lua",
            "local i, j, s = 0, 0, 0\nwhile i < " + N(kSteps) + " do i = i + 1; j = i + 3; s = s + i * j - i // 3 end",
            "wrap(s)",
            want};
}

// s := s + i MOD 7.
TLuaRow ModRow()
{
    const std::string want = Wrapped(SumOf(1, kSteps, [](int64_t i) { return i % 7; }));
    return {"i, s",
            "s := 0;\r\nFOR i := 1 TO " + N(kSteps) + " DO s := s + i MOD 7;\r\nresult := s;",
            want,
            "mod.lua",
            "local s = 0\nfor i = 1, " + N(kSteps) + " do s = s + i % 7 end",
            "wrap(s)",
            want};
}

// A remainder tested against an IN list of numbers and a range.
TLuaRow InListRow()
{
    const std::string want = Wrapped(SumOf(1, kSteps, [](int64_t i) {
        const int64_t r = i % 10;
        return int64_t(r == 1 || (r >= 3 && r <= 5) || r == 8 ? i : 0);
    }));
    return {"i, s",
            "s := 0;\r\nFOR i := 1 TO " + N(kSteps) + " DO IF i MOD 10 IN [1, 3..5, 8] THEN s := s + i;\r\nresult := s;",
            want,
            "inlist.lua",
            "local s = 0\nfor i = 1, " + N(kSteps) +
                " do local r = i % 10 if r == 1 or (r >= 3 and r <= 5) or r == 8 then s = s + i end end",
            "wrap(s)",
            want};
}

// An element of a global array, indexed by the loop.
TLuaRow ArrayRow()
{
    const std::string want = Wrapped(SumOf(1, kSteps, [](int64_t i) { return (i % 10) * 3 + 1; }));
    TLuaRow r{"i, s",
              "FOR i := 0 TO 9 DO k[i] := i * 3 + 1;\r\ns := 0;\r\nFOR i := 1 TO " + N(kSteps) +
                  " DO s := s + k[i MOD 10];\r\nresult := s;",
              want,
              "array.lua",
              "for i = 1, 10 do k[i] = (i - 1) * 3 + 1 end\nlocal s = 0\nfor i = 1, " + N(kSteps) +
                  " do s = s + k[i % 10 + 1] end",
              "wrap(s)",
              want};
    r.decls = "VAR k[10];\r\n";
    r.luaSetup = "local k = {}";
    return r;
}

// A remainder of a sum with a product in it.
TLuaRow ModSumRow()
{
    const std::string want = Wrapped(SumOf(1, kSteps, [](int64_t i) { return (i * 3 + 5) % 11; }));
    return {"i, j, s",
            "s := 0; j := 5;\r\nFOR i := 1 TO " + N(kSteps) + " DO s := s + (i * 3 + j) MOD 11;\r\nresult := s;",
            want,
            "modsum.lua",
            "local s, j = 0, 5\nfor i = 1, " + N(kSteps) + " do s = s + (i * 3 + j) % 11 end",
            "wrap(s)",
            want};
}

// A product of a sum and a difference, stored and added up.
TLuaRow SquaresRow()
{
    const std::string want = Wrapped(SumOf(1, kSteps, [](int64_t i) { return (7 + i) * (7 - i); }));
    return {"i, a, b, x, s",
            "s := 0; a := 7;\r\nFOR i := 1 TO " + N(kSteps) +
                " DO { b := i; x := (a + b) * (a - b); s := s + x };\r\nresult := s;",
            want,
            "squares.lua",
            "local s, a, b, x = 0, 7, 0, 0\nfor i = 1, " + N(kSteps) + " do b = i; x = (a + b) * (a - b); s = s + x end",
            "wrap(s)",
            want};
}

// IF and ELSE on a remainder, a quotient on one side.
TLuaRow IfElseRow()
{
    const std::string want = Wrapped(SumOf(1, kSteps, [](int64_t i) { return i % 3 == 0 ? int64_t(1) : -(i / 2); }));
    return {"i, s",
            "s := 0;\r\nFOR i := 1 TO " + N(kSteps) +
                " DO IF i MOD 3 = 0 THEN s := s + 1 ELSE s := s - i DIV 2;\r\nresult := s;",
            want,
            "ifelse.lua",
            "local s = 0\nfor i = 1, " + N(kSteps) + " do if i % 3 == 0 then s = s + 1 else s = s - i // 2 end end",
            "wrap(s)",
            want};
}

// IF a = b and IF t < u on texts: a station's name, made at run time, and two times.
TLuaRow TextCompareRow()
{
    const std::string want = N(int64_t(kCompares) * 3);
    TLuaRow r{"i, s, a, b, t, u",
              "a := '中央通'; b := '中央' + '通'; t := '05:12'; u := '23:40'; s := 0;\r\n"
              "FOR i := 1 TO " + N(kCompares) + " DO { IF a = b THEN s := s + 1; IF t < u THEN s := s + 2 };\r\n"
              "result := s;",
              want,
              "textcmp.lua",
              "local a, b, t, u, s = " + LuaBytes(platform::SJ("中央通")) + ", " + LuaBytes(platform::SJ("中央")) + " .. " +
                  LuaBytes(platform::SJ("通")) + ", '05:12', '23:40', 0\nfor i = 1, " + N(kCompares) +
                  " do if a == b then s = s + 1 end if t < u then s = s + 2 end end",
              "s",
              want};
    return Sjis(r);
}

// A train's kind t out of an array of four texts, tested by `test` in each round; the
// four kinds add up to `perFour`.
TLuaRow OverKinds(const std::string& test, const std::string& luaTest, const std::string& luaName, int64_t perFour)
{
    const std::string want = N(int64_t(kCompares) / 4 * perFour);
    TLuaRow r{"i, s, t",
              "kinds[0] := 'local'; kinds[1] := 'rapid'; kinds[2] := 'express'; kinds[3] := 'limited'; s := 0;\r\n"
              "FOR i := 1 TO " + N(kCompares) + " DO { t := kinds[i MOD 4]; " + test + " };\r\nresult := s;",
              want,
              luaName,
              "local s = 0\nfor i = 1, " + N(kCompares) + " do local t = kinds[i % 4] " + luaTest + " end",
              "s",
              want};
    r.decls = "VAR kinds[4];\r\n";
    r.luaSetup = "local kinds = {[0] = 'local', 'rapid', 'express', 'limited'}";
    return r;
}

// A train's kind told apart by CASE.
TLuaRow CaseTextRow()
{
    return OverKinds("CASE t OF 'local': s := s + 1; 'rapid', 'express': s := s + 2; ELSE s := s + 3 END",
                     "if t == 'local' then s = s + 1 elseif t == 'rapid' or t == 'express' then s = s + 2 "
                     "else s = s + 3 end",
                     "casetext.lua", 8);
}

// Two text tests joined by OR on a train's kind.
TLuaRow TextOrRow()
{
    return OverKinds("IF (t = 'local') OR (t = 'rapid') THEN s := s + 1 ELSE s := s + 3",
                     "if t == 'local' or t == 'rapid' then s = s + 1 else s = s + 3 end", "textor.lua", 8);
}

// A number test and a text test in one condition.
TLuaRow TextAndRow()
{
    const std::string want = Wrapped(SumOf(1, kCompares, [](int64_t i) { return i % 3 == 0 ? i : int64_t(-1); }));
    return {"i, s, t",
            "t := '05:12'; s := 0;\r\nFOR i := 1 TO " + N(kCompares) +
                " DO IF (i MOD 3 = 0) AND (t <> '') THEN s := s + i ELSE s := s - 1;\r\nresult := s;",
            want,
            "textand.lua",
            "local t, s = '05:12', 0\nfor i = 1, " + N(kCompares) +
                " do if i % 3 == 0 and t ~= '' then s = s + i else s = s - 1 end end",
            "wrap(s)",
            want};
}

// Departure times out of an array, counted from noon and against the last one.
TLuaRow TimesRow()
{
    const std::string want = N(int64_t(kCompares) / 4 * 9);
    TLuaRow r{"i, s, w, last",
              "times[0] := '05:12'; times[1] := '12:00'; times[2] := '18:45'; times[3] := '23:40';\r\n"
              "last := '23:40'; s := 0;\r\n"
              "FOR i := 1 TO " + N(kCompares) + " DO {\r\n  w := times[i MOD 4];\r\n"
              "  IF w >= '12:00' THEN s := s + 1;\r\n  IF w <> last THEN s := s + 2;\r\n};\r\nresult := s;",
              want,
              "times.lua",
              "local last, s = '23:40', 0\nfor i = 1, " + N(kCompares) +
                  " do\n  local w = times[i % 4 + 1]\n  if w >= '12:00' then s = s + 1 end\n"
                  "  if w ~= last then s = s + 2 end\nend",
              "s",
              want};
    r.decls = "VAR times[4];\r\n";
    r.luaSetup = "local times = {'05:12', '12:00', '18:45', '23:40'}";
    return r;
}

// A station list page of a timetable site, about 1 MB of Shift-JIS: a row a station
// with its number, its link, its lines and the first trains.
const std::string& LinksPage()
{
    static const std::string page = [] {
        const char* const names[] = {"中央通", "高原", "港町", "新宿三丁目", "駅前", "市役所前", "東高原", "みなと公園",
                                     "北中央", "表示ソ台", "府中本町", "大学前"};
        std::string p = platform::SJ("<html><head><title>みなと本線 駅一覧</title></head><body>\r\n"
                                     "<h1>みなと本線</h1>\r\n<table class=\"eki\">\r\n");
        char buf[1024];
        for (int i = 0; p.size() < (1u << 20); ++i) {
            std::snprintf(buf, sizeof buf,
                          "<tr><td class=\"no\">%d</td><td class=\"eki\"><a href=\"/tt/minato/%05d-%d.htm\">%s</a></td>"
                          "<td class=\"rosen\">みなと本線・高原線</td><td class=\"jikoku\">5:%02d 5:%02d 6:%02d 6:%02d "
                          "7:%02d</td><td class=\"bikou\">各駅停車</td></tr>\r\n",
                          i, i, i % 2, names[i % 12], i % 60, (i + 17) % 60, (i + 5) % 60, (i + 40) % 60, (i + 9) % 60);
            p += platform::SJ(buf);
        }
        return p + "</table>\r\n</body></html>\r\n";
    }();
    return page;
}

// The number of links of the page and the bytes of their addresses and names.
std::string LinksWant()
{
    const std::string_view page = LinksPage();
    int64_t n = 0, bytes = 0;
    for (size_t at = page.find("<a href=\""); at != std::string_view::npos; at = page.find("<a href=\"", at)) {
        const size_t q = page.find("\">", at + 9), c = page.find("</a>", q + 2);
        bytes += int64_t(q - (at + 9)) + int64_t(c - (q + 2));
        ++n;
        at = c + 4;
    }
    return N(n) + "," + N(bytes);
}

// Lua's page, read untimed, and its text functions as locals.
std::string LinksLuaSetup()
{
    return "local f = assert(io.open([[" + LuaPath("links.html", LinksPage()) +
           "]], 'rb'))\nlocal page = f:read('a')\nf:close()\nlocal find, sub, gmatch = string.find, string.sub, string.gmatch";
}

TLuaRow WithLinksPage(TLuaRow r, const char* luaName)
{
    r.want = LinksWant();
    r.luaName = luaName;
    r.luaSetup = LinksLuaSetup() + "\n" + r.luaSetup;
    r.luaCheck = "n .. ',' .. len";
    r.luaWant = r.want;
    r.arg = LinksPage();
    return r;
}

// Lua's linear form, the peer of the list loops of ours: string.find from a
// position in the page and string.sub of the address and the name.
TLuaRow LinksFindLua(TLuaRow r, const char* luaName)
{
    r.luaBody = "local n, len, at = 0, 0, 1\n"
                "while true do\n"
                "  local s, e = find(page, '<a href=\"', at, true)\n"
                "  if not s then break end\n"
                "  local q = find(page, '\">', e + 1, true)\n"
                "  local url = sub(page, e + 1, q - 1)\n"
                "  local c = find(page, '</a>', q + 2, true)\n"
                "  local name = sub(page, q + 2, c - 1)\n"
                "  n = n + 1; len = len + #url + #name\n"
                "  at = c + 4\n"
                "end";
    return WithLinksPage(r, luaName);
}

// The links as a site script pulls pieces out of a page: FOREACH over the pieces
// of @SPLIT at each link's start, the address and the name cut out of the short
// piece with TEXTPOS and SUBSTR. The first piece is the page before the first link.
TLuaRow LinksEachRow()
{
    TLuaRow r;
    r.locals = "piece, q, c, url, name, n, len";
    r.body = "n := 0; len := 0;\r\n"
             "FOREACH piece IN @SPLIT['<a href=\"', page] DO {\r\n"
             "  IF $% = 1 THEN NEXT;\r\n"
             "  q := TEXTPOS('\">', piece);\r\n"
             "  url := SUBSTR(piece, 1, q - 1);\r\n"
             "  c := TEXTPOS('</a>', piece);\r\n"
             "  name := SUBSTR(piece, q + 2, c - q - 2);\r\n"
             "  n := n + 1; len := len + LENGTH(url) + LENGTH(name);\r\n"
             "};\r\n"
             "result := n + ',' + len;";
    return LinksFindLua(r, "links_find.lua");
}

// The same with a record template: FOREACH over @CLIP, which fills the template's
// fields link and title record by record; the last record, the page after the
// last link, is empty.
TLuaRow LinksClipRow()
{
    TLuaRow r;
    r.decls = "リンク[]:-\r\n<a href=\"${link}\">${title}</a>\r\n-::\r\n";
    r.locals = "rec, n, len";
    r.body = "n := 0; len := 0;\r\n"
             "FOREACH rec IN @CLIP[リンク, page] DO {\r\n"
             "  IF link = '' THEN NEXT;\r\n"
             "  n := n + 1; len := len + LENGTH(link) + LENGTH(title);\r\n"
             "};\r\n"
             "result := n + ',' + len;";
    return LinksFindLua(Sjis(r), "links_find.lua");
}

// The same with patterns: FOREACH over @WRAPSTR, each piece a link from its start
// to its end mark, the address and the name cut out of it with WRAPSTR; Lua takes
// both with string.gmatch and a pattern.
TLuaRow LinksWrapRow()
{
    TLuaRow r;
    r.locals = "piece, url, name, n, len";
    r.body = "n := 0; len := 0;\r\n"
             "FOREACH piece IN @WRAPSTR['<a href=\"', '</a>', page] DO {\r\n"
             "  url := WRAPSTR(piece, '<a href=\"', '\">');\r\n"
             "  name := WRAPSTR(piece, '\">', '</a>');\r\n"
             "  n := n + 1; len := len + LENGTH(url) + LENGTH(name);\r\n"
             "};\r\n"
             "result := n + ',' + len;";
    r.luaBody = "local n, len = 0, 0\n"
                "for url, name in gmatch(page, '<a href=\"(.-)\">(.-)</a>') do\n"
                "  n = n + 1; len = len + #url + #name\n"
                "end";
    return WithLinksPage(r, "links_gmatch.lua");
}

// The links pulled with TEXTPOS and SUBSTR, the rest of the page cut after each;
// Lua cuts its rest with string.sub the same way.
TLuaRow LinksRow()
{
    TLuaRow r;
    r.locals = "p, q, rest, url, name, n, len";
    r.body = "rest := page; n := 0; len := 0;\r\n"
             "p := TEXTPOS('<a href=\"', rest);\r\n"
             "WHILE p > 0 DO {\r\n"
             "  rest := SUBSTR(rest, p + 9, LENGTH(rest));\r\n"
             "  q := TEXTPOS('\">', rest);\r\n"
             "  url := SUBSTR(rest, 1, q - 1);\r\n"
             "  rest := SUBSTR(rest, q + 2, LENGTH(rest));\r\n"
             "  q := TEXTPOS('</a>', rest);\r\n"
             "  name := SUBSTR(rest, 1, q - 1);\r\n"
             "  n := n + 1; len := len + LENGTH(url) + LENGTH(name);\r\n"
             "  p := TEXTPOS('<a href=\"', rest);\r\n"
             "};\r\n"
             "result := n + ',' + len;";
    r.luaBody = "local rest, n, len = page, 0, 0\n"
                "local p = find(rest, '<a href=\"', 1, true)\n"
                "while p do\n"
                "  rest = sub(rest, p + 9)\n"
                "  local q = find(rest, '\">', 1, true)\n"
                "  local url = sub(rest, 1, q - 1)\n"
                "  rest = sub(rest, q + 2)\n"
                "  q = find(rest, '</a>', 1, true)\n"
                "  local name = sub(rest, 1, q - 1)\n"
                "  n = n + 1; len = len + #url + #name\n"
                "  p = find(rest, '<a href=\"', 1, true)\n"
                "end";
    return WithLinksPage(r, "links_cut.lua");
}

// The same links pulled with SPLIT, the page's rest its last variable; Lua splits
// with a function of its own that gives the text before and the text after.
TLuaRow LinksSplitRow()
{
    TLuaRow r;
    r.locals = "rest, before, url, name, n, len";
    r.body = "n := 0; len := 0;\r\n"
             "SPLIT('<a href=\"', page, before, rest);\r\n"
             "WHILE rest <> '' DO {\r\n"
             "  SPLIT('\">', rest, url, rest);\r\n"
             "  SPLIT('</a>', rest, name, rest);\r\n"
             "  n := n + 1; len := len + LENGTH(url) + LENGTH(name);\r\n"
             "  SPLIT('<a href=\"', rest, before, rest);\r\n"
             "};\r\n"
             "result := n + ',' + len;";
    r.luaSetup = "local function split(d, s)\n"
                 "  local p, e = find(s, d, 1, true)\n"
                 "  if not p then return s, '' end\n"
                 "  return sub(s, 1, p - 1), sub(s, e + 1)\n"
                 "end\n";
    r.luaBody = "local n, len, before, rest = 0, 0, split('<a href=\"', page)\n"
                "while rest ~= '' do\n"
                "  local url, name\n"
                "  url, rest = split('\">', rest)\n"
                "  name, rest = split('</a>', rest)\n"
                "  n = n + 1; len = len + #url + #name\n"
                "  before, rest = split('<a href=\"', rest)\n"
                "end";
    return WithLinksPage(r, "links_split.lua");
}

// The rows above, registered by name at start: BM_<key>_vm and BM_<key>_lua.
struct TNamedRow {
    const char* label;
    const char* key;
    TLuaRow (*row)();
};
const TNamedRow kRows[] = {
    {"s := s + G(i)", "Call", CallRow},
    {"s := Mix(s, i), two arguments", "Call2", Call2Row},
    {"PROCEDURE into a global", "Proc", ProcRow},
    {"fib(25)", "Fib", FibRow},
    {"Tak(18, 12, 6)", "Tak", TakRow},
    {"s := s + i * i", "Square", SquareRow},
    {"s := s + i * j - i DIV 3", "Product", ProductRow},
    {"s := s + i MOD 7", "Mod", ModRow},
    {"i MOD 10 IN [1, 3..5, 8]", "InList", InListRow},
    {"s := s + k[i MOD 10]", "Array", ArrayRow},
    {"s := s + (i * 3 + j) MOD 11", "ModSum", ModSumRow},
    {"x := (a + b) * (a - b)", "Squares", SquaresRow},
    {"IF i MOD 3 = 0 ... ELSE", "IfElse", IfElseRow},
    {"IF a = b, IF t < u on texts", "TextCompare", TextCompareRow},
    {"CASE on a text from an array", "CaseText", CaseTextRow},
    {"IF (t = 'local') OR (t = 'rapid')", "TextOr", TextOrRow},
    {"IF (i MOD 3 = 0) AND (t <> '')", "TextAnd", TextAndRow},
    {"times from an array, >= and <>", "Times", TimesRow},
    {"links, FOREACH @SPLIT vs find", "LinksEach", LinksEachRow},
    {"links, FOREACH @CLIP vs find", "LinksClip", LinksClipRow},
    {"links, @WRAPSTR vs gmatch", "LinksWrap", LinksWrapRow},
    {"links, rest cut, TEXTPOS/SUBSTR", "LinksCut", LinksRow},
    {"links, rest cut, SPLIT", "LinksSplit", LinksSplitRow},
};

void RegisterRows()
{
    for (const TNamedRow& r : kRows) {
        benchmark::RegisterBenchmark((std::string("BM_") + r.key + "_vm").c_str(),
                                     [&r](benchmark::State& state) { OursRow(state, r.row()); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2)
            ->Repetitions(3);
        benchmark::RegisterBenchmark((std::string("BM_") + r.key + "_lua").c_str(),
                                     [&r](benchmark::State& state) { LuaRow(state, r.row()); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(2)
            ->Repetitions(3);
    }
}

// Collects each run's time per iteration and prints the ratios at the end.
// This thread's CPU seconds.
double ThreadSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

constexpr int kPairs = 9;

// Ours and Lua timed in pairs on a row, against Lua's warm run and its cold one;
// nullopt when ours does not compile or gives another result.
std::optional<peer::TPairedColdWarm> PairedWithLua(const TLuaRow& row)
{
    TExecManager m;
    if (!CompileF(m, row)) return std::nullopt;
    const std::vector<TValue> args = ArgsOf(row);
    m.PrepareRun();
    if (m.CallFunction("F", args) != row.want) return std::nullopt;
    const std::string code = LuaCode(row.luaBody, row.luaCheck, row.luaSetup);
    return peer::RunPairedColdWarm(
        kPairs,
        [&] {
            const double t0 = ThreadSeconds();
            m.PrepareRun();
            benchmark::DoNotOptimize(m.CallFunction("F", args));
            return ThreadSeconds() - t0;
        },
        [&] { return LuaSeconds(row.luaName, code, row.luaWant); });
}

class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    std::map<std::string, double> warm;     // Lua's warm runs, fastest repetition
    std::map<std::string, double> counters; // by name: the pump's benchmark gives its times so
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0 && r.run_type == Run::RT_Iteration) {
                for (const auto& [name, counter] : r.counters) counters[name] = counter.value;
                // Lua's own os.clock is CPU time; ours is compared by CPU time too.
                // Of several repetitions the fastest counts: the machine is shared.
                const std::string name = r.benchmark_name().substr(0, r.benchmark_name().find('/'));
                const double t =
                    r.benchmark_name().find("manual_time") != std::string::npos ? r.GetAdjustedRealTime()
                                                                          : r.GetAdjustedCPUTime();
                if (!ms.count(name) || t < ms[name]) ms[name] = t;
                if (const auto w = r.counters.find("warm_ms"); w != r.counters.end())
                    if (!warm.count(name) || w->second.value < warm[name]) warm[name] = w->second.value;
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
    RegisterRows();
    Collector rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    auto get = [&](const std::string& n) { return rep.ms.count(n) ? rep.ms[n] : 0.0; };
    auto warm = [&](const std::string& n) { return rep.warm.count(n) ? rep.warm[n] : 0.0; };
    std::printf("\nratios, ours / lua5.4 cold (a fresh process) and warm (its second run), CPU time, fastest "
                "repetition of each row alone:\n");
    struct Pair {
        std::string label, ours, lua;
    };
    std::vector<Pair> pairs = {
        {"compiled WHILE loop", "BM_IntScript_vm", "BM_IntLoop_lua"},
        {"compiled FOR loop", "BM_ForScript_vm", "BM_ForLoop_lua"},
        {"hand-assembled WHILE loop", "BM_IntLoop_vm", "BM_IntLoop_lua"},
        {"WHILE loop with a multiply", "BM_MulScript_vm", "BM_Mul_lua"},
        {"WHILE loop with an IF", "BM_IfScript_vm", "BM_If_lua"},
        {"WHILE loop with LENGTH()", "BM_LenScript_vm", "BM_Len_lua"},
        {"200,000 rows vs table.concat", "BM_Rows200k_vm", "BM_Rows200k_luaConcat"},
        {"20,000 rows vs naive ..", "BM_Rows20k_vm", "BM_Rows20k_luaNaive"},
        {"s := s + 'x'", "BM_Concat_vm", "BM_Concat_lua"},
        {"REPLACE 1 MB", "BM_Replace_vm", "BM_Replace_lua"},
        {"TEXTGREP", "BM_Grep_vm", "BM_Grep_lua"},
        {"FOREACH lines", "BM_Foreach_vm", "BM_Foreach_lua"},
    };
    for (const TNamedRow& r : kRows)
        pairs.push_back({r.label, std::string("BM_") + r.key + "_vm", std::string("BM_") + r.key + "_lua"});
    std::printf("  %-32s %9s %9s %9s %7s %7s\n", "", "ours ms", "cold ms", "warm ms", "/cold", "/warm");
    for (const Pair& p : pairs) {
        const double ours = get(p.ours), lua = get(p.lua), hot = warm(p.lua);
        if (ours <= 0 || lua <= 0) continue;
        std::printf("  %-32s %9.2f %9.2f %9.2f %7.2f %7.2f\n", p.label.c_str(), ours, lua, hot, ours / lua,
                    hot > 0 ? ours / hot : 0.0);
    }
    // The goals, from ours and Lua timed in pairs (rows whose ours ran).
    struct Goal {
        std::string label, ours;
        TLuaRow (*row)();
        double goal;
    };
    std::vector<Goal> goals = {
        {"compiled WHILE loop", "BM_IntScript_vm", IntRow, 1.0},
        {"compiled FOR loop", "BM_ForScript_vm", ForRow, 1.0},
        {"WHILE loop with a multiply", "BM_MulScript_vm", MulRow, 1.0},
        {"WHILE loop with an IF", "BM_IfScript_vm", IfRow, 1.0},
        {"WHILE loop with LENGTH()", "BM_LenScript_vm", LenRow, 1.0},
        {"200,000 rows vs table.concat", "BM_Rows200k_vm", [] { return RowsRow(kRowsLarge); }, 0.5},
    };
    for (const TNamedRow& r : kRows) goals.push_back({r.label, std::string("BM_") + r.key + "_vm", r.row, 1.0});
    std::printf("\nthe goals against warm lua5.4 (its second run in one process), ours and lua5.4 in %d pairs of one "
                "run each on one processor, CPU ms (medians); cold: the first run in the same process:\n",
                kPairs);
    std::printf("  %-32s %9s %9s %9s %7s %7s\n", "", "ours ms", "warm ms", "cold ms", "/warm", "/cold");
    for (const Goal& g : goals) {
        if (get(g.ours) <= 0) {
            std::printf("  %-32s (goal at most %.1fx warm Lua: not measured)\n", g.label.c_str(), g.goal);
            continue;
        }
        const std::optional<peer::TPairedColdWarm> p = PairedWithLua(g.row());
        if (!p || !p->warm.ok) {
            std::printf("  %-32s ours or lua5.4 failed (goal at most %.1fx warm Lua: not measured)\n",
                        g.label.c_str(), g.goal);
            continue;
        }
        std::printf("  %-32s %9.2f %9.2f %9.2f %7.2f %7.2f  (goal at most %.1fx warm Lua: %s)\n", g.label.c_str(),
                    p->warm.ours * 1e3, p->warm.peer * 1e3, p->cold.peer * 1e3, p->warm.ratio, p->cold.ratio, g.goal,
                    p->warm.ratio <= g.goal ? "met" : "not met");
    }
    // Linear: the two sizes in pairs too.
    if (get("BM_Rows20k_vm") > 0 && get("BM_Rows200k_vm") > 0) {
        const TLuaRow smallRow = RowsRow(kRowsSmall), largeRow = RowsRow(kRowsLarge);
        TExecManager small, large;
        if (CompileF(small, smallRow) && CompileF(large, largeRow)) {
            auto timed = [](TExecManager& m) {
                const double t0 = ThreadSeconds();
                m.PrepareRun();
                benchmark::DoNotOptimize(m.CallFunction("F", {}));
                return ThreadSeconds() - t0;
            };
            const peer::TPaired p = peer::RunPaired(
                kPairs, [&] { return timed(large); }, [&] { return timed(small); });
            const double growth = p.ratio / (double(kRowsLarge) / kRowsSmall);
            std::printf("rows, in pairs: %.1f ns a row at 20,000, %.1f ns at 200,000: %.2fx a row (linear: at most "
                        "1.5, %s)\n",
                        p.peer * 1e9 / kRowsSmall, p.ours * 1e9 / kRowsLarge, growth, growth <= 1.5 ? "met" : "not met");
        }
    }
    const double plain = rep.counters["silent_ms"], pumped = rep.counters["qt_ms"], ratio = rep.counters["qt_ratio"];
    if (plain > 0 && pumped > 0 && ratio > 0) {
        const double over = (ratio - 1) * 100;
        std::printf("time-sliced pump, in pairs: %.2f ms vs %.2f ms without: %+.1f%% (goal under 10%%: %s)\n", pumped, plain, over,
                    over < 10 ? "met" : "not met");
    }
    benchmark::Shutdown();
    return 0;
}
