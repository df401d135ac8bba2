// morva-sample-server: serves the sample timetable site on 127.0.0.1 for the sample
// site script, beside the program. It prints the site's address on its first line of
// output once it listens, logs each request on the error output, and ends on SIGTERM,
// SIGINT or SIGHUP, or when the process it watches (its parent unless told) ends.
#include "examples/server/SampleSite.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitListen = 3;
constexpr time_t kWatchSeconds = 1; // how often the watched process is looked at

constexpr std::string_view kUsage =
    "usage: morva-sample-server [--root FOLDER] [--port N] [--parent PID]\n"
    "  Serves the sample timetable site of FOLDER (default: site/ beside the program)\n"
    "  on http://127.0.0.1:N/ (default 18089; 0 takes a free port) and prints that\n"
    "  address once it listens. Ends on SIGTERM, SIGINT or SIGHUP, or when process PID\n"
    "  (default: the process that started it) ends.\n";

struct Options {
    fs::path root;
    uint16_t port = sample::kDefaultPort;
    pid_t watched = 0;
};

template <typename T> std::optional<T> Number(std::string_view text)
{
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

fs::path ProgramFolder()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

std::optional<Options> ParseArgs(int argc, char** argv)
{
    Options o;
    o.root = ProgramFolder() / "site";
    o.watched = ::getppid();
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        }
        if (i + 1 >= argc) return std::nullopt;
        const std::string_view value = argv[++i];
        if (arg == "--root") {
            o.root = fs::path(value);
        } else if (arg == "--port") {
            const auto port = Number<uint16_t>(value);
            if (!port) return std::nullopt;
            o.port = *port;
        } else if (arg == "--parent") {
            const auto pid = Number<pid_t>(value);
            if (!pid || *pid <= 1) return std::nullopt;
            o.watched = *pid;
        } else {
            return std::nullopt;
        }
    }
    return o;
}

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> options = ParseArgs(argc, argv);
    if (!options) {
        std::cerr << kUsage;
        return kExitUsage;
    }
    std::error_code ec;
    if (!fs::is_directory(options->root, ec)) {
        std::cerr << "morva-sample-server: no site folder " << options->root << "\n";
        return kExitUsage;
    }

    // The signals that end the server are taken by sigtimedwait below, in this thread
    // only: the server's own threads start with them blocked.
    sigset_t ending;
    sigemptyset(&ending);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, s);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    // The parent ending sends SIGTERM; a parent that ended before this line is seen below.
    if (options->watched == ::getppid()) ::prctl(PR_SET_PDEATHSIG, SIGTERM);

    std::mutex logLock;
    const fs::path root = options->root;
    std::optional<testsupport::LoopbackServer> server;
    try {
        server.emplace(
            [&](const testsupport::SeenRequest& request) {
                testsupport::Reply reply = sample::SiteReply(root, request);
                std::lock_guard lock(logLock);
                std::cerr << request.method << " " << request.target << " " << reply.status << "\n";
                return reply;
            },
            std::nullopt, options->port);
    } catch (const std::exception& e) {
        std::cerr << "morva-sample-server: " << e.what() << "\n";
        return kExitListen;
    }
    std::cout << server->Url("/") << std::endl;

    const timespec slice{kWatchSeconds, 0};
    for (;;) {
        const int got = sigtimedwait(&ending, nullptr, &slice);
        if (got > 0) break;
        if (!Alive(options->watched)) break;
    }
    server->Stop();
    return 0;
}
