// The sample server program as build.sh starts it: it prints its address once it
// listens, serves the site (the gzip page inflated by our HTTP client), and ends on
// SIGTERM, when the process it watches ends and when its parent ends; a taken port
// or a wrong argument ends it at once with an error. Then build.sh's function that
// runs the program with the sample beside it, over a stand-in server.
#include "common/HTTP3.h"
#include "examples/server/SampleSite.h"
#include "platform/Text.h"
#include "support/FakeUI.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kServer = MORVA_SAMPLE_SERVER;
const std::string kSite = std::string(MORVA_EXAMPLES) + "/site";

// A process started with its standard output and error output on pipes of ours.
struct Child {
    pid_t pid = -1;
    int out = -1, err = -1;
    std::optional<int> status; // the wait status once reaped

    explicit Child(std::vector<std::string> argv)
    {
        int o[2], e[2];
        if (::pipe2(o, O_CLOEXEC) != 0 || ::pipe2(e, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, o[1], 1);
        posix_spawn_file_actions_adddup2(&fa, e[1], 2);
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(o[1]);
        ::close(e[1]);
        out = o[0];
        err = e[0];
        if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    }
    ~Child()
    {
        if (!status && pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(out);
        ::close(err);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of fd (without its line end); none at the end of the output or
    // when nothing comes within the time.
    static std::optional<std::string> Line(int fd, std::chrono::milliseconds within = 10s)
    {
        std::string line;
        const auto end = Clock::now() + within;
        while (Clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
            if (::poll(&p, 1, std::max(left, 1)) <= 0) continue;
            char c;
            if (::read(fd, &c, 1) != 1) return std::nullopt;
            if (c == '\n') return line;
            line += c;
        }
        return std::nullopt;
    }
    // Everything fd still gives until it ends (or the time is up).
    static std::string Rest(int fd, std::chrono::milliseconds within = 10s)
    {
        std::string all;
        while (std::optional<std::string> l = Line(fd, within)) all += *l + "\n";
        return all;
    }
    // True when fd ends within the time: every process holding its other end is gone.
    static bool EndsWithin(int fd, std::chrono::milliseconds within)
    {
        const auto end = Clock::now() + within;
        char buf[4096];
        while (Clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n == 0) return true;
            if (n < 0) return false;
        }
        return false;
    }
    // The exit code when the process ends within the time; none otherwise.
    std::optional<int> ExitCode(std::chrono::milliseconds within = 10s)
    {
        const auto end = Clock::now() + within;
        while (!status) {
            int st = 0;
            if (::waitpid(pid, &st, WNOHANG) == pid) status = st;
            else if (Clock::now() >= end) break;
            else std::this_thread::sleep_for(10ms);
        }
        if (!status || !WIFEXITED(*status)) return std::nullopt;
        return WEXITSTATUS(*status);
    }
};

// What the server at port answers to the bytes, read until it closes.
std::string Exchange(uint16_t port, const std::string& bytes)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    std::string got;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
        ::shutdown(fd, SHUT_WR);
        char buf[4096];
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 10000) > 0) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
    } else {
        got = "(no connection)";
    }
    ::close(fd);
    return got;
}

uint16_t PortOf(const std::string& url) { return static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))); }

std::string Fetch(const std::string& url, TIEHTTP& http)
{
    std::string text;
    http.TimeOut = 20s;
    http.GetPage(url, false, text);
    return text;
}

TEST(SampleServer, ServesTheSiteUntilTerminated)
{
    testsupport::FakeUI ui;
    testsupport::PrepareLoopbackClient();
    Child server({kServer, "--port", "0", "--root", kSite});
    const std::optional<std::string> url = Child::Line(server.out);
    ASSERT_TRUE(url.has_value()) << Child::Rest(server.err, 1s);
    ASSERT_EQ(url->rfind("http://127.0.0.1:", 0), 0u) << *url;
    ASSERT_TRUE(url->ends_with("/")) << *url;

    TIEHTTP http;
    // The gzip page arrives inflated and in Shift-JIS; so does the EUC-JP page.
    const std::string page = Fetch(*url + "tt/kogen_minato.html", http);
    EXPECT_EQ(http.Status, 200);
    EXPECT_NE(page.find(platform::SJ("<h1>高原駅 時刻表</h1>")), std::string::npos);
    std::string headers;
    http.GetResponseHeaders(headers);
    EXPECT_NE(headers.find("Content-Encoding: gzip"), std::string::npos) << headers;
    EXPECT_NE(Fetch(*url + "line/sakuragawa.html", http).find(platform::SJ("桜川線 駅一覧")), std::string::npos);
    Fetch(*url + "tt/none.html", http);
    EXPECT_EQ(http.Status, 404);
    // Each request is logged on the error output.
    EXPECT_EQ(Child::Line(server.err), "GET /tt/kogen_minato.html 200");

    ASSERT_EQ(::kill(server.pid, SIGTERM), 0);
    EXPECT_EQ(server.ExitCode(), 0);
}

// Requests that are no HTTP get no answer; the server serves on, also after many
// connections at once.
TEST(SampleServer, MalformedRequestsGetNoAnswerAndServingGoesOn)
{
    Child server({kServer, "--port", "0", "--root", kSite});
    const std::optional<std::string> url = Child::Line(server.out);
    ASSERT_TRUE(url.has_value()) << Child::Rest(server.err, 1s);
    const uint16_t port = PortOf(*url);
    const std::string ok = "GET /index.html HTTP/1.0\r\n\r\n";
    for (const std::string& bad : {std::string("GARBAGE\r\n\r\n"),
                                   std::string("GET / HTTP/1.0\r\nContent-Length: 99999999999999999999\r\n\r\n"),
                                   std::string("GET / HTTP/1.0\r\nContent-Length: 12abc\r\n\r\n"),
                                   std::string("GET / HTTP/1.0\r\nContent-Length: 1073741824\r\n\r\n"),
                                   std::string("\0\xff\r\n\r\n", 6)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Exchange(port, bad), "");
        EXPECT_EQ(Exchange(port, ok).rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    }
    std::vector<std::thread> many;
    std::atomic<int> answered{0};
    for (int i = 0; i < 64; ++i)
        many.emplace_back([&] { answered += Exchange(port, ok).rfind("HTTP/1.0 200", 0) == 0; });
    for (std::thread& t : many) t.join();
    EXPECT_EQ(answered, 64);
    EXPECT_FALSE(server.ExitCode(0ms).has_value());
    ::kill(server.pid, SIGTERM);
    EXPECT_EQ(server.ExitCode(), 0);
}

TEST(SampleServer, EndsWhenTheProcessItWatchesEnds)
{
    Child watched({"sleep", "60"});
    Child server({kServer, "--port", "0", "--root", kSite, "--parent", std::to_string(watched.pid)});
    ASSERT_TRUE(Child::Line(server.out).has_value()) << Child::Rest(server.err, 1s);
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(server.ExitCode(0ms).has_value()); // still serving
    ::kill(watched.pid, SIGKILL);
    watched.ExitCode();
    EXPECT_EQ(server.ExitCode(), 0);
}

// Started by a shell that then ends: the server is no child of ours, so its end shows
// as the end of its output.
TEST(SampleServer, EndsWhenItsParentEnds)
{
    Child shell({"/bin/sh", "-c", "\"$0\" --port 0 --root \"$1\" & sleep 1", kServer, kSite});
    const std::optional<std::string> url = Child::Line(shell.out);
    ASSERT_TRUE(url.has_value()) << Child::Rest(shell.err, 1s);
    EXPECT_EQ(shell.ExitCode(), 0);
    EXPECT_TRUE(Child::EndsWithin(shell.out, 5s));
}

TEST(SampleServer, ATakenPortOrAWrongArgumentEndsItWithAnError)
{
    testsupport::LoopbackServer taken([](const testsupport::SeenRequest&) { return testsupport::TextReply("x"); });
    Child busy({kServer, "--port", std::to_string(taken.Port()), "--root", kSite});
    EXPECT_EQ(busy.ExitCode(), 3);
    EXPECT_NE(Child::Rest(busy.err).find("cannot listen on 127.0.0.1:" + std::to_string(taken.Port())), std::string::npos);
    EXPECT_EQ(Child::Rest(busy.out), "");

    const std::vector<std::vector<std::string>> wrong = {
        {kServer, "--port", "70000"},
        {kServer, "--port"},
        {kServer, "--parent", "1"},
        {kServer, "--colour", "red"},
        {kServer, "--root", std::string(MORVA_EXAMPLES) + "/no-such-folder"},
    };
    for (const std::vector<std::string>& argv : wrong) {
        SCOPED_TRACE(argv[1] + (argv.size() > 2 ? " " + argv[2] : ""));
        Child bad(argv);
        EXPECT_EQ(bad.ExitCode(), 2);
        EXPECT_EQ(Child::Rest(bad.out), "");
    }
}

// ---- build.sh's with_sample_site, taken from build.sh as it stands.

const std::string kBuildSh = std::string(MORVA_EXAMPLES) + "/../build.sh";

// A stand-in for the server: it notes its arguments, prints an address, and notes
// that it was stopped; with "fail" in its folder it ends at once with an error.
const char kStandIn[] = R"(#!/bin/sh
here=$(dirname "$0")
if [ -e "$here/fail" ]; then echo "cannot listen: Address already in use" >&2; exit 3; fi
echo "$@" > "$here/args"
trap 'echo stopped > "$here/stopped"; exit 0' TERM
echo http://127.0.0.1:18089/
while :; do sleep 0.05; done
)";

struct RunFolder {
    testsupport::TempDir dir;
    RunFolder()
    {
        dir.Write("run/sample/libs/minato.pss", "SCRIPT x; { }.");
        dir.Write("run/sample/site/index.html", "<html></html>");
        const std::string server = dir.Write("run/sample/morva-sample-server", kStandIn);
        std::filesystem::permissions(server, std::filesystem::perms::owner_all);
        std::filesystem::create_directories(dir.Path() + "run/libs");
    }
    std::string Run() const { return dir.Path() + "run"; }
    bool Has(const std::string& name) const { return std::filesystem::exists(dir.Path() + name); }
    // with_sample_site RUN sh -c command; its output, its error output and exit code.
    std::optional<int> With(const std::string& command, std::string& out, std::string& err) const
    {
        const std::string script = "set -euo pipefail; source <(sed -n '/^with_sample_site() {/,/^}/p' \"$0\"); "
                                   "with_sample_site \"$1\" sh -c \"$2\"";
        Child bash({"bash", "-c", script, kBuildSh, Run(), command});
        out = Child::Rest(bash.out);
        err = Child::Rest(bash.err);
        return bash.ExitCode();
    }
};

TEST(SampleStartHook, CopiesTheSampleScriptOnlyIntoAnEmptyLibsFolder)
{
    struct Row {
        const char* present; // a file already in run/libs, "" for none, "-" for no folder
        bool copied;
    } rows[] = {{"", true}, {"-", true}, {"readme.txt", true}, {"own.pss", false}, {"OWN.PSS", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.present);
        RunFolder f;
        if (std::string(row.present) == "-") std::filesystem::remove(f.dir.Path() + "run/libs");
        else if (*row.present) f.dir.Write(std::string("run/libs/") + row.present, "SCRIPT own; { }.");
        std::string out, err;
        EXPECT_EQ(f.With("true", out, err), 0) << err;
        EXPECT_EQ(f.Has("run/libs/minato.pss"), row.copied);
        EXPECT_EQ(out.find("copied the sample script") != std::string::npos, row.copied) << out;
    }
}

TEST(SampleStartHook, TheServerRunsBesideTheCommandAndStopsAfterIt)
{
    RunFolder f;
    std::string out, err;
    // The command sees the server running and its exit code comes back.
    EXPECT_EQ(f.With("cat " + f.Run() + "/sample/args; exit 7", out, err), 7) << err;
    EXPECT_NE(out.find("Sample site at http://127.0.0.1:18089/"), std::string::npos) << out;
    EXPECT_NE(out.find("--root " + f.Run() + "/sample/site --parent "), std::string::npos) << out;
    EXPECT_TRUE(f.Has("run/sample/stopped"));
}

TEST(SampleStartHook, AServerThatCannotStartIsToldAndTheCommandStillRuns)
{
    RunFolder f;
    f.dir.Write("run/sample/fail", "");
    std::string out, err;
    EXPECT_EQ(f.With("echo ran", out, err), 0);
    EXPECT_NE(out.find("ran\n"), std::string::npos) << out;
    EXPECT_NE(err.find("did not start"), std::string::npos) << err;
    EXPECT_NE(err.find("Address already in use"), std::string::npos) << err;
}

} // namespace
