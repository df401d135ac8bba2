// Starting a program without waiting for it: an argument vector, never a shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    // Starts argv[0] (looked up in PATH when it holds no "/") with the rest as its
    // arguments, in workDir when that is not empty. Texts are local (UTF-8).
    // True when the program started; its end is not waited for.
    virtual bool Start(const std::vector<std::string>& argv, const std::string& workDir) = 0;
    // True when a program of that name could be started.
    virtual bool Available(const std::string& program) = 0;
};

// The real starter, over posix_spawn; one for the whole run.
ProcessStarter& SystemProcessStarter();

// The full path of an executable program: a name with "/" as it is, else looked up
// in PATH. Empty when there is none.
std::string FindProgram(std::string_view program);

} // namespace platform
