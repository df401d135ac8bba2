// URL database: the sort by node ranks and the plain field split of the reader, each
// against the straightforward procedure it stands for, over random lists and records.
#include "app/DataList.h"

#include "common/StrCsv.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <unicode/ucol.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

using platform::SJ;

namespace {

// The sort as it was written first: collation keys of Name ":" URL for every item,
// unless one look at each pair finds the list in order already.
std::u16string CollationText(const TDataInfo& it)
{
    return platform::SjisToUtf16(it.Name) + u":" + platform::SjisToUtf16(it.URL);
}

int CompareTextBytes(const TDataInfo& a, const TDataInfo& b) { return (a.Name + ":" + a.URL).compare(b.Name + ":" + b.URL); }

bool InSortOrder(const std::vector<TDataInfo>& items)
{
    UCollator* c = platform::LocaleCollator();
    for (size_t i = 1; i < items.size(); ++i) {
        const TDataInfo& before = items[i - 1];
        const TDataInfo& it = items[i];
        if (before.NodeId != it.NodeId) {
            if (before.NodeId > it.NodeId) return false;
            continue;
        }
        const std::u16string a = CollationText(before), b = CollationText(it);
        const UCollationResult r = ucol_strcoll(c, reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                                                reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()));
        if (r == UCOL_GREATER) return false;
        if (r == UCOL_EQUAL) {
            const int bytes = CompareTextBytes(before, it);
            if (bytes > 0 || (bytes == 0 && std::trunc(before.Date) > std::trunc(it.Date))) return false;
        }
    }
    return true;
}

std::vector<TDataInfo> ReferenceSort(std::vector<TDataInfo> items)
{
    if (InSortOrder(items)) return items;
    struct Key {
        int32_t node;
        std::string key;
        double day;
        uint32_t index;
    };
    UCollator* c = platform::LocaleCollator();
    std::vector<Key> keys;
    for (uint32_t i = 0; i < items.size(); ++i) {
        const std::u16string text = CollationText(items[i]);
        std::vector<uint8_t> buf(text.size() * 8 + 64);
        const int32_t need = ucol_getSortKey(c, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                                             buf.data(), static_cast<int32_t>(buf.size()));
        EXPECT_LE(need, static_cast<int32_t>(buf.size()));
        keys.push_back({items[i].NodeId, std::string(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(need - 1)),
                        std::trunc(items[i].Date), i});
    }
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.node != b.node) return a.node < b.node;
        if (int r = a.key.compare(b.key)) return r < 0;
        if (int r = CompareTextBytes(items[a.index], items[b.index])) return r < 0;
        return a.day < b.day;
    });
    std::vector<TDataInfo> sorted;
    for (const Key& k : keys) sorted.push_back(items[k.index]);
    return sorted;
}

std::vector<TDataInfo> Items(const TDataList& db)
{
    std::vector<TDataInfo> items;
    for (int i = 0; i < db.Count(); ++i) items.push_back(db.Item(i));
    return items;
}

// Names and URLs from few pieces, so that many items tie: case and width twins, one
// character in two codes (87 54 and FA 4A), kana, a lone lead byte.
std::string RandomText(std::mt19937& rng, size_t pieces)
{
    static const std::vector<std::string> parts = {"a", "A", "b", "1", "10", " ", "-", SJ("あ"), SJ("ア"), SJ("ｱ"), SJ("Ａ"),
                                                   SJ("ａ"), SJ("駅"), SJ("表"), "\x87\x54", "\xFA\x4A", "\x81", ":"};
    std::string s;
    const size_t n = rng() % (pieces + 1);
    for (size_t k = 0; k < n; ++k) s += parts[rng() % parts.size()];
    return s;
}

TDataInfo RandomItem(std::mt19937& rng, int nodes, int32_t tag)
{
    TDataInfo it;
    it.NodeId = 256 + static_cast<int32_t>(rng() % static_cast<unsigned>(nodes));
    it.Name = RandomText(rng, 2);
    it.URL = RandomText(rng, 1);
    it.Kind = rng() % 4 ? 1 : 0;
    it.Date = 37987 + static_cast<double>(rng() % 3) + (rng() % 2 ? 0.5 : 0);
    it.Param = rng() % 5 ? tag : 0; // tells items that tie apart; 0 lets the duplicate rules act
    it.ImageIndex = tag;
    return it;
}

TEST(DataListOrderTest, SortPutsEveryItemWhereTheKeySortDoesTiesIncluded)
{
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        TDataList db;
        const int nodes = 1 + static_cast<int>(rng() % 5);
        const int count = static_cast<int>(rng() % 400) + (seed % 10 == 0 ? 3000 : 0);
        for (int i = 0; i < count; ++i) db.AddItem(RandomItem(rng, nodes, i + 1));
        // Lists in random order, in order, and in order with items added behind.
        for (int round = 0; round < 3; ++round) {
            const std::vector<TDataInfo> expected = ReferenceSort(Items(db));
            ASSERT_TRUE(db.SortItems());
            ASSERT_EQ(Items(db), expected) << "seed " << seed << ", round " << round;
            for (int i = 0; i < round * 20; ++i) db.AddItem(RandomItem(rng, nodes, count + round * 100 + i + 1));
        }
        // Each node's items in order, ties among them, the nodes interleaved.
        ASSERT_TRUE(db.SortItems());
        std::vector<std::vector<TDataInfo>> byNode(static_cast<size_t>(nodes));
        for (const TDataInfo& it : Items(db)) byNode[static_cast<size_t>(it.NodeId - 256)].push_back(it);
        TDataList mixed;
        for (size_t k = 0; k < static_cast<size_t>(db.Count()); ++k)
            for (const auto& row : byNode)
                if (k < row.size()) mixed.AddItem(row[k]);
        ASSERT_EQ(mixed.Count(), db.Count());
        const std::vector<TDataInfo> expected = ReferenceSort(Items(mixed));
        ASSERT_TRUE(mixed.SortItems());
        ASSERT_EQ(Items(mixed), expected) << "seed " << seed << ", nodes interleaved";
    }
}

// The duplicate rules by a scan of the whole list: an item of Param 0 replaces the first
// item of its node with Param 0 and an equal URL (ignoring case); a kind-0 item adds
// " (index)" of the first other kind-0 item of its node with its name until none has it.
void ReferenceAdd(std::vector<TDataInfo>& items, TDataInfo add)
{
    size_t replace = items.size();
    if (add.Param == 0) {
        for (size_t k = 0; k < items.size() && replace == items.size(); ++k)
            if (items[k].NodeId == add.NodeId && items[k].Param == 0 && platform::SameText(items[k].URL, add.URL)) replace = k;
    }
    for (bool clash = add.Kind == 0; clash;) {
        clash = false;
        for (size_t k = 0; k < items.size(); ++k) {
            const TDataInfo& v = items[k];
            if (k == replace || v.Kind != 0 || v.NodeId != add.NodeId || !platform::SameText(v.Name, add.Name)) continue;
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, " (%zX)", k);
            add.Name += suffix;
            clash = true;
            break;
        }
    }
    if (replace < items.size()) items[replace] = std::move(add);
    else items.push_back(std::move(add));
}

TEST(DataListOrderTest, DuplicateRulesActAsAScanOfTheWholeListWould)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        TDataList db;
        std::vector<TDataInfo> expected;
        const int count = static_cast<int>(rng() % 600);
        for (int i = 0; i < count; ++i) {
            TDataInfo it = RandomItem(rng, 2, i + 1);
            it.Param = rng() % 3 ? 0 : i + 1; // long chains of one URL with and without Param
            ReferenceAdd(expected, it);
            db.AddItem(it);
            if (rng() % 50 == 0) {
                ASSERT_TRUE(db.SortItems()); // the index is rebuilt from the sorted list
                expected = Items(db);
            }
        }
        ASSERT_EQ(Items(db), expected) << "seed " << seed;
    }
}

// Records near what the writer writes: fields of the item line, now and then quoted,
// with doubled quotes, blanks, NUL, line breaks, stray lead bytes and extra commas.
std::string RandomRecord(std::mt19937& rng)
{
    static const std::vector<std::string> parts = {"D:", "256", "0", "1", ",", ",", ",", "\"", "\"\"", " ", "\t", "\r\n",
                                                   std::string(1, '\0'), "a", SJ("表"), SJ("ソ"), "\x82", "\x82\"",
                                                   "\x82,", "2004/01/01", "http://x.invalid/a b", ":"};
    std::string s;
    const size_t n = rng() % 24;
    for (size_t k = 0; k < n; ++k) s += parts[rng() % parts.size()];
    return s;
}

TEST(DataListOrderTest, PlainSplitGivesTheFieldsOfTheRepairingSplit)
{
    std::mt19937 rng(5);
    size_t plain = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        if (i % 2) {
            text = RandomRecord(rng);
        } else {
            // A line as the writer writes it, from random fields.
            TDataInfo it = RandomItem(rng, 3, i);
            it.Name += RandomRecord(rng);
            it.ParamText = rng() % 3 ? std::string() : RandomRecord(rng);
            text = DataInfoToLine(it);
        }
        std::array<std::string_view, datadefs::kItemFields> fields;
        size_t count = 0;
        if (!SplitPlainFields(text, fields, count)) continue;
        ++plain;
        TStringCSV csv;
        ASSERT_EQ(csv.SetCommaTextRepaired(text), 0u) << text;
        ASSERT_EQ(count, static_cast<size_t>(csv.Count())) << text;
        for (size_t k = 0; k < count; ++k) ASSERT_EQ(fields[k], csv.Get(static_cast<int>(k))) << text;
    }
    EXPECT_GT(plain, 25000u); // lines the writer writes take the plain split, unless a quote is doubled or a NUL bare
}

} // namespace
