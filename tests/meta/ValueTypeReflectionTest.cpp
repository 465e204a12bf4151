/*
 * Checks how the small value types behave through their descriptions: members and flags, default
 * values, equivalence, text forms and stream bytes. The fixture's templates each wrap one meta
 * operation, so a test can pass a plain value and compare the answer. Write and ReadBack form a
 * pair: the first yields the whole stream for one object and the second loads such bytes into a
 * fresh one. Because the value's bytes come last in the stream, the tests compare the tail, and
 * the truncation test cuts the bytes from the end.
 */
#include "core/Color.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "core/Flags.h"
#include "core/Polar.h"
#include "core/Quaternion.h"
#include "core/Rect.h"
#include "core/StringFilter.h"
#include "core/Transform.h"
#include "core/Vector2.h"
#include "core/Vector3.h"
#include "meta/ContainerReflection.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "meta/ValueTypeReflection.h"
#include "meta/ValueTypeTextForms.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class ValueTypeReflectionTest : public testing::Test {
protected:
    // The return code only says that the operation ran; the verdict comes back in mbEqual. The
    // const_cast is there because the operation takes its object as a non-const pointer.
    template <class T>
    static bool Equivalent(const T& a, const T& b) {
        MetaEquivalenceData data;
        data.mpOther = &b;
        EXPECT_EQ(PerformMetaOperation(const_cast<T*>(&a), GetTypeDescription<T>(), nullptr, eMetaOpEquivalence, &data),
                  eOpDone);
        return data.mbEqual;
    }

    // The conversion must report eOpDone for every text, even one without a number in it. T
    // appears only in the return type, so callers have to name it.
    template <class T>
    static T FromText(const char* text) {
        T value;
        String source(text);
        EXPECT_EQ(PerformMetaOperation(&value, GetTypeDescription<T>(), nullptr, eMetaOpFromString, &source), eOpDone);
        return value;
    }

    // Takes a copy, which gives the operation a non-const object to point at even when the caller
    // passes a temporary.
    template <class T>
    static std::string ToText(T value) {
        String text;
        EXPECT_EQ(PerformMetaOperation(&value, GetTypeDescription<T>(), nullptr, eMetaOpToString, &text), eOpDone);
        return text.c_str();
    }

    // The whole plain stream written for one object, and its version-table size.
    template <class T>
    static Bytes Write(T& object, int32_t& versions) {
        FileMemory file;
        MetaStream stream;
        EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
        // Set before anything is serialised, so that the whole stream is in the plain form.
        EXPECT_TRUE(stream.SetWriteMagic(kMetaMagicSymbolPlain));
        PerformMetaOperation(&object, GetTypeDescription<T>(), nullptr, eMetaOpSerialize, &stream);
        // Taken after the object is written and before the stream is closed.
        versions = stream.GetVersionCount();
        EXPECT_EQ(stream.Close(), 1);
        Bytes bytes(size_t(file.GetSize()));
        file.Seek(0, FileInterface::kSeekStart);
        file.Read(bytes.data(), int32_t(bytes.size()));
        return bytes;
    }

    // Takes the bytes by value, so the memory file works on a buffer of its own and the caller's
    // bytes stay as they were.
    template <class T>
    static T ReadBack(Bytes bytes) {
        FileInterface_MemBuffer file;
        file.Init(bytes.data(), int32_t(bytes.size()), 0, false);
        file.SetName("value.obj");
        MetaStream stream;
        EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeRead));
        T value;
        PerformMetaOperation(&value, GetTypeDescription<T>(), nullptr, eMetaOpSerialize, &stream);
        EXPECT_FALSE(stream.HasError());
        return value;
    }
};

// Spells out the expected bytes low byte first without relying on the host's order: 1.0f, whose
// bits are 0x3F800000, becomes 00 00 80 3F.
Bytes LittleEndianFloats(std::initializer_list<float> values) {
    Bytes bytes;
    for (float v : values) {
        uint32_t bits;
        memcpy(&bits, &v, 4);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(bits >> (8 * i)));
    }
    return bytes;
}

// The count must not exceed the size, or the start iterator would fall before the vector.
Bytes Tail(const Bytes& bytes, size_t count) { return Bytes(bytes.end() - int(count), bytes.end()); }

// Lists each member as name@offset in link order, so one comparison covers names, order and
// layout.
std::vector<std::string> MemberNames(TypeDescription* description) {
    std::vector<std::string> names;
    for (MemberDescription* m = description->mpFirstMember; m; m = m->mpNext)
        names.push_back(std::string(m->mpName) + "@" + std::to_string(m->mOffset));
    return names;
}

TEST_F(ValueTypeReflectionTest, Descriptions) {
    struct Case {
        TypeDescription* description;
        const char* name;
        int32_t size;
        uint32_t flags;
        std::vector<std::string> members;
    };
    const uint32_t kValue = kTypeNoSizeBlock | kTypeIntrinsic;
    // Rect's members are listed left, right, top, bottom, although in memory top at 4 comes before
    // right at 8. The list follows the order of the links, not of the offsets.
    const Case cases[] = {
        {GetTypeDescription<Vector2>(), "Vector2", 8, kValue, {"x@0", "y@4"}},
        {GetTypeDescription<Vector3>(), "Vector3", 12, kValue, {"x@0", "y@4", "z@8"}},
        {GetTypeDescription<Quaternion>(), "Quaternion", 16, kValue, {"x@0", "y@4", "z@8", "w@12"}},
        {GetTypeDescription<Color>(), "Color", 16, kValue, {"r@0", "g@4", "b@8", "a@12"}},
        {GetTypeDescription<Rect>(), "Rect", 16, kTypeNoSizeBlock, {"left@0", "right@8", "top@4", "bottom@12"}},
        {GetTypeDescription<Polar>(), "Polar", 12, 0, {"mR@0", "mTheta@4", "mPhi@8"}},
        {GetTypeDescription<Flags>(), "Flags", 4, kTypeNoSizeBlock, {"mFlags@0"}},
        {GetTypeDescription<StringFilter>(), "StringFilter", int32_t(sizeof(StringFilter)), 0, {"mFilterStrings@0"}},
        {GetTypeDescription<Transform>(), "Transform", 28, 0, {"mRot@0", "mTrans@16"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.description->GetTypeName(), c.name);
        EXPECT_EQ(c.description->mSize, c.size) << c.name;
        // Only these three flags are compared; others may be set without failing the test.
        EXPECT_EQ(c.description->mFlags & (kTypeNotSerialized | kTypeNoSizeBlock | kTypeIntrinsic), c.flags) << c.name;
        EXPECT_EQ(MemberNames(c.description), c.members) << c.name;
    }
    EXPECT_EQ(GetTypeDescription<StringFilter>()->mpFirstMember->GetMemberTypeDescription(),
              GetTypeDescription<Set<String>>());
    for (TypeDescription* d :
         {GetTypeDescription<Vector3>(), GetTypeDescription<Quaternion>(), GetTypeDescription<Transform>()})
        EXPECT_NE(d->GetOperation(eMetaOpInterpolate), nullptr) << d->mpName;
}

TEST_F(ValueTypeReflectionTest, NewAndConstructGiveTheDefaultValues) {
    auto* q = static_cast<Quaternion*>(GetTypeDescription<Quaternion>()->New());
    EXPECT_EQ(*q, (Quaternion{0, 0, 0, 1}));
    GetTypeDescription<Quaternion>()->Delete(q);
    // Filled with 0.5 first, so Construct has to overwrite all four channels to reach the default,
    // which is black with alpha 1.
    Color c{0.5f, 0.5f, 0.5f, 0.5f};
    GetTypeDescription<Color>()->Construct(&c);
    EXPECT_EQ(c, (Color{0, 0, 0, 1}));
    Rect r{1, 2, 3, 4};
    Rect copy;
    // The destination comes first and the source second.
    GetTypeDescription<Rect>()->CopyConstruct(&copy, &r);
    EXPECT_EQ(copy, r);
}

TEST_F(ValueTypeReflectionTest, Equivalence) {
    // Each pair of checks brackets a tolerance that differs by type: between 0.00005 and 0.0002
    // for Vector3, between 0.0009 and 0.0011 for Vector2, and around a millionth for Polar.
    EXPECT_TRUE(Equivalent(Vector3{0, 0, 0}, Vector3{0.00005f, 0, 0}));
    EXPECT_FALSE(Equivalent(Vector3{0, 0, 0}, Vector3{0.0002f, 0, 0}));
    EXPECT_TRUE(Equivalent(Vector2{0, 0}, Vector2{0.0009f, 0}));
    EXPECT_FALSE(Equivalent(Vector2{0, 0}, Vector2{0.0011f, 0}));
    EXPECT_TRUE(Equivalent(Polar{1, 2, 3}, Polar{1, 2.0000005f, 3}));
    EXPECT_FALSE(Equivalent(Polar{1, 2, 3}, Polar{1, 2, 3.000002f}));
    // These two quaternions stand for the same rotation, yet they are not equivalent: the
    // components are compared, not the rotations.
    EXPECT_FALSE(Equivalent(Quaternion{0, 0, 0, 1}, Quaternion{0, 0, 0, -1}));
    // Negative zero equals zero and NaN differs even from itself, as in float comparison.
    // Comparing the raw bytes would reverse both results.
    EXPECT_TRUE(Equivalent(Quaternion{0, 0, 0, 1}, Quaternion{-0.0f, 0, 0, 1}));
    EXPECT_FALSE(Equivalent(Quaternion{NAN, 0, 0, 1}, Quaternion{NAN, 0, 0, 1}));
    EXPECT_TRUE(Equivalent(Color{1, 0, 0, 1}, Color{1, 0, 0, 1}));
    EXPECT_FALSE(Equivalent(Color{1, 0, 0, 1}, Color{1, 0, 0, 0.999f}));
}

TEST_F(ValueTypeReflectionTest, FromTextNeverRejects) {
    struct Case {
        const char* text;
        Vector3 expected;
    };
    // The last number given fills the components left over, so "5" gives 5,5,5 and "1,2" gives
    // 1,2,2. A field that is present but empty or not a number reads as 0, as the middle one in
    // "-1.5,,7" does.
    const Case cases[] = {
        {"1,2,3", {1, 2, 3}}, {" 1 , 2 , 3 ", {1, 2, 3}}, {"5", {5, 5, 5}},           {"1,2", {1, 2, 2}},
        {"", {0, 0, 0}},      {"a,b,c", {0, 0, 0}},       {"-1.5,,7", {-1.5f, 0, 7}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FromText<Vector3>(c.text), c.expected) << c.text;
    // The missing alpha comes out as 0, not as the 1 that a default Color holds.
    EXPECT_EQ(FromText<Color>("1,0,0"), (Color{1, 0, 0, 0}));
    EXPECT_EQ(FromText<Quaternion>("0,0,0,1"), (Quaternion{0, 0, 0, 1}));
    EXPECT_EQ(FromText<Polar>("2,0.5"), (Polar{2, 0.5f, 0.5f}));
    // 1e300 fits a double but not a float, so it turns into infinity with its sign kept, while the
    // largest float is still read exactly.
    Vector3 huge = FromText<Vector3>("1e300,-1e300,3.4028235e38");
    EXPECT_EQ(huge.x, INFINITY);
    EXPECT_EQ(huge.y, -INFINITY);
    EXPECT_EQ(huge.z, FLT_MAX);
    EXPECT_TRUE(std::isnan(FromText<Vector3>("nan").x));
}

TEST_F(ValueTypeReflectionTest, ToTextUsesSixDecimals) {
    EXPECT_EQ(ToText(Vector3{1, 0.5f, -2}), "1.000000,0.500000,-2.000000");
    EXPECT_EQ(ToText(Quaternion{0, 0, 0, 1}), "0.000000,0.000000,0.000000,1.000000");
    EXPECT_EQ(ToText(Color{1, 0.25f, 0, 1}), "1.000000,0.250000,0.000000,1.000000");
    EXPECT_EQ(ToText(Polar{3, 0, -1}), "3.000000,0.000000,-1.000000");
    // The largest floats print whole.
    std::string big = ToText(Quaternion{-FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX});
    // FLT_MAX has 39 digits before the point, so with the point and six decimals it takes 46
    // characters. Four of them, two signs and three commas make 189.
    EXPECT_EQ(big.size(), 4 * 46u + 2 + 3); // two signs, three commas
    EXPECT_EQ(FromText<Quaternion>(big.c_str()), (Quaternion{-FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX}));
}

TEST_F(ValueTypeReflectionTest, RawFloatSerialisersAddNoVersionRecord) {
    // Starts at -1 so that the 0 expected below must have come from Write.
    int32_t versions = -1;
    Vector3 v{1, -2, 0.5f};
    Bytes bytes = Write(v, versions);
    EXPECT_EQ(versions, 0);
    // Eight bytes come before the value when no version is recorded, then three floats of four
    // bytes each.
    EXPECT_EQ(bytes.size(), 8u + 12u);
    EXPECT_EQ(Tail(bytes, 12), LittleEndianFloats({1, -2, 0.5f}));
    EXPECT_EQ(ReadBack<Vector3>(bytes), v);

    Quaternion q{0.5f, 0.5f, -0.5f, 0.5f};
    bytes = Write(q, versions);
    EXPECT_EQ(versions, 0);
    EXPECT_EQ(Tail(bytes, 16), LittleEndianFloats({0.5f, 0.5f, -0.5f, 0.5f}));
    EXPECT_EQ(ReadBack<Quaternion>(bytes), q);

    // Colours go member by member through the default serialiser, which records the type.
    Color c{0.1f, 0.2f, 0.3f, 0.4f};
    bytes = Write(c, versions);
    EXPECT_EQ(versions, 1);
    EXPECT_EQ(Tail(bytes, 16), LittleEndianFloats({0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(ReadBack<Color>(bytes), c);
}

// The floats of a value cut anywhere in its bytes, read back: the bytes before the cut and zeros
// after it, with the stream marked.
template <class T>
std::vector<float> ReadCutValue(Bytes bytes) {
    FileInterface_MemBuffer file;
    file.Init(bytes.data(), int32_t(bytes.size()), 0, false);
    MetaStream stream;
    EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeRead));
    T value;
    memset(static_cast<void*>(&value), 0x7F, sizeof(value)); // a byte left unread would show
    PerformMetaOperation(&value, GetTypeDescription<T>(), nullptr, eMetaOpSerialize, &stream);
    // The error mark is required for every cut, including one that loses only the last byte.
    EXPECT_TRUE(stream.HasError());
    std::vector<float> floats(sizeof(T) / 4);
    memcpy(floats.data(), &value, sizeof(T));
    return floats;
}

TEST_F(ValueTypeReflectionTest, RawFloatSerialisersReadZerosPastACut) {
    int32_t versions = 0;
    Vector3 v{1.5f, -2.25f, 3.0f};
    Quaternion q{0.5f, -0.5f, 0.25f, 0.75f};
    // The function pointer lets one loop run both types, although ReadCutValue is a separate
    // instance for each.
    const struct {
        const char* name;
        Bytes whole;
        size_t valueBytes;
        std::vector<float> (*read)(Bytes);
    } cases[] = {
        {"Vector3", Write(v, versions), sizeof(Vector3), &ReadCutValue<Vector3>},
        {"Quaternion", Write(q, versions), sizeof(Quaternion), &ReadCutValue<Quaternion>},
    };
    for (const auto& c : cases) {
        // Everything before the value stays whole, so the cuts fall only inside the value's own
        // bytes.
        const size_t header = c.whole.size() - c.valueBytes;
        // Stops one short of the full size, so at least one byte is missing each time: 12 cuts for
        // Vector3 and 16 for Quaternion.
        for (size_t kept = 0; kept < c.valueBytes; ++kept) {
            Bytes expected(c.whole.begin() + long(header), c.whole.end());
            // With 7 bytes of the Vector3 kept, x is whole and y, whose bytes are 00 00 10 C0,
            // loses its top byte and reads as the bits 0x00100000, while z is 0. A cut float loses
            // its high bytes first, so none of these can become NaN and spoil the comparison.
            std::fill(expected.begin() + long(kept), expected.end(), uint8_t(0));
            std::vector<float> wanted(c.valueBytes / 4);
            memcpy(wanted.data(), expected.data(), c.valueBytes);
            EXPECT_EQ(c.read(Bytes(c.whole.begin(), c.whole.begin() + long(header + kept))), wanted)
                << c.name << " cut after " << kept << " bytes";
        }
    }
}

TEST_F(ValueTypeReflectionTest, RectWritesLeftRightTopBottom) {
    Rect r;
    // Four different values, so that two swapped fields would show in the bytes.
    r.left = 1;
    r.top = 2;
    r.right = 3;
    r.bottom = 4;
    int32_t versions = 0;
    Bytes bytes = Write(r, versions);
    // The stream follows the order of the members, not of memory: left 1, right 3, top 2, bottom
    // 4, each as a four-byte integer with its low byte first.
    EXPECT_EQ(Tail(bytes, 16), (Bytes{1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0}));
    EXPECT_EQ(ReadBack<Rect>(bytes), r);
}

TEST_F(ValueTypeReflectionTest, FlagsConvertOnlyFromInt) {
    Flags flags;
    int32_t five = 5;
    // The source travels as a pointer together with its description, which is how the operation
    // can tell an int from a float.
    MetaConvertFromData fromInt{&five, GetTypeDescription<int>()};
    EXPECT_EQ(PerformMetaOperation(&flags, GetTypeDescription<Flags>(), nullptr, eMetaOpConvertFrom, &fromInt),
              eOpDone);
    EXPECT_EQ(flags.mFlags, 5);
    float f = 9.0f;
    MetaConvertFromData fromFloat{&f, GetTypeDescription<float>()};
    EXPECT_EQ(PerformMetaOperation(&flags, GetTypeDescription<Flags>(), nullptr, eMetaOpConvertFrom, &fromFloat),
              eOpFailed);
    // A refused conversion must leave the earlier value in place.
    EXPECT_EQ(flags.mFlags, 5);
    EXPECT_EQ(PerformMetaOperation(&flags, GetTypeDescription<Flags>(), nullptr, eMetaOpReserved4, nullptr), eOpDone);
}

TEST_F(ValueTypeReflectionTest, StringFilterRoundTrips) {
    StringFilter filter;
    filter.mFilterStrings.insert("alpha");
    filter.mFilterStrings.insert("beta");
    int32_t versions = 0;
    StringFilter back = ReadBack<StringFilter>(Write(filter, versions));
    EXPECT_EQ(back.mFilterStrings, filter.mFilterStrings);
    // Looks up a name through the filter that was read back, beyond comparing the two sets.
    EXPECT_TRUE(back.Contains("beta"));
}

} // namespace
