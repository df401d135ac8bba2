// The pages of the conversion site (libs/conv.pss of tests/fixtures/main): a line page
// that lists timetable pages and a page of links, and timetable pages that hold the
// intermediate text itself. Served in CP932 with CR LF.
#pragma once

#include "support/LoopbackServer.h"

#include "platform/Text.h"

#include <optional>
#include <string>

namespace testsupport {

// Node paths of the conversion site in the site tree (UTF-8).
inline constexpr const char* kConvLine = "時刻表サイト\\変換サイト\\本線";

// The intermediate text of a timetable page; empty for a page the site does not have.
inline std::string ConvText(const std::string& target)
{
    if (target == "/ctt/a_north.txt")
        return "時刻,本線,A駅,北町方面,平日\n件名,A駅 本線 北町方面\nメモ,試験用の時刻表\n"
               "地図,http://map.example.jp/a/\n6,00,快30\n7,15,45\n"
               "到着,普通,x,中町:5,北町:14\n到着,快速,x,中町:4,北町:10\n凡例,#快－快速\n";
    if (target == "/ctt/a_south.txt")
        return "時刻,支線,A駅,南町方面,平日\n件名,A駅 支線 南町方面\n6,10\n8,20,50\n凡例,\n";
    if (target == "/ctt/b_north.txt")
        return "時刻,本線,B駅,北町方面,平日\n件名,B駅 本線 北町方面\n9,05\n凡例,\n";
    if (target == "/ctt/c.txt") return "時刻,支線,C駅,東町方面,土休日\n件名,C駅 支線 東町方面\n10,00\n凡例,\n";
    return {};
}

inline Reply ConvReply(const std::string& utf8Body, int status = 200)
{
    std::string body;
    for (char c : platform::SJ(utf8Body)) {
        if (c == '\n') body += '\r';
        body += c;
    }
    Reply r = TextReply(body, status);
    r.headers = {{"Content-Type", "text/html; charset=Shift_JIS"}};
    return r;
}

// The site's answer; none for a request outside it.
inline std::optional<Reply> ConvPage(const SeenRequest& r)
{
    if (r.target == "/conv/line.html")
        return ConvReply("<html><a href=\"../ctt/a_north.txt\">A駅 北町方面</a> "
                         "<a href=\"../ctt/a_south.txt\">A駅 南町方面</a> "
                         "<a href=\"../ctt/b_north.txt\">B駅 北町方面</a> "
                         "<a href=\"../ctt/empty.txt\">空の駅</a> "
                         "<a href=\"../ctt/fail.txt\">壊れた駅</a> "
                         "<a href=\"../ctt/stall.txt\">止まる駅</a> "
                         "<a href=\"/conv/sub.html\">支線一覧</a></html>");
    if (r.target == "/conv/sub.html") return ConvReply("<html><a href=\"../ctt/c.txt\">C駅 東町方面</a></html>");
    if (r.target == "/ctt/empty.txt") return ConvReply("");
    if (r.target == "/ctt/fail.txt") return ConvReply("<html>壊れています</html>", 500);
    if (r.target == "/ctt/stall.txt") {
        Reply stall;
        stall.headStall = true;
        return stall;
    }
    if (r.target.starts_with("/ctt/")) {
        const std::string text = ConvText(r.target);
        if (!text.empty()) return ConvReply(text);
    }
    return std::nullopt;
}

} // namespace testsupport
