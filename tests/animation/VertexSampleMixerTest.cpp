// The vertex mixers: layers of weighted vertex arrays, the additive accumulator and the lifetime of
// the temporary blocks a blend makes.
#include "animation/AnimationMixer.h"
#include "animation/K3VertexSampleData.h"
#include "animation/PlaybackController.h"
#include "animation/SingleValue.h"
#include "animation/VertexAnimationValues.h"
#include "core/FastTempAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace vertex_sample_mixer_test {

using Elements = std::vector<Vector3>;

// The allocator decides how long the block lasts: the heap default suits values a test keeps,
// while ArrayValue passes the temporary allocator to get a block that lies in the frame buffer.
template <class Sample>
Sample MakeSample(const Elements& v, IK3Allocator* allocator = GetK3SampleHeapAllocator()) {
    Sample s(allocator);
    K3VertexSampleDataBase::Resize(s.GetData(), int32_t(v.size()));
    // An empty vector may return a null data pointer, which memcpy must not be given even for a
    // size of zero.
    if (!v.empty())
        memcpy(s.GetData()->mpData, v.data(), v.size() * sizeof(Vector3));
    return s;
}

// Copies the elements out, so a comparison made later doesn't depend on the sample's block. A
// count of zero returns before the element pointer is used.
template <class Sample>
Elements Read(const Sample& s) {
    return s.GetCount() ? Elements(s.GetElements(), s.GetElements() + s.GetCount()) : Elements();
}

void ExpectNear(const Elements& got, const Elements& want) {
    // A failed ASSERT returns from this helper alone and the calling test goes on; here it keeps
    // the loop from indexing past the shorter array.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-5f) << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-5f) << i;
        EXPECT_NEAR(got[i].z, want[i].z, 1e-5f) << i;
    }
}

// A constant array that notes what its record held on entry; additive ones may put their array in a
// block of the frame temporary buffer, as a value computing into scratch would.
template <class Sample>
class ArrayValue final : public SingleValue<Sample> {
public:
    // The array is held twice: the base class gets it as a sample, and mElements feeds the
    // temporary block that ComputeValue makes on each call.
    ArrayValue(const Elements& v, bool additive, bool temporary)
        : SingleValue<Sample>(Symbol("array"), MakeSample<Sample>(v)), mElements(v), mbTemporary(temporary) {
        if (additive)
            this->mFlags |= kAnimValueAdditive;
    }
    void ComputeValue(void* result, PlaybackController* controller, const float* contribution, float time) override {
        auto& record = *static_cast<ComputedValue<Sample>*>(result);
        ++mCalls;
        // The record has to be inspected before the base call below, which may change it.
        mCountOnEntry = record.mValue.GetCount();
        // Starts true and is cleared by the first nonzero element, so a record with no elements
        // also counts as zero; mCountOnEntry tells the two apart.
        mZeroOnEntry = true;
        for (const Vector3& e : Read(record.mValue))
            mZeroOnEntry = mZeroOnEntry && e == Vector3{};
        SingleValue<Sample>::ComputeValue(result, controller, contribution, time);
        // Replaces the additive array with an equal one in the temporary buffer, so the mixer is
        // handed memory that a later SetMark can give to someone else.
        if (mbTemporary)
            record.mAdditiveValue = MakeSample<Sample>(mElements, GetK3SampleTempAllocator());
    }
    Elements mElements;
    bool mbTemporary;
    int32_t mCalls = 0;
    // Stays -1 until the first call, so a value that was never computed can't be mistaken for one
    // handed an empty record.
    int32_t mCountOnEntry = -1;
    bool mZeroOnEntry = false;
};

struct Entry {
    int32_t mPriority;
    float mContribution;
    Elements mValue;
    bool mbAdditive = false;
    bool mbTemporary = false;
};

// Blend leaves its controllers and values in the fixture, so a test can still look at them after
// the mixer is gone. TearDown then drops them and checks that the number of controllers is back to
// what SetUp saw.
class VertexSampleMixerTest : public ::testing::Test {
protected:
    void SetUp() override { mBefore = PlaybackController::GetCount(); }
    void TearDown() override {
        mValues.clear();
        // The references taken in Blend are given back first, because the purge below removes
        // controllers that nothing refers to.
        for (PlaybackController* c : mHeld)
            --c->mRefCount;
        PlaybackController::PurgeUnreferenced();
        EXPECT_EQ(PlaybackController::GetCount(), mBefore);
    }

    // A mixer of the entries computed once into an output whose value holds `outputCount` elements.
    template <class Sample>
    ComputedValue<Sample> Blend(const std::vector<Entry>& entries, int32_t outputCount = 2) {
        // Blend returns a value, which rules out ASSERT here; the failure is recorded and the
        // explicit test below returns an empty record instead.
        Ptr<AnimationMixerBase> mixer = CreateAnimationMixer(GetTypeDescription<Sample>());
        EXPECT_TRUE(mixer);
        ComputedValue<Sample> out;
        if (!mixer)
            return out;
        for (const Entry& e : entries) {
            auto* c = new PlaybackController();
            // Holds the controller until TearDown, whatever the mixer does with its own
            // references.
            ++c->mRefCount;
            c->SetPriority(e.mPriority);
            c->SetMixerContribution(e.mContribution);
            mHeld.push_back(c);
            auto value = std::make_shared<ArrayValue<Sample>>(e.mValue, e.mbAdditive, e.mbTemporary);
            mValues.push_back(value);
            EXPECT_TRUE(mixer->AddEntry(c, value.get()));
        }
        // The -7 filler shows whether the blend wrote the output, and its length is the element
        // count the mixer has to prepare records for.
        out.mValue = MakeSample<Sample>(Elements(size_t(outputCount), Vector3{-7, -7, -7}));
        const float one = 1.0f;
        mixer->ComputeValue(&out, nullptr, &one, 0.0f);
        return out;
    }

    // The index runs over all values made so far in the test, across several Blend calls. The cast
    // is unchecked, so Sample must be the type the value was created with.
    template <class Sample>
    ArrayValue<Sample>& ValueAt(size_t i) {
        return *static_cast<ArrayValue<Sample>*>(mValues[i].get());
    }

    int32_t mBefore = 0;
    std::vector<PlaybackController*> mHeld;
    std::vector<std::shared_ptr<AnimationValueInterfaceBase>> mValues;
};

const Elements kV1 = {{0, 0, 0}, {4, 4, 4}};
const Elements kV2 = {{4, 8, 0}, {0, 0, 8}};

// Averaging kV1 at 0.25 with kV2 at 0.75 gives 0.75 * 4 = 3 for the first x and 0.25 * 4 + 0.75 *
// 8 = 7 for the last z, while the reported weight is the larger one, 0.75, not the sum. A layer of
// 0.5 over a full one takes half of each: (2, 4, 0) and (2, 2, 6).
TEST_F(VertexSampleMixerTest, LayersAverageInsideAndLayOverEachOther) {
    const struct {
        const char* mWhat;
        std::vector<Entry> mEntries;
        Elements mWant;
        float mWeight;
        // Counts the leading entries that get computed. The entries are listed from high to low
        // priority, so a covered layer is at the end and must show no calls.
        int32_t mEvaluated;
    } cases[] = {
        {"one entry", {{0, 0.4f, kV1}}, kV1, 0.4f, 1},
        {"one priority averages", {{0, 0.25f, kV1}, {0, 0.75f, kV2}}, {{3, 6, 0}, {1, 1, 7}}, 0.75f, 2},
        {"a higher layer pulls by its share", {{10, 0.5f, kV2}, {5, 1.0f, kV1}}, {{2, 4, 0}, {2, 2, 6}}, 1.0f, 2},
        {"a covering layer hides lower ones", {{10, 1.0f, kV2}, {5, 1.0f, kV1}}, kV2, 1.0f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        // Values pile up over the cases, so each case finds its own from this index on.
        const size_t first = mValues.size();
        const ComputedValue<K3PositionSample> out = Blend<K3PositionSample>(c.mEntries);
        ExpectNear(Read(out.mValue), c.mWant);
        EXPECT_NEAR(out.mContribution, c.mWeight, 1e-6f);
        EXPECT_EQ(out.mAdditiveValue.GetCount(), 0);
        EXPECT_EQ(out.mValue.GetData()->mpAllocator, GetK3SampleHeapAllocator());
        for (size_t i = 0; i < c.mEntries.size(); ++i)
            EXPECT_EQ(ValueAt<K3PositionSample>(first + i).mCalls, int32_t(i) < c.mEvaluated ? 1 : 0) << i;
        EXPECT_NE(out.mValue.GetData(), ValueAt<K3PositionSample>(first).mValue.GetData()); // a copy
    }
}

TEST_F(VertexSampleMixerTest, RecordsArePreparedAtTheOutputCountAndWeightlessBlendsLeaveTheValue) {
    const ComputedValue<K3PositionSample> out =
        Blend<K3PositionSample>({{0, 1.0f, Elements(100, Vector3{1, 2, 3})}}, 100);
    EXPECT_EQ(ValueAt<K3PositionSample>(0).mCountOnEntry, 100);
    EXPECT_TRUE(ValueAt<K3PositionSample>(0).mZeroOnEntry);
    EXPECT_EQ(Read(out.mValue), Elements(100, Vector3{1, 2, 3}));

    // A contribution this small counts as none: the filler stays in place and the reported weight
    // is exactly zero.
    const ComputedValue<K3PositionSample> none = Blend<K3PositionSample>({{0, 0.000001f, kV1}});
    EXPECT_EQ(Read(none.mValue), Elements(2, Vector3{-7, -7, -7}));
    EXPECT_EQ(none.mContribution, 0.0f);
    EXPECT_EQ(none.mAdditiveValue.GetCount(), 0);
}

// Half of (2, 0, 0) plus half of (0, 2, 0) is (1, 1, 0), which is then scaled to unit length with
// x and y still equal. The second element blends to zero and has no direction, so it stays zero.
TEST_F(VertexSampleMixerTest, NormalOutputsAreUnitLengthExceptTooShortElements) {
    const Elements a = {{2, 0, 0}, {0, 0, 0}}, b = {{0, 2, 0}, {0, 0, 0}};
    const ComputedValue<K3NormalSample> out = Blend<K3NormalSample>({{0, 0.5f, a}, {0, 0.5f, b}});
    const Elements got = Read(out.mValue);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NEAR(Length(got[0]), 1.0f, 1e-6f);
    EXPECT_NEAR(got[0].x, got[0].y, 1e-6f);
    EXPECT_EQ(got[1], Vector3{});
}

TEST_F(VertexSampleMixerTest, AdditiveTemporaryBlocksOutliveTheBlendsMark) {
    const int32_t mark = FastTempAllocator::GetMark();
    // The upper layer covers the lower one completely, yet the additive entry is still computed:
    // its array goes to mAdditiveValue and leaves the blended value at kV2.
    const ComputedValue<K3PositionSample> out = Blend<K3PositionSample>({{10, 1.0f, kV2}, {5, 1.0f, kV1, true, true}});
    EXPECT_EQ(FastTempAllocator::GetMark(), mark);
    ExpectNear(Read(out.mValue), kV2);
    ASSERT_NE(out.mAdditiveValue.GetData(), nullptr);
    // The entry supplied a temporary block, so a heap allocator here shows that the array was
    // copied out before the mark was set back.
    EXPECT_EQ(out.mAdditiveValue.GetData()->mpAllocator, GetK3SampleHeapAllocator());
    // Whatever takes the temporary buffer next cannot reach the additive array.
    if (void* scratch = FastTempAllocator::Alloc(4096, 16))
        memset(scratch, 0x5A, 4096);
    if (void* scratch = FastTempAllocator::ScratchAlloc(4096))
        memset(scratch, 0x5A, 4096);
    FastTempAllocator::SetMark(mark);
    EXPECT_EQ(Read(out.mAdditiveValue), kV1);
}

TEST(VertexSampleDataOpsTest, AccumulatingALongerSourceGrowsTheBlockWithZeros) {
    K3PositionSample into = MakeSample<K3PositionSample>(Elements(100, Vector3{1, 1, 1}));
    const K3PositionSample longer = MakeSample<K3PositionSample>(Elements(120, Vector3{2, 2, 2}));
    // Element 99 becomes 1 + 0.5 * 2 = 2. Element 100 lies past the old end, so it starts from
    // zero and becomes 0 + 0.5 * 2 = 1.
    into.AccumulateInto(longer, 0.5f);
    const Elements got = Read(into);
    ASSERT_EQ(got.size(), 120u);
    EXPECT_EQ(got[99], (Vector3{2, 2, 2}));
    EXPECT_EQ(got[100], (Vector3{1, 1, 1}));
    K3PositionSample empty;
    into.AccumulateInto(empty, 1.0f); // an empty source changes nothing
    EXPECT_EQ(Read(into), got);
    into.LerpInto(empty, 0.5f);
    EXPECT_EQ(Read(into), got);
    K3PositionSample fresh;
    // With nothing to add to and a weight of 1 the result equals the source, so the block itself
    // is shared instead of copied.
    fresh.AccumulateInto(longer, 1.0f); // shares
    EXPECT_EQ(fresh.GetData(), longer.GetData());
}

} // namespace vertex_sample_mixer_test
