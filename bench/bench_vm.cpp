// Benchmark: the virtual machine side by side with the same work in lua5.4, timed
// inside Lua with os.clock (CPU time, so its process start is not counted), ours by
// CPU time too (the machine is shared): the compiled WHILE and FOR loops of 10^7
// rounds on a function's locals, the same loop hand-assembled (labelled so: no
// compiler emits it), the WHILE loop with a product, an IF and a LENGTH() in its
// body, a text built row by row (200,000 rows against Lua's
// table.concat, 20,000 rows against Lua's naive form, and ours at both sizes to show
// it is linear), s := s + 'x', REPLACE over 1 MB, TEXTGREP over 20,000 lines, FOREACH
// over the lines of a large page, and the loop with the Qt time-sliced pump against
// the silent one. Every benchmark checks its result, ours and Lua's, before it is
// timed. Prints the ratios; the goals' rows are then timed again in pairs, a run of
// ours and one of Lua in turn on one processor, and each goal is the median of its
// pairs' ratios.
#include "script/SExec.h"

#include "bench/PairedRuns.h"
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
#include <time.h>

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

// Runs a Lua script that prints the seconds its work took and its result; -1 when
// lua5.4 fails or the result is not want.
double LuaSeconds(const std::string& name, const std::string& code, const std::string& want)
{
    const std::string cmd = "lua5.4 " + LuaPath(name, code);
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return -1;
    double secs = -1;
    char got[256] = {};
    if (std::fscanf(pipe, "%lf %255s", &secs, got) != 2) secs = -1;
    if (::pclose(pipe) != 0 || want != got) return -1;
    return secs;
}

// A Lua benchmark: setup untimed, body timed, then check (a Lua expression) printed
// and compared with want before any timing counts.
std::string LuaCode(const std::string& body, const std::string& check, const std::string& setup = "")
{
    return setup + "\nlocal t0 = os.clock()\n" + body + "\nlocal t1 = os.clock()\nio.write(t1 - t0, ' ', " + check + ")\n";
}

void LuaBench(benchmark::State& state, const std::string& name, const std::string& body, const std::string& check,
              const std::string& want, const std::string& setup = "")
{
    const std::string code = LuaCode(body, check, setup);
    if (LuaSeconds(name, code, want) < 0) {
        state.SkipWithError("lua5.4 is not installed, failed or gave a wrong result");
        return;
    }
    for (auto _ : state) {
        const double s = LuaSeconds(name, code, want);
        if (s < 0) {
            state.SkipWithError("lua5.4 failed");
            return;
        }
        state.SetIterationTime(s);
    }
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
// it gives, and Lua's timed code, the expression it prints after and the text that
// must be.
struct TLuaRow {
    std::string locals, body, want;
    std::string luaName, luaBody, luaCheck, luaWant;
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
    LuaBench(state, row.luaName, row.luaBody, row.luaCheck, row.luaWant);
}

void BM_IntLoop_lua(benchmark::State& state) { LuaRow(state, IntRow()); }
BENCHMARK(BM_IntLoop_lua)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2)->Repetitions(5);

void BM_ForLoop_lua(benchmark::State& state) { LuaRow(state, ForRow()); }
BENCHMARK(BM_ForLoop_lua)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2)->Repetitions(5);

// Compiles a script whose function F has the locals and the statements given; false,
// with the error printed, when it does not compile.
bool CompileF(TExecManager& m, const std::string& locals, const std::string& body)
{
    m.Source = "SCRIPT t;\r\nFUNCTION F: STRING;\r\nVAR " + locals + ";\r\n{\r\n" + body + "\r\n}\r\n{ }.";
    TCompiler compiler;
    try {
        if (m.Compile(compiler)) return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", platform::SjisToUtf8(e.what()).c_str());
    }
    return false;
}

// The same, with the benchmark skipped when it does not compile.
bool CompileF(benchmark::State& state, TExecManager& m, const std::string& locals, const std::string& body)
{
    if (CompileF(m, locals, body)) return true;
    state.SkipWithError("the script does not compile");
    return false;
}

// Runs F afresh each round; skipped when it does not give want on a first run.
void RunF(benchmark::State& state, TExecManager& m, const std::string& want)
{
    m.PrepareRun();
    if (m.CallFunction("F", {}) != want) {
        state.SkipWithError("the script gives a wrong result");
        return;
    }
    for (auto _ : state) {
        m.PrepareRun();
        benchmark::DoNotOptimize(m.CallFunction("F", {}));
    }
}

// The same loop compiled from script text, on locals of a function, as a site
// script would write it.
void OursRow(benchmark::State& state, const TLuaRow& row)
{
    TExecManager m;
    if (CompileF(state, m, row.locals, row.body)) RunF(state, m, row.want);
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

// Collects each run's time per iteration and prints the ratios at the end.
// This thread's CPU seconds.
double ThreadSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

constexpr int kPairs = 9;

// Ours and Lua timed in pairs on a row; nullopt when ours does not compile or gives
// another result.
std::optional<peer::TPaired> PairedWithLua(const TLuaRow& row)
{
    TExecManager m;
    if (!CompileF(m, row.locals, row.body)) return std::nullopt;
    m.PrepareRun();
    if (m.CallFunction("F", {}) != row.want) return std::nullopt;
    const std::string code = LuaCode(row.luaBody, row.luaCheck);
    return peer::RunPaired(
        kPairs,
        [&] {
            const double t0 = ThreadSeconds();
            m.PrepareRun();
            benchmark::DoNotOptimize(m.CallFunction("F", {}));
            return ThreadSeconds() - t0;
        },
        [&] { return LuaSeconds(row.luaName, code, row.luaWant); });
}

class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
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
    std::printf("\nratios, ours / lua5.4 (CPU time, fastest repetition of each row alone):\n");
    struct Pair {
        const char* label;
        const char* ours;
        const char* lua;
    };
    const Pair pairs[] = {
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
    for (const Pair& p : pairs) {
        const double ours = get(p.ours), lua = get(p.lua);
        if (ours <= 0 || lua <= 0) continue;
        std::printf("  %-30s %9.2f ms vs %9.2f ms: %5.2f\n", p.label, ours, lua, ours / lua);
    }
    // The goals, from ours and Lua timed in pairs (rows whose ours ran).
    struct Goal {
        const char* label;
        const char* ours;
        TLuaRow row;
        double goal;
    };
    const Goal goals[] = {
        {"compiled WHILE loop", "BM_IntScript_vm", IntRow(), 1.0},
        {"compiled FOR loop", "BM_ForScript_vm", ForRow(), 1.0},
        {"WHILE loop with a multiply", "BM_MulScript_vm", MulRow(), 1.0},
        {"WHILE loop with an IF", "BM_IfScript_vm", IfRow(), 1.0},
        {"WHILE loop with LENGTH()", "BM_LenScript_vm", LenRow(), 1.0},
        {"200,000 rows vs table.concat", "BM_Rows200k_vm", RowsRow(kRowsLarge), 0.5},
    };
    std::printf("\nthe goals, ours and lua5.4 in %d pairs of one run each on one processor, CPU ms (medians):\n",
                kPairs);
    for (const Goal& g : goals) {
        if (get(g.ours) <= 0) continue;
        const std::optional<peer::TPaired> p = PairedWithLua(g.row);
        if (!p || !p->ok) {
            std::printf("  %-30s ours or lua5.4 failed\n", g.label);
            continue;
        }
        std::printf("  %-30s %9.2f ms vs %9.2f ms: %5.2f  (goal at most %.1f: %s)\n", g.label, p->ours * 1e3,
                    p->peer * 1e3, p->ratio, g.goal, p->ratio <= g.goal ? "met" : "not met");
    }
    // Linear: the two sizes in pairs too.
    if (get("BM_Rows20k_vm") > 0 && get("BM_Rows200k_vm") > 0) {
        const TLuaRow smallRow = RowsRow(kRowsSmall), largeRow = RowsRow(kRowsLarge);
        TExecManager small, large;
        if (CompileF(small, smallRow.locals, smallRow.body) && CompileF(large, largeRow.locals, largeRow.body)) {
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
