// The pages of the station site (libs/eki.pss of tests/fixtures/main): a line page that
// lists station pages, and station pages in HTML, each with a weekday and a weekend
// table, that the site's script turns into intermediate text. Served in CP932 with CR LF.
#pragma once

#include "support/ConvSite.h"

#include <optional>
#include <string>

namespace testsupport {

// The line's node in the site tree (UTF-8).
inline constexpr const char* kEkiLine = "時刻表サイト\\駅頁サイト\\海岸線";
// Items of the line page: a direction with a blank in it, and one without.
inline constexpr const char* kEkiSoga = "本町駅 蘇我方面 (下り)";
inline constexpr const char* kEkiChiba = "本町駅 千葉方面";

// A station page showing the direction as given (UTF-8).
inline std::string StationPage(const std::string& direction)
{
    return "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\n"
           "<title>本町駅 時刻表（海岸線 " + direction + "）</title>\n</head>\n<body>\n"
           "<h1>本町駅</h1>\n<table class=\"info\">\n"
           "<tr><th>路線</th><td class=\"rosen\">海岸線</td></tr>\n"
           "<tr><th>方面</th><td class=\"houmen\">" + direction + "</td></tr>\n</table>\n"
           "<h2 class=\"youbi\">平日</h2>\n<table class=\"jikoku\">\n<tr><th>時</th><th>発車時刻</th></tr>\n"
           "<tr><td class=\"ji\">5</td><td class=\"fun\"><span>20</span> <span><b>快</b>57</span></td></tr>\n"
           "<tr><td class=\"ji\">6</td><td class=\"fun\"><span>12</span> <span>37</span></td></tr>\n</table>\n"
           "<h2 class=\"youbi\">土曜・休日</h2>\n<table class=\"jikoku\">\n<tr><th>時</th><th>発車時刻</th></tr>\n"
           "<tr><td class=\"ji\">5</td><td class=\"fun\"><span>42</span></td></tr>\n</table>\n"
           "<div class=\"hanrei\">種別：<b>快</b>＝快速、無印＝普通</div>\n</body>\n</html>\n";
}

// The site's answer; none for a request outside it.
inline std::optional<Reply> StationSitePage(const SeenRequest& r)
{
    if (r.target == "/eki/line.html")
        return ConvReply(std::string("<html><a href=\"/eki/tt/soga.html\">") + kEkiSoga + "</a> "
                         "<a href=\"/eki/tt/chiba.html\">" + kEkiChiba + "</a></html>");
    if (r.target == "/eki/tt/soga.html") return ConvReply(StationPage("蘇我方面 (下り)"));
    if (r.target == "/eki/tt/chiba.html") return ConvReply(StationPage("千葉方面"));
    return std::nullopt;
}

} // namespace testsupport
