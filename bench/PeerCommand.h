// Starting a peer command for the benchmarks that time one beside ours.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace peer {

// This process's own folder for the files a peer reads and writes, made on first
// use and removed at exit: two benchmarks run at once do not share them.
inline const std::filesystem::path& PeerFolder()
{
    struct TFolder {
        std::filesystem::path Path;
        TFolder()
        {
            std::string t = (std::filesystem::temp_directory_path() / "morva-bench-peer-XXXXXX").string();
            if (!::mkdtemp(t.data())) std::abort();
            Path = t;
        }
        ~TFolder()
        {
            std::error_code ec;
            std::filesystem::remove_all(Path, ec);
        }
    };
    static const TFolder folder;
    return folder.Path;
}

// Runs argv with its standard output into outPath; the exit code, 127 when it
// could not start.
inline int RunCommand(const std::vector<std::string>& args, const std::string& outPath)
{
    const pid_t pid = ::fork();
    if (pid < 0) return 127;
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0) ::_exit(126);
        ::dup2(out, 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return 127;
    return WEXITSTATUS(status);
}

// Runs argv once with its output into outPath and hands that output to check; true
// when it exits with 0 and check holds. Every peer is checked so before it is timed.
inline bool CheckedRun(const std::vector<std::string>& args, const std::string& outPath,
                       const std::function<bool(const std::string&)>& check)
{
    if (RunCommand(args, outPath) != 0) return false;
    std::ifstream in(outPath, std::ios::binary);
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return check(out);
}

// The seconds of a timed run less the peer's process start (the same command on
// an empty input), never below zero; 0 when either is unknown.
inline double LessStart(double seconds, double start)
{
    if (seconds <= 0 || start <= 0) return seconds;
    return seconds > start ? seconds - start : 0.0;
}

} // namespace peer
