/*
 * Answers a request from the files of one folder. SiteReply takes the request through a fixed
 * chain: the target is decoded, mapped to a file name below the root, switched to the ".gz" name
 * when the plain file does not exist, checked with links resolved, and only then read. Each step
 * that fails ends in a small HTML error page from Status. The content type comes from the name
 * and, for HTML, from the page's own text, which is why a compressed page is inflated in memory
 * although its stored bytes are sent.
 */
#include "examples/server/SampleSite.h"

#include "common/iie_funcs.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

namespace sample {

namespace fs = std::filesystem;
using testsupport::Reply;
using testsupport::SeenRequest;

namespace {

constexpr size_t kCharsetWindow = 1024; // where a page's META tag is looked for
constexpr std::string_view kGzipSuffix = ".gz";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The copy has the same length as s, so a position found in it also holds in the original;
// ContentType relies on this.
std::string LowerAscii(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), Lower);
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The path of a request target without its query and fragment, percent escapes
// decoded; none when an escape is broken or decodes to a NUL byte or a slash.
std::optional<std::string> DecodedPath(std::string_view target)
{
    // Cut before decoding, so an escaped "%3F" stays part of the path as "?".
    target = target.substr(0, target.find_first_of("?#"));
    std::string out;
    for (size_t i = 0; i < target.size(); ++i) {
        if (target[i] != '%') {
            out += target[i];
            continue;
        }
        // Both digits must be present: "%41" at the very end passes, "%4" does not.
        if (i + 2 >= target.size()) return std::nullopt;
        const int hi = HexDigit(target[i + 1]);
        const int lo = HexDigit(target[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "%2e" gives 2 * 16 + 14 = 46, a dot, so FileOf sees escaped dots as plain ones when it
        // looks for "..".
        const char c = static_cast<char>(hi * 16 + lo);
        if (c == '\0' || c == '/') return std::nullopt;
        out += c;
        i += 2;
    }
    return out;
}

// The file below root that a decoded path names; none for a path that is not
// absolute or that climbs out with "..".
std::optional<fs::path> FileOf(const fs::path& root, std::string_view path)
{
    if (path.empty() || path.front() != '/') return std::nullopt;
    fs::path file = root;
    size_t at = 1;
    // For "/a/b" the segments start at 1 and 3, and at = 5 ends the loop. For "/" the single
    // segment is empty, which leaves root itself.
    while (at <= path.size()) {
        const size_t end = std::min(path.find('/', at), path.size());
        const std::string_view segment = path.substr(at, end - at);
        at = end + 1;
        if (segment.empty() || segment == ".") continue;
        // Refused even where the path would come back below root, as in "/a/../b".
        if (segment == "..") return std::nullopt;
        file /= std::string(segment);
    }
    std::error_code ec;
    if (fs::is_directory(file, ec)) file /= "index.html";
    return file;
}

// True when the file, with links resolved, lies inside root.
bool Inside(const fs::path& root, const fs::path& file)
{
    std::error_code ec;
    // canonical fails for a path that does not exist, so a missing file counts as outside.
    const fs::path base = fs::canonical(root, ec);
    if (ec) return false;
    const fs::path real = fs::canonical(file, ec);
    if (ec) return false;
    // Compared by whole path components, so "/srv/site2" does not pass as being inside "/srv/site"
    // as it would by string prefix.
    auto [b, r] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
    return b == base.end();
}

std::optional<std::string> ReadBytes(const fs::path& file)
{
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    // An empty file sets the fail bit of bytes, not of in, so it is returned as an empty string
    // and not as a failure.
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return bytes.str();
}

Reply Status(int status, std::string reason)
{
    Reply r;
    r.status = status;
    r.reason = std::move(reason);
    r.body = "<html><body><h1>" + std::to_string(status) + " " + r.reason + "</h1></body></html>\r\n";
    r.With("Content-Type", "text/html");
    return r;
}

} // namespace

std::string ContentType(std::string_view name, std::string_view bytes)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTypes = {{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".css", "text/css"},
        {".txt", "text/plain"},
        {".png", "image/png"},
        {".gif", "image/gif"},
        {".jpg", "image/jpeg"},
        {".pss", "text/plain"},
    }};
    const std::string lower = LowerAscii(name);
    std::string_view type = "application/octet-stream";
    // No listed extension is the ending of another (".htm" does not end "a.html"), so the order of
    // the table does not matter.
    for (const auto& [ext, t] : kTypes)
        if (lower.ends_with(ext)) type = t;
    if (type != "text/html") return std::string(type);

    const std::string head = LowerAscii(bytes.substr(0, kCharsetWindow));
    const size_t at = head.find("charset=");
    if (at == std::string::npos) return std::string(type);
    size_t end = at + 8;
    auto charsetChar = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; };
    while (end < head.size() && charsetChar(head[end]))
        ++end;
    // No name directly after the equals sign, for example a quote there, leaves the plain type.
    if (end == at + 8) return std::string(type);
    // The charset as the page writes it (its letter case kept).
    return std::string(type) + "; charset=" + std::string(bytes.substr(at + 8, end - at - 8));
}

Reply SiteReply(const fs::path& root, const SeenRequest& request)
{
    const bool head = request.method == "HEAD";
    if (request.method != "GET" && !head) return Status(405, "Method Not Allowed").With("Allow", "GET, HEAD");

    const std::optional<std::string> path = DecodedPath(request.target);
    const std::optional<fs::path> file = path ? FileOf(root, *path) : std::nullopt;
    if (!file) return Status(404, "Not Found");

    // A page kept compressed is sent as it is stored, with its encoding named.
    fs::path stored = *file;
    bool gzipped = false;
    std::error_code ec;
    // The plain file wins when both forms are stored.
    if (!fs::exists(stored, ec)) {
        stored += std::string(kGzipSuffix);
        gzipped = true;
    }
    // Checked after the suffix is added, so the test covers the very file that is read; with
    // neither form present it gives the 404.
    if (!Inside(root, stored)) return Status(404, "Not Found");
    std::optional<std::string> bytes = ReadBytes(stored);
    if (!bytes) return Status(404, "Not Found");

    std::string plain = *bytes;
    // A stored ".gz" that is damaged, inflates past the limit or is no gzip data is answered with
    // 500 and not sent.
    if (gzipped && UnzipDeclaredGzip(plain) != GunzipResult::Inflated) return Status(500, "Internal Server Error");

    Reply r;
    // Uses the name without ".gz", so "a.html.gz" is typed as "a.html" and its charset is looked
    // for in the inflated text.
    r.With("Content-Type", ContentType(file->filename().string(), plain));
    if (gzipped) r.With("Content-Encoding", "gzip");
    if (head) {
        r.sendLength = false;
        // The body stays empty for HEAD, so the length is given here: the size of the stored
        // bytes, which GET would send.
        r.With("Content-Length", std::to_string(bytes->size()));
    } else {
        r.body = std::move(*bytes);
    }
    return r;
}

} // namespace sample
