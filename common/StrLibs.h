// StrLibs: the small Shift-JIS text, list, file-list and date routines that every
// other unit leans on.
#pragma once

#include "common/StringList.h"
#include "platform/DateTime.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using platform::TDateTime;

// Unix seconds: an unsigned 32-bit count of local-clock seconds since 1970-01-01 00:00.
using TUnixTime = uint32_t;

// What stands for a password wherever one would show: fixed, so it tells nothing of
// the password's length.
constexpr std::string_view kPasswordMask = "********";

// A string list of file paths and the folder last listed.
class TFileList : public TStringList {
public:
    std::string Directory; // with its trailing backslash

    // Files (no hidden, system or folder entries) matching the wildcard Mask.
    void ReadDir(std::string_view mask);
    // Files below directory whose names match pattern (the matcher's MatchText), depth-first.
    void ReadTree(std::string_view pattern, std::string_view directory, bool recursive);
    // Mode 0: the file name; 1: the item with Directory in front when it has no
    // folder part; any other: the item as stored.
    std::string GetFileItem(int index, int mode) const;
    // Every file name followed by ",".
    std::string GetNameList() const;
};

// A list of 32-bit integers used as stack, queue and array.
class TIntStack {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    void Clear() { items_.clear(); }
    int Push(int32_t value);
    int32_t Pop();   // -1 when empty
    int32_t Shift(); // -1 when empty
    int64_t GetItem(int index) const; // 0 when out of range
    void SetItem(int index, int32_t value);
    const std::vector<int32_t>& Items() const { return items_; }

private:
    std::vector<int32_t> items_;
};

// Index of the first item whose sign-widened value equals value; -1 when none.
int IndexOfInt64(std::span<const int32_t> list, int64_t value);
inline int IndexOfInt64(const TIntStack& list, int64_t value) { return IndexOfInt64(list.Items(), value); }

// A string list of text lines with a locale-aware case-insensitive sort.
class TTextString : public TStringList {
public:
    void SortText(bool descending);
};

// The list quicksort shared by the list classes (not stable). keys[i] is the compared
// form of items[i]; i moves right while compare(key i, pivot) < 0, j left while > 0,
// with compare negated when descending.
void QuickSortStrings(std::vector<std::string>& items, std::vector<std::string>& keys,
                      int (*compare)(std::string_view, std::string_view), bool descending);

uint64_t StrHash64(std::string_view s);
std::string FormatThousands(int32_t value);
// Prefix and search tests folding bit 0x20 of every byte.
bool StrBeginsText(std::string_view s, std::string_view prefix);
// Where sub first occurs in text at or after from, byte for byte (an empty sub at
// from); npos when nowhere.
size_t FindBytes(std::string_view text, std::string_view sub, size_t from = 0);
// Position of sub in s at a character boundary; npos when none.
size_t StrPosText(std::string_view s, std::string_view sub);
// First i in 0..high with StrBeginsText(s, table[i]); -1 when none.
int IndexOfTextPrefix(std::string_view s, std::span<const std::string_view> table, int high);
// The text between the first startMark and the next endMark, trimmed of codes 0-32.
std::string ExtractBetween(std::string_view text, std::string_view startMark, std::string_view endMark);
// The first n bytes (a double-byte character taken whole), CR LF shown as a pilcrow, trimmed.
std::string LeftSummary(std::string_view text, int n);
// Trims TAB, LF, CR, blank and the full-width blank from both ends.
std::string TrimMB(std::string_view text);
// The same as a view of text.
std::string_view TrimMBView(std::string_view text);
// Backslash appended unless the path is empty or already ends in one.
std::string AddBackslash(std::string_view path);

TUnixTime DateTimeToUnix(TDateTime dt);
TDateTime UnixToDateTime(TUnixTime seconds);
// Clamped composition; an impossible day of month raises EConvertError.
TDateTime SafeEncodeDate(int year, int month, int day);
TDateTime SafeEncodeTime(int hour, int minute, int second);
std::string UnixToRFC822(TUnixTime seconds);
TUnixTime RFC822ToUnix(std::string_view text);
std::string FormatUnixTime(std::string_view format, TUnixTime seconds);
