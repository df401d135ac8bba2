/*
 * Maps a URL to a cache file name, judges that file's age in days, and reads, replaces or deletes
 * it. Naming touches no file, so a caller builds the path first and passes it to the other calls.
 * Paths come in two forms: Shift-JIS ones are converted before the age is taken, local ones go
 * straight to the system calls. No index is kept: the file's modification time alone decides
 * staleness.
 */
#include "common/PageCache.h"

#include "platform/DateTime.h"
#include "platform/Files.h"

#include <openssl/evp.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <optional>

namespace {

// Age in days of a file by the local clock; none when it cannot be read.
std::optional<double> LocalFileAgeDays(const std::string& localPath)
{
    struct stat st {};
    if (::stat(localPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::tm local{};
    time_t t = st.st_mtime;
    localtime_r(&t, &local);
    platform::TDateTime stamp = 0;
    if (!platform::TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, stamp))
        return std::nullopt;
    // A leap second reads as 60, so it is held to 59 to stay a valid time.
    stamp += platform::EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59));
    return platform::Now() - stamp;
}

std::optional<double> FileAgeDays(std::string_view sjisPath) { return LocalFileAgeDays(platform::ToLocalPath(sjisPath)); }

// The digest's method, looked up once: an implicit lookup on every name costs more
// than the digest of a URL.
const EVP_MD* Sha256()
{
    // Set once, on first use, and kept for the life of the process, so the fetched method is not
    // freed.
    static const EVP_MD* md = [] {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
        return fetched ? fetched : EVP_sha256();
    }();
    return md;
}

} // namespace

std::string CacheFileName(std::string_view cacheDir, std::string_view url)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(url.data(), url.size(), digest, &len, Sha256(), nullptr) != 1)
        EVP_Digest(url.data(), url.size(), digest, &len, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string name(cacheDir);
    // High half first: byte 0xA7 adds "a7", so 32 digest bytes make 64 characters.
    for (unsigned i = 0; i < len; ++i) {
        name += hex[digest[i] >> 4];
        name += hex[digest[i] & 15];
    }
    return name;
}

bool CacheFileStale(std::string_view sjisPath, int days)
{
    if (!platform::FileExists(sjisPath))
        return true;
    if (days <= 0)
        return false;
    std::optional<double> age = FileAgeDays(sjisPath);
    // An age that cannot be read counts as stale. A file 1.25 days old is stale for days = 1,
    // fresh for 2.
    return !age || *age >= days;
}

void RemoveCacheFiles(std::string_view cacheDir, int days)
{
    constexpr unsigned skip = platform::faReadOnly | platform::faHidden | platform::faSysFile |
                              platform::faVolumeID | platform::faDirectory;
    std::string dir(cacheDir);
    for (const platform::DirEntry& e : platform::ListDirectory(dir + "*.*", platform::faAnyFile)) {
        if (e.attr & skip)
            continue;
        std::string path = dir + e.name;
        // With days = 0 a file dated in the future or of unreadable age stays; a negative days
        // skips the age test.
        if (days >= 0) {
            std::optional<double> age = FileAgeDays(path);
            if (!age || *age < days)
                continue;
        }
        platform::DeleteFile(path);
    }
}

bool LocalCacheFileStale(const std::string& localPath, int days)
{
    std::optional<double> age = LocalFileAgeDays(localPath);
    // Covers a missing file and a path that is no regular file, even when days is 0 or less.
    if (!age)
        return true;
    return days > 0 && *age >= days;
}

std::optional<std::string> ReadCacheFile(const std::string& localPath)
{
    int fd = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            // Bytes read so far are dropped, so a caller gets the whole file or nothing; an empty
            // file gives an empty string instead.
            return std::nullopt;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

bool WriteCacheFile(const std::string& localPath, std::string_view text)
{
    // A name of its own beside the target: the process, and a count of this process's writes.
    static std::atomic<unsigned long> serial{0};
    const std::string tmp = localPath + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    // A write may take only part: if 65536 of 100000 bytes go out, the next call starts there with
    // 34464 left. Empty text skips the loop and leaves an empty file.
    for (size_t done = 0; ok && done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    // close comes first in the test so that the descriptor is released after a failed write too.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmp.c_str(), localPath.c_str()) == 0;
    if (!ok)
        ::unlink(tmp.c_str());
    return ok;
}

void DeleteCacheFile(const std::string& localPath) { ::unlink(localPath.c_str()); }
