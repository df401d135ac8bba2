// Crypt: the settings cipher that turns one settings value into the text the settings
// file stores and back. Not a secret-keeping cipher: it only keeps the value unreadable
// at a glance; the stored form is fixed (salt, then 12 characters per 8 bytes).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

class TCrypt {
public:
    static constexpr size_t kSaltLength = 6;
    static constexpr size_t kBlockBytes = 8;
    static constexpr size_t kBlockChars = 12;
    // A stored text this short or shorter was never encoded: it reads as itself.
    static constexpr size_t kMaxPlainLength = 13;

    // Seeds the generator from the clock and draws a new salt.
    TCrypt();
    TCrypt(const TCrypt&) = delete;
    TCrypt& operator=(const TCrypt&) = delete;

    // The stored form of text: the salt, then three characters per two bytes of the
    // permuted, zero-padded blocks; empty for an empty text.
    std::string EncodeString(std::string_view text);
    // The text a stored form holds; 13 characters or fewer come back unchanged.
    std::string DecodeString(std::string_view text);

    const std::string& Salt() const { return salt_; }

    // The fixed bit permutation every byte passes through; its own inverse.
    static unsigned char Permute(unsigned char b);

private:
    std::mt19937 random_;
    std::string salt_;
    std::vector<unsigned char> work_;
};
