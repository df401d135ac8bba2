// List built-ins: building lists, walking them with EXPN as a FOREACH loop does,
// and the builders that must always make progress.
#include "ExecAsm.h"
#include "ExecValues.h"

#include "platform/Text.h"
#include "support/FakeUI.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace execasm;
using platform::SJ;

namespace {

// Builds a list with one LIST instruction, then walks it: each element's A and
// name (system variable 3) joined as "value=name;". Returns the count in A.
struct Walk {
    // Read from A right after the build, before the first EXPN overwrites that register.
    int32_t count = 0;
    bool linked = false; // LNK right after the build
    std::string elements;
};

// The builder's inputs are laid out by hand: a goes to register A, b to B, ix to IX, and operand
// to slot 10, which the LIST instruction addresses. When given is passed, the run happens on the
// caller's machine, so the caller can add templates beforehand and read slots and nodes
// afterwards.
Walk BuildAndWalk(TListOp op, const std::string& a, const std::string& b, int32_t ix, const std::string& operand,
                  Asm* given = nullptr)
{
    Asm local;
    Asm& t = given ? *given : local;
    t.m.PrepareRun();
    t.m.A = V(a);
    t.m.B = V(b);
    t.m.IX = ix;
    t.m.Slot(10) = V(operand);
    t.op(TOpCode::LIST, Sub(op), Abs(), 10);
    t.finish();
    t.m.Execute();
    Walk w;
    // Both readings must come before the walk, since each EXPN replaces A and moves the link on
    // until none is left.
    w.count = t.m.A.I;
    w.linked = t.m.Link() != nullptr;
    // A list that never ended would hang the test. The guard stops after 1000 steps, and the
    // overlong elements text then fails the comparison instead.
    for (int guard = 0; t.m.Link() && guard < 1000; ++guard) {
        Asm step; // one EXPN on the same machine, run by hand
        (void)step;
        // New code lands behind what is already there, so its index is the current instruction
        // count. Starting PC at that index runs just the EXPN and its HALT, not the build again.
        const int at = t.m.InstructionCount();
        t.m.Emit(TOpCode::LIST, Sub(TListOp::EXPN), 0, 0, 0);
        t.m.EmitOp(TOpCode::HALT);
        t.m.PC = at;
        // The Execute before this one ran to its end, so the state has to go back to rsRun before
        // the machine will run again.
        t.m.RunState = TRunState::rsRun;
        t.m.Execute();
        w.elements += Show(t.m.A) + "=" + t.m.Slot(3).S.str() + ";";
    }
    return w;
}

// Each row runs on a fresh machine, so no slot or list of one row can reach the next.
TEST(ExecList, Builders)
{
    // What a holds depends on the op: the separator for SPLT, the text itself for LINE and CSV,
    // the opening mark for WRPS, a filter for the link ops. An ix of 1 asks SPLT and LINE to trim.
    struct Row {
        TListOp op;
        std::string a, b;
        int32_t ix;
        std::string operand;
        int32_t wantCount;
        std::string wantElements;
    };
    // SPLT numbers pieces from 1, LINE and CSV from 0. A separator at the end adds no empty piece,
    // so "a,b," gives 2, while CSV keeps an empty field in the middle. With IX 1 each SPLT piece
    // but the last is trimmed: " a , b " gives "a" and " b ". The second Shift-JIS byte of 表 is
    // 0x5C, a backslash, so splitting at a backslash must step by whole characters. LNKS filters
    // by address and LNK2 by link text; relative addresses are joined to the base in B.
    const Row rows[] = {
        {TListOp::SPLT, "s:,", "s:a,b,c", 0, "s:ignored", 3, "s:a=1;s:b=2;s:c=3;"},
        {TListOp::SPLT, "s:,", "s:a,b,", 0, "", 2, "s:a=1;s:b=2;"},
        {TListOp::SPLT, "s:;", "s:abc", 0, "", 1, "s:abc=1;"},
        {TListOp::SPLT, "s:,", "s: a , b ", 1, "", 2, "s:a=1;s: b =2;"},
        {TListOp::SPLT, "s:", "s:abc", 0, "", 1, "s:abc=1;"},
        {TListOp::SPLT, "s:", "s:", 0, "", 0, ""},
        {TListOp::SPLT, "s:;", "s:x;y", 0, "s:p;q;r", 2, "s:x=1;s:y=2;"},
        {TListOp::SPLT, "s:\\", "s:" + SJ("表") + "\\b", 0, "", 2, "s:" + SJ("表") + "=1;s:b=2;"},
        {TListOp::LINE, "s:a\r\nb\nc", "", 0, "", 3, "s:a=0;s:b=1;s:c=2;"},
        {TListOp::LINE, "s: a \r\n", "", 1, "", 1, "s:a=0;"},
        {TListOp::CSV, "s:a,\"b c\",,d", "", 0, "", 4, "s:a=0;s:b c=1;s:=2;s:d=3;"},
        {TListOp::CSV, "s:", "", 0, "", 0, ""},
        {TListOp::WRPS, "s:<b>", "s:</b>", 0, "s:<b>1</b>x<b>2</b><b>3", 3, "s:<b>1</b>=1;s:<b>2</b>=2;s:<b>3=3;"},
        {TListOp::WRPS, "s:\\d-", "s:\\d-", 0, "s:abc", 0, ""}, // empty spans move on
        {TListOp::WRPS, "s:[x]-", "s:[c]", 0, "s:abcabc", 2, "s:abc=1;s:abc=2;"},
        {TListOp::TPIC, "s:x", "", 0, "s:page", 0, ""},
        {TListOp::RECD, "s:x", "", 0, "s:page", 0, ""},
        {TListOp::LNKS, "s:", "s:http://h/d/", 0,
         "s:<a href=\"a.html\">A</a><a href=\"http://x/b\">B</a>", 2, "s:http://h/d/a.html=A;s:http://x/b=B;"},
        {TListOp::LNKS, "s:x/", "s:http://h/d/", 0,
         "s:<a href=\"a.html\">A</a><a href=\"http://x/b\">B</a>", 1, "s:http://x/b=B;"},
        {TListOp::LNK2, "s:A", "s:http://h/d/", 0,
         "s:<a href=\"a.html\">A</a><a href=\"http://x/b\">B</a>", 1, "s:http://h/d/a.html=A;"},
        {TListOp::IMG, "s:", "s:http://h/", 0, "s:<img src=\"p.gif\" alt=\"P\"><IMG SRC=q.png>", 2,
         "s:http://h/p.gif=P;s:http://h/q.png=;"},
    };
    for (const Row& r : rows) {
        const Walk w = BuildAndWalk(r.op, r.a, r.b, r.ix, r.operand);
        // All rows share the same three checks, so the message has to tell which row failed.
        const std::string name = std::string(SubOpName(TOpCode::LIST, Sub(r.op))) + " " + r.a + " " + r.b;
        EXPECT_EQ(w.count, r.wantCount) << name;
        // A builder that finds nothing must leave no link, or the loop would step into an empty
        // list.
        EXPECT_EQ(w.linked, r.wantCount > 0) << name;
        EXPECT_EQ(w.elements, r.wantElements) << name;
    }
}

TEST(ExecList, RecordSplitByTemplate)
{
    Asm t(16);
    // Stored as ROW and asked for below as "row": the lookup does not depend on case.
    TListNode* tpl = t.m.Symbols().NewTemplate("ROW");
    // Each field runs up to its closing text, so TIME ends at the comma and DEST at "</tr>". The
    // last field has address -1, and so no slot of its own, but it still counts as an item of the
    // record.
    tpl->Items = {
        {TItemKind::Delimiter, 0, -1, "", "<tr>"},
        {TItemKind::Field, 0, 12, "TIME", ","},
        {TItemKind::Field, 1, 13, "DEST", "</tr>"},
        {TItemKind::Field, 0, -1, "", ";"},
    };
    tpl->Count = 4;
    // The first record takes 6:05, Kyoto and the "a" before the semicolon. The second has no
    // semicolon after "</tr>" and must still count as a record, which makes 2.
    const Walk w = BuildAndWalk(TListOp::ARAY, "s:row", "", 0, "s:<tr> 6:05 ,Kyoto</tr>a;<tr>7:10,Nara</tr>", &t);
    EXPECT_EQ(w.count, 2);
    // EXPN of a record writes its fields' variables and gives the item count - 1.
    EXPECT_EQ(w.elements, "i:2=;i:2=;");
    // Each EXPN writes the same slots, so after the walk they hold the fields of the last record.
    EXPECT_EQ(t.m.Slot(12).S, "7:10");
    EXPECT_EQ(t.m.Slot(13).S, "Nara");

    Asm u(16);
    // An unknown template name is not an error: the count is 0, and no node may be left behind.
    const Walk none = BuildAndWalk(TListOp::ARAY, "s:nosuch", "", 0, "s:text", &u);
    EXPECT_EQ(none.count, 0);
    EXPECT_FALSE(none.linked);
    EXPECT_EQ(u.m.Nodes().Count(), 0);

    // A template that consumes nothing ends instead of looping.
    Asm e(16);
    TListNode* empty = e.m.Symbols().NewTemplate("E");
    // The field closes at "^", which "abc" does not contain. Whether the text counts as one record
    // or none is left open; what matters is that the build returns.
    empty->Items = {{TItemKind::Field, 1, 12, "X", "^"}};
    const Walk stuck = BuildAndWalk(TListOp::ARAY, "s:e", "", 0, "s:abc", &e);
    EXPECT_LE(stuck.count, 1);
}

TEST(ExecList, RemoveFreesByOwnerAndStaleLinksReadAsNone)
{
    Asm t;
    t.loadA(",");
    t.loadB("a,b");
    // REMV names its list by build + 1, the index just after the builder, which ties a list to the
    // instruction that made it.
    const int build = t.op(TOpCode::LIST, Sub(TListOp::SPLT));
    t.op(TOpCode::LIST, Sub(TListOp::REMV), 0, build + 1);
    // C takes the condition before EXPN runs, so it shows the state REMV left: -1, with no list
    // linked. The EXPN that follows has nothing to step through and must leave the link null.
    t.op(TOpCode::LDZ, uint8_t(TCondCode::FRZ), Reg(TRegister::C));
    t.op(TOpCode::LIST, Sub(TListOp::EXPN));
    t.run();
    EXPECT_EQ(t.m.Nodes().Count(), 0);
    EXPECT_EQ(t.m.C.I, -1);
    EXPECT_EQ(t.m.Link(), nullptr);
}

TEST(ExecList, FormFieldsAndSystemVariables)
{
    const std::string page =
        "s:<form action=\"go.cgi\" method=\"post\"><input type=hidden name=k value=v>"
        "<input type=text name=q value=\"x y\"></form>";
    Asm t;
    // A names the wanted fields, separated by a bar. The hidden field k is counted like the
    // visible q.
    const Walk w = BuildAndWalk(TListOp::FORM, "s:k|q", "s:http://h/d/", 0, page, &t);
    EXPECT_EQ(w.count, 2);
    // The form's action comes out joined to the base address, and slot 8 is 1 for this post form.
    EXPECT_EQ(t.m.Slot(5).S, "http://h/d/go.cgi");
    EXPECT_EQ(t.m.Slot(8).I, 1);
    // Searched for rather than compared, since slot 7 may hold more than this one pair.
    EXPECT_NE(t.m.Slot(7).S.str().find("k=v"), std::string::npos) << t.m.Slot(7).S;
}

TEST(ExecList, FileListOverATreeWithALinkLoop)
{
    testsupport::TempDir dir;
    dir.Write("a.pss", "1");
    std::filesystem::create_directories(dir.Path() + "sub");
    dir.Write("sub/b.pss", "2");
    dir.Write("sub/c.txt", "3");
    // The link points back to the root, so a walk that followed it would meet a.pss again under
    // sub/loop, and again below that.
    std::filesystem::create_directory_symlink(dir.Path(), dir.Path() + "sub/loop");
    Asm t;
    // IX 0 lists the top directory alone, so just a.pss is found. The pattern is in capitals to
    // show that case does not matter.
    const Walk flat = BuildAndWalk(TListOp::FLST, "s:*.PSS", "s:" + dir.Sjis(), 0, "", &t);
    EXPECT_EQ(flat.count, 1);
    Asm u;
    // IX 1 goes into subdirectories: a.pss and sub/b.pss make 2. Following the link would give
    // more, and c.txt does not match.
    const Walk deep = BuildAndWalk(TListOp::FLST, "s:*.PSS", "s:" + dir.Sjis(), 1, "", &u);
    EXPECT_EQ(deep.count, 2) << deep.elements;
}

} // namespace

namespace {

// A Shift-JIS page with trail bytes 0x5C in link texts and URLs, full-width
// letters, images, frames, a form and a META refresh; and two CSV lines.
TEST(ExecListFixtures, PageAndCsvLines)
{
    const std::string page = "s:" + testsupport::ReadFixture("vm/page.html");
    const std::string base = "s:http://h/d/";
    // Three kinds of address are covered: relative to the page's directory, relative to the host's
    // root, and absolute, which must come through without the base.
    const Walk links = BuildAndWalk(TListOp::LNKS, "s:", base, 0, page);
    EXPECT_EQ(links.elements, "s:http://h/d/eki/" + SJ("表示") + ".html=" + SJ("表示ソ駅") + ";s:http://h/" +
                                  SJ("ＡＢＣ") + ".html=" + SJ("ＡＢＣ線") + ";s:http://other.example/x=" + SJ("外部") +
                                  ";");
    // The second byte of ソ is 0x5C too, so this search also shows that a filter matches it as a
    // character.
    const Walk byText = BuildAndWalk(TListOp::LNK2, "s:" + SJ("ソ"), base, 0, page);
    EXPECT_EQ(byText.count, 1);
    const Walk images = BuildAndWalk(TListOp::IMG, "s:", base, 0, page);
    EXPECT_EQ(images.elements, "s:http://h/d/img/map.gif=" + SJ("路線図") + ";s:http://h/d/logo.png=" + SJ("外部") + ";");
    Asm form;
    const Walk fields = BuildAndWalk(TListOp::FORM, "s:line|q", base, 0, page, &form);
    EXPECT_EQ(fields.elements, "s:" + SJ("表") + "=line;s:" + SJ("ソ") + "=q;");
    EXPECT_EQ(form.m.Slot(5).S, "http://h/d/search.cgi");
    EXPECT_EQ(form.m.Slot(8).I, 2);

    const std::string csv = testsupport::ReadFixture("vm/lines.csv");
    const Walk lines = BuildAndWalk(TListOp::LINE, "s:" + csv, "", 0, "");
    EXPECT_EQ(lines.count, 2);
    // CSV is given one line at a time: the first ends before the carriage return, the second
    // starts after the line feed.
    const Walk first = BuildAndWalk(TListOp::CSV, "s:" + csv.substr(0, csv.find('\r')), "", 0, "");
    // The field "a,b" stays whole, so a comma inside a quoted field does not split it.
    EXPECT_EQ(first.elements, "s:" + SJ("表") + "=0;s:" + SJ("ソ") + "=1;s:a,b=2;s:" + SJ("ＡＢＣ") + "=3;");
    const Walk second = BuildAndWalk(TListOp::CSV, "s:" + csv.substr(csv.find('\n') + 1), "", 0, "");
    EXPECT_EQ(second.elements, "s:x=0;s:y=1;s:q\"uote=2;s:=3;s:z=4;");
}

// A run over: the small pieces a script kept (a global, the slots its locals
// left, A, the items of its lists) no longer hold the page they were cut from.
TEST(ExecListScript, KeptPiecesLetThePageGoWhenTheRunEnds)
{
    testsupport::FakeUI ui;
    TExecManager m;
    m.Source = SJ("SCRIPT t;\r\nVAR keep, all;\r\n"
                  "FUNCTION F(page): STRING;\r\nVAR p;\r\n{\r\n"
                  "  all := '';\r\n"
                  "  FOREACH p IN @SPLIT['|', page] DO { keep := p; all := all + p };\r\n"
                  "  result := keep;\r\n}\r\n{ }.");
    TCompiler compiler;
    ASSERT_TRUE(m.Compile(compiler));
    // The page is 5009 bytes long. Holding it in args keeps its buffer alive, so SharesWith can
    // still be asked after the run.
    const std::vector<TValue> args{StrValue(std::string(5000, 'x') + "|mid|tail")};
    m.PrepareRun();
    EXPECT_EQ(m.CallFunction("F", args), "tail");
    // The pieces are let go when the run ends, so the checks below mean something only in this
    // state.
    ASSERT_EQ(m.RunState, TRunState::rsEnded);
    const TSymRec* keep = m.Symbols().Find("KEEP");
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(m.Slot(keep->Address).S, "tail");
    // The page itself (the argument's slot) may stay; no piece of it does.
    const TRefText& page = args[0].S;
    // A piece is a text that shares the page's buffer but is under a quarter of its size, here
    // below 1252 bytes. The whole page is therefore not counted as one.
    auto piece = [&](const TRefText& t) { return t.size() < page.size() / 4 && t.SharesWith(page); };
    // Goes through the whole stack, not just the globals, because finished calls leave their old
    // values in the slots above.
    for (int64_t k = 0; k < m.StackSize(); ++k) EXPECT_FALSE(piece(m.Slot(k).S)) << "slot " << k;
    for (const TValue* r : {&m.A, &m.B, &m.C}) EXPECT_FALSE(piece(r->S));

    // Items of a list still held (records cut from the page) are let go the same way.
    PArrayNode node = m.Nodes().AddNode(&m);
    // Offset 5000 is the first bar, so 3 bytes from 5001 are "mid". The second item, 5000 bytes of
    // the page, is too large to be worth copying and must stay shared.
    node->AddItem("small", page.Slice(5001, 3));
    node->AddItem("large", page.Slice(0, 5000));
    m.KeepOwnCopies();
    EXPECT_EQ(node->Items[0].Value, "mid");
    EXPECT_FALSE(node->Items[0].Value.SharesWith(page));
    EXPECT_TRUE(node->Items[1].Value.SharesWith(page));
    // And a register left holding a piece.
    m.C.S = page.Slice(5001, 3);
    m.KeepOwnCopies();
    EXPECT_EQ(m.C.S, "mid");
    EXPECT_FALSE(m.C.S.SharesWith(page));
}

// The pieces of a list share the text they were cut from. Each reaches every
// family of text built-ins, is written to, is cut again and outlives its source,
// and gives what the same text held on its own gives.
TEST(ExecListScript, PiecesOfAListActAsTextsOfTheirOwn)
{
    testsupport::FakeUI ui;
    TExecManager m;
    // Fam runs one text through the built-ins and joins all results, so a single wrong one changes
    // the string. Built-ins that write to their argument get y, a copy of x; the x + 'z' at the
    // end shows that x itself was left alone.
    m.Source = SJ("SCRIPT t;\r\n"
                  "FUNCTION Fam(x): STRING;\r\nVAR r, a, b, y;\r\n{\r\n"
                  "  r := LENGTH(x) + ',' + TEXTPOS('b', x) + ',' + SUBSTR(x, 2, 3) + ',' + REPLACE(x, 'b', 'B', 1);\r\n"
                  "  r := r + ',' + UPPER(x) + LOWER(x) + '[' + TRIM(x) + ']' + STRCONV(1, x) + STRCONV(2, x);\r\n"
                  "  r := r + STRCONV(3, x) + STRCONV(6, x) + ',' + HASH(x) + ',' + ISDIGIT(x) + ISSJIS(x);\r\n"
                  "  r := r + ',' + REGEXPR('[0-9]+', x) + REGCOMP('b', x) + ',' + WRAPSTR(x, '<b>', '</b>');\r\n"
                  "  r := r + WRAPDELETE(x, '<b>', '</b>') + TEXTGREP('b', x) + TEXTLINE(x, 1) + LINECOUNT(x);\r\n"
                  "  r := r + ',' + STRLEFT(x, 2) + STRDELETE(x, 2) + TEXTSORT(x, 0) + FILEPATH(x, 0) + FILEPATH(x, 1);\r\n"
                  "  SPLIT(',', x, a, b);\r\n  r := r + ',' + a + '/' + b + CATSTR('-', x, x) + ENCODEURL(x, 1);\r\n"
                  "  r := r + CSVCOUNT(x) + FINDCSV(x, 'b') + STR2INT(x) + EXPANDSTR(x);\r\n"
                  "  IF x = 'tail' THEN r := r + '=';\r\n  IF x < 'm' THEN r := r + '<';\r\n"
                  "  y := x; STRIP(y); r := r + ',' + y;\r\n"
                  "  r := r + ',' + DELETE(x, 1, 2);\r\n"
                  "  y := x; SKIPTO('b', y); r := r + ',' + y;\r\n"
                  "  y := x; TAGUPPERCASE(1, y); r := r + ',' + y;\r\n"
                  "  FOREACH y IN @SPLIT['b', x] DO r := r + '(' + y + ')';\r\n"
                  "  result := r + ',' + x + 'z';\r\n}\r\n"
                  "FUNCTION F(page): STRING;\r\nVAR p, q, s;\r\n{\r\n"
                  "  FOREACH p IN @SPLIT['|', page] DO {\r\n"
                  "    s := s + Fam(p) + '#';\r\n"
                  "    q := SUBSTR(p, 1, 1);\r\n" // IX := 1: the pieces but the last are trimmed
                  "    FOREACH q IN @SPLIT['b', p] DO s := s + Fam(q) + '~';\r\n"
                  "    p := p + '!';\r\n    s := s + DELETE(p, 1, 1) + p + '#';\r\n"
                  "  };\r\n"
                  "  FOREACH p IN @SPLIT['|', page + '|last'] DO q := p;\r\n"
                  "  result := s + page + '#' + p + q;\r\n}\r\n{ }.");
    TCompiler compiler;
    ASSERT_TRUE(m.Compile(compiler));
    // Splitting at the bar gives six pieces, the fourth of them empty. They hold tags, double-byte
    // characters with a 0x5C trail byte, a hex number and line breaks, so each built-in has
    // something to act on.
    const std::string page = SJ(" ab12 <b>x</b>b|表示ソ\\b, c|0x1F||a\r\nb,c\r\nb<i>b</i>|tail");
    // Each piece given to Fam as a text of its own.
    auto fam = [&](const std::string& x) {
        m.PrepareRun();
        return m.CallFunction("Fam", {StrValue(x)});
    };
    // A plain model of SPLT for the expected text. Searching byte by byte is enough here, as
    // neither the bar nor "b" occurs as a trail byte in this page.
    auto split = [](const std::string& text, char at, bool trim) {
        std::vector<std::string> pieces;
        size_t p = 0;
        for (size_t f; (f = text.find(at, p)) != std::string::npos; p = f + 1) {
            size_t b = p, e = f;
            while (trim && b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
            while (trim && e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
            pieces.push_back(text.substr(b, e - b));
        }
        // The last piece is added untrimmed, and not at all when the text ends at a separator, as
        // SPLT does.
        if (p < text.size()) pieces.push_back(text.substr(p));
        return pieces;
    };
    std::string want;
    for (const std::string& p : split(page, '|', false)) {
        want += fam(p) + "#";
        for (const std::string& q : split(p, 'b', true)) want += fam(q) + "~";
        // Mirrors the step where p gets a "!" and DELETE returns it without its first character
        // while p stays whole: "tail" gives "ail!tail!#". For an empty piece DELETE removes the
        // "!" itself, leaving "!#".
        want += p.substr(p.empty() ? 0 : 1) + (p.empty() ? "" : "!") + p + "!#";
    }
    // The page must come out unchanged, and after the last loop both p and q still hold "last",
    // although the joined text they were cut from was a temporary.
    want += page + "#lastlast";
    m.PrepareRun();
    EXPECT_EQ(m.CallFunction("F", {StrValue(page)}), want);
    EXPECT_EQ(m.RunState, TRunState::rsEnded);
}

} // namespace
