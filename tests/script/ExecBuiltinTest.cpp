// General, dialog and extended built-ins: BLT with its arguments on the stack, WIN
// through the scripted UI services, XBLT over files, lists and the command runner.
#include "ExecAsm.h"
#include "ExecValues.h"

#include "common/HTMLParse.h"
#include "common/StrLibs.h"
#include "platform/DateTime.h"
#include "platform/ProcessStarter.h"
#include "platform/Text.h"
#include "support/FakeUI.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>

using namespace execasm;
using platform::SJ;

namespace {

// Runs BLT id with the arguments pushed in order and their count on top.
TValue Blt(int id, const std::vector<std::string>& args, Asm* given = nullptr, const std::string& a = "")
{
    // Sixteen globals give slots 0 to 15. A caller that wants to read slots or parser settings
    // after the run passes its own machine instead.
    Asm local(16);
    Asm& t = given ? *given : local;
    // Asm::run() can't be used here, because it would prepare the machine again between the pushes
    // and the BLT. Preparing comes first, then A and the stack are filled, then the code is added
    // and executed.
    t.m.PrepareRun();
    t.m.A = V(a);
    for (const auto& s : args) t.m.Push(V(s));
    // The count goes last so that it lies above the arguments: {"s:a,b,c", "i:1"} leaves the list,
    // then 1, then 2 on top.
    t.m.Push(V("i:" + std::to_string(args.size())));
    t.op(TOpCode::BLT, static_cast<uint8_t>(id));
    t.finish();
    t.m.Execute();
    // The result is returned by value, so it outlives the local machine.
    return t.m.A;
}

TEST(ExecBuiltin, FormattingAndFields)
{
    struct Row {
        int id;
        std::vector<std::string> args;
        std::string want;
    };
    // Separator expected in the results of 138, converted with SJ like the other Japanese texts
    // here because the machine works on Shift-JIS bytes.
    const std::string dash = SJ("－");
    // The kind prefix is part of the expected value, so i:0 and s:0 differ. For 96, each number
    // found takes two decimal digits: 12:34 alone fills four places as 12340000, five numbers keep
    // the last four as 2030405, and a factor of 60 turns 1 and 5 into 1*60+5 = 65. For 97, an
    // anchor without HREF is passed over but one with an empty HREF still counts, so index 1 finds
    // c.html; the first argument is cut from the front of the resolved address.
    const Row rows[] = {
        {57, {"s:%05d", "i:-12"}, "s:00-12"},
        {57, {"s:[%-4s]", "s:ab"}, "s:[ab  ]"},
        {57, {"s:%3d|%s|%%", "s:7", "i:5"}, "s:  7|5|%"},
        {57, {"s:" + SJ("表%d"), "i:1"}, "s:" + SJ("表") + "1"},
        {57, {"s:plain"}, "s:plain"},
        {57, {"s:%d%s%x!"}, "s:0!"},     // missing values are empty; unknown conversions dropped
        {57, {"s:tail%-0"}, "s:tail"},
        {96, {"s:12:34", "s:99"}, "i:1234"},
        {96, {"s:12:34"}, "i:12340000"},
        {96, {"s:" + SJ("１時５分"), "s:99", "i:60"}, "i:65"},
        {96, {"s:1 2 3 4 5"}, "i:2030405"},
        {102, {"s:a,b,c", "i:1"}, "s:b"},
        {102, {"s:a,b,c", "i:3"}, "s:"},
        {103, {"s:a,b,c"}, "s:b,c"},
        {103, {"s:a,b,c", "i:9"}, "s:"},
        {106, {"s:a,b,c", "i:0", "i:9"}, "s:c,b,a"},
        {106, {"s:"}, "s:"},
        {110, {"s:a,b,c", "i:1", "s:x y"}, "s:a,\"x y\",c"},
        {110, {"s:a,b", "i:5", "s:x"}, "s:a,b"},
        {137, {"s:a", "s:b", "s:c"}, "s:<a>{b}c"},
        {137, {"s:", "s:", "s:c"}, "s:c"},
        {138, {"s:1", "s:k", "s:"}, "s:{k}" + dash + "k,#1" + dash + "1,"},
        {138, {"s:1", "s:k", "s:{k}" + dash + "k,#1" + dash + "1,"}, "s:{k}" + dash + "k,#1" + dash + "1,"},
        {97, {"s:http://h/", "s:<a name=x><a HREF=\"a/b.html\">"}, "s:d/a/b.html"},
        {97, {"s:", "s:<a href=''><a href=c.html>", "i:1"}, "s:http://h/d/c.html"},
        {98, {"s:Next", "s:<a href=\"p2.html\">Next</a>"}, "s:http://h/d/p2.html"},
    };
    for (const Row& r : rows) {
        Asm t(16);
        t.m.URL = "http://h/d/";
        // HREF resolves against @URL; keep the register through PrepareRun.
        const TValue got = Blt(r.id, r.args, &t);
        EXPECT_EQ(Show(got), r.want) << r.id << " " << (r.args.empty() ? "" : r.args[0]);
    }
}

// Only a negative index throws. An index past the end is an ordinary case, answered with an empty
// text by 102 in the table above.
TEST(ExecBuiltin, NegativeCsvIndexIsAnError)
{
    EXPECT_THROW(Blt(102, {"s:a,b", "i:-1"}), EExecError);
    EXPECT_THROW(Blt(106, {"s:a,b", "i:-1"}), EExecError);
}

TEST(ExecBuiltin, DatesOnAFixedClock)
{
    // 2026-06-15 12:00 local.
    platform::ScopedClock clock(platform::EncodeDate(2026, 6, 15) + platform::EncodeTime(12, 0, 0));
    // Expected times go through the same date conversion as the library instead of being written
    // as literal seconds, and are narrowed to the 32-bit integer a script value holds.
    auto unix = [](int y, int m, int d, int h = 0, int n = 0) {
        return "i:" + std::to_string(static_cast<int32_t>(
                          DateTimeToUnix(platform::EncodeDate(y, m, d) + platform::EncodeTime(h, n, 0))));
    };
    struct Row {
        std::vector<std::string> args;
        std::string want;
    };
    // A date without a year is taken as the latest one not after the clock: 12/31 falls in 2025,
    // 6/1 in 2026. The same holds for times, where 15:15 is still ahead of 12:00 and so goes back
    // a whole year, not a day. A minus in the pattern skips one number, and a third argument sets
    // the year outright.
    const Row rows[] = {
        {{"s:12/31", "s:MD"}, unix(2025, 12, 31)},
        {{"s:6/1", "s:MD"}, unix(2026, 6, 1)},
        {{"s:" + SJ("午後3時15分"), "s:*hn"}, unix(2025, 6, 15, 15, 15)},
        {{"s:" + SJ("昼1時0分"), "s:*hn"}, unix(2025, 6, 15, 14, 0)},
        {{"s:" + SJ("午前9時5分"), "s:*hn"}, unix(2026, 6, 15, 9, 5)},
        {{"s:2026/1/2", "s:Y/M/D"}, "i:0"},
        {{"s:26-1-2", "s:YMD"}, unix(2026, 1, 2)},
        {{"s:" + SJ("２０２４年３月４日"), "s:YMD"}, unix(2024, 3, 4)},
        {{"s:no 1 2 3", "s:-MD"}, unix(2026, 2, 3)},
        {{"s:3/4", "s:MD", "i:2020"}, unix(2020, 3, 4)},
    };
    for (const Row& r : rows) EXPECT_EQ(Show(Blt(93, r.args)), r.want) << r.args[0] << " " << r.args[1];

    // FORMATDATE and DECODEDATE on the result.
    const int32_t t = static_cast<int32_t>(DateTimeToUnix(platform::EncodeDate(2026, 3, 9) + platform::EncodeTime(8, 7, 6)));
    // With no format argument, 94 gives the RFC 822 form.
    EXPECT_EQ(Show(Blt(94, {"i:" + std::to_string(t)})), "s:" + UnixToRFC822(static_cast<TUnixTime>(t)));
    Asm a(20);
    // The arguments are slot numbers for the parts in order, year first, and -1 drops a part: here
    // the month is skipped and the day lands in slot 13. The machine needs more than 16 globals
    // because slot 17 is written.
    Blt(123, {"i:12", "i:-1", "i:13", "i:14", "i:15", "i:16", "i:17"}, &a, "i:" + std::to_string(t));
    EXPECT_EQ(a.m.Slot(12).I, 2026);
    EXPECT_EQ(a.m.Slot(13).I, 9);
    EXPECT_EQ(a.m.Slot(14).I, 8);
    EXPECT_EQ(a.m.Slot(16).I, 6);
    EXPECT_EQ(a.m.Slot(17).I, 0);
    // A zero alone would not show that the slot was written as an integer, so its kind is checked
    // too.
    EXPECT_EQ(a.m.Slot(17).VType, TValueKind::Int);
}

TEST(ExecBuiltin, ExtractCsvIntoVariables)
{
    Asm a(20);
    // Each field goes to the slot at the same position. The -1 uses up y without storing it, and
    // the field left over after three targets comes back as the result.
    const TValue rest = Blt(111, {"i:12", "i:-1", "i:13"}, &a, "s:x,y,z,w");
    EXPECT_EQ(a.m.Slot(12).S, "x");
    EXPECT_EQ(a.m.Slot(13).S, "z");
    EXPECT_EQ(rest.S, "w");
}

TEST(ExecBuiltin, HtmlOptions)
{
    Asm a(16);
    Blt(56, {"i:3", "i:65537"}, &a);
    EXPECT_EQ(a.m.HTMLParser().TableNestLimit, 3);
    // The value passed was 65537, which is 65536 + 1, and only the 1 arrives in SMR.
    EXPECT_EQ(a.m.SMR, 1);
    Asm b(16);
    Blt(55, {"s::FONT:", "i:0", "i:0"}, &b);
    EXPECT_EQ(b.m.HTMLParser().LookupTagAction("FONT"), 0);
}

// Records the argument list and reports success without starting a process, so the test sees what
// would have been launched.
struct RecordingStarter : platform::ProcessStarter {
    std::vector<std::vector<std::string>> started;
    bool Start(const std::vector<std::string>& argv, const std::string&) override
    {
        started.push_back(argv);
        return true;
    }
    bool Available(const std::string&) override { return true; }
};

TEST(ExecBuiltin, OpenFileRefusesPrograms)
{
    testsupport::TempDir dir;
    dir.Write("doc.txt", "x");
    dir.Write("run.desktop", "[Desktop Entry]");
    RecordingStarter starter;
    for (const std::string name : {"doc.txt", "run.desktop"}) {
        Asm a(16);
        a.m.Starter = &starter;
        const TValue r = Blt(32, {"s:" + dir.Sjis(name)}, &a);
        // The answer is the same empty text for a document that was opened and a program that was
        // refused, so only the recorded starts tell them apart.
        EXPECT_EQ(Show(r), "s:");
    }
    // Must be an ASSERT: the next check indexes the first start.
    ASSERT_EQ(starter.started.size(), 1u);
    // Compares just the last seven characters of the last argument, as the temporary folder in
    // front of the name differs from run to run.
    EXPECT_EQ(starter.started[0].back().substr(starter.started[0].back().size() - 7), "doc.txt");
}

// ---- WIN.

TEST(ExecWin, Dialogs)
{
    // The fake is never handed to the machine; it answers the dialogs by being in scope during the
    // run. Answers are queued per dialog kind and taken in order.
    testsupport::FakeUI ui;
    ui.inputAnswers.push_back({true, "answer"});
    ui.inputAnswers.push_back({false, "ignored"});
    ui.openAnswers.push_back({true, {"a b.txt", "c.txt"}});
    ui.saveAnswers.push_back({false, {}});
    ui.dlgAnswers.push_back(platform::DlgResult::Yes);
    Asm a(16);
    a.setSlot(12, "default");
    a.loadA("cap");
    a.loadB("prompt");
    a.op(TOpCode::WIN, Sub(TWinOp::INP), Abs(), 12);
    // A has to be saved right away, since setSlot below loads its text through A and would
    // overwrite the answer flag.
    a.op(TOpCode::STD, RA, Abs(), 13);
    a.setSlot(14, "keep");
    // This input is cancelled: the queued text "ignored" must not reach slot 14, and A becomes 0.
    a.op(TOpCode::WIN, Sub(TWinOp::INP), Abs(), 14);
    a.op(TOpCode::STD, RA, Abs(), 15);
    a.loadA("open");
    a.loadIX(1);
    a.op(TOpCode::WIN, Sub(TWinOp::OPDLG));
    a.op(TOpCode::STD, RA, Abs(), 11);
    a.loadA("save");
    a.op(TOpCode::WIN, Sub(TWinOp::SVDLG));
    a.op(TOpCode::STD, RA, Abs(), 10);
    a.loadA("sure?");
    a.loadBi(3);
    a.loadIX(3);
    a.op(TOpCode::WIN, Sub(TWinOp::CNFM));
    a.run();
    EXPECT_EQ(a.text(12), "answer");
    EXPECT_EQ(Show(a.m.Slot(13)), "i:1");
    EXPECT_EQ(a.text(14), "keep");
    EXPECT_EQ(Show(a.m.Slot(15)), "i:0");
    // Several chosen files come back as one CSV text, with quotes around the name that contains a
    // blank.
    EXPECT_EQ(a.text(11), "\"a b.txt\",c.txt");
    EXPECT_EQ(Show(a.m.Slot(10)), "s:");
    // The Yes answer reaches the script as the number 6. Nothing after CNFM changes A, so it can
    // be read directly.
    EXPECT_EQ(Show(a.m.A), "i:6");
    EXPECT_EQ(ui.shown.back(), "dialog:sure?");
}

TEST(ExecWin, ExitMessageEndsTheCallWithNoResult)
{
    testsupport::FakeUI ui;
    Asm a(16);
    // The function is assembled by hand at the entry address, so its start has to be noted before
    // the first instruction.
    const int proc = a.here();
    a.op(TOpCode::SAVE, Reg(TRegister::CPP), Imm(), 1);
    a.loadA("bye");
    a.op(TOpCode::WIN, Sub(TWinOp::MSG), 0, 1);
    // If the call went on after the message, this text would be left in A, so the empty result
    // below shows that it ended there.
    a.loadA("not reached");
    a.op(TOpCode::REST, Reg(TRegister::CPP));
    a.op(TOpCode::RET);
    a.finish();
    // The symbol gets the code length and start address, so it can be added only once the body is
    // complete; the length includes the closing HALT.
    a.m.Symbols().AddSymbol("F", TSymKind::Func, TSymType::Str, a.here() - proc, proc);
    a.m.PrepareRun();
    EXPECT_EQ(a.m.CallFunction("F", {}), "");
    EXPECT_EQ(a.m.RunState, TRunState::rsEnded);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "bye");
}

TEST(ExecWin, ShowWindowReachesTheHost)
{
    // The two overrides only make the class concrete; the window command arrives through the
    // OnWindowCtrl callback.
    struct Host : TExecOwner {
        std::string HostFolder(THostFolder) const override { return {}; }
        int32_t HostVersion() const override { return 0; }
    } host;
    int got = 0;
    host.OnWindowCtrl = [&](int32_t c) { got = c; };
    Asm a(16, &host);
    // Loaded as text on purpose: the host must still receive the integer 7.
    a.loadA("7");
    a.op(TOpCode::WIN, Sub(TWinOp::SHOW));
    a.run();
    EXPECT_EQ(got, 7);
}

// ---- XBLT.

TValue Xblt(TXBltOp op, const std::string& a, const std::string& b, int32_t ix = 0, int32_t field = 0)
{
    // Operands travel in registers and the instruction's number field here, not on the stack as
    // for BLT. Each call builds a new machine, so only files and the fake UI carry anything from
    // one call to the next.
    Asm t(16);
    t.m.PrepareRun();
    t.m.A = V(a);
    t.m.B = V(b);
    t.m.IX = ix;
    t.op(TOpCode::XBLT, Sub(op), 0, field);
    t.finish();
    t.m.Execute();
    return t.m.A;
}

TEST(ExecXBuiltin, ListsAndUrls)
{
    struct Row {
        TXBltOp op;
        std::string a, b;
        int32_t ix;
        std::string want;
    };
    // RMCSV and FNDCSV ignore case: removing b drops both B and b, and looking for b finds B at
    // index 1. DELCSV leaves the list as it is when the index lies past the end, while TRMCVS
    // takes the number of leading fields to keep.
    const Row rows[] = {
        {TXBltOp::CSVSORT, "s:b,A,c", "i:0", 0, "s:A,b,c"},
        {TXBltOp::CSVSORT, "s:b,A,c", "i:1", 0, "s:c,b,A"},
        {TXBltOp::CSVCNT, "s:a,\"b c\",d", "", 0, "i:3"},
        {TXBltOp::CSVCNT, "s:", "", 0, "i:0"},
        {TXBltOp::DELCSV, "s:a,b,c", "i:1", 0, "s:a,c"},
        {TXBltOp::DELCSV, "s:a,b,c", "i:7", 0, "s:a,b,c"},
        {TXBltOp::RMCSV, "s:a,B,b,c", "s:b", 0, "s:a,c"},
        {TXBltOp::FNDCSV, "s:a,B,c", "s:b", 0, "i:1"},
        {TXBltOp::FNDCSV, "s:a,B,c", "s:x", 0, "i:-1"},
        {TXBltOp::TRMCVS, "s:a,b,c", "i:2", 0, "s:a,b"},
        {TXBltOp::DECD, "s:a%20b%2F", "", 0, "s:a b/"},
        {TXBltOp::TAGWRP, "s:td", "s:<tr><td>x<b>y</b></td></tr>", 0, "s:xy"},
        {TXBltOp::NKF, "s:-e", "s:text", 0, "s:text"},
        {TXBltOp::TAG, "s:a", "s:b", 0, "s:a"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Show(Xblt(r.op, r.a, r.b, r.ix)), r.want) << SubOpName(TOpCode::XBLT, Sub(r.op)) << " " << r.a;
    EXPECT_THROW(Xblt(TXBltOp::DELCSV, "s:a", "i:-1"), EExecError);
    EXPECT_THROW(Xblt(TXBltOp::TRMCVS, "s:a", "i:-1"), EExecError);
}

TEST(ExecXBuiltin, ClipboardAndSources)
{
    testsupport::FakeUI ui;
    Xblt(TXBltOp::CLIP, "i:0", "s:copied");
    EXPECT_EQ(ui.clipboard, "copied");

    Asm t(16);
    // Neither frame has a NAME, so "main" can only be matched through the SRC. The address is
    // resolved against B, as the test sets no page URL on the machine.
    t.setSlot(0, "<frameset><frame src=\"top.html\"><frame src=\"main.html\"></frameset>");
    t.loadA("main");
    t.loadB("http://h/d/");
    t.op(TOpCode::XBLT, Sub(TXBltOp::FRM), Abs(), 0);
    t.run();
    EXPECT_EQ(t.m.A.S, "http://h/d/main.html");
}

TEST(ExecXBuiltin, FilesNeverOverwrittenByRename)
{
    testsupport::TempDir dir;
    dir.Write("a.txt", "A");
    dir.Write("b.txt", "B");
    // With 1 in the number field the answer is a path, here still the old one because the target
    // exists. The calls below leave the field 0 and get -1 for a rename that was done and 0 for
    // one that was not.
    EXPECT_EQ(Show(Xblt(TXBltOp::RENF, "s:" + dir.Sjis("a.txt"), "s:" + dir.Sjis("b.txt"), 0, 1)),
              "s:" + dir.Sjis("a.txt"));
    EXPECT_EQ(dir.Read("a.txt"), "A");
    EXPECT_EQ(dir.Read("b.txt"), "B");
    EXPECT_EQ(Show(Xblt(TXBltOp::RENF, "s:" + dir.Sjis("a.txt"), "s:" + dir.Sjis("c.txt"))), "i:-1");
    EXPECT_EQ(dir.Read("c.txt"), "A");
    EXPECT_EQ(Show(Xblt(TXBltOp::RENF, "s:" + dir.Sjis("gone.txt"), "s:" + dir.Sjis("d.txt"))), "i:0");

    // The missing parent folders are created too. The second Shift-JIS byte of 表 is 5C, the code
    // of a backslash, so splitting the path byte by byte would cut the name in two.
    Xblt(TXBltOp::MKDR, "s:" + dir.Sjis("x/表/z"), "");
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() + "x/表/z"));
    Xblt(TXBltOp::DELF, "s:" + dir.Sjis("c.txt"), "");
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "c.txt"));
    Xblt(TXBltOp::DELF, "s:" + dir.Sjis("c.txt"), ""); // gone already: nothing
}

TEST(ExecXBuiltin, CommandRunnerWithoutShell)
{
    testsupport::TempDir dir;
    testsupport::FakeUI ui;
    const std::string fixtures = MORVA_FIXTURES "/vm/";
    // The user agrees, so the b:0 below comes from how the program ended and not from a refusal.
    ui.commandAnswers.push_back(true);
    EXPECT_EQ(Show(Xblt(TXBltOp::EXEC, "s:" + fixtures + "exit3.sh", "s:x")), "b:0");

    const std::string out = dir.Path() + "args.txt";
    ::setenv("ARGS_OUT", out.c_str(), 1);
    // Blanks, quotes, a semicolon and a command substitution would each be acted on by a shell;
    // here they must arrive unchanged inside one argument.
    const std::string hostile = "a b\" ; touch " + dir.Path() + "pwned; \"$(id)";
    ui.commandAnswers.push_back(true);
    EXPECT_EQ(Show(Xblt(TXBltOp::EXEC, "s:" + fixtures + "args.sh first", "s:" + hostile)), "b:1");
    // The script writes its argument count, then one argument per line. A is split at the blank
    // into program and "first", while B stays whole, which makes two.
    EXPECT_EQ(dir.Read("args.txt"), "2\nfirst\n" + hostile + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "pwned"));
    // The user was shown the program and each argument as the program gets them.
    ASSERT_EQ(ui.commandsAsked.size(), 2u);
    EXPECT_EQ(ui.commandsAsked[1], (std::vector<std::string>{fixtures + "args.sh", "first", hostile}));
    ::unsetenv("ARGS_OUT");

    try {
        Xblt(TXBltOp::EXEC, "s:/no/such/program", "s:");
        FAIL() << "started";
    } catch (const platform::Exception& e) {
        // The 2 is the system error number ENOENT, no such file.
        EXPECT_EQ(std::string(e.what()), "Exec Error 2");
    }
    // Nothing to start: nothing asked.
    EXPECT_EQ(ui.commandsAsked.size(), 2u);
}

// The program starts only when the user says so, each time; a refusal is the
// built-in's failure and the run goes on.
TEST(ExecXBuiltin, CommandRunsOnlyWhenConfirmedEachTime)
{
    testsupport::TempDir dir;
    testsupport::FakeUI ui;
    const std::string fixtures = MORVA_FIXTURES "/vm/";
    const std::string out = dir.Path() + "args.txt";
    ::setenv("ARGS_OUT", out.c_str(), 1);
    const struct {
        // An empty queue counts as a refusal, just like an explicit false.
        std::deque<bool> answers;
        const char* want;
        bool ran;
    } rows[] = {{{}, "b:0", false}, {{false}, "b:0", false}, {{true}, "b:1", true}};
    for (const auto& r : rows) {
        // The output file is the only sign that the program ran, so one left by an earlier row has
        // to go first.
        std::filesystem::remove(out);
        ui.commandAnswers = r.answers;
        const size_t asked = ui.commandsAsked.size();
        EXPECT_EQ(Show(Xblt(TXBltOp::EXEC, "s:" + fixtures + "args.sh", "s:one")), r.want);
        EXPECT_EQ(std::filesystem::exists(out), r.ran);
        // Exactly one more question per call, so an earlier yes or no is not remembered.
        EXPECT_EQ(ui.commandsAsked.size(), asked + 1) << "asked again for every call";
    }
    ::unsetenv("ARGS_OUT");
}

} // namespace
