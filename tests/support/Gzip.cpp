/*
 * Compresses a whole buffer in memory into one gzip member with a single deflate call.
 */
#include "support/Gzip.h"

namespace testsupport {

std::string Gzip(std::string_view data, gz_header* header)
{
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (header)
        deflateSetHeader(&z, header);
    // deflateBound covers the whole output, so one Z_FINISH call can complete; total_out then
    // trims the spare bytes.
    std::string out(deflateBound(&z, data.size()) + 1024, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

} // namespace testsupport
