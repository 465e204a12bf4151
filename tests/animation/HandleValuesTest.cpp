// Tracks of resource handles and of AnimOrChore pairs (keyed, compressed and constant), and the
// handle mixer's selection: the handle and pair rules, additive output, the stream forms, and the
// mixer's layering, keep threshold, stops, pause skip and additive pass.
#include "animation/AnimationWiring.h"
#include "common/TypeRegistrationForTests.h"
#include "animation/HandleMixer.h"
#include "animation/HandleValues.h"
#include "animation/PlainStreamWriter.h"
#include "animation/PlaybackController.h"
#include "common/ConsoleCapture.h"
#include "core/EngineHeap.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "meta/MetaStream.h"
#include "meta/RegisterAllTypes.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "render/Font.h"
#include "meta/resource/ObjectCache.h"
#include "script_api/EngineFolders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace handle_values_test {

namespace {

using MeshHandle = Handle<D3DMesh>;

// A constant value that counts its computations.
template <class T>
class CountingValue final : public SingleValue<T> {
public:
    // The additive flag is added to whatever flags the base constructor set, so one class serves
    // for plain and additive entries.
    CountingValue(const T& value, bool additive) : SingleValue<T>(Symbol("counted"), value) {
        if (additive)
            this->mFlags |= kAnimValueAdditive;
    }
    // Counts the call before handing it to the base, so a test can tell an entry that was
    // evaluated from one that was passed over, even when both leave the same result.
    void ComputeValue(void* result, PlaybackController* controller, const float* contribution, float time) override {
        ++mCalls;
        SingleValue<T>::ComputeValue(result, controller, contribution, time);
    }
    int32_t mCalls = 0;
};

using Bytes = std::vector<uint8_t>;

// One key of a case: time, tangent mode, and which of the fixture's values it holds.
struct Key {
    float mTime;
    int32_t mMode;
    int32_t mValue;
};

// A track's keys and a time; the value expected there (-1: the empty value).
struct RuleCase {
    const char* mpName;
    std::vector<Key> mKeys;
    float mTime;
    int32_t mExpected;
};

} // namespace

// Values are named records in an object cache of the test's own (when none exists yet).
class HandleValuesTest : public ::testing::Test {
protected:
    // The order matters for the cache: it must exist before the first named handle is made,
    // because the values are records in it. When a cache already exists it is used as it is and
    // mCache stays null, so TearDown then leaves that cache alone. The controller count is taken
    // last, as the baseline for the leak check in TearDown.
    void SetUp() override {
        InstallAnimationFolder();
        RegisterTypesForTests();
        InstallAnimatedHandleMixer(GetTypeDescription<MeshHandle>());
        if (!ObjectCache::Get())
            mCache = std::make_unique<ObjectCache>();
        for (const char* name : {"a.d3dmesh", "b.d3dmesh", "c.d3dmesh"})
            mMeshes.push_back(Named<D3DMesh>(name));
        // The names cover both an animation and a chore, which is why pairs are compared by both
        // of their handles.
        for (const char* name : {"a.anm", "b.chore", "c.anm"}) {
            AnimOrChore pair;
            pair.SetFromName(String(name));
            mPairs.push_back(pair);
        }
        mControllersBefore = PlaybackController::GetCount();
    }
    // Undoes the set-up in dependency order. The values go first; mixers are locals of the tests
    // and are already gone. Each held controller then loses its parent and the reference that
    // MakeController took, so that the purge can remove it. A count above the baseline means that
    // something still refers to a controller. The handles and pairs are released before the cache
    // whose records they name.
    void TearDown() override {
        mValues.clear();
        for (PlaybackController* c : mHeld) {
            c->SetParent(nullptr);
            --c->mRefCount;
        }
        PlaybackController::PurgeUnreferenced();
        EXPECT_EQ(PlaybackController::GetCount(), mControllersBefore);
        mMeshes.clear();
        mPairs.clear();
        mCache.reset();
    }

    template <class T>
    static Handle<T> Named(const char* name) {
        Handle<T> handle;
        handle.SetObject(String(name));
        return handle;
    }

    // The unnamed pointer only selects the overload. Template code passes a null V* to pick the
    // table for its value type, and the pointer is never read.
    const MeshHandle& Value(MeshHandle*, int32_t index) const { return mMeshes[size_t(index)]; }
    const AnimOrChore& Value(AnimOrChore*, int32_t index) const { return mPairs[size_t(index)]; }

    // Compares the records the handles refer to, not their names, so two handles are the same only
    // when they share one record. Two empty handles compare equal too.
    static bool Same(const MeshHandle& a, const MeshHandle& b) {
        return a.GetHandleObjectInfo() == b.GetHandleObjectInfo();
    }
    static bool Same(const AnimOrChore& a, const AnimOrChore& b) {
        return a.mhAnim.GetHandleObjectInfo() == b.mhAnim.GetHandleObjectInfo() &&
               a.mhChore.GetHandleObjectInfo() == b.mhChore.GetHandleObjectInfo();
    }

    // Runs each case on a keyed and on a compressed track of V.
    template <class V>
    void RunRuleCases(const std::vector<RuleCase>& cases) {
        // Both kinds of track get the same keys, so each rule is checked against two
        // implementations with one expectation. A failed ASSERT leaves this helper only; the
        // calling test goes on.
        for (const RuleCase& ruleCase : cases) {
            SCOPED_TRACE(ruleCase.mpName);
            KeyframedValue<V> keyed;
            std::vector<float> times;
            std::vector<int32_t> modes;
            std::vector<V> values;
            for (const Key& key : ruleCase.mKeys) {
                KeyframedValueSample<V> sample;
                sample.mTime = key.mTime;
                sample.mTangentMode = key.mMode;
                sample.mValue = Value((V*)nullptr, key.mValue);
                // The samples go straight into the array instead of through AddKey, so
                // OnKeysChanged has to be called once the last one is in.
                keyed.mSamples.Add(sample);
                times.push_back(key.mTime);
                modes.push_back(key.mMode);
                values.push_back(Value((V*)nullptr, key.mValue));
            }
            keyed.OnKeysChanged();
            CompressedKeys<V> compressed;
            // For the case without keys the count is 0, and SetKeys must accept that as well.
            ASSERT_TRUE(compressed.SetKeys(times.data(), modes.data(), values.data(), int32_t(values.size())));
            const V expected = ruleCase.mExpected < 0 ? V() : Value((V*)nullptr, ruleCase.mExpected);
            for (AnimationValueInterfaceBase* track : {static_cast<AnimationValueInterfaceBase*>(&keyed),
                                                       static_cast<AnimationValueInterfaceBase*>(&compressed)}) {
                SCOPED_TRACE(track == &keyed ? "keyed" : "compressed");
                ComputedValue<V> result;
                const float contribution = 0.75f;
                track->ComputeValue(&result, nullptr, &contribution, ruleCase.mTime);
                EXPECT_TRUE(Same(result.mValue, expected));
                // A track without keys reports contribution 0, which tells a mixer that it has
                // nothing to add; any other track passes the caller's 0.75 on.
                EXPECT_FLOAT_EQ(result.mContribution, ruleCase.mKeys.empty() ? 0.0f : 0.75f);
            }
        }
    }

    // Takes a reference by hand, which keeps the controller alive through a purge until TearDown
    // gives it back. The returned pointer is borrowed from the fixture.
    PlaybackController* MakeController(int32_t priority, float contribution, float additiveMix = 1.0f) {
        auto* c = new PlaybackController();
        ++c->mRefCount;
        c->SetPriority(priority);
        c->SetMixerContribution(contribution);
        c->SetAdditiveMix(additiveMix);
        mHeld.push_back(c);
        return c;
    }

    // The fixture owns the value, so the returned pointer stays valid until TearDown, longer than
    // a mixer local to the test.
    CountingValue<MeshHandle>* MakeValue(const MeshHandle& value, bool additive = false) {
        auto* v = new CountingValue<MeshHandle>(value, additive);
        mValues.emplace_back(v);
        return v;
    }

    // Declared before the handles and pairs: members are destroyed in reverse order, so the cache
    // would still outlive them if TearDown did not run.
    std::unique_ptr<ObjectCache> mCache;
    std::vector<MeshHandle> mMeshes;
    std::vector<AnimOrChore> mPairs;
    std::vector<PlaybackController*> mHeld;
    std::vector<std::unique_ptr<AnimationValueInterfaceBase>> mValues;
    int32_t mControllersBefore = 0;
};

// ---- Evaluation rules ------------------------------------------------------------------------------

TEST_F(HandleValuesTest, HandleTracksYieldOneKeyByTheHandleRule) {
    // A lone key holds at every time, and times before the first key give the first key. Within a
    // span, a stepped earlier key holds until the later key is reached. Otherwise the later key's
    // mode decides: knot or stepped gives the later key, flat gives the earlier one, and smooth
    // gives the key after the later one, or the later one itself if it is the last. A span
    // includes its start, so a knot pair at times 0 and 1 already yields the second key at time 0.
    RunRuleCases<MeshHandle>({
        {"no keys: the empty handle", {}, 0.5f, -1},
        {"one key at every time", {{1.0f, eTangentKnot, 0}}, -3.0f, 0},
        {"one key, after it", {{1.0f, eTangentKnot, 0}}, 7.0f, 0},
        {"knot pair, before the first key", {{0, eTangentKnot, 0}, {1, eTangentKnot, 1}}, -0.5f, 0},
        {"knot pair, on the first key", {{0, eTangentKnot, 0}, {1, eTangentKnot, 1}}, 0.0f, 1},
        {"knot pair, inside", {{0, eTangentKnot, 0}, {1, eTangentKnot, 1}}, 0.5f, 1},
        {"knot pair, on the last key", {{0, eTangentKnot, 0}, {1, eTangentKnot, 1}}, 1.0f, 1},
        {"stepped pair, inside", {{0, eTangentStepped, 0}, {1, eTangentStepped, 1}}, 0.99f, 0},
        {"stepped pair, on the later key", {{0, eTangentStepped, 0}, {1, eTangentStepped, 1}}, 1.0f, 1},
        {"smooth later key: the key after it",
         {{0, eTangentKnot, 0}, {1, eTangentSmooth, 1}, {2, eTangentKnot, 2}},
         0.5f,
         2},
        {"smooth last key: itself", {{0, eTangentKnot, 0}, {1, eTangentSmooth, 1}}, 0.5f, 1},
        {"flat later key: the earlier key",
         {{0, eTangentKnot, 0}, {1, eTangentFlat, 1}, {2, eTangentKnot, 2}},
         0.5f,
         0},
        {"stepped later key after a knot: the later key", {{0, eTangentKnot, 0}, {1, eTangentStepped, 1}}, 0.2f, 1},
    });
}

TEST_F(HandleValuesTest, PairTracksSwitchAtTheMiddleByThePairRule) {
    // A stepped earlier key holds up to the later key's time; otherwise the nearer key is taken,
    // with the exact middle going to the later one. In the last case the time lies 0.9 of the way
    // through the span and would pick the later key, but a span as short as 1e-5 s is not divided
    // and the earlier key stays.
    RunRuleCases<AnimOrChore>({
        {"no keys: the empty pair", {}, 0.5f, -1},
        {"knot pair, before the first key", {{0, eTangentKnot, 0}, {1, eTangentKnot, 1}}, -1.0f, 0},
        {"knot pair, below the middle", {{0, eTangentKnot, 0}, {1, eTangentKnot, 1}}, 0.49f, 0},
        {"knot pair, at the middle", {{0, eTangentKnot, 0}, {1, eTangentKnot, 1}}, 0.5f, 1},
        {"stepped earlier key holds", {{0, eTangentStepped, 0}, {1, eTangentKnot, 1}}, 0.9f, 0},
        {"stepped earlier key, on the later key", {{0, eTangentStepped, 0}, {1, eTangentKnot, 1}}, 1.0f, 1},
        {"smooth keys, below the middle",
         {{0, eTangentSmooth, 0}, {1, eTangentSmooth, 1}, {2, eTangentSmooth, 2}},
         0.4f,
         0},
        {"smooth keys, above the middle",
         {{0, eTangentSmooth, 0}, {1, eTangentSmooth, 1}, {2, eTangentSmooth, 2}},
         0.6f,
         1},
        {"keys 1e-5 s apart: the earlier one", {{0, eTangentKnot, 0}, {0.00001f, eTangentKnot, 1}}, 0.000009f, 0},
    });
}

// Additive tracks write the key unchanged into the additive field, whatever the contribution; the
// value field keeps what the caller put there.
TEST_F(HandleValuesTest, AdditiveTracksWriteTheUnscaledKeyWithContributionZero) {
    KeyframedValue<MeshHandle> keyed;
    keyed.AddKey(0.0f, mMeshes[0]);
    CompressedKeys<MeshHandle> compressed;
    const float time = 0.0f;
    const int32_t mode = eTangentKnot;
    ASSERT_TRUE(compressed.SetKeys(&time, &mode, &mMeshes[0], 1));
    SingleValue<MeshHandle> single(Symbol("mesh"), mMeshes[0]);
    for (AnimationValueInterfaceBase* track :
         {static_cast<AnimationValueInterfaceBase*>(&keyed), static_cast<AnimationValueInterfaceBase*>(&compressed),
          static_cast<AnimationValueInterfaceBase*>(&single)}) {
        // The flag is set through the shared base, after the keys are in place, so the same loop
        // covers the keyed, the compressed and the constant form.
        track->mFlags |= kAnimValueAdditive;
        for (float contribution : {0.5f, 1.0f}) {
            ComputedValue<MeshHandle> result;
            // A handle other than the key, so that a write to the value field would show.
            result.mValue = mMeshes[2];
            track->ComputeValue(&result, nullptr, &contribution, 0.3f);
            EXPECT_TRUE(Same(result.mAdditiveValue, mMeshes[0]));
            EXPECT_TRUE(Same(result.mValue, mMeshes[2]));
            EXPECT_EQ(result.mContribution, 0.0f);
        }
    }
}

// ---- Stream forms ----------------------------------------------------------------------------------

// A stored name binds with the handle's own target type, not with the type of its extension.
TEST_F(HandleValuesTest, KeyedHandleTracksReadBackBoundToTheirTargetType) {
    KeyframedValue<Handle<PropertySet>> track(Symbol("props"));
    track.AddKey(0.0f, Named<PropertySet>("handle_values_a.prop"));
    // The second key has an empty handle and a mode other than that of the first, to show that a
    // null value does not upset the fields stored around it.
    track.AddKey(1.0f, Handle<PropertySet>(), eTangentStepped);
    TypeDescription* type = GetTypeDescription<KeyframedValue<Handle<PropertySet>>>();
    Bytes bytes =
        WritePlainStream([&](MetaStream& stream) { EXPECT_NE(SerializeThrough(type, &track, stream), eOpFailed); });
    // A name whose extension belongs to another type: patched in place, same length.
    std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find("handle_values_a.prop");
    ASSERT_NE(at, std::string::npos);
    // Both names are 20 characters long. The stored length therefore still fits, and the bytes
    // after the name stay where they were.
    text.replace(at, 20, "handle_values_a.anmx");
    bytes.assign(text.begin(), text.end());

    StreamReader reader(bytes);
    KeyframedValue<Handle<PropertySet>> read;
    ASSERT_NE(SerializeThrough(type, &read, reader.mStream), eOpFailed);
    ASSERT_EQ(read.GetNumKeys(), 2);
    EXPECT_EQ(read.mSamples[0].mValue.GetObjectName(), "handle_values_a.anmx");
    // The new extension does not change the binding: the handle's declared target decides the
    // type.
    EXPECT_EQ(read.mSamples[0].mValue.GetTypeDescription(), GetTypeDescription<PropertySet>());
    EXPECT_TRUE(read.mSamples[1].mValue.IsNull()) << "an empty name leaves the handle empty";
    EXPECT_EQ(read.mSamples[1].mTangentMode, eTangentStepped);
}

// The track is written and read through its own Serialize, with a load context that carries the
// stream. The second half feeds a hand-made body to the reader to see where reading stops.
TEST_F(HandleValuesTest, CompressedTracksRoundTripAndCountZeroReadsOnlyTheCount) {
    const float times[2] = {0.0f, 1.0f};
    const int32_t modes[2] = {eTangentKnot, eTangentFlat};
    CompressedKeys<AnimOrChore> track;
    ASSERT_TRUE(track.SetKeys(times, modes, mPairs.data(), 2));
    AnimationLoadContext writing;
    const Bytes bytes = WritePlainStream([&](MetaStream& stream) {
        writing.mpStream = &stream;
        EXPECT_TRUE(track.Serialize(&writing));
    });
    StreamReader reader(bytes);
    CompressedKeys<AnimOrChore> read;
    ASSERT_TRUE(read.Serialize(&reader.mContext));
    ASSERT_EQ(read.GetNumKeys(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read.GetKeyValue(i).GetName(), mPairs[size_t(i)].GetName());
        EXPECT_EQ(read.GetKeyTime(i), times[i]);
        EXPECT_EQ(read.GetKeyTangentMode(i), modes[i]);
    }
    // The mask leaves one ownership bit to compare, whatever other bits are set.
    EXPECT_EQ(read.GetOwnership() & CompressedKeys<AnimOrChore>::kOwnsValues, CompressedKeys<AnimOrChore>::kOwnsValues)
        << "pair values live on the heap";

    // Two zero bytes form the count, and the 0xEE bytes after them are filler that must stay
    // unread. The position is measured from where the reader starts, so the difference of 2 covers
    // the count alone. The context's mUsed must also stay 0.
    const uint8_t body[] = {0, 0, 0xEE, 0xEE, 0xEE, 0xEE};
    StreamReader empty(WritePlainStream([&](MetaStream& stream) { stream.WriteBytes(body, sizeof(body)); }));
    const uint64_t start = empty.mStream.GetPosition();
    CompressedKeys<MeshHandle> none;
    ASSERT_TRUE(none.Serialize(&empty.mContext));
    EXPECT_EQ(none.GetNumKeys(), 0);
    EXPECT_EQ(empty.mStream.GetPosition() - start, 2u);
    EXPECT_EQ(empty.mContext.mUsed, 0);
}

// Pairs hold no lock once read, so a locked pair written and read back changes no lock count; a
// key copied from a locked pair holds a lock of its own until the track goes.
TEST_F(HandleValuesTest, PairsReadFromAStreamAreUnlocked) {
    // A copy is locked, so the fixture's own pair stays unlocked. The record's count then runs 1
    // for the copy, 2 while the track holds its key, 1 again when the block ends and the track is
    // destroyed, and 0 after Clear.
    AnimOrChore locked = mPairs[0];
    locked.Lock();
    HandleObjectInfo* info = locked.mhAnim.GetHandleObjectInfo();
    ASSERT_EQ(info->mLockCount, 1);
    TypeDescription* type = GetTypeDescription<KeyframedValue<AnimOrChore>>();
    Bytes bytes;
    {
        KeyframedValue<AnimOrChore> track(Symbol("idle"));
        track.AddKey(0.0f, locked);
        EXPECT_EQ(info->mLockCount, 2);
        bytes = WritePlainStream([&](MetaStream& stream) { SerializeThrough(type, &track, stream); });
    }
    EXPECT_EQ(info->mLockCount, 1);
    {
        // The pair read back names the same animation as the locked one, yet the count stays at 1:
        // the lock is not part of what is stored.
        StreamReader reader(bytes);
        KeyframedValue<AnimOrChore> read;
        ASSERT_NE(SerializeThrough(type, &read, reader.mStream), eOpFailed);
        ASSERT_EQ(read.GetNumKeys(), 1);
        EXPECT_FALSE(read.mSamples[0].mValue.IsLocked());
        EXPECT_EQ(read.mSamples[0].mValue.GetName(), "a.anm");
        EXPECT_EQ(info->mLockCount, 1);
    }
    EXPECT_EQ(info->mLockCount, 1);
    locked.Clear();
    EXPECT_EQ(info->mLockCount, 0);
}

// ---- The handle mixer ------------------------------------------------------------------------------

namespace {

// One entry: its controller's priority, mixer contribution and additive mix, the entry weight, the
// value (an index into the fixture's handles), additive, paused root.
struct MixEntry {
    // The defaults describe a plain, unpaused entry of full weight that lets additive values below
    // it through, so a case spells out only what it changes.
    int32_t mPriority;
    float mContribution;
    int32_t mValue;
    float mWeight = 1.0f;
    bool mbAdditive = false;
    float mAdditiveMix = 1.0f;
    bool mbPaused = false;
};

struct MixCase {
    const char* mpName;
    std::vector<MixEntry> mEntries;
    // Also an index into the fixture's handles. The third handle is what the test puts into the
    // result beforehand, so -1 expects that one back.
    int32_t mWinner;    // -1: the caller's value stays
    float mWeight;      // the result's contribution
    float mMixScale;    // what passes to lower additive values
    // A value of -1 turns this check off, for the case where the evaluated entries are not the
    // first ones.
    int32_t mEvaluated; // the first n entries, in the case's order, are computed
    int32_t mMixerFlags = 0;
};

} // namespace

// Entries of one priority form a layer, and layers are visited from the highest priority down. The
// highest kept layer supplies the handle, while the reported contribution is the largest weight
// found: priority 10 at 0.3 over priority 5 at 1.0 gives the first handle with contribution 1.0. A
// layer is kept only above 1e-5. A full layer ends the walk unless an additive entry is present,
// and even then an additive mix of 0 ends it.
TEST_F(HandleValuesTest, HandleMixerSelectsTheHighestKeptLayer) {
    const std::vector<MixCase> cases = {
        {"one entry at 0.5", {{0, 0.5f, 0}}, 0, 0.5f, 1.0f, 1},
        {"priority 10 at 0.3 wins over priority 5 at 1.0", {{10, 0.3f, 0}, {5, 1.0f, 1}}, 0, 1.0f, 1.0f, 2},
        {"a full layer hides lower priorities", {{10, 1.0f, 0}, {5, 1.0f, 1}}, 0, 1.0f, 1.0f, 1},
        {"equal priorities added together: the first added wins", {{0, 0.2f, 0}, {0, 0.9f, 1}}, 0, 0.9f, 1.0f, 2},
        {"exactly 1e-5 is dropped", {{0, 1.0f, 0, 0.00001f}}, -1, 0.0f, 1.0f, 1},
        {"0.0000101 stays", {{0, 1.0f, 0, 0.0000101f}}, 0, 0.0000101f, 1.0f, 1},
        {"a dropped top layer leaves the next one", {{10, 1.0f, 0, 0.000001f}, {5, 0.4f, 1}}, 1, 0.4f, 1.0f, 2},
        {"additive mix 0 stops the walk below its layer",
         {{10, 1.0f, 0, 1.0f, false, 0.0f}, {5, 1.0f, 1}, {0, 1.0f, 2, 1.0f, true}},
         0,
         1.0f,
         0.0f,
         1},
        {"additive mix 1 evaluates every layer",
         {{10, 1.0f, 0}, {5, 1.0f, 1}, {0, 1.0f, 2, 1.0f, true}},
         0,
         1.0f,
         1.0f,
         3},
        {"a paused root is skipped when the mixer asks",
         {{10, 1.0f, 0, 1.0f, false, 1.0f, true}, {5, 0.5f, 1}},
         1,
         0.5f,
         1.0f,
         -1,
         kAnimValueSkipPausedRoots},
        {"a paused root counts otherwise", {{10, 1.0f, 0, 1.0f, false, 1.0f, true}, {5, 0.5f, 1}}, 0, 1.0f, 1.0f, 1},
    };
    for (const MixCase& mixCase : cases) {
        SCOPED_TRACE(mixCase.mpName);
        Ptr<AnimationMixerBase> mixer = CreateAnimationMixer(GetTypeDescription<MeshHandle>());
        ASSERT_TRUE(mixer);
        mixer->mFlags |= mixCase.mMixerFlags;
        std::vector<CountingValue<MeshHandle>*> values;
        // Sized in full before the loop, because the mixer is given the address of each element; a
        // vector that grew while entries were added would move them.
        std::vector<float> weights(mixCase.mEntries.size());
        for (size_t i = 0; i < mixCase.mEntries.size(); ++i) {
            const MixEntry& entry = mixCase.mEntries[i];
            PlaybackController* controller = MakeController(entry.mPriority, entry.mContribution, entry.mAdditiveMix);
            if (entry.mbPaused)
                controller->mFlags |= PlaybackController::ePaused;
            weights[i] = entry.mWeight;
            values.push_back(MakeValue(mMeshes[size_t(entry.mValue)], entry.mbAdditive));
            ASSERT_TRUE(mixer->AddEntry(controller, values.back(), &weights[i]));
        }
        ComputedValue<MeshHandle> result;
        result.mValue = mMeshes[2];
        // Neither 1 nor 0, the scales the cases expect, so a mix scale that was not written would
        // be noticed.
        result.mMixScale = 7.0f;
        const float one = 1.0f;
        mixer->ComputeValue(&result, nullptr, &one, 0.0f);
        EXPECT_TRUE(Same(result.mValue, mixCase.mWinner < 0 ? mMeshes[2] : mMeshes[size_t(mixCase.mWinner)]))
            << result.mValue.GetObjectName().c_str();
        EXPECT_FLOAT_EQ(result.mContribution, mixCase.mWeight);
        EXPECT_FLOAT_EQ(result.mMixScale, mixCase.mMixScale);
        // Holds for the cases with an additive entry too: its handle does not end up in the
        // additive field of the result.
        EXPECT_TRUE(result.mAdditiveValue.IsNull());
        // Entries below the expected count must have been computed and the rest must not, which
        // shows where the walk stopped. It works because the cases list their entries from the
        // highest priority down.
        for (int32_t i = 0; mixCase.mEvaluated >= 0 && i < int32_t(values.size()); ++i)
            EXPECT_EQ(values[size_t(i)]->mCalls > 0, i < mixCase.mEvaluated) << "entry " << i;
        // The prefix check is off for this case, so the skipped entry, always the first one here,
        // is checked by itself.
        if (mixCase.mMixerFlags & kAnimValueSkipPausedRoots) {
            EXPECT_EQ(values[0]->mCalls, 0) << "a skipped entry is not evaluated";
        }
    }
}

// Nothing active: only the contribution is written.
TEST_F(HandleValuesTest, EmptyHandleMixerWritesOnlyItsWeight) {
    // Each field starts with something other than its default, so a write to the value, the
    // additive value or the mix scale would show.
    Ptr<AnimationMixerBase> mixer = CreateAnimationMixer(GetTypeDescription<MeshHandle>());
    ASSERT_TRUE(mixer);
    ComputedValue<MeshHandle> result;
    result.mValue = mMeshes[0];
    result.mAdditiveValue = mMeshes[1];
    result.mContribution = 0.5f;
    result.mMixScale = 7.0f;
    EXPECT_EQ(mixer->Compute(&result), 0.0f);
    EXPECT_TRUE(Same(result.mValue, mMeshes[0]));
    EXPECT_TRUE(Same(result.mAdditiveValue, mMeshes[1]));
    EXPECT_EQ(result.mMixScale, 7.0f);
}

// An entry added while one of its priority is active sorts after it, and so wins.
TEST_F(HandleValuesTest, HandleAddedBesideAnActiveOneOfItsPriorityWins) {
    Ptr<AnimationMixerBase> mixer = CreateAnimationMixer(GetTypeDescription<MeshHandle>());
    ASSERT_TRUE(mixer->AddEntry(MakeController(3, 1.0f), MakeValue(mMeshes[0])));
    ComputedValue<MeshHandle> result;
    // This first evaluation is what makes the entry active. Without it both entries would be new
    // together, and by the equal-priority case of the table the first one added would win.
    mixer->Compute(&result);
    EXPECT_TRUE(Same(result.mValue, mMeshes[0]));
    ASSERT_TRUE(mixer->AddEntry(MakeController(3, 0.2f), MakeValue(mMeshes[1])));
    mixer->Compute(&result);
    // The new entry wins by its place in the order, not by its weight: it has only 0.2 against
    // 1.0.
    EXPECT_TRUE(Same(result.mValue, mMeshes[1]));
    EXPECT_FLOAT_EQ(result.mContribution, 1.0f) << "the largest layer weight, not the winner's";
}

// eMetaOpCreateAnimMixer on a flag other than 0 gives no mixer; a copy starts without entries; the value
// description refuses values of another handle type.
TEST_F(HandleValuesTest, HandleMixerCreationCopyAndValueType) {
    TypeDescription* type = GetTypeDescription<MeshHandle>();
    MetaOperation create = type->GetOperation(eMetaOpCreateAnimMixer);
    ASSERT_NE(create, nullptr);
    MetaCreateAnimMixerData refused;
    refused.mFlag = 1;
    // The operation returns 1 although it made nothing, so a caller has to look at mpResult to
    // learn whether there is a mixer.
    EXPECT_EQ(create(nullptr, type, nullptr, &refused), 1);
    EXPECT_EQ(refused.mpResult, nullptr);

    Ptr<AnimationMixerBase> mixer = CreateAnimationMixer(type);
    ASSERT_TRUE(mixer->AddEntry(MakeController(0, 1.0f), MakeValue(mMeshes[0])));
    EXPECT_EQ(mixer->GetValueDescription(), type);
    EXPECT_EQ(std::string(mixer->GetTypeDescription()->mpName), "AnimationMixer<Handle<D3DMesh>>");
    // A plain local is enough here: the mixer refuses it and keeps no entry for it, as the count
    // of 1 at the end confirms.
    SingleValue<Handle<K3Texture>> texture(Symbol("texture"));
    EXPECT_FALSE(mixer->AddEntry(MakeController(0, 1.0f), &texture));
    // The copy constructor belongs to the concrete class, hence the cast from the base pointer.
    // Copying leaves the source with its entry.
    AnimationMixer<MeshHandle> copy(*static_cast<AnimationMixer<MeshHandle>*>(mixer.Get()));
    EXPECT_EQ(copy.GetEntryCount(), 0);
    EXPECT_EQ(mixer->GetEntryCount(), 1);
}

// ---- Descriptions and operations of the handle types -----------------------------------------------

TEST_F(HandleValuesTest, ComputedHandleValuesWeighZeroOrOne) {
    // The weight of a handle record is a yes or no: 0 while its contribution is 0, and 1 even for
    // a contribution of 0.0001, since a handle cannot be taken in part.
    ComputedValueBase* computed = nullptr;
    MetaCreateComputedValueData request;
    TypeDescription* type = GetTypeDescription<MeshHandle>();
    ASSERT_EQ(type->GetOperation(eMetaOpCreateComputedValue)(nullptr, type, nullptr, &request), eOpDone);
    computed = request.mpResult;
    ASSERT_NE(computed, nullptr);
    // Points into the computed value, so what is written here is what GetWeight and BlendInto see.
    // It must not be used after the delete below, which falls to the caller of the operation.
    auto* record = static_cast<ComputedValue<MeshHandle>*>(computed->GetValuePtr());
    EXPECT_EQ(computed->GetWeight(), 0.0f);
    record->mContribution = 0.0001f;
    EXPECT_EQ(computed->GetWeight(), 1.0f);
    record->mValue = mMeshes[1];
    MeshHandle target = mMeshes[0];
    computed->BlendInto(&target, 0.1f);
    EXPECT_TRUE(Same(target, mMeshes[1])) << "handles are taken over whatever the weight";
    delete computed;
}

TEST_F(HandleValuesTest, NullHandlesStoreAnEmptyNameAndConvertBindsByName) {
    // An empty handle takes four bytes in the stream, and reading them back gives an empty handle
    // again.
    TypeDescription* type = GetTypeDescription<MeshHandle>();
    MeshHandle empty;
    const Bytes bytes = WritePlainStream([&](MetaStream& stream) { SerializeThrough(type, &empty, stream); });
    StreamReader reader(bytes);
    const uint64_t start = reader.mStream.GetPosition();
    MeshHandle read;
    EXPECT_EQ(SerializeThrough(type, &read, reader.mStream), eOpDone);
    EXPECT_TRUE(read.IsNull());
    EXPECT_EQ(reader.mStream.GetPosition() - start, 4u) << "a zero length and no bytes";

    // A font record outside the cache, so that the name is free to bind with the texture type.
    Handle<Font> font(HandleObjectInfo::Create(String("handle_values.font"), GetTypeDescription<Font>(), nullptr));
    Handle<K3Texture> texture;
    MetaConvertFromData convert;
    // The request only points at the source handle and its description. The conversion carries the
    // name over and binds it to the texture type, so neither the source's type nor the .font
    // extension has a say.
    convert.mpSource = &font;
    convert.mpSourceDescription = GetTypeDescription<Handle<Font>>();
    TypeDescription* textureType = GetTypeDescription<Handle<K3Texture>>();
    EXPECT_EQ(textureType->GetOperation(eMetaOpConvertFrom)(&texture, textureType, nullptr, &convert), eOpDone);
    EXPECT_EQ(texture.GetObjectName(), "handle_values.font");
    EXPECT_EQ(texture.GetTypeDescription(), GetTypeDescription<K3Texture>());
}

// With every folder installed, as the engine starts, every one of the 27 handle types answers
// eMetaOpCreateAnimMixer with a mixer of its own value type, and Handle<LanguageRes> has none.
TEST_F(HandleValuesTest, EveryAnimatableHandleAnswersTheMixerOperation) {
    // The folders go in before all types are registered, which is more than the fixture's SetUp
    // does; the handle types checked below are looked up by name in the type registry.
    InstallEngineFolders();
    RegisterAllTypes();
    // The order is part of the check, since entry i must be the name of target i. The one without
    // a mixer has to stay last, at index 27.
    const char* const order[] = {
        "ActorAgentMapper",
        "Animation",
        "AnimOrChore",
        "AudioData",
        "BlendMode",
        "SoundData",
        "Chore",
        "D3DMesh",
        "DialogResource",
        "Dlg",
        "Font",
        "InputMapper",
        "LanguageDatabase",
        "LanguageResource",
        "PhonemeTable",
        "PropertySet",
        "Rule",
        "Rules",
        "SaveGame",
        "Scene",
        "Skeleton",
        "StyleGuide",
        "StyleGuideRef",
        "K3EffectBinary",
        "K3Texture",
        "VoiceData",
        "WalkBoxes",
        "LanguageRes",
    };
    ASSERT_EQ(GetAnimatableHandleTargetCount(), 28);
    for (int32_t i = 0; i < 28; ++i) {
        SCOPED_TRACE(order[i]);
        EXPECT_STREQ(GetAnimatableHandleTargetName(i), order[i]);
        const std::string name = std::string("Handle<") + order[i] + ">";
        TypeDescription* handle = FindTypeDescription(Symbol(name.c_str()));
        ASSERT_NE(handle, nullptr);
        // Asked of all 28 types, before the one without a mixer is left out: that type still has
        // computed values.
        EXPECT_NE(handle->GetOperation(eMetaOpCreateComputedValue), nullptr);
        if (i == 27) {
            EXPECT_EQ(handle->GetOperation(eMetaOpCreateAnimMixer), nullptr);
            continue;
        }
        Ptr<AnimationMixerBase> mixer = CreateAnimationMixer(handle);
        ASSERT_TRUE(mixer);
        EXPECT_EQ(mixer->GetValueDescription(), handle);
        // The mixer's type name is built from the handle's, for example
        // AnimationMixer<Handle<Font>> for Font.
        EXPECT_EQ(mixer->GetTypeDescription()->GetTypeName(), ("AnimationMixer<" + name + ">").c_str());
    }
    // Only targets owned after the reflection layer take getters from their owners.
    ConsoleCapture console;
    // PropertySet is a known target but takes no getters from outside, and the second name is no
    // target at all. Each refusal returns false and prints one message, hence the count of 2.
    EXPECT_FALSE(SetAnimatableHandleTargetGetters("PropertySet", &GetTypeDescription<PropertySet>,
                                                  &GetTypeDescription<Handle<PropertySet>>));
    EXPECT_FALSE(SetAnimatableHandleTargetGetters("NoSuchTarget", &GetTypeDescription<PropertySet>,
                                                  &GetTypeDescription<Handle<PropertySet>>));
    EXPECT_EQ(console.Count(), 2u);
}

} // namespace handle_values_test
