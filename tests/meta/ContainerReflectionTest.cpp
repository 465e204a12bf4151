/*
 * Checks how arrays, maps, sets and deques are described, streamed, compared and checksummed
 * through the type descriptions. The fixture's helpers run one operation each by way of
 * PerformMetaOperation: WriteBody and WholeStream produce bytes, Read consumes them, and
 * Equivalent and Checksum wrap the data blocks of those operations. Body builds streams by hand
 * for counts and lengths that disagree with the bytes behind them. A container's stream form is a
 * signed count followed by its elements, and several tests fix what is left in the container when
 * a read stops early.
 */
#include "common/ConsoleCapture.h"

#include "core/CRC32.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "core/Vector3.h"
#include "meta/ContainerReflection.h"
#include "meta/TypeDescription.h"
#include "meta/ValueTypeReflection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian stream bytes: a plain stream ("MTRE") with an empty version table, then the body.
struct Body {
    Bytes mBytes{0x45, 0x52, 0x54, 0x4D, 0, 0, 0, 0};
    // Shifts the value out low byte first, so 0x01020304 is appended as 4, 3, 2, 1 whatever the
    // byte order of the host. Returning the object lets a whole body be built in one expression.
    Body& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            mBytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    // A string in a stream is its length and then its characters with no terminator: "k" takes 4 +
    // 1 = 5 bytes.
    Body& Text(const std::string& text) {
        U32(uint32_t(text.size()));
        mBytes.insert(mBytes.end(), text.begin(), text.end());
        return *this;
    }
};

class ContainerReflectionTest : public testing::Test {
protected:
    // The body bytes (after the plain header and version table) of an object written alone.
    template <class T>
    static Bytes WriteBody(T& object, int32_t* versionCount = nullptr) {
        FileMemory file;
        MetaStream stream;
        EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
        EXPECT_TRUE(stream.SetWriteMagic(kMetaMagicSymbolPlain));
        EXPECT_EQ(PerformMetaOperation(&object, GetTypeDescription<T>(), nullptr, eMetaOpSerialize, &stream), eOpDone);
        if (versionCount)
            *versionCount = stream.GetVersionCount();
        int32_t entries = stream.GetVersionCount();
        EXPECT_EQ(stream.Close(), 1);
        Bytes bytes(size_t(file.GetSize()));
        file.Seek(0, FileInterface::kSeekStart);
        file.Read(bytes.data(), int32_t(bytes.size()));
        // The header length depends on how many types were recorded: 8 bytes for magic and count
        // plus 12 for each entry, so two entries would put the body at byte 32.
        size_t header = 8 + 12 * size_t(entries);
        return Bytes(bytes.begin() + int(header), bytes.end());
    }

    // Reads the object from a whole stream; answers the operation's result, error flag in *error.
    template <class T>
    static int32_t Read(Bytes bytes, T& object, bool* error = nullptr) {
        // The bytes arrive by value, which gives the file a writable block that lives for the
        // whole call and lets callers pass a temporary body.
        FileInterface_MemBuffer file;
        file.Init(bytes.data(), int32_t(bytes.size()), 0, false);
        file.SetName("test.obj");
        MetaStream stream;
        EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeRead));
        int32_t answer = PerformMetaOperation(&object, GetTypeDescription<T>(), nullptr, eMetaOpSerialize, &stream);
        // The flag is taken before the stream is closed, and it is overwritten on each call, so
        // tests can reuse one variable for several reads.
        if (error)
            *error = stream.HasError();
        stream.Close();
        return answer;
    }

    template <class T>
    static Bytes WholeStream(T& object) {
        // Replaces the written header, whose length varies, by the fixed 8-byte one with no
        // version entries. A round trip therefore tests the element data and not the version
        // table.
        Body body;
        Bytes b = WriteBody(object);
        body.mBytes.insert(body.mBytes.end(), b.begin(), b.end());
        return body.mBytes;
    }

    template <class T>
    static bool Equivalent(const T& a, const T& b) {
        // The operation's return value only says that the comparison ran; the verdict is in
        // mbEqual. The const_cast is needed because operations take a mutable object, even one
        // that only compares.
        MetaEquivalenceData data;
        data.mpOther = &b;
        EXPECT_EQ(PerformMetaOperation(const_cast<T*>(&a), GetTypeDescription<T>(), nullptr, eMetaOpEquivalence, &data),
                  eOpDone);
        return data.mbEqual;
    }

    template <class T>
    static uint32_t Checksum(T& object, uint32_t start = 0) {
        MetaStateChecksumData data;
        // The checksum goes on from the value already in the data block, so a start other than 0
        // shows whether an operation leaves it untouched.
        data.mCrc = start;
        PerformMetaOperation(&object, GetTypeDescription<T>(), nullptr, eMetaOpStateChecksum, &data);
        return data.mCrc;
    }
};

DCArray<String> Strings(std::initializer_list<const char*> texts) {
    DCArray<String> array;
    for (const char* t : texts)
        array.Add(String(t));
    return array;
}

std::vector<int32_t> OperationIds(TypeDescription* description) {
    std::vector<int32_t> ids;
    for (OperationNode* node = description->mpFirstOperation; node; node = node->mpNext)
        ids.push_back(node->mId);
    // Sorted because the order of the linked list is not part of what the tests compare.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Each row lists only the operations and members a container registers itself; what it shares sits
// in the ContainerInterface description, reached through the base class member. A new operation on
// a container type needs its number added to the matching row.
TEST_F(ContainerReflectionTest, DescriptionsNameTheirComparatorAndRecordTheirSize) {
    struct Case {
        TypeDescription* description;
        const char* name;
        int32_t size;
        std::vector<int32_t> operations;
        std::vector<std::string> members;
    };
    const Case cases[] = {
        {GetTypeDescription<DCArray<String>>(),
         "DCArray<String>",
         int32_t(sizeof(DCArray<String>)),
         {9, 10, 15, 20, 23},
         {"Baseclass_ContainerInterface", "mSize", "mCapacity"}},
        {GetTypeDescription<DCArray<int>>(),
         "DCArray<int>",
         int32_t(sizeof(DCArray<int>)),
         {9, 10, 15, 20, 23},
         {"Baseclass_ContainerInterface", "mSize", "mCapacity"}},
        {GetTypeDescription<Map<String, int>>(),
         "Map<String,int,less<String>>",
         int32_t(sizeof(Map<String, int>)),
         {9, 15, 20},
         {"Baseclass_ContainerInterface"}},
        {GetTypeDescription<Set<String>>(),
         "Set<String,less<String>>",
         int32_t(sizeof(Set<String>)),
         {20},
         {"Baseclass_ContainerInterface"}},
        {GetTypeDescription<ContainerInterface>(),
         "ContainerInterface",
         int32_t(sizeof(ContainerInterface)),
         {15, 18, 19, 28},
         {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.description->GetTypeName(), c.name);
        EXPECT_EQ(c.description->mNameSymbol, Symbol(c.name));
        EXPECT_EQ(c.description->mSize, c.size) << c.name;
        EXPECT_EQ(OperationIds(c.description), c.operations) << c.name;
        std::vector<std::string> members;
        for (MemberDescription* m = c.description->mpFirstMember; m; m = m->mpNext)
            members.emplace_back(m->mpName);
        EXPECT_EQ(members, c.members) << c.name;
        // ContainerInterface has no members, so its first member is null and must not be followed.
        if (!c.members.empty()) {
            EXPECT_TRUE(c.description->mFlags & kTypeContainer) << c.name;
            EXPECT_EQ(c.description->mpFirstMember->mFlags & kMemberBaseClass, kMemberBaseClass);
            EXPECT_EQ(c.description->mpFirstMember->GetMemberTypeDescription(),
                      GetTypeDescription<ContainerInterface>());
        }
    }
    TypeDescription* array = GetTypeDescription<DCArray<String>>();
    EXPECT_EQ(array->GetMemberDescription("mSize")->GetMemberTypeDescription(), GetTypeDescription<int>());
    // Offsets 8 and 12 fix the memory layout: two adjacent 4-byte fields behind the first 8 bytes
    // of the object. Moving either field breaks this check.
    EXPECT_EQ(array->GetMemberDescription("mSize")->mOffset, 8u);
    EXPECT_EQ(array->GetMemberDescription("mCapacity")->mOffset, 12u);
    // The interface cannot be created by itself, so callers of New have to expect null from its
    // description.
    EXPECT_EQ(GetTypeDescription<ContainerInterface>()->New(), nullptr);
}

TEST_F(ContainerReflectionTest, ElementDescriptionsReachCoreOnceTheContainerIsDescribed) {
    // The result is dropped on purpose: the call matters for its side effect, since describing the
    // container is what makes its key and element descriptions available to the container's own
    // methods.
    GetTypeDescription<Map<int, String>>();
    Map<int, String> map;
    EXPECT_EQ(map.GetContainerDataClassDescription(), GetTypeDescription<String>());
    EXPECT_EQ(map.GetContainerKeyClassDescription(), GetTypeDescription<int>());
    GetTypeDescription<DCArray<Ptr<PtrBase>>>();
    EXPECT_EQ(DCArray<Ptr<PtrBase>>().GetContainerDataClassDescription(), GetTypeDescription<Ptr<PtrBase>>());
    TypeDescription* ptr = GetTypeDescription<Ptr<PtrBase>>();
    EXPECT_EQ(ptr->mSize, 8);
    EXPECT_TRUE(ptr->mFlags & kTypeNotSerialized);
    // A pointer element has a size but no function table, so code that walks descriptions has to
    // check mpFunctions before using it.
    EXPECT_EQ(ptr->mpFunctions, nullptr);
}

TEST_F(ContainerReflectionTest, ElementNamesOfMapsAreTheirKeysAsText) {
    GetTypeDescription<Map<int, String>>();
    GetTypeDescription<Map<String, int>>();
    Map<int, String> byInt;
    byInt[7] = "seven";
    byInt[-3] = "minus";
    // Positions follow key order and not insertion order: 7 went in first, yet -3 sits at position
    // 0 and 7 at position 1. A position past the end answers an empty name.
    EXPECT_EQ(byInt.GetElementName(1), "7");
    EXPECT_EQ(byInt.GetElementName(0), "-3");
    EXPECT_EQ(byInt.GetElementName(2), "");
    Map<String, int> byText;
    byText["abc"] = 1;
    EXPECT_EQ(byText.GetElementName(0), "abc");
    DCArray<int> array;
    // An array names an element by its index alone, without checking it: this array is empty and
    // position 7 still answers "7".
    EXPECT_EQ(array.GetElementName(7), "7");
}

TEST_F(ContainerReflectionTest, RoundTripsThroughAStream) {
    // The text lengths 0, 22, 23 and 1, and the 300 added below, run from empty through just under
    // the 24 bytes of a String to far beyond them.
    DCArray<String> strings = Strings({"", "twenty-two characters.", "twenty-three characters", "x"});
    strings.Add(String(300, 'q'));
    DCArray<String> stringsBack;
    EXPECT_EQ(Read(WholeStream(strings), stringsBack), eOpDone);
    EXPECT_TRUE(Equivalent(strings, stringsBack));
    EXPECT_EQ(stringsBack.GetSize(), 5);

    Map<String, int> map;
    map["one"] = 1;
    map["two"] = 2;
    Map<String, int> mapBack;
    EXPECT_EQ(Read(WholeStream(map), mapBack), eOpDone);
    EXPECT_TRUE(Equivalent(map, mapBack));

    Set<String> set;
    set.insert("b");
    set.insert("a");
    Set<String> setBack;
    EXPECT_EQ(Read(WholeStream(set), setBack), eOpDone);
    EXPECT_EQ(setBack, set);

    // Sets and deques are compared with their own operator here, while arrays and maps above go
    // through the equivalence operation and so test that as well.
    Deque<float> deque;
    deque.push_back(1.5f);
    deque.push_back(-2.0f);
    Deque<float> dequeBack;
    EXPECT_EQ(Read(WholeStream(deque), dequeBack), eOpDone);
    EXPECT_EQ(dequeBack, deque);
    EXPECT_STREQ(GetTypeDescription<Deque<float>>()->mpName, "Deque<float>");

    DCArray<Vector3> points;
    points.Add(Vector3{1, 2, 3});
    DCArray<Vector3> pointsBack;
    EXPECT_EQ(Read(WholeStream(points), pointsBack), eOpDone);
    ASSERT_EQ(pointsBack.GetSize(), 1);
    EXPECT_EQ(pointsBack[0], (Vector3{1, 2, 3}));
}

TEST_F(ContainerReflectionTest, EmptyArrayWritesOnlyItsCountAndReadingAppends) {
    DCArray<int> empty;
    // Four zero bytes are the count alone; nothing else is written for an empty array, not even
    // its capacity.
    EXPECT_EQ(WriteBody(empty), (Bytes{0, 0, 0, 0}));
    DCArray<int> back;
    EXPECT_EQ(Read(WholeStream(empty), back), eOpDone);
    EXPECT_EQ(back.GetSize(), 0);

    DCArray<int> three;
    for (int i : {7, 8, 9})
        three.Add(i);
    DCArray<int> two;
    // Existing elements survive a read: 1, 2 followed by 7, 8, 9 gives five elements with 9 at
    // index 4. A caller who wants the stream's content alone has to start from an empty array.
    two.Add(1);
    two.Add(2);
    EXPECT_EQ(Read(WholeStream(three), two), eOpDone);
    ASSERT_EQ(two.GetSize(), 5);
    EXPECT_EQ(two[4], 9);
}

TEST_F(ContainerReflectionTest, RepeatedKeysKeepTheLastValueAndSetsDropDuplicates) {
    Map<String, int> map;
    // Both pairs are read in full, and the second assigns over the first: "k" becomes 1 and then
    // 2. The count in the stream can therefore be larger than the size of the container
    // afterwards.
    EXPECT_EQ(Read(Body().U32(2).Text("k").U32(1).Text("k").U32(2).mBytes, map), eOpDone);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map["k"], 2);

    Set<String> set;
    EXPECT_EQ(Read(Body().U32(3).Text("a").Text("b").Text("a").mBytes, set), eOpDone);
    EXPECT_EQ(set.size(), 2u);
}

TEST_F(ContainerReflectionTest, CountOfZeroOrLessReadsAsEmptyAndTheReadGoesOn) {
    // Counts are signed words: 0 or less is an empty container, not damage.
    for (uint32_t count : {0xFFFFFFFFu, 0xFFFFFFF0u, 0x80000000u}) {
        // As signed words the three counts are -1, -16 and the lowest 32-bit value. One capture
        // spans the three reads, so the last check covers the array, the map and the set together.
        ConsoleCapture capture;
        DCArray<int> array;
        bool error = false;
        EXPECT_EQ(Read(Body().U32(count).mBytes, array, &error), eOpDone) << count;
        EXPECT_FALSE(error);
        EXPECT_EQ(array.GetSize(), 0);
        Map<String, int> map;
        EXPECT_EQ(Read(Body().U32(count).mBytes, map, &error), eOpDone) << count;
        EXPECT_FALSE(error);
        EXPECT_TRUE(map.empty());
        Set<String> set;
        EXPECT_EQ(Read(Body().U32(count).mBytes, set, &error), eOpDone) << count;
        EXPECT_FALSE(error);
        EXPECT_TRUE(set.empty());
        EXPECT_FALSE(capture.Contains("container count"));
    }
}

TEST_F(ContainerReflectionTest, CountBeyondTheBytesLeftSetsTheErrorAndGrowsNothing) {
    ConsoleCapture capture;
    // Two ints leave 8 bytes after the count, so 9 is the smallest count that fails a limit of one
    // byte per element. The capacity of 0 shows that the check comes before any memory is
    // reserved.
    for (uint32_t count : {9u, 0x7FFFFFFFu}) {
        DCArray<int> array;
        bool error = false;
        EXPECT_EQ(Read(Body().U32(count).U32(1).U32(2).mBytes, array, &error), eOpFailed) << count;
        EXPECT_TRUE(error);
        EXPECT_EQ(array.GetCapacity(), 0);
    }
    EXPECT_TRUE(capture.Contains("container count"));
    {
        Map<String, int> map;
        bool error = false;
        // Text("k") leaves only 5 bytes for 100 announced pairs, so the map is refused before its
        // first pair is read, although that key is complete.
        EXPECT_EQ(Read(Body().U32(100).Text("k").mBytes, map, &error), eOpFailed);
        EXPECT_TRUE(error);
        EXPECT_TRUE(map.empty());
    }
    {
        Set<String> set;
        bool error = false;
        EXPECT_EQ(Read(Body().U32(100).Text("a").mBytes, set, &error), eOpFailed);
        EXPECT_TRUE(error);
        EXPECT_TRUE(set.empty());
    }
    {
        // Elements that write no bytes are bounded by a fixed count instead.
        DCArray<Ptr<PtrBase>> pointers;
        bool error = false;
        // Three pointers are accepted with no bytes behind the count, where an int array with the
        // same body would be refused.
        EXPECT_EQ(Read(Body().U32(3).mBytes, pointers, &error), eOpDone);
        EXPECT_FALSE(error);
        EXPECT_EQ(pointers.GetSize(), 3);
        DCArray<Ptr<PtrBase>> tooMany;
        EXPECT_EQ(Read(Body().U32(kMaxUnserializedContainerCount + 1).mBytes, tooMany, &error), eOpFailed);
        EXPECT_TRUE(error);
    }
}

TEST_F(ContainerReflectionTest, ReadingReservesNoMoreThanTheBytesLeftCanFill) {
    // 60 strings announced in 60 bytes: the count passes (one byte an element), but 24-byte strings
    // reserve room for what 60 bytes can hold, growing only as elements really arrive.
    DCArray<String> array;
    bool error = false;
    Bytes body = Body().U32(60).mBytes;
    // Zero bytes read as string lengths of 0, four bytes for each empty string, so 60 bytes hold
    // 60 / 4 = 15 of them.
    body.resize(body.size() + 60, 0);
    EXPECT_EQ(Read(body, array, &error), eOpFailed);
    EXPECT_TRUE(error);
    EXPECT_EQ(array.GetSize(), 16) << "15 empty strings read whole, the 16th runs short";
    EXPECT_LT(array.GetCapacity(), 60);
}

TEST_F(ContainerReflectionTest, ShortElementsStopTheLoop) {
    // Three ints announced and two present: the count fits the 8 bytes left, the third read runs
    // short and sets the error flag.
    DCArray<int> array;
    bool error = false;
    EXPECT_EQ(Read(Body().U32(3).U32(1).U32(2).mBytes, array, &error), eOpFailed);
    EXPECT_TRUE(error);
    // An element is added before its bytes are read, so the one that fails stays in the array with
    // its starting value: size 3 and a trailing 0, not size 2. Code that looks at the array after
    // a failure must allow for this.
    EXPECT_EQ(array.GetSize(), 3);
    EXPECT_EQ(array[2], 0);
}

TEST_F(ContainerReflectionTest, ElementLoopStopsAtTheErrorFlag) {
    // Two strings announced; the first claims more bytes than remain.
    DCArray<String> array;
    bool error = false;
    // After the count and the first length only 4 bytes remain, far fewer than 1000. The second
    // string is not tried, which is why the size is 1, and the failed one remains as empty text.
    EXPECT_EQ(Read(Body().U32(2).U32(1000).U32(0).mBytes, array, &error), eOpFailed);
    EXPECT_TRUE(error);
    EXPECT_EQ(array.GetSize(), 1);
    EXPECT_EQ(array[0], "");

    Map<String, int> map;
    // The pair "a", 1 is complete and kept; the second key claims 1000 bytes where none remain.
    // Unlike an array, the map gets no entry for the element that failed.
    EXPECT_EQ(Read(Body().U32(2).Text("a").U32(1).U32(1000).mBytes, map, &error), eOpFailed);
    EXPECT_TRUE(error);
    EXPECT_EQ(map.size(), 1u);
}

TEST_F(ContainerReflectionTest, EquivalenceIgnoresCapacity) {
    DCArray<String> a = Strings({"x", "y"});
    DCArray<String> b = Strings({"x", "y"});
    // Changes only the capacity; the two strings stay as they are.
    b.Grow(20);
    EXPECT_TRUE(Equivalent(a, b));
    DCArray<String> shorter = Strings({"x"});
    EXPECT_FALSE(Equivalent(a, shorter));
    DCArray<String> other = Strings({"x", "z"});
    EXPECT_FALSE(Equivalent(a, other));

    Map<String, int> m1, m2;
    m1["a"] = 1;
    m2["a"] = 1;
    EXPECT_TRUE(Equivalent(m1, m2));
    m2["a"] = 2;
    EXPECT_FALSE(Equivalent(m1, m2));
    // The size and the value match again, so only the key can make the maps differ here.
    m2.clear();
    m2["b"] = 1;
    EXPECT_FALSE(Equivalent(m1, m2));
}

TEST_F(ContainerReflectionTest, StateChecksums) {
    DCArray<int> empty;
    EXPECT_EQ(Checksum(empty, 1234), 1234u);

    DCArray<int> one;
    one.Add(0x01020304);
    const uint8_t bytes[4] = {4, 3, 2, 1};
    // For this single element the array's checksum is the CRC of its four little-endian bytes plus
    // 1, not the bare CRC, unlike the map and the set below.
    EXPECT_EQ(Checksum(one), CRC32(0, bytes, 4) + 1);

    Map<int, int> map;
    map[2] = 20;
    map[1] = 10;
    // The map is walked in key order with each key followed by its value, so inserting 2 before 1
    // does not change the result.
    const int32_t order[4] = {1, 10, 2, 20};
    EXPECT_EQ(Checksum(map), CRC32(0, order, sizeof(order)));

    // Sets use the container interface's checksum: the first four bytes of each element in order.
    Set<int> set;
    for (int v : {3, 1, 2})
        set.insert(v);
    const int32_t sorted[3] = {1, 2, 3};
    EXPECT_EQ(Checksum(set), CRC32(0, sorted, sizeof(sorted)));
}

TEST_F(ContainerReflectionTest, FromTextEmptiesArraysAndLeavesMapsToTextSaysNothing) {
    GetTypeDescription<DCArray<int>>();
    DCArray<int> array;
    array.Add(5);
    String text("1,2,3");
    EXPECT_EQ(PerformMetaOperation(&array, GetTypeDescription<DCArray<int>>(), nullptr, eMetaOpFromString, &text),
              eOpDone);
    // The text is not parsed: the array loses its 5 and gains nothing, yet the operation answers
    // eOpDone. That answer is no sign that a value was taken from the text.
    EXPECT_EQ(array.GetSize(), 0);

    Map<int, int> map;
    map[1] = 1;
    EXPECT_EQ(ContainerInterface_SetFromString(&map, GetTypeDescription<ContainerInterface>(), nullptr, &text),
              eOpDone);
    EXPECT_EQ(map.size(), 1u);

    String out("unchanged");
    EXPECT_EQ(PerformMetaOperation(&array, GetTypeDescription<DCArray<int>>(), nullptr, eMetaOpToString, &out),
              eOpDone);
    EXPECT_EQ(out, "unchanged");
}

TEST_F(ContainerReflectionTest, InterfaceOperationsServeEveryContainer) {
    DCArray<String> array = Strings({"a", "b", "c"});
    MetaCollectTypedData collect;
    collect.mpWanted = GetTypeDescription<String>();
    PerformMetaOperation(&array, GetTypeDescription<DCArray<String>>(), nullptr, eMetaOpCollectTyped, &collect);
    ASSERT_EQ(collect.mObjects.mCount, 3);
    // The collected entries are addresses of the elements inside the array, not copies, so they
    // hold only as long as the array keeps its storage.
    EXPECT_EQ(collect.mObjects.mpItems[2], &array[2]);

    TypeDescription* interface = GetTypeDescription<ContainerInterface>();
    // Lock and unlock need no data block. They are run as a pair, after which the array has to be
    // reflectable again.
    EXPECT_EQ(PerformMetaOperation(&array, interface, nullptr, eMetaOpScriptLock, nullptr), eOpDone);
    EXPECT_EQ(PerformMetaOperation(&array, interface, nullptr, eMetaOpScriptUnlock, nullptr), eOpDone);
    EXPECT_TRUE(array.IsReflectable());
}

} // namespace
