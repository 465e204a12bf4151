/*
 * Checks how render instances get their 64-bit sort keys, how the four lists order them, and which
 * effect calls drawing them produces. Instances come from the render instance heap, are added to a
 * list, sorted into an array of pointers that ends with a sentinel, and drawn in runs of one
 * effect. Test effects write their steps to a shared log instead of drawing, and a tag in each
 * instance's range info shows which instance a step belongs to. The order is always Add, Sort,
 * Draw; the lists must be cleared before the frame heap is reset, because they point into it.
 */
#include "GlTestContext.h"

#include "core/EngineHeap.h"
#include "core/LinearHeap.h"
#include "render/EffectManager.h"
#include "render/GLRenderDevice.h"
#include "render/K3Effect.h"
#include "render/K3RenderInst.h"
#include "render/K3RenderInstanceLists.h"
#include "render/RenderDevice.h"
#include "render/RenderDevice_local.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// Every effect of a test writes its steps into one shared log, e.g. "A.begin", "A.pass0",
// "A.draw:1", "A.end"; the lists' external-screen copy writes "copy".
struct ListsTestLog {
    std::vector<std::string> mSteps;
    bool mbCountOnly = false; // the heap test: count draws, write nothing
    int64_t mDraws = 0;
};

// Stands in for a real effect. Begin reports the number of passes, and the log then shows how
// often and in which order the lists call the pass methods.
class ListsTestEffect : public K3Effect {
public:
    ListsTestEffect(ListsTestLog& log, const char* name, int32_t passes)
        : K3Effect(0, 0), mLog(log), mName(name), mPasses(passes) {}

    int32_t GetPassCount() const override { return mPasses; }
    int32_t Begin() override {
        Step("begin");
        return mPasses;
    }
    void End() override { Step("end"); }
    void BeginPass(int32_t pass) override {
        // The upload cache is forgotten at every pass end; a stale entry here is a fault.
        if (EffectManager::mCurrentInterfaceKeys[0] != 0)
            Step("stale-cache");
        Step("pass" + std::to_string(pass));
    }
    void EndPass() override {
        Step("endpass");
        EffectManager::mCurrentInterfaceKeys[0] = 0x1234; // as an upload would leave it
    }
    void Draw(K3RenderInst& instance) override {
        // Counted ahead of Step, so the number of draws is right even in the mode that writes no
        // steps.
        ++mLog.mDraws;
        Step("draw:" + std::to_string(instance.mRangeInfo[0]));
    }

private:
    // In count-only mode the vector is left alone, since its growth could add allocations to the
    // frames being measured.
    void Step(const std::string& step) {
        if (!mLog.mbCountOnly)
            mLog.mSteps.push_back(mName + "." + step);
    }
    // Held by reference so that all effects and the lists interleave their steps in one sequence.
    // The log must outlive them.
    ListsTestLog& mLog;
    std::string mName;
    int32_t mPasses;
};

class LoggingLists : public K3RenderInstanceLists {
public:
    explicit LoggingLists(ListsTestLog& log) : mLog(log) {}

protected:
    // Replaces the copy with a log step, which shows where among the draws it would happen. It
    // does not look at mbCountOnly; the heap test leaves the copy flag off.
    void CopyToExternalScreen() override { mLog.mSteps.push_back("copy"); }

private:
    ListsTestLog& mLog;
};

} // namespace

class RenderInstanceListsTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        GetGLRenderDevice().InitLayout();
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        // The flag is part of the static device state and is changed by several tests, so its
        // value is kept here for TearDown.
        mbAlphaSortBefore = GetRenderDeviceState().mbAutomaticAlphaSort;
    }
    // The lists are emptied before the heap is reset, as they would otherwise keep pointers to
    // instances whose memory is handed out again. The device goes last because the heap reset goes
    // through it.
    void TearDown() override {
        GetRenderDeviceState().mbAutomaticAlphaSort = mbAlphaSortBefore;
        mLists.Clear();
        RenderDevice::ResetFrameHeap();
        RenderDevice::Shutdown();
    }

    // A heap instance drawn by the effect, with its tag in range info 0 (the draw log shows it).
    K3RenderInst* Make(K3Effect* effect, int32_t priority, uint16_t tag, int32_t low = 0) {
        K3RenderInst* instance = RenderInstHeap::NewRenderInst();
        EXPECT_NE(instance, nullptr);
        instance->mpEffect = effect;
        instance->mKey = RenderInst::MakeKey(1, priority, uint32_t(low));
        instance->SetRangeInfo(tag, 0xFFFF);
        return instance;
    }
    // The tags of the list's sorted entries, sentinel excluded.
    std::vector<int32_t> SortedTags(int32_t list) {
        std::vector<int32_t> tags;
        // Null for a list that is empty or not yet sorted; the loop then gives no tags.
        K3RenderInst* const* sorted = mLists.GetSorted(list);
        for (int32_t i = 0; sorted && i < mLists.GetCount(list); ++i)
            tags.push_back(sorted[i]->mRangeInfo[0]);
        return tags;
    }

    // Declared first because the lists and both effects keep a reference to it: members are built
    // in this order and destroyed in reverse.
    ListsTestLog mLog;
    LoggingLists mLists{mLog};
    // Two passes, against one for mB, so that the log can tell a repeated pass from a repeated
    // run.
    ListsTestEffect mA{mLog, "A", 2};
    ListsTestEffect mB{mLog, "B", 1};
    bool mbAlphaSortBefore = false;
};

TEST(RenderInstKeyTest, DepthKeyFields) {
    // The key holds, from the top, 2 bits of pass class, 16 of priority, 24 of depth and 22 of low
    // value. Priorities are stored with 0x8000 added, so that negative ones sort below positive
    // ones as unsigned numbers; priority 0 is therefore 0x8000.
    constexpr uint64_t kPriority0 = uint64_t(0x8000) << 46;
    constexpr uint64_t kFullDepth = uint64_t(0xFFFFFF) << 22;
    struct Case {
        const char* mName;
        int32_t mPass, mPriority, mLow;
        bool mbFarFirst;
        float mDepth;
        uint64_t mKey;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Depth from 0 to 1000 is scaled to 0xFFFFFF and cut off: 500 gives 8388607.5, so 8388607.
    // Far-first uses the remainder, so 250 gives 0.75 * 16777215 = 12582911.25, so 12582911.
    // Values outside the range are clamped, and NaN gives a zero field in both directions. Pass
    // class 6 is binary 110 and keeps the lower two bits, 2.
    const Case cases[] = {
        {"depth 0", 0, 0, 0, false, 0.0f, kPriority0},
        {"depth 500 is half the field", 0, 0, 0, false, 500.0f, kPriority0 | uint64_t(8388607) << 22},
        {"depth 1000", 0, 0, 0, false, 1000.0f, kPriority0 | kFullDepth},
        {"depth 2000 as 1000", 0, 0, 0, false, 2000.0f, kPriority0 | kFullDepth},
        {"negative depth as 0", 0, 0, 0, false, -50.0f, kPriority0},
        {"far-first depth 0", 0, 0, 0, true, 0.0f, kPriority0 | kFullDepth},
        {"far-first depth 1000", 0, 0, 0, true, 1000.0f, kPriority0},
        {"far-first depth 250", 0, 0, 0, true, 250.0f, kPriority0 | uint64_t(12582911) << 22},
        {"infinite depth", 0, 0, 0, false, inf, kPriority0 | kFullDepth},
        {"minus infinite depth", 0, 0, 0, false, -inf, kPriority0},
        {"NaN depth", 0, 0, 0, false, nan, kPriority0},
        {"NaN depth far-first", 0, 0, 0, true, nan, kPriority0},
        {"pass class 3", 3, 0, 0, false, 0.0f, uint64_t(3) << 62 | kPriority0},
        {"pass class keeps two bits", 6, 0, 0, false, 0.0f, uint64_t(2) << 62 | kPriority0},
        {"priority -1", 0, -1, 0, false, 0.0f, uint64_t(0x7FFF) << 46},
        {"priority clamps high", 0, 100000, 0, false, 0.0f, uint64_t(0xFFFF) << 46},
        {"priority clamps low", 0, -100000, 0, false, 0.0f, 0},
        {"low value", 0, 0, 77, false, 0.0f, kPriority0 | 77},
        {"low clamps high", 0, 0, 0x7FFFFFFF, false, 0.0f, kPriority0 | 0x3FFFFF},
        {"low clamps at 0", 0, 0, -5, false, 0.0f, kPriority0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RenderInst::MakeDepthKey(c.mPass, c.mPriority, c.mLow, c.mbFarFirst, c.mDepth), c.mKey) << c.mName;
        // The instance's own setter must give the same key as the static function.
        K3RenderInst instance;
        instance.SetDepthKey(c.mPass, c.mPriority, c.mLow, c.mbFarFirst, c.mDepth);
        EXPECT_EQ(instance.mKey, c.mKey) << c.mName;
    }
    // Far-first: the farther instance gets the smaller key and draws first.
    EXPECT_LT(RenderInst::MakeDepthKey(3, 0, 0, true, 900.0f), RenderInst::MakeDepthKey(3, 0, 0, true, 100.0f));
}

TEST(RenderInstKeyTest, PlainKeyAndPriorityOrder) {
    // The plain key's low value is not clamped: its high bits reach the depth field.
    EXPECT_EQ(RenderInst::MakeKey(2, 5, 0xFFFFFFFFu), uint64_t(2) << 62 | uint64_t(0x8005) << 46 | 0xFFFFFFFFu);
    // A higher priority wins over any low value or depth: even 32 set bits end below bit 46, where
    // the priority begins.
    EXPECT_LT(RenderInst::MakeKey(1, -1, 0xFFFFFFFFu), RenderInst::MakeKey(1, 1, 0));
    EXPECT_LT(RenderInst::MakeDepthKey(1, -1, 0x3FFFFF, false, 1000.0f),
              RenderInst::MakeDepthKey(1, 1, 0, false, 0.0f));
    // Both ends of the 16-bit range must survive the offset, with the pass class above and a full
    // low value below leaving the priority untouched.
    EXPECT_EQ(RenderInst::GetPriority(RenderInst::MakeKey(0, -32768, 0)), -32768);
    EXPECT_EQ(RenderInst::GetPriority(RenderInst::MakeKey(3, 32767, 0xFFFFFFFFu)), 32767);
}

TEST_F(RenderInstanceListsTest, FreshListsAndHeapRecords) {
    K3RenderInstanceLists lists;
    for (int32_t list = 0; list < 4; ++list) {
        EXPECT_EQ(lists.GetCount(list), 0);
        EXPECT_EQ(lists.GetHead(list), nullptr);
        EXPECT_EQ(lists.GetSorted(list), nullptr);
    }
    EXPECT_FALSE(lists.mbExternalScreenCopy);
    // New lists carry the default state in their sentinel; sorting later replaces it with the
    // all-zero block.
    EXPECT_EQ(lists.GetSentinel().mState, K3RenderStateBlock::GetDefault());
    EXPECT_EQ(lists.GetSentinel().mRangeInfo[0], 0);
    EXPECT_EQ(lists.GetSentinel().mRangeInfo[1], 0xFFFF);

    K3RenderInst* instance = RenderInstHeap::NewRenderInst();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->mKey, 0u);
    EXPECT_EQ(instance->mState, K3RenderStateBlock::GetDefault());
    EXPECT_EQ(instance->mRangeInfo[1], 0xFFFF);
    // The arguments after the instance are mode, start and count, as the checks below show.
    K3DrawRange* first = RenderInstHeap::NewDrawRange(instance, 4, 10, 3);
    K3DrawRange* second = RenderInstHeap::NewDrawRange(instance, 6, 0, 2);
    ASSERT_NE(second, nullptr);
    // The ranges hold a pointer, so the heap has to hand them out at multiples of 8.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 8, 0u);
    EXPECT_EQ(instance->mpDrawRanges, second); // new ranges go to the front
    EXPECT_EQ(second->mpNext, first);
    EXPECT_EQ(first->mStart, 10);
    EXPECT_EQ(first->mCount, 3);
    EXPECT_EQ(first->mMode, 4);

    // Valid list numbers are 0 to 3. A bad number or a null instance is refused with false, and
    // the successful Add afterwards still finds list 2 empty, so its count is 1.
    EXPECT_FALSE(lists.Add(4, instance));
    EXPECT_FALSE(lists.Add(-1, instance));
    EXPECT_FALSE(lists.Add(0, nullptr));
    EXPECT_TRUE(lists.Add(2, instance));
    EXPECT_EQ(lists.GetHead(2), instance);
    EXPECT_EQ(lists.GetCount(2), 1);
}

TEST_F(RenderInstanceListsTest, OneInstanceGivesTwoEntriesAndOneDraw) {
    K3RenderInst* instance = Make(&mB, 0, 7);
    mLists.Add(1, instance);
    // The argument is a mask with one bit per list, so 0xF sorts lists 0 to 3.
    mLists.Sort(0xF);
    K3RenderInst* const* sorted = mLists.GetSorted(1);
    ASSERT_NE(sorted, nullptr);
    EXPECT_EQ(sorted[0], instance);
    EXPECT_EQ(sorted[1], &mLists.GetSentinel());
    // The sentinel is not drawn: the log below holds a single draw. It closes the last run and
    // carries the all-zero state.
    EXPECT_EQ(mLists.GetSentinel().mState, K3RenderStateBlock::GetAllZero());
    EXPECT_EQ(mLists.GetSorted(0), nullptr); // empty lists get no array

    mLists.DrawLists(0xF);
    EXPECT_EQ(mLog.mSteps, (std::vector<std::string>{"B.begin", "B.pass0", "B.draw:7", "B.endpass", "B.end"}));
    // After drawing, the device must be back at the default block, so that whatever comes next
    // starts from a known state.
    EXPECT_EQ(RenderDevice::GetCurrentState(), K3RenderStateBlock::GetDefault());
}

TEST_F(RenderInstanceListsTest, RunsOfOneEffectAreDrawnPerPassAndNotMerged) {
    // A, B, A by key, added out of order; A has two passes.
    mLists.Add(1, Make(&mA, 3, 3));
    mLists.Add(1, Make(&mA, 1, 1));
    mLists.Add(1, Make(&mB, 2, 2));
    mLists.Sort(1u << 1);
    mLists.DrawLists(1u << 1);
    // By key the order is A1, B2, A3. The two instances of A are separated by B, so A is begun and
    // ended twice instead of being collected into one run. Within a run the passes are the outer
    // loop: A1 is drawn in pass 0 and again in pass 1 before B starts.
    EXPECT_EQ(mLog.mSteps, (std::vector<std::string>{
                               "A.begin", "A.pass0",  "A.draw:1",  "A.endpass", "A.pass1",   "A.draw:1",  "A.endpass",
                               "A.end",   "B.begin",  "B.pass0",   "B.draw:2",  "B.endpass", "B.end",     "A.begin",
                               "A.pass0", "A.draw:3", "A.endpass", "A.pass1",   "A.draw:3",  "A.endpass", "A.end"}));
}

// The instance with tag 2 sits between two instances of the same effect. Although nothing is drawn
// for it, B has to end and begin again around it. The last instance, also without an effect, must
// not open a run.
TEST_F(RenderInstanceListsTest, InstancesWithoutEffectEndARunAndAreNotDrawn) {
    mLists.Add(2, Make(&mB, 0, 1));
    mLists.Add(2, Make(nullptr, 1, 2));
    mLists.Add(2, Make(&mB, 2, 3));
    mLists.Add(2, Make(nullptr, 3, 4));
    mLists.Sort(1u << 2);
    mLists.Draw(2);
    EXPECT_EQ(mLog.mSteps, (std::vector<std::string>{"B.begin", "B.pass0", "B.draw:1", "B.endpass", "B.end", "B.begin",
                                                     "B.pass0", "B.draw:3", "B.endpass", "B.end"}));
}

TEST_F(RenderInstanceListsTest, SortOrderPerList) {
    // Keys by tag: tag t has priority kPriority[t]; equal keys must keep the order of addition.
    const int32_t priorities[] = {5, -1, 5, 0, 5, -1};
    struct Case {
        int32_t mList;
        bool mbAlphaSort;
        std::vector<int32_t> mTags;
    };
    // Priority -1 belongs to tags 1 and 5, 0 to tag 3, and 5 to tags 0, 2 and 4. Sorted stably
    // that gives 1, 5, 3, 0, 2, 4. List 3 is the one that depends on the flag.
    const Case cases[] = {
        {0, false, {1, 5, 3, 0, 2, 4}}, {1, false, {1, 5, 3, 0, 2, 4}}, {2, true, {1, 5, 3, 0, 2, 4}},
        {3, false, {0, 1, 2, 3, 4, 5}}, // without "Automatic Alpha Sort": order of addition
        {3, true, {1, 5, 3, 0, 2, 4}},
    };
    for (const Case& c : cases) {
        GetRenderDeviceState().mbAutomaticAlphaSort = c.mbAlphaSort;
        mLists.Clear();
        for (uint16_t tag = 0; tag < 6; ++tag)
            mLists.Add(c.mList, Make(&mB, priorities[tag], tag));
        mLists.Sort(1u << c.mList);
        EXPECT_EQ(SortedTags(c.mList), c.mTags) << "list " << c.mList << " alpha sort " << c.mbAlphaSort;
    }
}

TEST_F(RenderInstanceListsTest, LargeListSortsStablyByWholeKey) {
    // Enough entries for the radix passes, with many ties; the keys differ in bit ranges of several
    // shapes, aligned to bytes or not.
    struct Case {
        const char* mName;
        uint64_t (*mKey)(uint32_t seed);
    };
    const Case cases[] = {
        {"every byte range",
         [](uint32_t seed) -> uint64_t {
             // Shifting by 62 keeps two bits, so the values 4 to 6 fall back onto 0 to 2. That is
             // wanted here, as it makes more ties.
             return uint64_t(seed % 7) << 62 | uint64_t(seed % 5) << 40 | uint64_t(seed >> 28) << 8;
         }},
        {"depth keys",
         [](uint32_t seed) -> uint64_t {
             // Odd seeds give pass class 3 with far-first depth, even seeds class 1 with
             // near-first depth, so both directions occur in one list.
             return RenderInst::MakeDepthKey(int32_t(seed % 2) * 2 + 1, 0, int32_t(seed >> 28), seed & 1,
                                             float((seed >> 8) % 1000));
         }},
        {"only the top and bottom bits",
         [](uint32_t seed) -> uint64_t { return uint64_t(seed & 1) << 63 | uint64_t(seed >> 31); }},
        {"bits from 3 to 63",
         [](uint32_t seed) -> uint64_t { return (uint64_t(seed) * 0x9E3779B97F4A7C15ull) & ~uint64_t(7); }},
        {"one bit across a byte boundary",
         [](uint32_t seed) -> uint64_t { return 0x5A5A000000000000ull | uint64_t(seed % 3) << 7; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        mLists.Clear();
        const int32_t count = 3000;
        // A fixed start value gives the same keys on each run, so a failure can be repeated. The
        // unsigned multiplication below wraps by definition.
        uint32_t seed = 12345;
        for (int32_t i = 0; i < count; ++i) {
            seed = seed * 1664525u + 1013904223u;
            K3RenderInst* instance = Make(&mB, 0, uint16_t(i));
            // Overwrites the key set by Make. The tag stays the position of addition, and 3000
            // fits its 16 bits.
            instance->mKey = c.mKey(seed);
            mLists.Add(1, instance);
        }
        mLists.Sort(1u << 1);
        K3RenderInst* const* sorted = mLists.GetSorted(1);
        ASSERT_NE(sorted, nullptr);
        EXPECT_EQ(sorted[count], &mLists.GetSentinel());
        int32_t faults = 0;
        for (int32_t i = 1; i < count; ++i) {
            // Neighbours are in order if the key rises or, for equal keys, if the tag does. The
            // second half is the test of stability.
            const bool ordered =
                sorted[i - 1]->mKey < sorted[i]->mKey ||
                (sorted[i - 1]->mKey == sorted[i]->mKey && sorted[i - 1]->mRangeInfo[0] < sorted[i]->mRangeInfo[0]);
            // Stops reporting after three faults, since one broken pass could otherwise print
            // thousands of lines.
            if (!ordered && faults++ < 3)
                ADD_FAILURE() << "entries " << i - 1 << " and " << i << " out of order";
        }
        // Every instance exactly once.
        std::vector<bool> seen(count, false);
        // There are as many slots as instances, so if each tag turns up, none can be missing or
        // doubled.
        for (int32_t i = 0; i < count; ++i)
            seen[sorted[i]->mRangeInfo[0]] = true;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), true), count);
    }
}

TEST_F(RenderInstanceListsTest, ExternalScreenCopyFollowsCopyPriority) {
    struct Case {
        const char* mName;
        std::vector<int32_t> mPriorities; // in key order; tag = index
        std::vector<std::string> mSteps;  // draws and the copy
    };
    // The copy comes before the first instance whose priority is above mCopyPriority. Priority 5
    // itself is still drawn before it. If no instance is above, the copy follows the last draw, so
    // it happens once in each case.
    const Case cases[] = {
        {"copy before the first priority above 5", {0, 5, 6, 9}, {"draw:0", "draw:1", "copy", "draw:2", "draw:3"}},
        {"no priority above 5: copy after the list", {-3, 2, 5}, {"draw:0", "draw:1", "draw:2", "copy"}},
        {"first instance already above", {7, 8}, {"copy", "draw:0", "draw:1"}},
    };
    GetRenderDeviceState().mbAutomaticAlphaSort = true;
    for (const Case& c : cases) {
        mLog.mSteps.clear();
        mLists.Clear();
        mLists.mbExternalScreenCopy = true;
        mLists.mCopyPriority = 5;
        for (size_t i = 0; i < c.mPriorities.size(); ++i)
            mLists.Add(3, Make(&mB, c.mPriorities[i], uint16_t(i)));
        mLists.Sort(1u << 3);
        mLists.Draw(3);
        // Keeps the draws and the copy and drops the begin, pass and end steps, which are not the
        // subject here. The effect prefix "B." is cut off.
        std::vector<std::string> steps;
        for (const std::string& step : mLog.mSteps) {
            if (step == "copy")
                steps.push_back(step);
            else if (step.rfind("B.draw:", 0) == 0)
                steps.push_back(step.substr(2));
        }
        EXPECT_EQ(steps, c.mSteps) << c.mName;
    }
}

TEST_F(RenderInstanceListsTest, EffectlessInstanceTakesPartInTheCopyTest) {
    GetRenderDeviceState().mbAutomaticAlphaSort = true;
    mLists.mbExternalScreenCopy = true;
    mLists.mCopyPriority = 5;
    mLists.Add(3, Make(&mB, 1, 1));
    mLists.Add(3, Make(nullptr, 6, 2));
    mLists.Sort(1u << 3);
    mLists.Draw(3);
    // The instance with priority 6 is not drawn but still triggers the copy. The copy happens
    // while the pass of the run before it is open, so it appears ahead of "B.endpass".
    EXPECT_EQ(mLog.mSteps, (std::vector<std::string>{"B.begin", "B.pass0", "B.draw:1", "copy", "B.endpass", "B.end"}));
}

TEST_F(RenderInstanceListsTest, CopyOnlyForTheTransparentListWithTheFlag) {
    for (int32_t list : {1, 3}) {
        for (bool flag : {false, true}) {
            mLog.mSteps.clear();
            mLists.Clear();
            mLists.mbExternalScreenCopy = flag;
            // The instance has priority 4 and lies above this limit, so whether a copy happens
            // depends on nothing but the list and the flag.
            mLists.mCopyPriority = 0;
            mLists.Add(list, Make(&mB, 4, 1));
            mLists.Sort(1u << list);
            mLists.Draw(list);
            const bool copied = std::find(mLog.mSteps.begin(), mLog.mSteps.end(), "copy") != mLog.mSteps.end();
            EXPECT_EQ(copied, list == 3 && flag) << "list " << list << " flag " << flag;
        }
    }
}

// Drawing works from the sorted array. Before Sort there is none, and Clear drops it again, so
// both calls must leave the log empty.
TEST_F(RenderInstanceListsTest, DrawBeforeSortOrAfterClearDrawsNothing) {
    mLists.Add(1, Make(&mB, 0, 1));
    mLists.Draw(1);
    mLists.Sort(1u << 1);
    mLists.Clear();
    mLists.DrawLists(0xF);
    EXPECT_TRUE(mLog.mSteps.empty());
    EXPECT_EQ(mLists.GetCount(1), 0);
    EXPECT_EQ(mLists.GetSorted(1), nullptr);
}

TEST_F(RenderInstanceListsTest, DeviceDrawListDrawsTheList) {
    mLists.Add(0, Make(&mB, 0, 1));
    mLists.Add(2, Make(&mB, 0, 2));
    mLists.Sort(0xF);
    // List 0 is sorted as well but must stay undrawn. The next call passes 4, which is out of
    // range and draws nothing.
    RenderDevice::DrawList(&mLists, 2);
    RenderDevice::DrawList(&mLists, 4);
    EXPECT_EQ(mLog.mSteps, (std::vector<std::string>{"B.begin", "B.pass0", "B.draw:2", "B.endpass", "B.end"}));
}

// Frame storage may grow while the first frames run, but later frames of the same size must reuse
// it. The allocation counter of the engine heap is compared across two further frames.
TEST_F(RenderInstanceListsTest, WarmFramesTakeNothingFromTheEngineHeap) {
    mLog.mbCountOnly = true;
    std::vector<ListsTestEffect*> effects;
    for (int32_t i = 0; i < 16; ++i)
        effects.push_back(new ListsTestEffect(mLog, "E", 1 + i % 2));
    GetRenderDeviceState().mbAutomaticAlphaSort = true;
    const int32_t count = 10000;
    auto frame = [&]() {
        mLists.Clear();
        for (int32_t i = 0; i < count; ++i) {
            // A full heap ends the frame early; the draw count checked at the end would then fall
            // short.
            K3RenderInst* instance = RenderInstHeap::NewRenderInst();
            if (!instance)
                return;
            // 7 and 16 have no common factor, so the index runs through all 16 effects before it
            // repeats.
            instance->mpEffect = effects[size_t((i * 7) % 16)];
            // Every third instance goes to list 3 with pass class 3 and far-first depth, the
            // others to list 1 with near-first depth. The effect number is the low value, so
            // instances at the same depth are grouped by effect.
            instance->SetDepthKey(i % 3 == 0 ? 3 : 1, 0, (i * 7) % 16, i % 3 == 0, float((i * 37) % 1000));
            RenderInstHeap::NewDrawRange(instance, 4, 0, 2);
            mLists.Add(i % 3 == 0 ? 3 : 1, instance);
        }
        mLists.Sort((1u << 1) | (1u << 3));
        mLists.DrawLists((1u << 1) | (1u << 3));
        // Comes before the heap reset, which makes the instances in the lists invalid.
        mLists.Clear();
        RenderDevice::ResetFrameHeap();
    };
    // Three frames to let the lists and the heap reach their working size before counting begins.
    for (int32_t warm = 0; warm < 3; ++warm)
        frame();
    mLog.mDraws = 0;
    const uint64_t before = EngineHeap::GetAllocationCount();
    frame();
    frame();
    EXPECT_EQ(EngineHeap::GetAllocationCount(), before);
    // Every instance drawn once per pass of its effect (odd-numbered effects have two).
    int64_t expected = 0;
    // The effect number is odd exactly when i is odd, so 5000 instances are drawn twice and 5000
    // once. That makes 15000 draws a frame and 30000 for the two measured frames.
    for (int32_t i = 0; i < count; ++i)
        expected += 1 + ((i * 7) % 16) % 2;
    EXPECT_EQ(mLog.mDraws, 2 * expected);
    // The last frame cleared the lists, so no instance in them refers to these effects any more.
    for (ListsTestEffect* effect : effects)
        delete effect;
}
