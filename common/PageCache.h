// PageCache: the files of the HTTP client's page cache: one per URL, named by a
// SHA-256 digest of the whole URL in hex, aged by its last-modification time.
#pragma once

#include <string>
#include <string_view>

// cacheDir (ending in a separator) followed by the digest of url.
std::string CacheFileName(std::string_view cacheDir, std::string_view url);
// True when the file is missing, or days > 0 and it is at least days old.
bool CacheFileStale(std::string_view sjisPath, int days);
// Deletes the plain files of cacheDir at least days old (every one for a negative
// days); read-only, hidden and system files and folders stay. Failures pass silently.
void RemoveCacheFiles(std::string_view cacheDir, int days);
