// The shell launcher's decisions, the help wrapper and the about box, with a
// recording process starter: no real program is opened.
#include "QtEnv.h"
#include "support/TempDir.h"

#include "app/controls/AboutBox.h"
#include "app/controls/BevLabel.h"
#include "app/controls/HtmlHelp.h"
#include "app/controls/SingleProc.h"
#include "platform/Text.h"
#include "platform/qt/QtText.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>

using namespace app::controls;
using platform::SJ;
using platform::qt::ToQ;

namespace {

// Checks which command lines the launcher, the help wrapper and the about box hand to the process
// starter, and also the about box's version texts and placement. RecordingStarter takes the
// starter's place: Start stores the call and reports success, and Available answers from the
// installed set, which the help tests change between steps. An empty call list therefore means
// that the target was refused. The objects built on a starter are declared after it, so that it
// outlives them.
class RecordingStarter final : public platform::ProcessStarter {
public:
    struct Call {
        std::vector<std::string> argv;
        std::string workDir;
    };
    std::vector<Call> calls;
    // The launcher tests expect xdg-open and use this default; the help tests replace the set with
    // viewer names.
    std::set<std::string> installed{"xdg-open"};

    bool Start(const std::vector<std::string>& argv, const std::string& workDir) override
    {
        calls.push_back({argv, workDir});
        return true;
    }
    bool Available(const std::string& program) override { return installed.count(program) != 0; }
};

} // namespace

TEST(AppControl, OpenUrlDecisionTable)
{
    // The target is converted to Shift-JIS before the call, while the opened text is compared as
    // UTF-8. A row such as the one with 例え.jp therefore also checks the way back from Shift-JIS.
    struct Row {
        const char* target; // UTF-8
        const char* opened; // nullptr: nothing starts
    } rows[] = {
        {"http://www.example.jp/time/a.html?b=1&c=2", "http://www.example.jp/time/a.html?b=1&c=2"},
        {"HTTPS://example.jp/", "HTTPS://example.jp/"},
        {"https://例え.jp/駅/時刻表", "https://例え.jp/駅/時刻表"},
        {"http://example.jp/a b", "http://example.jp/a b"},
        {"user.name+tag@example.co.jp", "mailto:user.name+tag@example.co.jp"},
        {"", nullptr},
        {"ftp://example.jp/", nullptr},
        {"file:///etc/passwd", nullptr},
        {"javascript://%0aalert(1)", nullptr},
        {"http://", nullptr},
        {"www.example.jp", nullptr},            // a web address without its scheme
        {"mailto:user@example.jp", nullptr},    // the launcher adds the scheme itself
        {"-user@example.jp", nullptr},
        {"a@b@example.jp", nullptr},
        {"user@localhost", nullptr},
        {"user@example..jp", nullptr},
        {"us er@example.jp", nullptr},
        {"user@example.jp\n--help", nullptr},
        {"http://example.jp/\x01", nullptr},
        {"駅@example.jp", nullptr},
        {"C:\\Program Files\\x.exe", nullptr},
    };
    for (const auto& r : rows) {
        // A new starter for each row keeps the calls of earlier rows out of the count.
        RecordingStarter starter;
        TAppControl control(starter);
        control.OpenURL(nullptr, SJ(r.target));
        if (!r.opened) {
            EXPECT_TRUE(starter.calls.empty()) << r.target;
            continue;
        }
        ASSERT_EQ(starter.calls.size(), 1u) << r.target;
        EXPECT_EQ(starter.calls[0].argv, (std::vector<std::string>{"xdg-open", r.opened})) << r.target;
        EXPECT_EQ(starter.calls[0].workDir, "");
    }
}

TEST(AppControl, OpenFileInItsOwnFolder)
{
    testsupport::TempDir dir;
    const std::string table = dir.Write("東京駅-上り.TBL", "x");
    const std::string program = dir.Write("run.sh", "#!/bin/sh\n");
    ::chmod(program.c_str(), 0755);
    // This file, run.sh and setup.EXE do exist, so their rows show a refusal by kind and not for a
    // missing file.
    dir.Write("menu.desktop", "[Desktop Entry]\n");
    dir.Write("setup.EXE", "MZ");
    // Relative paths are expected below the current folder, which depends on where the test is
    // run.
    const std::string cwd = std::filesystem::current_path().string();

    // Paths go in with backslashes and come out native: "C:\a\b.tbl" loses its drive and becomes
    // "/a/b.tbl", with "/a/" as its folder. "-dash.txt" becomes absolute, so its first character
    // can no longer look like an option, and "sub\..\-dash.txt" folds to the same path although no
    // folder "sub" is created here.
    struct Row {
        std::string path;       // Shift-JIS
        std::string opened;     // empty: nothing starts
        std::string workDir;
    } rows[] = {
        {dir.Sjis("東京駅-上り.TBL"), table, dir.Path()},
        {dir.Sjis(""), dir.Path(), dir.Path()},
        {dir.Sjis("run.sh"), "", ""},
        {dir.Sjis("menu.desktop"), "", ""},
        {dir.Sjis("setup.EXE"), "", ""},
        {"", "", ""},
        {"C:\\a\\b.tbl", "/a/b.tbl", "/a/"},
        {"-dash.txt", cwd + "/-dash.txt", cwd + "/"},
        {"sub\\..\\-dash.txt", cwd + "/-dash.txt", cwd + "/"},
    };
    for (const auto& r : rows) {
        RecordingStarter starter;
        TAppControl(starter).OpenFile(nullptr, r.path);
        if (r.opened.empty()) {
            EXPECT_TRUE(starter.calls.empty()) << r.path;
            continue;
        }
        ASSERT_EQ(starter.calls.size(), 1u) << r.path;
        EXPECT_EQ(starter.calls[0].argv, (std::vector<std::string>{"xdg-open", r.opened})) << r.path;
        EXPECT_EQ(starter.calls[0].workDir, r.workDir) << r.path;
    }
}

TEST(HtmHelp, EnabledNeedsFileAndViewer)
{
    testsupport::TempDir dir;
    dir.Write("Morva5.chm", "ITSF");
    RecordingStarter starter;
    starter.installed = {"xchm"};
    THtmHelp help(starter);
    // A viewer is installed, but no file name has been set yet.
    EXPECT_FALSE(help.Enabled());
    help.SetFileName(dir.Sjis("Morva5.chm"));
    EXPECT_TRUE(help.Enabled());
    help.SetFileName(dir.Sjis("Sorbel2.chm"));
    EXPECT_FALSE(help.Enabled());

    starter.installed.clear();
    // Enabled is worked out when the file name is set, so the name is set again after the viewers
    // are gone.
    help.SetFileName(dir.Sjis("Morva5.chm"));
    EXPECT_FALSE(help.Enabled());
    help.ShowTopic(nullptr, "overview.html");
    EXPECT_TRUE(starter.calls.empty());
    // A viewer installed later counts when the file name is set again.
    starter.installed = {"kchmviewer"};
    // Still the answer from the last SetFileName; installing a viewer alone does not change it.
    EXPECT_FALSE(help.Enabled());
    help.SetFileName(dir.Sjis("Morva5.chm"));
    EXPECT_TRUE(help.Enabled());
}

TEST(HtmHelp, TopicAndFileArguments)
{
    testsupport::TempDir dir;
    dir.Write("ヘルプ.chm", "ITSF");
    RecordingStarter starter;
    // With both viewers present the calls below expect kchmviewer, which fixes the order of
    // preference.
    starter.installed = {"kchmviewer", "xchm"};
    THtmHelp help(starter);
    help.SetFileName(dir.Sjis("ヘルプ.chm"));
    EXPECT_EQ(help.FileArgument(), dir.Sjis("ヘルプ.chm"));
    help.SetWindowName("main");
    // The window name follows the path after ">" in FileArgument only; the command lines below
    // carry the plain local path.
    EXPECT_EQ(help.FileArgument(), dir.Sjis("ヘルプ.chm") + ">main");
    help.SetIndexFile("index.html");
    help.ShowTopic(nullptr, "overview.html");
    // An empty topic falls back to the index file set above, hence "index.html" in the second
    // call.
    help.ShowTopic(nullptr, "");
    ASSERT_EQ(starter.calls.size(), 2u);
    const std::string local = dir.Path() + "ヘルプ.chm";
    EXPECT_EQ(starter.calls[0].argv, (std::vector<std::string>{"kchmviewer", "-showPage", "overview.html", local}));
    EXPECT_EQ(starter.calls[1].argv, (std::vector<std::string>{"kchmviewer", "-showPage", "index.html", local}));

    // No new SetFileName here: the viewer is looked up again at each ShowTopic. The call for xchm
    // carries the file alone, without the topic.
    starter.installed = {"xchm"};
    help.ShowTopic(nullptr, "overview.html");
    ASSERT_EQ(starter.calls.size(), 3u);
    EXPECT_EQ(starter.calls[2].argv, (std::vector<std::string>{"xchm", local}));
}

namespace {

// Builds a version block in which only the file version and the comments vary. CompanyName is left
// out, and the comments test relies on that to see an absent key read as empty.
VersionStrings Block(std::string fileVersion, std::string comments = {})
{
    return {{"ProductName", SJ("時刻表コンバータ")},
            {"FileDescription", SJ("時刻表サイト変換ツール")},
            {"FileVersion", std::move(fileVersion)},
            {"LegalCopyright", "Copyright (C) 2026 Example"},
            {"Comments", std::move(comments)},
            {"Unknown", "x"}};
}

} // namespace

TEST(AboutDialog, VersionForms)
{
    struct Row {
        const char* fileVersion;
        const char* shortVersion;
        const char* versionLine;
    } rows[] = {
        {"1.2.3.4", "1.2.3", "Version. 1.2.3 (Build 4)"},
        {"5.0.0.12", "5.0.0", "Version. 5.0.0 (Build 12)"},
        {"7", "7", "Version (Build  7)"}, // no "." in the number: the one after "Version" takes it
    };
    for (const auto& r : rows) {
        TAboutDialog about(Block(r.fileVersion));
        EXPECT_EQ(about.ShortVersion(), r.shortVersion);
        EXPECT_EQ(about.VersionText(), SJ("時刻表コンバータ") + "\n" + r.versionLine);
    }
}

TEST(AboutDialog, CommentsBreakAndMissingBlock)
{
    // The block holds a backslash and an "n" as two characters; each such pair must come out as CR
    // LF.
    TAboutDialog about(Block("1.0.0.0", SJ("一行目\\n二行目\\n")));
    EXPECT_EQ(about.Comments, SJ("一行目\r\n二行目\r\n"));
    EXPECT_EQ(about.CompanyName, "");

    // No block at all must leave the fields empty instead of failing.
    TAboutDialog none(std::nullopt);
    EXPECT_EQ(none.FileVersion, "");
    EXPECT_EQ(none.ProductName, "");
    EXPECT_EQ(none.ShortVersion(), "");
}

TEST(AboutDialog, BuildBlockHasTheTenKeys)
{
    const VersionStrings block = ProgramVersionBlock();
    // The sizes must agree first, because the loop below uses one index for both lists.
    ASSERT_EQ(block.size(), TAboutDialog::kKeys.size());
    for (size_t i = 0; i < block.size(); ++i)
        EXPECT_EQ(block[i].first, TAboutDialog::kKeys[i]);
    TAboutDialog about;
    EXPECT_FALSE(about.FileVersion.empty());
    // Puts the short version and the build back together: "1.2.3" + "." + "4". A version without a
    // dot would fail here: for "7", rfind gives npos, npos + 1 wraps to 0, and the sum is "7.7".
    EXPECT_EQ(about.ShortVersion() + "." + about.FileVersion.substr(about.FileVersion.rfind('.') + 1), about.FileVersion);
    EXPECT_NE(about.Comments.find("\r\n"), std::string::npos);
}

TEST(AboutDialog, FormTextsAndButtons)
{
    RecordingStarter starter;
    TAppControl launcher(starter);
    // Set before the dialog is built, because Caption is expected to have this name. It belongs to
    // the whole application, so it stays set after this test.
    QApplication::setApplicationDisplayName(QStringLiteral("Morvesta5 on SORBEL"));
    TAboutDialog about(Block("1.2.3.4", SJ("サイトごとの処理は\\nスクリプトで書かれています。")), launcher);
    EXPECT_EQ(about.Caption, "Morvesta5 on SORBEL");
    {
        auto form = about.MakeForm();
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Morvesta5 on SORBEL の情報"));
        // The label called ProductName shows the block's FileDescription; the block's ProductName
        // is the first line of the Version label.
        EXPECT_EQ(form->ProductName->text(), QStringLiteral("時刻表サイト変換ツール"));
        EXPECT_EQ(form->Version->text(), QStringLiteral("時刻表コンバータ\nVersion. 1.2.3 (Build 4)"));
        EXPECT_EQ(form->Copyright->text(), QStringLiteral("Copyright (C) 2026 Example"));
        EXPECT_EQ(form->Comments->Caption(), SJ("サイトごとの処理は\r\nスクリプトで書かれています。"));
        // Neither a mail address nor a home page has been set yet, so both buttons stay hidden.
        EXPECT_TRUE(form->MailTo->isHidden());
        EXPECT_TRUE(form->OpenWeb->isHidden());
        EXPECT_TRUE(form->OKButton->isDefault());
    }
    about.HomePage = "https://example.jp/morvesta/";
    about.MailAddr = "author@example.jp";
    about.ButtonCaption = SJ("サポートページ");
    // The addresses and the caption are read when a form is made, so the changes above need a
    // second form.
    auto form = about.MakeForm();
    EXPECT_FALSE(form->MailTo->isHidden());
    EXPECT_EQ(form->OpenWeb->text(), QStringLiteral("サポートページ"));
    EXPECT_EQ(form->MailTo->text(), QStringLiteral("ﾒｰﾙ送信"));
    EXPECT_EQ(form->MailTo->toolTip(), QStringLiteral("author@example.jp"));
    // The click goes through the launcher given to the dialog, which puts "mailto:" before the
    // address.
    form->MailTo->click();
    form->OpenWeb->click();
    ASSERT_EQ(starter.calls.size(), 2u);
    EXPECT_EQ(starter.calls[0].argv[1], "mailto:author@example.jp");
    EXPECT_EQ(starter.calls[1].argv[1], "https://example.jp/morvesta/");
    form->show();
    QApplication::processEvents();
    qttest::SaveShot(*form, QStringLiteral("about-box"));
    form->OKButton->click();
    EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST(AboutDialog, Placement)
{
    using P = TScreenPosition;
    const QRect screen(0, 0, 1000, 800);
    const QSize box(312, 207);
    const QRect main(101, 51, 500, 400);
    // The right and bottom positions keep 2 pixels free: 1000 - 312 - 2 = 686 and 800 - 207 - 2 =
    // 591. Centring on the main window adds half of the difference to its corner: (500 - 312) / 2
    // = 94, and (400 - 207) / 2 = 96 with the half dropped. On the screen the same sum gives 344
    // and 296, which is also the default position.
    struct Row {
        P position;
        QPoint at;
    } rows[] = {
        {P::spTopLeft, {0, 0}},
        {P::spTopRight, {1000 - 312 - 2, 0}},
        {P::spBottomLeft, {0, 800 - 207 - 2}},
        {P::spBottomRight, {686, 591}},
        {P::spFormCenter, {101 + 94, 51 + 96}},
        {P::spScreenCenter, {344, 296}},
        {P::spDefault, {344, 296}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(PlaceBox(r.position, screen, box, main), r.at) << int(r.position);
    // Halves truncate toward zero: a main window narrower than the box.
    EXPECT_EQ(PlaceBox(P::spFormCenter, screen, box, QRect(0, 0, 1, 2)).x(), (1 - 312) / 2);
}
