// Benchmark: HTMLToText on a 1 MB Shift-JIS timetable page with deep tables, side by
// side with the html2text and "w3m -dump" commands on the same file (timed as a whole,
// process start subtracted); and ExtractLinks on a page of 5,000 links. The work is not
// the same: both commands lay tables out as a grid of padded columns, where ours puts a
// separator between cells and starts a line at each row.
#include "common/HTMLParse.h"
#include "common/HTMLibs.h"

#include "platform/Text.h"

#include "PeerCommand.h"

#include "TableReporter.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using platform::SJ;

// The builder adds whole blocks, so the page ends near this size and not exactly on it; the rates
// below use the real html.size().
constexpr size_t kPageBytes = 1u << 20;
// This count also serves as the check on the extracted links, so the page has to hold exactly one
// link for each number.
constexpr int kLinks = 5000;

// A site's timetable pages glued into one: a layout table holding a menu table and a
// content table, in which each line's block is a table of hours whose minute cells
// hold a table of their own (four levels deep), with marks, notes, links and scripts.
const std::string& TimetablePage()
{
    // Built once, on the first call; the benchmarks make that call before their timing loops, so
    // building the page is not in any measured time.
    static const std::string page = [] {
        const std::string stations[] = {SJ("大手町"), SJ("日本橋"), SJ("茅場町"), SJ("門前仲町"), SJ("木場"), SJ("東陽町")};
        const std::string marks[] = {"", SJ("快"), SJ("西"), SJ("妙"), SJ("津")};
        std::string p = SJ("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">"
                           "<title>東西線 時刻表</title>"
                           "<script type=\"text/javascript\"><!--\nfunction wopen(u){window.open(u,'w');}\n// --></script>"
                           "</head>\n<body bgcolor=\"#FFFFFF\">\n"
                           "<table width=\"100%\" border=\"0\"><tr><td valign=\"top\" width=\"150\">\n"
                           "<table class=\"menu\"><tr><td><a href=\"../index.html\">トップ</a></td></tr>"
                           "<tr><td><a href=\"javascript:wopen('help.html')\">ヘルプ</a></td></tr></table>\n"
                           "</td><td valign=\"top\">\n<table class=\"content\" border=\"0\">\n");
        // The block number picks the station, shifts the minutes and marks, and numbers the links,
        // so neighbouring blocks differ while each run gets the same page.
        unsigned n = 0;
        // Checked only between blocks: the last block is written whole and its tables are closed,
        // even when it goes past the limit.
        while (p.size() < kPageBytes - 4096) {
            const std::string& st = stations[n % 6];
            p += "<tr><td>\n<!-- " + st + SJ(" ここから -->\n<h3>") + st + SJ("駅 西船橋方面 (平日)</h3>\n");
            p += "<table border=\"1\" cellspacing=\"0\" summary=\"timetable\">\n<tr bgcolor=\"#CCCCFF\"><th>"
                 + SJ("時") + "</th><th>" + SJ("分") + "</th></tr>\n";
            // Hour 24 is printed as 0 by the remainder below.
            for (int hour = 5; hour <= 24; ++hour) {
                p += "<tr><td class=\"hour\">" + std::to_string(hour % 24) + "</td><td><table><tr>";
                // Gaps run from 4 to 8 minutes. For n = 0 and hour 5 the start is 35 % 6 = 5, then
                // come 9, 17, 23, 30 and so on up to 59. Minute 5 takes mark (5 + 5 + 0) % 5 = 0,
                // a plain cell; minute 9 takes mark 4, a coloured cell with a line break in it.
                for (int m = (hour * 7 + n) % 6; m < 60; m += 4 + (hour + m) % 5) {
                    const std::string& mark = marks[(hour + m + n) % 5];
                    char minute[16];
                    std::snprintf(minute, sizeof minute, "%02d", m);
                    if (mark.empty())
                        p += std::string("<td>") + minute + "</td>";
                    else
                        p += std::string("<td><font color=\"red\">") + minute + "<br>" + mark + "</font></td>";
                }
                p += "</tr></table></td></tr>\n";
            }
            // The list items have no end tags, and one holds an entity, so the parser also meets
            // loose markup here.
            p += "</table>\n<p>" + SJ("凡例") + "<ul><li>" + SJ("無印：西船橋行") + "<li>" + SJ("西：西葛西行&amp;西船橋")
                 + "<li>" + SJ("快：快速") + "</ul>\n";
            p += "<div align=\"right\"><a href=\"tt" + std::to_string(n) + ".html\">" + SJ("前の駅")
                 + "</a> &gt; <a href=\"./tt" + std::to_string(n + 2) + ".html\">" + SJ("次の駅") + "</a></div>\n</td></tr>\n";
            ++n;
        }
        // Closes the content table and the layout table around it, both opened in the page's head
        // string.
        p += "</table>\n</td></tr></table>\n<hr><pre>\n" + SJ("※ 時刻は変更になる場合があります") + "\n</pre></body></html>\n";
        return p;
    }();
    return page;
}

// A link page: 5,000 stations, one link each, with images and relative folders.
const std::string& LinkPage()
{
    static const std::string page = [] {
        std::string p = "<html><head><title>" + SJ("駅一覧") + "</title></head><body><table>\n";
        for (int i = 0; i < kLinks; ++i) {
            const std::string id = std::to_string(i);
            // Four forms in turn, 1,250 links each: a plain relative name, upper-case tags with a
            // parent folder and an unquoted attribute, an image whose alt text stands in for the
            // link text, and an address inside a script call. The number in each target keeps all
            // 5,000 different.
            switch (i % 4) {
            case 0: p += "<tr><td><a href=\"st" + id + ".html\">" + SJ("駅") + id + "</a></td></tr>\n"; break;
            case 1: p += "<tr><td><A HREF=\"../line/st" + id + ".html\" target=_top>" + SJ("東京 ") + id + "</A></td></tr>\n"; break;
            case 2: p += "<tr><td><a href=\"./st" + id + ".html\"><img src=i.gif alt=\"" + SJ("表示") + id + "\"></a></td></tr>\n"; break;
            default: p += "<tr><td><a href=\"javascript:wopen('st" + id + ".html')\">" + SJ("ポート&amp;") + id + "</a></td></tr>\n"; break;
            }
        }
        return p + "</table></body></html>\n";
    }();
    return page;
}

// ---- ours ----

void OursHTMLToText(benchmark::State& state)
{
    const std::string& html = TimetablePage();
    THTMLParse parse;
    // Done once outside the loop; the same parser object then serves every iteration.
    parse.ResetTagActions();
    for (auto _ : state) {
        // The result string is made and freed inside the loop, so its allocation counts towards
        // the time.
        std::string text = parse.HTMLToText(html, HtmlOption::CommaCells | HtmlOption::NoTableBR);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
}

void OursExtractLinks(benchmark::State& state)
{
    const std::string& html = LinkPage();
    TArrayNode node;
    for (auto _ : state) {
        // The same node goes into each call. If the calls added to it, two iterations would leave
        // 10,000 links and the check after the loop would fail.
        ExtractLinks(0, node, "", "http://eki.example/list/index.html", html);
        benchmark::DoNotOptimize(node.Items.data());
    }
    if (node.Count != kLinks) state.SkipWithError("wrong number of links");
    state.SetItemsProcessed(int64_t(state.iterations()) * kLinks);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
}

// ---- the commands, on a file with the same bytes ----

const std::string& Folder()
{
    static const std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "morva-bench-XXXXXX").string();
        // mkdtemp writes the final name over the X characters in place, hence the writable buffer.
        // Without a folder the commands have no input, so the program stops.
        if (!::mkdtemp(t.data())) std::abort();
        return t + "/";
    }();
    return dir;
}

const std::string& PageFile()
{
    static const std::string path = [] {
        const std::string p = Folder() + "page.html";
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // a command can open the file.
        std::ofstream(p, std::ios::binary) << TimetablePage();
        return p;
    }();
    return path;
}

std::string EmptyFile()
{
    static const std::string path = [] {
        const std::string p = Folder() + "empty.html";
        std::ofstream(p, std::ios::binary) << "<html><body></body></html>\n";
        return p;
    }();
    return path;
}

// A peer on the page (checked first: some text out, no table tag left), or on an
// empty page for its process start; timed with its output to /dev/null.
void Command(benchmark::State& state, std::vector<std::string> args, bool startOnly = false)
{
    // args is a copy, so the file name does not pile up in the shared argument lists when the
    // benchmark function is entered again.
    args.push_back(startOnly ? EmptyFile() : PageFile());
    const auto rendered = [](const std::string& out) { return out.size() > 1000 && out.find("<td") == std::string::npos; };
    // Neither lambda captures anything, so both convert to one function pointer type, which the
    // conditional needs; a capture in either would stop it compiling. The empty page accepts
    // whatever output comes.
    if (!peer::CheckedRun(args, Folder() + "out", startOnly ? [](const std::string&) { return true; } : rendered)) {
        state.SkipWithError((args[0] + " not available or gives no text").c_str());
        return;
    }
    for (auto _ : state) {
        if (peer::RunCommand(args, "/dev/null") != 0) {
            state.SkipWithError((args[0] + " failed").c_str());
            break;
        }
    }
    // A start-only run handles no page, so it reports no byte rate.
    if (!startOnly) state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TimetablePage().size()));
}

using benchtable::TableReporter;

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("HTMLToText/ours", OursHTMLToText)->Unit(benchmark::kMillisecond)->UseRealTime();
    // Static, so the lambdas below can use the lists while capturing only start.
    static const std::vector<std::string> html2textArgs = {"html2text", "-nobs", "-width", "200"};
    static const std::vector<std::string> w3mArgs = {"w3m", "-dump", "-cols", "200", "-I", "Shift_JIS", "-O", "Shift_JIS",
                                                 "-T", "text/html"};
    // The "-start" ending must match the one that rate() adds when it looks up a command's start
    // time.
    for (bool start : {false, true}) {
        benchmark::RegisterBenchmark(start ? "HTMLToText/html2text-start" : "HTMLToText/html2text",
                                     [start](benchmark::State& s) { Command(s, html2textArgs, start); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(start ? "HTMLToText/w3m-start" : "HTMLToText/w3m",
                                     [start](benchmark::State& s) { Command(s, w3mArgs, start); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("ExtractLinks/ours", OursExtractLinks)->Unit(benchmark::kMillisecond)->UseRealTime();

    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double megabytes = double(TimetablePage().size()) / 1e6;
    // A benchmark that was filtered out or has no recorded time gives 0, which the lines below
    // turn into a rate of 0 instead of a division by zero.
    auto seconds = [&](const std::string& name) {
        auto it = reporter.seconds.find(name);
        return it == reporter.seconds.end() ? 0.0 : it->second;
    };
    // A peer's time less its process start (the same command on an empty page).
    auto rate = [&](const std::string& name, bool peerCommand) {
        // For example, 1.05 MB in 0.05 s gives 21 MB/s.
        const double s = peerCommand ? peer::LessStart(seconds(name), seconds(name + "-start")) : seconds(name);
        return s <= 0 ? 0.0 : megabytes / s;
    };
    const double ours = rate("HTMLToText/ours", false), h2t = rate("HTMLToText/html2text", true),
                 w3m = rate("HTMLToText/w3m", true);
    std::printf("\nHTMLToText on a %.2f MB Shift-JIS page, wall-clock MB/s; each command's process start (the same "
                "command on an empty page) is subtracted, its output goes to /dev/null\n"
                "Not the same work: html2text and w3m lay each table out as a grid of padded columns; ours "
                "separates the cells and starts a line at each row\n",
                megabytes);
    std::printf("%10s %10s %10s %15s %10s\n", "ours", "html2text", "w3m", "ours/html2text", "ours/w3m");
    // The ratios divide speeds, so above 1 means ours is faster; 0.00 means the command has no
    // usable time.
    std::printf("%10.1f %10.1f %10.1f %15.2f %10.2f\n", ours, h2t, w3m, h2t > 0 ? ours / h2t : 0.0,
                w3m > 0 ? ours / w3m : 0.0);
    auto links = reporter.seconds.find("ExtractLinks/ours");
    // One iteration covers the whole link page: 0.01 s would print as 10 ms and 500,000 links/s.
    if (links != reporter.seconds.end() && links->second > 0)
        std::printf("ExtractLinks: %d links in %.2f ms (%.0f links/s, %.1f MB/s)\n", kLinks, links->second * 1e3,
                    kLinks / links->second, double(LinkPage().size()) / 1e6 / links->second);
    std::error_code ec;
    // With the error code overload a failed removal does not throw. If no command benchmark ran,
    // Folder() first makes the folder here and it is removed at once.
    std::filesystem::remove_all(Folder(), ec);
    benchmark::Shutdown();
    return 0;
}
