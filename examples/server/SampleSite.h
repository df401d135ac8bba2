// SampleSite: the sample timetable site as the loopback server gives it: the files of
// one folder with their Content-Type, a page kept as "<name>.gz" sent as it is with
// Content-Encoding: gzip, nothing outside the folder.
#pragma once

#include "support/LoopbackServer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace sample {

// The port the sample server listens on unless told otherwise; the sample site
// script's site address names it.
inline constexpr uint16_t kDefaultPort = 18089;

// The reply to one request for the site in root: GET and HEAD of a file below it
// ("/" and folders give their index.html); 404 for a missing file or a path that
// leaves the folder, 405 for other methods.
testsupport::Reply SiteReply(const std::filesystem::path& root, const testsupport::SeenRequest& request);

// "text/html; charset=..." with the charset a page declares in its first 1024 bytes,
// plain "text/html" without one; other types by the name's extension.
std::string ContentType(std::string_view name, std::string_view bytes);

} // namespace sample
