// The file layer: Shift-JIS paths written the Windows way, mapped onto Linux files.
//
// A program path is CP932 text that may use "\" as separator. It is converted
// to UTF-8 first (a trail byte 0x5C stays inside its character), then "\" becomes
// "/". A drive prefix "C:" is dropped. Where a component does not exist exactly,
// a name differing only in letter case is used.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Attribute bits, as the directory listing reports them.
enum FileAttr : unsigned {
    faReadOnly = 0x01,
    faHidden = 0x02,   // name starting with "."
    faSysFile = 0x04,  // devices, sockets, pipes
    faVolumeID = 0x08, // never set on Linux
    faDirectory = 0x10,
    faArchive = 0x20,  // every regular file
    faAnyFile = 0x3F,
};

// CP932 program path -> UTF-8 Linux path, resolving letter case per component.
std::string ToLocalPath(std::string_view sjisPath);
// UTF-8 Linux path -> CP932 program path (separators stay "/").
std::string FromLocalPath(std::string_view utf8Path);

struct DirEntry {
    std::string name; // CP932
    unsigned attr = 0;
    uint64_t size = 0;
};

// Windows wildcard match of a CP932 name: "*" any run, "?" one character,
// letters compared ignoring case; "*.*" matches every name, "x.*" also "x".
bool WildcardMatch(std::string_view name, std::string_view mask);
// Entries of the folder part of Mask whose names match its last component
// and whose attributes are within attrMask (files always; folders only with
// faDirectory, hidden ones only with faHidden). "." and ".." are listed with faDirectory.
std::vector<DirEntry> ListDirectory(std::string_view sjisMask, unsigned attrMask = faAnyFile);

bool FileExists(std::string_view sjisPath);      // a file, not a folder
bool DirectoryExists(std::string_view sjisPath);
std::optional<std::string> ReadWholeFile(std::string_view sjisPath);

// Atomic writes go through a temporary file beside the target, named "." + the target's
// name + kTempMarker + a slot digit (0 to kTempSlots - 1), locked while its write runs,
// flushed and renamed over the target. A failed write leaves the old file as it was and
// returns false with errno set. A write killed midway leaves its temporary file unlocked:
// the next atomic write of that target, or RemoveStaleTempFiles, removes it.
constexpr std::string_view kTempMarker = ".mvtmp-";
constexpr int kTempSlots = 8; // atomic writes of one target that may run at once
constexpr int kKeepMode = -1; // the old file's mode, 0644 for a new file
bool WriteFileAtomic(std::string_view sjisPath, std::string_view bytes, int mode = kKeepMode);
// Removes the temporary files of interrupted atomic writes of this target; files of a
// write still running (locked) and every other file stay.
void RemoveStaleTempFiles(std::string_view sjisPath);
// The same for every target in a folder (not its subfolders), for the start of the program.
void RemoveStaleTempFilesIn(std::string_view sjisFolder);
// Replaces to, atomically, by the contents of from: a hard link where the file system
// allows one, a copy otherwise. On failure to stays as it was (false, errno set).
bool LinkOrCopyFile(std::string_view sjisFrom, std::string_view sjisTo);

bool AppendToFile(std::string_view sjisPath, std::string_view bytes);
bool DeleteFile(std::string_view sjisPath);
bool RenameFile(std::string_view sjisFrom, std::string_view sjisTo);
bool ForceDirectories(std::string_view sjisPath);

// The folder of the running executable, CP932, ending in "/".
std::string ProgramFolder();

// Test seam: while one lives, the file writes of its thread (atomic writes, copies and
// appends) call the hook before each block of data with the bytes written so far; an
// errno it returns fails the write there, as a full disk (ENOSPC) would.
class ScopedWriteHook {
public:
    using Hook = std::function<int(uint64_t written)>;
    explicit ScopedWriteHook(Hook hook);
    ~ScopedWriteHook();
    ScopedWriteHook(const ScopedWriteHook&) = delete;
    ScopedWriteHook& operator=(const ScopedWriteHook&) = delete;

private:
    Hook hook_;
    const Hook* outer_;
};

} // namespace platform
