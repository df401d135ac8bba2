// ScriptUpdate: noting libs/, listing and compiling what an update changed, settling.
#include "app/ScriptUpdate.h"

#include "platform/Files.h"
#include "platform/Text.h"
#include "script/ScriptClass.h"

#include <openssl/evp.h>

namespace mainwin {

namespace {

// Brackets a script update with two scans of one folder. Note must come first, because Changes
// compares a fresh scan with noted_ and PutBack restores from the bytes held there. The entries
// then go from Changes to the caller and back into Settle, with the answers matched to them by
// index.
bool IsScriptName(std::string_view name)
{
    // The length test keeps the substr offset in range and means that a bare ".pss" is no script,
    // while "a.pss" is one.
    return name.size() > 4 && platform::SameText(name.substr(name.size() - 4), ".pss");
}

} // namespace

std::string Sha256Hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        // The high half of the byte comes first, so 0x0A gives "0a"; the 32 bytes of the digest
        // give 64 characters.
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

std::map<std::string, TScriptUpdateStager::TNoted> TScriptUpdateStager::Scan(bool keepBytes, bool& ok) const
{
    ok = true;
    std::map<std::string, TNoted> files;
    // Plain files only: no folders, no hidden files (the temporary files of atomic writes).
    for (const platform::DirEntry& e : platform::ListDirectory(libs_ + "*", platform::faReadOnly | platform::faArchive)) {
        if (e.attr & platform::faDirectory) continue;
        std::optional<std::string> bytes = platform::ReadWholeFile(libs_ + e.name);
        // An unreadable file is left out of the map and turns ok false, but the scan goes on with
        // the others.
        if (!bytes) {
            ok = false;
            continue;
        }
        TNoted n;
        n.Size = bytes->size();
        n.Sha256 = Sha256Hex(*bytes);
        // Moved only after size and hash are taken from it. The later scan needs just those two
        // for comparing, so it skips the copy.
        if (keepBytes) n.Bytes = std::move(*bytes);
        files.emplace(e.name, std::move(n));
    }
    return files;
}

bool TScriptUpdateStager::Note()
{
    bool ok = false;
    noted_ = Scan(true, ok);
    if (!ok) noted_.clear();
    return ok;
}

std::vector<TUpdateEntry> TScriptUpdateStager::Changes(TScriptCall& host)
{
    bool ok = false;
    const std::map<std::string, TNoted> now = Scan(false, ok);
    std::vector<TUpdateEntry> out;
    for (const auto& [name, n] : now) {
        auto before = noted_.find(name);
        // Content alone decides: a file rewritten with the same bytes is not listed.
        if (before != noted_.end() && before->second.Sha256 == n.Sha256 && before->second.Size == n.Size) continue;
        TUpdateEntry e;
        e.Name = name;
        e.Change = before == noted_.end() ? TUpdateChange::New : TUpdateChange::Changed;
        e.Size = n.Size;
        e.Sha256 = n.Sha256;
        e.IsScript = IsScriptName(name);
        if (e.IsScript) {
            const std::string source = platform::ReadWholeFile(libs_ + name).value_or(std::string());
            // A script can fail by a reported error or by an exception; both end as an entry that
            // does not compile, so the listing continues.
            try {
                TCompileReport report = host.CheckScript(source);
                e.Compiles = report.Compiled && !report.Error;
                if (report.Error) e.Error = report.Error->Text;
            } catch (const std::exception& error) {
                e.Compiles = false;
                e.Error = error.what();
            }
        }
        out.push_back(std::move(e));
    }
    // Removed files show up only from the noted side, so they follow the new and changed ones in
    // the list.
    for (const auto& [name, n] : noted_) {
        if (now.count(name)) continue;
        TUpdateEntry e;
        e.Name = name;
        e.Change = TUpdateChange::Removed;
        e.Size = n.Size;
        e.Sha256 = n.Sha256;
        e.IsScript = IsScriptName(name);
        out.push_back(std::move(e));
    }
    return out;
}

bool TScriptUpdateStager::PutBack(const std::string& name) const
{
    const std::string path = libs_ + name;
    auto before = noted_.find(name);
    // A name that was never noted is new, so undoing it means deleting it; one already gone counts
    // as success.
    if (before == noted_.end()) return !platform::FileExists(path) || platform::DeleteFile(path);
    return platform::WriteFileAtomic(path, before->second.Bytes);
}

int TScriptUpdateStager::Settle(const std::vector<TUpdateEntry>& entries, const std::vector<bool>& confirmed,
                                std::vector<std::string>* failed)
{
    int kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const TUpdateEntry& e = entries[i];
        // A missing answer counts as no: with three entries and one answer, the last two are put
        // back. A confirmed removal is kept by leaving the file absent.
        if (i < confirmed.size() && confirmed[i] && e.Installable()) {
            ++kept;
            continue;
        }
        // PutBack stands first in the condition so that it runs even when failed is null; a
        // failure does not stop the loop.
        if (!PutBack(e.Name) && failed) failed->push_back(e.Name);
    }
    return kept;
}

void TScriptUpdateStager::RestoreAll(TScriptCall& host) { Settle(Changes(host), {}); }

} // namespace mainwin
