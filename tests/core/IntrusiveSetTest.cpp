/*
 * Exercises ordered containers that link caller-owned items through hooks stored inside the items.
 * One item type carries two hooks told apart by tag, so a single object can sit in a multiset and
 * in a unique set at once. The tests insert items, then read ids in iteration order or query the
 * containers.
 */
#include "core/IntrusiveSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

struct TagIntrusiveTestA;
struct TagIntrusiveTestB;

// Both hook bases offer is_linked, so callers have to name the hook they mean; an unqualified call
// would be ambiguous.
struct IntrusiveTestItem : IntrusiveSetHook<TagIntrusiveTestA>, IntrusiveSetHook<TagIntrusiveTestB> {
    IntrusiveTestItem(uint32_t key, int32_t id) : mKey(key), mId(id) {}
    uint32_t mKey;
    int32_t mId;
};

struct IntrusiveTestKeyOf {
    using type = uint32_t;
    uint32_t operator()(const IntrusiveTestItem& item) const { return item.mKey; }
};

using IntrusiveTestMultiset = IntrusiveMultiset<IntrusiveTestItem, TagIntrusiveTestA, IntrusiveTestKeyOf>;
using IntrusiveTestSet = IntrusiveSet<IntrusiveTestItem, TagIntrusiveTestB, IntrusiveTestKeyOf>;

std::vector<int32_t> IdsOf(const IntrusiveTestMultiset& set) {
    std::vector<int32_t> ids;
    for (const IntrusiveTestItem& item : set)
        ids.push_back(item.mId);
    return ids;
}

} // namespace

TEST(IntrusiveSetTest, MultisetOrdersByKeyAndAppendsEqualKeys) {
    IntrusiveTestItem a(7, 1), b(1, 2), c(7, 3), d(3, 4);
    IntrusiveTestMultiset set;
    for (IntrusiveTestItem* item : {&a, &b, &c, &d})
        set.insert(*item);
    // Keys sort as 1, 3, 7, 7, which gives ids 2, 4, 1, 3; a precedes c because it was inserted
    // first.
    EXPECT_EQ(IdsOf(set), (std::vector<int32_t>{2, 4, 1, 3}));
    auto range = set.equal_range(7u);
    ASSERT_NE(range.first, set.end());
    EXPECT_EQ(range.first->mId, 1);
    EXPECT_EQ(set.count(5u), 0u);
    set.clear();
    EXPECT_FALSE(a.IntrusiveSetHook<TagIntrusiveTestA>::is_linked());
}

TEST(IntrusiveSetTest, DestroyedElementUnlinksItselfFromEverySet) {
    IntrusiveTestMultiset multi;
    IntrusiveTestSet unique;
    IntrusiveTestItem keep(2, 1);
    auto gone = std::make_unique<IntrusiveTestItem>(1, 2);
    multi.insert(keep);
    multi.insert(*gone);
    unique.insert(*gone);
    EXPECT_TRUE(unique.insert(keep).second);
    // The item is linked in both containers here, and no erase is called on either: destruction
    // alone has to take it out.
    gone.reset();
    EXPECT_EQ(IdsOf(multi), (std::vector<int32_t>{1}));
    EXPECT_EQ(unique.size(), 1u);
    EXPECT_EQ(unique.begin()->mId, 1);
}

TEST(IntrusiveSetTest, UniqueSetRefusesAnEqualKey) {
    IntrusiveTestItem first(4, 1), second(4, 2);
    IntrusiveTestSet set;
    EXPECT_TRUE(set.insert(first).second);
    EXPECT_FALSE(set.insert(second).second);
    EXPECT_FALSE(second.IntrusiveSetHook<TagIntrusiveTestB>::is_linked());
    EXPECT_EQ(set.find(4u)->mId, 1);
}
