// PageCache: the files of the HTTP client's page cache: one per URL, named by a
// SHA-256 digest of the whole URL in hex, aged by its last-modification time. The
// files are copies, not user data: written through a temporary file and renamed into
// place without an fsync (a damaged copy is fetched again).
#pragma once

#include <optional>
#include <string>
#include <string_view>

// cacheDir (ending in a separator) followed by the digest of url.
std::string CacheFileName(std::string_view cacheDir, std::string_view url);
// True when the file is missing, or days > 0 and it is at least days old.
bool CacheFileStale(std::string_view sjisPath, int days);
// Deletes the plain files of cacheDir at least days old (every one for a negative
// days); read-only, hidden and system files and folders stay. Failures pass silently.
void RemoveCacheFiles(std::string_view cacheDir, int days);

// The same over local (UTF-8) paths, for the client's reads and writes: a cache
// file's name is made from the folder's local path, never looked up in the folder.
bool LocalCacheFileStale(const std::string& localPath, int days);
std::optional<std::string> ReadCacheFile(const std::string& localPath);
// Replaces the file by text; false (the old file as it was) when that fails.
bool WriteCacheFile(const std::string& localPath, std::string_view text);
void DeleteCacheFile(const std::string& localPath);
