// A conversion whose tables hold no departure on any day gives no timetable and says
// so, as one that gave no table does, naming the day texts that named no day: station
// pages read by a site script (tests/fixtures/main/libs/eki.pss), and intermediate
// texts served to the conversion site's script, which returns the page it fetched.
#include "ConvProgram.h"
#include "support/StationSite.h"

#include <gtest/gtest.h>

using namespace mainwin;
using platform::SJ;
using namespace convtest;
using testsupport::kEkiChiba;
using testsupport::kEkiLine;
using testsupport::kEkiSoga;

namespace {

// Intermediate texts the conversion site serves as they stand (UTF-8; served with CR LF).
struct TextPage {
    const char* caption;
    const char* target;
    const char* text;
};

const TextPage kTexts[] = {
    {"D駅 下り", "/ctt/d_down.txt", "時刻,本線,D駅,蘇我方面 (下り),平日\n6,00,15\n7,30\n凡例,#快－快速\n"},
    {"D駅 下り 囲み", "/ctt/d_quoted.txt",
     "時刻,本線,D駅,\"蘇我方面 (下り)\",平日\n6,00,15\n7,30\n凡例,#快－快速\n"},
    {"D駅 上下", "/ctt/d_both.txt",
     "時刻,本線,D駅,千葉方面 (上り),平日\n8,10\n凡例,\n"
     "時刻,本線,D駅,\"蘇我方面 (下り)\",平日\n6,00\n凡例,\n"},
    {"D駅 二つの誤り", "/ctt/d_two.txt",
     "時刻,本線,D駅,蘇我方面 (下り),平日\n6,00\n凡例,\n"
     "時刻,本線,D駅,千葉方面 (上り),土休日\n6,30\n凡例,\n"
     "時刻,本線,D駅,蘇我方面 (下り),土休日\n7,00\n凡例,\n"},
};

struct NoDeparture : Conv {
    NoDeparture()
    {
        AddScript("eki.pss");
        pages = [](const testsupport::SeenRequest& r) -> std::optional<testsupport::Reply> {
            if (auto page = testsupport::StationSitePage(r)) return page;
            if (r.target == "/conv/line.html") {
                std::string links = "<html><a href=\"../ctt/a_north.txt\">A駅 北町方面</a> ";
                for (const TextPage& t : kTexts)
                    links += "<a href=\".." + std::string(t.target) + "\">" + t.caption + "</a> ";
                return testsupport::ConvReply(links + "</html>");
            }
            for (const TextPage& t : kTexts)
                if (r.target == t.target) return testsupport::ConvReply(t.text);
            return testsupport::ConvPage(r);
        };
    }
    TMainCore& StartOn(const char* line)
    {
        TMainCore& core = Start();
        SelectNode(line);
        core.Browser().RefreshNode(false);
        return core;
    }
    std::string Status() const { return U(view.status[kPanelText]); }
    std::string Info() const { return U(view.infoOutput); }
};

std::string Said(const std::string& label) { return "「" + label + "」から時刻表が得られませんでした"; }

TEST(ConversionNoDeparture, AStationPageWhoseDirectionHasABlankGivesNoTableAndNamesTheDayText)
{
    NoDeparture c;
    TMainCore& core = c.StartOn(kEkiLine);
    c.Pick({kEkiSoga});
    EXPECT_EQ(c.Run().ConvertSelected(TConvSender::MakeTable, false), TRunEnd::Normal);
    EXPECT_EQ(core.Tables.Count(), 0);
    EXPECT_TRUE(c.Tabs().empty());
    const std::string said = Said("海岸線/本町駅 蘇我方面 (下り)");
    EXPECT_EQ(c.Status(), said);
    // The line names the day text once, though both day tables met it; then the text.
    EXPECT_EQ(c.Info().rfind(said + "（曜日が読めません: \"(下り)\"）\r\n時刻,海岸線,本町駅,蘇我方面 (下り),平日\r\n", 0), 0u)
        << c.Info();
    EXPECT_FALSE(c.Shown("データの取得・変換に失敗しました"));
    // Nothing of it is kept to come back with a rebuild.
    core.Execute(TCmd::N49);
    EXPECT_EQ(core.Tables.Count(), 0);
    EXPECT_TRUE(c.Tabs().empty());
}

TEST(ConversionNoDeparture, AStationPageWithoutABlankInItsDirectionGivesItsTable)
{
    NoDeparture c;
    TMainCore& core = c.StartOn(kEkiLine);
    c.Pick({kEkiChiba});
    EXPECT_EQ(c.Run().ConvertSelected(TConvSender::MakeTable, false), TRunEnd::Normal);
    EXPECT_EQ(c.Tabs(), (std::vector<std::string>{"[本町]千葉方面"}));
    EXPECT_EQ(core.Tables.GetItem(0).Times.Count(), 5);
    EXPECT_EQ(c.Status().find("時刻表が得られませんでした"), std::string::npos) << c.Status();
}

TEST(ConversionNoDeparture, EachTextIsReportedExactlyWhenNoneOfItsTablesHasADeparture)
{
    struct Case {
        const char* caption;
        std::vector<std::string> tabs; // with A駅's table converted before it
        const char* unread;            // the note of the line; nullptr: not reported
    };
    const Case cases[] = {
        {"D駅 下り", {"[A]北町方面"}, "（曜日が読めません: \"(下り)\"）"},
        {"D駅 下り 囲み", {"[D]蘇我方面 (下り)", "[A]北町方面"}, nullptr},
        // The table read without a day stays as it was read beside the one with departures.
        {"D駅 上下", {"[D]蘇我方面 (下り)", "[D]千葉方面", "[A]北町方面"}, nullptr},
        {"D駅 二つの誤り", {"[A]北町方面"}, "（曜日が読めません: \"(下り)\"、\"(上り)\"）"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.caption);
        NoDeparture c;
        TMainCore& core = c.Start();
        c.Pick({kANorth, k.caption});
        EXPECT_EQ(c.Run().ConvertSelected(TConvSender::MakeTable, false), TRunEnd::Normal);
        EXPECT_EQ(c.Tabs(), k.tabs);
        EXPECT_EQ(c.Headings(), k.tabs);
        const std::string said = Said(std::string("本線/") + k.caption);
        if (k.unread) {
            EXPECT_EQ(c.Status(), said);
            EXPECT_EQ(c.Info().rfind(said + k.unread + "\r\n", 0), 0u) << c.Info();
        } else {
            EXPECT_EQ(c.Status().find("時刻表が得られませんでした"), std::string::npos) << c.Status();
            EXPECT_EQ(c.Info().find("時刻表が得られませんでした"), std::string::npos) << c.Info();
            for (int i = 0; i < core.Tables.Count(); ++i) {
                if (c.Headings()[static_cast<size_t>(i)] == "[D]蘇我方面 (下り)") {
                    EXPECT_GT(core.Tables.GetItem(i).Times.Count(), 0);
                }
            }
        }
        // What a rebuild reads again is what the run kept.
        core.Execute(TCmd::N49);
        EXPECT_EQ(c.Headings(), k.tabs);
    }
}

TEST(ConversionNoDeparture, AnAddingRunKeepsThePresentTables)
{
    NoDeparture c;
    TMainCore& core = c.Start();
    c.Pick({kANorth});
    EXPECT_EQ(c.Run().ConvertSelected(TConvSender::MakeTable, false), TRunEnd::Normal);
    c.Pick({"D駅 下り"});
    EXPECT_EQ(c.Run().ConvertSelected(TConvSender::AddConv, false), TRunEnd::Normal);
    EXPECT_EQ(c.Tabs(), (std::vector<std::string>{"[A]北町方面"}));
    EXPECT_EQ(core.Tables.GetItem(0).Times.Count(), 4);
    EXPECT_EQ(c.Status(), Said("本線/D駅 下り"));
}

} // namespace
