// Settings store: value forms, key matching, unknown lines, sorting, passwords, the window clamp.
#include "app/IniParam.h"

#include "common/Crypt.h"
#include "common/StrCsv.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "support/FakeUI.h"
#include "support/TempDir.h"
#include "ReadOnlyFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

using platform::SJ;
using testsupport::FakeUI;
using testsupport::TempDir;

namespace {

// A secret store in memory that can play an absent service.
class MemorySecrets final : public TSecretStore {
public:
    // Kept outside the store because each TInitParam owns and destroys its own MemorySecrets.
    // Sharing this state lets a later load in the same test find what an earlier save stored.
    struct State {
        std::map<std::string, std::string> secrets;
        bool available = true;
        int calls = 0;
    };
    explicit MemorySecrets(State& s) : s_(s) {}
    Result Store(const std::string& key, std::string_view secret) override
    {
        ++s_.calls;
        // The check comes before the map is touched, so secrets stored earlier are still there
        // when a test sets available back to true. Unavailable is also a different answer from
        // NotFound, which means the service works but holds no such key.
        if (!s_.available) return Result::Unavailable;
        s_.secrets[key] = std::string(secret);
        return Result::Ok;
    }
    Result Lookup(const std::string& key, std::string& secret) override
    {
        ++s_.calls;
        if (!s_.available) return Result::Unavailable;
        auto it = s_.secrets.find(key);
        if (it == s_.secrets.end()) return Result::NotFound;
        secret = it->second;
        return Result::Ok;
    }
    Result Remove(const std::string& key) override
    {
        ++s_.calls;
        if (!s_.available) return Result::Unavailable;
        // erase returns the number of entries removed, 0 or 1 for a map, so removing an unknown
        // key gives NotFound.
        return s_.secrets.erase(key) ? Result::Ok : Result::NotFound;
    }

private:
    // Not owned: the state must outlive the store. In IniParamTest it does, since locals of a test
    // body are destroyed before the fixture's members.
    State& s_;
};

// googletest builds a new fixture object for each test, so the folder, the messages and the
// secrets start fresh every time. Within one test they are shared by all the TInitParam objects it
// makes, which is how a save followed by a second load imitates two runs of the program.
class IniParamTest : public ::testing::Test {
protected:
    TempDir dir;
    FakeUI ui;
    MemorySecrets::State secrets;
    std::string Path() const { return dir.Sjis("Morva.ini"); }
    std::unique_ptr<TInitParam> Make() { return std::make_unique<TInitParam>(std::make_unique<MemorySecrets>(secrets)); }
    // With text, the settings file is written first and then loaded. With no text the file is left
    // as it is, so LoadFile() reads back what the last save wrote, or starts from a missing file.
    // The returned object still writes on destruction if it was loaded and not saved; tests clear
    // FileName to prevent that.
    std::unique_ptr<TInitParam> LoadFile(std::string_view text = {})
    {
        if (!text.empty()) dir.Write("Morva.ini", text);
        auto p = Make();
        p->Load(Path());
        return p;
    }
    std::string File() const { return dir.Read("Morva.ini"); }
    // The value of a key in the written file ("" when absent).
    std::string Line(std::string_view key) const
    {
        // The match is case-sensitive and includes the equals sign, so looking for SORBEL2 does
        // not stop at a SORBEL2CODE line. A key with an empty value also gives "", so this method
        // alone cannot tell an empty key from an absent one.
        TStringList lines;
        lines.SetText(File());
        for (const std::string& l : lines.Items())
            if (l.rfind(std::string(key) + "=", 0) == 0) return l.substr(key.size() + 1);
        return {};
    }
};

TEST_F(IniParamTest, MissingFileGivesEveryDefault)
{
    auto p = LoadFile();
    EXPECT_EQ(p->WindowInfo, TWindowInfo());
    EXPECT_TRUE(p->Cache);
    EXPECT_TRUE(p->LocalMark);
    EXPECT_TRUE(p->OptionBar);
    EXPECT_FALSE(p->Reverse);
    EXPECT_FALSE(p->AutoMerge);
    EXPECT_EQ(p->ListStyle, 0);
    EXPECT_EQ(p->SaveDir, "");
    // rfind with position 0 can match only at the start of the string, so this is a "begins with"
    // check.
    EXPECT_EQ(p->Mapion.rfind("http://", 0), 0u);
    EXPECT_NE(p->Mapion.find("&find="), std::string::npos);
    EXPECT_NE(p->Mapfan.find("/index.cgi?SRCHKIND=SRCH_STATION&PARAM="), std::string::npos);
    EXPECT_EQ(p->AddLineInfo, (std::array<bool, 2>{false, false}));
    EXPECT_EQ(p->CodeView, (TViewLayout{250, false, {120, 180, 0, 0}}));
    EXPECT_EQ(p->SymbolView, (TViewLayout{280, true, {260, 0, 0, 0}}));
    EXPECT_EQ(p->VarForm, (TRect{0, 0, 480, 320}));
    EXPECT_EQ(p->DebugForm, (TRect{0, 0, 800, 600}));
    EXPECT_EQ(p->HttpForm, (TRect{0, 0, 600, 400}));
    EXPECT_EQ(p->Internet, TInternetValues());
    EXPECT_EQ(p->Internet.CacheDays, 7);
    EXPECT_FALSE(p->Sorbel2);
    EXPECT_FALSE(p->DebugMenu);
    // A missing file is an ordinary first start and must not bring up a message.
    EXPECT_TRUE(ui.messages.empty());
}

// Nearly every field gets a value unlike its default, so a field that is dropped on saving or
// loading shows up as a difference. The stored text is checked first, then a second object reads
// the same file and is compared field by field.
TEST_F(IniParamTest, EveryValueFormRoundTrips)
{
    auto p = LoadFile();
    p->WindowInfo = {{10, 20, 810, 620}, TWindowState::Maximized};
    // In Shift-JIS the second byte of this kanji is 0x5C, the same as a backslash. Code that
    // treats bytes one by one could mistake it for a path separator or an escape.
    p->OpenDir = SJ("C:\\表\\open");
    p->SaveDir = "/tmp/save dir";
    p->LastNode = SJ("サイト\\路線");
    p->Cache = false;
    p->Reverse = true;
    p->FindHist = "\"a b\",c";
    p->ListStyle = -3;
    p->MakeCfg = p->MkSymbol = p->ReMark = p->NoStmbol = p->EditNote = p->VarWrap = true;
    p->Mapion = "https://map.example.jp/?q=";
    p->Mapfan = "https://station.example.jp/?q=";
    p->Ignores = "a.pss,b.pss,";
    p->AutoStation = p->NoCfgHoliday = p->NameToPis = p->Norikae = p->AutoMerge = true;
    p->VelmCfg = SJ("/data/表.cfg");
    p->AddLineInfo = {true, false};
    // The value has its own equals sign, so only the first one on the line may separate key from
    // value.
    p->DelString = "x=y,z";
    p->CodeView = {1, true, {2, 3, 4, 5}};
    p->SymbolView = {-6, false, {7, 8, 9, 10}};
    p->VarForm = {1, 2, 3, 4};
    p->DebugForm = {-5, -6, 700, 800};
    p->HttpForm = {9, 9, 99, 99};
    // The proxy password is empty and the cache days are 0. Both must come back as they are; the 0
    // must not turn into the default of 7.
    p->Internet = {"user", "pw", "proxyuser", "", 0};
    p->UserAgent = "Agent/1.0 (x)";
    ASSERT_TRUE(p->Save());

    // The window state comes first, 2 for Maximized, followed by left, top, right and bottom.
    EXPECT_EQ(Line("WINDOWINFO"), "2,10,20,810,620");
    // This list ends in a comma, while the view and rectangle forms below do not.
    EXPECT_EQ(Line("ADDLINEINFO"), "1,0,");
    EXPECT_EQ(Line("CODEVIEW"), "1,1,2,3,4,5");
    EXPECT_EQ(Line("VARFORM"), "1,2,3,4");
    EXPECT_EQ(Line("CACHE"), "0");
    EXPECT_EQ(Line("ATUOMERGE"), "1");
    EXPECT_EQ(Line("LISTSTYLE"), "-3");

    auto back = LoadFile();
    EXPECT_EQ(back->WindowInfo, p->WindowInfo);
    EXPECT_EQ(back->OpenDir, p->OpenDir);
    EXPECT_EQ(back->SaveDir, p->SaveDir);
    EXPECT_EQ(back->LastNode, p->LastNode);
    EXPECT_FALSE(back->Cache);
    EXPECT_TRUE(back->LocalMark);
    EXPECT_TRUE(back->Reverse);
    EXPECT_EQ(back->FindHist, p->FindHist);
    EXPECT_EQ(back->ListStyle, -3);
    EXPECT_TRUE(back->MakeCfg && back->MkSymbol && back->ReMark && back->NoStmbol && back->EditNote && back->VarWrap);
    EXPECT_EQ(back->Mapion, p->Mapion);
    EXPECT_EQ(back->Mapfan, p->Mapfan);
    EXPECT_EQ(back->Ignores, p->Ignores);
    EXPECT_TRUE(back->AutoStation && back->NoCfgHoliday && back->NameToPis && back->Norikae && back->AutoMerge);
    EXPECT_EQ(back->VelmCfg, p->VelmCfg);
    EXPECT_EQ(back->AddLineInfo, p->AddLineInfo);
    EXPECT_EQ(back->DelString, p->DelString);
    EXPECT_EQ(back->CodeView, p->CodeView);
    EXPECT_EQ(back->SymbolView, p->SymbolView);
    EXPECT_EQ(back->VarForm, p->VarForm);
    EXPECT_EQ(back->DebugForm, p->DebugForm);
    EXPECT_EQ(back->HttpForm, p->HttpForm);
    EXPECT_EQ(back->Internet, p->Internet);
    EXPECT_EQ(back->UserAgent, p->UserAgent);
    p->FileName.clear(); // no second write at the end of the test
    back->FileName.clear();
}

// The input is out of order and mixes keys the program does not use, a line with no equals sign,
// and access values that match no code. Saving may reorder these lines but must not change or drop
// them.
TEST_F(IniParamTest, LinesSortedIgnoringCaseUnknownAndReadOnlyKept)
{
    auto p = LoadFile("zeta=last\r\nSORBEL2=abc\r\nalpha=1\r\nno equals sign\r\nMyKey=x=y\r\nDEBUGMENU=q\r\n");
    ASSERT_TRUE(p->Save());
    p->FileName.clear();
    TStringList lines;
    lines.SetText(File());
    // If a bare LF came before the first CR LF, find('\n') would give a smaller position and the
    // two sides would differ.
    EXPECT_EQ(File().find('\n'), File().find("\r\n") + 1); // CR LF line ends
    // Comparing each neighbouring pair is enough to prove the whole order. The same locale
    // comparison has to be used here, since plain byte order can rank upper and lower case
    // differently.
    for (int i = 1; i < lines.Count(); ++i)
        EXPECT_LE(platform::CompareLocaleText(lines[i - 1], lines[i]), 0) << lines[i - 1] << " / " << lines[i];
    for (const char* kept : {"zeta=last", "SORBEL2=abc", "alpha=1", "no equals sign", "MyKey=x=y", "DEBUGMENU=q"})
        EXPECT_GE(lines.IndexOf(kept), 0) << kept;
    // Empty strings are absent from the file.
    EXPECT_LT(lines.IndexOf("SAVEDIR="), 0);
    EXPECT_EQ(Line("SAVEDIR"), "");
}

// cache=0 stands before CACHE=1, so Cache is false. Saving then writes the key in the program's
// own upper-case spelling with the value that was read, so the lower-case line is gone and CACHE=0
// remains.
TEST_F(IniParamTest, KeysMatchIgnoringCaseAndTheFirstLineCounts)
{
    auto p = LoadFile("cache=0\r\nCACHE=1\r\nListStyle=4\r\n");
    EXPECT_FALSE(p->Cache);
    EXPECT_EQ(p->ListStyle, 4);
    ASSERT_TRUE(p->Save());
    p->FileName.clear();
    EXPECT_EQ(File().find("cache=0"), std::string::npos);
    EXPECT_NE(File().find("CACHE=0\r\n"), std::string::npos);
    EXPECT_NE(File().find("LISTSTYLE=4\r\n"), std::string::npos);
}

TEST_F(IniParamTest, WindowInfoAndRectangleForms)
{
    // The state number 1 means Minimized and 2 Maximized; others such as 7 or -1 fall back to
    // Normal while the bounds are still used. Exactly five numbers are needed: with four, with
    // six, or with one that is not a number, the whole value gives way to the default.
    struct Case { const char* line; TWindowInfo want; };
    const Case cases[] = {
        {"WINDOWINFO=2,10,20,810,620", {{10, 20, 810, 620}, TWindowState::Maximized}},
        {"WINDOWINFO=1,1,2,3,4", {{1, 2, 3, 4}, TWindowState::Minimized}},
        {"WINDOWINFO=7,1,2,3,4", {{1, 2, 3, 4}, TWindowState::Normal}},
        {"WINDOWINFO=-1,1,2,3,4", {{1, 2, 3, 4}, TWindowState::Normal}},
        {"WINDOWINFO=2,1,2,3", {}},
        {"WINDOWINFO=2,1,2,3,4,5", {}},
        {"WINDOWINFO=2,1,x,3,4", {}},
    };
    for (const Case& c : cases) {
        auto p = LoadFile(std::string(c.line) + "\r\n");
        EXPECT_EQ(p->WindowInfo, c.want) << c.line;
    }
    // Rectangles are read more loosely than window info. With five numbers the first is passed
    // over, so 5,1,2,3,4 gives 1,2,3,4. Missing numbers count as 0, even for an empty value, but a
    // field that is not a number brings back the default 480 by 320.
    struct RectCase { const char* line; TRect want; };
    const RectCase rects[] = {
        {"VARFORM=5,1,2,3,4", {1, 2, 3, 4}},
        {"VARFORM=7,8", {7, 8, 0, 0}},
        {"VARFORM=", {0, 0, 0, 0}},
        {"VARFORM=1,2,three,4", {0, 0, 480, 320}},
    };
    for (const RectCase& c : rects) {
        auto p = LoadFile(std::string(c.line) + "\r\n");
        EXPECT_EQ(p->VarForm, c.want) << c.line;
    }
    // A view needs at least its first two fields, and the first must be a number; otherwise the
    // default layout is used. Missing widths become 0 and a fifth width is ignored. The second
    // field is true for 1, while the word "true" reads as false here.
    struct ViewCase { const char* line; TViewLayout want; };
    const ViewCase views[] = {
        {"CODEVIEW=9,1", {9, true, {}}},
        {"CODEVIEW=9,true,1,2,3,4,5", {9, false, {1, 2, 3, 4}}},
        {"CODEVIEW=9", {250, false, {120, 180, 0, 0}}},
        {"CODEVIEW=x,1,2", {250, false, {120, 180, 0, 0}}},
    };
    for (const ViewCase& c : views) {
        auto p = LoadFile(std::string(c.line) + "\r\n");
        EXPECT_EQ(p->CodeView, c.want) << c.line;
    }
    auto p = LoadFile("ADDLINEINFO=TRUE\r\n");
    EXPECT_EQ(p->AddLineInfo, (std::array<bool, 2>{true, false}));
    // The right side runs first: the new file is written and read before the old object is
    // destroyed. Whatever the old object's destructor then writes can no longer affect what the
    // new one has loaded.
    p = LoadFile("ADDLINEINFO=0,1\r\nREVERSE=yes\r\n");
    EXPECT_EQ(p->AddLineInfo, (std::array<bool, 2>{false, true}));
    EXPECT_FALSE(p->Reverse);
}

TEST_F(IniParamTest, BadValueGivesItsDefaultAndLoadingGoesOn)
{
    // Two bad values stand before good ones, so a load that stopped at the first bad line would
    // lose HTTPFORM, USERAGENT and ZZZ.
    auto p = LoadFile("LISTSTYLE=abc\r\nCODEVIEW=1\r\nHTTPFORM=1,2,3,4\r\nUSERAGENT=kept\r\nZZZ=later\r\n");
    EXPECT_EQ(p->ListStyle, 0);
    EXPECT_EQ(p->CodeView, (TViewLayout{250, false, {120, 180, 0, 0}}));
    EXPECT_EQ(p->HttpForm, (TRect{1, 2, 3, 4}));
    EXPECT_EQ(p->UserAgent, "kept");
    ASSERT_TRUE(p->Save());
    p->FileName.clear();
    EXPECT_EQ(Line("USERAGENT"), "kept");
    EXPECT_EQ(Line("HTTPFORM"), "1,2,3,4");
    EXPECT_EQ(Line("ZZZ"), "later");
    // Saving replaces the unreadable text with the default that was used in its place.
    EXPECT_EQ(Line("LISTSTYLE"), "0");
}

TEST_F(IniParamTest, AccessCodesComeFromTheirSettings)
{
    const std::string codes = "SORBEL2CODE=Yq4Tn8Wc2Hs6Pk0Dv3\r\nDEBUGMENUCODE=Gm5Rz9Bx1Lf7Nj2V\r\n";
    // Each switch turns on when its value equals the code held under its own CODE key in the same
    // file.
    auto p = LoadFile(codes + "SORBEL2=Yq4Tn8Wc2Hs6Pk0Dv3\r\nDEBUGMENU=Gm5Rz9Bx1Lf7Nj2V\r\n");
    EXPECT_TRUE(p->Sorbel2);
    EXPECT_TRUE(p->DebugMenu);
    p->FileName.clear();
    // The first value differs from its code only in case and the second lacks its last character;
    // neither may match, so the comparison is exact and over the full length.
    p = LoadFile(codes + "SORBEL2=yq4tn8wc2hs6pk0dv3\r\nDEBUGMENU=Gm5Rz9Bx1Lf7Nj2\r\n");
    EXPECT_FALSE(p->Sorbel2);
    EXPECT_FALSE(p->DebugMenu);
    p->FileName.clear();
    // Without a code nothing matches, not even an empty value.
    p = LoadFile("SORBEL2=\r\nDEBUGMENU=Gm5Rz9Bx1Lf7Nj2V\r\n");
    EXPECT_FALSE(p->Sorbel2);
    EXPECT_FALSE(p->DebugMenu);
    p->FileName.clear();
    // Codes and values survive a save unchanged.
    p = LoadFile(codes + "SORBEL2=Yq4Tn8Wc2Hs6Pk0Dv3\r\n");
    // Changing the flag in memory must not alter the file: the SORBEL2 line is carried over as it
    // was read.
    p->Sorbel2 = false;
    ASSERT_TRUE(p->Save());
    p->FileName.clear();
    EXPECT_EQ(Line("SORBEL2"), "Yq4Tn8Wc2Hs6Pk0Dv3");
    EXPECT_EQ(Line("SORBEL2CODE"), "Yq4Tn8Wc2Hs6Pk0Dv3");
    EXPECT_EQ(Line("DEBUGMENUCODE"), "Gm5Rz9Bx1Lf7Nj2V");
}

TEST_F(IniParamTest, MapPrefixesMustBeWebAddresses)
{
    auto p = LoadFile("MAPION=ftp://x/\r\nMAPFAN=javascript:alert(1)\r\n");
    EXPECT_EQ(p->Mapion.rfind("http://", 0), 0u);
    EXPECT_EQ(p->Mapfan.rfind("http://", 0), 0u);
    p->FileName.clear();
    p = LoadFile("MAPION=https://a.example.jp/?q=\r\nMAPFAN=https://b.example.jp/?q=\r\n");
    EXPECT_EQ(p->Mapion, "https://a.example.jp/?q=");
    EXPECT_EQ(p->Mapfan, "https://b.example.jp/?q=");
    p->FileName.clear();
}

TEST_F(IniParamTest, PasswordsGoToTheSecretStoreNotTheFile)
{
    auto p = LoadFile();
    // Blanks, commas, quotes, a backslash and double-byte text are used together, so both the CSV
    // escaping and the secret store have to carry them unchanged.
    p->Internet = {SJ("ユーザ 1"), "p a,s\"s\\1", "proxy,user", SJ("表 pw"), 3};
    ASSERT_TRUE(p->Save());
    p->FileName.clear();
    EXPECT_EQ(secrets.secrets["login"], "p a,s\"s\\1");
    EXPECT_EQ(secrets.secrets["proxy"], SJ("表 pw"));
    TCrypt crypt;
    std::string plain = crypt.DecodeString(Line("INTERNET"));
    // The fields are user, password, proxy user, proxy password and cache days. The two password
    // fields stay empty but keep their commas, so the later fields hold their positions.
    EXPECT_EQ(plain, EscapeCSV(SJ("ユーザ 1")) + ",," + EscapeCSV("proxy,user") + ",,3,");
    EXPECT_EQ(File().find("p a"), std::string::npos);
    auto back = LoadFile();
    // Load puts the two sources together: names and days from the file, passwords from the store.
    EXPECT_EQ(back->Internet, p->Internet);
    // Clearing a password removes it from the store.
    back->Internet.ProxyPass.clear();
    ASSERT_TRUE(back->Save());
    back->FileName.clear();
    EXPECT_FALSE(secrets.secrets.contains("proxy"));
    EXPECT_TRUE(secrets.secrets.contains("login"));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(IniParamTest, OldFilePasswordsAreMovedOnce)
{
    TCrypt crypt;
    // The password contains a comma, so it has to be escaped before joining; unescaped, it would
    // be split and push every later field along by one.
    std::string old = crypt.EncodeString("me," + EscapeCSV("se cret,1") + ",pme,ppw,12,");
    auto p = LoadFile("INTERNET=" + old + "\r\n");
    EXPECT_EQ(p->Internet, (TInternetValues{"me", "se cret,1", "pme", "ppw", 12}));
    // Checked before Save on purpose: the passwords reach the store during Load itself. The save
    // that follows then empties their fields in the file.
    EXPECT_EQ(secrets.secrets["login"], "se cret,1");
    EXPECT_EQ(secrets.secrets["proxy"], "ppw");
    ASSERT_TRUE(p->Save());
    p->FileName.clear();
    EXPECT_EQ(crypt.DecodeString(Line("INTERNET")), "me,,pme,,12,");
    auto back = LoadFile();
    EXPECT_EQ(back->Internet, p->Internet);
    back->FileName.clear();
    // A hand-written short value is read as it stands; an empty fifth field is 7 days.
    p = LoadFile("INTERNET=a,,b\r\n");
    EXPECT_EQ(p->Internet.User, "a");
    EXPECT_EQ(p->Internet.ProxyUser, "b");
    EXPECT_EQ(p->Internet.CacheDays, 7);
    p->FileName.clear();
    // A fifth field that is not a number also gives 7 days.
    p = LoadFile("INTERNET=a,,b,,x\r\n");
    EXPECT_EQ(p->Internet.CacheDays, 7);
    p->FileName.clear();
}

TEST_F(IniParamTest, WithoutASecretServiceNewPasswordsLastTheRunAndTheUserIsToldOnce)
{
    secrets.available = false;
    TCrypt crypt;
    // The value holds a user name but no passwords. The name alone is enough for Load to tell that
    // the secret service is missing.
    auto p = LoadFile("INTERNET=" + crypt.EncodeString("me,,,,7,") + "\r\n");
    ASSERT_EQ(ui.messages.size(), 1u);
    p->Internet.Pass = "pw";
    ASSERT_TRUE(p->Save());
    p->Internet.ProxyPass = "other";
    ASSERT_TRUE(p->Save());
    // Two saves with new passwords add no second message; the one from loading covers the whole
    // run.
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(p->Internet.Pass, "pw");
    // The new passwords go neither to the store nor to the file. They live only in this object,
    // which is why the next load finds Pass empty.
    EXPECT_EQ(crypt.DecodeString(Line("INTERNET")), "me,,,,7,");
    p->FileName.clear();
    // A later start with a user name but no service tells again, once.
    ui.messages.clear();
    auto next = LoadFile();
    EXPECT_EQ(next->Internet.Pass, "");
    EXPECT_EQ(ui.messages.size(), 1u);
    next->FileName.clear();
}

// An older file's passwords stay in it, through any number of runs without a secret
// service, until the service takes them.
TEST_F(IniParamTest, OldFilePasswordsStayUntilTheSecretServiceTakesThem)
{
    secrets.available = false;
    TCrypt crypt;
    dir.Write("Morva.ini", "INTERNET=" + crypt.EncodeString("me," + EscapeCSV("se cret") + ",pme,ppw,12,") + "\r\n");
    // The second round reads the file saved by the first, so it proves that saving without a
    // service writes the old passwords back and not only that loading reads them.
    for (int run = 0; run < 2; ++run) {
        ui.messages.clear();
        auto p = LoadFile();
        EXPECT_EQ(p->Internet, (TInternetValues{"me", "se cret", "pme", "ppw", 12})) << run;
        ASSERT_EQ(ui.messages.size(), 1u);
        // The text says that the passwords are left where they are, which tells this message apart
        // from others about the missing service.
        EXPECT_NE(ui.messages[0].find(SJ("そのまま残します")), std::string::npos);
        ASSERT_TRUE(p->Save()) << run;
        p->FileName.clear();
        // The blank inside the password is stored in its escaped form, \s.
        EXPECT_EQ(crypt.DecodeString(Line("INTERNET")), "me,se\\scret,pme,ppw,12,") << run;
    }
    // The service is back: the passwords move, and the next save leaves them out.
    secrets.available = true;
    auto p = LoadFile();
    // The move happens while loading, so the store is filled before the save below empties the
    // fields in the file. In the other order a failure between the two steps could lose the
    // passwords.
    EXPECT_EQ(secrets.secrets["login"], "se cret");
    EXPECT_EQ(secrets.secrets["proxy"], "ppw");
    ASSERT_TRUE(p->Save());
    p->FileName.clear();
    EXPECT_EQ(crypt.DecodeString(Line("INTERNET")), "me,,pme,,12,");
    auto back = LoadFile();
    EXPECT_EQ(back->Internet, (TInternetValues{"me", "se cret", "pme", "ppw", 12}));
    back->FileName.clear();
}

// Without a service a changed password is held for the run only and the stale one leaves
// the file; a cleared one leaves it too.
TEST_F(IniParamTest, AChangedOldPasswordLeavesTheFile)
{
    secrets.available = false;
    TCrypt crypt;
    // The file starts with both passwords. One is then changed and the other cleared, so neither
    // matches what was read and both fields must be saved empty.
    auto p = LoadFile("INTERNET=" + crypt.EncodeString("me,old,pme,ppw,7,") + "\r\n");
    p->Internet.Pass = "new";
    p->Internet.ProxyPass.clear();
    ASSERT_TRUE(p->Save());
    p->FileName.clear();
    EXPECT_EQ(crypt.DecodeString(Line("INTERNET")), "me,,pme,,7,");
    EXPECT_EQ(p->Internet.Pass, "new");
}

// A value never runs into lines of its own: each line break is stored as a blank.
TEST_F(IniParamTest, LineBreaksInValuesAreStoredAsBlanks)
{
    // A pointer to member lets one loop run the same check on each text setting. A new text
    // setting needs a row here to be covered.
    struct Field { const char* key; std::string TInitParam::*value; };
    const Field fields[] = {
        {"OPENDIR", &TInitParam::OpenDir},   {"SAVEDIR", &TInitParam::SaveDir},
        {"LASTNODE", &TInitParam::LastNode}, {"FINDHIST", &TInitParam::FindHist},
        {"MAPION", &TInitParam::Mapion},     {"MAPFAN", &TInitParam::Mapfan},
        {"IGNORES", &TInitParam::Ignores},   {"VELMCFG", &TInitParam::VelmCfg},
        {"DELSTRING", &TInitParam::DelString}, {"USERAGENT", &TInitParam::UserAgent},
    };
    const std::string codes = "DEBUGMENUCODE=Gm5Rz9Bx1Lf7Nj2V\r\nSORBEL2CODE=Yq4Tn8Wc2Hs6Pk0Dv3\r\n";
    const std::string broken = "http://a\r\nEVIL=1\nDEBUGMENU=Gm5Rz9Bx1Lf7Nj2V\rSORBEL2=Yq4Tn8Wc2Hs6Pk0Dv3";
    // CR LF counts as one break and becomes a single blank, not two.
    const std::string blanked = "http://a EVIL=1 DEBUGMENU=Gm5Rz9Bx1Lf7Nj2V SORBEL2=Yq4Tn8Wc2Hs6Pk0Dv3";
    for (const Field& field : fields) {
        // The codes are put in the file first; without them a split-off DEBUGMENU or SORBEL2 line
        // would have nothing to match, and the flag checks below would pass for the wrong reason.
        auto p = LoadFile(codes);
        // unique_ptr has no ->* operator, so the raw pointer is needed here.
        p.get()->*field.value = broken;
        p->Internet.User = "u\r\n1";
        p->Internet.ProxyUser = "p\n2\r";
        ASSERT_TRUE(p->Save()) << field.key;
        p->FileName.clear();
        TStringList lines;
        lines.SetText(File());
        for (const std::string& line : lines.Items()) {
            EXPECT_EQ(line.rfind("EVIL", 0), std::string::npos) << field.key;
            EXPECT_EQ(line.rfind("DEBUGMENU=", 0), std::string::npos) << field.key;
            EXPECT_EQ(line.rfind("SORBEL2=", 0), std::string::npos) << field.key;
        }
        EXPECT_EQ(Line(field.key), blanked);
        auto back = LoadFile();
        EXPECT_EQ(back.get()->*field.value, blanked) << field.key;
        EXPECT_FALSE(back->DebugMenu) << field.key;
        EXPECT_FALSE(back->Sorbel2) << field.key;
        EXPECT_EQ(back->Internet.User, "u 1");
        // The break at the very end becomes a blank too and is not trimmed.
        EXPECT_EQ(back->Internet.ProxyUser, "p 2 ");
        back->FileName.clear();
    }
}

// The main window saves explicitly and shows the error; the destructor writes only when
// no one asked, and then tells of a failure too.
TEST_F(IniParamTest, AFailedSaveIsReportedNotLostInTheDestructor)
{
    const std::string old = "A=1\r\n";
    dir.Write("Morva.ini", old);
    {
        auto p = LoadFile();
        p->ListStyle = 5;
        // Declared after p, so it is destroyed first and writing works again when p's destructor
        // runs. That the file still holds the old text afterwards shows that the destructor makes
        // no second attempt once a save was asked for, even a failed one.
        platform::ScopedWriteHook full([](uint64_t) { return ENOSPC; });
        try {
            p->SaveChecked();
            ADD_FAILURE() << "no error";
        } catch (const platform::EFileError& e) {
            // The message starts with a fixed heading on its own line and also carries the path
            // and the system's error text.
            EXPECT_EQ(e.Message().rfind(SJ("設定を保存できません!") + "\r\n", 0), 0u) << e.Message();
            EXPECT_NE(e.Message().find(Path()), std::string::npos);
            EXPECT_NE(e.Message().find(std::strerror(ENOSPC)), std::string::npos);
        }
        // Save reports the same failure by its return value instead of throwing.
        EXPECT_FALSE(p->Save());
    }
    EXPECT_EQ(File(), old);
    EXPECT_TRUE(ui.messages.empty());
    {
        // Here the order is reversed: the hook is declared before p, so it is still active when
        // p's destructor makes its write. Swapping the two lines would let that write succeed.
        platform::ScopedWriteHook full([](uint64_t) { return ENOSPC; });
        auto p = LoadFile();
        p->ListStyle = 6;
    }
    EXPECT_EQ(File(), old);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].rfind(SJ("設定を保存できません!") + "\r\n", 0), 0u);
    // After an explicit save the destructor writes nothing more.
    {
        auto p = LoadFile();
        p->ListStyle = 7;
        p->SaveChecked();
        EXPECT_EQ(Line("LISTSTYLE"), "7");
        // The file is deleted while p still exists; if the destructor wrote again, the file would
        // be back after the block.
        std::filesystem::remove(dir.Path() + "Morva.ini");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "Morva.ini"));
    // Before Load there is no file to save.
    EXPECT_THROW(Make()->SaveChecked(), platform::EFileError);
}

TEST_F(IniParamTest, LoadRemovesTemporaryFilesOfInterruptedSaves)
{
    // Leftovers are recognised by the settings file's own name plus the .mvtmp- mark, whatever
    // number follows. The third file has the same mark under another name and must stay.
    dir.Write(".Morva.ini.mvtmp-0", "half a file");
    dir.Write(".Morva.ini.mvtmp-5", "half a file");
    dir.Write(".Other.ini.mvtmp-0", "not ours");
    auto p = LoadFile("A=1\r\n");
    p->FileName.clear();
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + ".Morva.ini.mvtmp-0"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + ".Morva.ini.mvtmp-5"));
    EXPECT_TRUE(std::filesystem::exists(dir.Path() + ".Other.ini.mvtmp-0"));
}

TEST_F(IniParamTest, FileIsOwnerOnly)
{
    dir.Write("Morva.ini", "A=1\r\n");
    ::chmod((dir.Path() + "Morva.ini").c_str(), 0644);
    auto p = LoadFile();
    // The mode was set to 0644 beforehand, so 0600 can only come from the save, which must narrow
    // the rights of an existing file as well.
    ASSERT_TRUE(p->Save());
    p->FileName.clear();
    // The struct keyword is needed because a function of the same name hides the type.
    struct stat st {};
    ASSERT_EQ(::stat((dir.Path() + "Morva.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IniParamTest, DestructorWritesOnlyAfterLoad)
{
    {
        auto p = Make();
        p->Cache = true;
        // Without Load there is no file name, so Save returns false and the destructor writes
        // nothing, although a field was set.
        EXPECT_FALSE(p->Save());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "Morva.ini"));
    {
        auto p = Make();
        p->Load(Path());
        p->ListStyle = 2;
    }
    EXPECT_EQ(Line("LISTSTYLE"), "2");
}

TEST_F(IniParamTest, FailedWriteKeepsTheOldFile)
{
    // The file is 109 bytes long, and the 500-character agent makes the new text longer still, so
    // the 64-byte limit set below is certain to cut the write short.
    std::string old = "A=1\r\nB=" + std::string(100, 'x') + "\r\n";
    dir.Write("Morva.ini", old);
    auto p = LoadFile();
    p->UserAgent = std::string(500, 'y');
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Going past the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with an error that Save can handle.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    // Only the soft limit is lowered. An unprivileged process may raise that again up to the hard
    // limit, but could not restore a lowered hard limit.
    tiny.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // The result is kept and checked later, after limit and handler are restored, because the
    // limit applies to the whole test process, including any output it writes to a file.
    bool ok = p->Save();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    p->FileName.clear();
    EXPECT_FALSE(ok);
    EXPECT_EQ(File(), old);
}

TEST_F(IniParamTest, ReadOnlyFolderKeepsTheOldFile)
{
    const std::string old = "A=1\r\n";
    dir.Write("Morva.ini", old);
    auto p = LoadFile();
    // Starts as true so that only a save that really returned false can pass the check below.
    bool ok = true;
    {
        ReadOnlyFolder ro(dir.Path());
        if (!ro.Ok()) GTEST_SKIP() << "cannot make a folder read-only here";
        ok = p->Save();
    }
    p->FileName.clear();
    EXPECT_FALSE(ok);
    EXPECT_EQ(File(), old);
}

TEST(InitFileTest, ReadAndWriteByName)
{
    TempDir dir;
    // LF, CR and CR LF each end a line, and the last line end adds no empty line, which gives four
    // lines.
    dir.Write("x.ini", "a=1\nB=two\rc=\r\nd=x=y\r\n");
    TInitFile f(dir.Sjis("x.ini"));
    EXPECT_FALSE(f.Modified);
    EXPECT_EQ(f.Count(), 4);
    EXPECT_EQ(f.ReadString("b", "def"), "two");
    // A key that is present with an empty value gives the empty text; the default is only for a
    // missing key.
    EXPECT_EQ(f.ReadString("C", "def"), "");
    EXPECT_EQ(f.ReadString("D", ""), "x=y");
    EXPECT_EQ(f.ReadString("missing", "def"), "def");
    EXPECT_EQ(f.ReadInteger("A", 5), 1);
    // "two" is not a number, so ReadInteger falls back to the default. ReadBool differs: below,
    // the same text gives false although the default is true.
    EXPECT_EQ(f.ReadInteger("B", 5), 5);
    EXPECT_EQ(f.ReadInteger("missing", 5), 5);
    EXPECT_TRUE(f.ReadBool("a", false));
    EXPECT_FALSE(f.ReadBool("b", true));
    EXPECT_TRUE(f.ReadBool("missing", true));
    // Writing an empty string removes the line, so the key then counts as missing.
    f.WriteString("b", "");
    EXPECT_EQ(f.IndexOfName("B"), -1);
    EXPECT_TRUE(f.Modified);
    f.WriteInteger("NEW", -7);
    f.WriteBool("A", false);
    // A new key goes to the end, while an existing one is replaced in place and takes the spelling
    // passed in: a=1 becomes A=0 at position 0.
    EXPECT_EQ(f.Get(f.Count() - 1), "NEW=-7");
    EXPECT_EQ(f.Get(0), "A=0");
    TWindowInfo w{{1, 2, 3, 4}, TWindowState::Minimized};
    f.WriteWindowInfo("W", w);
    EXPECT_EQ(f.ReadWindowInfo("w", {}), w);
    EXPECT_EQ(f.ReadString("W", ""), "1,1,2,3,4");
}

TEST(WindowInfoTest, ApplyKeepsTheWindowOnTheScreen)
{
    // The screen is 1024 by 768. A window past an edge is moved with its size kept: 900 to 1300 is
    // 400 wide, so it becomes 624 to 1024. One larger than the screen is cut to it, and a height
    // of 0 becomes 768 / 3 = 256. In the last case the width is 4294967294, which does not fit in
    // 32 signed bits, so the calculation needs a wider type.
    struct Case { TWindowInfo stored; TRect want; };
    const TRect form{5, 5, 105, 105};
    const Case cases[] = {
        {{{10, 20, 810, 620}, TWindowState::Normal}, {10, 20, 810, 620}},
        {{{10, 20, 810, 620}, TWindowState::Maximized}, form},   // bounds untouched
        {{{300, 20, 300, 620}, TWindowState::Normal}, form},     // Left not less than Right
        {{{-50, -10, 350, 290}, TWindowState::Normal}, {0, 0, 400, 300}},
        {{{0, 0, 600, 0}, TWindowState::Normal}, {0, 0, 600, 256}},       // no height: a third
        {{{900, 600, 1300, 900}, TWindowState::Normal}, {624, 468, 1024, 768}},
        {{{0, 0, 2000, 1000}, TWindowState::Normal}, {0, 0, 1024, 768}},
        {{{-2147483647, 0, 2147483647, 100}, TWindowState::Normal}, {0, 0, 1024, 100}},
    };
    for (const Case& c : cases) {
        TInitParam p;
        p.WindowInfo = c.stored;
        TWindowInfo got = p.ApplyWindowInfo(form, 1024, 768);
        // The stored state is returned even when the stored bounds are not used.
        EXPECT_EQ(got.State, c.stored.State);
        EXPECT_EQ(got.Bounds, c.want) << c.stored.Bounds.Left << "," << c.stored.Bounds.Top;
    }
}

TEST(WindowInfoTest, StoreKeepsNormalBoundsOfAMaximizedWindow)
{
    TInitParam p;
    p.StoreWindowInfo(TWindowState::Normal, {1, 2, 3, 4});
    // The full-screen bounds are ignored and only the state changes, so the window can later
    // return to its normal size. Minimized, by contrast, does replace the stored bounds.
    p.StoreWindowInfo(TWindowState::Maximized, {0, 0, 1920, 1080});
    EXPECT_EQ(p.WindowInfo, (TWindowInfo{{1, 2, 3, 4}, TWindowState::Maximized}));
    p.StoreWindowInfo(TWindowState::Minimized, {7, 7, 9, 9});
    EXPECT_EQ(p.WindowInfo, (TWindowInfo{{7, 7, 9, 9}, TWindowState::Minimized}));
}

} // namespace

namespace {

// The settings file shipped beside the program holds the access codes.
TEST_F(IniParamTest, ShippedSettingsHoldTheAccessCodes)
{
    // Binary mode keeps the CR LF line ends exactly as they are in the file.
    std::ifstream in(std::string(MORVA_RESOURCES) + "/morva5.ini", std::ios::binary);
    ASSERT_TRUE(in) << "resources/morva5.ini";
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The shipped text has to end with a line break, or the first added line would run into its
    // last one. It also must not name these two keys itself, since the first line of a key counts.
    auto p = LoadFile(shipped + "SORBEL2=Yq4Tn8Wc2Hs6Pk0Dv3\r\nDEBUGMENU=Gm5Rz9Bx1Lf7Nj2V\r\n");
    EXPECT_TRUE(p->Sorbel2);
    EXPECT_TRUE(p->DebugMenu);
    p->FileName.clear();
}

} // namespace

// A hand-edited file that names a key twice: the first line is the one read, and it
// stays the one read after any number of saves, although the saved file is sorted.
TEST_F(IniParamTest, AKeyNamedTwiceKeepsTheValueReadFirst)
{
    // In each row the second value would sort ahead of the first. If a save kept both lines, the
    // next load would read the wrong one, so saving has to drop the later duplicates.
    const struct {
        const char* file;
        std::string TInitParam::*field;
        const char* value;
    } cases[] = {
        {"OPENDIR=/home/u/\r\nOPENDIR=\r\n", &TInitParam::OpenDir, "/home/u/"},
        {"USERAGENT=Zeta/1\r\nuseragent=Alpha/1\r\n", &TInitParam::UserAgent, "Zeta/1"},
        {"LASTNODE=b\r\nX=1\r\nLASTNODE=a\r\n", &TInitParam::LastNode, "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Written once, outside the rounds: each LoadFile() below reads what the round before it
        // saved.
        dir.Write("Morva.ini", c.file);
        for (int round = 0; round < 3; ++round) {
            auto p = LoadFile();
            EXPECT_EQ((*p).*c.field, c.value) << round;
            ASSERT_TRUE(p->Save());
        }
        TStringList lines;
        lines.SetText(File());
        const std::string key = std::string(c.file).substr(0, std::string(c.file).find('='));
        // Counted without regard to case, so a leftover useragent= line would be found as well as
        // USERAGENT=.
        EXPECT_EQ(std::count_if(lines.Items().begin(), lines.Items().end(),
                                [&](const std::string& l) { return platform::SameText(l.substr(0, key.size() + 1), key + "="); }),
                  1);
    }
}
