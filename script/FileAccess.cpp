// FileAccess: the one check of every file name a script hands to a file built-in.
#include "script/FileAccess.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using platform::SJ;

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A root ("/", "\") or a drive ("C:"); anything else is relative to the program folder.
bool IsAbsoluteName(std::string_view name)
{
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
    return name.size() >= 2 && name[1] == ':' && IsAsciiLetter(name[0]);
}

bool EndsWithSeparator(std::string_view path) { return !path.empty() && (path.back() == '/' || path.back() == '\\'); }

// The local path the name stands for, through "..", "." and every symbolic link of
// the part that exists; empty when it cannot be resolved.
std::string Resolve(std::string_view programFolder, std::string_view name)
{
    std::string full;
    if (!IsAbsoluteName(name)) {
        full = programFolder;
        if (!full.empty() && !EndsWithSeparator(full)) full += '/';
    }
    full += name;
    const std::string local = platform::ToLocalPath(full);
    if (local.empty() || local.front() != '/') return {};
    std::error_code ec;
    std::string out = fs::weakly_canonical(fs::path(local), ec).string();
    if (ec || out.empty()) return {};
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Letter case folded the way the file layer ignores it (ASCII; UTF-8 bytes of other
// characters are all above 0x7F).
std::string Folded(std::string_view path)
{
    std::string out(path);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// path is root or lies below it.
bool Within(std::string_view path, std::string_view root)
{
    if (root.empty()) return false;
    if (root == "/") return true;
    return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

[[noreturn]] void Refuse(std::string_view utf8Reason, std::string_view localPath)
{
    throw platform::EFileError(SJ(utf8Reason) + platform::FromLocalPath(localPath));
}

} // namespace

void TFileAccess::AddPicked(std::string_view path)
{
    if (path.empty()) return;
    std::string local = Resolve(programFolder_, path);
    if (!local.empty()) picked_.push_back(std::move(local));
}

std::string TFileAccess::Check(std::string_view name, TFileUse use) const
{
    if (name.empty()) return {};
    const std::string path = Resolve(programFolder_, name);
    if (path.empty()) throw platform::EFileError(SJ("ファイル名を解決できません: ") + std::string(name));

    std::vector<std::string> roots;
    for (const std::string* folder : {&programFolder_, &saveFolder_})
        if (!folder->empty())
            if (std::string r = Resolve(programFolder_, *folder); !r.empty()) roots.push_back(std::move(r));
    const bool picked = std::find(picked_.begin(), picked_.end(), path) != picked_.end();
    const bool inRoot = std::any_of(roots.begin(), roots.end(), [&](const std::string& r) { return Within(path, r); });
    if (!picked && !inRoot) Refuse("スクリプトが扱えない場所です: ", path);
    if (use == TFileUse::Read) return platform::FromLocalPath(path);

    const std::string folded = Folded(path);
    for (const std::string& file : dataFiles_) {
        const std::string data = Resolve(programFolder_, file);
        if (data.empty()) continue;
        if (Folded(data) == folded) Refuse("プログラムのデータファイルは書き換えられません: ", path);
        if (use == TFileUse::Remove && Within(Folded(data), folded))
            Refuse("このフォルダは移動も削除もできません: ", path);
    }
    if (use == TFileUse::Remove && std::find(roots.begin(), roots.end(), path) != roots.end())
        Refuse("このフォルダは移動も削除もできません: ", path);
    return platform::FromLocalPath(path);
}
