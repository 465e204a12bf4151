/*
 * Checks the id generator, the owners that take ids from it, the descriptions of these types and
 * the saving of their ids, then the descriptions of the performance counter types. RoundTrip
 * serves the saving test: it writes an object to memory through its serialise operation, then runs
 * the same operation on a reading stream to fill a second object. The generator holds the next id
 * to give out, and an owner built from a generator advances it, so the order of calls decides the
 * ids that the tests expect.
 */
#include "common/ConsoleCapture.h"

#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "core/PerfCounter.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/MetaStream.h"
#include "meta/PerfCounterReflection.h"
#include "meta/TypeDescription.h"
#include "meta/UIDReflection.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// Writes the object through its serialise operation and reads it into a fresh one.
template <class T>
void RoundTrip(T& object, T& back) {
    FileMemory file;
    {
        MetaStream writer;
        ASSERT_TRUE(writer.OpenFile(&file, MetaStream::eModeWrite));
        PerformMetaOperation(&object, GetTypeDescription<T>(), nullptr, eMetaOpSerialize, &writer);
        // A failed ASSERT here leaves only RoundTrip, not the calling test, which then goes on to
        // compare an object that was not read.
        ASSERT_EQ(writer.Close(), 1);
    }
    std::vector<uint8_t> bytes(size_t(file.GetSize()));
    // Reading must begin at the first byte, wherever the writer left the position.
    file.Seek(0, FileInterface::kSeekStart);
    file.Read(bytes.data(), int32_t(bytes.size()));
    FileInterface_MemBuffer source;
    source.Init(bytes.data(), int32_t(bytes.size()), 0, false);
    MetaStream reader;
    ASSERT_TRUE(reader.OpenFile(&source, MetaStream::eModeRead));
    PerformMetaOperation(&back, GetTypeDescription<T>(), nullptr, eMetaOpSerialize, &reader);
    EXPECT_FALSE(reader.HasError());
}

TEST(UIDTest, GeneratorHandsOutIncreasingIds) {
    UID::Generator generator;
    // Passing false only looks at the next id. Passing true takes it, so the first true call still
    // answers 1 and the second answers 2.
    EXPECT_EQ(generator.GetNextUniqueID(false), 1);
    EXPECT_EQ(generator.GetNextUniqueID(false), 1);
    EXPECT_EQ(generator.GetNextUniqueID(true), 1);
    EXPECT_EQ(generator.GetNextUniqueID(true), 2);
    EXPECT_EQ(generator.miNextUniqueID, 3);
    generator.Reset();
    EXPECT_EQ(generator.GetNextUniqueID(true), 1);
}

TEST(UIDTest, LargestIdWrapsToOneAndMarksTheConsole) {
    ConsoleCapture capture;
    // Sets a level and category that differ from the expected 0 and null, so the change made by
    // the wrap can be seen.
    capture.Console().SetLevelAndCategory(4, "Render");
    UID::Generator generator;
    // INT32_MAX itself is not handed out: the answer is 1 and the count goes on from there. Ids
    // stay positive, clear of the -1 that means unassigned.
    generator.miNextUniqueID = INT32_MAX;
    EXPECT_EQ(generator.GetNextUniqueID(true), 1);
    EXPECT_EQ(capture.Console().GetLevel(), 0);
    EXPECT_EQ(capture.Console().GetCategory(), nullptr);
    EXPECT_EQ(generator.GetNextUniqueID(true), 2);

    generator.miNextUniqueID = INT32_MAX;
    // Building an owner goes through the same wrap: it takes 1 and leaves 2 as the next id.
    UID::Owner owner(generator);
    EXPECT_EQ(owner.miUniqueID, 1);
    EXPECT_EQ(generator.miNextUniqueID, 2);
}

TEST(UIDTest, OwnersStartUnassignedOrTakeTheNextId) {
    UID::Owner unassigned;
    EXPECT_EQ(unassigned.GetUniqueID(), -1);
    EXPECT_EQ(UID::UninitializedID(), -1);
    UID::Generator generator;
    UID::Owner first(generator), second(generator);
    EXPECT_EQ(first.GetUniqueID(), 1);
    EXPECT_EQ(second.GetUniqueID(), 2);
    EXPECT_EQ(generator.miNextUniqueID, 3);
    TaskOwner task;
    EXPECT_EQ(task.mTaskID, 0u);
    EXPECT_EQ(task.GetTask(), nullptr);
    EXPECT_EQ(task.GetThis(), &task);
}

TEST(UIDTest, Descriptions) {
    struct Case {
        TypeDescription* description;
        // The description as the object itself reports it, which must be the same pointer as the
        // one looked up by type.
        TypeDescription* viaObject;
        const char* name;
        const char* member;
        TypeDescription* memberType;
        uint32_t memberFlags;
    };
    UID::Generator generator;
    UID::Owner owner;
    TaskOwner task;
    const Case cases[] = {
        {GetTypeDescription<UID::Generator>(), generator.GetTypeDescription(), "UID::Generator", "miNextUniqueID",
         GetTypeDescription<int>(), 0},
        {GetTypeDescription<UID::Owner>(), owner.GetTypeDescription(), "UID::Owner", "miUniqueID",
         GetTypeDescription<int>(), kMemberIdFlag},
        {GetTypeDescription<TaskOwner>(), task.GetTypeDescription(), "TaskOwner", "mTaskID",
         GetTypeDescription<unsigned long long>(), kMemberIdFlag},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.description, c.viaObject);
        EXPECT_EQ(c.description->GetTypeName(), c.name);
        ASSERT_NE(c.description->mpFirstMember, nullptr);
        EXPECT_STREQ(c.description->mpFirstMember->mpName, c.member);
        // No second member: the id is the only field these types reflect.
        EXPECT_EQ(c.description->mpFirstMember->mpNext, nullptr);
        EXPECT_EQ(c.description->mpFirstMember->GetMemberTypeDescription(), c.memberType);
        // kMemberTypeResolved is masked out, so the comparison holds whether or not the type
        // lookup has set it.
        EXPECT_EQ(c.description->mpFirstMember->mFlags & ~kMemberTypeResolved, c.memberFlags);
        // The object is known only as void*, so it has to go back through the same description,
        // which knows the real type.
        void* made = c.description->New();
        EXPECT_NE(made, nullptr);
        c.description->Delete(made);
    }
    TypeDescription* taskType = GetTypeDescription<TaskOwner>();
    EXPECT_EQ(PerformMetaOperation(&task, taskType, nullptr, eMetaOpReserved4, nullptr), eOpDone);
    EXPECT_NE(taskType->GetOperation(eMetaOpSerialize), nullptr);
}

TEST(UIDTest, IdsAreSavedWithTheirObjects) {
    UID::Generator generator;
    // 77 differs from the 1 that a fresh generator would answer, so a generator left unread would
    // fail.
    generator.miNextUniqueID = 77;
    UID::Generator generatorBack;
    RoundTrip(generator, generatorBack);
    EXPECT_EQ(generatorBack.GetNextUniqueID(false), 77);

    UID::Owner owner;
    owner.miUniqueID = 12;
    UID::Owner ownerBack;
    RoundTrip(owner, ownerBack);
    EXPECT_EQ(ownerBack.miUniqueID, 12);

    TaskOwner task;
    // Needs more than 32 bits; an id cut to its low half would come back as 0x89ABCDEF.
    task.mTaskID = 0x123456789ABCDEFull;
    TaskOwner taskBack;
    RoundTrip(task, taskBack);
    EXPECT_EQ(taskBack.mTaskID, 0x123456789ABCDEFull);
}

TEST(PerfCounterReflectionTest, CountersAreNotMadeThroughReflection) {
    TypeDescription* counter = GetTypeDescription<PerfCounter>();
    EXPECT_EQ(counter->GetTypeName(), "PerfCounter");
    // New answers null for PerfCounter, while the child call info below can be made and deleted
    // this way.
    EXPECT_EQ(counter->New(), nullptr);
    TypeDescription* info = GetTypeDescription<PerfCounter::ChildCallInfo>();
    EXPECT_EQ(info->GetTypeName(), "PerfCounter::ChildCallInfo");
    // Read before New, so the start ticks stamped on the new object cannot be smaller. They may be
    // equal if both reads fall on the same tick.
    const unsigned long long before = AbsoluteClock::GetTicks();
    auto* made = static_cast<PerfCounter::ChildCallInfo*>(info->New());
    ASSERT_NE(made, nullptr);
    EXPECT_GE(made->mStartTicks, before);
    EXPECT_EQ(made->mValue, 0u);
    info->Delete(made);
}

} // namespace
