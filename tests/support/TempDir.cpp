/*
 * Gives each test a folder of its own, with a name made unique by mkdtemp, and deletes it with its
 * contents at the end. Files pass through in binary mode, so CP932 text and CR LF stay as they
 * are.
 */
#include "support/TempDir.h"

#include "platform/Text.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir()
{
    // mkdtemp overwrites the six X in place, hence the writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "morva-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl + "/";
}

TempDir::~TempDir()
{
    // With an error code remove_all reports failure without a filesystem exception, which must not
    // leave a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Sjis(std::string_view utf8Name) const
{
    return platform::Utf8ToSjis(path_ + std::string(utf8Name));
}

std::string TempDir::Write(std::string_view utf8Name, std::string_view bytes) const
{
    std::string p = path_ + std::string(utf8Name);
    // The name may hold subfolders, as in "libs/x".
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream f(p, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

std::string TempDir::Read(std::string_view utf8Name) const
{
    std::ifstream f(path_ + std::string(utf8Name), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string ReadFixture(std::string_view name)
{
    std::ifstream f(std::string(MORVA_FIXTURES) + "/" + std::string(name), std::ios::binary);
    if (!f) throw std::runtime_error("missing fixture " + std::string(name));
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

} // namespace testsupport
