/*
 * Fills one fixed sample record, serialises it into a meta stream of the requested variant and
 * compares two described objects. The content comes from literals and a seeded word generator, so
 * each call builds an equal record. Type descriptions and intrinsic operations have to be in place
 * before the write, which reaches the record through its description, and the write installs them
 * itself. The in-memory path is fill, write, rewind, read back, and an empty vector stands for a
 * failure on that path.
 */
#include "MetaStreamSamples.h"

#include "core/FileMemory.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"

QV_TYPE_NAME(SampleNested, "SampleNested");
QV_TYPE_NAME(SampleRecord, "SampleRecord");

TypeDescription* TypeDescriptionGetter<SampleNested>::Get() {
    // The description and its member entries are static because they stay linked to each other
    // after the call returns. The check below lets later calls hand back the finished description
    // without adding the members a second time.
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<SampleNested> builder(sDescription);
    static MemberDescription sCount, sLabel, sTag;
    QV_META_MEMBER(builder, sCount, SampleNested, mCount);
    QV_META_MEMBER(builder, sLabel, SampleNested, mLabel);
    QV_META_MEMBER(builder, sTag, SampleNested, mTag);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<SampleRecord>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<SampleRecord> builder(sDescription);
    static MemberDescription sInt, sFlag, sFloat, sEmpty, s22, s23, s300, sSymbol, sPosition, sRotation, sColor, sRect,
        sNames, sCounts, sTags, sNested, sWords;
    QV_META_MEMBER(builder, sInt, SampleRecord, mInt);
    QV_META_MEMBER(builder, sFlag, SampleRecord, mbFlag);
    QV_META_MEMBER(builder, sFloat, SampleRecord, mFloat);
    QV_META_MEMBER(builder, sEmpty, SampleRecord, mEmpty);
    QV_META_MEMBER(builder, s22, SampleRecord, mText22);
    QV_META_MEMBER(builder, s23, SampleRecord, mText23);
    QV_META_MEMBER(builder, s300, SampleRecord, mText300);
    QV_META_MEMBER(builder, sSymbol, SampleRecord, mSymbol);
    QV_META_MEMBER(builder, sPosition, SampleRecord, mPosition);
    QV_META_MEMBER(builder, sRotation, SampleRecord, mRotation);
    QV_META_MEMBER(builder, sColor, SampleRecord, mColor);
    QV_META_MEMBER(builder, sRect, SampleRecord, mRect);
    QV_META_MEMBER(builder, sNames, SampleRecord, mNames);
    QV_META_MEMBER(builder, sCounts, SampleRecord, mCounts);
    QV_META_MEMBER(builder, sTags, SampleRecord, mTags);
    QV_META_MEMBER(builder, sNested, SampleRecord, mNested);
    QV_META_MEMBER(builder, sWords, SampleRecord, mWords);
    return builder.Get();
}

void InstallSampleTypes() {
    InstallIntrinsicOperations();
    GetTypeDescription<SampleRecord>();
}

String MakeGeneratedWords(uint32_t seed, size_t count) {
    static const char* const kWords[] = {"lantern", "harbour", "quiet",  "ember", "willow",  "static", "copper",
                                         "drift",   "orchard", "mirror", "salt",  "thistle", "vessel", "amber"};
    String text;
    // Seed 0 is replaced by 1, so both give the same text.
    uint32_t state = seed ? seed : 1;
    while (text.size() < count) {
        // Unsigned arithmetic wraps at 32 bits by definition, which keeps the sequence the same on
        // every platform. The index comes from bit 16 upwards because the low bits of such a
        // generator repeat quickly. Seed 7 steps to 1025555898, shifted down that is 15648, and
        // modulo 14 words it is 10, so the text starts with "salt".
        state = state * 1664525u + 1013904223u;
        if (!text.empty())
            text += ' ';
        text += kWords[(state >> 16) % (sizeof(kWords) / sizeof(kWords[0]))];
    }
    // The loop stops at or past `count`, so the last word may be cut to make the length exact.
    text.resize(count);
    return text;
}

SampleRecord MakeSampleRecord() {
    SampleRecord record;
    record.mInt = -123456;
    record.mbFlag = true;
    record.mFloat = 3.25f;
    record.mText22 = String(22, 'v');
    record.mText23 = String(23, 'w');
    record.mText300 = MakeGeneratedWords(7, 300);
    record.mSymbol = Symbol("Agent Properties");
    record.mPosition = Vector3{1.0f, -2.5f, 1e-3f};
    record.mRotation = Quaternion{0.0f, 0.70710677f, 0.0f, 0.70710677f};
    record.mColor = Color{0.25f, 0.5f, 0.75f, 1.0f};
    record.mRect = Rect{-4, 8, 640, 480};
    // The empty second name puts a zero-length element between filled ones.
    for (const char* name : {"first", "", "a name well past twenty-two characters", "last"})
        record.mNames.Add(String(name));
    record.mCounts.SetElement(String("apples"), 3);
    record.mCounts.SetElement(String("pears"), -7);
    record.mTags.insert(String("red"));
    record.mTags.insert(String("blue"));
    record.mNested.mCount = 42;
    record.mNested.mLabel = "nested label";
    record.mNested.mTag = Symbol("module_renderable.prop");
    record.mWords = MakeGeneratedWords(11, 1500);
    return record;
}

bool WriteSampleStream(FileInterface& file, uint32_t magic, SampleRecord& record) {
    InstallSampleTypes();
    MetaStream stream;
    if (!stream.OpenFile(&file, MetaStream::eModeWrite) || !stream.SetWriteMagic(magic))
        return false;
    PerformMetaOperation(&record, GetTypeDescription<SampleRecord>(), nullptr, eMetaOpSerialize, &stream);
    // Success means that Close() returns exactly 1, so the stream has to be closed here, before
    // the caller looks at the file.
    return stream.Close() == 1;
}

std::vector<uint8_t> MakeSampleStream(uint32_t magic) {
    SampleRecord record = MakeSampleRecord();
    FileMemory file;
    if (!WriteSampleStream(file, magic, record))
        return {};
    std::vector<uint8_t> bytes(size_t(file.GetSize()));
    // The read must start at byte 0, wherever the write left the position.
    file.Seek(0, FileInterface::kSeekStart);
    // A short read counts as a failure, so callers need to test only for an empty vector.
    if (!bytes.empty() && file.Read(bytes.data(), int32_t(bytes.size())) != int32_t(bytes.size()))
        return {};
    return bytes;
}

bool ObjectsEquivalent(const void* a, const void* b, TypeDescription* description) {
    // A type's own operation takes precedence over the member walk. It reports through
    // data.mbEqual, and the const_cast is there because operations take a mutable object pointer.
    if (MetaOperation equivalence = description->GetOperation(eMetaOpEquivalence)) {
        MetaEquivalenceData data;
        data.mpOther = b;
        equivalence(const_cast<void*>(a), description, nullptr, &data);
        return data.mbEqual;
    }
    // The same offsets are applied to both objects, so both must be of the described type. The
    // first differing member ends the walk. A type with neither the operation nor members compares
    // equal, and a member without a description is passed over.
    for (MemberDescription* part = description->mpFirstMember; part; part = part->mpNext) {
        TypeDescription* partType = part->GetMemberTypeDescription();
        const char* left = static_cast<const char*>(a) + part->mOffset;
        const char* right = static_cast<const char*>(b) + part->mOffset;
        if (partType && !ObjectsEquivalent(left, right, partType))
            return false;
    }
    return true;
}
