/*
 * Checks the stored text that TCrypt makes of a string and how it is read back. EncodeString
 * writes a salt of six letters and then twelve letters for each started block of eight bytes, the
 * last block filled up with zeros. DecodeString skips the salt and ends each block at its first
 * zero byte, so padding disappears, but so does whatever follows a zero in the text. The salt
 * belongs to the object and does not affect the blocks, so one object can read what another wrote.
 */
#include "common/Crypt.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using platform::SJ;

namespace {

// A letter's position is its value, so A stands for zero. The exclamation mark used below is not
// in it.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The text must be at least as long as the salt, otherwise substr throws. The encoding of an empty
// string would.
std::string Blocks(const std::string& stored) { return stored.substr(TCrypt::kSaltLength); }

TEST(CryptTest, PermutationIsItsOwnInverseAndKeepsZero)
{
    std::set<unsigned char> seen;
    for (unsigned v = 0; v < 256; ++v) {
        unsigned char b = static_cast<unsigned char>(v);
        EXPECT_EQ(TCrypt::Permute(TCrypt::Permute(b)), b) << v;
        seen.insert(TCrypt::Permute(b));
    }
    // All 256 results differ, so no two bytes become the same. Zero stays zero, which lets padding
    // still be recognised.
    EXPECT_EQ(seen.size(), 256u);
    EXPECT_EQ(TCrypt::Permute(0), 0);
    EXPECT_NE(TCrypt::Permute('a'), 'a');
}

TEST(CryptTest, StoredLengthIsSaltPlusTwelvePerEightBytes)
{
    TCrypt c;
    EXPECT_EQ(c.EncodeString(""), "");
    struct Case { std::string text; size_t blockChars; };
    // One to eight bytes fill one block, nine start a second with 24 letters, and seventeen a
    // third with 36.
    for (const Case& k : {Case{"a", 12}, Case{"abc", 12}, Case{"abcdefgh", 12}, Case{"abcdefghi", 24},
                          Case{std::string(16, 'x'), 24}, Case{std::string(17, 'x'), 36}}) {
        std::string s = c.EncodeString(k.text);
        EXPECT_EQ(s.size(), TCrypt::kSaltLength + k.blockChars) << k.text;
        EXPECT_EQ(s.substr(0, TCrypt::kSaltLength), c.Salt());
        for (char ch : s) EXPECT_NE(kAlphabet.find(ch), std::string_view::npos) << k.text;
    }
}

TEST(CryptTest, PaddingZerosAreTheFirstLetter)
{
    TCrypt c;
    std::string s = c.EncodeString("abc");
    // Bytes 5..8 of the block are padding: two pairs of zero bytes.
    EXPECT_EQ(s.substr(s.size() - 6), "AAAAAA");
    // The first half of the block holds the three real bytes and one zero, so it cannot be all A.
    EXPECT_NE(s.substr(6, 6), "AAAAAA");
}

TEST(CryptTest, SaltDiffersBlocksDoNot)
{
    TCrypt a;
    TCrypt b;
    std::string sa = a.EncodeString("user,pass");
    std::string sb = b.EncodeString("user,pass");
    EXPECT_NE(a.Salt(), b.Salt());
    EXPECT_NE(sa, sb);
    EXPECT_EQ(Blocks(sa), Blocks(sb));
    // The salt's first and third characters of each group come from the first 32 letters.
    for (size_t i : {0u, 2u, 3u, 5u}) EXPECT_LT(kAlphabet.find(a.Salt()[i]), 32u);
}

TEST(CryptTest, RoundTripsThroughAnotherObject)
{
    TCrypt writer;
    TCrypt reader;
    for (const std::string& text : {std::string("x"), std::string("abcdefgh"), std::string("abcdefghijklmnopq"),
                                    SJ("表ソポー,ヂ\\ \"q\""), std::string("\x81\x5c\xff\x7f\x01", 5),
                                    std::string(1000, 'z')}) {
        EXPECT_EQ(reader.DecodeString(writer.EncodeString(text)), text);
    }
}

TEST(CryptTest, ShortStoredValuesReadAsThemselvesOrEmpty)
{
    TCrypt c;
    std::string stored = "abcdefghijklmnopq"; // 17 characters
    // Up to 13 characters come back as they are. From 14 to 17 the value is still short of salt
    // plus one block, 18, and reads as empty.
    for (size_t n = 1; n <= 13; ++n) EXPECT_EQ(c.DecodeString(stored.substr(0, n)), stored.substr(0, n)) << n;
    for (size_t n = 14; n <= 17; ++n) EXPECT_EQ(c.DecodeString(stored.substr(0, n)), "") << n;
    EXPECT_EQ(c.DecodeString(""), "");
}

TEST(CryptTest, IncompleteLastBlockIsDropped)
{
    TCrypt c;
    std::string s = c.EncodeString("abcdefgh12345678");
    ASSERT_EQ(s.size(), 6u + 24u);
    // Cutting 1 to 11 letters leaves the first block whole, and the damaged second one is dropped
    // entirely.
    for (size_t cut = 1; cut < 12; ++cut) EXPECT_EQ(c.DecodeString(s.substr(0, s.size() - cut)), "abcdefgh") << cut;
    EXPECT_EQ(c.DecodeString(s + "ABCDE"), "abcdefgh12345678");
}

TEST(CryptTest, CharacterOutsideTheAlphabetSetsAllBits)
{
    TCrypt c;
    // The first group reads as four bytes 0xFF, the second as zeros ending the block.
    EXPECT_EQ(c.DecodeString("AAAAAA!!!!!!AAAAAA"), std::string(4, '\xff'));
}

TEST(CryptTest, BlockStopsAtItsFirstZeroByte)
{
    TCrypt c;
    // The length is given because the zero byte would otherwise end the literal. The first block
    // is cut after "ab", and the second, "XYZ", is read in full.
    std::string text("ab\0cdefgXYZ", 11);
    EXPECT_EQ(c.DecodeString(c.EncodeString(text)), "abXYZ");
}

} // namespace
