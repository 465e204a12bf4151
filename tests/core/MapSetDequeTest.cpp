/*
 * Tests the map, set, deque and array containers mostly through their shared ContainerInterface,
 * where elements and keys travel as untyped pointers. Indices count positions in iteration order,
 * which for maps and sets is sorted order. A null value pointer stands for a default value, and
 * out-of-range indices give null or do nothing. Key texts come from a separately installed
 * service.
 */
#include "core/DCArray.h"
#include "core/Deque.h"
#include "core/Map.h"
#include "core/MetaServices.h"
#include "core/Set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads every element through the iteration protocol, as reflective code does.
template <class T>
std::vector<T> WalkValues(ContainerInterface& container) {
    std::vector<T> out;
    // An iterator starts on the first element, so the loop below reads before it advances. An
    // empty container has no first element and must be turned away here.
    if (container.GetSize() <= 0)
        return out;
    // The walk runs until IteratorNext returns false, and the handle is neither used nor freed
    // after that.
    void* iterator = container.CreateIterator();
    do {
        out.push_back(*static_cast<T*>(container.IteratorGetElement(iterator)));
    } while (container.IteratorNext(iterator));
    return out;
}

TEST(MapTest, IndexOperationsWalkKeyOrder) {
    Map<int, String> map;
    map[30] = "c";
    map[10] = "a";
    map[20] = "b";
    EXPECT_TRUE(map.IsKeyed());
    EXPECT_EQ(map.GetSize(), 3);
    // Index 1 is the second key in sorted order, 20, although 30 was inserted first.
    EXPECT_EQ(*static_cast<int*>(map.GetKey(1)), 20);
    EXPECT_EQ(*static_cast<String*>(map.GetElement(2)), "c");
    EXPECT_EQ(map.GetElement(3), nullptr);
    EXPECT_EQ(map.GetKey(3), nullptr);
    EXPECT_EQ(map.GetElement(-1), nullptr);
    // No key text without the meta side's formatter; past the end always "".
    EXPECT_EQ(map.GetElementName(5), "");

    map.RemoveElement(-1);
    map.RemoveElement(7);
    EXPECT_EQ(map.GetSize(), 3);
    // Removes the smallest key, 10, so "b" and "c" remain.
    map.RemoveElement(0);
    EXPECT_EQ(WalkValues<String>(map), (std::vector<String>{"b", "c"}));
}

TEST(MapTest, SetElementInsertsOrAssignsAndNullValueIsDefault) {
    Map<String, int> map;
    String key("k");
    int seven = 7;
    map.SetElement(0, &key, &seven);
    EXPECT_EQ(map["k"], 7);
    // Adding under an existing key replaces its value: the null pointer turns 7 into a default
    // int, 0, without a second entry.
    map.AddElement(0, &key, nullptr);
    EXPECT_EQ(map["k"], 0);
    map.SetElement(0, nullptr, &seven); // no key: nothing
    EXPECT_EQ(map.size(), 1u);
    map.SetElement(String("other"), 3);
    EXPECT_EQ(map["other"], 3);
}

TEST(MapTest, IteratorVisitsKeysInOrderAndFreesAtTheEnd) {
    Map<int, int> map;
    for (int k : {5, 1, 3})
        map[k] = k * 10;
    std::vector<int> keys, values;
    void* iterator = map.CreateIterator();
    do {
        keys.push_back(*static_cast<int*>(map.IteratorGetKey(iterator)));
        values.push_back(*static_cast<int*>(map.IteratorGetElement(iterator)));
    } while (map.IteratorNext(iterator));
    EXPECT_EQ(keys, (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(values, (std::vector<int>{10, 30, 50}));
    // An iterator dropped before its walk ends has to be released by hand, unlike the one above
    // that ran to the end.
    ContainerInterface::FreeIterator(map.CreateIterator());
}

// The reflection layer as core sees it: key texts as plain numbers.
struct NumberKeyTexts final : MetaServices {
    // The key arrives untyped and is read as an int, so this service suits maps with int keys
    // only.
    String KeyToText(const void* key, TypeDescription*) override {
        return String::FromInt(*static_cast<const int*>(key));
    }
};

TEST(MapTest, KeyTextComesFromTheReflectionLayer) {
    Map<int, String> map;
    map[7] = "seven";
    EXPECT_EQ(map.GetElementName(0), "") << "no reflection layer: no key text";
    NumberKeyTexts texts;
    // The service is in place until the end of the scope. It is declared after texts, so it is
    // removed before texts is destroyed.
    ScopedServiceGroup<MetaServices> install(texts);
    EXPECT_EQ(map.GetElementName(0), "7");
    void* iterator = map.CreateIterator();
    EXPECT_EQ(map.IteratorGetElementName(iterator), "7");
    // The map has one entry, so the first advance already ends the walk.
    EXPECT_FALSE(map.IteratorNext(iterator));
}

TEST(SetTest, AddKeepsOrderDropsDuplicatesAndNullAddsDefault) {
    Set<String> set;
    String b("b"), a("a");
    set.AddElement(0, nullptr, &b);
    set.AddElement(0, nullptr, &a);
    set.AddElement(0, nullptr, &b);
    set.AddElement(0, nullptr, nullptr);
    // Four additions leave three elements: the second "b" is dropped, and the null pointer adds an
    // empty string, which sorts first.
    EXPECT_EQ(WalkValues<String>(set), (std::vector<String>{"", "a", "b"}));
    // A set has no keys, so an element's name is its index written as text.
    EXPECT_EQ(set.GetElementName(2), "2");
    EXPECT_EQ(set.GetElement(3), nullptr);
    set.SetElement(0, nullptr, &a); // sets do nothing here
    set.RemoveElement(-1);
    set.RemoveElement(9);
    EXPECT_EQ(set.GetSize(), 3);
    set.RemoveElement(0);
    EXPECT_EQ(WalkValues<String>(set), (std::vector<String>{"a", "b"}));
    EXPECT_TRUE(set.Contains("a"));
    EXPECT_FALSE(set.IsKeyed());
}

TEST(DequeTest, AddAppendsAtTheBackWhateverTheIndex) {
    Deque<int> deque;
    int one = 1, two = 2;
    deque.AddElement(5, nullptr, &one);
    deque.AddElement(0, nullptr, &two);
    // A null pointer appends a default int, which is why the walk ends in 0.
    deque.AddElement(0, nullptr, nullptr);
    EXPECT_EQ(WalkValues<int>(deque), (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(deque.GetElement(3), nullptr);
    deque.RemoveElement(-1);
    deque.RemoveElement(3);
    deque.RemoveElement(0);
    EXPECT_EQ(WalkValues<int>(deque), (std::vector<int>{2, 0}));
    int nine = 9;
    deque.SetElement(1, nullptr, &nine);
    deque.SetElement(2, nullptr, &one); // out of range: nothing
    deque.SetElement(-1, nullptr, &one);
    EXPECT_EQ(WalkValues<int>(deque), (std::vector<int>{2, 9}));
    // Null in SetElement overwrites with the default as well: the 2 at the front becomes 0.
    deque.SetElement(0, nullptr, nullptr);
    EXPECT_EQ(WalkValues<int>(deque), (std::vector<int>{0, 9}));
}

TEST(ContainerInterfaceTest, EmptyContainersMakeNoIterator) {
    Map<int, int> map;
    Set<int> set;
    DCArray<int> array;
    // The three pointers have different types, so the list type is spelled out to convert them to
    // the common interface.
    for (ContainerInterface* c : std::initializer_list<ContainerInterface*>{&map, &set, &array}) {
        EXPECT_TRUE(WalkValues<int>(*c).empty());
        EXPECT_TRUE(c->IsReflectable());
        EXPECT_EQ(c->GetContainerDataClassDescription(), nullptr);
    }
}

} // namespace
