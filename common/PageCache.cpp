#include "common/PageCache.h"

#include "platform/DateTime.h"
#include "platform/Files.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <ctime>
#include <optional>

namespace {

// Age in days of a file by the local clock; none when it cannot be read.
std::optional<double> FileAgeDays(std::string_view sjisPath)
{
    struct stat st {};
    if (::stat(platform::ToLocalPath(sjisPath).c_str(), &st) != 0)
        return std::nullopt;
    std::tm local{};
    time_t t = st.st_mtime;
    localtime_r(&t, &local);
    platform::TDateTime stamp = 0;
    if (!platform::TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, stamp))
        return std::nullopt;
    stamp += platform::EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59));
    return platform::Now() - stamp;
}

} // namespace

std::string CacheFileName(std::string_view cacheDir, std::string_view url)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(url.data(), url.size(), digest, &len, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string name(cacheDir);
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
        if (days >= 0) {
            std::optional<double> age = FileAgeDays(path);
            if (!age || *age < days)
                continue;
        }
        platform::DeleteFile(path);
    }
}
