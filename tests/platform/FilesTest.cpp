// The file layer: program paths, wildcard listing and atomic writes on a real temp folder.
#include "platform/Files.h"

#include "platform/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <vector>

using platform::SJ;
namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
protected:
    // A program path (CP932, backslashes) of a name in the folder.
    std::string Prog(std::string_view utf8 = {}) const
    {
        std::string p = dir_.Sjis(utf8);
        std::replace(p.begin(), p.end(), '/', '\\');
        return p;
    }

    std::vector<std::string> FolderNames() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_.Path())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::TempDir dir_;
};

TEST_F(FilesTest, ToLocalPathMapsBackslashesAfterConversion)
{
    dir_.Write("表/ソ/x.txt", "x");
    EXPECT_EQ(platform::ToLocalPath(Prog("表/ソ/x.txt")), dir_.Path() + "表/ソ/x.txt");
    EXPECT_EQ(platform::ToLocalPath("C:" + Prog("表/x")), dir_.Path() + "表/x");
    EXPECT_EQ(platform::ToLocalPath("libs\\x.pss"), "libs/x.pss");
    // A "/" behind a lead byte without a trail byte is a separator, as the checks see it.
    EXPECT_EQ(platform::ToLocalPath("no-such\x81/x"), "no-such\xEF\xBF\xBD/x");
}

// The mask's folder ends at its last separator by the same rule as the path
// conversion: a "/" behind a lone lead byte ends it.
TEST_F(FilesTest, ListDirectorySplitsTheMaskAsThePathIsConverted)
{
    dir_.Write("\xEF\xBF\xBD/a.pss", "x");
    std::vector<std::string> names;
    for (const auto& e : platform::ListDirectory(Prog() + "\x81/*.pss", platform::faArchive)) names.push_back(e.name);
    EXPECT_EQ(names, std::vector<std::string>{"a.pss"});
}

TEST_F(FilesTest, ToLocalPathResolvesLetterCase)
{
    dir_.Write("Data/Cache/File.TXT", "x");
    dir_.Write("Data/ＡＢ.txt", "x");
    EXPECT_EQ(platform::ToLocalPath(Prog("data/cache/file.txt")), dir_.Path() + "Data/Cache/File.TXT");
    EXPECT_EQ(platform::ToLocalPath(Prog("DATA/ａｂ.TXT")), dir_.Path() + "Data/ＡＢ.txt");
    // A missing part ends the resolution; the rest stays as written.
    EXPECT_EQ(platform::ToLocalPath(Prog("data/New/cache")), dir_.Path() + "Data/New/cache");
}

TEST_F(FilesTest, FromLocalPathConvertsToCp932)
{
    EXPECT_EQ(platform::FromLocalPath("/tmp/表示"), SJ("/tmp/表示"));
}

TEST(Wildcard, Matches)
{
    struct Case {
        std::string name, mask;
        bool match;
    };
    const std::vector<Case> cases = {
        {"a.txt", "*.txt", true},
        {"A.TXT", "*.txt", true},
        {"a.txt.bak", "*.txt", false},
        {"anything", "*.*", true},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"ab", "ab?", true},        // "?" may match nothing at the end
        {"name", "name.*", true},
        {"name.x", "name.*", true},
        {"names", "name.*", false},
        {SJ("表.txt"), "?.txt", true},  // a double-byte character counts as one
        {SJ("表示.txt"), "?.txt", false},
        {SJ("ソ.dat"), SJ("ソ.*"), true},
        {"\x95\x7C.txt", SJ("表.txt"), false},
        {SJ("ＡＢ.txt"), SJ("ａｂ.TXT"), true},
        {"", "*", true},
        {"a.b.c", "*.*.c", true},
        {"abab", "*ab", true},
        {std::string(200, 'a'), "*a*a*a*a*a*a*a*a*a*a*a*a*b", false}, // no exponential backtracking
    };
    for (const Case& c : cases) EXPECT_EQ(platform::WildcardMatch(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

TEST_F(FilesTest, ListDirectoryReportsAttributesAndFiltersThem)
{
    dir_.Write("a.txt", "12345");
    dir_.Write(".hidden", "x");
    dir_.Write("表示.txt", "x");
    fs::create_directory(dir_.Path() + "sub");

    auto names = [&](unsigned attrMask, std::string_view mask = "*.*") {
        std::vector<std::string> v;
        for (const auto& e : platform::ListDirectory(Prog() + std::string(mask), attrMask)) v.push_back(e.name);
        std::sort(v.begin(), v.end());
        return v;
    };
    using platform::faDirectory;
    using platform::faHidden;
    std::vector<std::string> files = {"a.txt", SJ("表示.txt")};
    std::sort(files.begin(), files.end());
    EXPECT_EQ(names(0), files);
    EXPECT_EQ(names(faHidden), (std::vector<std::string>{".hidden", "a.txt", SJ("表示.txt")}));
    EXPECT_EQ(names(faDirectory, "*"), (std::vector<std::string>{".", "..", "a.txt", "sub", SJ("表示.txt")}));
    EXPECT_EQ(names(platform::faAnyFile, SJ("表*")), std::vector<std::string>{SJ("表示.txt")});

    for (const auto& e : platform::ListDirectory(Prog() + "*", platform::faAnyFile)) {
        if (e.name == "a.txt") {
            EXPECT_EQ(e.size, 5u);
            EXPECT_EQ(e.attr & (faDirectory | faHidden), 0u);
            EXPECT_NE(e.attr & platform::faArchive, 0u);
        }
        if (e.name == "sub") {
            EXPECT_NE(e.attr & faDirectory, 0u);
        }
        if (e.name == ".hidden") {
            EXPECT_NE(e.attr & faHidden, 0u);
        }
    }
    EXPECT_TRUE(platform::ListDirectory(Prog("missing") + "\\*.*").empty());
}

TEST_F(FilesTest, WholeFileReadWriteAppendAndDelete)
{
    const std::string path = Prog("表/data.txt");
    EXPECT_FALSE(platform::ReadWholeFile(path));
    ASSERT_TRUE(platform::ForceDirectories(Prog("表")));
    EXPECT_TRUE(platform::DirectoryExists(Prog("表")));
    ASSERT_TRUE(platform::WriteFileAtomic(path, std::string("a\0b\r\n", 5)));
    EXPECT_TRUE(platform::FileExists(path));
    EXPECT_FALSE(platform::FileExists(Prog("表")));
    EXPECT_EQ(platform::ReadWholeFile(path), std::string("a\0b\r\n", 5));
    ASSERT_TRUE(platform::AppendToFile(path, "more"));
    EXPECT_EQ(*platform::ReadWholeFile(path), std::string("a\0b\r\nmore", 9));
    ASSERT_TRUE(platform::RenameFile(path, Prog("表/renamed.txt")));
    EXPECT_FALSE(platform::FileExists(path));
    EXPECT_TRUE(platform::DeleteFile(Prog("表/renamed.txt")));
    EXPECT_FALSE(platform::DeleteFile(Prog("表/renamed.txt")));
}

TEST_F(FilesTest, ForceDirectoriesMakesNestedFolders)
{
    EXPECT_TRUE(platform::ForceDirectories(Prog("a/表/c")));
    EXPECT_TRUE(fs::is_directory(dir_.Path() + "a/表/c"));
    EXPECT_TRUE(platform::ForceDirectories(Prog("a/表/c"))); // already there
    dir_.Write("file", "x");
    EXPECT_FALSE(platform::ForceDirectories(Prog("file/sub")));
}

TEST_F(FilesTest, WriteFileAtomicReplacesTheOldFileWhole)
{
    dir_.Write("f.txt", "old contents");
    ASSERT_TRUE(platform::WriteFileAtomic(Prog("f.txt"), "new"));
    EXPECT_EQ(dir_.Read("f.txt"), "new");
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"f.txt"}); // no temporary file left
}

TEST_F(FilesTest, WriteFileAtomicFailsWithoutTheFolder)
{
    dir_.Write("plain", "x");
    EXPECT_FALSE(platform::WriteFileAtomic(Prog("missing/f.txt"), "data"));
    EXPECT_FALSE(platform::WriteFileAtomic(Prog("plain/f.txt"), "data")); // a file where the folder should be
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"plain"});
    EXPECT_EQ(dir_.Read("plain"), "x");
}

TEST_F(FilesTest, WriteFileAtomicKeepsAFolderInThePlaceOfTheFile)
{
    dir_.Write("target/inner.txt", "keep");
    EXPECT_FALSE(platform::WriteFileAtomic(Prog("target"), "data"));
    EXPECT_EQ(dir_.Read("target/inner.txt"), "keep");
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"target"});
}

// The write itself fails half-way (the file size limit is hit): the old file stays.
TEST_F(FilesTest, WriteFileAtomicLeavesTheOldFileWhenTheWriteFails)
{
    const std::string old(1000, 'o');
    dir_.Write("f.txt", old);
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool ok = platform::WriteFileAtomic(Prog("f.txt"), std::string(100000, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(ok);
    EXPECT_EQ(dir_.Read("f.txt"), old);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"f.txt"});
}

TEST(Files, ProgramFolderEndsInASlash)
{
    std::string folder = platform::ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(platform::DirectoryExists(folder));
}

} // namespace
