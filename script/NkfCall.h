// NkfCall: the bridge to the optional character-code library, for the built-in NKF.
//
// The library is loaded by name and its two entries bound; when it or an entry is
// missing, or a conversion fails, the text comes back unchanged.
#pragma once

#include "platform/NkfLibrary.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class TNKFClass {
public:
    using TSetNkfOption = std::function<int16_t(const char* option)>;
    using TNkfConvertSafe =
        std::function<bool(char* out, uint32_t outSize, uint32_t* needed, const char* in, uint32_t inLen)>;

    // Loads the library by file name and binds its entries.
    explicit TNKFClass(std::string_view libraryName = platform::kNkfLibraryName);
    // Binds the given entries, for another converter behind the same two calls.
    TNKFClass(TSetNkfOption setNkfOption, TNkfConvertSafe nkfConvertSafe);
    TNKFClass(const TNKFClass&) = delete;
    TNKFClass& operator=(const TNKFClass&) = delete;

    // Result := Text converted with the option text, or Text unchanged.
    void Convert(std::string_view Option, std::string_view Text, std::string& Result);
    bool Bound() const { return SetNkfOption && NkfConvertSafe; }

private:
    int16_t optionResult_ = 0; // kept, not used
    std::string work_;
    std::unique_ptr<platform::NkfLibrary> library_;
    TSetNkfOption SetNkfOption;
    TNkfConvertSafe NkfConvertSafe;
};
