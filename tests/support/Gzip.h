// gzip members for tests, made with zlib: the plain header, or one with chosen flags.
#pragma once

#include <zlib.h>

#include <string>
#include <string_view>

namespace testsupport {

// A gzip member of data; with a header record, that header (name, comment, extra
// field, header CRC, modification time) in place of the plain one.
std::string Gzip(std::string_view data, gz_header* header = nullptr);

} // namespace testsupport
