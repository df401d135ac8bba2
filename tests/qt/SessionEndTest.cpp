// The program itself, run as a child over a program folder of its own on the offscreen
// platform, ended by a session-end signal while a site script waits on a stalled page:
// the run is stopped and the window closes as its close does, keeping the URL database
// and the settings. The control is the same window closed in this process.
// Then the program with a hand that works its window (tests/qt/driver), ended while a
// dialog is open: each dialog is answered as cancelled and the program has exited
// within the session manager's grace, with what its close saves on disk.
#include "WindowFixture.h"

#include "platform/Text.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::SJ;
namespace fs = std::filesystem;

// Attaches a site and a line, then waits on a page that never comes.
constexpr const char* kWaitingScript = "SCRIPT WAITING;\r\n"
                                       "FUNCTION MzAttachSite(i): STRING;\r\n"
                                       "{\r\n"
                                       "  IF i = 2 THEN IF GET('@URL@/line/stall.html', 0) <> 200 THEN result := '';\r\n"
                                       "  CASE i OF\r\n"
                                       "    0: result := '-1,待つサイト,-1,@URL@/';\r\n"
                                       "    1: result := '2,待つ線,0,@URL@/line/main.html';\r\n"
                                       "  ELSE\r\n"
                                       "    result := '';\r\n"
                                       "  END\r\n"
                                       "}\r\n"
                                       "{ }.\r\n";

// The program folder's texts with its port put back to a placeholder, so that two
// folders compare.
std::string WithoutPort(std::string text, const testsupport::ProgramFolder& folder)
{
    const std::string port = std::to_string(folder.server.Port());
    for (size_t at = text.find(port); at != std::string::npos; at = text.find(port, at)) text.replace(at, port.size(), "PORT");
    return text;
}

// Adds the waiting script to a program folder.
void AddWaitingScript(const testsupport::ProgramFolder& folder)
{
    std::string text = SJ(kWaitingScript);
    std::string url = folder.Url("");
    if (url.ends_with('/')) url.pop_back();
    for (size_t at = text.find("@URL@"); at != std::string::npos; at = text.find("@URL@", at)) text.replace(at, 5, url);
    folder.dir.Write("libs/waiting.pss", text);
    folder.dir.Write("data/.keep", "");
}

bool Stalled(const testsupport::ProgramFolder& folder)
{
    for (const testsupport::SeenRequest& r : folder.server.Requests())
        if (r.target == "/line/stall.html") return true;
    return false;
}

std::string Database(const testsupport::ProgramFolder& folder)
{
    return folder.Exists("data/Morva5.eki") ? WithoutPort(folder.Read("data/Morva5.eki"), folder) : "";
}

// The settings file but its ciphered line, which differs from save to save.
std::string Settings(const testsupport::ProgramFolder& folder)
{
    if (!folder.Exists("morva5.ini")) return "";
    const std::string text = folder.Read("morva5.ini");
    std::string out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(at, 9, "INTERNET=") != 0) out.append(text, at, end - at);
        at = end;
    }
    return out;
}

struct Folder : testsupport::ProgramFolder {
    Folder() : ProgramFolder({"rail.pss"}) { AddWaitingScript(*this); }
};

// The program binary copied into the folder (its folder is the program folder).
class Child {
public:
    explicit Child(const testsupport::ProgramFolder& folder, const char* program = MORVA_PROGRAM,
                   std::vector<std::string> args = {})
    {
        const fs::path exe = fs::path(folder.dir.Path()) / "morva5";
        fs::copy_file(program, exe);
        args.insert(args.begin(), exe.string());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string& path = args.front();
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("QT_QPA_PLATFORM=")) env.emplace_back(*e);
        env.emplace_back("QT_QPA_PLATFORM=offscreen");
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    }
    ~Child()
    {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return pid_ > 0; }
    bool Running()
    {
        if (exited_) return false;
        exited_ = ::waitpid(pid_, &status_, WNOHANG) == pid_;
        return !exited_;
    }
    void Signal(int sig) const { ::kill(pid_, sig); }
    // The exit status once it has ended within the wait; -1 when it has not.
    int WaitForExit(std::chrono::milliseconds wait)
    {
        const auto end = std::chrono::steady_clock::now() + wait;
        while (Running() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!exited_ || !WIFEXITED(status_)) return -1;
        return WEXITSTATUS(status_);
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool exited_ = false;
};

template <class Done>
bool WaitFor(Done done, std::chrono::seconds wait, const std::function<void()>& turn = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
})
{
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        turn();
    }
    return true;
}

class SessionEnd : public ::testing::TestWithParam<int> {};

TEST_P(SessionEnd, SignalClosesAsTheWindowsCloseDoes)
{
    // The control: the same folder's window made here and closed by its close while
    // the script waits.
    std::string controlDb, controlIni;
    {
        qttest::MainWindow control({"rail.pss"});
        AddWaitingScript(control);
        // The close comes from the message loop, as the close button's would.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (!Stalled(control)) return;
            closer.stop();
            control.form->close();
        });
        closer.start(20);
        control.OpenWindow();
        ASSERT_TRUE(WaitFor([&] { return control.form->Core().Closed(); }, std::chrono::seconds(60),
                            [] { QApplication::processEvents(QEventLoop::AllEvents, 20); }));
        controlDb = Database(control);
        controlIni = Settings(control);
    }
    Folder folder;
    Child child(folder);
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(WaitFor([&] { return Stalled(folder) || !child.Running(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(child.Running()) << "the program ended before the signal";
    child.Signal(GetParam());
    ASSERT_EQ(child.WaitForExit(std::chrono::seconds(60)), 0);

    const std::string db = Database(folder);
    EXPECT_NE(db.find(SJ("待つ線")), std::string::npos);
    EXPECT_EQ(db, controlDb);
    EXPECT_NE(Settings(folder).find("LASTNODE="), std::string::npos);
    EXPECT_EQ(Settings(folder), controlIni);
}

INSTANTIATE_TEST_SUITE_P(Signals, SessionEnd, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(i.param == SIGTERM ? "Term" : i.param == SIGHUP ? "Hup" : "Int");
                         });

// ---- A session end with a dialog open

#ifdef MORVA_DRIVER

// The driver's site: the line "項目線" whose refresh adds three items, the line "対話線"
// whose refresh runs @DIALOG@, an attach that runs @ATTACH@ before its third answer, a
// conversion to break in and an update that adds a script.
constexpr const char* kDialogScript = "SCRIPT SESSEND;\r\n"
                                      "CONST\r\n"
                                      "  名前 = 1;  種類 = 2;  アドレス = 3;  番号 = 5;\r\n"
                                      "FUNCTION MzAttachSite(i): STRING;\r\n"
                                      "VAR v;\r\n"
                                      "{\r\n"
                                      "  IF i = 2 THEN\r\n"
                                      "  {\r\n"
                                      "    @ATTACH@\r\n"
                                      "  };\r\n"
                                      "  CASE i OF\r\n"
                                      "    0: result := '-1,終了サイト,-1,@URL@/';\r\n"
                                      "    1: result := '2,項目線,0,@URL@/line/items.html';\r\n"
                                      "    2: result := '2,対話線,0,@URL@/line/dialog.html';\r\n"
                                      "  ELSE\r\n"
                                      "    result := '';\r\n"
                                      "  END\r\n"
                                      "}\r\n"
                                      "FUNCTION MzGetPageLinks(site, node, url, cache): STRING;\r\n"
                                      "VAR v;\r\n"
                                      "{\r\n"
                                      "  IF url = '@URL@/line/items.html' THEN\r\n"
                                      "  {\r\n"
                                      "    PUTLOG(node, 名前: '駅一', 種類: 1, アドレス: '@URL@/tt/1.html', 番号: 1);\r\n"
                                      "    PUTLOG(node, 名前: '駅二', 種類: 1, アドレス: '@URL@/tt/2.html', 番号: 2);\r\n"
                                      "    PUTLOG(node, 名前: '駅三', 種類: 1, アドレス: '@URL@/tt/3.html', 番号: 3);\r\n"
                                      "  };\r\n"
                                      "  IF url = '@URL@/line/dialog.html' THEN\r\n"
                                      "  {\r\n"
                                      "    @DIALOG@\r\n"
                                      "  };\r\n"
                                      "  result := '';\r\n"
                                      "}\r\n"
                                      "FUNCTION MzConvMain(site, nodeurl, itemurl, cache, p, pt): STRING;\r\n"
                                      "{\r\n"
                                      "  result := ''; // break here\r\n"
                                      "}\r\n"
                                      "FUNCTION MzAutoUpdate(a, b, c, d): STRING;\r\n"
                                      "{\r\n"
                                      "  SAVEF(@LIBFOLDER + 'extra.pss', 'SCRIPT EXTRA; { }.');\r\n"
                                      "  result := '0';\r\n"
                                      "}\r\n"
                                      "{ }.\r\n";

// The time the session manager gives a program between its signal and its SIGKILL.
constexpr std::chrono::milliseconds kGrace{2000};

struct DialogCase {
    const char* name;
    const char* scenario; // the driver's
    const char* attach;   // UTF-8 statements of the attach
    const char* dialog;   // UTF-8 statements of the dialog line's refresh
    const char* opens;    // what the driver reports open ("open ..."); none: wait for the stall
    const char* answer;   // how the dialog was answered, as the driver reports it
    bool refreshed;       // the three items were added before
    bool burst = false;   // signals keep coming until the program has exited
    bool attached = true; // the sites were attached before
};

constexpr const char* kStall = "IF GET('@URL@/line/stall.html', 0) <> 200 THEN result := '';";

const DialogCase kDialogCases[] = {
    {"NoDialog", "dialog", "", kStall, nullptr, nullptr, true},
    {"Message", "dialog", "", "MESSAGE('確認してください');", "QMessageBox", "clicked OK", true},
    {"Input", "dialog", "", "INPUT('入力', '名前を入れてください', v);", "QInputDialog", "finished QInputDialog 0", true},
    {"OpenDialog", "dialog", "", "v := OPENDIALOG('開く', 'テキスト|*.txt', '');", "QFileDialog QFileDialog",
     "finished QFileDialog 0", true},
    {"SaveDialog", "dialog", "", "v := SAVEDIALOG('保存', 'テキスト|*.txt', '');", "QFileDialog QFileDialog",
     "finished QFileDialog 0", true},
    {"ConfirmWithCancel", "dialog", "", "v := CONFIRM('消しますか', 3, 11);", "QMessageBox", "clicked キャンセル", true},
    {"ConfirmYesOrNo", "dialog", "", "v := CONFIRM('置き換えますか', 3, 3);", "QMessageBox", "clicked いいえ(&N)", true},
    {"CommandExec", "dialog", "", "COMMANDEXEC('touch', '@MARK@');", "QMessageBox CommandConfirm",
     "clicked 実行しない", true},
    {"StartUpScriptMessage", "startup", "MESSAGE('登録中です');", "", "QMessageBox", "clicked OK", false},
    {"StartUpFailureBox", "startup", "v := CSV('x', -1);", "", "QMessageBox", "clicked OK", false},
    // Before the window is shown: the sites are never attached.
    {"StartUpSyntaxError", "startup", "v := ((;", "", "QMessageBox", "clicked OK", false, false, false},
    {"Options", "options", "", "", "app::forms::TSetupForm SetupForm", "finished app::forms::TSetupForm 0", true},
    {"DebuggerAtABreakpoint", "debugger", "", "", "debugger", nullptr, true},
    {"UpdateConfirmation", "update", "", "", "app::forms::TUpdateConfirmForm UpdateConfirmForm",
     "finished app::forms::TUpdateConfirmForm 0", true},
    {"SignalsDuringTheSave", "dialog", "", "MESSAGE('確認してください');", "QMessageBox", "clicked OK", true, true},
};

std::string Replaced(std::string text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

struct DialogFolder : testsupport::ProgramFolder {
    explicit DialogFolder(const DialogCase& c) : ProgramFolder(std::initializer_list<const char*>{})
    {
        std::string url = Url("");
        if (url.ends_with('/')) url.pop_back();
        std::string text = Replaced(Replaced(kDialogScript, "@ATTACH@", c.attach), "@DIALOG@", c.dialog);
        text = Replaced(Replaced(text, "@URL@", url), "@MARK@", Marker());
        dir.Write("libs/sessend.pss", SJ(text));
        dir.Write("data/.keep", "");
    }
    std::string Marker() const { return dir.Path() + "ran.txt"; }
    std::string Report() const { return dir.Path() + "report.txt"; }
    std::string ReportText() const { return Exists("report.txt") ? Read("report.txt") : ""; }
    // The driver's report is UTF-8.
    bool Reported(const std::string& line) const { return ReportText().find(line + "\n") != std::string::npos; }
};

// The settings file but the selected node, which follows what the hand clicked, and
// the debugger window's place, which its showing sets.
std::string SettingsOfTheCase(const testsupport::ProgramFolder& folder)
{
    const std::string text = Settings(folder);
    std::string out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + at, end - at);
        if (!line.starts_with("LASTNODE=") && !line.starts_with("DEBUGFORM=") && !line.starts_with("SYMBOLVIEW="))
            out.append(line);
        at = end;
    }
    return out;
}

struct Outcome {
    int exit = -1;
    std::string db, settings, report;
    bool marker = false, extraScript = false;
    bool written = false; // the settings
};

// Runs the case's program until its dialog is open, then ends the session.
Outcome RunCase(const DialogCase& c)
{
    DialogFolder folder(c);
    const std::string picture = fs::absolute("qt-shots/session-end-" + std::string(c.name) + ".png").string();
    Child child(folder, MORVA_DRIVER, {c.scenario, folder.Report(), picture});
    Outcome out;
    EXPECT_TRUE(child.Started());
    const bool open = WaitFor(
        [&] {
            if (!child.Running()) return true;
            return c.opens ? folder.Reported(std::string("open ") + c.opens) : Stalled(folder);
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(open && child.Running()) << c.name << ": " << folder.ReportText();
    if (!child.Running()) return out;
    child.Signal(SIGTERM);
    const auto end = std::chrono::steady_clock::now() + kGrace;
    if (c.burst) {
        // More signals, each a millisecond after the other, through the close and its save.
        for (int i = 0; child.Running() && std::chrono::steady_clock::now() < end; ++i) {
            child.Signal(std::array{SIGTERM, SIGHUP, SIGINT}[static_cast<size_t>(i) % 3]);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    out.exit = child.WaitForExit(
        std::chrono::ceil<std::chrono::milliseconds>(std::max(end - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{})));
    out.db = Database(folder);
    out.settings = SettingsOfTheCase(folder);
    out.written = Settings(folder).find("WINDOWINFO=") != std::string::npos;
    out.report = folder.ReportText();
    out.marker = fs::exists(folder.Marker());
    out.extraScript = folder.Exists("libs/extra.pss");
    return out;
}

const Outcome& Control()
{
    static const Outcome control = RunCase(kDialogCases[0]);
    return control;
}

class SessionEndWithADialog : public ::testing::TestWithParam<DialogCase> {};

TEST_P(SessionEndWithADialog, AnswersItAsCancelledAndClosesAsTheWindowsCloseDoes)
{
    const DialogCase& c = GetParam();
    const Outcome got = RunCase(c);
    EXPECT_EQ(got.exit, 0) << "not ended within the grace";
    if (c.answer) {
        EXPECT_NE(got.report.find(std::string(c.answer) + "\n"), std::string::npos) << got.report;
    }
    EXPECT_EQ(got.report.find("clicked 実行する"), std::string::npos);
    EXPECT_EQ(got.report.find("clicked はい"), std::string::npos);
    EXPECT_FALSE(got.marker) << "the command ran";
    EXPECT_FALSE(got.extraScript) << "the update was installed";
    EXPECT_TRUE(got.written) << "the settings were not written";
    if (c.attached) {
        EXPECT_NE(got.db.find(SJ("項目線")), std::string::npos);
    }
    if (!c.refreshed) return;
    EXPECT_NE(got.report.find("items 3\n"), std::string::npos) << got.report;
    const Outcome& control = Control();
    ASSERT_EQ(control.exit, 0);
    for (const char* item : {"駅一", "駅二", "駅三"}) EXPECT_NE(got.db.find(SJ(item)), std::string::npos) << item;
    EXPECT_EQ(got.db, control.db);
    EXPECT_EQ(got.settings, control.settings);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, SessionEndWithADialog, ::testing::ValuesIn(kDialogCases),
                         [](const ::testing::TestParamInfo<DialogCase>& i) { return std::string(i.param.name); });

#endif

} // namespace
