// The program folder and its site.
#include "support/ProgramFolder.h"

#include "platform/Files.h"
#include "platform/Text.h"

namespace testsupport {
namespace {

// The assignment replaces whatever headers TextReply set, so the reply carries a single
// Content-Type, and its charset matches the converted body.
Reply Page(const std::string& utf8Body, int status = 200)
{
    Reply r = TextReply(platform::SJ(utf8Body), status);
    r.headers = {{"Content-Type", "text/html; charset=Shift_JIS"}};
    return r;
}

} // namespace

// Members are built in header order: failPages and pages exist before the server whose handler
// reads them, and the server already has its port when AddScript writes it into the scripts.
ProgramFolder::ProgramFolder(std::initializer_list<const char*> scripts)
    : server([this](const SeenRequest& r) { return Site(r); })
{
    PrepareLoopbackClient();
    for (const char* s : scripts) AddScript(s);
    dir.Write("Morva.hol", *platform::ReadWholeFile(platform::Utf8ToSjis(std::string(MORVA_RESOURCES) + "/Morva.hol")));
}

// The first match decides. A test's own page wins even over failPages, and an empty optional falls
// through to the site. failPages covers every "/line/" target, so "/line/stall.html" then answers
// 500 at once instead of stalling; "/bus/" pages are untouched.
Reply ProgramFolder::Site(const SeenRequest& r) const
{
    if (pages)
        if (std::optional<Reply> reply = pages(r)) return *reply;
    if (failPages && r.target.starts_with("/line/")) return Page("<html>壊れています</html>", 500);
    if (r.target == "/line/main.html")
        return Page("<html><h1>本線</h1><a href=\"../tt/a_up.html\">A駅 上り</a> "
                    "<a href=\"../tt/b_up.html\">B駅 上り</a></html>");
    if (r.target == "/line/branch.html") return Page("<html><a href=\"../tt/c.html\">C駅</a></html>");
    if (r.target == "/bus/loop.html")
        return Page("<html><a href=\"../tt/bus1.html\">一丁目</a> <a href=\"/bus/sub.html\">支線一覧</a></html>");
    if (r.target == "/line/stall.html") {
        Reply stall;
        stall.headStall = true;
        return stall;
    }
    return Page("<html>ありません</html>", 404);
}

void ProgramFolder::AddScript(const std::string& name)
{
    std::string text = ReadFixture("main/libs/" + name);
    const std::string port = std::to_string(server.Port());
    // The search resumes at the digits just put in, which cannot contain the six-character mark,
    // so the loop ends.
    for (size_t at = text.find("@PORT@"); at != std::string::npos; at = text.find("@PORT@", at))
        text.replace(at, 6, port);
    dir.Write("libs/" + name, text);
}

void ProgramFolder::Ini(const std::string& utf8Lines) const { dir.Write("morva5.ini", platform::SJ(utf8Lines)); }

void ProgramFolder::Data(const std::string& file, const std::string& utf8Text) const
{
    dir.Write("data/" + file, platform::SJ(utf8Text));
}

bool ProgramFolder::Exists(const std::string& file) const { return platform::FileExists(dir.Sjis(file)); }

} // namespace testsupport
