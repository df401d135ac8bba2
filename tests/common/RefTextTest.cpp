// Shared texts: pieces of a buffer, what a change to one does to the others, and
// pieces that outlive the text they were cut from.
#include "common/RefText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

const std::string kPage = "<a href=\"/x/1\">one</a>|<a href=\"/x/2\">two</a>|tail";

TEST(RefTextSlice, PiecesShareTheBufferAndSeeTheirOwnBytes)
{
    const TRefText page(kPage);
    struct Case {
        size_t pos, count;
        std::string want;
    };
    const Case cases[] = {
        {0, 4, kPage.substr(0, 4)},
        {9, 4, "/x/1"},
        {kPage.size() - 4, 4, "tail"},  // at the buffer's end
        {kPage.size() - 4, 99, "tail"}, // no further than the end
        {3, 0, ""},
        {kPage.size(), 5, ""},
        {kPage.size() + 7, 5, ""},
    };
    for (const Case& c : cases) {
        const TRefText piece = page.Slice(c.pos, c.count);
        EXPECT_EQ(piece.view(), c.want) << c.pos;
        EXPECT_EQ(piece.size(), c.want.size()) << c.pos;
        EXPECT_EQ(piece.empty(), c.want.empty()) << c.pos;
        // An empty piece keeps nothing alive; any other is no copy.
        EXPECT_EQ(piece.HasBuffer(), !c.want.empty()) << c.pos;
        EXPECT_EQ(piece.SharesWith(page), !c.want.empty()) << c.pos;
        // Its string form is its own bytes and a NUL, whatever follows in the buffer.
        EXPECT_EQ(piece.str(), c.want) << c.pos;
        EXPECT_EQ(std::strlen(piece.c_str()), c.want.size()) << c.pos;
    }
    EXPECT_EQ(page.view(), kPage) << "taking the string form of pieces leaves the source as it was";
}

TEST(RefTextSlice, APieceOfAPieceCountsFromItsOwnStart)
{
    const TRefText page(kPage);
    const TRefText link = page.Slice(kPage.find("<a", 1), 22); // <a href="/x/2">two</a>
    ASSERT_EQ(link.view(), "<a href=\"/x/2\">two</a>");
    const TRefText url = link.Slice(9, 4);
    EXPECT_EQ(url.view(), "/x/2");
    EXPECT_TRUE(url.SharesWith(page));
    EXPECT_EQ(link.Slice(15, 50).view(), "two</a>") << "cut at the piece's end, not the buffer's";
    EXPECT_EQ(url.Slice(2, 2).Slice(1, 1).view(), "2");
    // Copies and moves keep where the piece starts.
    TRefText copy = url;
    EXPECT_EQ(copy.view(), "/x/2");
    TRefText assigned;
    assigned = link;
    EXPECT_EQ(assigned.view(), link.view());
    TRefText moved = std::move(copy);
    EXPECT_EQ(moved.view(), "/x/2");
    TRefText moveAssigned;
    moveAssigned = std::move(moved);
    EXPECT_EQ(moveAssigned.view(), "/x/2");
}

TEST(RefTextSlice, APieceOutlivesItsSource)
{
    std::vector<TRefText> pieces;
    {
        std::string roomy = kPage;
        roomy.reserve(4 * kPage.size()); // room to append in place
        TRefText page(std::move(roomy));
        for (size_t at = 0; at + 5 <= kPage.size(); at += 5) pieces.push_back(page.Slice(at, 5));
        page = "something else";
    }
    for (size_t k = 0; k < pieces.size(); ++k) EXPECT_EQ(pieces[k].view(), kPage.substr(k * 5, 5)) << k;
    // The last holder of a buffer with bytes before its own: its changes keep its bytes.
    TRefText last = pieces.back();
    const std::string want(pieces.back().view());
    pieces.clear();
    const char* const before = last.view().data();
    last += "!";
    EXPECT_EQ(last.view(), want + "!");
    EXPECT_NE(last.view().data(), before) << "a copy of its own: the bytes before it are let go";

    // A piece held alone: erasing from it and setting it see only its own bytes.
    struct Case {
        void (*write)(TRefText&);
        const char* want;
    };
    for (const Case& c : {Case{[](TRefText& t) { t.Erase(1, 2); }, "/2\">"}, Case{[](TRefText& t) { t.Set("set"); }, "set"},
                          Case{[](TRefText& t) { t.Set(t.view().substr(3)); }, "2\">"}}) {
        TRefText alone = TRefText(kPage).Slice(kPage.find("/x/2"), 6); // /x/2">
        c.write(alone);
        EXPECT_EQ(alone.view(), c.want);
        EXPECT_EQ(alone.str(), c.want);
    }
}

TEST(RefTextSlice, WritingToAPieceChangesNoOtherHolder)
{
    auto fresh = [] {
        std::string roomy = kPage;
        roomy.reserve(kPage.size() + 100); // an append in place would fit
        return TRefText(std::move(roomy));
    };
    const size_t tailAt = kPage.size() - 4;
    struct Case {
        const char* name;
        size_t pos, count;
        void (*write)(TRefText&);
        std::string want;
    };
    const Case cases[] = {
        {"append in the middle", 9, 4, [](TRefText& t) { t += "/y"; }, "/x/1/y"},
        {"append at the end", tailAt, 4, [](TRefText& t) { t += "!!"; }, "tail!!"},
        {"append itself", tailAt, 4, [](TRefText& t) { t += t.view(); }, "tailtail"},
        {"erase", 9, 4, [](TRefText& t) { t.Erase(1, 2); }, "/1"},
        {"erase at the end", tailAt, 4, [](TRefText& t) { t.Erase(2, 9); }, "ta"},
        {"set", 9, 4, [](TRefText& t) { t.Set("new"); }, "new"},
        {"set a part of itself", 9, 4, [](TRefText& t) { t.Set(t.view().substr(1, 2)); }, "x/"},
        {"assign", 9, 4, [](TRefText& t) { t = std::string_view("other"); }, "other"},
        {"clear", 9, 4, [](TRefText& t) { t.clear(); }, ""},
    };
    for (const Case& c : cases) {
        TRefText page = fresh();
        TRefText piece = page.Slice(c.pos, c.count);
        const TRefText sibling = page.Slice(c.pos, c.count);  // the same span
        const TRefText neighbour = page.Slice(c.pos - 2, c.count + 2); // ends where the piece ends
        const std::string siblingWas(sibling.view()), neighbourWas(neighbour.view());
        c.write(piece);
        EXPECT_EQ(piece.view(), c.want) << c.name;
        EXPECT_EQ(page.view(), kPage) << c.name;
        EXPECT_EQ(sibling.view(), siblingWas) << c.name;
        EXPECT_EQ(neighbour.view(), neighbourWas) << c.name;
        // The bytes behind the buffer's old end belong to the piece that wrote them:
        // a second holder of the old end appends its own.
        TRefText other = neighbour;
        other += "#";
        EXPECT_EQ(other.view(), neighbourWas + "#") << c.name;
        EXPECT_EQ(piece.view(), c.want) << c.name;
        EXPECT_EQ(page.view(), kPage) << c.name;
    }
    // A piece alone at the buffer's end, with bytes before it, appends into its own.
    TRefText page = fresh();
    TRefText tail = page.Slice(tailAt, 4);
    page.clear();
    tail += "s";
    EXPECT_EQ(tail.view(), "tails");
    EXPECT_EQ(tail.str(), "tails");
}

TEST(RefTextSlice, APartSharesOnlyALargeShareOfTheBuffer)
{
    const std::string text(400, 'a');
    const TRefText whole(text + "tail");
    struct Case {
        size_t pos, count, want;
        bool shares;
    };
    const Case cases[] = {
        {0, 404, 404, true},     // the whole text
        {4, 9999, 400, true},    // to the end
        {300, 101, 101, true},   // a quarter of the buffer
        {300, 100, 100, false},  // less: a copy of its own
        {400, 4, 4, false},      // at the end, short
        {400, 9999, 4, false},   // measured by what is there, not what was asked for
        {0, 0, 0, false},        // empty: no buffer at all
        {404, 5, 0, false},      // past the end
    };
    for (const Case& c : cases) {
        const TRefText part = whole.Part(c.pos, c.count);
        EXPECT_EQ(part.view(), std::string_view(text + "tail").substr(std::min<size_t>(c.pos, 404), c.want)) << c.pos;
        EXPECT_EQ(part.SharesWith(whole), c.shares) << c.pos << " " << c.count;
        EXPECT_EQ(part.HasBuffer(), c.want > 0) << c.pos;
        // Cut makes the text itself that part, from the whole text and from a copy of it.
        for (bool alone : {false, true}) {
            TRefText cut = alone ? TRefText(text + "tail") : whole;
            cut.Cut(c.pos, c.count);
            EXPECT_EQ(cut.view(), part.view()) << c.pos << " " << alone;
            EXPECT_EQ(cut.SharesWith(whole), c.shares && !alone) << c.pos << " " << alone;
            EXPECT_EQ(cut.HasBuffer(), c.want > 0) << c.pos << " " << alone;
        }
    }
    // A part of a piece is measured against the buffer, not the piece.
    const TRefText piece = whole.Slice(0, 200);
    EXPECT_TRUE(piece.Part(0, 101).SharesWith(whole));
    EXPECT_FALSE(piece.Part(0, 99).SharesWith(whole));
    EXPECT_EQ(piece.Part(150, 999).view(), std::string(50, 'a'));
    for (const auto& [pos, count, shares] : {std::tuple{0, 101, true}, {0, 99, false}, {150, 999, false}, {120, 80, false}}) {
        TRefText cut = piece;
        cut.Cut(pos, count);
        EXPECT_EQ(cut.view(), piece.view().substr(pos, count)) << pos << " " << count;
        EXPECT_EQ(cut.SharesWith(whole), shares) << pos << " " << count;
    }
    // A piece further in counts from its own start.
    TRefText tail = whole.Slice(250, 154);
    tail.Cut(50, 104);
    EXPECT_EQ(tail.view(), std::string(100, 'a') + "tail");
    EXPECT_TRUE(tail.SharesWith(whole));
}

// A small piece lets a large buffer go by copying its bytes; a large share and a
// whole text stay as they are.
TEST(RefTextSlice, ASmallPieceTakesACopyOfItsOwn)
{
    const TRefText page(std::string(4000, 'x') + "tail");
    struct Case {
        size_t pos, count;
        bool copies;
    };
    const Case cases[] = {
        {4000, 4, true},   // at the buffer's end
        {10, 999, true},   // just under a quarter
        {0, 1001, false},  // a quarter and more
        {0, 4004, false},  // the whole text
        {4004, 4, false},  // empty: no buffer
    };
    for (const Case& c : cases) {
        TRefText piece = page.Slice(c.pos, c.count);
        const std::string before(piece.view());
        EXPECT_EQ(piece.KeepOwnCopy(), c.copies) << c.pos;
        EXPECT_EQ(piece.view(), before) << c.pos;
        EXPECT_EQ(piece.SharesWith(page), !c.copies && piece.HasBuffer()) << c.pos;
        EXPECT_FALSE(piece.KeepOwnCopy()) << c.pos; // once is enough
    }
    EXPECT_EQ(page.view().substr(4000), "tail");
}

TEST(RefTextSlice, TextsMadeAfterOthersAreLetGoKeepTheirBytes)
{
    // Short texts come and go as a script's loop makes them: each keeps its own bytes
    // while the buffers let go are used again.
    std::vector<TRefText> kept;
    for (int i = 0; i < 200; ++i) {
        TRefText a(std::string_view("piece-" + std::to_string(i)));
        TRefText b = a;
        if (i % 3 == 0) kept.push_back(a);
        a = std::string_view("x");
        b.clear();
        TRefText c(std::string("long text number " + std::to_string(i) + std::string(40, 'y')));
        if (i % 5 == 0) kept.push_back(c);
    }
    size_t k = 0;
    for (int i = 0; i < 200; ++i) {
        if (i % 3 == 0) {
            EXPECT_EQ(kept[k++].view(), "piece-" + std::to_string(i)) << i;
        }
        if (i % 5 == 0) {
            EXPECT_EQ(kept[k++].view(), "long text number " + std::to_string(i) + std::string(40, 'y')) << i;
        }
    }
}

} // namespace
