// Animation files read from untrusted bytes: the input is served as "a.anm" from a memory file whose
// archive has a name tree (so coded names are decoded), read by the animation reader, and when it was
// accepted every value is evaluated at -1, 0, 0.37, 1e30 and NaN. The animation is then played for
// three frames of a headless engine (tests/common/SceneEngineWorld.h) on the agent "Hero", whose set has a key of
// each of the eight value types under the names the seeds' keyed tracks use; its controller is
// killed and purged before the animation is freed. A fault, a read outside the data or a leak traps
// under the sanitizers.
//
// MakeAnimFileSeeds lays seeds with the engine's writer (version 4; the packed rotation, position,
// transform, vertex and phoneme tracks encoded by tools/anim_encoders; every class of the vertex,
// text, enumeration and phoneme tracks) and with the test builder (versions 0 to 3,
// coded names); tests/animation/AnimFileFuzzReplayTest replays them.
#include "tests/common/SceneEngineWorld.h"

#include "EncodedAnimationValue.h"
#include "KeyStreamEncoder.h"
#include "PhonemeStreamEncoder.h"
#include "SkeletonPoseEncoder.h"
#include "VertexDeltaEncoder.h"

#include "animation/AnimatedValueRegistration.h"
#include "animation/Animation.h"
#include "animation/AnimationManager.h"
#include "animation/CompressedKeys.h"
#include "animation/CompressedSkeletonPoseKeys.h"
#include "animation/ConstantValues.h"
#include "animation/KeyframedValue.h"
#include "animation/PhonemeKey.h"
#include "animation/PlaybackController.h"
#include "animation/SingleValue.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonPose.h"
#include "animation/SkeletonPoseValue.h"
#include "animation/TextValues.h"
#include "animation/VertexAnimationValues.h"
#include "core/HuffmanTree.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "tests/animation/AnimationFileBuilder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

std::vector<std::vector<uint8_t>> MakeAnimFileSeeds();

namespace {

// The index into this table is the link between seeds and agent: AnimFileValues names the keyed
// track of type i with entry i, and AnimFileAgent stores a key of that same type under entry i.
// The words say nothing about the type, for example "Offset" holds a bool and "Count" a Vector3.
// Reordering the table alone keeps the pairs, but changing the order of types in one of the two
// functions breaks them.
const char* const kAnimFileNames[] = {"Light Intensity", "Offset", "Turn", "Count", "Alpha", "Beta", "hip", "knee"};

// The name tree of the archive that serves the file.
const HuffmanTree& AnimFileNameTree() {
    // Built on the first call and kept for the life of the process, so every input and every coded
    // seed uses the same codes.
    static HuffmanTree* sTree = [] {
        auto* tree = new HuffmanTree();
        uint32_t frequency = 1;
        // Frequencies rise from 1 for "Light Intensity" to 8 for "knee", so a Huffman tree gives
        // the names codes of different lengths and the decoder has to walk to different depths.
        for (const char* name : kAnimFileNames)
            tree->AddSymbol(Symbol(name), frequency++);
        // The codes depend on all the frequencies together, so the tree is built only after the
        // last symbol is in.
        tree->Build();
        return tree;
    }();
    return *sTree;
}

void AnimFileRegister() {
    // The initializer of a function-local static runs once, so both entry points can call this
    // freely. It has to come before the first Animation is read or written, because values are
    // found by their type descriptions.
    static const bool sRegistered = [] {
        InstallIntrinsicOperations();
        RegisterAnimatedValueTypes();
        GetTypeDescription<Animation>();
        return true;
    }();
    (void)sRegistered;
}

// T must be the value's own type: ComputeValue gets only the address of the result and fills it as
// that type. AnimFileEvaluateValue makes the choice.
template <class T>
void AnimFileEvaluate(AnimationValueInterfaceBase& value) {
    // The times fall before the first key, on it, between keys and far past the end. NaN fails
    // every ordered comparison, so a key search must still end and stay inside its keys. Each time
    // gets a fresh result, with one full contribution and no controller.
    for (float time : {-1.0f, 0.0f, 0.37f, 1e30f, std::numeric_limits<float>::quiet_NaN()}) {
        ComputedValue<T> result;
        const float contribution = 1.0f;
        value.ComputeValue(&result, nullptr, &contribution, time);
    }
}

// Whole-skeleton values pose a skeleton of the file's names, forward, back and at odd times, with
// and without a controller (which keeps the packed track's cursor).
void AnimFileEvaluatePose(AnimationValueInterfaceBase& value) {
    // Eight joints with only their names set, shared by every input. A track's bones are matched
    // by name, so a pose track over the table's names finds joints here, while other names find
    // none.
    static Skeleton* sSkeleton = [] {
        auto* skeleton = new Skeleton();
        for (const char* name : kAnimFileNames) {
            Skeleton::Entry entry;
            entry.mJointName = Symbol(name);
            skeleton->mEntries.Add(entry);
        }
        return skeleton;
    }();
    // The 32 spare bytes pay for the alignment below. Rounding up to a multiple of 32 skips at
    // most 31 bytes: an address ending in 0x10 moves 16 bytes on to 0x20, and the pose still fits.
    // The buffer is declared before the pose, so it also outlives it.
    std::vector<unsigned char> bytes(SkeletonPose::GetBufferSize(sSkeleton->GetEntryCount(), true) + 32);
    SkeletonPose pose;
    pose.Attach(sSkeleton, reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(bytes.data()) + 31) & ~uintptr_t(31)),
                true);
    Ptr<PlaybackController> controller(new PlaybackController());
    // The times go forward, then jump back from 1e30 to -1 and on to 0.2, so a cursor left at the
    // end by one call has to be moved back by the next. The second round passes null and has no
    // controller to keep a cursor in.
    for (PlaybackController* owner : {controller.Get(), static_cast<PlaybackController*>(nullptr)})
        for (float time : {0.0f, 0.37f, 1e30f, -1.0f, 0.2f, std::numeric_limits<float>::quiet_NaN()})
            value.ComputeValue(&pose, owner, nullptr, time);
    // The reference is dropped first because the purge only takes controllers that nobody refers
    // to. Without the purge, one controller would pile up for each pose value evaluated.
    controller = nullptr;
    PlaybackController::PurgeUnreferenced();
}

void AnimFileEvaluateValue(AnimationValueInterfaceBase& value) {
    // The value's description decides which result type is put behind the pointer given to
    // ComputeValue, so a wrong pairing would write past the result. Types without a branch here,
    // such as texts, enumerations, phoneme keys and vertex samples, are not evaluated directly and
    // are reached only when the animation is played.
    TypeDescription* type = value.GetValueDescription();
    if (type == GetTypeDescription<SkeletonPose>())
        AnimFileEvaluatePose(value);
    else if (type == GetTypeDescription<float>())
        AnimFileEvaluate<float>(value);
    else if (type == GetTypeDescription<bool>())
        AnimFileEvaluate<bool>(value);
    else if (type == GetTypeDescription<int>())
        AnimFileEvaluate<int>(value);
    else if (type == GetTypeDescription<Vector3>())
        AnimFileEvaluate<Vector3>(value);
    else if (type == GetTypeDescription<Quaternion>())
        AnimFileEvaluate<Quaternion>(value);
    else if (type == GetTypeDescription<Transform>())
        AnimFileEvaluate<Transform>(value);
    else if (type == GetTypeDescription<Color>())
        AnimFileEvaluate<Color>(value);
    else if (type == GetTypeDescription<Polar>())
        AnimFileEvaluate<Polar>(value);
}

constexpr const char* kAnimFileSceneName = "anim.scene";
const Symbol kAnimFileAgentName("Hero");

// The world's scene "anim.scene" with the agent "Hero", opened once per world, and the agent given
// one key of each value type (named as the keyed tracks of that type in the seeds); the agent, or null.
Agent* AnimFileAgent() {
    SceneEngineWorld& world = GetSceneEngineWorld();
    if (!world.IsStarted())
        return nullptr;
    // The world is remembered by address. The agent is reused only if the world is the same one
    // and the agent can still be found; if it has gone, the code falls through and opens the scene
    // again.
    static SceneEngineWorld* spPrepared = nullptr;
    if (spPrepared == &world)
        if (Agent* agent = Agent::FindAgent(kAnimFileAgentName))
            return agent;
    spPrepared = &world;
    // This scene is only a source of bytes. It is serialized into the memory file, and the engine
    // opens its own scene from there.
    Scene scene;
    scene.SetName(String(kAnimFileSceneName));
    scene.AddAgentInfo(String(kAnimFileSceneName), Handle<PropertySet>(String(SceneEngineWorld::kSceneClassSet)),
                       Vector3(), Quaternion(), false);
    scene.AddAgentInfo(String("Hero"), Handle<PropertySet>(String(SceneEngineWorld::kClassSet)), Vector3(),
                       Quaternion(), false);
    // The file must be in place before the open is requested, and the request is carried out by
    // the frame that follows. Looking up the agent before that frame would not find it.
    world.Memory().SetFile(String(kAnimFileSceneName), SceneFuzzSerialize(scene));
    Scene::RequestOpen(String(kAnimFileSceneName), String());
    SceneEngineWorld::Frame();
    Agent* agent = Agent::FindAgent(kAnimFileAgentName);
    PropertySet* props = agent ? agent->GetProps() : nullptr;
    if (!props)
        return nullptr;
    // The type of each value has to be that of the seeds' keyed track with the same index, in the
    // order float, bool, int, Vector3, Quaternion, Transform, Color, Polar. The literals matter: 7
    // makes an int key, while 7.0f would make a float one.
    props->SetKeyValue(Symbol(kAnimFileNames[0]), 0.5f);
    props->SetKeyValue(Symbol(kAnimFileNames[1]), false);
    props->SetKeyValue(Symbol(kAnimFileNames[2]), 7);
    props->SetKeyValue(Symbol(kAnimFileNames[3]), Vector3{1.0f, 2.0f, 3.0f});
    props->SetKeyValue(Symbol(kAnimFileNames[4]), Quaternion());
    props->SetKeyValue(Symbol(kAnimFileNames[5]), Transform());
    props->SetKeyValue(Symbol(kAnimFileNames[6]), Color{1.0f, 1.0f, 1.0f, 1.0f});
    props->SetKeyValue(Symbol(kAnimFileNames[7]), Polar{1.0f, 0.0f, 0.0f});
    // Runs callbacks left pending by the key writes now, so that they do not fall into the first
    // frames of the animation.
    PropertySet::ProcessPendingCallbacks();
    return agent;
}

// Three frames of the animation on the agent under a controller of its own, which is then killed
// and purged (the manager does not count the animation, so it must outlive the controller).
void AnimFilePlay(Agent* agent, Animation* animation) {
    AnimationManager* manager = AnimationManager::GetForAgent(agent, true);
    if (!manager)
        return;
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetName(Symbol("fuzz"));
    // The length comes straight from the input, so the controller may be given a zero, negative,
    // huge or NaN length.
    controller->SetLength(animation->mLength);
    // The animation is bound to the controller before Play, so the first of the three frames
    // already evaluates it on the agent.
    manager->ApplyAnimation(controller, animation, AnimationManager::kAllTargets);
    controller->Play();
    for (int32_t frame = 0; frame < 3; ++frame)
        SceneEngineWorld::Frame();
    // The order counts: Kill ends the playback, clearing the pointer gives up this function's
    // reference, and only then can the purge free the controller. The caller may free the
    // animation as soon as this function returns.
    controller->Kill();
    controller = nullptr;
    PlaybackController::PurgeUnreferenced();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AnimFileRegister();
    auto animation = std::make_unique<Animation>();
    // The reader takes a non-const tree, but the tree is shared by all inputs, so it must stay
    // unchanged for a run to be repeatable. A rejected input ends here, and whatever was read of
    // it is freed with the unique_ptr.
    if (!animation->ReadFileBytes(data, size, "a.anm", const_cast<HuffmanTree*>(&AnimFileNameTree())))
        return 0;
    // Values are evaluated one by one before the agent is involved, so a bad value shows up here
    // without the engine's mixing around it.
    for (int32_t i = 0; i < animation->GetValueCount(); ++i)
        AnimFileEvaluateValue(*animation->GetValue(i));
    (void)animation->FindValue(Symbol("Light Intensity"), nullptr, eValueKindProperty);
    if (Agent* agent = AnimFileAgent())
        AnimFilePlay(agent, animation.get());
    // Comes after AnimFilePlay has purged its controller, which is the last user of the
    // animation's values.
    animation.reset();
    return 0;
}

namespace {

// Declared without a general definition, so using a type that has no specialization below fails
// the build instead of yielding an empty sample. The seeds call it with small indexes, mostly 0 to
// 3.
template <class T>
T AnimFileSample(int32_t i);
template <>
float AnimFileSample<float>(int32_t i) {
    return 1.0f + float(i);
}
template <>
bool AnimFileSample<bool>(int32_t i) {
    return (i & 1) != 0;
}
template <>
int AnimFileSample<int>(int32_t i) {
    // Gives -3, 2, 7 and 12 for 0 to 3, so integer tracks hold both signs.
    return 5 * i - 3;
}
template <>
Vector3 AnimFileSample<Vector3>(int32_t i) {
    return {float(i), 2.0f, -1.0f};
}
template <>
Quaternion AnimFileSample<Quaternion>(int32_t i) {
    // Index 0 gives the identity. Index 1 normalizes (0, 0.4, 0, 1), of length about 1.077, to
    // about (0, 0.371, 0, 0.928). Rotations must have unit length, hence the Normalized call.
    return Normalized({0.0f, 0.4f * float(i), 0.0f, 1.0f});
}
template <>
Transform AnimFileSample<Transform>(int32_t i) {
    return {Normalized({0.3f * float(i), 0.0f, 0.0f, 1.0f}), {0.0f, float(i), 1.0f}};
}
template <>
Color AnimFileSample<Color>(int32_t i) {
    // The first channel is 0, 0.5, 1 and 1.5 for 0 to 3, so the constant track, which uses index
    // 3, holds a colour above 1.
    return {0.5f * float(i), 0.25f, 1.0f, 1.0f};
}
template <>
Polar AnimFileSample<Polar>(int32_t i) {
    return {1.0f + float(i), 0.1f * float(i), 0.0f};
}

// A keyed, a compressed (when allowed) and a constant track of T.
template <class T>
void AnimFileAddTracks(std::vector<std::unique_ptr<AnimationValueInterfaceBase>>& values, int32_t nameIndex,
                       bool compressed) {
    // The three tracks take consecutive names, wrapping at eight. For Color, with index 6, the
    // keyed track is "hip", the compressed one "knee" and the constant one "Light Intensity". Only
    // the keyed track meets an agent key of its own type; the other two carry names whose keys
    // have another type.
    auto* keyed = new KeyframedValue<T>(Symbol(kAnimFileNames[nameIndex % 8]));
    keyed->SetValueKind(eValueKindProperty);
    keyed->AddKey(0.0f, AnimFileSample<T>(0));
    keyed->AddKey(0.5f, AnimFileSample<T>(1), eTangentSmooth);
    keyed->AddKey(1.0f, AnimFileSample<T>(2), eTangentStepped);
    values.emplace_back(keyed);
    if (compressed) {
        auto* packed = new CompressedKeys<T>();
        packed->mName = Symbol(kAnimFileNames[(nameIndex + 1) % 8]);
        // This kind is set whatever T is, so the seeds also hold node transform tracks whose
        // values are not transforms.
        packed->SetValueKind(eValueKindNodeTransform);
        const float times[] = {0.0f, 0.25f, 1.0f};
        const int32_t modes[] = {eTangentKnot, eTangentFlat, eTangentKnot};
        // Samples 0, 2, 1 instead of 0, 1, 2, so the values go up and come back while the times
        // still ascend.
        const T keys[] = {AnimFileSample<T>(0), AnimFileSample<T>(2), AnimFileSample<T>(1)};
        packed->SetKeys(times, modes, keys, 3);
        values.emplace_back(packed);
    }
    // No kind is set here, so the constant track is written with the default one.
    auto* constant = new SingleValue<T>();
    constant->mName = Symbol(kAnimFileNames[(nameIndex + 2) % 8]);
    constant->mValue = AnimFileSample<T>(3);
    values.emplace_back(constant);
}

std::vector<std::unique_ptr<AnimationValueInterfaceBase>> AnimFileValues(bool compressed) {
    // Three tracks for each of the eight types make 24 values, or 16 without the compressed ones.
    // The number passed is the index of the type's name in the table and has to follow the order
    // of the keys in AnimFileAgent.
    std::vector<std::unique_ptr<AnimationValueInterfaceBase>> values;
    AnimFileAddTracks<float>(values, 0, compressed);
    AnimFileAddTracks<bool>(values, 1, compressed);
    AnimFileAddTracks<int>(values, 2, compressed);
    AnimFileAddTracks<Vector3>(values, 3, compressed);
    AnimFileAddTracks<Quaternion>(values, 4, compressed);
    AnimFileAddTracks<Transform>(values, 5, compressed);
    AnimFileAddTracks<Color>(values, 6, compressed);
    AnimFileAddTracks<Polar>(values, 7, compressed);
    return values;
}

// Vertex tracks: the two packed classes and the keyed, compact and constant forms of both samples.
template <class Sample>
Sample AnimFileVertexSample(float phase) {
    Sample sample;
    K3VertexSampleDataBase* block = sample.GetWritableData();
    // Vertices are written only when there is a block and it could be resized to four; otherwise
    // the sample is returned as it was.
    if (block && K3VertexSampleDataBase::Resize(block, 4)) {
        auto* v = reinterpret_cast<Vector3*>(block->mpData);
        // Unit vectors serve both as positions and as normals. At phase 0 the first vertex is (1,
        // 0, 0.5) normalized, about (0.894, 0, 0.447); another phase turns all four, so keys
        // differ from one another.
        for (int32_t i = 0; i < 4; ++i)
            v[i] = Normalized(Vector3{std::cos(phase + float(i)), std::sin(phase + float(i)), 0.5f});
    }
    return sample;
}

template <class Sample>
void AnimFileAddVertexFamily(Animation& animation, int32_t kind) {
    auto* keyed = new KeyframedValue<Sample>(Symbol("mesh_keyed"));
    keyed->AddKey(0.0f, AnimFileVertexSample<Sample>(0.0f), eTangentKnot);
    keyed->AddKey(0.5f, AnimFileVertexSample<Sample>(0.5f), eTangentSmooth);
    keyed->SetValueKind(kind);
    // The animation takes over a value added as a bare pointer, unless the value has
    // kAnimValueNotOwned set, so nothing here is deleted by hand.
    animation.AddValue(keyed);
    auto* compact = new CompressedKeys<Sample>();
    const float times[] = {0.0f, 1.0f};
    const int32_t modes[] = {eTangentKnot, eTangentKnot};
    const Sample values[] = {AnimFileVertexSample<Sample>(0.0f), AnimFileVertexSample<Sample>(1.0f)};
    compact->SetKeys(times, modes, values, 2);
    compact->mName = Symbol("mesh_compact");
    compact->SetValueKind(kind);
    animation.AddValue(compact);
    auto* single = new SingleValue<Sample>(Symbol("mesh_single"), AnimFileVertexSample<Sample>(2.0f));
    single->SetValueKind(kind);
    animation.AddValue(single);
}

void AddAnimFileVertexSeeds(std::vector<std::vector<uint8_t>>& seeds) {
    std::vector<std::vector<Vector3>> positions, normals;
    for (int32_t k = 0; k < 3; ++k) {
        positions.push_back({});
        normals.push_back({});
        for (int32_t i = 0; i < 6; ++i) {
            // Six vertices form a grid of three by two: i / 3 is an integer division, so vertex 4
            // lies at x = 1, z = 1. Only the height changes from frame to frame.
            positions.back().push_back(Vector3{float(i % 3), std::sin(float(k) + float(i)), float(i / 3)});
            normals.back().push_back(Normalized(Vector3{std::sin(float(k + i)), 1.0f, 0.3f}));
        }
    }
    // One time for each of the three frames built above; the two counts have to agree.
    const std::vector<float> times = {0.0f, 0.5f, 1.0f};
    Animation animation;
    animation.mLength = 1.0f;
    // The Make functions take the kind already shifted into the top byte of the flags, whereas
    // SetValueKind, used by AnimFileAddVertexFamily, takes it unshifted. The two bools, for the
    // encoder and for the value, must both say whether the track holds normals.
    animation.AddValue(MakeCompressedVertexValue(EncodeCompressedVertexTrack(positions, times, false), false,
                                                 Symbol("mesh"), eValueKindVertexPositions << 24));
    animation.AddValue(MakeCompressedVertexValue(EncodeCompressedVertexTrack(normals, times, true), true,
                                                 Symbol("mesh"), eValueKindVertexNormals << 24));
    AnimFileAddVertexFamily<K3PositionSample>(animation, eValueKindVertexPositions);
    AnimFileAddVertexFamily<K3NormalSample>(animation, eValueKindVertexNormals);
    seeds.push_back(animation.WriteFileBytes());
}

// A keyed, a compact and a constant track of a text-like type (texts, enumerators, phoneme keys).
template <class T>
void AnimFileAddTextFamily(Animation& animation, const char* name, const T keys[3]) {
    // All three tracks get the same name, type and kind, so when played they compete for the same
    // target.
    auto* keyed = new KeyframedValue<T>(Symbol(name));
    keyed->SetValueKind(eValueKindProperty);
    keyed->AddKey(0.0f, keys[0], eTangentStepped);
    keyed->AddKey(0.4f, keys[1], eTangentKnot);
    keyed->AddKey(1.0f, keys[2], eTangentSmooth);
    animation.AddValue(keyed);
    auto* compact = new CompressedKeys<T>();
    const float times[] = {0.0f, 0.4f, 1.0f};
    // The modes differ from those of the keyed track at the last key, so the two classes do not
    // write the same sequence.
    const int32_t modes[] = {eTangentStepped, eTangentKnot, eTangentFlat};
    compact->SetKeys(times, modes, keys, 3);
    compact->mName = Symbol(name);
    compact->SetValueKind(eValueKindProperty);
    animation.AddValue(compact);
    auto* single = new SingleValue<T>();
    single->mName = Symbol(name);
    single->SetValueKind(eValueKindProperty);
    single->mValue = keys[2];
    animation.AddValue(single);
}

// Text, enumeration and phoneme tracks: every class of the three types, and a bit-packed phoneme
// track in a seed of its own (its keys come from the phoneme stream encoder).
void AddAnimFileTextSeeds(std::vector<std::vector<uint8_t>>& seeds) {
    Animation animation;
    animation.mLength = 1.0f;
    const String texts[3] = {String("open"), String(""), String("a longer line of text")};
    AnimFileAddTextFamily<String>(animation, "Caption", texts);
    ScriptEnum enumerators[3];
    enumerators[0].mCurValue = "eFirst";
    enumerators[1].mCurValue = "eSecond";
    enumerators[2].mCurValue = "";
    AnimFileAddTextFamily<ScriptEnum>(animation, "Mode", enumerators);
    const PhonemeKey phonemes[3] = {PhonemeKey::GetDefault(), PhonemeKey(Symbol("AA"), 0.125f, 0.25f, 0.125f, 0.8f),
                                    PhonemeKey(Symbol("MM"), 0.0f, 0.1f, 0.2f, 1.0f)};
    AnimFileAddTextFamily<PhonemeKey>(animation, "Phoneme", phonemes);
    seeds.push_back(animation.WriteFileBytes());

    const float times[] = {0.0f, 0.27f, 0.77f, 1.02f};
    PhonemeStreamKey keys[4];
    // The keys differ in each step: indexes 0, 3, 6, 9, fade-ins from 0 to 0.15 and contributions
    // from 0.25 to 1. The first key has no fade-in at all, which is the case where dividing by the
    // fade time would go wrong.
    for (uint32_t i = 0; i < 4; ++i) {
        keys[i].mPhonemeIndex = 3 * i;
        keys[i].mFadeInTime = 0.05f * float(i);
        keys[i].mHoldTime = 0.1f;
        keys[i].mFadeOutTime = 0.125f;
        keys[i].mTargetContribution = 0.25f * float(i + 1);
    }
    Animation packed;
    // Leaves room for the last key: it stands at 1.02 and its fade-in, hold and fade-out add up to
    // 0.375, which ends at 1.395 at the latest.
    packed.mLength = 1.5f;
    EncodedAnimationValue* value = MakeCompressedPhonemeValue(EncodePhonemeKeys(times, keys, 4), Symbol("Phoneme"),
                                                              int32_t(uint32_t(eValueKindProperty) << 24));
    // The value may come back null. The seed is then written without a track, so the number of
    // seeds stays the same.
    if (value)
        packed.AddValue(value);
    seeds.push_back(packed.WriteFileBytes());
}

} // namespace

std::vector<std::vector<uint8_t>> MakeAnimFileSeeds() {
    AnimFileRegister();
    std::vector<std::vector<uint8_t>> seeds;
    // The engine's writer: every class of the eight types, and an empty animation.
    {
        // Declared outside the inner block because the animation there only borrows the values and
        // must be gone before they are.
        auto values = AnimFileValues(true);
        {
            Animation animation; // borrows the values
            for (auto& value : values) {
                // Without this flag both the animation and the unique_ptr would delete the value.
                // It is set before AddValue and cleared only after the animation has been
                // destroyed.
                value->mFlags |= kAnimValueNotOwned;
                animation.AddValue(value.get());
            }
            animation.mLength = 1.0f;
            seeds.push_back(animation.WriteFileBytes());
        }
        for (auto& value : values)
            value->mFlags &= ~kAnimValueNotOwned;
        Animation empty;
        seeds.push_back(empty.WriteFileBytes());
    }
    // The builder: versions 0 to 3, and version 4 with coded names.
    for (int32_t version = 0; version <= 4; ++version) {
        for (bool coded : {false, true}) {
            // Coded names are built from version 2 on, so the loop gives one seed each for
            // versions 0 and 1 and two each for 2, 3 and 4, eight in all.
            if (coded && version < 2)
                continue;
            // Compressed tracks go only into version 4; the older versions get the 16 keyed and
            // constant ones.
            auto values = AnimFileValues(version == 4);
            AnimationFileRecipe recipe;
            recipe.mVersion = version;
            recipe.mLength = 1.0f;
            // The recipe holds bare pointers, so the values have to live until BuildAnimationFile
            // has returned.
            for (auto& value : values)
                recipe.mValues.push_back(value.get());
            // This must be the tree that LLVMFuzzerTestOneInput reads with, or the codes would
            // decode to other names or to none.
            recipe.mpNameTree = coded ? &AnimFileNameTree() : nullptr;
            seeds.push_back(BuildAnimationFile(recipe).mBytes);
        }
    }
    // The packed tracks, driving the agent's Vector3, Quaternion and Transform keys.
    {
        const float times[] = {0.0f, 0.3f, 0.5f, 1.0f};
        // One key of each tangent mode, so every mode passes through each of the three encoders.
        const int32_t modes[] = {eTangentKnot, eTangentSmooth, eTangentFlat, eTangentStepped};
        Quaternion rotations[4];
        Vector3 positions[4];
        Transform transforms[4];
        for (int32_t i = 0; i < 4; ++i) {
            rotations[i] = AnimFileSample<Quaternion>(i);
            positions[i] = AnimFileSample<Vector3>(i);
            transforms[i] = AnimFileSample<Transform>(i);
        }
        // Property kind in the top byte, as the Make functions expect. Together with names 3, 4
        // and 5 it aims the tracks at the agent's keys of the same types.
        const int32_t kind = int32_t(eValueKindProperty) << 24;
        Animation animation;
        animation.mLength = 1.0f;
        animation.AddValue(
            MakeCompressedVector3Value(EncodeVector3Keys(times, modes, positions, 4), Symbol(kAnimFileNames[3]), kind));
        animation.AddValue(MakeCompressedQuaternionValue(EncodeQuaternionKeys(times, modes, rotations, 4),
                                                         Symbol(kAnimFileNames[4]), kind));
        animation.AddValue(MakeCompressedTransformValue(EncodeTransformKeys(times, modes, transforms, 4, 16, true),
                                                        Symbol(kAnimFileNames[5]), kind));
        seeds.push_back(animation.WriteFileBytes());
    }
    // Whole-skeleton tracks and packed constants: a keyed pose, a packed pose track over the file's
    // names, a packed rotation and positions in both forms.
    {
        std::vector<Symbol> bones;
        for (const char* name : kAnimFileNames)
            bones.push_back(Symbol(name));
        SkeletonPoseBlockEncoder encoder(bones, SkeletonPoseBlockEncoder::Ranges());
        // An A stands for an absolute frame and any other letter for a delta frame, 0.2 apart,
        // from 0 to 1. The track opens with a delta that has no absolute frame before it, and
        // later has two deltas in a row and one at the very end.
        const char* const kPattern = "dAddAd";
        for (int32_t f = 0; kPattern[f]; ++f) {
            if (kPattern[f] == 'A')
                encoder.AddAbsoluteFrame(0.2f * float(f),
                                         {AnimFileSample<Transform>(f), AnimFileSample<Transform>(f + 1)});
            else
                encoder.AddDeltaFrame(0.2f * float(f), {Vector3{0.1f, 0.0f, 0.0f}}, {AnimFileSample<Quaternion>(1)});
        }
        // SetData gets a bare pointer and a size, so the block is static to outlast the animation.
        // A later call replaces it only after the earlier animation is gone.
        static std::vector<uint8_t> sBlock;
        sBlock = encoder.Build();
        Animation animation;
        animation.mLength = 1.0f;
        auto* packed = new CompressedSkeletonPoseKeys();
        packed->mName = Symbol("body");
        packed->SetValueKind(eValueKindSkeletonPose);
        packed->SetData(sBlock.data(), int32_t(sBlock.size()));
        animation.AddValue(packed);
        auto* keyed = new SkeletonPoseValue();
        keyed->mName = Symbol("pose");
        keyed->SetValueKind(eValueKindSkeletonPose);
        // Only "hip" and "knee", the last two names of the table.
        for (int32_t b = 6; b < 8; ++b) {
            SkeletonPoseValue::BoneEntry bone;
            bone.mName = Symbol(kAnimFileNames[b]);
            keyed->mBones.Add(bone);
        }
        for (int32_t i = 0; i < 3; ++i) {
            SkeletonPoseValue::Sample sample;
            sample.mTime = 0.5f * float(i);
            // The reciprocal of the 0.5 between samples. The last sample has no successor but
            // carries the same number.
            sample.mRecipTimeToNextSample = 2.0f;
            // Each sample needs one value and one tangent for each entry of mBones, in the same
            // order. The tangents run from 1 to 4: sample 2 with bone 1 gives 1 + 3 % 4 = 4.
            for (int32_t b = 0; b < 2; ++b) {
                sample.mValues.Add(AnimFileSample<Transform>(i + b));
                sample.mTangents.Add(1 + (i + b) % 4);
            }
            keyed->mSamples.Add(sample);
        }
        animation.AddValue(keyed);
        auto* turn = new SingleQuaternionValue();
        turn->mName = Symbol(kAnimFileNames[4]);
        turn->SetValueKind(eValueKindProperty);
        turn->mValue = AnimFileSample<Quaternion>(2);
        animation.AddValue(turn);
        auto* place = new SingleVector3Value();
        place->mName = Symbol(kAnimFileNames[3]);
        place->SetValueKind(eValueKindProperty);
        place->mValue = AnimFileSample<Vector3>(2);
        animation.AddValue(place);
        const uint32_t word = PackPositionWord({0.5f, -1.0f, 1.5f}, 1);
        // The second form of a constant position: the four bytes of the packed word are handed
        // over as the finished body, in the byte order of the machine, and the descriptions give
        // the class and value type it is written as. It shares its name with the unpacked position
        // above.
        auto* packedPlace = new EncodedAnimationValue(
            GetTypeDescription<SingleVector3Value>(), GetTypeDescription<Vector3>(),
            std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&word), reinterpret_cast<const uint8_t*>(&word) + 4),
            0);
        packedPlace->mName = Symbol(kAnimFileNames[3]);
        packedPlace->SetValueKind(eValueKindProperty);
        animation.AddValue(packedPlace);
        seeds.push_back(animation.WriteFileBytes());
    }
    AddAnimFileVertexSeeds(seeds);
    AddAnimFileTextSeeds(seeds);
    return seeds;
}
