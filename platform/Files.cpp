// Path mapping, directory listing and whole-file I/O over POSIX.
#include "platform/Files.h"

#include "platform/Text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>

namespace platform {
namespace {

// Carries out file work on POSIX for callers that name files by CP932 paths. Functions given such
// a path first turn it into a UTF-8 local path through ToLocalPath, and the helpers below work on
// that form. Directory names go back to CP932 before they are compared or returned. Atomic writes
// and copies build a temporary file or link beside the target and rename it into place, with flock
// marking the files still in use. Failures come back as false, nullopt or an empty list, and the
// write hook is the one piece of shared state, kept per thread.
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

// The slash stays on the result: "/opt/app/prog" gives "/opt/app/", and a name without a slash
// gives an empty string.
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
    // Only a permission refusal counts as read-only; access also fails for other reasons, such as
    // a link whose target is gone.
    if (::access(path.c_str(), W_OK) != 0 && errno == EACCES) a |= faReadOnly;
    return a;
}

constexpr auto CharLen = MbCharLen;

// Wildcard match over characters (a double-byte character counts as one). A star
// is retried from one character further on a mismatch, so the work is at most
// name length times mask length.
bool MatchMask(std::string_view n, std::string_view m)
{
    // With name "aab" and mask "*ab", the star first takes nothing, "a" matches and "b" fails
    // against the second "a". The star then takes one character, the match restarts at name
    // position 1 and succeeds.
    size_t ni = 0, mi = 0;
    size_t starMi = std::string_view::npos, starNi = 0;
    for (;;) {
        if (mi < m.size() && m[mi] == '*') {
            while (mi < m.size() && m[mi] == '*') ++mi;
            if (mi == m.size()) return true;
            // A later star replaces the remembered one, so earlier stars are never retried. That
            // keeps the work within the bound above.
            starMi = mi;
            starNi = ni;
            continue;
        }
        if (mi < m.size()) {
            if (ni < n.size()) {
                size_t mlen = CharLen(m, mi), nlen = CharLen(n, ni);
                if (m[mi] == '?' || SameText(n.substr(ni, nlen), m.substr(mi, mlen))) {
                    ni += nlen;
                    // "?" is one mask byte but uses up a whole name character, which may be two
                    // bytes.
                    mi += m[mi] == '?' ? 1 : mlen;
                    continue;
                }
            } else {
                if (m[mi] == '?') { // "?" also matches nothing at the end of the name
                    ++mi;
                    continue;
                }
                // The search also finds nothing when the dot is the last mask character, so
                // "name." matches "name" too.
                if (m[mi] == '.' && m.substr(mi + 1).find_first_not_of('*') == std::string_view::npos)
                    return true; // "name.*" matches "name"
            }
        } else if (ni == n.size()) {
            return true;
        }
        // Without a star there is nothing to retry, and a star that already covers the whole name
        // cannot grow.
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
    // Only the two prefix characters go: "C:\data" becomes "/data", while "C:data" becomes the
    // relative "data".
    if (u.size() >= 2 && u[1] == ':' && ((u[0] >= 'A' && u[0] <= 'Z') || (u[0] >= 'a' && u[0] <= 'z'))) u.erase(0, 2);
    // An exact name wins over names differing in case. Exists uses lstat, so a dangling link
    // counts as present.
    if (Exists(u)) return u;
    // Resolve component by component, ignoring case where the exact name is missing.
    std::string out;
    size_t i = 0;
    if (!u.empty() && u[0] == '/') {
        out = "/";
        i = 1;
    }
    // Once a component has no match, nothing below it can exist, so the rest is kept as written.
    // With only "data" on disk, "Data/New/a.txt" becomes "data/New/a.txt", which lets callers
    // create new files under an existing folder.
    bool resolving = true;
    // The bound includes the end so that a path ending in "/" gets one last empty part and leaves
    // through the break, its slash kept.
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
    // MatchMask would give the same answer for these two masks; the test only saves the scan.
    if (mask == "*.*" || mask == "*") return true;
    return MatchMask(name, mask);
}

std::vector<DirEntry> ListDirectory(std::string_view sjisMask, unsigned attrMask)
{
    std::vector<DirEntry> out;
    // Split the mask at its last separator, stepping over double-byte characters.
    size_t cut = std::string_view::npos;
    // The second byte of a character such as "ソ" (0x83 0x5C) equals a backslash and would
    // otherwise split the name in its middle.
    for (size_t i = 0; i < sjisMask.size();) {
        unsigned char b = static_cast<unsigned char>(sjisMask[i]);
        if (b == '\\' || b == '/' || b == ':') cut = i;
        i += MbCharLen(sjisMask, i);
    }
    std::string folder = cut == std::string_view::npos ? std::string() : std::string(sjisMask.substr(0, cut + 1));
    std::string pattern(cut == std::string_view::npos ? sjisMask : sjisMask.substr(cut + 1));
    std::string dir = folder.empty() ? "." : ToLocalPath(folder);
    DIR* d = ::opendir(dir.c_str());
    // A folder that cannot be opened looks the same to the caller as one with no matching entries.
    if (!d) return out;
    std::unique_ptr<DIR, int (*)(DIR*)> guard(d, ::closedir);
    if (!dir.empty() && dir.back() != '/') dir += '/';
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        std::string full = dir + name;
        struct stat st;
        // stat follows links, so a link to a folder is listed as a folder. The lstat fallback
        // keeps dangling links, which AttrOf reports as faSysFile.
        if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) continue;
        unsigned attr = AttrOf(full, name, st);
        // Entries with special attributes are listed only when asked for.
        unsigned special = attr & (faHidden | faSysFile | faVolumeID | faDirectory);
        // Read-only and archive bits are not in special, so they never exclude an entry. With
        // attrMask 0x20, a hidden file (0x22) leaves 0x02 and is skipped.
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

namespace {

// Reads until end of file rather than relying on a size from stat. An empty file gives an empty
// string; nullopt means failure, with errno telling why.
std::optional<std::string> ReadLocal(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // close may change errno, so the read's error is put back after it.
            int err = errno;
            ::close(fd);
            errno = err;
            return std::nullopt;
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

thread_local const ScopedWriteHook::Hook* t_writeHook = nullptr;
constexpr size_t kHookBlock = 64 * 1024; // the block size between calls of the write hook

bool WriteAll(int fd, std::string_view bytes)
{
    const ScopedWriteHook::Hook* hook = t_writeHook;
    uint64_t written = 0;
    while (!bytes.empty()) {
        size_t block = bytes.size();
        if (hook) {
            // The hook runs before every write attempt, including a repeat after EINTR. For 150000
            // bytes written in full blocks it sees 0, 65536 and 131072. Empty data never calls it.
            if (int err = (*hook)(written)) {
                errno = err;
                return false;
            }
            block = std::min(block, kHookBlock);
        }
        ssize_t n = ::write(fd, bytes.data(), block);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take fewer bytes than offered; the loop goes on with the remainder.
        bytes.remove_prefix(static_cast<size_t>(n));
        written += static_cast<uint64_t>(n);
    }
    return true;
}

constexpr size_t kNameMax = 255;
constexpr mode_t kNewFileMode = 0644;

// The path of a temporary file of the target without its slot digit. The target's name
// is cut at a character boundary where the whole would pass the longest file name.
std::string TempStem(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // This leaves 255 - 1 - 7 - 1 = 246 bytes for the target's name. The stem depends on the path
    // alone, so a later write can find what a killed one left.
    const size_t room = kNameMax - 1 - kTempMarker.size() - 1;
    if (name.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return folder + "." + name + std::string(kTempMarker);
}

// One character holds the slot, so kTempSlots must not exceed 10.
std::string TempSlot(const std::string& stem, int slot) { return stem + static_cast<char>('0' + slot); }

// True when the name still stands for the open file.
bool NameIsFile(const std::string& name, int fd)
{
    struct stat byName, byFd;
    return ::lstat(name.c_str(), &byName) == 0 && ::fstat(fd, &byFd) == 0 && byName.st_dev == byFd.st_dev &&
           byName.st_ino == byFd.st_ino;
}

// Removes the slot's file when no write holds its lock.
void RemoveIfStale(const std::string& name)
{
    // O_NONBLOCK keeps the open from waiting on a pipe, and O_NOFOLLOW refuses a symbolic link.
    int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    // The name is checked after the lock is taken, because a writer may have renamed its file and
    // another may have reused the slot since the open. Without that check the unlink could remove
    // a live file.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && NameIsFile(name, fd))
        ::unlink(name.c_str());
    ::close(fd);
}

// The default of -1 equals no slot, so all of them are checked.
void RemoveStaleSlots(const std::string& stem, int except = -1)
{
    for (int slot = 0; slot < kTempSlots; ++slot)
        if (slot != except) RemoveIfStale(TempSlot(stem, slot));
}

// A new file in a free slot, locked; -1 when none could be had (errno set). A stale file
// in a slot is removed, never written into: it may be a link of another file.
int OpenTempSlot(const std::string& stem, std::string& name, int& slot)
{
    constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int err = 0;
    for (slot = 0; slot < kTempSlots; ++slot) {
        name = TempSlot(stem, slot);
        int fd = ::open(name.c_str(), kFlags, 0600);
        if (fd < 0 && errno == EEXIST) {
            // If a running write holds the slot, the file stays, the second open fails with EEXIST
            // again and the next slot is tried.
            RemoveIfStale(name);
            fd = ::open(name.c_str(), kFlags, 0600);
        }
        if (fd < 0) {
            if (!err && errno != EEXIST) err = errno;
            continue;
        }
        // Gone or locked: a clean-up took it between its making and its locking.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && NameIsFile(name, fd)) return fd;
        ::close(fd);
    }
    // The first open error other than EEXIST is the one reported; without one, EBUSY says that no
    // slot could be taken.
    errno = err ? err : EBUSY;
    return -1;
}

bool WriteAtomicLocal(const std::string& path, std::string_view bytes, int mode)
{
    const std::string stem = TempStem(path);
    std::string tmp;
    int slot = 0;
    int fd = OpenTempSlot(stem, tmp, slot);
    if (fd < 0) return false;
    RemoveStaleSlots(stem, slot);
    // Each step runs only if those before it succeeded. fsync comes before rename so that the
    // target's name is not moved to data still unflushed.
    bool ok = true;
    if (mode >= 0) {
        // A mode the caller asks for is a condition of success; carrying over the old mode is only
        // attempted.
        ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
    } else {
        struct stat old;
        ::fchmod(fd, ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : kNewFileMode);
    }
    // The lock is held until the file has its new name.
    ok = ok && WriteAll(fd, bytes) && ::fsync(fd) == 0 && ::rename(tmp.c_str(), path.c_str()) == 0;
    // Keeps the failing step's errno across the unlink and close below.
    int err = errno;
    if (!ok) ::unlink(tmp.c_str());
    ::close(fd);
    errno = err;
    return ok;
}

} // namespace

std::optional<std::string> ReadWholeFile(std::string_view sjisPath) { return ReadLocal(ToLocalPath(sjisPath)); }

bool WriteFileAtomic(std::string_view sjisPath, std::string_view bytes, int mode)
{
    return WriteAtomicLocal(ToLocalPath(sjisPath), bytes, mode);
}

void RemoveStaleTempFiles(std::string_view sjisPath) { RemoveStaleSlots(TempStem(ToLocalPath(sjisPath))); }

void RemoveStaleTempFilesIn(std::string_view sjisFolder)
{
    std::string dir = ToLocalPath(sjisFolder);
    if (dir.empty()) dir = ".";
    if (dir.back() != '/') dir += '/';
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::unique_ptr<DIR, int (*)(DIR*)> guard(d, ::closedir);
    // "." + a name + the marker + a slot digit.
    std::vector<std::string> ours;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        // The shortest name is 7 + 3 = 10 bytes, as in ".a.mvtmp-0", which leaves at least one
        // character for the target's name.
        if (name.size() < kTempMarker.size() + 3 || name[0] != '.') continue;
        const char slot = name.back();
        name.remove_suffix(1);
        if (slot >= '0' && slot < '0' + kTempSlots && name.ends_with(kTempMarker)) ours.push_back(dir + e->d_name);
    }
    // Removal waits until the listing is done, so the folder is not changed by this function while
    // readdir walks it.
    for (const std::string& path : ours) RemoveIfStale(path);
}

bool LinkOrCopyFile(std::string_view sjisFrom, std::string_view sjisTo)
{
    const std::string from = ToLocalPath(sjisFrom), to = ToLocalPath(sjisTo);
    const std::string stem = TempStem(to);
    RemoveStaleSlots(stem);
    for (int slot = 0; slot < kTempSlots; ++slot) {
        const std::string tmp = TempSlot(stem, slot);
        // link never replaces an existing name, so the link is made in a slot and then renamed
        // over the target. Afterwards both names share one file: AppendToFile on one shows in the
        // other, while WriteFileAtomic gives its name a new file.
        if (::link(from.c_str(), tmp.c_str()) != 0) {
            if (errno == EEXIST) continue;
            break; // no hard links here: copy
        }
        bool ok = ::rename(tmp.c_str(), to.c_str()) == 0;
        int err = errno;
        // Renaming onto a link of the same file leaves both names.
        ::unlink(tmp.c_str());
        errno = err;
        return ok;
    }
    // Reached when linking failed or all slots were taken. The copy is given the source's mode
    // explicitly, not that of the file it replaces.
    struct stat st;
    if (::stat(from.c_str(), &st) != 0) return false;
    std::optional<std::string> bytes = ReadLocal(from);
    return bytes && WriteAtomicLocal(to, *bytes, static_cast<int>(st.st_mode & 07777));
}

bool AppendToFile(std::string_view sjisPath, std::string_view bytes)
{
    std::string path = ToLocalPath(sjisPath);
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // Not atomic: a failure midway leaves the bytes already appended in the file.
    bool ok = WriteAll(fd, bytes);
    // close stands first so that the descriptor is released even when the write failed.
    return ::close(fd) == 0 && ok;
}

bool DeleteFile(std::string_view sjisPath) { return ::unlink(ToLocalPath(sjisPath).c_str()) == 0; }

bool RenameFile(std::string_view sjisFrom, std::string_view sjisTo)
{
    // An existing target file is replaced, as POSIX rename does.
    return ::rename(ToLocalPath(sjisFrom).c_str(), ToLocalPath(sjisTo).c_str()) == 0;
}

bool ForceDirectories(std::string_view sjisPath)
{
    std::string path = ToLocalPath(sjisPath);
    if (path.empty()) return false;
    // Starting at 1 skips the empty name before a leading slash; "/a/b" makes "/a", then "/a/b".
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    // EEXIST is also what mkdir reports for a plain file of that name, so the end result is
    // checked here.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ProgramFolder()
{
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    // readlink adds no terminating zero, so the length must come from n.
    std::string p(buf, static_cast<size_t>(n));
    return FromLocalPath(Parent(p));
}

// The thread's pointer refers to this object's own hook_. Nested hooks must therefore end in
// reverse order and on the thread that made them; the innermost one is in force.
ScopedWriteHook::ScopedWriteHook(Hook hook) : hook_(std::move(hook)), outer_(t_writeHook) { t_writeHook = &hook_; }

ScopedWriteHook::~ScopedWriteHook() { t_writeHook = outer_; }

} // namespace platform
