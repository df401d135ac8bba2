// Hostile code: random instructions with random operand bytes and extreme operands
// must end the run by itself, by an error or by a stop, never by a crash.
#include "ExecAsm.h"

#include "platform/ProcessStarter.h"
#include "support/FakeUI.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

using namespace execasm;

namespace {

struct NoStarter : platform::ProcessStarter {
    bool Start(const std::vector<std::string>&, const std::string&) override { return false; }
    bool Available(const std::string&) override { return false; }
};

// Opcodes that touch the outside world (files written, folders walked, commands,
// sleeps) are left out; everything else is fair game.
bool Allowed(TOpCode op, uint8_t sub)
{
    switch (op) {
    case TOpCode::STF:
    case TOpCode::XBLT:
    case TOpCode::HTTP: return false;
    case TOpCode::LIST: return sub != static_cast<uint8_t>(TListOp::FLST);
    default: return true;
    }
}

TEST(ExecHostile, RandomCodeNeverCrashes)
{
    testsupport::FakeUI ui;
    NoStarter starter;
    std::mt19937 rng(12345);
    const int32_t operands[] = {0, 1, 2, 3, 5, 9, 10, 11, -1, -2, 199, 200, 1000, INT_MAX, INT_MIN, 1 << 20};
    auto pick = [&](auto& arr) { return arr[rng() % std::size(arr)]; };
    int errors = 0, ended = 0;
    for (int program = 0; program < 1500; ++program) {
        Asm a(12);
        a.m.Starter = &starter;
        for (const char* s : {"x", "%a%", "\\", "0x", "12", "(a*)*b", "", "\x95", "a,b,\"c"}) a.str(s);
        const int n = 5 + static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i) {
            TOpCode op;
            uint8_t b1;
            do {
                op = static_cast<TOpCode>(rng() % (kOpCodeCount + 2));
                b1 = static_cast<uint8_t>(rng());
                if (op == TOpCode::LIST || op == TOpCode::FSTR || op == TOpCode::WIN) b1 %= 40;
            } while (!Allowed(op, b1));
            a.line = i / 3;
            a.op(op, b1, static_cast<uint8_t>(rng()), rng() % 3 == 0 ? pick(operands) : static_cast<int32_t>(rng() % 40),
                 static_cast<uint8_t>(rng() % 8));
        }
        a.finish();
        long pumps = 0;
        ui.onPump = [&] {
            if (++pumps > 2000) a.m.RunState = TRunState::rsStopped;
        };
        a.m.PrepareRun();
        try {
            for (int resume = 0; resume < 20; ++resume) {
                a.m.Execute();
                if (a.m.RunState != TRunState::rsBreak && a.m.RunState != TRunState::rsRun) break;
                if (a.m.RunState == TRunState::rsRun && a.m.PC == a.m.Code().Count() - 1) break;
                a.m.RunState = TRunState::rsRun;
                ++a.m.PC;
            }
            ++ended;
        } catch (const platform::Exception&) {
            ++errors;
        }
    }
    // Both outcomes occur: the table is not all one or the other.
    EXPECT_GT(errors, 100);
    EXPECT_GT(ended, 100);
}

} // namespace
