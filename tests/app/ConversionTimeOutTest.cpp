// A timetable page that goes silent part-way is no timetable: the conversion run ends
// as failed with its message, and no text of the time-out reaches the reader.
#include "ConvProgram.h"

#include "common/HTTP3.h"

#include <gtest/gtest.h>

using namespace mainwin;
using namespace convtest;

namespace {

TEST(ConversionTimeOut, APageThatStallsEndsTheRunAsFailed)
{
    // Rows two and three send the first line of a valid timetable before the silence, so a reader
    // that accepted a partial page could build a table from it.
    struct Row {
        const char* what;
        bool sendLength;
        std::string body;
    } rows[] = {
        {"after the headers", true, ""},
        {"mid-body with a length", true, "時刻,本線,A駅,北町方面,平日\n"},
        {"mid-body without a length", false, "時刻,本線,A駅,北町方面,平日\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Conv c;
        // The hook stalls the timetable page alone; other requests go to ConvPage, so the run
        // reaches its item in the usual way.
        c.pages = [&](const testsupport::SeenRequest& seen) -> std::optional<testsupport::Reply> {
            if (seen.target != "/ctt/a_north.txt") return testsupport::ConvPage(seen);
            testsupport::Reply stall = testsupport::ConvReply(r.body);
            stall.sendLength = r.sendLength;
            stall.extraLength = r.sendLength ? 500 : 0;
            stall.stall = true;
            return stall;
        };
        TMainCore& core = c.Start();
        // The manager is reached through the core that Start returns, so the limit is set here,
        // before the run begins.
        core.ScriptCall.Manager().GetExecMgr().HTTP().TimeOut = std::chrono::milliseconds(300);
        c.Pick({kANorth});
        EXPECT_EQ(c.Run().ConvertSelected(TConvSender::MakeTable, false), TRunEnd::Failed);
        EXPECT_TRUE(c.Shown("データの取得・変換に失敗しました\r\n"));
        EXPECT_EQ(core.Tables.Count(), 0);
        // An empty table list would not show that a time-out's text had reached the memo or that
        // the status panel claimed completion, so both are searched.
        EXPECT_EQ(U(c.view.memo).find("error 100"), std::string::npos) << U(c.view.memo);
        EXPECT_EQ(U(c.view.status[kPanelText]).find("完了"), std::string::npos) << U(c.view.status[kPanelText]);
        EXPECT_FALSE(core.Running());
    }
}

} // namespace
