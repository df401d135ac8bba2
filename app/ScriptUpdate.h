// ScriptUpdate: the stager around a script's update entry (MzAutoUpdate). Before the
// call it notes every file of libs/ (name, size, SHA-256, and a copy of its bytes);
// afterwards it lists what is new, changed or gone, compiles each new or changed script
// without running it, and, once the user has confirmed the list, keeps only confirmed
// files (scripts only when they compile) and puts every other file back as it was.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class TScriptCall;

namespace mainwin {

// The lower-case hexadecimal SHA-256 of bytes.
std::string Sha256Hex(std::string_view bytes);

enum class TUpdateChange { New, Changed, Removed };

// One file of libs/ that the update touched.
struct TUpdateEntry {
    std::string Name; // file name in libs/, Shift-JIS
    TUpdateChange Change = TUpdateChange::Changed;
    uint64_t Size = 0;  // the new size; the old one for a removed file
    std::string Sha256; // of the new bytes; of the old ones for a removed file
    bool IsScript = false; // a ".pss" file
    bool Compiles = true;  // a script that compiles; always true for other files
    std::string Error;     // the compile error's text when it does not compile
    // What may be installed once confirmed.
    bool Installable() const { return !IsScript || Compiles || Change == TUpdateChange::Removed; }
};

class TScriptUpdateStager {
public:
    // libsFolder: the script folder (Shift-JIS, with its trailing separator).
    explicit TScriptUpdateStager(std::string libsFolder) : libs_(std::move(libsFolder)) {}

    // Notes every file of the folder. False (and nothing noted) when a file could not
    // be read: an update must not start without its copies.
    bool Note();
    // The new, changed and removed files since Note, by name; each new or changed script
    // compiled with no dialog.
    std::vector<TUpdateEntry> Changes(TScriptCall& host);
    // Keeps the entries confirmed[i] says yes to and that are installable; puts every
    // other touched file back as Note found it (a new one removed). Returns the number of
    // entries kept; the names that could not be put back go to failed.
    int Settle(const std::vector<TUpdateEntry>& entries, const std::vector<bool>& confirmed,
               std::vector<std::string>* failed = nullptr);
    // Puts every touched file back (nothing confirmed).
    void RestoreAll(TScriptCall& host);

private:
    struct TNoted {
        uint64_t Size = 0;
        std::string Sha256;
        std::string Bytes;
    };
    std::map<std::string, TNoted> Scan(bool keepBytes, bool& ok) const;
    bool PutBack(const std::string& name) const;

    std::string libs_;
    std::map<std::string, TNoted> noted_;
};

} // namespace mainwin
