// Crypt: salt, byte permutation and the three-characters-per-two-bytes form.
#include "common/Crypt.h"

#include "platform/DateTime.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace {

// Makes text printable and back by swapping bits within each byte and packing byte pairs into
// alphabet characters. The constructor draws one salt, which the object puts in front of whatever
// it encodes; the salt does not affect the other characters, and decoding steps over it. Both
// directions fill the shared buffer work_, so calls on one object must not overlap. The
// permutation undoes itself and maps 0 to 0, so one table serves both ways and zero padding can
// still be recognised after decoding.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kDecodeAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

// Bit pairs swapped by the byte permutation: (0,6) (1,4) (2,7) (3,5).
constexpr std::array<int, 8> kBitPartner = {6, 4, 7, 5, 1, 3, 0, 2};

// Moves each set bit to its partner's place: 0x42 has bits 1 and 6, which go to 4 and 0, giving
// 0x11.
constexpr std::array<unsigned char, 256> MakePermutation()
{
    std::array<unsigned char, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned out = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (v & (1u << bit)) out |= 1u << kBitPartner[static_cast<size_t>(bit)];
        t[v] = static_cast<unsigned char>(out);
    }
    return t;
}
constexpr std::array<unsigned char, 256> kPermutation = MakePermutation();

// Two bytes as three characters: 5, 6 and 5 bits.
void AppendPair(std::string& out, unsigned char first, unsigned char second)
{
    // With 0x11 and 0x00, v is 0x1100 and the indexes are 2, 8 and 0, so the pair becomes "CIA".
    unsigned v = static_cast<unsigned>(first) << 8 | second;
    out += kAlphabet[v >> 11];
    out += kAlphabet[(v >> 5) & 63];
    out += kAlphabet[v & 31];
}

// Position in the alphabet followed by "=", or -1.
int32_t DecodeIndex(char c)
{
    size_t p = kDecodeAlphabet.find(c);
    return p == std::string_view::npos ? -1 : static_cast<int32_t>(p);
}

} // namespace

unsigned char TCrypt::Permute(unsigned char b) { return kPermutation[b]; }

TCrypt::TCrypt()
{
    auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    random_.seed(static_cast<std::mt19937::result_type>(ticks ^ (ticks >> 32)));
    platform::TimeParts t = platform::DecodeTime(platform::Now());
    std::uniform_int_distribution<uint32_t> below65535(0, 65534);
    uint32_t r1 = below65535(random_), r2 = below65535(random_);
    uint32_t m = static_cast<uint32_t>(t.minute), s = static_cast<uint32_t>(t.second),
             ms = static_cast<uint32_t>(t.msec);
    // The clock terms stay below 1024 and the draws below 65535, so each half fits in 16 bits.
    uint32_t x = (((m * 16) ^ ms ^ r1) << 16) | ((s * 16) ^ ms ^ r2);
    // The value's bytes in memory order, lowest first.
    std::array<unsigned char, 4> b = {static_cast<unsigned char>(x), static_cast<unsigned char>(x >> 8),
                                      static_cast<unsigned char>(x >> 16), static_cast<unsigned char>(x >> 24)};
    AppendPair(salt_, b[0], b[1]);
    AppendPair(salt_, b[2], b[3]);
}

std::string TCrypt::EncodeString(std::string_view text)
{
    if (text.empty()) return {};
    // Rounds up: 9 bytes take 2 blocks, so 24 characters follow the salt.
    size_t blocks = (text.size() + kBlockBytes - 1) / kBlockBytes;
    work_.assign(blocks * kBlockBytes, 0);
    std::copy(text.begin(), text.end(), work_.begin());
    for (unsigned char& b : work_) b = Permute(b);
    std::string out = salt_;
    out.reserve(kSaltLength + blocks * kBlockChars);
    for (size_t i = 0; i < work_.size(); i += 2) AppendPair(out, work_[i], work_[i + 1]);
    std::fill(work_.begin(), work_.end(), 0);
    return out;
}

std::string TCrypt::DecodeString(std::string_view text)
{
    // The shortest stored form of a non-empty text has 6 + 12 = 18 characters, so this test
    // catches none that EncodeString makes.
    if (text.size() <= kMaxPlainLength) return std::string(text);
    constexpr size_t kGroupChars = 6;
    constexpr std::array<int, 6> kShift = {0, 6, 5, 5, 6, 5}; // bits made room for before each index
    size_t groups = (text.size() - kSaltLength) / kGroupChars;
    work_.assign(groups * 4, 0);
    for (size_t g = 0; g < groups; ++g) {
        std::string_view chars = text.substr(kSaltLength + g * kGroupChars, kGroupChars);
        uint32_t v = 0;
        for (size_t k = 0; k < kGroupChars; ++k)
            v = (v << kShift[k]) | static_cast<uint32_t>(DecodeIndex(chars[k]));
        for (size_t k = 0; k < 4; ++k) work_[g * 4 + k] = static_cast<unsigned char>(v >> (24 - 8 * k));
    }
    std::string out;
    for (size_t block = 0; block + kBlockBytes <= work_.size(); block += kBlockBytes) {
        for (size_t k = 0; k < kBlockBytes; ++k) {
            unsigned char b = Permute(work_[block + k]);
            // Zero is the padding; the break leaves this block only.
            if (b == 0) break;
            out += static_cast<char>(b);
        }
    }
    std::fill(work_.begin(), work_.end(), 0);
    return out;
}
