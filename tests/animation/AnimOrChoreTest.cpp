// The animation-or-chore pair: names by extension, the animation's precedence, equivalence, the
// stream form, conversions, and lock balance through locks, copies, assignments and setters.
#include "animation/AnimOrChore.h"
#include "animation/AnimationMixer.h"
#include "common/TypeRegistrationForTests.h"
#include "animation/AnimationWiring.h"
#include "animation/ComputedValues.h"
#include "animation/PlaybackController.h"
#include "animation/SingleValue.h"
#include "chore/Chore.h"
#include "common/ConsoleCapture.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "meta/ComputedValue.h"
#include "meta/HandleReflection.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "meta/RegisterAllTypes.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/ObjectCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace anim_or_chore_test {

// Resources are records of an object cache of the test's own (when none exists yet); loaded ones
// are added with their objects, which the cache then owns.
class AnimOrChoreTest : public ::testing::Test {
protected:
    // A cache that already exists is used as it is. mCache then stays null and TearDown leaves
    // that cache alone, so records added by one test can outlive it; this is why the tests give
    // their loaded resources different names.
    void SetUp() override {
        InstallAnimationFolder();
        RegisterTypesForTests();
        if (!ObjectCache::Get())
            mCache = std::make_unique<ObjectCache>();
    }
    void TearDown() override { mCache.reset(); }

    // A loaded animation of that name and length.
    Handle<Animation> LoadedAnimation(const char* name, float length) {
        auto* animation = new Animation();
        animation->mLength = length;
        return Handle<Animation>(
            ObjectCache::Get()->AddObject(String(name), animation, GetTypeDescription<Animation>()));
    }
    Handle<Chore> LoadedChore(const char* name, float length) {
        auto* chore = new Chore();
        chore->mLength = length;
        return Handle<Chore>(ObjectCache::Get()->AddObject(String(name), chore, GetTypeDescription<Chore>()));
    }
    // A record that cannot load (no such file), marked failed so nothing is asked.
    template <class T>
    Handle<T> Missing(const char* name) {
        // SetObject by name gives the handle a record even though no object stands behind it, and
        // the flag is set on that record. The flag is ORed in, so whatever else the record carries
        // is kept. The handle is therefore not null, yet it resolves to nothing.
        Handle<T> handle;
        handle.SetObject(String(name));
        handle.GetHandleObjectInfo()->mFlags |= HandleObjectInfo::eLoadFailed;
        return handle;
    }

    // The count sits on the shared record, not on the handle, so any handle to the same resource
    // reports the locks of all pairs together. A handle without a record counts as 0.
    static int32_t Locks(const HandleBase& handle) {
        return handle.GetHandleObjectInfo() ? handle.GetHandleObjectInfo()->mLockCount : 0;
    }

    std::unique_ptr<ObjectCache> mCache;
};

// Each name is set over a pair that already holds an animation, so a case passes only if the
// earlier handle is dropped too. "wave.chore" must leave the animation null, and "wave.Anm", which
// matches no extension, must leave both handles null.
TEST_F(AnimOrChoreTest, SetFromNameChoosesByTheExactExtension) {
    struct Case {
        const char* mpName;
        bool mbAnimation;
        bool mbChore;
    };
    const Case cases[] = {
        {"wave.chore", false, true}, {"wave.anm", true, false},   {"wave.CHORE", false, false},
        {"wave.Anm", false, false},  {"wave.prop", false, false}, {"wave", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        AnimOrChore pair;
        pair.SetFromName(String("old.anm"));
        pair.SetFromName(String(c.mpName));
        EXPECT_EQ(!pair.mhAnim.IsNull(), c.mbAnimation);
        EXPECT_EQ(!pair.mhChore.IsNull(), c.mbChore);
        // For "wave.anm" the null checks alone would also pass with "old.anm" still in place; the
        // name shows that the handle was really replaced.
        if (c.mbAnimation || c.mbChore) {
            EXPECT_EQ(pair.GetName(), c.mpName);
        }
    }
}

// A missing animation names the pair but the chore answers the queries.
TEST_F(AnimOrChoreTest, TheAnimationWinsOnlyWhenItResolves) {
    AnimOrChore pair;
    pair.mhAnim = Missing<Animation>("missing.anm");
    pair.mhChore = LoadedChore("talk.chore", 3.5f);
    // The chore's length operation is required first, so a description without it stops the test
    // here and not as a puzzling length below.
    ASSERT_NE(GetTypeDescription<Chore>()->GetOperation(eMetaOpGetLength), nullptr) << "the chore description";
    EXPECT_EQ(pair.GetName(), "missing.anm");
    EXPECT_FLOAT_EQ(pair.GetLength(), 3.5f);
    EXPECT_EQ(pair.GetObject(), pair.mhChore.Get());
    EXPECT_EQ(pair.GetObjectTypeDescription(), GetTypeDescription<Chore>());
    EXPECT_TRUE(pair.IsValid());

    // Both handles resolve from here on, so the answers move from the chore (3.5) to the animation
    // (2.0) while mhChore stays set.
    pair.mhAnim = LoadedAnimation("walk.anm", 2.0f);
    EXPECT_FLOAT_EQ(pair.GetLength(), 2.0f);
    EXPECT_EQ(pair.GetObject(), pair.mhAnim.Get());
    EXPECT_EQ(pair.GetAnimation(), pair.mhAnim.Get());
    EXPECT_EQ(pair.GetObjectTypeDescription(), GetTypeDescription<Animation>());

    // An empty pair still answers the chore's description although its object is null, so a caller
    // must test the object and not the description. With nothing to load, the dependency load
    // counts as a success.
    AnimOrChore empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.GetLength(), 0.0f);
    EXPECT_EQ(empty.GetObject(), nullptr);
    EXPECT_EQ(empty.GetObjectTypeDescription(), GetTypeDescription<Chore>());
    EXPECT_TRUE(empty.LoadDependentResources());
}

// Typed access refuses a record of another type.
TEST_F(AnimOrChoreTest, TypedAccessAnswersNullForARecordOfAnotherType) {
    Handle<Chore> chore = LoadedChore("other.chore", 1.0f);
    AnimOrChore pair;
    // The animation handle is built straight on the chore's record, which nothing refuses at this
    // point; the type is judged on access. The length is then 0 and not the chore's 1.0, as the
    // pair's own chore handle is empty.
    pair.mhAnim = Handle<Animation>(chore.GetHandleObjectInfo());
    EXPECT_EQ(pair.GetAnimation(), nullptr);
    EXPECT_EQ(pair.GetLength(), 0.0f);
}

// The pair's operations are called through its type description, as generic code would call them,
// each with an untyped argument whose real type has to fit the operation: equivalence data, a
// String, or conversion data.
TEST_F(AnimOrChoreTest, EquivalenceComparesNames) {
    AnimOrChore a, b, c;
    a.SetFromName(String("idle.anm"));
    b.SetAnimation(a.mhAnim);
    c.SetFromName(String("idle.chore"));
    TypeDescription* type = GetTypeDescription<AnimOrChore>();
    ASSERT_GT(type->mSize, 0) << "the pair's own description";
    // The verdict comes back in mbEqual; the operation's own result only says that it ran. Here a
    // and b share one animation handle, while c has the same stem with the other extension and so
    // differs.
    MetaEquivalenceData same;
    same.mpOther = &b;
    EXPECT_EQ(type->GetOperation(eMetaOpEquivalence)(&a, type, nullptr, &same), eOpDone);
    EXPECT_TRUE(same.mbEqual);
    MetaEquivalenceData other;
    other.mpOther = &c;
    type->GetOperation(eMetaOpEquivalence)(&a, type, nullptr, &other);
    EXPECT_FALSE(other.mbEqual);

    String text;
    EXPECT_EQ(type->GetOperation(eMetaOpToString)(&c, type, nullptr, &text), eOpDone);
    EXPECT_EQ(text, "idle.chore");
    AnimOrChore fromText;
    const String name("run.anm");
    EXPECT_EQ(type->GetOperation(eMetaOpFromString)(&fromText, type, nullptr, const_cast<String*>(&name)), eOpDone);
    EXPECT_EQ(fromText.mhAnim.GetObjectName(), "run.anm");

    // The pair starts with an animation so that the conversion has something to clear: a chore
    // handle as the source must fill mhChore and leave mhAnim null.
    AnimOrChore converted;
    converted.SetFromName(String("x.anm"));
    MetaConvertFromData convert;
    convert.mpSource = &c.mhChore;
    // mpSource is untyped, so this description alone tells the conversion what it points to; the
    // two must be set to match.
    convert.mpSourceDescription = GetTypeDescription<Handle<Chore>>();
    EXPECT_EQ(type->GetOperation(eMetaOpConvertFrom)(&converted, type, nullptr, &convert), eOpDone);
    EXPECT_TRUE(converted.mhAnim.IsNull());
    EXPECT_EQ(converted.mhChore.GetObjectName(), "idle.chore");
}

// A failed dependency load names the resource in one line.
TEST_F(AnimOrChoreTest, FailedDependentLoadReportsTheName) {
    AnimOrChore pair;
    pair.mhAnim = Missing<Animation>("gone.anm");
    ConsoleCapture console;
    EXPECT_FALSE(pair.LoadDependentResources());
    EXPECT_TRUE(console.Contains("\"gone.anm\": Failed to load all dependant resources."));
}

// The stream holds the two names only: a locked pair reads back unlocked, names kept.
TEST_F(AnimOrChoreTest, WrittenLockedPairReadsBackUnlocked) {
    AnimOrChore pair;
    pair.SetAnimation(LoadedAnimation("stored.anm", 1.0f));
    pair.Lock();
    TypeDescription* type = GetTypeDescription<AnimOrChore>();
    FileMemory file;
    {
        // The stream lives in its own block and is closed before the file's size and bytes are
        // taken below.
        MetaStream stream;
        ASSERT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
        ASSERT_TRUE(stream.SetWriteMagic(kMetaMagicSymbolPlain));
        EXPECT_NE(TypeRegistry::DefaultSerialize(&pair, type, nullptr, &stream), eOpFailed);
        EXPECT_EQ(stream.Close(), 1);
    }
    std::vector<uint8_t> bytes(size_t(file.GetSize()));
    // Writing moved the file's position, so it goes back to the start before the bytes are read.
    file.Seek(0, FileInterface::kSeekStart);
    file.Read(bytes.data(), int32_t(bytes.size()));
    FileInterface_MemBuffer input;
    input.Init(bytes.data(), int32_t(bytes.size()), 0, false);
    MetaStream reader;
    ASSERT_TRUE(reader.OpenFile(&input, MetaStream::eModeRead));
    AnimOrChore read;
    EXPECT_NE(TypeRegistry::DefaultSerialize(&read, type, nullptr, &reader), eOpFailed);
    EXPECT_EQ(read.GetName(), "stored.anm");
    EXPECT_TRUE(read.mhChore.IsNull());
    EXPECT_FALSE(read.IsLocked());
    // The source pair still holds its one lock: neither writing it nor reading the copy changed
    // the count.
    EXPECT_EQ(Locks(pair.mhAnim), 1);
}

// Every lock a pair adds is removed exactly once, however it is copied, assigned or reset.
TEST_F(AnimOrChoreTest, LocksStayBalancedThroughCopiesAndSetters) {
    Handle<Animation> walk = LoadedAnimation("walk_locks.anm", 1.0f);
    Handle<Animation> run = LoadedAnimation("run_locks.anm", 1.0f);
    Handle<Chore> talk = LoadedChore("talk_locks.chore", 1.0f);
    {
        // The block ends the life of every pair before the last checks, so the destructors have to
        // give back the locks that are still held: the one of target on walk and the one of copy
        // on talk.
        AnimOrChore pair;
        pair.SetAnimation(walk);
        pair.Lock();
        pair.Lock();
        EXPECT_EQ(Locks(walk), 1) << "a second Lock does nothing";

        AnimOrChore copy(pair);
        EXPECT_TRUE(copy.IsLocked());
        EXPECT_EQ(Locks(walk), 2) << "a copy of a locked pair takes its own lock";

        AnimOrChore target;
        target.SetChore(talk);
        target.Lock();
        // The target gives up its lock on talk (1 to 0) and, as the source is locked, takes one on
        // walk, which now counts pair, copy and target.
        target = pair;
        EXPECT_EQ(Locks(talk), 0) << "assignment drops the target's locks";
        EXPECT_EQ(Locks(walk), 3);
        AnimOrChore& alias = target;
        // Self-assignment has to keep both the handle and the lock. Dropping the target's state
        // before reading the source would leave an empty pair and a count of 2.
        target = alias;
        EXPECT_EQ(Locks(walk), 3);

        copy.SetAnimation(run);
        EXPECT_EQ(Locks(walk), 2) << "a setter moves the lock";
        EXPECT_EQ(Locks(run), 1);
        copy.SetChore(talk);
        EXPECT_EQ(Locks(run), 0);
        EXPECT_EQ(Locks(talk), 1);
        // The argument is the pair's own member, so a setter that cleared the handle before
        // reading its argument would lose the chore.
        copy.SetChore(copy.mhChore);
        EXPECT_EQ(Locks(talk), 1) << "setting its own handle keeps the one lock";

        AnimOrChore unlocked;
        unlocked.SetAnimation(walk);
        AnimOrChore plain(unlocked);
        plain = unlocked;
        // The two locks left on walk are those of pair and target, since copy has moved on to
        // talk.
        EXPECT_EQ(Locks(walk), 2) << "unlocked pairs touch no lock";

        pair.Clear();
        EXPECT_EQ(Locks(walk), 1);
        EXPECT_TRUE(pair.mhAnim.IsNull());
    }
    EXPECT_EQ(Locks(walk), 0);
    EXPECT_EQ(Locks(run), 0);
    EXPECT_EQ(Locks(talk), 0);
}

// Pairs mix like a switch: a layer of at least one half over a lower one takes its pair, below one
// half the lower stays; the mixer's records own their handles.
TEST_F(AnimOrChoreTest, MixerOfPairsSwitchesAtOneHalf) {
    // The operations are installed before a mixer is asked for, as CreateAnimationMixer depends on
    // the value type's description.
    InstallAnimMixerOperationBatch();
    TypeDescription* type = GetTypeDescription<AnimOrChore>();
    ASSERT_EQ(type, BuildAnimOrChoreDescription());
    Handle<Animation> up = LoadedAnimation("mix_up.anm", 1.0f);
    Handle<Chore> down = LoadedChore("mix_down.chore", 1.0f);
    struct Case {
        float mUpperContribution;
        const char* mpExpected;
    };
    // 0.5 itself belongs to the upper layer, and 0.49 checks the side just below it.
    const Case cases[] = {{0.5f, "mix_up.anm"}, {0.49f, "mix_down.chore"}, {1.0f, "mix_up.anm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mUpperContribution);
        Ptr<AnimationMixerBase> mixer = CreateAnimationMixer(type);
        ASSERT_TRUE(mixer);
        EXPECT_EQ(mixer->GetTypeDescription()->GetTypeName(), String("AnimationMixer<AnimOrChore>"));
        AnimOrChore upper, lower;
        upper.SetAnimation(up);
        lower.SetChore(down);
        SingleValue<AnimOrChore> upperValue(Symbol("pair"), upper), lowerValue(Symbol("pair"), lower);
        Ptr<PlaybackController> high(new PlaybackController()), low(new PlaybackController());
        // The priorities decide which layer is the upper one: 10 lies over 5. The lower layer
        // contributes fully, so the upper contribution alone decides each case.
        high->SetPriority(10);
        high->SetMixerContribution(c.mUpperContribution);
        low->SetPriority(5);
        low->SetMixerContribution(1.0f);
        ASSERT_TRUE(mixer->AddEntry(high.Get(), &upperValue));
        ASSERT_TRUE(mixer->AddEntry(low.Get(), &lowerValue));
        ComputedValue<AnimOrChore> result;
        const float one = 1.0f;
        mixer->ComputeValue(&result, nullptr, &one, 0.0f);
        EXPECT_EQ(result.mValue.GetName(), String(c.mpExpected));
        EXPECT_FLOAT_EQ(result.mContribution, 1.0f);
        EXPECT_TRUE(result.mAdditiveValue.IsEmpty());
        // The mixer was given plain pointers to the controllers and to values on the stack, so its
        // entries are taken out before those go at the end of the turn.
        mixer->RemoveValues(high.Get());
        mixer->RemoveValues(low.Get());
    }
    PlaybackController::PurgeUnreferenced();
    EXPECT_EQ(Locks(up), 0);
}

// The computed-value operation (eMetaOpCreateComputedValue) makes a pair's computed value: the initial pair is copied
// with its lock (the value holds a lock of its own until it is deleted); blending switches at one half and copies the
// lock flag.
TEST_F(AnimOrChoreTest, ComputedValueCopiesTheLockAndBlendsAsASwitch) {
    InstallComputedValueOperationBatch();
    TypeDescription* type = GetTypeDescription<AnimOrChore>();
    Handle<Animation> walk = LoadedAnimation("computed_walk.anm", 1.0f);
    Handle<Chore> talk = LoadedChore("computed_talk.chore", 1.0f);
    AnimOrChore initial;
    initial.SetAnimation(walk);
    initial.Lock();
    // The request carries the initial pair in and the new computed value out. The result belongs
    // to the caller, who deletes it below.
    MetaCreateComputedValueData request;
    request.mpInitialValue = &initial;
    ASSERT_EQ(PerformMetaOperation(nullptr, type, nullptr, eMetaOpCreateComputedValue, &request), eOpDone);
    ASSERT_NE(request.mpResult, nullptr);
    // GetValuePtr is untyped; the cast holds because the value was created from the pair's own
    // description.
    auto* record = static_cast<ComputedValue<AnimOrChore>*>(request.mpResult->GetValuePtr());
    EXPECT_EQ(record->mValue.GetName(), String("computed_walk.anm"));
    EXPECT_TRUE(record->mValue.IsLocked());
    EXPECT_TRUE(record->mAdditiveValue.IsEmpty());
    EXPECT_EQ(record->mContribution, 0.0f);
    EXPECT_EQ(Locks(walk), 2);
    EXPECT_EQ(request.mpResult->GetWeight(), 0.0f);
    // The weight is not the contribution itself: 0 gives 0, but 0.6 gives 1. The blends below
    // still use the 0.6, multiplied by their factor: 0.8 * 0.6 = 0.48 and 0.9 * 0.6 = 0.54.
    record->mContribution = 0.6f;
    EXPECT_EQ(request.mpResult->GetWeight(), 1.0f);

    AnimOrChore target;
    target.SetChore(talk);
    request.mpResult->BlendInto(&target, 0.8f); // f = 0.48: stays
    EXPECT_EQ(target.GetName(), String("computed_talk.chore"));
    request.mpResult->BlendInto(&target, 0.9f); // f = 0.54: switches, lock flag and all
    EXPECT_EQ(target.GetName(), String("computed_walk.anm"));
    EXPECT_TRUE(target.IsLocked());
    // The three locks are those of initial, the computed value's record and target. Deleting the
    // value gives back one, and the two Clear calls give back the others.
    EXPECT_EQ(Locks(walk), 3);
    delete request.mpResult;
    EXPECT_EQ(Locks(walk), 2);
    target.Clear();
    initial.Clear();
    EXPECT_EQ(Locks(walk), 0);
}

} // namespace anim_or_chore_test
