// A program folder in a temporary folder for the windows' tests: libs/ with site
// scripts from tests/fixtures/main (their "@PORT@" put in), Morva.hol, the settings
// file and data/, and the loopback server with the pages those scripts read.
#pragma once

#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <atomic>
#include <functional>
#include <optional>
#include <initializer_list>
#include <string>

namespace testsupport {

class ProgramFolder {
public:
    explicit ProgramFolder(std::initializer_list<const char*> scripts);

    TempDir dir;
    // While set, the railway's line pages answer 500.
    std::atomic<bool> failPages{false};
    // Pages a test serves besides the site's, asked first (set before the first request).
    std::function<std::optional<Reply>(const SeenRequest&)> pages;
    LoopbackServer server;

    void AddScript(const std::string& name);
    std::string Url(const std::string& path) const { return server.Url(path); }
    // The program file's path (CP932), whose folder this is.
    std::string ExeName() const { return dir.Sjis("morva5"); }
    void Ini(const std::string& utf8Lines) const;
    void Data(const std::string& file, const std::string& utf8Text) const;
    std::string Read(const std::string& file) const { return dir.Read(file); }
    bool Exists(const std::string& file) const;

private:
    Reply Site(const SeenRequest& r) const;
};

} // namespace testsupport
