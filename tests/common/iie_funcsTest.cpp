// Support routines of the HTTP client: replacing, Base64 and gzip bodies.
#include "common/iie_funcs.h"

#include "support/Gzip.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::Gzip;

TEST(Base64, Rfc4648Vectors)
{
    // The inputs cover each remainder of three bytes: "f" ends in two padding signs, "fo" in one
    // and "foo" in none.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"user:", "dXNlcjo="},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Base64Encode(c.in), c.out) << c.in;
    // The length 3 keeps the NUL in the string. The 24 bits split into 63, 63, 56 and 0, which are
    // the signs //4A.
    EXPECT_EQ(Base64Encode(std::string("\xFF\xFE\x00", 3)), "//4A");
    // 100 bytes become 136 signs, longer than a MIME line of 76, and still no line break may
    // appear.
    EXPECT_EQ(Base64Encode(std::string(100, 'a')).find('\n'), std::string::npos);
}

TEST(SafeReplaceAll, EveryOccurrenceOnce)
{
    EXPECT_EQ(SafeReplaceAll("a+b++c", "+", "%2B"), "a%2Bb%2B%2Bc");
    EXPECT_EQ(SafeReplaceAll("", "+", "%2B"), "");
    EXPECT_EQ(SafeReplaceAll("x\x19y", "+", "%2B"), "x%2By"); // a 0x19 already there goes too
    EXPECT_EQ(SafeReplaceAll("aaa", "a", "aa"), "aaaaaa");   // New may hold Old
    std::string s = "a--b";
    // ReplaceAll changes its argument in place, where SafeReplaceAll returns the result.
    ReplaceAll(s, "--", "-");
    EXPECT_EQ(s, "a-b");
}

TEST(UnzipIfGzip, OnlyThePlainMemberIsInflated)
{
    std::string page(20000, 'q');
    std::string body = Gzip(page);
    // The signature, method 8, no flags and a zero time make up the plain start. The length is
    // given because the literal holds NULs.
    ASSERT_EQ(body.substr(0, 8), std::string("\x1F\x8B\x08\0\0\0\0\0", 8));
    EXPECT_EQ(UnzipIfGzip(body), GunzipResult::Inflated);
    EXPECT_EQ(body, page);

    std::string named = Gzip("x");
    // Only the flag byte changes, which is enough for the body to be kept byte for byte.
    named[3] = '\x08'; // FNAME flag
    std::string kept = named;
    EXPECT_EQ(UnzipIfGzip(kept), GunzipResult::Kept);
    EXPECT_EQ(kept, named);

    // Seven bytes are one short of the plain start compared above.
    std::string shortBody("\x1F\x8B\x08\0\0\0\0", 7);
    EXPECT_EQ(UnzipIfGzip(shortBody), GunzipResult::Kept);
}

TEST(UnzipIfGzip, DamagedDataStaysAsReceived)
{
    std::string body = Gzip(std::string(5000, 'd'));
    // The header is still good, but the compressed data breaks off. Whatever was inflated by then
    // must not reach the caller's string.
    std::string cut = body.substr(0, body.size() / 2);
    std::string copy = cut;
    EXPECT_EQ(UnzipIfGzip(copy), GunzipResult::Kept);
    EXPECT_EQ(copy, cut);
    // Ten bytes are the whole plain header. The low three bits of 0x7F then announce a block of
    // the reserved type 3, which inflating has to reject.
    std::string garbage = body.substr(0, 10) + std::string(50, '\x7F');
    copy = garbage;
    EXPECT_EQ(UnzipIfGzip(copy), GunzipResult::Kept);
    EXPECT_EQ(copy, garbage);
}

TEST(UnzipIfGzip, StopsPastTheLimit)
{
    std::string bomb = Gzip(std::string(1 << 20, '\0'));
    std::string body = bomb;
    EXPECT_EQ(UnzipIfGzip(body, 100000), GunzipResult::TooLarge);
    EXPECT_EQ(body, bomb);
    body = bomb;
    // The limit is inclusive: output of exactly 1 << 20 bytes still passes.
    EXPECT_EQ(UnzipIfGzip(body, 1 << 20), GunzipResult::Inflated);
    EXPECT_EQ(body.size(), 1u << 20);
}

TEST(UnzipDeclaredGzip, AnyHeaderFlagsDamageAndLimit)
{
    const std::string page(3000, 'g');
    std::string name = "f.txt";
    // Fields left at zero add no extra data or comment. The header only points at name, so name
    // must outlive the Gzip call.
    gz_header header{};
    header.name = reinterpret_cast<Bytef*>(name.data());
    header.time = 1714525200;
    header.hcrc = 1;
    const std::string flagged = Gzip(page, &header);
    ASSERT_EQ(flagged[3], '\x0A'); // FNAME and FHCRC
    // Here a body with the gzip signature that fails is Damaged, not Kept, and stays unchanged.
    // Limit 2999 is one byte below the page. Cutting 9 bytes removes the 8-byte trailer and the
    // last byte of compressed data.
    struct Case {
        std::string body;
        size_t limit;
        GunzipResult result;
        std::string after;
    } cases[] = {
        {flagged, kGunzipLimit, GunzipResult::Inflated, page},
        {Gzip(page), kGunzipLimit, GunzipResult::Inflated, page},
        {flagged, 2999, GunzipResult::TooLarge, flagged},
        {flagged.substr(0, flagged.size() - 9), kGunzipLimit, GunzipResult::Damaged, flagged.substr(0, flagged.size() - 9)},
        {"\x1F\x8B", kGunzipLimit, GunzipResult::Damaged, "\x1F\x8B"},
        {"plain text", kGunzipLimit, GunzipResult::Kept, "plain text"},
        {"", kGunzipLimit, GunzipResult::Kept, ""},
    };
    for (const Case& c : cases) {
        std::string body = c.body;
        EXPECT_EQ(UnzipDeclaredGzip(body, c.limit), c.result) << c.body.size();
        EXPECT_EQ(body, c.after) << c.body.size();
    }
}

} // namespace
