// A conversion whose script result holds no timetable says so, naming the item, in
// the status bar and the information window: bad pages served on the loopback server
// to the conversion site's script, which returns the page it fetched.
#include "ConvProgram.h"

#include <gtest/gtest.h>

#include <random>

using namespace mainwin;
using platform::SJ;
using namespace convtest;

namespace {

// A table's first lines, cut short before the legend line that closes it (CR LF).
std::string TableStart() { return SJ("時刻,本線,D駅,北町方面,平日\r\n件名,D駅 本線 北町方面\r\n6,00,15\r\n7,30\r\n"); }

std::string RandomBytes(size_t n)
{
    std::mt19937 gen(35);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(gen() & 0xFF);
    return out;
}

testsupport::Reply Page(std::string body)
{
    testsupport::Reply r = testsupport::TextReply(std::move(body));
    r.headers = {{"Content-Type", "text/html; charset=Shift_JIS"}};
    return r;
}

struct BadPage {
    const char* caption; // the link text, UTF-8
    const char* target;
    testsupport::Reply reply;
};

std::vector<BadPage> BadPages()
{
    // A whole table in Shift-JIS behind a declaration that it is EUC-JP.
    const std::string euc = "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=EUC-JP\">\r\n" +
                            TableStart() + SJ("凡例,#快－快速\r\n");
    return {
        {"途中で切れた駅", "/ctt/short.txt", Page(TableStart())},
        {"EUCと偽る駅", "/ctt/euc.txt", Page(euc)},
        {"NULのある駅", "/ctt/nul.txt", Page(std::string("<html>\0\0\x01", 9) + SJ("壊れた") + std::string("\0</html>\0", 9))},
        {"でたらめな駅", "/ctt/random.txt", Page(RandomBytes(4096))},
        {"時間切れの駅", "/ctt/timeout.txt", Page("[error 100: tiehttp timeout expired]")},
        {"空の駅", "/ctt/none.txt", Page("")}, // no text at all: the run ends there
    };
}

// The conversion site with the bad pages on its line page besides the good ones.
struct NoTable : Conv {
    std::vector<BadPage> bad = BadPages();
    NoTable()
    {
        pages = [this](const testsupport::SeenRequest& r) -> std::optional<testsupport::Reply> {
            if (r.target == "/conv/line.html") {
                std::string links = "<html><a href=\"../ctt/a_north.txt\">A駅 北町方面</a> "
                                    "<a href=\"../ctt/b_north.txt\">B駅 北町方面</a> ";
                for (const BadPage& b : bad) links += "<a href=\".." + std::string(b.target) + "\">" + b.caption + "</a> ";
                return testsupport::ConvReply(links + "</html>");
            }
            for (const BadPage& b : bad)
                if (r.target == b.target) return b.reply;
            return testsupport::ConvPage(r);
        };
    }
    std::string Status() const { return U(view.status[kPanelText]); }
    std::string Info() const { return U(view.infoOutput); }
};

std::string Said(const std::string& labels) { return "「" + labels + "」から時刻表が得られませんでした"; }

TEST(ConversionNoTable, EachBadPageIsNamedInTheStatusBarAndTheInformationWindow)
{
    for (const BadPage& b : BadPages()) {
        SCOPED_TRACE(b.caption);
        NoTable c;
        TMainCore& core = c.Start();
        c.Pick({b.caption});
        const TRunEnd end = c.Run().ConvertSelected(TConvSender::MakeTable, false);
        EXPECT_TRUE(end == TRunEnd::Normal || end == TRunEnd::Empty) << static_cast<int>(end);
        EXPECT_EQ(core.Tables.Count(), 0);
        const std::string said = Said(std::string("本線/") + b.caption);
        EXPECT_EQ(c.Status(), said);
        EXPECT_EQ(c.Info().rfind(said + "\r\n", 0), 0u) << c.Info();
        EXPECT_FALSE(c.Shown("データの取得・変換に失敗しました"));
        EXPECT_FALSE(core.Busy());
    }
}

TEST(ConversionNoTable, TheTablesMadeStayAndEveryItemWithoutOneIsNamed)
{
    NoTable c;
    c.Start();
    c.Pick({kANorth, "途中で切れた駅", "でたらめな駅", kBNorth});
    EXPECT_EQ(c.Run().ConvertSelected(TConvSender::MakeTable, false), TRunEnd::Normal);
    EXPECT_EQ(c.Tabs(), (std::vector<std::string>{"[B]北町方面", "[A]北町方面"}));
    EXPECT_EQ(c.Status(), Said("本線/途中で切れた駅、本線/でたらめな駅"));
    // One line per item, each followed by what its script returned.
    const std::string info = c.Info();
    const std::string first = Said("本線/途中で切れた駅") + "\r\n" + U(TableStart());
    EXPECT_EQ(info.rfind(first, 0), 0u) << info;
    EXPECT_NE(info.find(Said("本線/でたらめな駅") + "\r\n", first.size()), std::string::npos);
    EXPECT_EQ(info.find("A駅"), std::string::npos);
}

TEST(ConversionNoTable, ATextThatGivesTablesSaysNothingOfTheKind)
{
    NoTable c;
    TMainCore& core = c.Start();
    c.Pick({kANorth});
    EXPECT_EQ(c.Run().ConvertSelected(TConvSender::MakeTable, false), TRunEnd::Normal);
    EXPECT_EQ(core.Tables.Count(), 1);
    // Converting the same item again adds to its table: it still gave one.
    EXPECT_EQ(c.Run().ConvertSelected(TConvSender::AddConv, false), TRunEnd::Normal);
    EXPECT_EQ(c.Status().find("時刻表が得られませんでした"), std::string::npos) << c.Status();
    EXPECT_EQ(c.Info().rfind("時刻,本線,A駅", 0), 0u) << c.Info();
}

} // namespace
