// The desktop opener's requests and the rules that refuse unsafe ones.
#include "platform/ShellOpen.h"

#include "platform/Files.h"
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Extensions that start a program when opened, whatever the file's mode says.
constexpr std::array<std::string_view, 6> kRunnableExtensions = {".desktop", ".exe", ".com", ".bat", ".cmd", ".msi"};

// Works on Shift-JIS bytes too, as no second byte of a pair is below 0x40 or equal to 0x7F.
// Without the unsigned cast, bytes from 0x80 up could be negative and count as controls.
bool HasControl(std::string_view s)
{
    return std::any_of(s.begin(), s.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

bool AsciiLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool EndsWithIgnoringCase(std::string_view s, std::string_view tail)
{
    return s.size() >= tail.size() && SameText(s.substr(s.size() - tail.size()), tail);
}

// The name is tested first, so GAME.EXE is refused even without execute permission. Otherwise one
// execute bit, for whichever user, is enough on a regular file; folders pass although they have
// such bits. A path that stat cannot read is not refused here.
bool WouldRun(const std::string& localPath)
{
    for (auto ext : kRunnableExtensions)
        if (EndsWithIgnoringCase(localPath, ext))
            return true;
    struct stat st {};
    if (::stat(localPath.c_str(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

} // namespace

bool IsMailAddress(std::string_view text)
{
    const size_t at = text.find('@');
    if (at == std::string_view::npos || at == 0 || text.find('@', at + 1) != std::string_view::npos)
        return false;
    const std::string_view local = text.substr(0, at), domain = text.substr(at + 1);
    constexpr std::string_view localExtra = "!#$%&'*+-/=?^_`{|}~.";
    if (local.front() == '-' || local.front() == '.' || local.back() == '.')
        return false;
    for (char c : local)
        if (!AsciiLetterOrDigit(c) && localExtra.find(c) == std::string_view::npos)
            return false;
    if (domain.empty() || domain.find('.') == std::string_view::npos || domain.front() == '.' ||
        domain.back() == '.' || domain.front() == '-' || domain.find("..") != std::string_view::npos)
        return false;
    return std::all_of(domain.begin(), domain.end(), [](char c) { return AsciiLetterOrDigit(c) || c == '-' || c == '.'; });
}

std::optional<ShellRequest> OpenFileRequest(std::string_view sjisPath)
{
    if (sjisPath.empty() || HasControl(sjisPath))
        return std::nullopt;
    std::string local = ToLocalPath(sjisPath);
    if (local.empty() || WouldRun(local))
        return std::nullopt;
    // Absolute, so the opener finds it from the working folder and never takes it
    // for an option.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(local, error);
    // The error_code form reports failure here instead of throwing.
    if (error)
        return std::nullopt;
    local = absolute.lexically_normal().string();
    ShellRequest request;
    // Keeps the slash, so /home/a/b.txt gives /home/a/ and a file in the root gives / rather than
    // an empty text.
    request.workDir = local.substr(0, local.rfind('/') + 1);
    request.argv = {std::string(kDesktopOpener), local};
    return request;
}

std::optional<ShellRequest> OpenUrlRequest(std::string_view sjisTarget)
{
    if (sjisTarget.empty() || HasControl(sjisTarget))
        return std::nullopt;
    const size_t sep = sjisTarget.find("://");
    std::string target;
    if (sep != std::string_view::npos) {
        const std::string_view scheme = sjisTarget.substr(0, sep);
        if (!(SameText(scheme, "http") || SameText(scheme, "https")) || sep + 3 >= sjisTarget.size())
            return std::nullopt;
        target = SjisToUtf8(sjisTarget);
    } else {
        if (!IsMailAddress(sjisTarget))
            return std::nullopt;
        // IsMailAddress let only ASCII through, so no conversion to UTF-8 is needed.
        target = "mailto:" + std::string(sjisTarget);
    }
    // The empty workDir makes the starter leave the working folder unchanged.
    return ShellRequest{{std::string(kDesktopOpener), target}, {}};
}

// A refused request arrives as an empty optional and gives false without reaching the starter.
// True means the opener was started, not that it managed to open the target.
bool ShellOpen(ProcessStarter& starter, const std::optional<ShellRequest>& request)
{
    return request && starter.Start(request->argv, request->workDir);
}

} // namespace platform
