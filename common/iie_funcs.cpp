/*
 * Rewrites text by repeated search, inflates gzip bodies through zlib and encodes bytes as Base64,
 * keeping no state between calls. Both unzip entry points test the leading bytes and then share
 * Inflate, which runs GunzipStream into a separate string and moves it into the body only on
 * success. They differ in the prefix they ask for and in the result they give for damaged data.
 */
#include "common/iie_funcs.h"

#include <zlib.h>

void ReplaceAll(std::string& s, std::string_view oldText, std::string_view newText)
{
    // An empty text is found at position 0 every time, so the loop below would not end.
    if (oldText.empty())
        return;
    // Starting over also catches matches that a replacement creates: removing "ab" from "aabb"
    // leaves "ab" and then nothing.
    for (size_t p = s.find(oldText); p != std::string::npos; p = s.find(oldText))
        s.replace(p, oldText.size(), newText);
}

std::string SafeReplaceAll(std::string_view s, std::string_view oldText, std::string_view newText)
{
    std::string out(s);
    if (out.empty())
        return out;
    // The marker lets the new text contain the old one: "a" to "aa" in "ba" goes through "b\x19"
    // to "baa".
    ReplaceAll(out, oldText, "\x19");
    ReplaceAll(out, "\x19", newText);
    return out;
}

bool GunzipStream(std::string_view member, std::string& out, size_t limit, bool& tooLarge)
{
    tooLarge = false;
    out.clear();
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return false;
    // Releases zlib's state on each way out of the function once inflateInit2 has succeeded.
    struct End {
        z_stream& z;
        ~End() { inflateEnd(&z); }
    } end{z};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
    z.avail_in = static_cast<uInt>(member.size());
    char chunk[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        size_t got = sizeof chunk - z.avail_out;
        // Tested before appending, so out does not grow past limit; output of exactly limit bytes
        // still passes.
        if (out.size() + got > limit) {
            tooLarge = true;
            break;
        }
        out.append(chunk, got);
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            break; // truncated
    }
    return rc == Z_STREAM_END && !tooLarge;
}

namespace {

bool StartsWith(std::string_view body, const unsigned char* magic, size_t n)
{
    return body.size() >= n && body.compare(0, n, std::string_view(reinterpret_cast<const char*>(magic), n)) == 0;
}

GunzipResult Inflate(std::string& body, size_t limit, GunzipResult damaged)
{
    std::string out;
    bool tooLarge = false;
    if (!GunzipStream(body, out, limit, tooLarge))
        return tooLarge ? GunzipResult::TooLarge : damaged;
    body = std::move(out);
    return GunzipResult::Inflated;
}

} // namespace

GunzipResult UnzipIfGzip(std::string& body, size_t limit)
{
    static constexpr unsigned char plain[8] = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00};
    if (!StartsWith(body, plain, sizeof plain))
        return GunzipResult::Kept;
    return Inflate(body, limit, GunzipResult::Kept);
}

GunzipResult UnzipDeclaredGzip(std::string& body, size_t limit)
{
    static constexpr unsigned char member[2] = {0x1F, 0x8B};
    if (!StartsWith(body, member, sizeof member))
        return GunzipResult::Kept;
    return Inflate(body, limit, GunzipResult::Damaged);
}

std::string Base64Encode(std::string_view s)
{
    static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((s.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < s.size(); i += 3) {
        // Without the unsigned casts a byte from 0x80 up could be negative and overwrite its
        // neighbours' bits. "Man" gives 0x4D616E, split into 19, 22, 5 and 46: "TWFu".
        unsigned v = static_cast<unsigned char>(s[i]) << 16 | static_cast<unsigned char>(s[i + 1]) << 8 |
                     static_cast<unsigned char>(s[i + 2]);
        out += table[v >> 18 & 63];
        out += table[v >> 12 & 63];
        out += table[v >> 6 & 63];
        out += table[v & 63];
    }
    // One or two bytes are left over: "M" gives "TQ==" and "Ma" gives "TWE=".
    if (i < s.size()) {
        unsigned v = static_cast<unsigned char>(s[i]) << 16;
        if (i + 1 < s.size())
            v |= static_cast<unsigned char>(s[i + 1]) << 8;
        out += table[v >> 18 & 63];
        out += table[v >> 12 & 63];
        out += i + 1 < s.size() ? table[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}
