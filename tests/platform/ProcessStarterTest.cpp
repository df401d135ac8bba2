// The real process starter: an argument vector, PATH look-up, the working folder.
#include "support/TempDir.h"

#include "platform/ProcessStarter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::FindProgram;

// Checks that FindProgram returns a path only for an executable file, and that Start reports
// failure through its result when the program or the working folder is missing.
TEST(ProcessStarter, FindsProgramsInPath)
{
    EXPECT_FALSE(FindProgram("sh").empty());
    EXPECT_EQ(FindProgram("no-such-program-anywhere"), "");
    EXPECT_EQ(FindProgram(""), "");
    EXPECT_EQ(FindProgram("/etc/passwd"), ""); // not executable
    testsupport::TempDir dir;
    const std::string script = dir.Write("run me", "#!/bin/sh\nexit 0\n");
    ::chmod(script.c_str(), 0755);
    EXPECT_EQ(FindProgram(script), script);
    // Folders usually carry execute permission too, so that bit alone must not decide.
    EXPECT_EQ(FindProgram(dir.Path()), ""); // a folder
}

TEST(ProcessStarter, StartsOrReportsWhyNot)
{
    testsupport::TempDir dir;
    auto& starter = platform::SystemProcessStarter();
    EXPECT_TRUE(starter.Available("sh"));
    EXPECT_FALSE(starter.Available("no-such-program-anywhere"));
    EXPECT_FALSE(starter.Start({}, {}));
    EXPECT_FALSE(starter.Start({"no-such-program-anywhere"}, {}));
    // The program exists, so only the missing folder can make this start fail.
    EXPECT_FALSE(starter.Start({"true"}, dir.Path() + "no-such-folder"));
    EXPECT_TRUE(starter.Start({"true", "--"}, dir.Path()));
}
