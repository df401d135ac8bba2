// Fuzz target: the settings reader over any file. What loads is saved; what was saved
// reads back and saves again as the same values.
#include "app/IniParam.h"
#include "support/NoSecrets.h"

#include "platform/Files.h"

#include "FuzzSupport.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Gives a new object each time, so values can pass from one load to the next only through the
// file.
std::unique_ptr<TInitParam> Load(const std::string& path)
{
    auto p = std::make_unique<TInitParam>(std::make_unique<testsupport::NoSecrets>());
    p->Load(path);
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Silence silence;
    const std::string path = fuzzsupport::EmptyFolder() + "fuzz.ini";
    if (!platform::WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(data), size)))
        abort();
    // Brings arbitrary input into the form that Save writes; only values read back from that form
    // are compared below.
    if (!Load(path)->Save())
        abort();
    // Holds what the first save wrote; saving it again and loading the result into second shows
    // whether a further round changes a value.
    auto first = Load(path);
    if (!first->Save())
        abort();
    auto second = Load(path);
    // A setting takes part in the check only when it is listed here.
    const bool same = first->OpenDir == second->OpenDir && first->SaveDir == second->SaveDir &&
                      first->LastNode == second->LastNode && first->FindHist == second->FindHist &&
                      first->ListStyle == second->ListStyle && first->UserAgent == second->UserAgent &&
                      first->Ignores == second->Ignores && first->DelString == second->DelString &&
                      first->Sorbel2 == second->Sorbel2 && first->DebugMenu == second->DebugMenu;
    if (!same)
        abort();
    return 0;
}
