// Compressed tracks read from untrusted bytes: the first byte picks the class (rotation, position or
// transform track, or the compact keys of mesh handles) and whether it is additive; the rest is the
// class's stored form, read from a plain stream into a key buffer as an animation's reader gives it.
// An accepted track is evaluated forward, backward and at odd times, copied mid-way, and (packed
// tracks) decoded key by key. A fault, a read outside the key buffer or a leak traps under the
// sanitizers.
//
// MakeCompressedTracksSeeds lays seeds with the encoders of tools/anim_encoders and the engine's
// writer; tests/animation/CompressedTracksFuzzReplayTest replays them.
#include "EncodedAnimationValue.h"
#include "KeyStreamEncoder.h"
#include "TimeStreamEncoder.h"
#include "animation/AnimatedValueRegistration.h"
#include "animation/CompressedKeys.h"
#include "animation/CompressedTracks.h"
#include "animation/HandleValues.h"
#include "core/EngineHeap.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "meta/ComputedValue.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/RegisterAllTypes.h"
#include "meta/MetaStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

std::vector<std::vector<uint8_t>> MakeCompressedTracksSeeds();

namespace {

enum CompressedTracksClass : uint8_t { kPackedRotation, kPackedPosition, kPackedTransform, kMeshHandleKeys };

void CompressedTracksRegister() {
    static const bool sRegistered = [] {
        InstallIntrinsicOperations();
        RegisterAnimatedValueTypes();
        RegisterAllTypes(); // the mesh handle's target: its owner's or, without it, a placeholder
        return true;
    }();
    (void)sRegistered;
}

// The bytes of a plain stream with an empty body: inputs are read behind them.
const std::vector<uint8_t>& CompressedTracksStreamHeader() {
    static const std::vector<uint8_t> sHeader = [] {
        FileMemory file;
        {
            MetaStream stream;
            stream.OpenFile(&file, MetaStream::eModeWrite);
            stream.SetWriteMagic(kMetaMagicSymbolPlain);
            stream.Close();
        }
        return file.GetBytes();
    }();
    return sHeader;
}

template <class T>
void CompressedTracksEvaluate(AnimationValueInterfaceBase& value) {
    const float contribution = 0.7f;
    auto at = [&](float time) {
        ComputedValue<T> result;
        value.ComputeValue(&result, nullptr, &contribution, time);
    };
    for (int32_t i = 0; i < 48; ++i)
        at(-0.1f + 0.05f * float(i));
    for (int32_t i = 47; i >= 0; i -= 3)
        at(-0.1f + 0.05f * float(i));
    for (float time : {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f, 0.0f, 3.0f})
        at(time);
}

template <class Track>
void CompressedTracksRunPacked(Track& track) {
    CompressedTracksEvaluate<typename Track::Value>(track);
    Track copy(track); // continues where the source stands
    CompressedTracksEvaluate<typename Track::Value>(copy);
    const int32_t count = track.GetNumKeys();
    std::vector<float> times(static_cast<size_t>(count));
    std::vector<int32_t> modes(static_cast<size_t>(count));
    std::vector<typename Track::Value> values(static_cast<size_t>(count));
    track.DecodeKeys(times.data(), modes.data(), values.data());
}

template <class Track, class Run>
void CompressedTracksRead(AnimationLoadContext& context, bool additive, Run run) {
    Track track;
    if (additive)
        track.mFlags |= kAnimValueAdditive;
    if (track.Serialize(&context))
        run(track);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CompressedTracksRegister();
    if (size < 1 || size > (1u << 20))
        return 0;
    const std::vector<uint8_t>& header = CompressedTracksStreamHeader();
    std::vector<uint8_t> bytes(header);
    bytes.insert(bytes.end(), data + 1, data + size);
    FileInterface_MemBuffer file;
    file.Init(bytes.data(), int32_t(bytes.size()), 0, false);
    MetaStream stream;
    if (!stream.OpenFile(&file, MetaStream::eModeRead))
        return 0;
    // A key buffer as the animation reader sizes it: what the bytes can fill, plus padding.
    const int32_t keyBytes = int32_t(size) + 64;
    std::unique_ptr<uint8_t, void (*)(void*)> keyBuffer(
        static_cast<uint8_t*>(EngineHeap::AllocAligned(size_t(keyBytes), 32)), &EngineHeap::Free);
    AnimationLoadContext context;
    context.mpStream = &stream;
    context.mpKeyBuffer = keyBuffer.get();
    context.mKeyBufferSize = keyBuffer ? keyBytes : 0;
    const bool additive = (data[0] & 0x80) != 0;
    switch ((data[0] & 0x7F) % 4) {
    case kPackedRotation:
        CompressedTracksRead<CompressedQuaternionKeys2>(context, additive,
                                                        [](auto& t) { CompressedTracksRunPacked(t); });
        break;
    case kPackedPosition:
        CompressedTracksRead<CompressedVector3Keys2>(context, additive, [](auto& t) { CompressedTracksRunPacked(t); });
        break;
    case kPackedTransform:
        CompressedTracksRead<CompressedTransformKeys>(context, additive, [](auto& t) { CompressedTracksRunPacked(t); });
        break;
    default:
        CompressedTracksRead<CompressedKeys<Handle<D3DMesh>>>(
            context, additive, [](auto& t) { CompressedTracksEvaluate<Handle<D3DMesh>>(t); });
        break;
    }
    stream.Close();
    return 0;
}

namespace {

std::vector<uint8_t> CompressedTracksSeed(uint8_t selector, const EncodedKeyTrack& track) {
    std::vector<uint8_t> seed{selector};
    std::unique_ptr<EncodedAnimationValue> value(MakeCompressedTransformValue(track, Symbol("seed"), 0));
    if (value)
        seed.insert(seed.end(), value->GetBody().begin(), value->GetBody().end());
    return seed;
}

Quaternion CompressedTracksRotation(int32_t i) {
    Quaternion q;
    Quaternion::SetEuler(q, 0.3f * float(i), -0.2f * float(i % 3), 0.1f * float(i * i));
    return q;
}

} // namespace

std::vector<std::vector<uint8_t>> MakeCompressedTracksSeeds() {
    CompressedTracksRegister();
    std::vector<std::vector<uint8_t>> seeds;
    const int32_t count = 12;
    std::vector<float> times;
    std::vector<int32_t> knots, mixed;
    std::vector<Quaternion> rotations;
    std::vector<Vector3> positions;
    std::vector<Transform> transforms;
    for (int32_t i = 0; i < count; ++i) {
        times.push_back(0.1f * float(i) + (i % 4 == 0 ? 0.03f : 0.0f));
        knots.push_back(eTangentKnot);
        mixed.push_back(1 + (i * 7) % 4);
        rotations.push_back(CompressedTracksRotation(i));
        positions.push_back(Vector3{float(i), 0.5f * float(i % 3), -1.0f});
        transforms.push_back(Transform{rotations.back(), positions.back()});
    }
    for (bool frameTimes : {false, true}) {
        const std::vector<int32_t>& modes = frameTimes ? knots : mixed;
        seeds.push_back(
            CompressedTracksSeed(kPackedRotation, EncodeQuaternionKeys(times.data(), modes.data(), rotations.data(),
                                                                       count, 12, frameTimes)));
        seeds.push_back(CompressedTracksSeed(
            kPackedPosition, EncodeVector3Keys(times.data(), modes.data(), positions.data(), count, 10, frameTimes)));
        seeds.push_back(CompressedTracksSeed(
            uint8_t(kPackedTransform | (frameTimes ? 0x80 : 0)),
            EncodeTransformKeys(times.data(), modes.data(), transforms.data(), count, 16, frameTimes)));
    }
    // Hand-laid blocks: a relative block of zero widths, quantised ranges and per-block modes.
    KeyStreamHeader header;
    header.mKeyCount = 4;
    header.mWidthFieldWidths = {3, 3, 3};
    header.mRangeFieldWidth = 4;
    header.mRangeIndex = 7;
    header.mRunBits = 3;
    header.mbPerBlockMode = true;
    KeyStreamWriter writer(header);
    writer.Block(false, {4, 2, 0}, 1, 9, 0.0f, 2);
    writer.Key({11, 3});
    writer.Block(true, {0, 0, 0}, 3, 0, 0.0f, 3);
    writer.Key({});
    writer.Key({});
    writer.Key({});
    seeds.push_back(CompressedTracksSeed(kPackedPosition, {writer.GetBytes(), EncodeFrameTimes(4)}));
    // The compact keys of mesh handles, as the engine writes them.
    CompressedKeys<Handle<D3DMesh>> handles;
    const float handleTimes[] = {0.0f, 0.5f, 1.0f};
    const int32_t handleModes[] = {eTangentStepped, eTangentKnot, eTangentSmooth};
    const Handle<D3DMesh> meshes[] = {Handle<D3DMesh>(String("a.d3dmesh")), Handle<D3DMesh>(),
                                      Handle<D3DMesh>(String("b.d3dmesh"))};
    handles.SetKeys(handleTimes, handleModes, meshes, 3);
    FileMemory file;
    {
        MetaStream stream;
        stream.OpenFile(&file, MetaStream::eModeWrite);
        stream.SetWriteMagic(kMetaMagicSymbolPlain);
        AnimationLoadContext context;
        context.mpStream = &stream;
        handles.Serialize(&context);
        stream.Close();
    }
    // The body behind the stream's header (magic, version count, 12 bytes per version).
    std::vector<uint8_t> written = file.GetBytes();
    uint32_t versions = 0;
    if (written.size() >= 8)
        std::memcpy(&versions, written.data() + 4, 4);
    const size_t body = 8 + 12 * size_t(versions);
    std::vector<uint8_t> seed{kMeshHandleKeys};
    if (body <= written.size())
        seed.insert(seed.end(), written.begin() + std::ptrdiff_t(body), written.end());
    seeds.push_back(seed);
    return seeds;
}
