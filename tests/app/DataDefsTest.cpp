#include "app/DataDefs.h"

#include "common/StrLibs.h"
#include "platform/Errors.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

using platform::SJ;

namespace {

TEST(DataDefsTest, ItemLineHasNineFieldsAfterThePrefix)
{
    TDataInfo it;
    it.NodeId = 256;
    it.Mark = 2;
    it.Name = "a, \"b\"";
    it.Kind = 1;
    it.Date = platform::EncodeDate(2004, 1, 1) + 0.75; // the time of day is not stored
    it.URL = "http://example.jp/x?a=1&b=2";
    it.ImageIndex = 5;
    it.Param = -3;
    it.ParamText = "";
    it.Hit = true;
    EXPECT_EQ(DataInfoToLine(it), "D:256,2,\"a, \"\"b\"\"\",1,2004/01/01,http://example.jp/x?a=1&b=2,5,-3,");
    TDataInfo back = LineToDataInfo(DataInfoToLine(it));
    EXPECT_EQ(back.Date, platform::EncodeDate(2004, 1, 1));
    EXPECT_FALSE(back.Hit);
    back.Date = it.Date;
    back.Hit = true;
    EXPECT_EQ(back, it);
}

TEST(DataDefsTest, EmptyDateSurvivesAsZero)
{
    TDataInfo it;
    it.NodeId = 300;
    std::string line = DataInfoToLine(it);
    EXPECT_EQ(line, "D:300,0,,0,1899/12/30,,0,0,");
    EXPECT_EQ(LineToDataInfo(line).Date, 0.0);
    // Another date before 1900 is still raised to 1900, as the date reader does.
    EXPECT_EQ(LineToDataInfo("D:300,0,,0,1899/12/31,,0,0,").Date, platform::EncodeDate(1900, 12, 31));
}

TEST(DataDefsTest, ShortAndLongRecords)
{
    struct Case { const char* line; int32_t node; const char* paramText; int32_t param; };
    const Case cases[] = {
        {"D:256,0,Four,1", 0, "", 0},                          // too few fields: the empty item
        {"D:256,0,Six,1,2004/01/01,u", 0, "", 0},
        {"D:256,0,Seven,1,2004/01/01,u,3", 256, "", 0},        // no Param, no ParamText
        {"D:256,0,Nine,1,2004/01/01,u,3,7,pt", 256, "pt", 7},
        {"D:256,0,Ten,1,2004/01/01,u,3,7,pt,extra", 256, "pt", 7},
        {"256,0,NoColon,1,2004/01/01,u,3", 0, "", 0},          // node id after a colon only
        {"D:x9,0,Junk,1,2004/01/01,u,3", 0, "", 0},
    };
    for (const Case& c : cases) {
        TDataInfo it = LineToDataInfo(c.line);
        EXPECT_EQ(it.NodeId, c.node) << c.line;
        EXPECT_EQ(it.ParamText, c.paramText) << c.line;
        EXPECT_EQ(it.Param, c.param) << c.line;
    }
}

TEST(DataDefsTest, ImpossibleDateRaises)
{
    EXPECT_THROW(LineToDataInfo("D:256,0,n,1,2004/02/30,u,0"), platform::EConvertError);
    EXPECT_EQ(LineToDataInfo("D:256,0,n,1,garbage,u,0").Date, 0.0);
}

TEST(DataDefsTest, ShiftJisTextIsKeptByteForByte)
{
    TDataInfo it;
    it.NodeId = 256;
    it.Name = SJ("表示ソポー\\");
    it.URL = SJ("http://例.jp/表");
    it.ParamText = SJ("ヂ 表");
    TDataInfo back = LineToDataInfo(DataInfoToLine(it));
    EXPECT_EQ(back.Name, it.Name);
    EXPECT_EQ(back.URL, it.URL);
    EXPECT_EQ(back.ParamText, it.ParamText);
}

} // namespace
