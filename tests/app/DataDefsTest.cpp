/*
 * Checks the two ways a TDataInfo is moved: as a comma-separated text record and as single fields
 * addressed by number. The record tests pass items through DataInfoToLine and LineToDataInfo and
 * also feed fixed lines, covering quoting, dates, field counts and Shift-JIS bytes. The field
 * tests build TValue arguments with two small helpers, store them with SetDataInfoField and read
 * them back with GetDataInfoField. The tests share no state, as each makes its own item.
 */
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
    // The comma and quotes in Name force quoting with the inner quotes doubled, while the URL
    // stays bare. The closing comma is the empty ParamText, which still counts as the ninth field.
    EXPECT_EQ(DataInfoToLine(it), "D:256,2,\"a, \"\"b\"\"\",1,2004/01/01,http://example.jp/x?a=1&b=2,5,-3,");
    TDataInfo back = LineToDataInfo(DataInfoToLine(it));
    EXPECT_EQ(back.Date, platform::EncodeDate(2004, 1, 1));
    EXPECT_FALSE(back.Hit);
    // The line carries neither the time of day nor Hit, so both are put back before the items are
    // compared whole.
    back.Date = it.Date;
    back.Hit = true;
    EXPECT_EQ(back, it);
}

TEST(DataDefsTest, EmptyDateSurvivesAsZero)
{
    TDataInfo it;
    it.NodeId = 300;
    std::string line = DataInfoToLine(it);
    // Date 0 is the day 1899/12/30, so an unset date is written as that day and must be read back
    // as 0.
    EXPECT_EQ(line, "D:300,0,,0,1899/12/30,,0,0,");
    EXPECT_EQ(LineToDataInfo(line).Date, 0.0);
    // Another date before 1900 is still raised to 1900, as the date reader does.
    EXPECT_EQ(LineToDataInfo("D:300,0,,0,1899/12/31,,0,0,").Date, platform::EncodeDate(1900, 12, 31));
}

TEST(DataDefsTest, ShortAndLongRecords)
{
    // Seven fields are the least a record needs: with six the item stays empty, NodeId 0 included,
    // and with ten the last is ignored.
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
    // A well-formed date with no such day throws, as February 2004 ends on the 29th, whereas text
    // that is no date at all gives 0.
    EXPECT_THROW(LineToDataInfo("D:256,0,n,1,2004/02/30,u,0"), platform::EConvertError);
    EXPECT_EQ(LineToDataInfo("D:256,0,n,1,garbage,u,0").Date, 0.0);
}

TEST(DataDefsTest, ShiftJisTextIsKeptByteForByte)
{
    TDataInfo it;
    it.NodeId = 256;
    // The second byte of 表 and ソ is 5C, the ASCII backslash, so code that handled single bytes as
    // characters could damage these names.
    it.Name = SJ("表示ソポー\\");
    it.URL = SJ("http://例.jp/表");
    it.ParamText = SJ("ヂ 表");
    TDataInfo back = LineToDataInfo(DataInfoToLine(it));
    EXPECT_EQ(back.Name, it.Name);
    EXPECT_EQ(back.URL, it.URL);
    EXPECT_EQ(back.ParamText, it.ParamText);
}

} // namespace

namespace {

// The optional second argument fills the part that VType does not name, which lets a test see
// which part is stored.
TValue IntValue(int32_t i, std::string s = {})
{
    TValue v;
    v.VType = TValueKind::Int;
    v.I = i;
    v.S = std::move(s);
    return v;
}
TValue StrValue(std::string s, int32_t i = 0)
{
    TValue v;
    v.VType = TValueKind::Str;
    v.S = std::move(s);
    v.I = i;
    return v;
}

TEST(DataDefsFieldTest, FieldsByNumber)
{
    // This is 12418 days of 86400 seconds after 1970/01/01; being local time, it gives midnight
    // without a zone shift.
    constexpr int32_t kJan1st2004Unix = 1072915200; // local seconds
    TDataInfo it;
    SetDataInfoField(0, IntValue(kJan1st2004Unix), it);
    SetDataInfoField(1, StrValue(SJ("駅名")), it);
    SetDataInfoField(2, IntValue(1), it);
    SetDataInfoField(3, StrValue("http://example.jp/"), it);
    SetDataInfoField(4, IntValue(7), it);
    SetDataInfoField(5, IntValue(-2), it);
    SetDataInfoField(6, StrValue("p"), it);
    EXPECT_EQ(it.Date, platform::EncodeDate(2004, 1, 1));
    EXPECT_EQ(it.Name, SJ("駅名"));
    EXPECT_EQ(it.Kind, 1);
    EXPECT_EQ(it.URL, "http://example.jp/");
    EXPECT_EQ(it.ImageIndex, 7);
    EXPECT_EQ(it.Param, -2);
    EXPECT_EQ(it.ParamText, "p");
    // The part that does not belong to the kind must come back as 0 or empty, and numbers outside
    // 0 to 6 give an Empty value.
    struct Want { int number; TValueKind kind; int32_t i; std::string s; };
    const Want wants[] = {
        {0, TValueKind::Int, kJan1st2004Unix, ""}, {1, TValueKind::Str, 0, SJ("駅名")},
        {2, TValueKind::Int, 1, ""},              {3, TValueKind::Str, 0, "http://example.jp/"},
        {4, TValueKind::Int, 7, ""},              {5, TValueKind::Int, -2, ""},
        {6, TValueKind::Str, 0, "p"},             {7, TValueKind::Empty, 0, ""},
        {-1, TValueKind::Empty, 0, ""},
    };
    for (const Want& w : wants) {
        TValue v = GetDataInfoField(w.number, it);
        EXPECT_EQ(v.VType, w.kind) << w.number;
        EXPECT_EQ(v.I, w.i) << w.number;
        EXPECT_EQ(v.S, w.s) << w.number;
    }
}

TEST(DataDefsFieldTest, StoresTheRawPartWhateverTheKindAndNothingForOtherNumbers)
{
    TDataInfo it;
    // Kind starts at 5 so that the 0 below proves a store took place.
    it.Kind = 5;
    SetDataInfoField(2, StrValue("123"), it); // the number part of a Str is 0
    EXPECT_EQ(it.Kind, 0);
    SetDataInfoField(1, IntValue(42), it);    // the text part of an Int is empty
    EXPECT_EQ(it.Name, "");
    SetDataInfoField(1, IntValue(42, "42"), it);
    EXPECT_EQ(it.Name, "42");
    TDataInfo before = it;
    SetDataInfoField(7, IntValue(1, "x"), it);
    SetDataInfoField(-1, IntValue(1, "x"), it);
    EXPECT_EQ(it, before);
    // Date 0 both ways.
    it.Date = 37987;
    // Zero seconds means no date here, not 1970/01/01, which would be day 25569.
    SetDataInfoField(0, IntValue(0), it);
    EXPECT_EQ(it.Date, 0.0);
    EXPECT_EQ(GetDataInfoField(0, it).I, 0);
}

} // namespace
