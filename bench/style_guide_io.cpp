// Style guides read and written in memory: a 20-class guide (3 groups and 5 palettes of 4 resources
// per class, one override key on every class) through the guide's serialiser, each direction on its
// own. Anchor: the same per-member work as flat records through MetaStream: every member the guide's
// layout stores goes in the same order, in a size block of its own wherever the guide's layout has
// one (names, handles, resource pairs, enums, bases, the override owners with their marker), every
// stored object adds its type's version entry when written, the override sets go through the
// property-set serialiser, and reading asks ObjectCache::GetObjectInfo once per handle name. The
// anchor calls the stream directly where the guide goes through the type registry, and reads into
// plain records where the guide builds its live objects (the two streams come within 0.2 % of each
// other's size; the "bytes" counter shows both).
// Aim: read at most 3.0x, write at most 1.8x (measured 2.6x and 1.7x, the fastest of five
// interleaved repetitions, median of three runs). What the anchor does not do, from the profiles: the
// loading-progress tick the default serialiser makes for every object it reads or writes (a clock
// read each: 16-17 % of either direction), the type registry's per-member dispatch (11 % of the
// write), and on reading the live objects the guide builds (each resource's own override set
// parented to its palette's, 13 %; handles set through the cache, 14 %) and the guide's teardown
// (11 %), where the anchor fills plain records.
// Timed, the write swings between 1.6x and 1.85x on a loaded machine, so both directions are judged
// by their instructions a pass, counted under callgrind after the table (InstructionCount.h). About
// half of the anchor's write is the stream's size blocks and version entries, which both sides
// share, so a cheaper stream raises this ratio.
#include "EngineVsAnchor.h"
#include "meta/RegisterAllTypes.h"

#include "animation/AnimatedValueRegistration.h"
#include "animation/HandleValues.h"
#include "animation/SkeletonWiring.h"
#include "chore/ActingPalette.h"
#include "chore/ActingPaletteClass.h"
#include "chore/ActingPaletteGroup.h"
#include "chore/ActingResource.h"
#include "chore/ActingTypes.h"
#include "chore/Chore.h"
#include "chore/StyleGuide.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "core/Thread.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "meta/TypeVersionRecord.h"
#include "animation/AnimOrChore.h"
#include "core/UID.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kClasses = 20;
constexpr int kGroups = 3;
constexpr int kPalettes = 5;
constexpr int kResources = 4;

std::unique_ptr<ObjectCache> gCache;

void FillGuide(StyleGuide& guide) {
    for (int c = 0; c < kClasses; ++c) {
        ActingPaletteClass* paletteClass = guide.AddPaletteClass(true);
        paletteClass->mName = ("class" + std::to_string(c)).c_str();
        paletteClass->SetPriority(c);
        for (int g = 1; g < kGroups; ++g)
            paletteClass->AddPaletteGroup(String(("group" + std::to_string(g)).c_str()))->mIdle.SetFromName("idle.anm");
        for (int p = 0; p < kPalettes; ++p) {
            ActingPalette* palette = paletteClass->AddNewPalette();
            for (int r = 0; r < kResources; ++r)
                palette->AddResource(String(("res" + std::to_string(c * 100 + p * 10 + r) + ".anm").c_str()));
        }
    }
}

std::vector<uint8_t> WriteGuide(StyleGuide& guide) {
    FileMemory file;
    {
        MetaStream stream;
        stream.OpenFile(&file, MetaStream::eModeWrite);
        stream.SetWriteMagic(kMetaMagicSymbolPlain);
        StyleGuide::Serialize(&guide, nullptr, nullptr, &stream);
        stream.Close();
    }
    return file.GetBytes();
}

// The anchor's flat records: the guide's stored members as plain values, with the same size block
// around each member the guide's layout blocks and the same version entry per stored object, but
// written and read by direct stream calls instead of through the type registry.
struct AnchorPair {
    String mAnim, mChore;
};

struct AnchorOwner {
    PropertySet* mpValues = nullptr; // the overrides written; read into mRead
    std::unique_ptr<PropertySet> mRead;
};

struct AnchorGroup {
    int32_t mId = 0;
    String mName;
    AnchorPair mIdle, mTalkingIdle, mMumbleMouth, mTransitionIn, mTransitionOut;
    float mWeight = 0.0f, mOverride = 0.0f, mAutoMin = 0.0f, mAutoMax = 0.0f;
    int32_t mKind = 0;
    struct Transition {
        String mName;
        AnchorPair mResource;
        float mCenterOffset = 0.0f;
    } mTransitions[ActingPaletteGroup::kNumTransitions];
};

struct AnchorPalette {
    AnchorOwner mOwner;
    int32_t mId = 0, mActiveDuring = 0, mGroup = 0, mFlags = 0, mEndRel = 0, mOverrun = 0, mDisable = 0, mJunket = 0;
    String mName;
    float mRanges[4][2] = {};
    std::vector<AnchorOwner> mResourceOwners;
    std::vector<AnchorPair> mResources;
};

struct AnchorClass {
    int32_t mNextId = 0, mId = 0, mDefaultGroup = 0, mFlags = 0;
    AnchorOwner mOwner;
    String mName;
    std::vector<String> mAlternateNames;
    bool mInstantChange = false;
    std::vector<AnchorPalette> mPalettes;
    std::vector<AnchorGroup> mGroups;
};

struct AnchorGuide {
    int32_t mNextId = 0, mDefaultClass = 0, mFlags = 0, mDefaultIndex = 0;
    AnchorOwner mOwner;
    bool mLookAts = false;
    std::vector<AnchorClass> mClasses;
};

class AnchorIO {
public:
    explicit AnchorIO(MetaStream& stream) : mStream(stream), mbWriting(stream.IsWriting()) {}

    template <class T>
    void Version() {
        if (mbWriting)
            mStream.AddVersionInfo(*GetTypeVersionRecord(GetTypeDescription<T>()));
    }
    template <class F>
    void Block(F&& member) {
        mStream.BeginBlock();
        member();
        mStream.EndBlock();
    }
    void Int(int32_t& value) { mStream.SerializeInt32(value); }
    void Float(float& value) { mStream.SerializeBytes(&value, 4); }
    void Bool(bool& value) {
        uint8_t byte = value ? 0x31 : 0x30;
        mStream.SerializeBytes(&byte, 1);
        value = byte == 0x31;
    }
    void Text(String& text) {
        Block([&] { mStream.SerializeString(text); });
    }
    uint32_t Count(size_t size) {
        uint32_t count = uint32_t(size);
        mStream.SerializeUInt32(count);
        return mStream.HasError() ? 0 : count;
    }
    // A handle: its name, and on reading the cache record for it.
    template <class T>
    void Handle(String& name) {
        Block([&] {
            Version<::Handle<T>>();
            mStream.SerializeString(name);
            if (!mbWriting && !name.empty())
                benchmark::DoNotOptimize(gCache->GetObjectInfo(name, nullptr));
        });
    }
    void Pair(AnchorPair& pair) {
        Block([&] {
            Version<AnimOrChore>();
            Handle<Animation>(pair.mAnim);
            Handle<Chore>(pair.mChore);
        });
    }
    template <class T>
    void Enum(int32_t& value) {
        Block([&] {
            Version<T>();
            Int(value);
        });
    }
    void Flags(int32_t& value) {
        Version<::Flags>();
        Int(value);
    }
    void Owner(int32_t& id) {
        Block([&] {
            Version<UID::Owner>();
            Int(id);
        });
    }
    void Generator(int32_t& next) {
        Block([&] {
            Version<UID::Generator>();
            Int(next);
        });
    }
    void Range(float (&range)[2]) {
        Version<TRange<float>>();
        Float(range[0]);
        Float(range[1]);
    }
    // The marker, the flags, then the overrides when there are any.
    void Overrides(AnchorOwner& owner) {
        Block([&] {
            uint32_t marker = ActingOverridablePropOwner::kMarker;
            mStream.SerializeUInt32(marker);
            Version<ActingOverridablePropOwner>();
            int32_t none = owner.mpValues && owner.mpValues->GetNumKeys(false) > 0 ? 0 : 1;
            Flags(none);
            if (none)
                return;
            if (!mbWriting) {
                owner.mRead = std::make_unique<PropertySet>();
                owner.mpValues = owner.mRead.get();
            }
            PerformMetaOperation(owner.mpValues, GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize,
                                 &mStream);
        });
    }

    void Group(AnchorGroup& group) {
        Version<ActingPaletteGroup>();
        Owner(group.mId);
        Text(group.mName);
        Pair(group.mIdle);
        Pair(group.mTalkingIdle);
        Pair(group.mMumbleMouth);
        Float(group.mWeight);
        Pair(group.mTransitionIn);
        Pair(group.mTransitionOut);
        Float(group.mOverride);
        Enum<ActingPaletteGroup::EnumIdleTransition>(group.mKind);
        for (AnchorGroup::Transition& transition : group.mTransitions) {
            Text(transition.mName);
            Pair(transition.mResource);
            Float(transition.mCenterOffset);
        }
        Float(group.mAutoMin);
        Float(group.mAutoMax);
    }

    void Palette(AnchorPalette& palette) {
        Version<ActingPalette>();
        Overrides(palette.mOwner);
        Owner(palette.mId);
        Text(palette.mName);
        Enum<ActingPalette::EnumActiveDuring>(palette.mActiveDuring);
        for (float(&range)[2] : palette.mRanges)
            Range(range);
        Int(palette.mGroup);
        Flags(palette.mFlags);
        Enum<ActingPalette::EnumEndRelativeTo>(palette.mEndRel);
        Int(palette.mOverrun);
        Int(palette.mDisable);
        Int(palette.mJunket);
        const uint32_t count = Count(palette.mResources.size());
        palette.mResources.resize(count);
        palette.mResourceOwners.resize(count);
        for (uint32_t r = 0; r < count; ++r) {
            Version<ActingResource>();
            Overrides(palette.mResourceOwners[r]);
            Pair(palette.mResources[r]);
        }
    }

    void Class(AnchorClass& paletteClass) {
        Version<ActingPaletteClass>();
        Generator(paletteClass.mNextId);
        Owner(paletteClass.mId);
        Overrides(paletteClass.mOwner);
        Text(paletteClass.mName);
        Block([&] {
            const uint32_t count = Count(paletteClass.mAlternateNames.size());
            paletteClass.mAlternateNames.resize(count);
            for (String& name : paletteClass.mAlternateNames)
                mStream.SerializeString(name);
        });
        Int(paletteClass.mDefaultGroup);
        Flags(paletteClass.mFlags);
        Bool(paletteClass.mInstantChange);
        uint32_t count = Count(paletteClass.mPalettes.size());
        paletteClass.mPalettes.resize(count);
        for (AnchorPalette& palette : paletteClass.mPalettes)
            Palette(palette);
        count = Count(paletteClass.mGroups.size());
        paletteClass.mGroups.resize(count);
        for (AnchorGroup& group : paletteClass.mGroups)
            Group(group);
    }

    void Guide(AnchorGuide& guide) {
        Version<StyleGuide>();
        Generator(guide.mNextId);
        Overrides(guide.mOwner);
        Int(guide.mDefaultClass);
        Bool(guide.mLookAts);
        Flags(guide.mFlags);
        Block([&] { Count(0); }); // the embedded classes of the older form: none
        Int(guide.mDefaultIndex);
        const uint32_t count = Count(guide.mClasses.size());
        guide.mClasses.resize(count);
        for (AnchorClass& paletteClass : guide.mClasses)
            Class(paletteClass);
    }

private:
    MetaStream& mStream;
    bool mbWriting;
};

AnchorPair PairOf(const AnimOrChore& value) { return {value.mhAnim.GetObjectName(), value.mhChore.GetObjectName()}; }

AnchorGroup GroupOf(const ActingPaletteGroup& group) {
    AnchorGroup record;
    record.mId = group.GetUniqueID();
    record.mName = group.mName;
    record.mIdle = PairOf(group.mIdle);
    record.mTalkingIdle = PairOf(group.mTalkingIdle);
    record.mMumbleMouth = PairOf(group.mMumbleMouth);
    record.mTransitionIn = PairOf(group.mTransitionIn);
    record.mTransitionOut = PairOf(group.mTransitionOut);
    record.mWeight = group.mWeight;
    record.mOverride = group.mIdleTransitionTimeOverride;
    record.mKind = group.mIdleTransitionKind.mVal;
    for (int32_t k = 0; k < ActingPaletteGroup::kNumTransitions; ++k) {
        record.mTransitions[k].mName = group.mTransitions[k].mName;
        record.mTransitions[k].mResource = PairOf(group.mTransitions[k].mResource);
        record.mTransitions[k].mCenterOffset = group.mTransitions[k].mCenterOffset;
    }
    record.mAutoMin = group.mRandomAutoMin;
    record.mAutoMax = group.mRandomAutoMax;
    return record;
}

AnchorPalette PaletteOf(const ActingPalette& palette) {
    AnchorPalette record;
    record.mOwner.mpValues = palette.GetOverridableValues();
    record.mId = palette.GetUniqueID();
    record.mName = palette.mName;
    record.mActiveDuring = palette.mActiveDuring.mVal;
    const TRange<float>* ranges[4] = {&palette.mTimeBetweenActions, &palette.mFirstActionDelayRange,
                                      &palette.mSpilloutBufPreRange, &palette.mSpilloutBufPostRange};
    for (int i = 0; i < 4; ++i) {
        record.mRanges[i][0] = ranges[i]->min;
        record.mRanges[i][1] = ranges[i]->max;
    }
    record.mGroup = palette.mGroupMembershipUID;
    record.mFlags = int32_t(palette.mFlags.mFlags);
    record.mEndRel = palette.mFirstActionEndRel.mVal;
    record.mOverrun = palette.mOverrunAllowed;
    record.mDisable = palette.mDisableAct;
    record.mJunket = palette.mJunket;
    for (int32_t r = 0; r < palette.GetNumResources(); ++r) {
        record.mResourceOwners.emplace_back().mpValues = palette.GetResource(r)->GetOverridableValues();
        record.mResources.push_back(PairOf(palette.GetResource(r)->mResource));
    }
    return record;
}

struct World {
    World() {
        InitializeMainThread();
        InstallActingTypes();
        InstallSkeletonTypes();
        InstallAnimatedHandleTypes();
        InstallIntrinsicOperations();
        RegisterAnimatedValueTypes();
        InstallChoreTypes();
        RegisterAllTypes(); // the owners this program links are given above
        gCache = std::make_unique<ObjectCache>();
        mpGuide = std::make_unique<StyleGuide>();
        FillGuide(*mpGuide);
        mBytes = WriteGuide(*mpGuide);
        mRecords = RecordsOf(*mpGuide);
        mAnchorBytes = WriteAnchor();
    }

    static AnchorGuide RecordsOf(StyleGuide& guide) {
        AnchorGuide records;
        records.mNextId = guide.miNextUniqueID;
        records.mOwner.mpValues = guide.GetOverridableValues();
        records.mDefaultClass = guide.mDefPaletteClassID;
        records.mLookAts = guide.mbGeneratesLookAts;
        records.mFlags = int32_t(guide.mFlags.mFlags);
        records.mDefaultIndex = guide.mDefPaletteClassIndex;
        for (int c = 0; c < guide.GetNumPaletteClasses(); ++c) {
            ActingPaletteClass* paletteClass = guide.GetPaletteClass(c);
            AnchorClass& record = records.mClasses.emplace_back();
            record.mNextId = paletteClass->miNextUniqueID;
            record.mId = paletteClass->miUniqueID;
            record.mOwner.mpValues = paletteClass->GetOverridableValues();
            record.mName = paletteClass->mName;
            for (const String& name : paletteClass->GetAlternateNames())
                record.mAlternateNames.push_back(name);
            record.mDefaultGroup = paletteClass->mDefaultPaletteGroupID;
            record.mFlags = int32_t(paletteClass->mFlags.mFlags);
            record.mInstantChange = paletteClass->mInstantChange;
            for (const Ptr<ActingPalette>& palette : paletteClass->GetPalettes())
                record.mPalettes.push_back(PaletteOf(*palette));
            for (const Ptr<ActingPaletteGroup>& group : paletteClass->GetPaletteGroups())
                record.mGroups.push_back(GroupOf(*group));
        }
        return records;
    }

    std::vector<uint8_t> WriteAnchor() {
        FileMemory file;
        {
            MetaStream stream;
            stream.OpenFile(&file, MetaStream::eModeWrite);
            stream.SetWriteMagic(kMetaMagicSymbolPlain);
            AnchorIO(stream).Guide(mRecords);
            stream.Close();
        }
        return file.GetBytes();
    }

    std::unique_ptr<StyleGuide> mpGuide;
    AnchorGuide mRecords;
    std::vector<uint8_t> mBytes;
    std::vector<uint8_t> mAnchorBytes;
};

World& GetWorld() {
    static World sWorld;
    return sWorld;
}

void ReadEngine(benchmark::State& state) {
    World& world = GetWorld();
    for (auto _ : state) {
        FileInterface_MemBuffer file;
        file.Init(world.mBytes.data(), int32_t(world.mBytes.size()), 0, false);
        MetaStream stream;
        stream.OpenFile(&file, MetaStream::eModeRead);
        StyleGuide guide;
        StyleGuide::Serialize(&guide, nullptr, nullptr, &stream);
        benchmark::DoNotOptimize(guide.GetNumPaletteClasses());
    }
    state.counters["bytes"] = double(world.mBytes.size());
}

void ReadAnchor(benchmark::State& state) {
    World& world = GetWorld();
    for (auto _ : state) {
        FileInterface_MemBuffer file;
        file.Init(world.mAnchorBytes.data(), int32_t(world.mAnchorBytes.size()), 0, false);
        MetaStream stream;
        stream.OpenFile(&file, MetaStream::eModeRead);
        // Read into new records, as a reader of flat records would fill them.
        AnchorGuide guide;
        AnchorIO(stream).Guide(guide);
        benchmark::DoNotOptimize(guide.mClasses.size());
        if (stream.HasError() || guide.mClasses.size() != size_t(kClasses)) {
            state.SkipWithError("the anchor's read failed");
            break;
        }
    }
    state.counters["bytes"] = double(world.mAnchorBytes.size());
}

void WriteEngine(benchmark::State& state) {
    World& world = GetWorld();
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteGuide(*world.mpGuide).size());
}

void WriteAnchorCase(benchmark::State& state) {
    World& world = GetWorld();
    for (auto _ : state)
        benchmark::DoNotOptimize(world.WriteAnchor().size());
}

} // namespace

BENCHMARK(ReadEngine)->Name("StyleGuideRead/engine");
BENCHMARK(ReadAnchor)->Name("StyleGuideRead/anchor");
BENCHMARK(WriteEngine)->Name("StyleGuideWrite/engine");
BENCHMARK(WriteAnchorCase)->Name("StyleGuideWrite/anchor");

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["StyleGuideRead"] = "instructions <= 3.0x (callgrind; wall time not judged)";
    EngineVsAnchorReporter::Targets()["StyleGuideWrite"] = "instructions <= 1.8x (callgrind; wall time not judged)";
    GetWorld();
    // Five repetitions of each case in turn with the others' (flags given on the command line still
    // win); the fastest stands, so a busy spell of the machine falls on both sides of a ratio.
    std::vector<char*> args = WithInterleavedRepetitions(argc, argv);
    int count = int(args.size());
    const int result = RunEngineVsAnchor(count, args.data());
    GetWorld().mpGuide.reset();
    HandleObjectInfo::DeleteUnreferenced();
    gCache.reset();
    return result;
}
