// NkfLibrary: the character-code library that the script engine loads by name,
// our own converter behind its two entries, over iconv.
//
// Options: -s -e -j -w (-w8 with a BOM, -w80 without) pick the output code
// (Shift-JIS by default); -S -E -J -W (-W8, -W80) give the input code, guessed
// otherwise (escape sequences, then UTF-8, then EUC-JP, then Shift-JIS); -x keeps
// half-width kana, -X (the default) makes them full width; -m0 is accepted (no
// MIME decoding is done). Letters may be joined ("-xs"); later ones win. With an
// option it does not understand the converter passes text through unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The file name the library is loaded by.
inline constexpr std::string_view kNkfLibraryName = "NKF32.DLL";

enum class NkfCode : uint8_t { Guess, Sjis, Euc, Jis, Utf8 };

struct NkfOptions {
    NkfCode in = NkfCode::Guess;
    NkfCode out = NkfCode::Sjis;
    bool bom = false;           // UTF-8 output starts with EF BB BF
    bool keepHalfKana = false;  // -x
};

// Parses an option text; false when some part of it is not understood.
bool ParseNkfOptions(std::string_view option, NkfOptions& result);
// The code a text is taken to be in when none is given.
NkfCode GuessNkfCode(std::string_view text);
// The loaded library: keeps the option last set, as the library does.
class NkfLibrary {
public:
    NkfLibrary();
    ~NkfLibrary();
    NkfLibrary(const NkfLibrary&) = delete;
    NkfLibrary& operator=(const NkfLibrary&) = delete;

    // Result 0: understood; -1: not understood (conversions then copy their input).
    int16_t SetNkfOption(const char* option);
    // Converts in[0..inLen) into out (outSize bytes); *needed := bytes the whole
    // result takes. True on success, also when out was too small for all of it.
    bool NkfConvertSafe(char* out, uint32_t outSize, uint32_t* needed, const char* in, uint32_t inLen);

    // Converts text with the options. Bytes that do not decode and characters the
    // output code lacks become "〓".
    std::string Convert(const NkfOptions& options, std::string_view text);

private:
    struct Cache;
    std::unique_ptr<Cache> cache_;
    NkfOptions options_;
    bool understood_ = true;
};

// The library called fileName (letter case ignored), or nullptr when there is none.
std::unique_ptr<NkfLibrary> LoadNkfLibrary(std::string_view fileName);

} // namespace platform
