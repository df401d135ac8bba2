// The program itself, run as a child over a program folder of its own on the offscreen
// platform, ended by a session-end signal while a site script waits on a stalled page:
// the run is stopped and the window closes as its close does, keeping the URL database
// and the settings. The control is the same window closed in this process.
#include "WindowFixture.h"

#include "platform/Text.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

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
    explicit Child(const Folder& folder)
    {
        const fs::path exe = fs::path(folder.dir.Path()) / "morva5";
        fs::copy_file(MORVA_PROGRAM, exe);
        const std::string path = exe.string();
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("QT_QPA_PLATFORM=")) env.emplace_back(*e);
        env.emplace_back("QT_QPA_PLATFORM=offscreen");
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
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
    int WaitForExit(std::chrono::seconds wait)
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

} // namespace
