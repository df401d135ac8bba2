// Calls of script FUNCTIONs and PROCEDUREs through the run loop's fast paths against
// the general step: each compiled script runs once with the fast dispatch and once
// with every instruction sent through the general step, and the result, the error,
// every register, flag and slot, where each pump found the machine and what the
// script showed or reported must come out the same; the exact result is checked too,
// so that both ways going wrong alike is caught.
#include "ExecSnapshot.h"

#include "common/HTTP3.h"
#include "platform/Text.h"
#include "support/FakeUI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace execasm;
using platform::SJ;

namespace {

// An owner that notes every data and window event, in order.
class RecordingOwner : public TExecOwner {
public:
    RecordingOwner()
    {
        OnGetData = [this](int field, TValue& v) {
            events += " get " + std::to_string(field);
            if (field == 1) v = IntValue(41);
            else if (field == 2) v = StrValue("host");
        };
        OnPutData = [this](int field, const TValue& v) { events += " put " + std::to_string(field) + "=" + Full(v); };
        OnDataCtrl = [this](int request, const TValue& v) {
            events += " ctl " + std::to_string(request) + "=" + Full(v);
            return request * 10;
        };
        OnWindowCtrl = [this](int32_t command) { events += " window " + std::to_string(command); };
    }
    std::string HostFolder(THostFolder) const override { return "/nowhere/"; }
    int32_t HostVersion() const override { return 7; }
    std::string events;
};

// One machine with a compiled script, the fake UI and the recording owner.
struct Machine {
    testsupport::FakeUI ui;
    RecordingOwner owner;
    TExecManager m{&owner};
    std::string status; // status texts the script reported
    // Where the pumps found the machine: the first ones as text, all in a digest.
    std::string pumpedAt;
    uint64_t pumpDigest = 1469598103934665603ull;
    std::function<void(Machine&)> onPump;

    Machine(const std::string& utf8Source, bool general, unsigned every)
    {
        ui.pumpEvery = every;
        m.Source = SJ(utf8Source);
        TCompiler compiler;
        try {
            EXPECT_TRUE(m.Compile(compiler)) << utf8Source;
        } catch (const ESyntaxError& e) {
            ADD_FAILURE() << platform::SjisToUtf8(e.what()) << " in\n" << utf8Source;
        }
        m.GeneralStepOnly = general;
        m.HTTP().OnStatus = [this](const std::string& caption, const std::string& text) {
            status += " status " + caption + "|" + text;
        };
        m.HTTP().OnInfo = [this](int panel, const std::string& text) {
            status += " info " + std::to_string(panel) + "|" + text;
        };
        ui.onPump = [this] {
            const std::string at = std::to_string(m.PC) + ":" + std::to_string(m.LineNo) + " A=" + Full(m.A) +
                                   " CCR=" + std::to_string(m.CCR) + " SPP=" + std::to_string(m.SPP) +
                                   " CPP=" + std::to_string(m.CPP) + " BPP=" + std::to_string(m.BPP) + ";";
            if (ui.pumps <= 200) pumpedAt += at;
            for (unsigned char c : at) pumpDigest = (pumpDigest ^ c) * 1099511628211ull;
            if (onPump) onPump(*this);
        };
        m.PrepareRun();
    }
    // Everything compared, after the run.
    std::string State()
    {
        std::string shown;
        for (const std::string& s : ui.shown) shown += " " + s;
        return Snapshot(m) + " pumps=" + std::to_string(ui.pumps) + " digest=" + std::to_string(pumpDigest) +
               " at " + pumpedAt + " shown:" + shown + " events:" + owner.events + " status:" + status;
    }
};

// The outcome of one host call: its text, the error text ('' for none), all state.
struct Outcome {
    std::string result, error, state;
};

Outcome Call(Machine& w, const std::string& entry)
{
    Outcome o;
    try {
        o.result = platform::SjisToUtf8(w.m.CallFunction(entry, {}));
    } catch (const platform::Exception& e) {
        o.error = platform::SjisToUtf8(e.what());
    }
    o.state = o.result + " error=" + o.error + " " + w.State();
    return o;
}

// A script with the row's routines and the host's entry F, lines ending in CR LF.
std::string Script(const std::string& decls, const std::string& body)
{
    std::string s = "SCRIPT t;\n" + decls + "\nFUNCTION F: STRING;\nVAR i, r, s, t;\n{\n" + body + "\n}\n{ }.";
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

const std::vector<unsigned> kEveries = {1, 2, 3, 11, 37, 1000};

struct Row {
    const char* name;
    const char* decls;  // the routines
    const char* body;   // of F, which the host calls
    const char* result; // F's exact text
    const char* error;  // the run's error text, '' for none
    bool deep = false;  // a long run: one pump interval, a test of its own
};

const std::string kFib = "FUNCTION Fib(n): INTEGER;\n{\nIF n < 2 THEN result := n\nELSE result := Fib(n - 1) + Fib(n - 2);\n}";
const std::string kDeep = "FUNCTION Deep(n): INTEGER;\nVAR pad[40];\n{\nIF n > 0 THEN result := Deep(n - 1) + 1\nELSE result := 0;\n}";
// The deepest Deep the stack holds: each level takes 46 slots of the 2^20.
constexpr int kDeepest = 22793;

std::vector<Row> Rows()
{
    static const std::string fib = kFib, deep = kDeep;
    static const std::string deepest = "result := Deep(" + std::to_string(kDeepest) + ");";
    static const std::string past = "result := Deep(" + std::to_string(kDeepest + 1) + ");";
    return {
        {"an integer argument", "FUNCTION Sq(n): INTEGER;\n{\nresult := n * n;\n}", "result := Sq(7) + Sq(-3);", "58",
         ""},
        {"a text argument", "FUNCTION Wrap(s): STRING;\n{\nresult := '[' + s + ']';\n}",
         "r := 'ab'; result := Wrap(r) + Wrap('') + Wrap(12);", "[ab][][12]", ""},
        {"a boolean argument", "FUNCTION Yes(b): BOOLEAN;\n{\nIF b THEN result := 1 ELSE result := 0;\n}",
         "result := '' + Yes(true) + Yes(false) + Yes(3 < 4) + Yes(4 < 3);", "1010", ""},
        {"several arguments", "FUNCTION Mix(a, b, c, d): STRING;\n{\nresult := a + '-' + b + '-' + c + '-' + d;\n}",
         "s := 5; result := Mix(s, 'x', s * 2, Mix(1, 2, 3, 4));", "5-x-10-1-2-3-4", ""},
        {"a text argument that is moved and changed",
         "FUNCTION App(s): STRING;\n{\ns := s + 'x';\nresult := s;\n}",
         "t := 'ab'; r := App(t) + t; s := App(t + t); result := r + '|' + t + '|' + s + '|' + App(App(t));",
         "abxab|ab|ababx|abxx", ""},
        {"locals and array elements",
         "CONST k[5] = (1, 2, 'x', 4);\nFUNCTION L(n): STRING;\nVAR i, s, u;\n{\ns := 0;\nu := '';\n"
         "FOR i := 0 TO 4 DO { s := s + k[i] * n; u := u + k[i] };\nresult := s + u;\n}",
         "result := L(3) + '|' + L(-2);", "9x12012x40|-6x-8012x40", ""},
        {"a result never set and a procedure",
         "VAR g;\nFUNCTION N: INTEGER;\n{\n}\nPROCEDURE P(x);\nVAR y;\n{\ny := x + 1;\ng := g + y;\n}",
         "g := 0; r := 'a' + N() + 'b'; P(4); P(g); result := r + g;", "ab11", ""},
        {"nested calls", "FUNCTION H(x): INTEGER;\n{\nresult := x + 1;\n}\nFUNCTION G(a, b): INTEGER;\n{\nresult := a * b - H(a);\n}",
         "result := G(H(2), H(H(3))) + G(G(1, 2), H(0));", "10", ""},
        {"a call in a loop", "FUNCTION G(i): INTEGER;\n{\nresult := i * i MOD 7;\n}",
         "s := 0; FOR i := 1 TO 60 DO s := s + G(i); result := s;", "121", ""},
        {"a call in a WHILE loop with text", "FUNCTION G(i): STRING;\n{\nIF i MOD 3 = 0 THEN result := 'z' ELSE result := i;\n}",
         "i := 0; r := ''; WHILE i < 12 DO { i := i + 1; r := r + G(i) }; result := r;", "12z45z78z1011z", ""},
        {"a variable argument list", "FUNCTION V(...): STRING;\nVAR i;\n{\nresult := $#;\nFOR i := 0 TO $# - 1 DO result := result + ',' + $[i];\n}",
         "result := V() + '|' + V(1, 'b', 3);", "0|3,1,b,3", ""},
        {"naive Fibonacci", fib.c_str(), "r := ''; FOR i := 1 TO 15 DO r := r + Fib(i) + ','; result := r;",
         "1,1,2,3,5,8,13,21,34,55,89,144,233,377,610,", ""},
        {"IN lists and compares in a call",
         "FUNCTION K(x): INTEGER;\n{\nIF x IN [1, 3..5, 'q'] THEN result := 1 ELSE result := 0;\n}",
         "r := ''; FOR i := 0 TO 6 DO r := r + K(i); result := r + K('q') + K('w');", "010111010", ""},
        {"text compares in a call", "FUNCTION C(a, b): INTEGER;\n{\nIF a = b THEN result := 0 ELSE IF a < b THEN result := -1 ELSE result := 1;\n}",
         "result := '' + C('a', 'a') + C('a', 'b') + C(2, 1) + C(1, 2);", "0-11-1", ""},
        {"division by zero in a call", "FUNCTION D(a, b): INTEGER;\n{\nresult := a DIV b + a MOD b;\n}",
         "result := D(7, 0) + '|' + D(7, 2) + '|' + D(-7, 2);", "14|4|-4", ""},
        {"a text where a number is needed", "FUNCTION Neg(s): INTEGER;\n{\nresult := 1;\nresult := -s;\n}",
         "r := Neg('5'); result := r + Neg('0xq');", "", "'$q' は整数ではありません"},
        {"a message and status texts inside calls",
         "PROCEDURE Say(x);\n{\nMESSAGE('say ' + x);\nSTATUSMSG1('cap', x);\nSTATUSMSG2(x + x);\n}",
         "Say(1); Say('b'); LOGDEL(3); result := 'done';", "done", ""},
        {"an exit message from a nested call", "PROCEDURE Out(x);\n{\nIF x > 2 THEN EXITMESSAGE('bye ' + x);\nOut(x + 1);\n}",
         "Out(0); result := 'not here';", "", ""},
        {"three arguments and a local", "FUNCTION H3(a, b, c): INTEGER;\nVAR t;\n{\nt := a * b;\nresult := t - c;\n}",
         "s := 0; FOR i := 1 TO 30 DO s := s + H3(i, 3, s MOD 7); result := s;", "1308", ""},
        {"calls as arguments of a call",
         "FUNCTION Up(x): INTEGER;\n{\nresult := x + 1;\n}\nFUNCTION Sum(a, b): INTEGER;\n{\nresult := a + b;\n}",
         "s := 0; FOR i := 1 TO 20 DO s := Sum(Up(i), Up(s)) MOD 1000; result := s;", "250", ""},
        {"a procedure whose results are globals",
         "VAR q, m;\nPROCEDURE DivMod(a, b);\n{\nq := a DIV b;\nm := a MOD b;\n}",
         "s := 0; FOR i := 1 TO 25 DO { DivMod(i, 7); s := s + q * 10 + m }; result := s;", "433", ""},
        {"a text result pushed and stored", "FUNCTION Tw(s): STRING;\n{\nresult := s + s;\n}",
         "r := ''; FOR i := 1 TO 3 DO { t := Tw('x' + i); r := r + Tw('x' + i) + LENGTH(Tw('ab')) + t }; result := r;",
         "x1x14x1x1x2x24x2x2x3x34x3x3", ""},
        {"Takeuchi's function and Ackermann's",
         "FUNCTION Tak(x, y, z): INTEGER;\n{\nIF y < x THEN result := Tak(Tak(x - 1, y, z), Tak(y - 1, z, x), "
         "Tak(z - 1, x, y))\nELSE result := z;\n}\nFUNCTION Ack(m, n): INTEGER;\n{\nIF m = 0 THEN result := n + 1\n"
         "ELSE IF n = 0 THEN result := Ack(m - 1, 1)\nELSE result := Ack(m - 1, Ack(m, n - 1));\n}",
         "result := '' + Tak(8, 4, 2) + ',' + Ack(2, 3);", "3,9", ""},
        {"arguments worked out by every operation",
         "FUNCTION W(a, b, c): STRING;\n{\nresult := a + ',' + b + ',' + c + ';';\n}",
         "r := ''; FOR i := -2 TO 3 DO r := r + W(i - 1, i * 3, i DIV 2) + W(i MOD 3, 7 DIV i, i AND 5) + "
         "W(i OR 2, i XOR 9, 2147483647 + i); result := r;",
         "-3,-6,-1;-2,-3,4;-2,-9,2147483645;-2,-3,0;-1,-7,5;-1,-10,2147483646;-1,0,0;0,7,0;2,9,2147483647;"
         "0,3,0;1,7,1;3,8,-2147483648;1,6,1;2,3,0;2,11,-2147483647;2,9,1;0,2,1;3,10,-2147483646;",
         ""},
        {"worked-out arguments of a boolean, a text and a counted text",
         "FUNCTION W(a, b): STRING;\n{\nresult := a + '/' + b + ';';\n}",
         "s := true; t := '12'; r := W(s + 1, s - 1) + W(t - 1, t + 1);\n"
         "FOR i := '3' TO 5 DO r := r + W(i - 2, 1 + i); result := r;",
         "0/-2;2/121;3/13;2/5;3/6;", ""},
        {"a register pushed before it is worked out again",
         "FUNCTION G(x): INTEGER;\n{\nresult := x * 10;\n}\nFUNCTION W(a, b, c): STRING;\n{\n"
         "result := a + ',' + b + ',' + c + ';';\n}",
         "r := ''; FOR i := 1 TO 4 DO r := r + W(G(i), i - 1, G(i + 1) - i); result := r;",
         "10,0,19;20,1,28;30,2,37;40,3,46;", ""},
        {"an error in a routine called with a worked-out argument",
         "FUNCTION Bad(n): INTEGER;\n{\nresult := 0;\nresult := -n;\n}",
         "t := '0xq'; r := Bad(t + 1);\nresult := r;", "", "'$q1' は整数ではありません"},
        {"a routine that returns an argument, a local or a global as it is",
         "VAR g;\nFUNCTION Arg(a, b): STRING;\n{\nIF a > b THEN result := a ELSE result := b;\n}\n"
         "FUNCTION Loc(n): STRING;\nVAR t;\n{\nt := n + 'x';\nresult := t;\n}\nFUNCTION Glo: INTEGER;\n{\nresult := g;\n}",
         "g := 5; r := ''; FOR i := 1 TO 3 DO r := r + Arg(i, 2) + Arg('b', 'a') + Loc(i) + Glo(); result := r;",
         "2b1x52b2x53b3x5", ""},
        {"recursion near the stack limit", deep.c_str(), deepest.c_str(), "22793", "", true},
        {"recursion past the stack limit", deep.c_str(), past.c_str(), "", "スタックが足りません: 1048589", true},
        {"endless recursion", "FUNCTION E(n): INTEGER;\nVAR pad[40];\n{\nresult := E(n + 1);\n}", "result := E(0);", "",
         "スタックが足りません: 1048589", true},
    };
}

// Runs a row both ways for each pump interval: the same outcome; the exact result
// and error.
void ExpectRowBothWays(const Row& row, const std::vector<unsigned>& everies)
{
    const std::string source = Script(row.decls, row.body);
    for (unsigned every : everies) {
        Outcome ways[2];
        for (bool general : {false, true}) {
            Machine w(source, general, every);
            ways[general] = Call(w, "F");
        }
        EXPECT_EQ(ways[0].state, ways[1].state) << row.name << ", pump every " << every;
        for (const Outcome& o : ways) {
            EXPECT_EQ(o.result, row.result) << row.name << ", pump every " << every;
            EXPECT_EQ(o.error, row.error) << row.name << ", pump every " << every;
        }
    }
}

TEST(ExecCallPath, CallsMatchTheGeneralStep)
{
    for (const Row& row : Rows())
        if (!row.deep) ExpectRowBothWays(row, kEveries);
}

// Recursion to the stack's end and past it, and without end: the same result or
// the same error, with the same stack.
TEST(ExecCallPath, DeepRecursionMatchesTheGeneralStep)
{
    for (const Row& row : Rows())
        if (row.deep) ExpectRowBothWays(row, {1000});
}

// What a procedure showed, reported and asked of the host, exactly.
TEST(ExecCallPath, EventsInsideCallsAreTheScriptsOwn)
{
    for (bool general : {false, true}) {
        Machine w(Script("PROCEDURE Say(x);\n{\nMESSAGE('say ' + x);\nSTATUSMSG1('cap', x);\n}", "Say(1); LOGDEL(3);"),
                  general, 1);
        (void)Call(w, "F");
        EXPECT_EQ(w.ui.messages, std::vector<std::string>{"say 1"}) << general;
        EXPECT_EQ(w.status, " status cap|1") << general;
        EXPECT_EQ(w.owner.events, " ctl 3=1:3''") << general;
    }
}

// Calls of two arguments and of none from the same stack height: the second call's
// frame lies over what the first left above the stack.
const Row kStopRow = {"stop",
                      "FUNCTION G(a, b): STRING;\nVAR t;\n{\nt := a * 2;\nresult := t + b;\n}\n"
                      "FUNCTION Z: STRING;\n{\nresult := 'z';\n}",
                      "r := ''; FOR i := 1 TO 3 DO { s := G(i, 'x'); t := Z(); r := r + s + t }; result := r;",
                      "2xz4xz6xz", ""};

// A Stop (or a Skip) from the pump at each instruction of a call in a loop leaves the
// same state both ways; the run resumed from there ends the same too.
TEST(ExecCallPath, StopAtEveryInstructionOfACallMatchesTheGeneralStep)
{
    const std::string source = Script(kStopRow.decls, kStopRow.body);
    long total = 0;
    {
        Machine w(source, true, 1);
        EXPECT_EQ(Call(w, "F").result, kStopRow.result);
        total = w.ui.pumps;
    }
    ASSERT_GT(total, 60);
    for (unsigned every : {1u, 3u})
        for (long stopAt = 1; stopAt <= total / every + 1; ++stopAt) {
            std::string ways[2];
            for (bool general : {false, true}) {
                Machine w(source, general, every);
                w.onPump = [stopAt](Machine& x) {
                    if (x.ui.pumps == stopAt) x.m.RunState = stopAt % 3 ? TRunState::rsStopped : TRunState::rsEnded;
                };
                ways[general] = Call(w, "F").state;
                // Where the stop left the call: the PC, the frame and the stack agree.
                w.onPump = {};
                w.m.RunState = TRunState::rsRun;
                std::string resumed;
                try {
                    w.m.Execute();
                } catch (const platform::Exception& e) {
                    resumed = platform::SjisToUtf8(e.what());
                }
                ways[general] += "\nresumed " + resumed + " " + w.State();
                if (stopAt == 1 && every == 1) {
                    // Stopped after the first instruction of F; resumed, F finishes.
                    EXPECT_NE(ways[general].find("state=4"), std::string::npos);
                    EXPECT_EQ(w.m.A.S.str(), kStopRow.result) << general;
                }
            }
            EXPECT_EQ(ways[0], ways[1]) << "stop at pump " << stopAt << " every " << every;
        }
}

// Resumes a run that stopped at a breakpoint or a step until it ends, up to a bound;
// the state at each stop.
std::string RunOn(Machine& w, TRunState mode, int most)
{
    std::string out;
    for (int i = 0; i < most && w.m.RunState != TRunState::rsEnded && w.m.RunState != TRunState::rsStopped; ++i) {
        w.m.RunState = mode;
        try {
            w.m.Execute();
        } catch (const platform::Exception& e) {
            out += " error " + platform::SjisToUtf8(e.what());
            break;
        }
        out += "\n" + Snapshot(w.m);
    }
    return out + "\nend " + w.State();
}

const std::string kBreakDecls = "FUNCTION H(x): INTEGER;\n{\nresult := x + 1;\n}\nFUNCTION G(a, b): STRING;\nVAR t;\n"
                                "{\nt := a * 2;\nIF t > 3 THEN\nt := t + H(b);\nresult := t + b;\n}\n"
                                "FUNCTION Z: STRING;\n{\nresult := 'z';\n}";
const std::string kBreakBody = "r := '';\nFOR i := 1 TO 3 DO\nr := r + G(i, i) + Z();\nresult := r;";

// An address breakpoint at each instruction of the script and a line breakpoint at
// each line, inside the calls and out: the run stops at the same places with the same
// state both ways, and resumed each time it ends the same, with the right result.
TEST(ExecCallPath, BreakpointsInsideCallsMatchTheGeneralStep)
{
    const std::string source = Script(kBreakDecls, kBreakBody);
    int count = 0, lines = 0;
    {
        Machine w(source, true, 1);
        EXPECT_EQ(Call(w, "F").result, "3z9z13z");
        count = w.m.InstructionCount();
        lines = w.m.Code().At(count - 1).Line;
    }
    for (unsigned every : {1u, 5u, 1000u}) {
        for (int at = 3; at < count; ++at) {
            std::string ways[2];
            for (bool general : {false, true}) {
                Machine w(source, general, every);
                w.m.ToggleBreakAddr(at);
                const Outcome first = Call(w, "F");
                ways[general] = first.state + RunOn(w, TRunState::rsRun, 40);
            }
            EXPECT_EQ(ways[0], ways[1]) << "breakpoint at address " << at << " every " << every;
        }
        for (int line = 0; line <= lines; ++line) {
            std::string ways[2];
            for (bool general : {false, true}) {
                Machine w(source, general, every);
                w.m.ToggleBreakLine(line);
                const Outcome first = Call(w, "F");
                ways[general] = first.state + RunOn(w, TRunState::rsRun, 40);
            }
            EXPECT_EQ(ways[0], ways[1]) << "breakpoint at line " << line << " every " << every;
        }
    }
}

// A breakpoint set from the pump in the middle of a fast run, inside a call, as the
// debugger sets one: the same stop both ways.
TEST(ExecCallPath, BreakpointSetDuringARunMatchesTheGeneralStep)
{
    const std::string source = Script(kBreakDecls, kBreakBody);
    for (unsigned every : {1u, 4u})
        for (long when : {1, 5, 20, 40})
            for (int at : {5, 8, 12}) {
                std::string ways[2];
                for (bool general : {false, true}) {
                    Machine w(source, general, every);
                    w.onPump = [when, at](Machine& x) {
                        if (x.ui.pumps == when) x.m.ToggleBreakAddr(at);
                    };
                    ways[general] = Call(w, "F").state + RunOn(w, TRunState::rsRun, 40);
                }
                EXPECT_EQ(ways[0], ways[1]) << "set at pump " << when << " address " << at << " every " << every;
            }
}

// Stepping by line into the calls and tracing by instruction through them, from a
// breakpoint at F's first line: the same stops both ways. The engine steps by source
// line only, so a step enters a call; there is no step over.
TEST(ExecCallPath, StepsAndTracesThroughCallsMatchTheGeneralStep)
{
    const std::string source = Script(kBreakDecls, kBreakBody);
    for (TRunState mode : {TRunState::rsStep, TRunState::rsTrace}) {
        std::string ways[2];
        for (bool general : {false, true}) {
            Machine w(source, general, 1);
            // F's body: after the header, the routines, F's head, VAR and brace.
            const int firstLine = static_cast<int>(std::count(kBreakDecls.begin(), kBreakDecls.end(), '\n')) + 5;
            ASSERT_TRUE(w.m.IsCodeLine(firstLine));
            w.m.ToggleBreakLine(firstLine);
            const Outcome first = Call(w, "F");
            ASSERT_EQ(w.m.RunState, TRunState::rsBreak) << first.state;
            w.m.ToggleBreakLine(firstLine);
            ways[general] = first.state + RunOn(w, mode, 4000);
            EXPECT_EQ(w.m.A.S.str(), "3z9z13z") << general;
            EXPECT_EQ(w.m.RunState, TRunState::rsEnded) << general;
        }
        EXPECT_EQ(ways[0], ways[1]) << "mode " << int(mode);
    }
}

} // namespace
