// The colour-name table: reading "colortable.def", colours by name and by
// numbers, and the five text forms.
#include "script/cTable.h"

#include "platform/Files.h"
#include "platform/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::SJ;

namespace {

// CP932, CR LF; a Japanese name, a repeated name and value, bad and odd lines.
std::string TableFile()
{
    return "Red\tFF0000\r\n"
           "orange-red\tff8000\r\n"
           "\r\n"
           "   \t  \r\n"
           "NoValue\r\n"
           "Tab only\t\r\n"
           "Bad value\tXYZ\r\n"
           "Too long\t1FFFFFFFF\r\n"
           "  padded  \t  00FF00  \r\n"
           "Blue \t0000FF\n"
           + SJ("橙色") + "\tFF8000\r\n"
           "red\t00FF01\r"
           "abcdefghijklmnopqrstuvwxyz\t123456\r\n"
           "0123456789012345678" + SJ("表") + "\t654321\r\n"
           "White\tFFFFFF";
}

// Each test gets a fresh directory and a list already loaded from TableFile(); `bad` keeps the
// line numbers that load returned.
struct ColorTableTest : ::testing::Test {
    testsupport::TempDir dir;
    TColorList t;
    std::vector<int> bad;
    void SetUp() override
    {
        dir.Write("colortable.def", TableFile());
        bad = t.LoadFromFile(dir.Sjis("colortable.def"));
    }
    std::string Text(int form) const
    {
        // GetText must overwrite its argument: for an unknown form such as 5 or -1 the result is
        // an empty string, not the junk put in here.
        std::string s = "junk";
        t.GetText(form, s);
        return s;
    }
};

TEST_F(ColorTableTest, ReadsEntriesInFileOrderAndSkipsBadLines)
{
    // the two bad values are skipped and their lines named; start-up goes on
    EXPECT_EQ(bad, (std::vector<int>{7, 8}));
    std::vector<std::pair<std::string, int32_t>> got;
    for (const auto& e : t.Entries())
        got.emplace_back(e.name, e.value);
    const std::vector<std::pair<std::string, int32_t>> want = {
        {"RED", 0xFF0000},
        {"ORANGE-RED", 0xFF8000},
        {"PADDED  ", 0x00FF00}, // blanks before the TAB stay
        {"BLUE ", 0x0000FF},
        {SJ("橙色"), 0xFF8000},
        {"RED", 0x00FF01},
        {"ABCDEFGHIJKLMNOPQRST", 0x123456},
        {"0123456789012345678", 0x654321}, // not cut inside 表
        {"WHITE", 0xFFFFFF},
    };
    // Names are stored in upper case and cut to 20 bytes. 表 takes two bytes in CP932, so after 19
    // digits it would end at byte 21; it is dropped whole.
    EXPECT_EQ(got, want);
}

TEST_F(ColorTableTest, NumbersGiveTheValueAndEveryForm)
{
    t.SetColor("255,128,0");
    EXPECT_EQ(t.Value, 0xFF8000);
    EXPECT_EQ(Text(0), "ORANGE-RED"); // the first entry of that value
    EXPECT_EQ(Text(1), "255,128,0");
    EXPECT_EQ(Text(2), "255:128:0");
    EXPECT_EQ(Text(3), "255128000");
    EXPECT_EQ(Text(4), "FF8000");
    EXPECT_EQ(Text(5), "");
    EXPECT_EQ(Text(-1), "");
    t.SetColor("0,5,10");
    // Form 3 pads each part to three digits, so 0, 5 and 10 become 000, 005 and 010.
    EXPECT_EQ(Text(3), "000005010");
    EXPECT_EQ(Text(4), "00050A");
}

TEST_F(ColorTableTest, SetColorCases)
{
    struct Case {
        std::string text;
        int32_t value;
        std::string name;
    };
    // Up to three comma-separated numbers make a colour. Each keeps its low eight bits (300
    // becomes 44) and a missing one counts as 0. Four parts, or blanks after the commas, make the
    // text a name, which gives 0 when the table lacks it. Unnamed values are written in hex with
    // at least four digits.
    const Case cases[] = {
        {"300,0,0", 44 << 16, "0x2C0000"},
        {"256,257,65535", 0x0001FF, "0x01FF"},
        {"1,2", 0x010200, "0x10200"},
        {",,7", 7, "0x0007"},
        {"1,2,3,4", 0, "1,2,3,4"},
        {"255, 0, 0", 0, "255, 0, 0"},
        {"red", 0xFF0000, "RED"},
        {"Blue", 0, "BLUE"},
        {"Blue ", 0x0000FF, "BLUE "},
        {SJ("橙色"), 0xFF8000, SJ("橙色")},
        {"purple", 0, "PURPLE"},
        {"abcdefghijklmnopqrstuvwxyz!", 0x123456, "ABCDEFGHIJKLMNOPQRST"},
        {"", 0, "Unknown"},
    };
    for (const Case& c : cases) {
        t.SetColor(c.text);
        EXPECT_EQ(t.Value, c.value) << c.text;
        EXPECT_EQ(t.Name, c.name) << c.text;
    }
}

TEST_F(ColorTableTest, ValueAndNameLookups)
{
    // RED is in the table twice. Either value leads to the name, but the name leads only to the
    // first entry, 0xFF0000.
    t.SetValue(0x00FF01);
    EXPECT_EQ(t.Name, "RED");
    t.SetValue(0x12);
    EXPECT_EQ(t.Name, "0x0012");
    t.SetName("white");
    EXPECT_EQ(t.Value, 0xFFFFFF);
    t.SetName("grey");
    EXPECT_EQ(t.Value, 0);
    EXPECT_EQ(t.Name, "GREY");
}

TEST_F(ColorTableTest, BadLinesAreNumberedOverEveryKindOfLineEnd)
{
    dir.Write("mixed.def", "a\tZZ\nb\t00\rc\tQQ\r\n\r\nd\tWW");
    EXPECT_EQ(t.LoadFromFile(dir.Sjis("mixed.def")), (std::vector<int>{1, 3, 5}));
    ASSERT_EQ(t.Entries().size(), 1u);
    EXPECT_EQ(t.Entries()[0].name, "B");
}

TEST_F(ColorTableTest, LoadingAgainEmptiesAndAMissingFileLeavesItEmpty)
{
    // SetUp has filled the list already, so this shows that a failed load also drops the old
    // entries. Number triples still work without a table; the name then falls back to hex.
    t.LoadFromFile(dir.Sjis("none.def"));
    EXPECT_TRUE(t.Entries().empty());
    t.SetColor("red");
    EXPECT_EQ(t.Value, 0);
    t.SetColor("255,128,0");
    EXPECT_EQ(t.Name, "0xFF8000");
}

TEST(ColorTableShipped, TheShippedTableReadsWhole)
{
    TColorList t;
    EXPECT_EQ(t.LoadFromFile(platform::FromLocalPath(MORVA_RESOURCES "/colortable.def")), std::vector<int>{});
    EXPECT_EQ(t.Entries().size(), 16u);
    t.SetColor("Navy");
    std::string s;
    t.GetText(1, s);
    EXPECT_EQ(s, "0,0,128");
    // ColorList() has to hand out the same object on each call, so its users share one table.
    EXPECT_EQ(&ColorList(), &ColorList());
}

} // namespace
