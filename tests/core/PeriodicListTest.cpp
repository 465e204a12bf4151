/*
 * Checks the intrusive linked list and, on top of it, the global list of periodics that is walked
 * once per frame. The list tests compare the order of one-letter items from both ends. The
 * periodic tests use objects that join the list on construction, leave it on destruction and
 * append their letter to a shared log when updated. The log then shows which objects a walk
 * visited, and in what order, even when an update destroys or creates others.
 */
#include "core/LinkedList.h"
#include "core/Periodic.h"
#include "core/PeriodicList.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// One pair of links per list index, so an item can be in a list of index 0 and one of index 1 at
// once.
struct Item : ListNode<Item, 0>, ListNode<Item, 1> {
    explicit Item(char name) : mName(name) {}
    char mName;
};

// Spells the list from both ends. The backward walk inserts at the front, so the two strings match
// only if the previous links mirror the next links. The length is checked against the stored count
// too, so each call tests the whole structure.
template <int N>
std::string Order(const LinkedList<Item, N>& list) {
    std::string order;
    for (Item* item = list.GetFirst(); item; item = LinkedList<Item, N>::GetNext(item))
        order += item->mName;
    std::string backwards;
    for (Item* item = list.GetLast(); item; item = LinkedList<Item, N>::GetPrev(item))
        backwards.insert(backwards.begin(), item->mName);
    EXPECT_EQ(order, backwards) << "links disagree";
    EXPECT_EQ(int32_t(order.size()), list.GetCount());
    return order;
}

TEST(LinkedListTest, PushesAtBothEnds) {
    Item a('a'), b('b'), c('c');
    LinkedList<Item, 0> list;
    list.PushBack(&b);
    list.PushFront(&a);
    list.PushBack(&c);
    EXPECT_EQ(Order(list), "abc");
}

TEST(LinkedListTest, RemovesFirstMiddleLastAndOnly) {
    struct Case {
        const char* mRemove;
        const char* mLeft;
    };
    // "abc" empties the list from the front and "cba" from the back, so the last removal meets an
    // only item reached from either side.
    const Case cases[] = {{"b", "ac"}, {"a", "bc"}, {"c", "ab"}, {"abc", ""}, {"cba", ""}};
    for (const Case& test : cases) {
        Item items[] = {Item('a'), Item('b'), Item('c')};
        LinkedList<Item, 0> list;
        for (Item& item : items)
            list.PushBack(&item);
        for (const char* r = test.mRemove; *r; ++r)
            EXPECT_TRUE(list.Remove(&items[*r - 'a'])) << test.mRemove;
        EXPECT_EQ(Order(list), test.mLeft) << test.mRemove;
        if (list.IsEmpty()) {
            EXPECT_EQ(list.GetFirst(), nullptr);
            EXPECT_EQ(list.GetLast(), nullptr);
        }
    }
}

TEST(LinkedListTest, RemovingAnUnlinkedObjectAnswersFalse) {
    Item a('a'), b('b'), stranger('x');
    LinkedList<Item, 0> list;
    list.PushBack(&a);
    list.PushBack(&b);
    EXPECT_FALSE(list.Remove(&stranger));
    EXPECT_TRUE(list.Remove(&a));
    EXPECT_FALSE(list.Remove(&a)); // twice
    EXPECT_EQ(Order(list), "b");
}

TEST(LinkedListTest, LinkPairsAreIndependent) {
    Item a('a'), b('b');
    LinkedList<Item, 0> first;
    LinkedList<Item, 1> second;
    first.PushBack(&a);
    first.PushBack(&b);
    second.PushBack(&b);
    second.PushBack(&a);
    EXPECT_EQ(Order(first), "ab");
    EXPECT_EQ(Order(second), "ba");
    EXPECT_TRUE(second.Remove(&a));
    EXPECT_EQ(Order(first), "ab");
}

// A periodic that records its updates and runs an action during its update.
class Recorder : public Periodic {
public:
    Recorder(char name, std::string& log) : mName(name), mLog(log) {}
    void Update() override {
        // Logged before the action runs, because the action may destroy this object. For the same
        // reason nothing after mAction may touch a member.
        mLog += mName;
        if (mAction)
            mAction();
    }
    char mName;
    std::string& mLog;
    std::function<void()> mAction;
};

TEST(PeriodicListTest, NewestIsUpdatedFirst) {
    std::string log;
    const int32_t before = PeriodicList::GetCount();
    {
        Recorder a('A', log), b('B', log), c('C', log);
        EXPECT_EQ(PeriodicList::GetCount(), before + 3);
        PeriodicList::UpdateAll();
        EXPECT_EQ(log, "CBA");
    }
    EXPECT_EQ(PeriodicList::GetCount(), before);
}

TEST(PeriodicListTest, RemovingTheOnlyPeriodicEmptiesTheList) {
    // The test needs an empty list, so every earlier periodic must be gone by now.
    ASSERT_EQ(PeriodicList::GetCount(), 0);
    std::string log;
    auto only = std::make_unique<Recorder>('A', log);
    EXPECT_EQ(PeriodicList::GetFirst(), only.get());
    EXPECT_TRUE(PeriodicList::Remove(only.get()));
    EXPECT_EQ(PeriodicList::GetCount(), 0);
    EXPECT_EQ(PeriodicList::GetFirst(), nullptr);
    EXPECT_FALSE(PeriodicList::Remove(only.get()));
    only.reset(); // its destructor finds it unlinked
    EXPECT_EQ(PeriodicList::GetCount(), 0);
}

// D, C, B, A in walk order. Each case: the update of C destroys some periodics; the walk must visit exactly the
// survivors.
TEST(PeriodicListTest, UpdateMayDestroyAnyPeriodic) {
    struct Case {
        const char* mDestroyedByC;
        const char* mExpected;
    };
    // A is made first and D last, so D is updated first. In the "BA" case D and C log themselves,
    // then C destroys the two that were still to come, and the log ends as "DC". C still appears
    // when it destroys itself, as it has logged already.
    const Case cases[] = {
        {"B", "DCA"},  // the next one
        {"BA", "DC"},  // the next two
        {"C", "DCBA"}, // itself
        {"D", "DCBA"}, // one already updated
        {"A", "DCB"},  // one further on
    };
    for (const Case& test : cases) {
        std::string log;
        std::unique_ptr<Recorder> items[4];
        for (int i = 0; i < 4; ++i)
            items[i] = std::make_unique<Recorder>(char('A' + i), log);
        items[2]->mAction = [&items, &test] {
            for (const char* d = test.mDestroyedByC; *d; ++d)
                items[*d - 'A'].reset();
        };
        PeriodicList::UpdateAll();
        EXPECT_EQ(log, test.mExpected) << "C destroys " << test.mDestroyedByC;
        for (auto& item : items)
            item.reset();
        EXPECT_EQ(PeriodicList::GetCount(), 0);
    }
}

TEST(PeriodicListTest, PeriodicMadeDuringTheWalkWaitsForTheNextFrame) {
    std::string log;
    Recorder a('A', log), b('B', log);
    std::unique_ptr<Recorder> late;
    // A new periodic goes to the head of the list, behind the point the walk has reached, so N is
    // first updated in the second walk. The check on late keeps that walk from replacing it.
    b.mAction = [&] {
        if (!late)
            late = std::make_unique<Recorder>('N', log);
    };
    PeriodicList::UpdateAll();
    EXPECT_EQ(log, "BA");
    log.clear();
    PeriodicList::UpdateAll();
    EXPECT_EQ(log, "NBA");
}

TEST(PeriodicListTest, WalkStartedInsideAnUpdateDoesNothing) {
    std::string log;
    Recorder a('A', log), b('B', log);
    // If the inner call walked the list, it would update B again and recurse without end.
    b.mAction = [] { PeriodicList::UpdateAll(); };
    PeriodicList::UpdateAll();
    EXPECT_EQ(log, "BA");
}

} // namespace
