// Path mapping, directory listing and whole-file I/O over POSIX.
#include "platform/Files.h"

#include "platform/Text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>

namespace platform {
namespace {

bool Exists(const std::string& p)
{
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// Finds an entry of dir whose name equals want ignoring letter case.
std::optional<std::string> FindCaseless(const std::string& dir, const std::string& want)
{
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return std::nullopt;
    std::unique_ptr<DIR, int (*)(DIR*)> guard(d, ::closedir);
    std::string key = Utf8ToSjis(want);
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (SameText(Utf8ToSjis(name), key)) return name;
    }
    return std::nullopt;
}

std::string Parent(const std::string& p)
{
    auto slash = p.find_last_of('/');
    if (slash == std::string::npos) return "";
    return p.substr(0, slash + 1);
}

unsigned AttrOf(const std::string& path, const std::string& name, const struct stat& st)
{
    unsigned a = 0;
    if (S_ISDIR(st.st_mode)) a |= faDirectory;
    else if (S_ISREG(st.st_mode)) a |= faArchive;
    else a |= faSysFile;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= faHidden;
    if (::access(path.c_str(), W_OK) != 0 && errno == EACCES) a |= faReadOnly;
    return a;
}

constexpr auto CharLen = MbCharLen;

// Wildcard match over characters (a double-byte character counts as one). A star
// is retried from one character further on a mismatch, so the work is at most
// name length times mask length.
bool MatchMask(std::string_view n, std::string_view m)
{
    size_t ni = 0, mi = 0;
    size_t starMi = std::string_view::npos, starNi = 0;
    for (;;) {
        if (mi < m.size() && m[mi] == '*') {
            while (mi < m.size() && m[mi] == '*') ++mi;
            if (mi == m.size()) return true;
            starMi = mi;
            starNi = ni;
            continue;
        }
        if (mi < m.size()) {
            if (ni < n.size()) {
                size_t mlen = CharLen(m, mi), nlen = CharLen(n, ni);
                if (m[mi] == '?' || SameText(n.substr(ni, nlen), m.substr(mi, mlen))) {
                    ni += nlen;
                    mi += m[mi] == '?' ? 1 : mlen;
                    continue;
                }
            } else {
                if (m[mi] == '?') { // "?" also matches nothing at the end of the name
                    ++mi;
                    continue;
                }
                if (m[mi] == '.' && m.substr(mi + 1).find_first_not_of('*') == std::string_view::npos)
                    return true; // "name.*" matches "name"
            }
        } else if (ni == n.size()) {
            return true;
        }
        if (starMi == std::string_view::npos || starNi >= n.size()) return false;
        starNi += CharLen(n, starNi);
        ni = starNi;
        mi = starMi;
    }
}

} // namespace

std::string ToLocalPath(std::string_view sjisPath)
{
    std::string u = SjisToUtf8(sjisPath);
    for (char& c : u)
        if (c == '\\') c = '/';
    if (u.size() >= 2 && u[1] == ':' && ((u[0] >= 'A' && u[0] <= 'Z') || (u[0] >= 'a' && u[0] <= 'z'))) u.erase(0, 2);
    if (Exists(u)) return u;
    // Resolve component by component, ignoring case where the exact name is missing.
    std::string out;
    size_t i = 0;
    if (!u.empty() && u[0] == '/') {
        out = "/";
        i = 1;
    }
    bool resolving = true;
    while (i <= u.size()) {
        size_t slash = u.find('/', i);
        std::string part = u.substr(i, slash == std::string::npos ? std::string::npos : slash - i);
        if (!part.empty()) {
            std::string candidate = out + part;
            if (resolving && !Exists(candidate)) {
                if (auto found = FindCaseless(out, part)) candidate = out + *found;
                else resolving = false;
            }
            out = candidate;
        }
        if (slash == std::string::npos) break;
        out += '/';
        i = slash + 1;
    }
    return out;
}

std::string FromLocalPath(std::string_view utf8Path) { return Utf8ToSjis(utf8Path); }

bool WildcardMatch(std::string_view name, std::string_view mask)
{
    if (mask == "*.*" || mask == "*") return true;
    return MatchMask(name, mask);
}

std::vector<DirEntry> ListDirectory(std::string_view sjisMask, unsigned attrMask)
{
    std::vector<DirEntry> out;
    // Split the mask at its last separator, stepping over double-byte characters.
    size_t cut = std::string_view::npos;
    for (size_t i = 0; i < sjisMask.size();) {
        unsigned char b = static_cast<unsigned char>(sjisMask[i]);
        if (b == '\\' || b == '/' || b == ':') cut = i;
        i += MbCharLen(sjisMask, i);
    }
    std::string folder = cut == std::string_view::npos ? std::string() : std::string(sjisMask.substr(0, cut + 1));
    std::string pattern(cut == std::string_view::npos ? sjisMask : sjisMask.substr(cut + 1));
    std::string dir = folder.empty() ? "." : ToLocalPath(folder);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    std::unique_ptr<DIR, int (*)(DIR*)> guard(d, ::closedir);
    if (!dir.empty() && dir.back() != '/') dir += '/';
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        std::string full = dir + name;
        struct stat st;
        if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) continue;
        unsigned attr = AttrOf(full, name, st);
        // Entries with special attributes are listed only when asked for.
        unsigned special = attr & (faHidden | faSysFile | faVolumeID | faDirectory);
        if ((special & ~attrMask) != 0) continue;
        std::string sname = Utf8ToSjis(name);
        if (!WildcardMatch(sname, pattern)) continue;
        out.push_back({sname, attr, static_cast<uint64_t>(st.st_size)});
    }
    return out;
}

bool FileExists(std::string_view sjisPath)
{
    struct stat st;
    return ::stat(ToLocalPath(sjisPath).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(std::string_view sjisPath)
{
    struct stat st;
    return ::stat(ToLocalPath(sjisPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> ReadWholeFile(std::string_view sjisPath)
{
    std::string path = ToLocalPath(sjisPath);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

namespace {
bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}
} // namespace

bool WriteFileAtomic(std::string_view sjisPath, std::string_view bytes)
{
    std::string path = ToLocalPath(sjisPath);
    std::string tmpl = Parent(path) + ".tmpXXXXXX";
    std::string tmp = tmpl;
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    struct stat old;
    mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    ::fchmod(fd, mode);
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
    ::unlink(tmp.c_str());
    return false;
}

bool AppendToFile(std::string_view sjisPath, std::string_view bytes)
{
    std::string path = ToLocalPath(sjisPath);
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes);
    return ::close(fd) == 0 && ok;
}

bool DeleteFile(std::string_view sjisPath) { return ::unlink(ToLocalPath(sjisPath).c_str()) == 0; }

bool RenameFile(std::string_view sjisFrom, std::string_view sjisTo)
{
    return ::rename(ToLocalPath(sjisFrom).c_str(), ToLocalPath(sjisTo).c_str()) == 0;
}

bool ForceDirectories(std::string_view sjisPath)
{
    std::string path = ToLocalPath(sjisPath);
    if (path.empty()) return false;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ProgramFolder()
{
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    std::string p(buf, static_cast<size_t>(n));
    return FromLocalPath(Parent(p));
}

} // namespace platform
