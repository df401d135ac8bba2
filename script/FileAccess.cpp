// FileAccess: the one check of every file name a script hands to a file built-in.
#include "script/FileAccess.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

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

constexpr int kMaxLinks = 40; // symbolic links followed for one name, as the kernel's limit

// Pushes the components of path onto todo so that the first one comes off first.
void PushComponents(std::string_view path, std::vector<std::string>& todo)
{
    std::vector<std::string> parts;
    for (size_t i = 0; i < path.size();) {
        size_t slash = path.find('/', i);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > i) parts.emplace_back(path.substr(i, slash - i));
        i = slash + 1;
    }
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
}

// The real path of an absolute local path: each symbolic link followed (one that
// points nowhere too, since a write through it would create its target), "." and
// ".." applied; the part that does not exist kept as written. Empty for a loop, or
// for a NUL, which would cut the name short for the system.
std::string Canonical(std::string_view local)
{
    if (local.find('\0') != std::string_view::npos) return {};
    std::vector<std::string> todo;
    PushComponents(local, todo);
    std::string out; // "" is the root
    int links = 0;
    while (!todo.empty()) {
        std::string part = std::move(todo.back());
        todo.pop_back();
        if (part == ".") continue;
        if (part == "..") {
            out.erase(std::min(out.size(), out.rfind('/')));
            continue;
        }
        std::string next = out + '/' + part;
        struct stat st{};
        if (::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            std::error_code ec;
            const std::string target = fs::read_symlink(next, ec).string();
            if (ec || target.empty() || ++links > kMaxLinks) return {};
            if (target.front() == '/') out.clear();
            PushComponents(target, todo);
            continue;
        }
        out = std::move(next);
    }
    return out.empty() ? "/" : out;
}

// The local path the name stands for, through "..", "." and every symbolic link;
// empty when it cannot be resolved.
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
    return Canonical(local);
}

// A byte below blank or DEL: never part of a file name a script may use. Trail bytes
// of double-byte characters are 0x40 and above and never 0x7F, but are stepped over.
bool HasControlByte(std::string_view name)
{
    for (size_t i = 0; i < name.size(); i += platform::MbCharLen(name, i)) {
        const auto b = static_cast<unsigned char>(name[i]);
        if (b < 0x20 || b == 0x7F) return true;
    }
    return false;
}

// The name for a message: each control byte, and each lead byte without its trail
// byte (it would pair with the backslash written after it), as \xNN.
std::string Visible(std::string_view name)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < name.size();) {
        const size_t n = platform::MbCharLen(name, i);
        const auto b = static_cast<unsigned char>(name[i]);
        if (n == 1 && (b < 0x20 || b == 0x7F || platform::IsMbLead(b))) {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out.append(name.substr(i, n));
        }
        i += n;
    }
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

constexpr std::string_view kOutside = "スクリプトが扱えない場所です: ";
constexpr std::string_view kDataFile = "プログラムのデータファイルは書き換えられません: ";
constexpr std::string_view kKeptFolder = "このフォルダは移動も削除もできません: ";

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
    if (HasControlByte(name)) throw platform::EFileError(SJ(kOutside) + Visible(name));
    const std::string path = Resolve(programFolder_, name);
    if (path.empty()) throw platform::EFileError(SJ("ファイル名を解決できません: ") + std::string(name));

    std::vector<std::string> roots;
    for (const std::string* folder : {&programFolder_, &saveFolder_})
        if (!folder->empty())
            if (std::string r = Resolve(programFolder_, *folder); !r.empty()) roots.push_back(std::move(r));
    const bool picked = std::find(picked_.begin(), picked_.end(), path) != picked_.end();
    const bool inRoot = std::any_of(roots.begin(), roots.end(), [&](const std::string& r) { return Within(path, r); });
    if (!picked && !inRoot) Refuse(kOutside, path);
    if (use == TFileUse::Read) return platform::FromLocalPath(path);

    const std::string folded = Folded(path);
    for (const std::string& file : dataFiles_) {
        const std::string data = Resolve(programFolder_, file);
        if (data.empty()) continue;
        if (Folded(data) == folded) Refuse(kDataFile, path);
        if (use == TFileUse::Remove && Within(Folded(data), folded)) Refuse(kKeptFolder, path);
    }
    // The scripts the next start compiles and runs: changed only by an update run.
    if (const std::string libs = scriptFolder_.empty() ? std::string() : Resolve(programFolder_, scriptFolder_);
        !libs.empty()) {
        const std::string foldedLibs = Folded(libs);
        if (!updateRun_ && Within(folded, foldedLibs)) Refuse(kDataFile, path);
        if (use == TFileUse::Remove && Within(foldedLibs, folded)) Refuse(kKeptFolder, path);
    }
    if (use == TFileUse::Remove && std::find(roots.begin(), roots.end(), path) != roots.end())
        Refuse(kKeptFolder, path);
    return platform::FromLocalPath(path);
}
