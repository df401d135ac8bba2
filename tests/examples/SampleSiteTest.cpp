// The sample site's served files: the replies of the sample server for the files of
// examples/site (types, charsets, the gzip page, nothing outside the folder), and the
// committed bytes of the site, the script and the expected viewer files checked
// against the UTF-8 sources they are made from (examples/make-sample.sh).
#include "examples/server/SampleSite.h"

#include "common/KanjConv.h"
#include "common/iie_funcs.h"
#include "platform/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::Reply;
using testsupport::SeenRequest;

const fs::path kExamples = MORVA_EXAMPLES;
// Built from kExamples, so it must stay below it: constants at namespace scope are initialized in
// the order they stand in the file.
const fs::path kSite = kExamples / "site";

std::string Bytes(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    // A missing file throws with its path, so it can't pass for an empty one, which gives "".
    if (!f) throw std::runtime_error("missing " + p.string());
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

Reply Ask(const fs::path& root, const std::string& target, const std::string& method = "GET")
{
    SeenRequest r;
    r.method = method;
    // The target goes in raw, with its escapes, dots and query, so SiteReply itself has to take it
    // apart; no socket or HTTP parser comes between.
    r.target = target;
    r.version = "HTTP/1.0";
    return sample::SiteReply(root, r);
}

std::string HeaderOf(const Reply& r, const std::string& name)
{
    // Names are compared with exact case and the first match wins. An absent header gives "", the
    // same as an empty one, and the tests use this to expect that a header is not there.
    for (const auto& [n, v] : r.headers)
        if (n == name) return v;
    return "";
}

struct ServeRow {
    const char* target;
    int status;
    const char* type;     // Content-Type; "" for none checked
    // Unlike type and file, "" is checked here too: the reply must then carry no encoding.
    const char* encoding; // Content-Encoding
    const char* file;     // the file below the site sent as it is; "" for none
};

TEST(SampleSite, ServesTheFilesOfItsFolder)
{
    // Query and fragment are cut off, empty and "." segments are dropped, and %6D is read as "m".
    // A ".." gives 404 even where the path would end inside the site, as in /tt/../index.html, and
    // so do its escaped form, an escaped slash, a zero byte, a cut-off escape and a target without
    // a leading slash. The gzip page asked for by its .gz name is a plain download without an
    // encoding.
    const ServeRow rows[] = {
        {"/", 200, "text/html; charset=Shift_JIS", "", "index.html"},
        {"/index.html?from=top#news", 200, "text/html; charset=Shift_JIS", "", "index.html"},
        {"/line/", 404, "", "", ""}, // a folder without index.html
        {"/line/honsen.html", 200, "text/html; charset=Shift_JIS", "", "line/honsen.html"},
        {"/line/sakuragawa.html", 200, "text/html; charset=EUC-JP", "", "line/sakuragawa.html"},
        {"/tt/kogen_minato.html", 200, "text/html; charset=Shift_JIS", "gzip", "tt/kogen_minato.html.gz"},
        {"/tt/kogen_minato.html.gz", 200, "application/octet-stream", "", "tt/kogen_minato.html.gz"},
        {"//tt/./minatomachi_kogen.html", 200, "text/html; charset=Shift_JIS", "", "tt/minatomachi_kogen.html"},
        {"/tt/%6Dinatomachi_kogen.html", 200, "text/html; charset=Shift_JIS", "", "tt/minatomachi_kogen.html"},
        {"/tt/closed.html", 404, "text/html", "", ""},
        {"/tt/../index.html", 404, "text/html", "", ""},
        {"/../site/index.html", 404, "text/html", "", ""},
        {"/tt/%2e%2e/index.html", 404, "text/html", "", ""},
        {"/tt%2fminatomachi_kogen.html", 404, "text/html", "", ""},
        {"/index.html%00.txt", 404, "text/html", "", ""},
        {"/index.html%", 404, "text/html", "", ""},
        {"index.html", 404, "text/html", "", ""},
    };
    for (const ServeRow& row : rows) {
        SCOPED_TRACE(row.target);
        const Reply r = Ask(kSite, row.target);
        EXPECT_EQ(r.status, row.status);
        if (*row.type) {
            EXPECT_EQ(HeaderOf(r, "Content-Type"), row.type);
        }
        EXPECT_EQ(HeaderOf(r, "Content-Encoding"), row.encoding);
        if (*row.file) {
            // Compared as stored, so for the gzip page the body is the compressed bytes.
            EXPECT_EQ(r.body, Bytes(kSite / row.file));
        }
        EXPECT_TRUE(r.sendLength);
    }
}

TEST(SampleSite, HeadGivesTheLengthWithoutTheBodyAndOtherMethodsAreRefused)
{
    const Reply head = Ask(kSite, "/tt/kogen_minato.html", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    EXPECT_FALSE(head.sendLength);
    // The length is that of the compressed file a GET would send. It has to come as a header of
    // its own, since a length counted from the empty body would be 0.
    EXPECT_EQ(HeaderOf(head, "Content-Length"), std::to_string(Bytes(kSite / "tt/kogen_minato.html.gz").size()));
    EXPECT_EQ(HeaderOf(head, "Content-Encoding"), "gzip");
    const Reply post = Ask(kSite, "/index.html", "POST");
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(HeaderOf(post, "Allow"), "GET, HEAD");
}

// A link inside the folder that leads out of it is not followed; a damaged gzip page
// is an error, not a page.
TEST(SampleSite, NothingOutsideTheFolderAndNoDamagedPage)
{
    testsupport::TempDir outside, site;
    outside.Write("secret.html", "<html>secret</html>");
    site.Write("page.html", "<html>page</html>");
    // The explicit length 14 keeps the zero bytes; without it the string would end at the first
    // one, after 3 bytes. It counts a 10 byte gzip header and the 4 letters that stand where the
    // compressed data should be.
    site.Write("broken.html.gz", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03junk", 14));
    fs::create_symlink(fs::path(outside.Path()) / "secret.html", fs::path(site.Path()) / "leak.html");
    // A second case beside the linked file: here the last part of the path is a regular file and
    // only the folder above it is a link.
    fs::create_directory_symlink(fs::path(outside.Path()), fs::path(site.Path()) / "out");
    // Shows that this folder is served at all, so the 404s below come from the links.
    EXPECT_EQ(Ask(site.Path(), "/page.html").status, 200);
    EXPECT_EQ(Ask(site.Path(), "/page.html").body, "<html>page</html>");
    EXPECT_EQ(Ask(site.Path(), "/leak.html").status, 404);
    EXPECT_EQ(Ask(site.Path(), "/out/secret.html").status, 404);
    EXPECT_EQ(Ask(site.Path(), "/broken.html").status, 500);
}

TEST(SampleSite, ContentTypeTakesTheCharsetAPageDeclares)
{
    // The charset is passed on as the page spells it, and an empty one is left out. The ending
    // counts in either case, and a stylesheet's charset text is ignored.
    const struct {
        const char* name;
        std::string bytes;
        const char* type;
    } rows[] = {
        {"a.html", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\">", "text/html; charset=EUC-JP"},
        {"a.HTM", "<META HTTP-EQUIV=\"CONTENT-TYPE\" CONTENT=\"TEXT/HTML; CHARSET=x-sjis\">", "text/html; charset=x-sjis"},
        {"a.html", "<meta charset=\"\">", "text/html"},
        {"a.html", std::string(1100, ' ') + "charset=EUC-JP", "text/html"}, // past the first 1024 bytes
        {"a.css", "charset=utf-8", "text/css"},
        {"a.pss", "", "text/plain"},
        {"a.png", "", "image/png"},
        {"a", "", "application/octet-stream"},
    };
    for (const auto& row : rows) EXPECT_EQ(sample::ContentType(row.name, row.bytes), row.type) << row.name;
}

// The bytes a make step gives for one UTF-8 source: Shift-JIS (CP932) with CR LF, or
// EUC-JP with LF.
std::string Made(const std::string& utf8, bool euc)
{
    // EUC-JP is also made by way of Shift-JIS.
    const std::string sjis = platform::Utf8ToSjis(utf8);
    if (euc) return SJISToEUC(sjis);
    std::string out;
    for (char c : sjis) {
        // Going byte by byte is sound because the second byte of a Shift-JIS character is never a
        // line feed. "a\nb\n" becomes "a\r\nb\r\n"; a source that already had CR LF would get a
        // second CR.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST(SampleSite, CommittedBytesAreMadeFromTheirSources)
{
    size_t pages = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kExamples / "src/site")) {
        if (!entry.is_regular_file()) continue;
        const fs::path rel = fs::relative(entry.path(), kExamples / "src/site");
        SCOPED_TRACE(rel.string());
        const std::string source = Bytes(entry.path());
        const bool euc = source.find("charset=EUC-JP") != std::string::npos;
        std::string served;
        if (fs::exists(kSite / rel)) {
            served = Bytes(kSite / rel);
        } else {
            // The ending is added to the full name, so x.html is looked for as x.html.gz.
            served = Bytes(kSite / (rel.string() + ".gz"));
            // Inflates served in place, so the comparison below sees the page itself and doesn't
            // depend on how it was compressed.
            ASSERT_EQ(UnzipDeclaredGzip(served), GunzipResult::Inflated);
        }
        EXPECT_EQ(served, Made(source, euc)) << "run examples/make-sample.sh";
        ++pages;
    }
    // Without a lower bound, an empty source folder would pass with nothing compared.
    EXPECT_GE(pages, 10u);
    EXPECT_EQ(Bytes(kExamples / "libs/minato.pss"), Made(Bytes(kExamples / "src/libs/minato.pss"), false));
    size_t tables = 0;
    for (const auto& entry : fs::directory_iterator(kExamples / "src/expected")) {
        SCOPED_TRACE(entry.path().filename().string());
        std::string want = Made(Bytes(entry.path()), false);
        // Must hold before the cut below, which would remove real text, or wrap around on fewer
        // than 2 bytes.
        ASSERT_TRUE(want.ends_with("\r\n"));
        want.resize(want.size() - 2); // no line end after the last line
        EXPECT_EQ(Bytes(kExamples / "expected" / entry.path().filename()), want);
        ++tables;
    }
    // An exact count: adding or removing an expected table means changing this number.
    EXPECT_EQ(tables, 4u);
    // Exactly one page is kept compressed; every served file has its source.
    size_t gz = 0;
    // The opposite direction to the first loop, which can't notice a served file whose source is
    // gone.
    for (const auto& entry : fs::recursive_directory_iterator(kSite)) {
        if (!entry.is_regular_file()) continue;
        fs::path rel = fs::relative(entry.path(), kSite);
        if (rel.extension() == ".gz") {
            ++gz;
            // Drops only the last ending: kogen_minato.html.gz is looked up as kogen_minato.html.
            rel.replace_extension();
        }
        EXPECT_TRUE(fs::exists(kExamples / "src/site" / rel)) << rel;
    }
    EXPECT_EQ(gz, 1u);
}

} // namespace
