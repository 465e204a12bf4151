#pragma once
// The sample record that tests, the stream fuzzer's seeds and the seed writer share: every kind of
// leaf the serialisers know, nested blocks, and enough text that every stream variant spans several
// transform blocks.
#include "core/Color.h"
#include "core/DCArray.h"
#include "core/Map.h"
#include "core/Quaternion.h"
#include "core/Rect.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Vector3.h"
#include "core/TypeDescriptionFwd.h"

#include <cstdint>
#include <vector>

class FileInterface;

struct SampleNested {
    int mCount = 0;
    String mLabel;
    Symbol mTag;
};

struct SampleRecord {
    int mInt = 0;
    bool mbFlag = false;
    float mFloat = 0.0f;
    String mEmpty;
    String mText22;
    String mText23;
    String mText300;
    Symbol mSymbol;
    Vector3 mPosition;
    Quaternion mRotation;
    Color mColor;
    Rect mRect;
    DCArray<String> mNames;
    Map<String, int> mCounts;
    Set<String> mTags;
    SampleNested mNested;
    String mWords; // generated words, about 1,500 bytes
};

QV_DECLARE_TYPE_DESCRIPTION(SampleNested);
QV_DECLARE_TYPE_DESCRIPTION(SampleRecord);

// Builds the descriptions and installs the intrinsic operations the record needs.
void InstallSampleTypes();

// `count` characters of words drawn from a fixed list by a seeded generator (same text every run).
String MakeGeneratedWords(uint32_t seed, size_t count);
SampleRecord MakeSampleRecord();

// Writes the record as a stream of the variant into the file (at its position). False when a step
// fails.
bool WriteSampleStream(FileInterface& file, uint32_t magic, SampleRecord& record);
// The whole stream as bytes; empty on failure.
std::vector<uint8_t> MakeSampleStream(uint32_t magic);

// Equivalence through eMetaOpEquivalence where a type has one, else member by member.
bool ObjectsEquivalent(const void* a, const void* b, TypeDescription* description);
