// The file layer: program paths, wildcard listing and atomic writes on a real temp folder.
#include "platform/Files.h"

#include "platform/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace {

// Temporary files of interrupted writes: a write killed midway, leftovers, running writes.
class AtomicWriteTest : public FilesTest {
protected:
    std::string Slot(std::string_view target, int slot) const
    {
        return dir_.Path() + "." + std::string(target) + std::string(platform::kTempMarker) + std::to_string(slot);
    }
};

TEST_F(AtomicWriteTest, AWriteKilledMidwayIsCleanedUpByTheNextWrite)
{
    dir_.Write("f.txt", "old");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Tells the parent once the first block is on disk, then waits to be killed.
        platform::ScopedWriteHook hook([&](uint64_t written) {
            if (written > 0) {
                char c = 'w';
                (void)!::write(ready[1], &c, 1);
                ::pause();
            }
            return 0;
        });
        platform::WriteFileAtomic(Prog("f.txt"), std::string(300000, 'n'));
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(dir_.Read("f.txt"), "old");
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{".f.txt.mvtmp-0", "f.txt"}));
    EXPECT_GT(fs::file_size(Slot("f.txt", 0)), 0u);

    ASSERT_TRUE(platform::WriteFileAtomic(Prog("f.txt"), "new"));
    EXPECT_EQ(dir_.Read("f.txt"), "new");
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"f.txt"});
}

TEST_F(AtomicWriteTest, OnlyStaleTemporaryFilesOfTheSameTargetAreRemoved)
{
    dir_.Write("f.txt", "old");
    for (const char* stale : {".f.txt.mvtmp-0", ".f.txt.mvtmp-3", ".f.txt.mvtmp-7"}) dir_.Write(stale, "stale");
    // Not ours, or of another target: they stay.
    const std::vector<std::string> foreign = {".f.txt.mvtmp-8", ".f.txt.mvtmp-x", ".f.txt.tmp123", ".tmpAbC123",
                                              ".g.txt.mvtmp-0", "f.txt.mvtmp-1", ".f.txt.mvtmp-00"};
    for (const std::string& name : foreign) dir_.Write(name, "other");
    // A write still running holds its file locked.
    int running = ::open(Slot("f.txt", 3).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(running, 0);
    ASSERT_EQ(::flock(running, LOCK_EX), 0);

    ASSERT_TRUE(platform::WriteFileAtomic(Prog("f.txt"), "new"));
    EXPECT_EQ(dir_.Read("f.txt"), "new");
    std::vector<std::string> want = foreign;
    want.push_back(".f.txt.mvtmp-3");
    want.push_back("f.txt");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(FolderNames(), want);
    for (const std::string& name : foreign) EXPECT_EQ(dir_.Read(name), "other") << name;

    // Once that write has ended, the start's clean-up takes its file too.
    ::close(running);
    platform::RemoveStaleTempFiles(Prog("f.txt"));
    EXPECT_FALSE(fs::exists(Slot("f.txt", 3)));
    EXPECT_TRUE(fs::exists(dir_.Path() + "f.txt"));
}

// At the start a folder is swept of the temporary files of every target.
TEST_F(AtomicWriteTest, AFolderIsSweptOfStaleTemporaryFilesOfEveryTarget)
{
    for (const char* stale : {".a.tbl.mvtmp-0", ".b.tbl.mvtmp-7", ".表.TBL.mvtmp-2"}) dir_.Write(stale, "stale");
    const std::vector<std::string> kept = {".c.tbl.mvtmp-1", ".d.tbl.mvtmp-8", ".mvtmp-0", "e.tbl", "sub"};
    for (const std::string& name : kept) dir_.Write(name == "sub" ? "sub/.f.tbl.mvtmp-0" : name, "kept");
    int running = ::open(Slot("c.tbl", 1).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(running, 0);
    ASSERT_EQ(::flock(running, LOCK_EX), 0);
    platform::RemoveStaleTempFilesIn(Prog());
    ::close(running);
    EXPECT_EQ(FolderNames(), kept);
    EXPECT_TRUE(fs::exists(dir_.Path() + "sub/.f.tbl.mvtmp-0"));
}

// A stale temporary file may be a hard link of another file (an interrupted copy for a
// backup): it is removed, never written into.
TEST_F(AtomicWriteTest, AStaleTemporaryLinkIsRemovedNotWrittenInto)
{
    dir_.Write("data", "precious");
    ASSERT_EQ(::link((dir_.Path() + "data").c_str(), Slot("f.txt", 0).c_str()), 0);
    ASSERT_TRUE(platform::WriteFileAtomic(Prog("f.txt"), "new"));
    EXPECT_EQ(dir_.Read("data"), "precious");
    EXPECT_EQ(dir_.Read("f.txt"), "new");
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"data", "f.txt"}));
}

TEST_F(AtomicWriteTest, AFailingDiskLeavesTheOldFileAndNoTemporaryFile)
{
    dir_.Write("f.txt", "old");
    platform::ScopedWriteHook full([](uint64_t written) { return written >= 64 * 1024 ? ENOSPC : 0; });
    errno = 0;
    EXPECT_FALSE(platform::WriteFileAtomic(Prog("f.txt"), std::string(200000, 'n')));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(dir_.Read("f.txt"), "old");
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"f.txt"});
    // Writes that fit still go through.
    EXPECT_TRUE(platform::WriteFileAtomic(Prog("f.txt"), "short"));
    EXPECT_EQ(dir_.Read("f.txt"), "short");
}

TEST_F(AtomicWriteTest, LongNamesAndModes)
{
    // The longest name a folder takes still has room for its temporary file.
    std::string longName(84, 'a');
    for (int i = 0; i < 57; ++i) longName += "表";
    ASSERT_EQ(longName.size(), 255u);
    ASSERT_TRUE(platform::WriteFileAtomic(Prog(longName), "x"));
    EXPECT_EQ(dir_.Read(longName), "x");
    ASSERT_TRUE(platform::WriteFileAtomic(Prog("secret.ini"), "s", 0600));
    EXPECT_EQ(fs::status(dir_.Path() + "secret.ini").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // Without a mode the old file keeps its own.
    ::chmod((dir_.Path() + "secret.ini").c_str(), 0640);
    ASSERT_TRUE(platform::WriteFileAtomic(Prog("secret.ini"), "t"));
    EXPECT_EQ(fs::status(dir_.Path() + "secret.ini").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{longName, "secret.ini"}));
}

TEST_F(AtomicWriteTest, LinkOrCopyReplacesTheTargetAndKeepsTheSource)
{
    dir_.Write("data", "first");
    dir_.Write("data.bak", "older");
    ASSERT_TRUE(platform::LinkOrCopyFile(Prog("data"), Prog("data.bak")));
    EXPECT_EQ(dir_.Read("data.bak"), "first");
    // A new data file leaves the copy as it was.
    ASSERT_TRUE(platform::WriteFileAtomic(Prog("data"), "second"));
    EXPECT_EQ(dir_.Read("data.bak"), "first");
    // Again while the copy is still a link of the data file.
    ASSERT_TRUE(platform::LinkOrCopyFile(Prog("data"), Prog("data.bak")));
    ASSERT_TRUE(platform::LinkOrCopyFile(Prog("data"), Prog("data.bak")));
    EXPECT_EQ(dir_.Read("data.bak"), "second");
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"data", "data.bak"}));
    // A missing source leaves the target.
    errno = 0;
    EXPECT_FALSE(platform::LinkOrCopyFile(Prog("missing"), Prog("data.bak")));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(dir_.Read("data.bak"), "second");
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"data", "data.bak"}));
}

} // namespace
