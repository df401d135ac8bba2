// The desktop secret store against a real Secret Service: a private D-Bus session with
// gnome-keyring in a temporary home, driven from a child run of this test program so
// that no D-Bus state of this process (or the user's own session) is touched.
#include "app/IniParam.h"
#include "app/SecretStore.h"

#include "common/Crypt.h"
#include "platform/Text.h"
#include "support/FakeUI.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

using platform::SJ;
using testsupport::TempDir;

namespace {

// Carries the parent test's temporary folder into the child run. A child test started without it
// gets an empty folder name and fails at its first assertion.
constexpr const char* kChildDirVar = "MORVA_SECRET_TEST_DIR";
constexpr const char* kKeyringPassword = "keyring-test-password";

// One process we started, ended by its id.
class Child {
public:
    // The object owns one process id. A copy would signal and reap the same process a second time,
    // so copying is disabled.
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Stop(); }

    // Starts argv with env; the pipes given are the child's stdin (read end) and fd 3.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, int stdinFd = -1,
               int fd3 = -1, const std::string& outputPath = "/dev/null")
    {
        // The file actions run in the child in the order they are added. The pipe ends passed in
        // were opened close-on-exec, and the duplicates made by dup2 are not, so the started
        // program keeps just the descriptor numbers set up here.
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&fa, stdinFd, 0);
        else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Error output joins the log through descriptor 1, so this has to follow the open above;
        // added earlier, it would copy the parent's standard output instead.
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        if (fd3 >= 0) posix_spawn_file_actions_adddup2(&fa, fd3, 3);
        // Both arrays only borrow the characters of argv and env, which outlive the spawn call,
        // and each must end with a null pointer.
        std::vector<char*> args, envp;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        // The program is looked up through PATH, which is why the daemons can be named without a
        // folder. Failure comes back as the return value, and the id is then reset so that Stop
        // and Wait do nothing.
        int rc = posix_spawnp(&pid_, argv[0].c_str(), &fa, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) pid_ = -1;
        return pid_ > 0;
    }
    // Exit code, or -1 when it did not exit normally.
    int Wait()
    {
        if (pid_ <= 0) return -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Once reaped, the id may be given to another process. Forgetting it keeps a later Stop
        // from signalling a stranger.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Asks the process to end and blocks until it has, so its files are no longer in use when a
    // TempDir declared earlier is destroyed. After Wait, or after Running has returned false, this
    // does nothing.
    void Stop()
    {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        Wait();
    }
    bool Running()
    {
        if (pid_ <= 0) return false;
        int status = 0;
        // With WNOHANG a result of 0 means the process is still alive. Any other result drops the
        // id, and with it the exit code: a later Wait returns -1.
        if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
        pid_ = -1;
        return false;
    }

private:
    pid_t pid_ = -1;
};

std::string SelfPath()
{
    std::vector<char> buf(4096);
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    // readlink adds no terminating null, so the length has to come from its result.
    return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

// A private session bus with no service activation, and gnome-keyring on it.
class PrivateKeyring {
public:
    // Only a reference to dir is kept, so the folder must be declared before this object and
    // outlive it.
    explicit PrivateKeyring(const TempDir& dir) : dir_(dir) {}

    // Empty when it started; otherwise why not.
    std::string Start()
    {
        const std::string root = dir_.Path();
        // Names are appended to the root without a separator, so the code relies on Path() ending
        // in a slash. The services folder stays empty and is the only one named in the bus
        // configuration, which leaves the bus nothing to activate.
        for (const char* sub : {"home", "run", "data", "config", "services"}) ::mkdir((root + sub).c_str(), 0700);
        busAddress_ = "unix:path=" + root + "bus";
        // The temporary stream is closed at the end of this statement, so the configuration is
        // complete on disk before the daemon starts.
        std::ofstream(root + "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>"
            << busAddress_ << "</listen><auth>EXTERNAL</auth><servicedir>" << root
            << "services</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        int addr[2];
        if (::pipe2(addr, O_CLOEXEC) != 0) return "no pipe";
        // The daemon prints its address on descriptor 3 once it is up. The line serves only as the
        // ready signal, as the address itself was chosen above. The parent closes its write end
        // before reading, so a daemon that dies early gives end of file at once instead of a
        // ten-second wait.
        bool started = bus_.Start({"dbus-daemon", "--config-file=" + root + "bus.conf", "--nofork", "--print-address=3"},
                                  Env(), -1, addr[1], root + "bus.log");
        ::close(addr[1]);
        std::string line;
        if (started) line = ReadLine(addr[0], 10000);
        ::close(addr[0]);
        if (line.empty()) return "dbus-daemon did not start";

        int pw[2];
        if (::pipe2(pw, O_CLOEXEC) != 0) return "no pipe";
        // The daemon takes the unlocking password from its standard input up to end of file.
        // Close-on-exec matters here: if the daemon inherited the write end too, closing ours
        // would not end its input.
        started = keyring_.Start({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, Env(),
                                 pw[0], -1, root + "keyring.log");
        ::close(pw[0]);
        if (started) {
            ssize_t w = ::write(pw[1], kKeyringPassword, std::char_traits<char>::length(kKeyringPassword));
            (void)w;
        }
        ::close(pw[1]);
        if (!started) return "gnome-keyring-daemon did not start";
        return {};
    }

    // The environment of every process on this bus: nothing of the user's session.
    std::vector<std::string> Env() const
    {
        // Start sets busAddress_, so an environment taken before Start would carry an empty bus
        // address.
        const std::string root = dir_.Path();
        std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
                                        "HOME=" + root + "home",
                                        "XDG_RUNTIME_DIR=" + root + "run",
                                        "XDG_DATA_HOME=" + root + "data",
                                        "XDG_CONFIG_HOME=" + root + "config",
                                        "TZ=Asia/Tokyo",
                                        "LANG=C.UTF-8"};
        if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
        return env;
    }
    bool KeyringRunning() { return keyring_.Running(); }
    const std::string& BusAddress() const { return busAddress_; }

private:
    // Reads byte by byte up to a newline, polling in slices of 100 ms so the deadline is checked
    // regularly. End of file, a read error or the deadline gives an empty string even when part of
    // a line had arrived.
    static std::string ReadLine(int fd, int timeoutMs)
    {
        std::string out;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char c;
            if (::read(fd, &c, 1) != 1) break;
            if (c == '\n') return out;
            out += c;
        }
        return {};
    }

    const TempDir& dir_;
    std::string busAddress_;
    Child bus_;     // ended last: declared first
    Child keyring_;
};

// Runs one disabled child test of this program with env; its output on failure.
int RunChildTest(const std::string& test, std::vector<std::string> env, const std::string& dir, std::string& output)
{
    env.push_back(std::string(kChildDirVar) + "=" + dir);
    Child child;
    std::string log = dir + "child.log";
    // The child tests carry the DISABLED_ prefix so that an ordinary run passes over them; the
    // extra flag and the filter run exactly the one named. A child that cannot be started, or that
    // is killed by a signal, gives -1.
    if (!child.Start({SelfPath(), "--gtest_also_run_disabled_tests", "--gtest_filter=SecretStoreChild." + test}, env,
                     -1, -1, log))
        return -1;
    int rc = child.Wait();
    std::ifstream in(log);
    output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return rc;
}

TEST(SecretStoreTest, RealSecretServiceKeepsThePasswords)
{
    TempDir dir;
    PrivateKeyring keyring(dir);
    std::string why = keyring.Start();
    if (!why.empty()) GTEST_SKIP() << "no private Secret Service on this machine: " << why;
    std::string output;
    int rc = RunChildTest("DISABLED_LiveService", keyring.Env(), dir.Path(), output);
    // Code 77 is the child's own sign that the service never answered, kept apart from the code of
    // a failed test so that it skips here rather than fails.
    if (rc == 77) GTEST_SKIP() << "the keyring did not answer: " << output;
    EXPECT_EQ(rc, 0) << output;
}

TEST(SecretStoreTest, NoSecretServiceFallsBack)
{
    TempDir dir;
    // The address names a socket that nothing creates, so connecting fails. The environment is
    // built from scratch, which keeps the user's real bus out of the child.
    std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir.Path() + "no-bus",
                                    "HOME=" + dir.Path(), "TZ=Asia/Tokyo"};
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    std::string output;
    EXPECT_EQ(RunChildTest("DISABLED_NoService", env, dir.Path(), output), 0) << output;
}

// ---- The child runs (only started by the tests above)

std::string ChildDir()
{
    const char* d = std::getenv(kChildDirVar);
    return d ? d : "";
}

TEST(SecretStoreChild, DISABLED_LiveService)
{
    const std::string dir = ChildDir();
    ASSERT_FALSE(dir.empty());
    auto store = MakeDesktopSecretStore(dir + "Morva.ini");
    // The keyring takes a moment to appear on the bus.
    std::string secret;
    TSecretStore::Result r = TSecretStore::Result::Unavailable;
    // Only Unavailable is retried: up to 100 tries with 100 ms pauses, about ten seconds plus the
    // lookups. NotFound ends the loop, since it means the service has answered.
    for (int i = 0; i < 100 && r == TSecretStore::Result::Unavailable; ++i) {
        r = store->Lookup("login", secret);
        if (r == TSecretStore::Result::Unavailable) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (r == TSecretStore::Result::Unavailable) {
        std::printf("keyring never answered\n");
        // Leaves the whole process at once, before the test framework can report a result.
        // std::exit flushes standard output, so the line above still reaches the log the parent
        // reads.
        std::exit(77);
    }
    EXPECT_EQ(r, TSecretStore::Result::NotFound);
    // Bytes likely to be damaged on the way: both kanji and kana here end in a backslash byte in
    // Shift-JIS, followed by quotes, a null and a lone lead byte. The explicit length 2 is needed
    // because the literal would otherwise stop at the null.
    const std::string bytes = SJ("表ソ pw,\"q\"\\") + std::string("\0\x81", 2);
    ASSERT_EQ(store->Store("login", bytes), TSecretStore::Result::Ok);
    ASSERT_EQ(store->Lookup("login", secret), TSecretStore::Result::Ok);
    EXPECT_EQ(secret, bytes);
    // Another settings file does not see it.
    auto other = MakeDesktopSecretStore(dir + "Other.ini");
    EXPECT_EQ(other->Lookup("login", secret), TSecretStore::Result::NotFound);
    EXPECT_EQ(store->Remove("login"), TSecretStore::Result::Ok);
    EXPECT_EQ(store->Lookup("login", secret), TSecretStore::Result::NotFound);

    // The settings store over it: an old file's passwords move out of the file.
    testsupport::FakeUI ui;
    // Load takes the name in Shift-JIS, while the streams below open the same file by its UTF-8
    // name.
    const std::string ini = platform::Utf8ToSjis(dir + "Morva.ini");
    {
        TCrypt crypt;
        // The fields are user, password, proxy user, proxy password and a number. In the stored
        // text a backslash and s stand for a space, so old\spw is expected back as "old pw".
        std::ofstream(dir + "Morva.ini") << "INTERNET=" << crypt.EncodeString("me,old\\spw,pme,ppw,5,") << "\r\n";
        TInitParam p;
        p.Load(ini);
        EXPECT_EQ(p.Internet.Pass, "old pw");
    }
    {
        TInitParam p;
        p.Load(ini);
        EXPECT_EQ(p.Internet.Pass, "old pw");
        EXPECT_EQ(p.Internet.ProxyPass, "ppw");
        TCrypt crypt;
        std::ifstream in(dir + "Morva.ini");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t at = text.find("INTERNET=");
        ASSERT_NE(at, std::string::npos);
        // "INTERNET=" has 9 characters, so the value starts at at + 9 and its length is the
        // position of the line end minus at minus 9.
        std::string value = text.substr(at + 9, text.find("\r\n", at) - at - 9);
        // Both password fields are now blank while the others keep their places, yet the
        // assertions above still got the passwords from Load.
        EXPECT_EQ(crypt.DecodeString(value), "me,,pme,,5,");
        // No Save is called here; the next block expects the new value after p has merely gone out
        // of scope.
        p.Internet.Pass = "new";
    }
    {
        TInitParam p;
        p.Load(ini);
        EXPECT_EQ(p.Internet.Pass, "new");
        p.FileName.clear();
    }
    EXPECT_TRUE(ui.messages.empty());
}

TEST(SecretStoreChild, DISABLED_NoService)
{
    const std::string dir = ChildDir();
    ASSERT_FALSE(dir.empty());
    auto store = MakeDesktopSecretStore(dir + "Morva.ini");
    std::string secret;
    EXPECT_EQ(store->Lookup("login", secret), TSecretStore::Result::Unavailable);
    EXPECT_EQ(store->Store("login", "x"), TSecretStore::Result::Unavailable);
    testsupport::FakeUI ui;
    const std::string ini = platform::Utf8ToSjis(dir + "Morva.ini");
    TInitParam p;
    p.Load(ini);
    // With no service to hold the password, saving must still succeed and leave the value in
    // memory. Saving twice shows that the user is told once, not at each save.
    p.Internet = {"me", "pw", "", "", 7};
    EXPECT_TRUE(p.Save());
    EXPECT_TRUE(p.Save());
    EXPECT_EQ(p.Internet.Pass, "pw");
    EXPECT_EQ(ui.messages.size(), 1u);
    p.FileName.clear();
}

} // namespace
