// iie_funcs: support routines of the HTTP client: replacing, gzip bodies, Base64.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Largest body that a gzip member may inflate to.
constexpr size_t kGunzipLimit = 256u * 1024 * 1024;

// Replaces every Old in S by New, searching again from the start each time (New must not contain Old).
void ReplaceAll(std::string& s, std::string_view oldText, std::string_view newText);
// Every Old becomes 0x19, then every 0x19 becomes New (a 0x19 already in S too).
std::string SafeReplaceAll(std::string_view s, std::string_view oldText, std::string_view newText);

enum class GunzipResult { Kept, Inflated, TooLarge, Damaged };
// Inflates a gzip member (RFC 1952, any header flags) into out; false when the data
// is damaged or the output would pass limit (tooLarge tells which).
bool GunzipStream(std::string_view member, std::string& out, size_t limit, bool& tooLarge);
// A body starting with 1F 8B 08 00 00 00 00 00 is replaced by its inflated form;
// any other body, and damaged data, stay as received. Past limit: TooLarge, body kept.
GunzipResult UnzipIfGzip(std::string& body, size_t limit = kGunzipLimit);
// A body that its response declares gzip-encoded: a gzip member with any header
// flags is replaced by its inflated form; damaged data gives Damaged and past limit
// TooLarge, the body kept in both; a body that is no gzip member at all (an empty
// one, a plain page) stays as received.
GunzipResult UnzipDeclaredGzip(std::string& body, size_t limit = kGunzipLimit);

// Base64 with "=" padding and no line breaks.
std::string Base64Encode(std::string_view s);
