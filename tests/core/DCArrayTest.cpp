/*
 * Pins down how DCArray grows, inserts, removes, resizes and copies, and how it is reached through
 * the untyped container interface, where elements travel as void pointers. Exact capacities are
 * checked because growth adds to the present capacity, so the result depends on how the array got
 * there. Strings make lost or stale elements visible, while Tracked and CountedObject count live
 * objects and references, so that an element constructed or destroyed once too often changes a
 * total.
 */
#include "core/DCArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Texts(const DCArray<String>& array) {
    std::vector<std::string> out;
    for (const String& s : array)
        out.emplace_back(s.c_str());
    return out;
}

DCArray<String> Make(std::initializer_list<const char*> texts) {
    DCArray<String> array;
    for (const char* t : texts)
        array.Add(String(t));
    return array;
}

// Starts with no references. The test keeps the object on the stack, so its hook must only count
// and not delete it at zero.
struct CountedObject {
    int mRefCount = 0;
};

} // namespace

QV_PTR_HOOK_BY_HAND(CountedObject);
template <>
struct PtrReferenceHook<CountedObject> : PtrCountOnly<CountedObject> {};

namespace {

// Counts live objects, so leaks and double destruction show.
struct Tracked {
    // Shared by all tests, so a test sets it to 0 before counting.
    static inline int sLive = 0;
    int mValue = 0;
    Tracked() { ++sLive; }
    Tracked(int value) : mValue(value) { ++sLive; }
    Tracked(const Tracked& other) : mValue(other.mValue) { ++sLive; }
    // Assignment creates no object, so the count must stay as it is.
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --sLive; }
};

TEST(DCArrayTest, AppendGrowsByFourWhileSmallThenBySize) {
    DCArray<int> array;
    std::vector<int> capacities;
    for (int i = 0; i < 9; ++i) {
        array.Add(i);
        capacities.push_back(array.GetCapacity());
    }
    // Growth adds the larger of 4 and the present capacity: 0 to 4, 4 to 8, then 16 at the ninth
    // element and 32 at the seventeenth.
    EXPECT_EQ(capacities, (std::vector<int>{4, 4, 4, 4, 8, 8, 8, 8, 16}));
    for (int i = 9; i < 17; ++i)
        array.Add(i);
    EXPECT_EQ(array.GetCapacity(), 32);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(array[i], i);
}

TEST(DCArrayTest, CapacitySetByResizeGrowsFromWhereItStands) {
    DCArray<int> array;
    array.Resize(3);
    // Resize from empty allocates exactly 3. The next growth adds the minimum of 4 to give 7, and
    // the eighth element then doubles that to 14.
    ASSERT_EQ(array.GetCapacity(), 3);
    array.Add(1);
    EXPECT_EQ(array.GetCapacity(), 7);
    while (array.GetSize() < 8)
        array.Add(2);
    EXPECT_EQ(array.GetCapacity(), 14);
}

TEST(DCArrayTest, AddElementInsertsOrAppends) {
    struct Case {
        int32_t index;
        std::vector<std::string> expected;
    };
    // An index at or past the end appends, so 3 and 99 give the same result, while a negative
    // index adds nothing.
    const Case cases[] = {
        {0, {"x", "a", "b", "c"}},  {1, {"a", "x", "b", "c"}}, {3, {"a", "b", "c", "x"}},
        {99, {"a", "b", "c", "x"}}, {-1, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        DCArray<String> array = Make({"a", "b", "c"});
        String x("x");
        array.AddElement(c.index, nullptr, &x);
        EXPECT_EQ(Texts(array), c.expected) << "index " << c.index;
    }
}

TEST(DCArrayTest, AddElementOfOwnElementCopiesBeforeGrowing) {
    DCArray<String> array = Make({"a long string that lives in the pool", "b", "c", "d"});
    // The array must be full, or the insertion below would not reallocate and the test would miss
    // its point.
    ASSERT_EQ(array.GetSize(), array.GetCapacity());
    // The source lies inside the array, so growing frees its buffer and shifting moves it; the
    // value has to be copied before either happens.
    array.AddElement(0, nullptr, &array[0]);
    // The array now has 5 elements with room for 8, so this covers an element of its own without
    // growth.
    array.Add(array[0]);
    EXPECT_EQ(Texts(array)[0], "a long string that lives in the pool");
    EXPECT_EQ(Texts(array)[1], "a long string that lives in the pool");
    EXPECT_EQ(Texts(array).back(), "a long string that lives in the pool");
}

TEST(DCArrayTest, RemoveElementShiftsDownAndKeepsCapacity) {
    struct Case {
        int32_t index;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {0, {"b", "c"}},         {1, {"a", "c"}},       {2, {"a", "b"}},
        {7, {"a", "b"}}, // at or past the end drops the last
        {INT32_MAX, {"a", "b"}}, {-1, {"a", "b", "c"}}, {INT32_MIN, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        DCArray<String> array = Make({"a", "b", "c"});
        array.RemoveElement(c.index);
        EXPECT_EQ(Texts(array), c.expected) << "index " << c.index;
        // Removal never gives memory back: the 4 places from the first growth remain.
        EXPECT_EQ(array.GetCapacity(), 4);
    }
    DCArray<String> empty;
    // Removing from an empty array does nothing; the size must not drop below 0.
    empty.RemoveElement(0);
    EXPECT_EQ(empty.GetSize(), 0);
}

TEST(DCArrayTest, ResizeRules) {
    DCArray<String> array = Make({"a", "b", "c"});
    array.Resize(0);
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.GetCapacity(), 4);

    array = Make({"a", "b", "c"});
    // A negative size is ignored, not taken as 0.
    array.Resize(-2);
    EXPECT_EQ(Texts(array), (std::vector<std::string>{"a", "b", "c"}));

    array.Resize(5); // above the size: default elements
    EXPECT_EQ(Texts(array), (std::vector<std::string>{"a", "b", "c", "", ""}));
    // Resize adds the requested size to the capacity when it must grow: 4 + 5 = 9, not 5.
    EXPECT_EQ(array.GetCapacity(), 9);

    array.Resize(2);
    EXPECT_EQ(Texts(array), (std::vector<std::string>{"a", "b"}));
}

TEST(DCArrayTest, ReflectiveAccessChecksIndices) {
    DCArray<int> array;
    for (int i = 0; i < 3; ++i)
        array.Add(10 + i);
    EXPECT_EQ(*static_cast<int*>(array.GetElement(2)), 12);
    EXPECT_EQ(array.GetElement(3), nullptr);
    EXPECT_EQ(array.GetElement(-1), nullptr);

    int v = 7;
    array.SetElement(1, nullptr, &v);
    // Writes outside the range are dropped; the array does not grow to reach the index.
    array.SetElement(3, nullptr, &v);
    array.SetElement(-1, nullptr, &v);
    EXPECT_EQ(array[1], 7);
    // A null value resets the element to its default, which is 0 for int.
    array.SetElement(0, nullptr, nullptr);
    EXPECT_EQ(array[0], 0);
    EXPECT_EQ(array.GetSize(), 3);
    // The name is just the index in decimal and is not checked against the size, which is 3 here.
    EXPECT_EQ(array.GetElementName(7), "7");
    EXPECT_FALSE(array.IsKeyed());
    EXPECT_EQ(array.GetKey(0), nullptr);
}

TEST(DCArrayTest, GrowByCount) {
    DCArray<String> array = Make({"a", "b", "c"});
    EXPECT_TRUE(array.Grow(0));
    EXPECT_EQ(array.GetCapacity(), 4);
    // Grow takes a change in capacity, not a target: 4 + 10 = 14, and later 14 - 12 = 2.
    EXPECT_TRUE(array.Grow(10));
    EXPECT_EQ(array.GetCapacity(), 14);
    EXPECT_EQ(Texts(array), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(array.Grow(-12)); // shrinks below the size: the tail goes
    EXPECT_EQ(array.GetCapacity(), 2);
    EXPECT_EQ(Texts(array), (std::vector<std::string>{"a", "b"}));
    // 2 - 5 would be negative; the capacity stops at 0 and the buffer is released.
    EXPECT_TRUE(array.Grow(-5));
    EXPECT_EQ(array.GetCapacity(), 0);
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.Data(), nullptr);
    EXPECT_FALSE(array.Grow(INT32_MAX));
    EXPECT_TRUE(array.Grow(4));
    // 4 + INT32_MAX does not fit in an int32_t. The refusal must leave the existing buffer alone,
    // so the capacity is still 4.
    EXPECT_FALSE(array.Grow(INT32_MAX));
    EXPECT_EQ(array.GetCapacity(), 4);
}

TEST(DCArrayTest, CopyKeepsCapacityAndAssignKeepsLargerBuffer) {
    DCArray<String> source = Make({"a", "b", "c", "d", "e"});
    DCArray<String> copy(source);
    // The copy takes the capacity of 8, not just the 5 elements in use.
    EXPECT_EQ(copy.GetCapacity(), 8);
    EXPECT_EQ(Texts(copy), Texts(source));

    DCArray<String> big;
    big.Grow(20);
    big.Add(String("old"));
    big = source;
    EXPECT_EQ(big.GetCapacity(), 20);
    EXPECT_EQ(Texts(big), Texts(source));

    DCArray<String> small = Make({"x"});
    // Four places are too few for 5 elements, so the target takes the source's capacity of 8; the
    // larger buffer above was kept at 20.
    small = source;
    EXPECT_EQ(small.GetCapacity(), 8);
    EXPECT_EQ(Texts(small), Texts(source));

    DCArray<String> moved(std::move(small));
    EXPECT_EQ(Texts(moved), Texts(source));
    EXPECT_EQ(small.GetSize(), 0);
}

TEST(DCArrayTest, ElementsAreConstructedAndDestroyedOnce) {
    Tracked::sLive = 0;
    {
        DCArray<Tracked> array;
        for (int i = 0; i < 20; ++i)
            array.Add(Tracked(i));
        // Each temporary dies at the end of its statement, so only the 20 elements remain.
        // Removing one and inserting a default one keeps 20 live, and the resizes then bring 30
        // and 5.
        EXPECT_EQ(Tracked::sLive, 20);
        array.RemoveElement(3);
        array.AddElement(0, nullptr, nullptr);
        array.Resize(30);
        EXPECT_EQ(Tracked::sLive, 30);
        array.Resize(5);
        EXPECT_EQ(Tracked::sLive, 5);
        DCArray<Tracked> copy(array);
        EXPECT_EQ(Tracked::sLive, 10);
        // Clearing destroys the 5 elements of the original; the copy owns its own 5 until the
        // block ends.
        array.ClearElements();
        EXPECT_EQ(Tracked::sLive, 5);
    }
    EXPECT_EQ(Tracked::sLive, 0);
}

TEST(DCArrayTest, IteratorWalksEveryIndexAndFreesItself) {
    DCArray<int> array;
    for (int i = 0; i < 5; ++i)
        array.Add(i * i);
    std::vector<int> seen;
    std::vector<std::string> names;
    void* iterator = array.CreateIterator();
    // A new iterator already stands on element 0, so it is read before the first step; this form
    // needs a non-empty array. When IteratorNext returns false the iterator has been freed and
    // must not be used again.
    do {
        seen.push_back(*static_cast<int*>(array.IteratorGetElement(iterator)));
        names.emplace_back(array.IteratorGetElementName(iterator).c_str());
    } while (array.IteratorNext(iterator));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 4, 9, 16}));
    EXPECT_EQ(names, (std::vector<std::string>{"0", "1", "2", "3", "4"}));

    // A caller that stops early frees the iterator itself.
    void* early = array.CreateIterator();
    ContainerInterface::FreeIterator(early);
}

TEST(DCArrayTest, PtrElementsKeepTheirCountsThroughGrowth) {
    CountedObject object;
    {
        DCArray<Ptr<CountedObject>> array;
        for (int i = 0; i < 9; ++i)
            array.Add(Ptr<CountedObject>(&object));
        EXPECT_EQ(object.mRefCount, 9);
        array.RemoveElement(0);
        // A null value inserts an empty pointer, so the size returns to 9 while the count stays at
        // 8.
        array.AddElement(2, nullptr, nullptr);
        EXPECT_EQ(array.GetSize(), 9);
        EXPECT_EQ(object.mRefCount, 8);
        DCArray<Ptr<CountedObject>> copy(array);
        // The copy adds one reference for each of the 8 non-null pointers. Both arrays then
        // release theirs, which brings the count back to 0.
        EXPECT_EQ(object.mRefCount, 16);
    }
    EXPECT_EQ(object.mRefCount, 0);
}

} // namespace
