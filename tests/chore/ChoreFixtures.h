#pragma once
// Chores for the chore tests, made with the chore's own builders and writer. The registration the
// reader needs is the whole one (RegisterTypesForTests).
#include "animation/AnimatedValueRegistration.h"
#include "animation/Animation.h"
#include "animation/KeyframedValue.h"
#include "animation/HandleValues.h"
#include "animation/SkeletonWiring.h"
#include "chore/ActingTypes.h"
#include "chore/Chore.h"
#include "chore/StyleGuide.h"
#include "core/FileMemory.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "tests/common/TypeRegistrationForTests.h"

#include <cstdint>
#include <cstring>
#include <vector>

inline KeyframedValue<float>* AddFloatTrack(Animation& animation, const char* name, int32_t kind,
                                            std::initializer_list<std::pair<float, float>> keys) {
    auto* track = new KeyframedValue<float>(Symbol(name));
    track->SetValueKind(kind);
    for (const auto& key : keys)
        track->AddKey(key.first, key.second);
    animation.AddValue(track);
    return track;
}

inline ChoreResource::Block MakeBlock(float start, float end, bool looping = false, float scale = 1.0f) {
    ChoreResource::Block block;
    block.mStartTime = start;
    block.mEndTime = end;
    block.mbLoopingBlock = looping;
    block.mScale = scale;
    return block;
}

// Three resources (one an agent's blocking resource), two agents, editor and resource properties,
// blocks, control tracks and a group map: every member a reader could drop.
// A cached, non-purgeable one-second animation keying the property "Jaw" at 1: a mouth shape for
// the lip-sync tests' phoneme tables.
inline void CacheMouthAnimation(const char* name) {
    auto* animation = new Animation();
    animation->mName = Symbol(name);
    animation->mLength = 1.0f;
    auto* jaw = new KeyframedValue<float>(Symbol("Jaw"));
    jaw->SetValueKind(eValueKindProperty);
    jaw->AddKey(0.0f, 1.0f);
    animation->AddValue(jaw);
    ObjectCache::Get()->AddObject(String(name), animation, GetTypeDescription<Animation>())->SetNonPurgable(true);
}

inline void FillSampleChore(Chore& chore) {
    chore.mName = "sample.chore";
    chore.mFlags.Set(Chore::kFlagPauseAtEnd);
    chore.mRenderDelay = 2;
    chore.mChoreSceneFile = "room.scene";
    chore.mSynchronizedToLocalization = Symbol("line_17.lang");
    chore.mEditorProps.SetKeyValue(Symbol("Note"), String("wave twice"));

    ChoreResource* wave = chore.AddResourceRecord("wave.anm", 2.0f);
    wave->mPriority = 100;
    wave->mResourceGroup = "arms";
    wave->mBlocks.Add(MakeBlock(0.0f, 2.0f));
    wave->mBlocks.Add(MakeBlock(2.5f, 3.5f, true, 0.5f));
    AddFloatTrack(wave->mControlAnimation, "contribution", 2, {{0.0f, 0.0f}, {0.5f, 1.0f}});
    wave->mResourceGroupInclude.emplace(String("arms"), 0.75f);
    wave->mResourceProperties.SetKeyValue(Symbol("Looping"), true);

    ChoreResource* sound = chore.AddResourceRecord("hello.wav", 1.25f);
    sound->mFlags.Set(ChoreResource::kFlagMusic);
    sound->mbEnabled = false;
    sound->mAAStatus = 3;
    AddFloatTrack(sound->mControlAnimation, "time", 1, {{0.0f, 0.0f}, {1.25f, 1.25f}});

    ChoreResource* blocking = chore.AddResourceRecord("Hero blocking", 0.0f);
    blocking->mbIsAgentResource = true;
    blocking->mPriority = 100000;
    blocking->mFlags.Set(ChoreResource::kFlagBlocking);

    ChoreAgent* hero = chore.AddAgentRecord("Hero");
    hero->AddResourceIndex(0);
    hero->AddResourceIndex(2);
    hero->mFlags.Set(ChoreAgent::kFlagNoAgentTransform);
    hero->mAttachment.mbDoAttach = true;
    hero->mAttachment.mAttachTo = "Table";
    hero->mAttachment.mAttachToNode = "top";
    hero->mAttachment.mAttachPos = Vector3{1.0f, 2.0f, 3.0f};
    hero->mAABinding.mActorName = Symbol("Actor1");
    ChoreAgent* friendAgent = chore.AddAgentRecord("Friend");
    friendAgent->AddResourceIndex(1);
    chore.SetLength(0.0f);
}

// A stream file written by hand through the engine's stream (plain bytes, no scrambling), for
// fixtures the chore writer would never produce.
template <class Body>
std::vector<uint8_t> WriteChoreStream(Body body) {
    FileMemory file;
    {
        MetaStream stream;
        stream.OpenFile(&file, MetaStream::eModeWrite);
        stream.SetWriteMagic(kMetaMagicSymbolPlain);
        body(stream);
        stream.Close();
    }
    return file.GetBytes();
}

// The chore file in plain bytes (fixtures patch these).
inline std::vector<uint8_t> WritePlainChore(Chore& chore) {
    return WriteChoreStream(
        [&](MetaStream& stream) { Chore::MetaSerialize(&chore, GetChoreDescription(), nullptr, &stream); });
}

// The offset of the first occurrence of the pattern, or -1.
inline int64_t FindBytes(const std::vector<uint8_t>& bytes, const void* pattern, size_t size) {
    if (bytes.size() < size)
        return -1;
    for (size_t i = 0; i + size <= bytes.size(); ++i) {
        if (std::memcmp(bytes.data() + i, pattern, size) == 0)
            return int64_t(i);
    }
    return -1;
}

// The offset of the first differing byte (the shorter size when one is a prefix), or -1 when equal.
inline int64_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i) {
        if (a[i] != b[i])
            return int64_t(i);
    }
    return a.size() == b.size() ? -1 : int64_t(common);
}
