// posix_spawn starter: no shell, the child reaped by a small waiting thread.
#include "platform/ProcessStarter.h"

#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Finds a program, starts it with posix_spawn and leaves a detached thread to collect its exit
// status. Start and Available both resolve names through FindProgram, so they apply the same test
// of what can be run. The child inherits this process's environment through environ.
extern char** environ;

namespace platform {
namespace {

// stat follows symbolic links, so a link to a program counts. The regular-file test matters
// because directories usually carry execute permission as well.
bool IsExecutableFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

class SpawnStarter final : public ProcessStarter {
public:
    bool Start(const std::vector<std::string>& argv, const std::string& workDir) override
    {
        if (argv.empty())
            return false;
        const std::string program = FindProgram(argv[0]);
        if (program.empty())
            return false;
        // The pointers borrow from argv, which outlives the spawn call. The list has to end in a
        // null pointer.
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        if (posix_spawn_file_actions_init(&actions) != 0)
            return false;
        if (!workDir.empty() && posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str()) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return false;
        }
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            return false;
        // Without a waitpid the finished child would stay a zombie. pid is captured by value since
        // Start returns before the thread ends, and a wait broken off by a signal is repeated.
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return true;
    }

    bool Available(const std::string& program) override { return !FindProgram(program).empty(); }
};

} // namespace

ProcessStarter& SystemProcessStarter()
{
    static SpawnStarter starter;
    return starter;
}

std::string FindProgram(std::string_view program)
{
    if (program.empty())
        return {};
    const std::string name(program);
    if (name.find('/') != std::string::npos)
        return IsExecutableFile(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        // An empty PATH entry means the current folder: /a::/b tries /a/name, ./name, then
        // /b/name.
        const std::string full = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + name;
        if (IsExecutableFile(full))
            return full;
        if (colon == std::string_view::npos)
            return {};
        dirs.remove_prefix(colon + 1);
    }
}

} // namespace platform
