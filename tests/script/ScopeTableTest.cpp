// The scope table of the whole code, which the listing reads, against the scope of
// each address found one at a time.
#include "CompileHelper.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace compiletest;

TEST(ScopeTable, EveryAddressHasTheScopeThatScopeAtFinds)
{
    for (const char* fixture : {"script/site_demo.pss", "debug/libs/dbg.pss"}) {
        auto r = CompileSjis(testsupport::ReadFixture(fixture));
        ASSERT_TRUE(r->ok) << fixture << " " << r->Message();
        TSymRec* before = r->syms.CurrentScope();
        // Two entries more than there are instructions, so addresses just past the end of the code
        // are compared as well.
        const std::vector<TSymRec*> table = r->syms.ScopeTable(r->code.Count() + 2);
        EXPECT_EQ(r->syms.CurrentScope(), before) << "the current scope is left as it was";
        ASSERT_EQ(table.size(), static_cast<size_t>(r->code.Count() + 2));
        int routines = 0;
        for (int a = 0; a < static_cast<int>(table.size()); ++a) {
            EXPECT_EQ(table[static_cast<size_t>(a)], r->syms.ScopeAt(a, false)) << fixture << " @" << a;
            // Counts the addresses that lie outside the root scope. If there were none, a table
            // filled with nothing but the root would pass the comparison, which is why the count
            // must be above 0.
            if (table[static_cast<size_t>(a)] != r->syms.Root()) ++routines;
        }
        EXPECT_GT(routines, 0) << fixture;
    }
    auto r = CompileSjis(testsupport::ReadFixture("script/site_demo.pss"));
    // A size of 0 is allowed and gives an empty table.
    EXPECT_TRUE(r->syms.ScopeTable(0).empty());
}
