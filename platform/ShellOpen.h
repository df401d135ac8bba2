// Opening files, web pages and mail addresses with the desktop's associated programs.
//
// Everything goes to the desktop opener as one argument, never through a shell.
// Web addresses open only as http or https; a text without "://" opens as a mail
// address only when it looks like one; files that would run (executables, desktop
// entries) are refused.
#pragma once

#include "platform/ProcessStarter.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The program that opens a document with its associated program.
inline constexpr std::string_view kDesktopOpener = "xdg-open";

// What would be started: the argument vector and the working folder (local texts).
struct ShellRequest {
    std::vector<std::string> argv;
    std::string workDir;
};

// A file or folder (CP932 program path); it opens with its own folder as the working
// folder. Nothing for an empty path or a file that would run.
std::optional<ShellRequest> OpenFileRequest(std::string_view sjisPath);
// A target (CP932): with "://" an http or https address as it is; without, "mailto:"
// and the target when that is an address. Nothing otherwise.
std::optional<ShellRequest> OpenUrlRequest(std::string_view sjisTarget);

// True when text is a plain mail address: local part, "@", a dotted domain.
bool IsMailAddress(std::string_view text);

// Run a request through a starter; false when refused or when it did not start.
bool ShellOpen(ProcessStarter& starter, const std::optional<ShellRequest>& request);

} // namespace platform
