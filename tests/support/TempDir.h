// A fresh folder under the system temporary folder, removed with everything in it.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; } // UTF-8, ends in "/"
    // Program-style path (CP932) of a name inside the folder.
    std::string Sjis(std::string_view utf8Name = {}) const;
    // Writes bytes to a file in the folder (name in UTF-8); returns its UTF-8 path.
    std::string Write(std::string_view utf8Name, std::string_view bytes) const;
    std::string Read(std::string_view utf8Name) const;

private:
    std::string path_;
};

// Bytes of a fixture file in tests/fixtures.
std::string ReadFixture(std::string_view name);

} // namespace testsupport
