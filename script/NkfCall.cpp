// NkfCall: two calls at most per conversion; the second with the size the first asked for.
#include "script/NkfCall.h"

#include <algorithm>
#include <limits>

TNKFClass::TNKFClass(std::string_view libraryName) : library_(platform::LoadNkfLibrary(libraryName))
{
    // With no library both entries stay empty, so Bound() is false and Convert returns the text as
    // it came.
    if (!library_)
        return;
    // The entries capture this raw pointer; library_ owns the object and the class cannot be
    // copied, so it lives as long as they do.
    platform::NkfLibrary* lib = library_.get();
    SetNkfOption = [lib](const char* option) { return lib->SetNkfOption(option); };
    NkfConvertSafe = [lib](char* out, uint32_t outSize, uint32_t* needed, const char* in, uint32_t inLen) {
        return lib->NkfConvertSafe(out, outSize, needed, in, inLen);
    };
}

TNKFClass::TNKFClass(TSetNkfOption setNkfOption, TNkfConvertSafe nkfConvertSafe)
    : SetNkfOption(std::move(setNkfOption)), NkfConvertSafe(std::move(nkfConvertSafe))
{
}

void TNKFClass::Convert(std::string_view Option, std::string_view Text, std::string& Result)
{
    // Set first, so every early return below leaves the text unchanged.
    Result = std::string(Text);
    if (!Bound() || Text.size() > std::numeric_limits<uint32_t>::max() - 3)
        return;
    const std::string option(Option); // zero-terminated
    const auto len = static_cast<uint32_t>(Text.size());
    optionResult_ = SetNkfOption(option.c_str());
    work_.assign(size_t{len} + 3, '\0');
    uint32_t count = 0;
    if (!NkfConvertSafe(work_.data(), len, &count, Text.data(), len))
        return;
    uint32_t given = len;
    // With 10 bytes in and a count of 14, the second call is told 14 and work_ holds 17.
    if (count > len) {
        if (count > std::numeric_limits<uint32_t>::max() - 3)
            return;
        optionResult_ = SetNkfOption(option.c_str());
        given = count;
        work_.assign(size_t{given} + 3, '\0');
        if (!NkfConvertSafe(work_.data(), given, &count, Text.data(), len))
            return;
    }
    // The second call rewrites count; the smaller number keeps the copy within the size the
    // converter was given.
    Result.assign(work_.data(), std::min(count, given));
}
