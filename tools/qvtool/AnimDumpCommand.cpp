// qvtool anim-dump: what an animation file holds once read.
//   anim-dump SOURCE [--at T]...   loads the animation through the object cache (coded names are
//                                  decoded with the serving archive's name tree)
// Prints the members (with whether tool properties were stored), the stored value groups (class,
// count, argument), then per value its index, class, name Symbol (hex), kind, flags and either its
// keys (time, tangent mode, value, and for keyed tracks whether the key interpolates to the next;
// packed tracks decoded from their bit streams) with the keyed track's minimum and maximum, or its
// constant, and for each --at T its value at T. Whole-skeleton values print their bones and samples
// (keyed poses) or their counts, bone names and frame times (packed poses), then each named bone at
// each T. A file the reader refuses prints the reader's error line and exits 1.
#include "tools/qvtool/QvToolCommands.h"

#include "animation/AnimatedValueRegistration.h"
#include "animation/Animation.h"
#include "animation/CompressedKeys.h"
#include "animation/CompressedPhonemeKeys.h"
#include "animation/CompressedSkeletonPoseKeys.h"
#include "animation/TextValues.h"
#include "animation/CompressedTracks.h"
#include "animation/ConstantValues.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonPose.h"
#include "animation/SkeletonPoseValue.h"
#include "core/String.h"
#include "meta/MemberDescription.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/ToolProps.h"

#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// The mode indexes the table directly, so 2 gives "knot" and 5 or -1 gives "?". A new mode needs
// both a new name and a higher bound.
const char* AnimDumpModeName(int32_t mode) {
    static const char* const kNames[] = {"unknown", "stepped", "knot", "smooth", "flat"};
    return mode >= 0 && mode <= 4 ? kNames[mode] : "?";
}

// Two decimals keep the lines short, but they also mean that times of 1.001 and 1.004 both print
// as 1.00. The templates further down find the overloads for float, bool and int only if these are
// declared before them.
std::string AnimDumpText(float v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", double(v));
    return text;
}
std::string AnimDumpText(bool v) { return v ? "true" : "false"; }
std::string AnimDumpText(int v) { return std::to_string(v); }
std::string AnimDumpText(const Vector3& v) {
    return "(" + AnimDumpText(v.x) + ", " + AnimDumpText(v.y) + ", " + AnimDumpText(v.z) + ")";
}
std::string AnimDumpText(const Quaternion& q) {
    return "(" + AnimDumpText(q.x) + ", " + AnimDumpText(q.y) + ", " + AnimDumpText(q.z) + ", " + AnimDumpText(q.w) +
           ")";
}
// Built from the Quaternion and Vector3 overloads, so a change to either of those also changes how
// transforms and pose bones print.
std::string AnimDumpText(const Transform& t) {
    return "rot " + AnimDumpText(t.mRot) + " trans " + AnimDumpText(t.mTrans);
}
std::string AnimDumpText(const Color& c) {
    return "(" + AnimDumpText(c.r) + ", " + AnimDumpText(c.g) + ", " + AnimDumpText(c.b) + ", " + AnimDumpText(c.a) +
           ")";
}
std::string AnimDumpText(const Polar& p) {
    return "(r " + AnimDumpText(p.mR) + ", theta " + AnimDumpText(p.mTheta) + ", phi " + AnimDumpText(p.mPhi) + ")";
}
std::string AnimDumpText(const String& v) { return "\"" + std::string(v.c_str()) + "\""; }
std::string AnimDumpText(const ScriptEnum& v) { return "enum " + AnimDumpText(v.mCurValue); }
std::string AnimDumpText(const PhonemeKey& k) {
    std::string name;
    // The key holds only a Symbol, so its name is found by comparing it with each stream phoneme.
    // The loop ends at the first match because `name` is then no longer empty. A phoneme outside
    // the table prints as its 16-digit hash instead.
    for (int32_t i = 0; i < kStreamPhonemeCount && name.empty(); ++i)
        if (GetStreamPhoneme(i) == k.mPhoneme)
            name = GetStreamPhonemeName(i);
    if (name.empty()) {
        char hash[24];
        std::snprintf(hash, sizeof(hash), "%016" PRIx64, k.mPhoneme.mCrc64);
        name = hash;
    }
    return name + " in " + AnimDumpText(k.mFadeInTime) + " hold " + AnimDumpText(k.mHoldTime) + " out " +
           AnimDumpText(k.mFadeOutTime) + " target " + AnimDumpText(k.mTargetContribution);
}

// A bit-packed track's keys, decoded from the start.
template <class T, class Track>
bool AnimDumpDecodedKeys(FILE* out, Track* track) {
    const int32_t count = track->GetNumKeys();
    // The static_cast matters: with size_t(count) in its place, the line would declare a function
    // and not a vector. The three vectors run in parallel, one entry per key, and must have their
    // full size before DecodeKeys writes through the raw pointers.
    std::vector<float> keyTimes(static_cast<size_t>(count));
    std::vector<int32_t> modes(static_cast<size_t>(count));
    std::vector<T> values(static_cast<size_t>(count));
    track->DecodeKeys(keyTimes.data(), modes.data(), values.data());
    std::fprintf(out, "    keys (%d, packed):\n", count);
    for (int32_t k = 0; k < count; ++k)
        std::fprintf(out, "      %d: time %s, %s, %s\n", k, AnimDumpText(keyTimes[size_t(k)]).c_str(),
                     AnimDumpModeName(modes[size_t(k)]), AnimDumpText(values[size_t(k)]).c_str());
    // Returned so that AnimDumpPackedKeys can pass it on as "this value has been printed".
    return true;
}

// The bit-packed track of T, if the value is one (its keys decoded from the start).
template <class T>
bool AnimDumpPackedKeys(FILE* out, AnimationValueInterfaceBase* value) {
    // Only the branch for T is compiled, and a T without a packed class goes straight to the final
    // false. Within a branch a null dynamic_cast also ends in false, which tells AnimDumpTyped to
    // try the next kind of storage.
    if constexpr (std::is_same_v<T, PhonemeKey>) {
        if (auto* track = dynamic_cast<CompressedPhonemeKeys*>(value)) {
            const int32_t count = track->GetNumKeys();
            std::vector<float> keyTimes(static_cast<size_t>(count));
            std::vector<int32_t> modes(static_cast<size_t>(count));
            std::vector<PhonemeKey> values(static_cast<size_t>(count));
            // The phoneme track hands out its keys through GetKeyData and not DecodeKeys, so it
            // can't share AnimDumpDecodedKeys, although the printed lines have the same form.
            track->GetKeyData(keyTimes.data(), modes.data(), values.data());
            std::fprintf(out, "    keys (%d, packed):\n", count);
            for (int32_t k = 0; k < count; ++k)
                std::fprintf(out, "      %d: time %s, %s, %s\n", k, AnimDumpText(keyTimes[size_t(k)]).c_str(),
                             AnimDumpModeName(modes[size_t(k)]), AnimDumpText(values[size_t(k)]).c_str());
            return true;
        }
    } else if constexpr (std::is_same_v<T, Quaternion>) {
        if (auto* track = dynamic_cast<CompressedQuaternionKeys2*>(value))
            return AnimDumpDecodedKeys<T>(out, track);
    } else if constexpr (std::is_same_v<T, Vector3>) {
        if (auto* track = dynamic_cast<CompressedVector3Keys2*>(value))
            return AnimDumpDecodedKeys<T>(out, track);
    } else if constexpr (std::is_same_v<T, Transform>) {
        if (auto* track = dynamic_cast<CompressedTransformKeys*>(value))
            return AnimDumpDecodedKeys<T>(out, track);
    }
    return false;
}

// The packed constant of T (SingleQuaternionValue, SingleVector3Value), if the value is one.
template <class T>
bool AnimDumpPackedConstant(AnimationValueInterfaceBase* value, T& constant) {
    // `constant` is written only when the result is true. Quaternion and Vector3 are the two types
    // with a packed constant, and the others return false without a cast.
    if constexpr (std::is_same_v<T, Quaternion>) {
        if (auto* single = dynamic_cast<SingleQuaternionValue*>(value)) {
            constant = single->mValue;
            return true;
        }
    } else if constexpr (std::is_same_v<T, Vector3>) {
        if (auto* single = dynamic_cast<SingleVector3Value*>(value)) {
            constant = single->mValue;
            return true;
        }
    }
    return false;
}

// The classes KeyframedValue is made for.
template <class T>
constexpr bool kAnimDumpKeyed = std::is_same_v<T, float> || std::is_same_v<T, bool> || std::is_same_v<T, int> ||
                                std::is_same_v<T, Vector3> || std::is_same_v<T, Quaternion> ||
                                std::is_same_v<T, Transform> || std::is_same_v<T, Color> || std::is_same_v<T, Polar>;

// A keyed track: its range, then each key with whether it interpolates to the next.
template <class T>
bool AnimDumpKeyed(FILE* out, AnimationValueInterfaceBase* value) {
    // For a T outside the list the branch is discarded, so KeyframedValue<T> is never instantiated
    // for strings, script enums or phoneme keys.
    if constexpr (kAnimDumpKeyed<T>) {
        if (auto* keyed = dynamic_cast<KeyframedValue<T>*>(value)) {
            // The conversion to T makes sure that the AnimDumpText overload for the value's own
            // type is chosen, whatever type the member is stored as.
            std::fprintf(out, "    minimum %s, maximum %s\n", AnimDumpText(T(keyed->mMinVal)).c_str(),
                         AnimDumpText(T(keyed->mMaxVal)).c_str());
            std::fprintf(out, "    keys (%d):\n", keyed->mSamples.GetSize());
            for (int32_t k = 0; k < keyed->mSamples.GetSize(); ++k) {
                const KeyframedValueSample<T>& sample = keyed->mSamples[k];
                std::fprintf(out, "      %d: time %s, %s, %s, %s\n", k, AnimDumpText(sample.mTime).c_str(),
                             AnimDumpModeName(sample.mTangentMode), AnimDumpText(T(sample.mValue)).c_str(),
                             sample.mbInterpolateToNextKey ? "interpolates" : "holds");
            }
            return true;
        }
    }
    return false;
}

// Keys or constant, then the value at each asked time.
template <class T>
void AnimDumpTyped(FILE* out, AnimationValueInterfaceBase* value, const std::vector<float>& times) {
    // The first body is empty because the two helpers print the keys themselves, and the second is
    // tried only if the first refuses. The chain goes from specific classes to the general
    // interface: the last branch works for whatever is left, so a new storage class needs its test
    // ahead of it.
    if (AnimDumpKeyed<T>(out, value) || AnimDumpPackedKeys<T>(out, value)) {
    } else if (auto* compressed = dynamic_cast<CompressedKeys<T>*>(value)) {
        std::fprintf(out, "    keys (%d):\n", compressed->GetNumKeys());
        for (int32_t k = 0; k < compressed->GetNumKeys(); ++k)
            std::fprintf(out, "      %d: time %s, %s, %s\n", k, AnimDumpText(compressed->GetKeyTime(k)).c_str(),
                         AnimDumpModeName(compressed->GetKeyTangentMode(k)),
                         AnimDumpText(T(compressed->GetKeyValue(k))).c_str());
    } else if (auto* single = dynamic_cast<SingleValue<T>*>(value)) {
        std::fprintf(out, "    constant %s\n", AnimDumpText(T(single->mValue)).c_str());
    } else if (T constant{}; AnimDumpPackedConstant<T>(value, constant)) {
        std::fprintf(out, "    constant %s (packed)\n", AnimDumpText(constant).c_str());
    } else {
        // With null pointers GetKeyData only reports the number of keys. The second call then
        // fills buffers of that size, and a negative count is treated as zero when they are made.
        const int32_t count = value->GetKeyData(nullptr, nullptr, nullptr);
        std::vector<float> keyTimes(size_t(count > 0 ? count : 0));
        std::vector<int32_t> modes(keyTimes.size());
        // A plain array and not a vector, because T can be bool and std::vector<bool> has no bool
        // array whose address could be passed on. The extra element keeps the array from being
        // empty when there are no keys.
        std::unique_ptr<T[]> values(new T[keyTimes.size() + 1]);
        value->GetKeyData(keyTimes.data(), modes.data(), values.get());
        std::fprintf(out, "    keys (%d):\n", count);
        for (size_t k = 0; k < keyTimes.size(); ++k)
            std::fprintf(out, "      %zu: time %s, %s, %s\n", k, AnimDumpText(keyTimes[k]).c_str(),
                         AnimDumpModeName(modes[k]), AnimDumpText(T(values[k])).c_str());
    }
    for (float time : times) {
        // A fresh result for each time, so nothing carries over from the one before. Additive
        // values deliver into mAdditiveValue and the others into mValue, so the flag decides which
        // field is worth printing.
        ComputedValue<T> result;
        const float one = 1.0f;
        value->ComputeValue(&result, nullptr, &one, time);
        const bool additive = (value->mFlags & kAnimValueAdditive) != 0;
        std::fprintf(out, "    at %s: %s%s\n", AnimDumpText(time).c_str(),
                     AnimDumpText(T(additive ? result.mAdditiveValue : result.mValue)).c_str(),
                     additive ? " (additive)" : "");
    }
}

// Keyed whole poses: bone names, every sample's transforms and modes, the bones at each asked time.
void AnimDumpPoseSamples(FILE* out, const SkeletonPoseValue& value, const std::vector<float>& times) {
    const int32_t bones = value.mBones.GetSize();
    std::fprintf(out, "    bones (%d):\n", bones);
    for (int32_t b = 0; b < bones; ++b)
        std::fprintf(out, "      %d: name %016" PRIx64 ", flags 0x%X\n", b, value.mBones[b].mName.mCrc64,
                     value.mBones[b].mFlags);
    std::fprintf(out, "    samples (%d):\n", value.mSamples.GetSize());
    for (int32_t s = 0; s < value.mSamples.GetSize(); ++s) {
        const SkeletonPoseValue::Sample& sample = value.mSamples[s];
        std::fprintf(out, "      %d: time %s, recip %s\n", s, AnimDumpText(sample.mTime).c_str(),
                     AnimDumpText(sample.mRecipTimeToNextSample).c_str());
        // The loop below indexes both arrays by bone, which is valid only when each has one entry
        // per bone. A sample that differs prints its two counts and is passed over, while the
        // samples after it are still shown.
        if (!value.Matches(sample)) {
            std::fprintf(out, "        (%d transforms, %d modes for %d bones)\n", sample.mValues.GetSize(),
                         sample.mTangents.GetSize(), bones);
            continue;
        }
        for (int32_t b = 0; b < bones; ++b)
            std::fprintf(out, "        bone %d: %s, %s\n", b, AnimDumpModeName(sample.mTangents[b]),
                         AnimDumpText(sample.mValues[b]).c_str());
    }
    // Evaluating may touch any sample, so a single mismatched one rules out the poses at the asked
    // times. The bone and sample lists above have been printed by then.
    if (bones == 0 || value.mSamples.GetSize() == 0 || !value.HasMatchingSamples())
        return;
    // Evaluate writes one transform per bone into this buffer, which is reused for each time.
    std::vector<Transform> pose(static_cast<size_t>(bones));
    for (float time : times) {
        value.Evaluate(time, pose.data());
        std::fprintf(out, "    at %s:\n", AnimDumpText(time).c_str());
        for (int32_t b = 0; b < bones; ++b)
            std::fprintf(out, "      bone %d: %s\n", b, AnimDumpText(pose[size_t(b)]).c_str());
    }
}

// A packed whole-skeleton track: counts, bone names, frame times, and the decoded pose of its named
// bones at each asked time (evaluated into a pose of a skeleton made of those names).
void AnimDumpPackedPose(FILE* out, CompressedSkeletonPoseKeys& value, const std::vector<float>& times) {
    const CompressedSkeletonPoseLayout& layout = value.GetLayout();
    const uint8_t* data = value.GetData();
    std::fprintf(out, "    packed pose (%d bones, %d frames, %d absolute, %d runs, %d bytes)\n", layout.mBoneCount,
                 layout.mFrameCount, layout.mAbsoluteCount, layout.mRunCount, value.mDataSize);
    // The names and frame times are read straight from the data, so without it only the line of
    // counts appears.
    if (!data)
        return;
    Skeleton skeleton;
    std::vector<int32_t> trackBones;
    std::fprintf(out, "    bones (%d):\n", layout.mBoneCount);
    for (int32_t b = 0; b < layout.mBoneCount; ++b) {
        uint64_t crc = 0;
        // The names follow the header as 8-byte hashes, so bone 3 is 24 bytes past it. Copying
        // with memcpy avoids reading a uint64_t from an address that may not be aligned for it.
        std::memcpy(&crc, data + CompressedSkeletonPoseLayout::kHeaderBytes + 8 * size_t(b), sizeof(crc));
        std::fprintf(out, "      %d: name %016" PRIx64 "%s\n", b, crc, crc ? "" : " (unused)");
        // A zero hash marks an unused slot, which gets no skeleton entry, so skeleton and track
        // indices can drift apart. With slots A, 0, C the skeleton has two bones and trackBones is
        // {0, 2}, which lets the second one be printed under its track number 2.
        if (!crc)
            continue;
        Skeleton::Entry entry;
        entry.mJointName = Symbol::FromCrc(crc);
        skeleton.mEntries.Add(entry);
        trackBones.push_back(b);
    }
    std::fprintf(out, "    frame times:");
    for (int32_t f = 0; f < layout.mFrameCount; ++f) {
        float time = 0.0f;
        // Frame times are 4-byte floats starting at mTimeOffset, so frame 5 is 20 bytes in.
        std::memcpy(&time, data + layout.mTimeOffset + 4 * size_t(f), sizeof(time));
        std::fprintf(out, " %s", AnimDumpText(time).c_str());
    }
    std::fprintf(out, "\n");
    // Without asked times or named bones there is nothing to evaluate, and a pose can't hold more
    // than kMaxBones. The lists above are complete in each of these cases.
    if (times.empty() || trackBones.empty() || int32_t(trackBones.size()) > SkeletonPose::kMaxBones)
        return;
    const int32_t count = skeleton.GetEntryCount();
    // The pose works in memory aligned to 32 bytes, which a vector does not promise. The address
    // is rounded up: 0x1010 plus 31 is 0x102F, and clearing the low five bits gives 0x1020. That
    // uses up at most 31 of the 32 spare bytes. Buffer and skeleton are declared before the pose,
    // so they outlive it.
    std::vector<uint8_t> buffer(SkeletonPose::GetBufferSize(count, true) + 32);
    void* aligned = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(buffer.data()) + 31) & ~uintptr_t(31));
    SkeletonPose pose;
    if (!pose.Attach(&skeleton, aligned, true))
        return;
    const bool additive = (value.mFlags & kAnimValueAdditive) != 0;
    for (float time : times) {
        // Cleared for each time, so a bone that the track leaves unwritten can't show its value
        // from the time before.
        pose.Reset();
        value.ComputeValue(&pose, nullptr, nullptr, time);
        std::fprintf(out, "    at %s:%s\n", AnimDumpText(time).c_str(), additive ? " (additive)" : "");
        // `b` counts skeleton bones, and trackBones turns it back into the number used in the bone
        // list above. As in AnimDumpTyped, the additive flag selects which result is read.
        for (int32_t b = 0; b < count; ++b)
            std::fprintf(out, "      bone %d: %s\n", trackBones[size_t(b)],
                         AnimDumpText(additive ? pose.GetAdditiveBone(b) : pose.GetBone(b)).c_str());
    }
}

void AnimDumpValue(FILE* out, AnimationValueInterfaceBase* value, const std::vector<float>& times) {
    // The type is recognised by comparing description pointers, which works because each type has
    // a single description. The two whole-skeleton classes are told apart by their own class,
    // after the value types have been ruled out. A type that matches nothing still gets a line, so
    // no value is silently left out.
    TypeDescription* type = value->GetValueDescription();
    if (type == GetTypeDescription<float>())
        AnimDumpTyped<float>(out, value, times);
    else if (type == GetTypeDescription<bool>())
        AnimDumpTyped<bool>(out, value, times);
    else if (type == GetTypeDescription<int>())
        AnimDumpTyped<int>(out, value, times);
    else if (type == GetTypeDescription<Vector3>())
        AnimDumpTyped<Vector3>(out, value, times);
    else if (type == GetTypeDescription<Quaternion>())
        AnimDumpTyped<Quaternion>(out, value, times);
    else if (type == GetTypeDescription<Transform>())
        AnimDumpTyped<Transform>(out, value, times);
    else if (type == GetTypeDescription<Color>())
        AnimDumpTyped<Color>(out, value, times);
    else if (type == GetTypeDescription<Polar>())
        AnimDumpTyped<Polar>(out, value, times);
    else if (type == GetTypeDescription<PhonemeKey>())
        AnimDumpTyped<PhonemeKey>(out, value, times);
    else if (type == GetTypeDescription<String>())
        AnimDumpTyped<String>(out, value, times);
    else if (type == GetTypeDescription<ScriptEnum>())
        AnimDumpTyped<ScriptEnum>(out, value, times);
    else if (auto* samples = dynamic_cast<SkeletonPoseValue*>(value))
        AnimDumpPoseSamples(out, *samples, times);
    else if (auto* packed = dynamic_cast<CompressedSkeletonPoseKeys*>(value))
        AnimDumpPackedPose(out, *packed, times);
    else
        std::fprintf(out, "    (values of this type are not shown)\n");
}

// The tool's property set as the reader saw it before dropping it: its keys in prop-dump's lines.
struct AnimDumpToolProps {
    // Stays false when the second reading doesn't get as far as the set, which AnimDumpPrint
    // reports differently from a set with no keys.
    bool mbSeen = false;
    int32_t mKeys = 0;
    std::string mLines;

    // Turns the set into text at once, because `props` is a local of the caller and is gone before
    // the dump is printed.
    void View(PropertySet& props) {
        mbSeen = true;
        mKeys = props.GetNumKeys(false);
        char* text = nullptr;
        size_t size = 0;
        // open_memstream gives a FILE that writes to a growing heap buffer, so the ordinary key
        // printer can be used to produce a string. The text and size are final only after fclose,
        // and the buffer must then be freed by hand. If it can't be opened, `text` is still null
        // and free accepts that.
        if (FILE* lines = open_memstream(&text, &size)) {
            QvToolPrintOwnKeys(lines, props);
            std::fclose(lines);
            // Indented under the member.
            for (size_t i = 0; i < size; ++i) {
                // Indents at the start of each line by looking at the character before it:
                // "a\nb\n" becomes "  a\n  b\n", with no stray spaces after the last newline.
                if (i == 0 || text[i - 1] == '\n')
                    mLines += "  ";
                mLines += text[i];
            }
        }
        std::free(text);
    }
};

// The engine reads the tool's property set and drops it, so the dump reads the file's members a
// second time as the member-wise reader does, up to the tool properties, and keeps the set.
// Nothing is seen when the stream does not read that far.
void AnimDumpReadToolProps(QvToolSource& source, AnimDumpToolProps& seen) {
    MetaStream stream;
    if (!source.OpenStream(stream))
        return;
    const bool blocksOff = !MetaStreamFileHasSizeBlocks(stream);
    TypeDescription* description = GetTypeDescription<Animation>();
    // The members ahead of the tool properties have to be read to move the stream forward, and
    // their values land in this throwaway object. The loop must therefore follow the description's
    // order and stop as soon as the stream reports an error.
    Animation scratch;
    for (MemberDescription* part = description->mpFirstMember; part && !stream.HasError(); part = part->mpNext) {
        TypeDescription* type = part->GetMemberTypeDescription();
        // Members marked as not serialised take up no bytes in the stream, so reading one would
        // shift all that follows.
        if (!type || (part->mFlags & kMemberNotSerialized) || (type->mFlags & kTypeNotSerialized))
            continue;
        // A size block surrounds a member only if the file has such blocks at all and neither the
        // type nor the member opts out. A wrong answer here would put the next read at the wrong
        // position.
        const bool blocked = !blocksOff && !(type->mFlags & kTypeNoSizeBlock) && !(part->mFlags & kMemberNoSizeBlock);
        if (blocked)
            stream.BeginBlock();
        if (type == GetTypeDescription<ToolProps>()) {
            PropertySet props;
            // The order of these tests is the order of the bytes: the stored flag comes first, and
            // the set follows only if it is true. The set is kept only when the operation
            // succeeded and the stream has no error, so a partly read one is never shown.
            if (ToolProps::ReadStoredFlag(stream) && !stream.HasError() &&
                PerformMetaOperation(&props, GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream) !=
                    eOpFailed &&
                !stream.HasError())
                seen.View(props);
            // The goal is reached, so the rest of the file is not read. An open block needs no
            // closing, since the stream itself ends with the function.
            return;
        }
        // The member's offset is applied to the scratch object, which gives the operation the
        // address it would have in a real animation.
        PerformMetaOperation(reinterpret_cast<char*>(&scratch) + part->mOffset, type, part, eMetaOpSerialize, &stream);
        if (blocked)
            stream.EndBlock();
    }
}

void AnimDumpPrint(FILE* out, const char* name, Animation& animation, const std::vector<float>& times,
                   const AnimDumpToolProps& toolProps) {
    std::fprintf(out, "animation \"%s\"\n", name);
    std::fprintf(out, "members:\n");
    std::fprintf(out, "  mVersion      %d\n", animation.mVersion);
    std::fprintf(out, "  mFlags        0x%X\n", animation.mFlags);
    std::fprintf(out, "  mName         %016" PRIx64 "\n", animation.mName.mCrc64);
    std::fprintf(out, "  mLength       %g\n", double(animation.mLength));
    std::fprintf(out, "  mAdditiveMask %g\n", double(animation.mAdditiveMask));
    // Three outcomes: no set in the file, a set that the second reading could not recover, or a
    // set with its lines. The lines carry their own indent and newlines, so they are printed as
    // they are.
    if (!animation.mToolProps.mbHasProps)
        std::fprintf(out, "  mToolProps    none\n");
    else if (!toolProps.mbSeen)
        std::fprintf(out, "  mToolProps    stored (a property set, read and dropped)\n");
    else
        std::fprintf(out, "  mToolProps    stored, %d keys (read and dropped by the engine):\n%s", toolProps.mKeys,
                     toolProps.mLines.c_str());
    std::fprintf(out, "  value block   %d bytes, key block %d bytes\n", animation.GetValueBlockSize(),
                 animation.GetKeyBlockSize());
    std::fprintf(out, "groups (%zu):\n", animation.mStoredGroups.size());
    for (const Animation::StoredGroup& group : animation.mStoredGroups) {
        // The group stores its class as a Symbol, which is looked up in the registry. An
        // unregistered class prints as "?", with its count and argument still shown.
        TypeDescription* type = FindTypeDescriptionBySymbol(group.mClass);
        std::fprintf(out, "  %s: %u values, argument %u\n", type && type->mpName ? type->mpName : "?",
                     unsigned(group.mCount), unsigned(group.mArgument));
    }
    std::fprintf(out, "values (%d):\n", animation.GetValueCount());
    // The printed index is the one GetValue takes. Each heading line gives the value's class, and
    // AnimDumpValue then adds the more deeply indented lines with its content.
    for (int32_t i = 0; i < animation.GetValueCount(); ++i) {
        AnimationValueInterfaceBase* value = animation.GetValue(i);
        TypeDescription* type = value->GetTypeDescription();
        std::fprintf(out, "  %d: %s, name %016" PRIx64 ", kind %d, flags 0x%X\n", i,
                     type && type->mpName ? type->mpName : "?", value->mName.mCrc64, value->GetValueKind(),
                     uint32_t(value->mFlags));
        AnimDumpValue(out, value, times);
    }
}

} // namespace

int QvToolAnimDump(int argc, char** argv) {
    QvToolSource source("anim-dump");
    std::vector<float> times;
    // The lambda is offered an argument by index and says whether it was an option it understands.
    // The index is a reference, so stepping it also consumes the number after --at. An --at in
    // last place has no number and is refused.
    const int opened = QvToolOpenSource(source, argc, argv, [&](int& i) {
        if (std::strcmp(argv[i], "--at") != 0 || i + 1 >= argc)
            return false;
        char* end = nullptr;
        times.push_back(std::strtof(argv[++i], &end));
        // The whole argument must be a finite number: "1.5" passes, "1.5x" leaves text behind at
        // `end`, and "nan" or "inf" parse but fail the last test.
        return end && !*end && std::isfinite(times.back());
    });
    if (opened != QvToolSource::kExitRead)
        return opened;
    // The value types are described before the load, so that their descriptions exist by the time
    // values are created and AnimDumpValue compares them.
    QvToolDescribeValueTypes();
    Animation* animation = source.Load<Animation>();
    if (!animation)
        return QvToolSource::kExitUnreadable;
    AnimDumpToolProps toolProps;
    // The source is read a second time only when the loaded animation says that a set was stored.
    // Otherwise `toolProps` keeps its defaults and the dump prints "none".
    if (animation->mToolProps.mbHasProps)
        AnimDumpReadToolProps(source, toolProps);
    AnimDumpPrint(stdout, source.GetName().c_str(), *animation, times, toolProps);
    return QvToolSource::kExitRead;
}
