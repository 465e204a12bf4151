// The animation file: the members, then one size block holding the value section.
//
//   N u32 | [K u32] | G u32 | version 4: G x {class Symbol, count u16, argument u16}, then the
//   values group by group | versions 0-3: G x {class (v0: string, else Symbol), count u32, values}
//   | [N x flags u32, v3+] | [S u16, then N x Symbol or S bytes of coded names, v2+]
//
// Version-4 values are constructed back to back in one value block and take their key data from one
// key block of K bytes, each value's keys starting on a 32-byte boundary. Every count and size is
// checked against the bytes left in the section (64-bit) before anything is allocated; a rejected
// file leaves the animation empty, sets the stream's error flag and prints one error line naming the
// file and the cause. The writer always writes a complete version-4 body with names as Symbols.
#include "animation/Animation.h"

#include "animation/AnimationValueReflection.h"
#include "animation/CompressedKeys.h"
#include "animation/CompressedSkeletonPoseKeys.h"
#include "animation/CompressedTracks.h"
#include "animation/SkeletonPoseValue.h"
#include "core/BitBuffer.h"
#include "core/ConsoleGuards.h"
#include "core/EngineHeap.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "core/Flags.h"
#include "core/HuffmanTree.h"
#include "meta/ContainerReflection.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Ownership belongs to the run time, never to file data: a value in the value block must not be
// deleted by a holder, nor left undestroyed by the animation.
constexpr int32_t kRunTimeOwnershipFlags = kAnimValueNotOwned | kAnimValueHolderOwned;
// The member count of a version-4 group is a u16. A run of 70000 values of one class is therefore
// written as a group of 65535 followed by one of 4465.
constexpr uint32_t kMaxGroupCount = 65535;
// With 10 values, ReadGroupsV4 accepts a key block up to 640 bytes larger than what is left in the
// section.
constexpr uint64_t kKeyPaddingPerValue = 64;

// Classes added through RegisterStoredValueClass. The vector is local to the function so that it
// is constructed on first use, even when a registration runs during static initialisation.
std::vector<TypeDescription*>& ExtraStoredClasses() {
    static std::vector<TypeDescription*> sClasses;
    return sClasses;
}

// The three storage forms that are accepted for T without registration. Descriptions are compared
// by address, which relies on one description object per type.
template <class T>
bool IsFamilyClass(TypeDescription* description) {
    return description == GetTypeDescription<KeyframedValue<T>>() ||
           description == GetTypeDescription<CompressedKeys<T>>() ||
           description == GetTypeDescription<SingleValue<T>>();
}

// Uses the serialize operation found on Symbol's description, so the stream's mode decides the
// direction and the reader and the writer can share this call.
int32_t SerializeSymbol(Symbol& symbol, MetaStream& stream) {
    TypeDescription* symbolType = GetTypeDescription<Symbol>();
    return FindMetaOperation(symbolType, eMetaOpSerialize)(&symbol, symbolType, nullptr, &stream);
}

// The value interface may lie at an offset inside the object, so the description does the cast.
// ReadGroupsV4 derives that offset from the result, and MeasureKeys checks a value against it.
AnimationValueInterfaceBase* AsValue(void* object, TypeDescription* description) {
    return static_cast<AnimationValueInterfaceBase*>(
        description->CastToBase(object, GetTypeDescription<AnimationValueInterfaceBase>()));
}

// The key times a value stores, in key order: keyed tracks and anything else that answers key data,
// the compressed tracks, and the whole-pose forms. False for classes that store no times.
template <class T>
bool TakeCompressedKeyTimes(AnimationValueInterfaceBase* value, std::vector<float>& times) {
    // The cast decides whether the value has this form. A matching track returns true even with no
    // keys, which ends the search in StoredKeyTimes.
    auto* track = dynamic_cast<CompressedKeys<T>*>(value);
    if (!track)
        return false;
    // A negative count is taken as zero; converted to size_t, -1 would ask for an enormous vector.
    const int32_t count = std::max(track->GetNumKeys(), 0);
    times.resize(size_t(count));
    for (int32_t k = 0; k < count; ++k)
        times[size_t(k)] = track->GetKeyTime(k);
    return true;
}

template <class Track>
bool TakeDeltaKeyTimes(AnimationValueInterfaceBase* value, std::vector<float>& times) {
    auto* track = dynamic_cast<Track*>(value);
    if (!track)
        return false;
    // The buffer is sized before DecodeKeys fills it in one pass. The two null arguments leave out
    // everything but the times.
    times.resize(size_t(track->GetNumKeys()));
    track->DecodeKeys(times.data(), nullptr, nullptr);
    return true;
}

bool TakePoseKeyTimes(AnimationValueInterfaceBase* value, std::vector<float>& times) {
    if (auto* samples = dynamic_cast<SkeletonPoseValue*>(value)) {
        // This form and the packed one below append, so they rely on StoredKeyTimes having cleared
        // the vector.
        for (const SkeletonPoseValue::Sample& sample : samples->mSamples)
            times.push_back(sample.mTime);
        return true;
    }
    auto* packed = dynamic_cast<CompressedSkeletonPoseKeys*>(value);
    // One return covers two cases: a value that is not a packed pose gives false, while a packed
    // pose without data gives true and no times.
    if (!packed || !packed->GetData())
        return packed != nullptr;
    const CompressedSkeletonPoseLayout& layout = packed->GetLayout();
    for (int32_t f = 0; f < layout.mFrameCount; ++f) {
        float time = 0.0f;
        // The times lie in the byte data as consecutive 4-byte floats, so frame 3 is read at
        // mTimeOffset + 12. Copying the bytes avoids needing float alignment at that address.
        std::memcpy(&time, packed->GetData() + layout.mTimeOffset + 4 * size_t(f), sizeof(time));
        times.push_back(time);
    }
    return true;
}

using KeyTimeTaker = bool (*)(AnimationValueInterfaceBase* value, std::vector<float>& times);

// The compressed and whole-pose forms, in the order they are tried.
constexpr KeyTimeTaker kKeyTimeTakers[] = {&TakeCompressedKeyTimes<float>,
                                           &TakeCompressedKeyTimes<bool>,
                                           &TakeCompressedKeyTimes<int>,
                                           &TakeCompressedKeyTimes<Vector3>,
                                           &TakeCompressedKeyTimes<Quaternion>,
                                           &TakeCompressedKeyTimes<Transform>,
                                           &TakeCompressedKeyTimes<Color>,
                                           &TakeCompressedKeyTimes<Polar>,
                                           &TakeDeltaKeyTimes<CompressedQuaternionKeys2>,
                                           &TakeDeltaKeyTimes<CompressedVector3Keys2>,
                                           &TakeDeltaKeyTimes<CompressedTransformKeys>,
                                           &TakePoseKeyTimes};
constexpr int32_t kKeyTimeTakerCount = int32_t(sizeof(kKeyTimeTakers) / sizeof(kKeyTimeTakers[0]));

// `form` carries, between values of one class, which form answered (-1 before the first value;
// kKeyTimeTakerCount when none did), so that the others' casts are tried once per class.
void StoredKeyTimes(AnimationValueInterfaceBase* value, std::vector<float>& times, int32_t& form) {
    times.clear();
    // The first call passes no buffers and only asks for the count; the second fills the times.
    // With a count of zero or less, the compressed and whole-pose forms get their turn.
    const int32_t count = value->GetKeyData(nullptr, nullptr, nullptr);
    if (count > 0) {
        times.resize(size_t(count));
        value->GetKeyData(times.data(), nullptr, nullptr);
        return;
    }
    // An earlier value of the class found no matching form, so the casts are skipped. GetKeyData
    // above is still asked for each value.
    if (form >= kKeyTimeTakerCount)
        return;
    if (form >= 0 && kKeyTimeTakers[form](value, times))
        return;
    // The loop needs no body: form stops at the first entry that answers, or at
    // kKeyTimeTakerCount. A CompressedKeys<int> that gets this far leaves it at 2, and the next
    // value of the class tries that entry first.
    for (form = 0; form < kKeyTimeTakerCount && !kKeyTimeTakers[form](value, times); ++form) {
    }
}

// The value block places values back to back: no stored class may need more than pointer alignment.
static_assert(alignof(KeyframedValue<Transform>) <= 8 && alignof(CompressedKeys<Quaternion>) <= 8 &&
                  alignof(SingleValue<Transform>) <= 8 && alignof(SingleValue<Color>) <= 8,
              "stored value classes fit the value block's packing");

} // namespace

// The gate for both directions: the reader constructs nothing from a class named in a file until
// it has passed here, and the writer refuses values whose class would not. Null gives false.
bool Animation::IsStoredValueClass(TypeDescription* d) {
    if (!d)
        return false;
    if (IsFamilyClass<float>(d) || IsFamilyClass<bool>(d) || IsFamilyClass<int>(d) || IsFamilyClass<Vector3>(d) ||
        IsFamilyClass<Quaternion>(d) || IsFamilyClass<Transform>(d) || IsFamilyClass<Color>(d) ||
        IsFamilyClass<Polar>(d))
        return true;
    const std::vector<TypeDescription*>& extra = ExtraStoredClasses();
    return std::find(extra.begin(), extra.end(), d) != extra.end();
}

// Only value classes the value block can hold: made by the description, pointer-aligned sizes.
void Animation::RegisterStoredValueClass(TypeDescription* d) {
    // A class that is refused or already known is dropped without a message. The size rule keeps
    // the value block aligned: after a 20-byte object the next one would start at offset 20, which
    // is no multiple of 8.
    if (!d || IsStoredValueClass(d) || !d->mpFunctions || !d->mpFunctions->mpNew || !d->mpFunctions->mpConstruct ||
        !d->mpFunctions->mpDestroy || d->mSize <= 0 || d->mSize % 8 != 0 ||
        !d->IsDerivedFrom(::GetTypeDescription<AnimationValueInterfaceBase>()))
        return;
    ExtraStoredClasses().push_back(d);
}

// ---- Reading -----------------------------------------------------------------------------------

struct AnimationReader {
    // MetaSerialize fills this struct by position, so the order of the data members must match its
    // initialiser.
    Animation& mAnimation;
    MetaStream& mStream;
    // A stream position. Until ReadSection sets it, Left answers 0 and ReadU32 and ReadU16 fail.
    uint64_t mSectionEnd = 0;
    // Not owned, and null when the file offers no tree; only coded names need it.
    HuffmanTree* mpNameTree = nullptr;

    // Clamped at zero, because the subtraction is unsigned: at position 110 with the section
    // ending at 100 it would otherwise wrap to a huge number and pass every size check.
    uint64_t Left() {
        const uint64_t position = mStream.GetPosition();
        return position < mSectionEnd ? mSectionEnd - position : 0;
    }
    int32_t Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool ReadU32(uint32_t& value);
    bool ReadU16(uint16_t& value);
    int32_t ReadSection();
    int32_t ReadGroupsV4(uint32_t count);
    int32_t ReadGroupsOld(uint32_t count);
    int32_t ReadFlagsAndNames(uint32_t count);
    int32_t ReadCodedNames(uint32_t count, uint32_t size);
    int32_t CheckValueRead(bool ok, int32_t index, TypeDescription* description);
    int32_t CheckKeyTimes(int32_t index, TypeDescription* description, int32_t& form);
    int32_t Run();

    std::vector<float> mKeyTimes; // reused by CheckKeyTimes across the values of a file
};

// Returns eOpFailed so that a caller can report and leave in one statement. The values are cleared
// here, so no caller may touch them afterwards. A cause longer than 255 characters is cut off.
int32_t AnimationReader::Fail(const char* format, ...) {
    char cause[256];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(cause, sizeof(cause), format, arguments);
    va_end(arguments);
    const String& name = mStream.GetName();
    ConsoleReport(kConsoleLevelError, kConsoleCategoryCache, "animation \"%s\": %s", name.empty() ? "?" : name.c_str(),
                  cause);
    mStream.SetReportedError();
    mAnimation.ClearValues();
    return eOpFailed;
}

// Stops at the end of the section even when the file goes on behind it. The value is zeroed first,
// so a failed read leaves 0 and not stale data.
bool AnimationReader::ReadU32(uint32_t& value) {
    value = 0;
    if (Left() < 4)
        return false;
    mStream.ReadBytes(&value, 4);
    return !mStream.HasError();
}

bool AnimationReader::ReadU16(uint16_t& value) {
    value = 0;
    if (Left() < 2)
        return false;
    mStream.ReadBytes(&value, 2);
    return !mStream.HasError();
}

// A value that failed: short data, or keys it could not have.
int32_t AnimationReader::CheckValueRead(bool ok, int32_t index, TypeDescription* description) {
    const char* name = description->mpName;
    // The stream is tested before the value's own answer: a short read can also make Serialize
    // return false, and the message should then name the section and not the key data.
    if (mStream.HasError() || mStream.GetPosition() > mSectionEnd)
        return Fail("value %d (%s) runs past the section", index, name);
    if (ok)
        return eOpDone;
    if (mAnimation.mVersion < 4)
        return Fail("value %d (%s) wants key data, which a version %d file cannot hold", index, name,
                    mAnimation.mVersion);
    return Fail("value %d (%s) is damaged or wants key data past the %d-byte key block", index, name,
                mAnimation.mKeyBlockSize);
}

// Evaluation bisects and steps over the key times: every one must be a number. Large finite times
// are the file's business.
int32_t AnimationReader::CheckKeyTimes(int32_t index, TypeDescription* description, int32_t& form) {
    // Both callers pass the index of the value they have just added. The vector is a member so
    // that its storage is reused from one value to the next.
    std::vector<float>& times = mKeyTimes;
    StoredKeyTimes(mAnimation.mValues[size_t(index)], times, form);
    for (size_t k = 0; k < times.size(); ++k) {
        // A NaN compares false with everything, which would send a bisection to an arbitrary key,
        // and the difference of two infinite times is itself NaN.
        if (!std::isfinite(times[k]))
            return Fail("value %d (%s) key %zu has a time that is not finite", index, description->mpName, k);
    }
    return eOpDone;
}

// Works in two passes. All group headers come first in the file, so they are read and checked to
// size the value block; then the values are constructed in place, group by group, in the same
// order.
int32_t AnimationReader::ReadGroupsV4(uint32_t count) {
    uint32_t keySize = 0, groupCount = 0;
    if (!ReadU32(keySize) || !ReadU32(groupCount))
        return Fail("the section ends inside its counts");
    // Each value's keys start 32-aligned and each of its arrays is rounded to 4 bytes, so the block
    // may pass the stored key bytes by that much per value, never more.
    if (uint64_t(keySize) > Left() + uint64_t(count) * kKeyPaddingPerValue)
        return Fail("key block of %u bytes is more than the %llu bytes left can fill", keySize,
                    (unsigned long long)Left());
    // A group header takes 12 bytes: 8 for the Symbol and 2 for each u16. The test also bounds the
    // reserve below, so 1000 groups need 12000 bytes left.
    if (uint64_t(groupCount) * 12 > Left())
        return Fail("%u groups exceed the %llu bytes left", groupCount, (unsigned long long)Left());
    struct Group {
        TypeDescription* mpDescription;
        uint32_t mCount;
    };
    std::vector<Group> groups;
    groups.reserve(groupCount);
    uint64_t total = 0, values = 0;
    for (uint32_t g = 0; g < groupCount; ++g) {
        Symbol type;
        uint16_t members = 0, argument = 0;
        if (Left() < 12 || SerializeSymbol(type, mStream) == eOpFailed || mStream.GetPosition() > mSectionEnd ||
            !ReadU16(members) || !ReadU16(argument))
            return Fail("the section ends inside group %u", g);
        TypeDescription* description = FindTypeDescriptionBySymbol(type);
        if (!description)
            return Fail("group %u names a class with no description (%016llx)", g, (unsigned long long)type.mCrc64);
        if (!Animation::IsStoredValueClass(description))
            return Fail("group %u names %s, not a stored value class", g, description->mpName);
        groups.push_back({description, members});
        // The header is kept as it was read, including the argument, which the rest of this
        // function does not use.
        mAnimation.mStoredGroups.push_back({type, members, argument});
        values += members;
        // Summed in 64 bits, because many groups together can pass the 32-bit range; the limit is
        // applied once after the loop. A group of 65535 values of 80 bytes adds 5242800.
        total += uint64_t(uint32_t(description->mSize)) * members;
    }
    // Flags and names are later read for exactly count values and indexed by position, so the
    // groups must add up to the same number.
    if (values != count)
        return Fail("the groups hold %llu values, not %u", (unsigned long long)values, count);
    if (total > uint64_t(INT32_MAX))
        return Fail("a value block of %llu bytes", (unsigned long long)total);

    Animation& a = mAnimation;
    // Without values the block stays null, and so does place; the inner loop below then has
    // nothing to construct.
    if (total > 0) {
        // The pointer goes straight into the animation, so a later Fail finds the block there when
        // it calls ClearValues.
        a.mpValueBlock = static_cast<uint8_t*>(EngineHeap::AllocAligned(size_t(total), 32));
        if (!a.mpValueBlock)
            return Fail("no memory for a value block of %llu bytes", (unsigned long long)total);
        a.mValueBlockSize = int32_t(total);
    }
    if (keySize > 0) {
        a.mpKeyBlock = static_cast<uint8_t*>(EngineHeap::AllocAligned(keySize, 32));
        if (!a.mpKeyBlock)
            return Fail("no memory for a key block of %u bytes", keySize);
        a.mKeyBlockSize = int32_t(keySize);
    }
    AnimationLoadContext context;
    context.mpStream = &mStream;
    context.mpKeyBuffer = a.mpKeyBlock;
    context.mKeyBufferSize = a.mKeyBlockSize;
    uint8_t* place = a.mpValueBlock;
    for (const Group& group : groups) {
        // Measured on the group's first value and reused for the others, since the interface lies
        // at the same offset in each object of one class. This saves a cast through the
        // description per value.
        ptrdiff_t baseOffset = -1; // where the value interface lies in objects of the class
        int32_t keyTimeForm = -1;  // how the class's values give their key times
        for (uint32_t i = 0; i < group.mCount; ++i) {
            // Moves the used count up to the next multiple of 32, within the key buffer: after 40
            // bytes, the next value's keys start at 64. MeasureKeys rounds the same way when it
            // computes the size of the block.
            context.AlignTo32();
            group.mpDescription->Construct(place);
            if (baseOffset < 0)
                baseOffset = reinterpret_cast<uint8_t*>(AsValue(place, group.mpDescription)) - place;
            auto* value = reinterpret_cast<AnimationValueInterfaceBase*>(place + baseOffset);
            place += group.mpDescription->mSize;
            // Added before Serialize runs, because the object is already constructed: if reading
            // it fails, ClearValues must find it in the list.
            a.mValues.Add(Ptr<AnimationValueInterfaceBase>(value));
            const bool ok = value->Serialize(&context);
            // Serialize may have taken flags from the file. The ownership bits go before the
            // checks, since a failing check clears the values and must not act on ownership the
            // file claimed.
            value->mFlags &= ~kRunTimeOwnershipFlags;
            if (CheckValueRead(ok, a.GetValueCount() - 1, group.mpDescription) == eOpFailed ||
                CheckKeyTimes(a.GetValueCount() - 1, group.mpDescription, keyTimeForm) == eOpFailed)
                return eOpFailed;
        }
    }
    return eOpDone;
}

// Here each header is followed directly by its values, so a later group can be rejected when
// earlier values already exist. The values are separate objects made by New, not places in a value
// block.
int32_t AnimationReader::ReadGroupsOld(uint32_t count) {
    Animation& a = mAnimation;
    uint32_t groupCount = 0;
    if (!ReadU32(groupCount))
        return Fail("the section ends inside its counts");
    // Eight bytes is the least a group can take: in version 0 a 4-byte string length and a 4-byte
    // count. From version 1 on, a header needs 12, which the reads below check.
    if (uint64_t(groupCount) * 8 > Left())
        return Fail("%u groups exceed the %llu bytes left", groupCount, (unsigned long long)Left());
    AnimationLoadContext context; // no key block: these versions hold no key data
    context.mpStream = &mStream;
    for (uint32_t g = 0; g < groupCount; ++g) {
        Symbol type;
        if (a.mVersion == 0) {
            String name;
            if (Left() < 4)
                return Fail("the section ends inside group %u", g);
            mStream.SerializeString(name);
            if (mStream.HasError() || mStream.GetPosition() > mSectionEnd)
                return Fail("the class name of group %u runs past the section", g);
            // Version 0 stores the class name as text. Hashing it gives the same lookup key that
            // later versions store.
            type = Symbol(name.c_str());
        } else if (Left() < 8 || SerializeSymbol(type, mStream) == eOpFailed || mStream.HasError()) {
            return Fail("the section ends inside group %u", g);
        }
        uint32_t members = 0;
        if (!ReadU32(members))
            return Fail("the section ends inside group %u", g);
        TypeDescription* description = FindTypeDescriptionBySymbol(type);
        if (!description)
            return Fail("group %u names a class with no description (%016llx)", g, (unsigned long long)type.mCrc64);
        if (!Animation::IsStoredValueClass(description))
            return Fail("group %u names %s, not a stored value class", g, description->mpName);
        // Tested before any object of the group is made. The second half demands at least one byte
        // per value, so a small file cannot ask for millions of objects.
        if (uint64_t(a.GetValueCount()) + members > count || members > Left())
            return Fail("the groups hold more than %u values", count);
        int32_t keyTimeForm = -1; // how the class's values give their key times
        for (uint32_t i = 0; i < members; ++i) {
            void* object = description->New();
            if (!object)
                return Fail("no memory for value %d", a.GetValueCount());
            AnimationValueInterfaceBase* value = AsValue(object, description);
            a.mValues.Add(Ptr<AnimationValueInterfaceBase>(value));
            const bool ok = value->Serialize(&context);
            value->mFlags &= ~kRunTimeOwnershipFlags;
            if (CheckValueRead(ok, a.GetValueCount() - 1, description) == eOpFailed ||
                CheckKeyTimes(a.GetValueCount() - 1, description, keyTimeForm) == eOpFailed)
                return eOpFailed;
        }
    }
    // The loop only refuses too many values; too few show up here. ReadFlagsAndNames indexes the
    // list up to count and would run past its end.
    if (uint32_t(a.GetValueCount()) != count)
        return Fail("the groups hold %d values, not %u", a.GetValueCount(), count);
    return eOpDone;
}

// The names are Huffman codes packed one after another in value order, with no length per name, so
// each one starts where the decoder stopped on the previous one.
int32_t AnimationReader::ReadCodedNames(uint32_t count, uint32_t size) {
    if (!mpNameTree || !mpNameTree->GetRoot())
        return Fail("coded value names without a name tree");
    std::vector<uint8_t> bytes(size);
    mStream.ReadBytes(bytes.data(), size);
    if (mStream.HasError())
        return Fail("the section ends inside the names");
    BitBuffer bits;
    bits.SetBuffer(bytes.data(), size);
    for (uint32_t i = 0; i < count; ++i) {
        const Symbol name = mpNameTree->Decode(bits);
        // Tested after each decode and before the name is stored, so a name made from bits beyond
        // the block never reaches a value. Bits left over after the last name are ignored.
        if (bits.HasOverrun())
            return Fail("the name of value %u runs past the %u-byte name block", i, size);
        mAnimation.mValues[i]->mName = name;
    }
    return eOpDone;
}

// What follows the values depends on the version: nothing in 0 and 1, names in 2, flags and then
// names from 3 on.
int32_t AnimationReader::ReadFlagsAndNames(uint32_t count) {
    Animation& a = mAnimation;
    if (a.mVersion >= 3) {
        if (uint64_t(count) * 4 > Left())
            return Fail("the section ends inside the value flags");
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t flags = 0;
            // The result needs no test: the size of all the flags was checked above, and a stream
            // error makes the ReadU16 below fail.
            ReadU32(flags);
            // The stored word replaces whatever Serialize left in mFlags, so the ownership bits
            // have to be masked out again.
            a.mValues[i]->mFlags = int32_t(flags) & ~kRunTimeOwnershipFlags;
        }
    }
    if (a.mVersion < 2)
        return eOpDone;
    uint16_t size = 0;
    if (!ReadU16(size))
        return Fail("the section ends before the names");
    if (size > Left())
        return Fail("a name block of %u bytes exceeds the %llu bytes left", size, (unsigned long long)Left());
    // A size of zero marks plain Symbols of 8 bytes each, which is what the writer produces. Other
    // sizes are the byte count of a coded block.
    if (size > 0)
        return ReadCodedNames(count, size);
    if (uint64_t(count) * 8 > Left())
        return Fail("the section ends inside the names");
    for (uint32_t i = 0; i < count; ++i) {
        if (SerializeSymbol(a.mValues[i]->mName, mStream) == eOpFailed || mStream.HasError() ||
            mStream.GetPosition() > mSectionEnd)
            return Fail("the section ends inside the names");
    }
    return eOpDone;
}

int32_t AnimationReader::ReadSection() {
    const uint64_t start = mStream.GetPosition();
    const uint64_t fileEnd = start + mStream.GetBytesLeft();
    const bool blocks = MetaStreamFileHasSizeBlocks(mStream);
    // The end of the file serves as a first limit so that the section size itself can be read; a
    // file without size blocks keeps it.
    mSectionEnd = fileEnd;
    if (blocks) {
        uint32_t size = 0;
        if (!ReadU32(size))
            return Fail("the file ends before the value section");
        // The size includes its own 4 bytes: a section starting at 100 with size 40 ends at 140
        // and holds 36 bytes of content. Less than 4 is therefore impossible.
        if (size < 4 || start + size > fileEnd)
            return Fail("a value section of %u bytes passes the end of the file", size);
        mSectionEnd = start + size;
    }
    uint32_t count = 0;
    if (!ReadU32(count))
        return Fail("the section ends before the value count");
    // A bound on the count before memory is taken for it. From version 3 on each value has 4 bytes
    // of flags, so with 100 bytes left a count of 25 passes and 26 is refused.
    if (count > Left() || (mAnimation.mVersion >= 3 && uint64_t(count) * 4 > Left()))
        return Fail("%u values exceed the %llu bytes left", count, (unsigned long long)Left());
    // The list counts in int32_t, so a larger number could not be indexed.
    if (count > uint32_t(INT32_MAX) || (count > 0 && !mAnimation.mValues.Grow(int32_t(count))))
        return Fail("no memory for %u values", count);
    if ((mAnimation.mVersion >= 4 ? ReadGroupsV4(count) : ReadGroupsOld(count)) == eOpFailed)
        return eOpFailed;
    if (ReadFlagsAndNames(count) == eOpFailed)
        return eOpFailed;
    // A longer section holds data this reader does not know: it is skipped.
    const uint64_t position = mStream.GetPosition();
    if (position > mSectionEnd)
        return Fail("the values run past the section");
    if (blocks && position < mSectionEnd)
        mStream.Advance(int32_t(mSectionEnd - position));
    return mStream.HasError() ? Fail("the section ends past the file") : eOpDone;
}

// The members must be read before the section, because mVersion among them decides the section's
// layout.
int32_t AnimationReader::Run() {
    Animation& a = mAnimation;
    a.ClearValues();
    TypeRegistry::DefaultSerialize(&a, GetTypeDescription<Animation>(), nullptr, &mStream);
    if (mStream.HasError())
        return Fail("members end past the data");
    if (a.mVersion < 0 || a.mVersion > 4)
        return Fail("version %d (this reader takes 0 to 4)", a.mVersion);
    if (!std::isfinite(a.mLength))
        return Fail("the length is not finite");
    if (ReadSection() == eOpFailed)
        return eOpFailed;
    // A file without a stored name is named after its stream: the part behind the last backslash
    // or, if there is none, behind the last slash. "anims/walk.anm" gives "walk.anm", and a name
    // with neither is taken whole.
    if (a.mName.IsEmpty()) {
        const String& path = mStream.GetName();
        const size_t slash = path.find_last_of('\\') != String::npos ? path.find_last_of('\\') : path.find_last_of('/');
        a.mName = Symbol(slash == String::npos ? path.c_str() : path.c_str() + slash + 1);
    }
    return eOpDone;
}

// ---- Writing -----------------------------------------------------------------------------------

struct AnimationWriter {
    Animation& mAnimation;
    MetaStream& mStream;

    int32_t Fail(const char* cause, int32_t index, TypeDescription* description);
    bool WriteValue(AnimationValueInterfaceBase* value, AnimationLoadContext& context);
    int32_t MeasureKeys(uint32_t& keySize);
    int32_t Run();
};

// Unlike the reader's Fail, this leaves the values alone, so an animation that cannot be written
// stays usable. An index of -1 means that no single value is to blame.
int32_t AnimationWriter::Fail(const char* cause, int32_t index, TypeDescription* description) {
    const String& name = mStream.GetName();
    ConsoleReport(kConsoleLevelError, kConsoleCategoryCache, "animation \"%s\": value %d (%s) %s",
                  name.empty() ? "?" : name.c_str(), index,
                  description && description->mpName ? description->mpName : "?", cause);
    mStream.SetReportedError();
    return eOpFailed;
}

// The value as it is stored: without the run-time ownership bits.
bool AnimationWriter::WriteValue(AnimationValueInterfaceBase* value, AnimationLoadContext& context) {
    // The flags are put back whether or not the write succeeded, since the animation goes on using
    // the value. They are changed for the length of the call, so nothing else may read them
    // meanwhile.
    const int32_t flags = value->mFlags;
    value->mFlags &= ~kRunTimeOwnershipFlags;
    const bool ok = value->Serialize(&context);
    value->mFlags = flags;
    return ok;
}

// Writes the values once to memory: each class must be storable and write cleanly, and the key
// bytes the reader will take (each value's keys 32-aligned) give K. The stream cannot align for us:
// its AlignTo32 stops at the buffer size, which is 0 here.
int32_t AnimationWriter::MeasureKeys(uint32_t& keySize) {
    // The key size stands in front of the values but is known only once they have been written,
    // hence this trial run. Run does it before touching the real stream, so a value that cannot be
    // stored is found with nothing written.
    FileMemory file;
    MetaStream scratch;
    if (!scratch.OpenFile(&file, MetaStream::eModeWrite))
        return Fail("cannot be measured", -1, nullptr);
    AnimationLoadContext context;
    context.mpStream = &scratch;
    uint64_t end = 0;
    for (int32_t i = 0; i < mAnimation.GetValueCount(); ++i) {
        AnimationValueInterfaceBase* value = mAnimation.GetValue(i);
        TypeDescription* description = value->GetTypeDescription();
        // The cast from the whole object must lead back to this same pointer, because the reader
        // reaches the interface from the object's start in the same way.
        if (!Animation::IsStoredValueClass(description) || AsValue(value->GetObjectPointer(), description) != value)
            return Fail("is not of a class animation files can hold", i, description);
        // Rounds up to a multiple of 32: 0 stays 0, 1 gives 32, 40 gives 64 and 64 stays 64.
        const int32_t start = int32_t((int64_t(context.mUsed) + 31) & ~int64_t(31));
        context.mUsed = start;
        if (!WriteValue(value, context) || scratch.HasError())
            return Fail("cannot be written", i, description);
        // Only a value that took key bytes moves the end, so padding behind the last keys is not
        // counted. If the first value uses 40 bytes and the second none, the second starts at 64
        // but the size stays 40.
        if (context.mUsed > start)
            end = uint32_t(context.mUsed);
    }
    keySize = uint32_t(end);
    return eOpDone;
}

int32_t AnimationWriter::Run() {
    Animation& a = mAnimation;
    const uint32_t count = uint32_t(a.GetValueCount());
    uint32_t keySize = 0;
    if (MeasureKeys(keySize) == eOpFailed)
        return eOpFailed;
    // Set on the animation itself, because the member walk below writes mVersion. An animation
    // loaded from an older file therefore has version 4 after saving.
    a.mVersion = 4;
    TypeRegistry::DefaultSerialize(&a, GetTypeDescription<Animation>(), nullptr, &mStream);
    // BeginBlock and EndBlock enclose the whole value section and give it the size that
    // ReadSection reads first.
    mStream.BeginBlock();
    uint32_t word = count;
    mStream.WriteBytes(&word, 4);
    mStream.WriteBytes(&keySize, 4);
    // One group per run of values of one class, at most 65535 values each.
    struct Group {
        TypeDescription* mpDescription;
        uint16_t mCount;
    };
    std::vector<Group> groups;
    for (uint32_t i = 0; i < count; ++i) {
        TypeDescription* description = a.GetValue(int32_t(i))->GetTypeDescription();
        // Only neighbours are joined, which keeps the value order that flags and names depend on:
        // float, float, Vector3, float makes three groups, not two.
        if (groups.empty() || groups.back().mpDescription != description || groups.back().mCount == kMaxGroupCount)
            groups.push_back({description, 0});
        ++groups.back().mCount;
    }
    word = uint32_t(groups.size());
    mStream.WriteBytes(&word, 4);
    for (const Group& group : groups) {
        // A local copy, since SerializeSymbol takes a reference it may write to when reading.
        Symbol type = group.mpDescription->mNameSymbol;
        SerializeSymbol(type, mStream);
        uint16_t members = group.mCount, argument = 0;
        mStream.WriteBytes(&members, 2);
        mStream.WriteBytes(&argument, 2);
    }
    // A new context, so the used count starts at zero again. It is not rounded up between values
    // as in MeasureKeys, because the key size has already been written.
    AnimationLoadContext context;
    context.mpStream = &mStream;
    for (uint32_t i = 0; i < count; ++i)
        if (!WriteValue(a.GetValue(int32_t(i)), context))
            return Fail("cannot be written", int32_t(i), a.GetValue(int32_t(i))->GetTypeDescription());
    for (uint32_t i = 0; i < count; ++i) {
        word = uint32_t(a.GetValue(int32_t(i))->mFlags & ~kRunTimeOwnershipFlags);
        mStream.WriteBytes(&word, 4);
    }
    // Zero tells the reader that plain Symbols follow, so no name tree is needed to read the file
    // back.
    uint16_t nameBlock = 0;
    mStream.WriteBytes(&nameBlock, 2);
    for (uint32_t i = 0; i < count; ++i)
        SerializeSymbol(a.GetValue(int32_t(i))->mName, mStream);
    mStream.EndBlock();
    return mStream.HasError() ? eOpFailed : eOpDone;
}

// ---- The operation, the file helpers, the description ------------------------------------------

int32_t Animation::MetaSerialize(void* object, TypeDescription*, MemberDescription*, void* userData) {
    // The one entry point for both directions. When reading, the name tree comes from the stream's
    // file; a stream without a file gives null, which matters only if the names are coded.
    auto& animation = *static_cast<Animation*>(object);
    auto& stream = *static_cast<MetaStream*>(userData);
    if (stream.IsWriting())
        return AnimationWriter{animation, stream}.Run();
    FileInterface* file = stream.GetFile();
    return AnimationReader{animation, stream, 0, file ? file->GetHuffmanTree() : nullptr, {}}.Run();
}

std::vector<uint8_t> Animation::WriteFileBytes() {
    FileMemory file;
    {
        MetaStream stream;
        if (!stream.OpenFile(&file, MetaStream::eModeWrite))
            return {};
        // Close is part of the write and must return 1 before the bytes count. The inner scope
        // also ends the stream before they are taken from the file. An empty vector means failure.
        if (MetaSerialize(this, GetTypeDescription(), nullptr, &stream) == eOpFailed || stream.Close() != 1)
            return {};
    }
    return file.GetBytes();
}

namespace {

// A memory file that answers the name tree of the archive it stands for.
class AnimationMemoryFile : public FileInterface_MemBuffer {
public:
    explicit AnimationMemoryFile(HuffmanTree* tree) : mpTree(tree) {}
    HuffmanTree* GetHuffmanTree() const override { return mpTree; }

private:
    // Not owned: the tree has to outlive this file object.
    HuffmanTree* mpTree;
};

} // namespace

bool Animation::ReadFileBytes(const uint8_t* data, size_t size, const char* name, HuffmanTree* nameTree) {
    // Clearing first means that an early return of false leaves no values from a previous load
    // behind.
    ClearValues();
    // Init takes the size as int32_t, so larger data is refused before the conversion.
    if (!data || size > size_t(INT32_MAX))
        return false;
    AnimationMemoryFile file(nameTree);
    file.Init(const_cast<uint8_t*>(data), int32_t(size), 0, false);
    file.SetName(name ? name : "");
    MetaStream stream;
    if (!stream.OpenFile(&file, MetaStream::eModeRead))
        return false;
    const int32_t result = MetaSerialize(this, GetTypeDescription(), nullptr, &stream);
    // Both are asked, because the stream may hold an error although the operation reported
    // success. ClearValues then runs here, where the reader's own Fail did not.
    const bool ok = result != eOpFailed && !stream.HasError();
    stream.Close();
    if (!ok)
        ClearValues();
    return ok;
}

TypeDescription* Animation::GetTypeDescription() { return ::GetTypeDescription<Animation>(); }

namespace {

void* NewAnimation() { return new Animation(); }
void DeleteAnimation(void* object) { delete static_cast<Animation*>(object); }
void ConstructAnimation(void* memory) { ::new (memory) Animation(); }
// A copy takes the source's values over (the source is left empty).
void MoveConstructAnimation(void* memory, const void* source) {
    // The function table hands over a const source, yet moving has to change it, hence the
    // const_cast. Code that copies an animation through its description must not expect the source
    // to keep its values.
    auto* animation = ::new (memory) Animation();
    animation->MoveFrom(*const_cast<Animation*>(static_cast<const Animation*>(source)));
}
void DestroyAnimation(void* object) { static_cast<Animation*>(object)->~Animation(); }
void CastAnimationToConcrete(void** object, TypeDescription** description) {
    auto* animation = static_cast<Animation*>(*object);
    *description = animation->GetTypeDescription();
    *object = animation->GetObjectPointer();
}

constexpr TypeFunctionTable kAnimationFunctions = {
    &NewAnimation,           &DeleteAnimation,  &ConstructAnimation,
    &MoveConstructAnimation, &DestroyAnimation, &CastAnimationToConcrete,
};

int32_t SetAnimationHandleInfo(void* object, TypeDescription*, MemberDescription*, void* userData) {
    // userData is the info pointer itself, not the address of one, so null removes the link.
    static_cast<Animation*>(object)->mpHandleObjectInfo = static_cast<HandleObjectInfo*>(userData);
    return eOpDone;
}

int32_t GetAnimationLength(void* object, TypeDescription*, MemberDescription*, void* userData) {
    // userData is the address of a float. Null is accepted: nothing is written and the operation
    // still reports done.
    if (userData)
        *static_cast<float*>(userData) = static_cast<Animation*>(object)->mLength;
    return eOpDone;
}

// The member walk (the value list adds only its count: its elements are pointers, not stored
// state), then every value's whole object under its own description.
int32_t AnimationStateChecksum(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    auto* animation = static_cast<Animation*>(object);
    // A failure is remembered without stopping the walk, so the remaining values still enter the
    // checksum.
    bool allAnswered = TypeRegistry::DefaultStateChecksum(object, description, member, userData) != eOpFailed;
    for (int32_t i = 0; i < animation->GetValueCount(); ++i) {
        AnimationValueInterfaceBase* value = animation->GetValue(i);
        TypeDescription* valueType = value->GetTypeDescription();
        // A value without a description is passed over and does not count as a failure.
        if (valueType && PerformMetaOperation(value->GetObjectPointer(), valueType, nullptr, eMetaOpStateChecksum,
                                              userData) == eOpFailed)
            allAnswered = false;
    }
    return allAnswered ? eOpDone : eOpFailed;
}

int32_t SetAnimationName(void* object, TypeDescription*, MemberDescription*, void* userData) {
    // userData is a String whose text is hashed into the Symbol. Null leaves the name as it is.
    if (userData)
        static_cast<Animation*>(object)->mName = Symbol(static_cast<const String*>(userData)->c_str());
    return eOpDone;
}

} // namespace

// "mFlags" is described as the engine's Flags word; the field is its plain 32-bit form.
static_assert(sizeof(Flags) == sizeof(uint32_t), "Flags is one 32-bit word");

// The values are not a reflected member: the value section carries them.
TypeDescription* TypeDescriptionGetter<Animation>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Animation> builder(sDescription);
    builder.SetFunctions(&kAnimationFunctions).SetExtension("anm");
    // Static like the description, which goes on referring to these entries after the builder is
    // gone.
    static MemberDescription sVersion, sFlags, sName, sLength, sAdditiveMask, sValues, sToolProps;
    // The default member walk follows the order of these entries, so moving one or putting a new
    // one in between changes the layout of the file.
    QV_META_MEMBER(builder, sVersion, Animation, mVersion);
    builder.AddMember<Flags>(sFlags, "mFlags", QV_META_OFFSETOF(Animation, mFlags));
    QV_META_MEMBER(builder, sName, Animation, mName);
    QV_META_MEMBER(builder, sLength, Animation, mLength);
    QV_META_MEMBER(builder, sAdditiveMask, Animation, mAdditiveMask);
    // Described so that the checksum walk sees the list, while the flag keeps it out of
    // DefaultSerialize.
    QV_META_MEMBER(builder, sValues, Animation, mValues, kMemberNotSerialized);
    QV_META_MEMBER(builder, sToolProps, Animation, mToolProps, kMemberNoSizeBlock);
    static OperationNode sSerialize, sSetInfo, sLength2, sSetName, sChecksum;
    // MetaSerialize takes the place of the default operation and calls
    // TypeRegistry::DefaultSerialize directly for the members. Going through the installed
    // operation there would make it call itself without end.
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &Animation::MetaSerialize)
        .InstallOperation(sSetInfo, eMetaOpSetHandleObjectInfo, &SetAnimationHandleInfo)
        .InstallOperation(sLength2, eMetaOpGetLength, &GetAnimationLength)
        .InstallOperation(sChecksum, eMetaOpStateChecksum, &AnimationStateChecksum)
        .InstallOperation(sSetName, eMetaOpSetObjectName, &SetAnimationName);
    return builder.Get();
}
