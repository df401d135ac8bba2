// Helpers the benchmarks share: the best of a few timed runs, and a program folder
// with site scripts that each name a site and its lines, and those nodes' database lines.
#pragma once

#include "platform/Files.h"
#include "platform/Text.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace benchfolder {

// Best of a few runs, in seconds.
template <class F>
double BestOf(F&& f)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

inline bool Write(const std::string& utf8Path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(utf8Path).parent_path());
    return platform::WriteFileAtomic(platform::Utf8ToSjis(utf8Path), bytes);
}

// A new temporary folder named after prefix, with "/" at its end.
inline std::string TempFolder(const char* prefix)
{
    std::string t = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(t.data())) std::abort();
    return t + "/";
}

// Node id of a site; its lines follow it.
constexpr int32_t SiteId(int site, int linesPerSite) { return 256 + site * (1 + linesPerSite); }

// Writes libs/siteNN.pss for each site, each attaching its site and linesPerSite
// lines; returns the database lines of those nodes.
inline std::string WriteSiteScripts(const std::string& dir, int scripts, int linesPerSite)
{
    char name[64];
    for (int s = 0; s < scripts; ++s) {
        std::snprintf(name, sizeof name, "libs/site%02d.pss", s);
        Write(dir + name, "SCRIPT SITE" + std::to_string(s) + ";\r\nFUNCTION MzAttachSite(i): STRING;\r\n{\r\n"
                          "  IF i = 0 THEN result := '-1,Site " + std::to_string(s) + ",-1,http://s.invalid/'\r\n"
                          "  ELSE IF i <= " + std::to_string(linesPerSite) +
                              " THEN result := '2,Line ' + i + ',0,http://s.invalid/l' + i\r\n"
                          "  ELSE result := '';\r\n}\r\n{ }.\r\n");
    }
    std::string eki;
    for (int s = 0; s < scripts; ++s) {
        const int32_t site = SiteId(s, linesPerSite);
        std::snprintf(name, sizeof name, "N%08X,0,Site %d,-1,1\r\n", site, s);
        eki += name;
        for (int l = 1; l <= linesPerSite; ++l) {
            std::snprintf(name, sizeof name, "N%08X,%d,Line %d,2,1\r\n", site + l, site, l);
            eki += name;
        }
    }
    return eki;
}

} // namespace benchfolder
