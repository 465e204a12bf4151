// The hand-written operations of the scalar types, String and DebugString. These decide the bytes of
// every file at its leaves and the text of every property value.
#include "meta/MetaOperations_Intrinsic.h"

#include "core/CRC32.h"
#include "core/DebugString.h"
#include "core/Quaternion.h"
#include "core/String.h"
#include "core/Transform.h"
#include "core/Vector3.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

namespace {

// "%f" of -DBL_MAX is 317 characters with its terminator.
constexpr size_t kTextBufferSize = 352;

// What userData points to is fixed by the operation id and not checked: a stream for serialising,
// a String for the text operations, a data struct for checksum, comparison, interpolation and the
// like. A function must therefore be installed under the id whose data it casts to.
MetaStream& StreamOf(void* userData) { return *static_cast<MetaStream*>(userData); }

// The text is built in a local buffer and then replaces what the String in userData held. The
// attribute lets the compiler check the arguments against the format; its numbers are parameter
// positions counted from one, so they have to move if a parameter is added in front.
__attribute__((format(printf, 2, 3))) int32_t SetText(void* userData, const char* format, ...) {
    char text[kTextBufferSize];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    *static_cast<String*>(userData) = text;
    return eOpDone;
}

const char* TextOf(void* userData) { return static_cast<const String*>(userData)->c_str(); }

// double to float with IEEE overflow to infinity made explicit (the plain conversion is undefined
// outside float's range).
float NarrowToFloat(double value) {
    // 3.5e38 lies above FLT_MAX and becomes infinity. NaN fails both tests and reaches the plain
    // conversion, which keeps it a NaN.
    if (value > double(FLT_MAX))
        return HUGE_VALF;
    if (value < -double(FLT_MAX))
        return -HUGE_VALF;
    return float(value);
}

// A float truncated into [low, high]; NaN gives 0.
template <class I>
I TruncateClamped(float value) {
    // Only NaN differs from itself.
    if (!(value == value))
        return 0;
    // The test has to be >=, because the largest int32_t, 2147483647, rounds up to 2147483648 as a
    // float, which no longer fits. The largest float that still reaches the cast is 2147483520.
    if (value >= float(std::numeric_limits<I>::max()))
        return std::numeric_limits<I>::max();
    if (value <= float(std::numeric_limits<I>::min()))
        return std::numeric_limits<I>::min();
    return I(value);
}

// ---- Serialise (20) ----

template <class T>
int32_t SerializeScalar(void* object, TypeDescription*, MemberDescription*, void* userData) {
    // One call serves reading and writing. The sizeof(T) bytes of the object are the stored form,
    // so changing the width of a type changes the file layout.
    StreamOf(userData).SerializeBytes(object, sizeof(T));
    return eOpDone;
}

// One byte 0x31 / 0x30; an older form stored four bytes, true when any is non-zero.
int32_t SerializeBool(void* object, TypeDescription*, MemberDescription*, void* userData) {
    MetaStream& stream = StreamOf(userData);
    bool& value = *static_cast<bool*>(object);
    if (stream.IsWriting()) {
        uint8_t byte = value ? 0x31 : 0x30;
        stream.WriteBytes(&byte, 1);
        return eOpDone;
    }
    // The first byte decides the form: 0x30 or 0x31 ends the read after one byte, anything else is
    // taken as the first of four. So 01 00 00 00 gives true, 00 00 00 00 gives false, and both use
    // up four bytes of the stream.
    uint8_t bytes[4] = {};
    stream.ReadBytes(bytes, 1);
    if (bytes[0] == 0x30 || bytes[0] == 0x31) {
        value = bytes[0] == 0x31;
        return eOpDone;
    }
    stream.ReadBytes(bytes + 1, 3);
    value = (bytes[0] | bytes[1] | bytes[2] | bytes[3]) != 0;
    return eOpDone;
}

int32_t SerializeText(void* object, TypeDescription*, MemberDescription*, void* userData) {
    StreamOf(userData).SerializeString(*static_cast<String*>(object));
    return eOpDone;
}

// ---- To text (23) and from text (10) ----

template <class T>
T& ValueOf(void* object) {
    // An unchecked cast: T must be the type the operation is installed for, or one of the same
    // size and layout, as signed char is for char in the comparison and arithmetic tables.
    return *static_cast<T*>(object);
}

int32_t BoolToText(void* o, TypeDescription*, MemberDescription*, void* u) {
    return SetText(u, "%s", ValueOf<bool>(o) ? "True" : "False");
}
int32_t IntToText(void* o, TypeDescription*, MemberDescription*, void* u) {
    return SetText(u, "%d", ValueOf<int32_t>(o));
}
int32_t UIntToText(void* o, TypeDescription*, MemberDescription*, void* u) {
    // Printed as signed, so 4294967295 comes out as -1. UIntFromText turns -1 back into the same
    // 32 bits.
    return SetText(u, "%d", int32_t(ValueOf<uint32_t>(o)));
}
int32_t UCharToText(void* o, TypeDescription*, MemberDescription*, void* u) {
    return SetText(u, "%d", ValueOf<uint8_t>(o));
}
int32_t UShortToText(void* o, TypeDescription*, MemberDescription*, void* u) {
    return SetText(u, "%d", ValueOf<uint16_t>(o));
}
int32_t LongToText(void* o, TypeDescription*, MemberDescription*, void* u) {
    return SetText(u, "%ld", ValueOf<long>(o));
}
int32_t ULongToText(void* o, TypeDescription*, MemberDescription*, void* u) {
    // Signed here too: the largest value prints as -1, and strtoul in ULongFromText accepts the
    // minus sign and arrives at the largest value again.
    return SetText(u, "%ld", long(ValueOf<unsigned long>(o)));
}
int32_t LongLongToText(void* o, TypeDescription*, MemberDescription*, void* u) {
    return SetText(u, "%lld", ValueOf<long long>(o));
}
int32_t ULongLongToText(void* o, TypeDescription*, MemberDescription*, void* u) {
    return SetText(u, "%llu", ValueOf<unsigned long long>(o));
}
int32_t FloatToText(void* o, TypeDescription*, MemberDescription*, void* u) {
    // Six digits follow the point, so 0.1 gives 0.100000 while 0.0000001 gives 0.000000; the text
    // form does not keep very small values.
    return SetText(u, "%f", double(ValueOf<float>(o)));
}
int32_t StringToText(void* o, TypeDescription*, MemberDescription*, void* u) {
    *static_cast<String*>(u) = ValueOf<String>(o);
    return eOpDone;
}
int32_t DebugStringToText(void* o, TypeDescription*, MemberDescription*, void* u) {
    const DebugString& text = ValueOf<DebugString>(o);
    // Pointer and length are passed together, so the copy does not depend on a terminator.
    static_cast<String*>(u)->assign(text.data(), text.size());
    return eOpDone;
}

int32_t BoolFromText(void* o, TypeDescription*, MemberDescription*, void* u) {
    // These spellings must match exactly. Anything else, such as "yes", "tRUE" or an empty text,
    // gives false, and the answer is eOpDone all the same.
    static const char* const kTrue[] = {"true", "1", "True", "TRUE", "t", "T"};
    const char* text = TextOf(u);
    bool value = false;
    for (const char* word : kTrue)
        value = value || strcmp(text, word) == 0;
    ValueOf<bool>(o) = value;
    return eOpDone;
}
// atoi's reading, with the wrap into 32 bits spelled out.
int32_t IntFromText(void* o, TypeDescription*, MemberDescription*, void* u) {
    // Where long has 64 bits, 4294967295 is read whole and wraps to -1. Text that does not begin
    // with a number gives 0 and still counts as done.
    ValueOf<int32_t>(o) = int32_t(uint32_t(strtol(TextOf(u), nullptr, 10)));
    return eOpDone;
}
int32_t UIntFromText(void* o, TypeDescription*, MemberDescription*, void* u) {
    // Where long has 64 bits, both -1 and 4294967295 end up as 4294967295, so signed and unsigned
    // spellings are understood.
    ValueOf<uint32_t>(o) = uint32_t(strtol(TextOf(u), nullptr, 10));
    return eOpDone;
}
int32_t FloatFromText(void* o, TypeDescription*, MemberDescription*, void* u) {
    // atof works in double, so 1e39 arrives as a finite number and only NarrowToFloat makes it
    // infinity.
    ValueOf<float>(o) = NarrowToFloat(atof(TextOf(u)));
    return eOpDone;
}
int32_t ULongFromText(void* o, TypeDescription*, MemberDescription*, void* u) {
    // A number too large for the type stops at the largest value, as strtoul defines it; it does
    // not wrap as in IntFromText.
    ValueOf<unsigned long>(o) = strtoul(TextOf(u), nullptr, 10);
    return eOpDone;
}
int32_t LongLongFromText(void* o, TypeDescription*, MemberDescription*, void* u) {
    ValueOf<long long>(o) = strtoll(TextOf(u), nullptr, 10);
    return eOpDone;
}
int32_t ULongLongFromText(void* o, TypeDescription*, MemberDescription*, void* u) {
    ValueOf<unsigned long long>(o) = strtoull(TextOf(u), nullptr, 10);
    return eOpDone;
}
int32_t StringFromText(void* o, TypeDescription*, MemberDescription*, void* u) {
    ValueOf<String>(o) = *static_cast<const String*>(u);
    return eOpDone;
}
int32_t DebugStringFromText(void* o, TypeDescription*, MemberDescription*, void* u) {
    const String& text = *static_cast<const String*>(u);
    ValueOf<DebugString>(o).assign(text.data(), text.size());
    return eOpDone;
}

// ---- State checksum (15) and equivalence (9) ----

template <class T>
int32_t ChecksumBytes(void* o, TypeDescription*, MemberDescription*, void* u) {
    auto* data = static_cast<MetaStateChecksumData*>(u);
    // The previous checksum is the seed of the next, so the operations must run in the same order
    // to give the same result. The raw bytes go in, which makes 0.0 and -0.0 different states.
    data->mCrc = CRC32(data->mCrc, o, sizeof(T));
    return eOpDone;
}
int32_t ChecksumText(void* o, TypeDescription*, MemberDescription*, void* u) {
    auto* data = static_cast<MetaStateChecksumData*>(u);
    const String& text = ValueOf<String>(o);
    // Only the characters go in, neither length nor terminator; an empty text has no bytes to
    // contribute.
    data->mCrc = CRC32(data->mCrc, text.data(), text.size());
    return eOpDone;
}

template <class T>
int32_t EqualBytes(void* o, TypeDescription*, MemberDescription*, void* u) {
    auto* data = static_cast<MetaEquivalenceData*>(u);
    // Bits are compared, not numbers: 0.0 and -0.0 are unequal, while two NaNs with the same bits
    // are equal, the reverse of what Compare reports. Without another value the flag becomes
    // false. Unlike DefaultEquivalence this answers eOpDone, but the result is in the flag in both
    // cases.
    data->mbEqual = data->mpOther && memcmp(o, data->mpOther, std::is_same_v<T, bool> ? 1 : sizeof(T)) == 0;
    return eOpDone;
}
int32_t EqualText(void* o, TypeDescription*, MemberDescription*, void* u) {
    auto* data = static_cast<MetaEquivalenceData*>(u);
    // Comparing through views takes the lengths into account, so a text never equals a longer one
    // that begins with it.
    data->mbEqual = data->mpOther && std::string_view(ValueOf<String>(o)) ==
                                         std::string_view(*static_cast<const String*>(data->mpOther));
    return eOpDone;
}

// ---- Comparison (41) and arithmetic (42) ----

template <class T>
int32_t Compare(void* o, TypeDescription*, MemberDescription*, void* u) {
    auto* data = static_cast<MetaComparisonData*>(u);
    // The three flags keep their old contents here, so the answer has to be checked before they
    // are read.
    if (!data->mpOther)
        return eOpFailed;
    T a = ValueOf<T>(o);
    T b = *static_cast<const T*>(data->mpOther);
    // If either value is NaN all three flags are false, so "not less and not greater" does not
    // imply equal.
    data->mbEqual = a == b;
    data->mbGreater = a > b;
    data->mbLess = a < b;
    return eOpDone;
}

// Integers wrap in their own width.
template <class T>
T AddOrSubtract(T a, T b, bool subtract) {
    // The sum is formed unsigned because signed overflow is undefined: for int, 2147483647 + 1
    // gives -2147483648. Types narrower than int are promoted for the sum, and the outer U cuts it
    // back to their width, so for signed char 127 + 1 gives -128.
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        return T(subtract ? U(U(a) - U(b)) : U(U(a) + U(b)));
    } else {
        return subtract ? a - b : a + b;
    }
}

template <class T>
int32_t Arithmetic(void* o, TypeDescription*, MemberDescription*, void* u) {
    auto* data = static_cast<MetaArithmeticData*>(u);
    bool known = data->mOperation == eArithmeticAdd || data->mOperation == eArithmeticSubtract;
    // An unknown operation or a missing pointer leaves the result unwritten and still answers
    // eOpDone. Otherwise both operands are taken by value before the result is stored, so mpResult
    // may point at either of them.
    if (!known || !data->mpOperand || !data->mpResult)
        return eOpDone;
    *static_cast<T*>(data->mpResult) =
        AddOrSubtract(ValueOf<T>(o), *static_cast<const T*>(data->mpOperand), data->mOperation == eArithmeticSubtract);
    return eOpDone;
}

// ---- Interpolation (12) ----

template <class T>
const T& OtherOf(void* userData) {
    // Dereferences without a test; the interpolations ask HasOther first.
    return *static_cast<const T*>(static_cast<MetaInterpolateData*>(userData)->mpOther);
}
float FractionOf(void* userData) { return static_cast<MetaInterpolateData*>(userData)->mFraction; }
bool HasOther(void* userData) { return static_cast<MetaInterpolateData*>(userData)->mpOther != nullptr; }

// Takes the other value from the half-way point on.
template <class T>
int32_t InterpolateStep(void* o, TypeDescription*, MemberDescription*, void* u) {
    // The object is both start value and result, here and in the other interpolations. A caller
    // that blends repeatedly from the same start has to restore it before each call.
    if (HasOther(u) && FractionOf(u) >= 0.5f)
        ValueOf<T>(o) = OtherOf<T>(u);
    return eOpDone;
}

// a + trunc(fraction * (b - a)): the difference wraps in 32 bits, the product is single precision.
int32_t InterpolateInt(void* o, TypeDescription*, MemberDescription*, void* u) {
    if (!HasOther(u))
        return eOpDone;
    int32_t& a = ValueOf<int32_t>(o);
    // From 10 to 20 at 0.25 the difference is 10, the step 2.5 is cut to 2 and the result is 12.
    // Downwards, from 20 to 10, the step is -2 and the result 18: cutting goes towards the start
    // value in both directions.
    int32_t difference = int32_t(uint32_t(OtherOf<int32_t>(u)) - uint32_t(a));
    // Differences beyond 2^24 are rounded on the way to float: with 16777217 and fraction 1 the
    // step is 16777216, one short of the other value.
    int32_t step = TruncateClamped<int32_t>(FractionOf(u) * float(difference));
    // The wrapping addition undoes a wrapped difference. From -2000000000 to 2000000000 the
    // difference wraps to -294967296, and at fraction 1 adding it wraps back to 2000000000.
    a = int32_t(uint32_t(a) + uint32_t(step));
    return eOpDone;
}

// The same with a 64-bit difference.
int32_t InterpolateULong(void* o, TypeDescription*, MemberDescription*, void* u) {
    if (!HasOther(u))
        return eOpDone;
    unsigned long& a = ValueOf<unsigned long>(o);
    // Read as signed, the difference lets an unsigned value fall: from 10 to 4 at 0.5 it is -6,
    // the step is -3 and the result 7.
    int64_t difference = int64_t(uint64_t(OtherOf<unsigned long>(u)) - uint64_t(a));
    int64_t step = TruncateClamped<int64_t>(FractionOf(u) * float(difference));
    a = (unsigned long)(uint64_t(a) + uint64_t(step));
    return eOpDone;
}

int32_t InterpolateFloat(void* o, TypeDescription*, MemberDescription*, void* u) {
    if (!HasOther(u))
        return eOpDone;
    float& a = ValueOf<float>(o);
    // The product and the sum are rounded once, together. The fraction is not limited to 0 to 1,
    // so 1.5 between 2 and 4 gives 5.
    a = fmaf(OtherOf<float>(u) - a, FractionOf(u), a);
    return eOpDone;
}

// ---- Convert from (6) ----

const Symbol kFlagsSymbol("Flags");

int32_t IntConvertFrom(void* o, TypeDescription*, MemberDescription*, void* u) {
    auto* data = static_cast<MetaConvertFromData*>(u);
    TypeDescription* source = data->mpSourceDescription;
    if (!data->mpSource || !source)
        return eOpFailed;
    // The four bytes are copied as they are, so unsigned 4294967295 becomes -1. Flags is
    // recognised by its name symbol, not by its description's address, and its first four bytes
    // are taken as the value.
    if (source == GetTypeDescription<unsigned int>() || source->mNameSymbol == kFlagsSymbol) {
        memcpy(o, data->mpSource, 4);
        return eOpDone;
    }
    if (source == GetTypeDescription<bool>()) {
        // Read as a bool and widened, since copying four bytes would run past a one-byte source.
        ValueOf<int32_t>(o) = *static_cast<const bool*>(data->mpSource) ? 1 : 0;
        return eOpDone;
    }
    return eOpFailed;
}

int32_t UIntConvertFrom(void* o, TypeDescription*, MemberDescription*, void* u) {
    auto* data = static_cast<MetaConvertFromData*>(u);
    // int is the only source accepted, and its bits are kept: -1 becomes 4294967295. Any other
    // source leaves the target unchanged.
    if (!data->mpSource || data->mpSourceDescription != GetTypeDescription<int>())
        return eOpFailed;
    memcpy(o, data->mpSource, 4);
    return eOpDone;
}

// Refuses every source and leaves the target as it was.
int32_t StringConvertFrom(void*, TypeDescription*, MemberDescription*, void*) { return eOpFailed; }

// ---- Installation ----

bool HasOperation(const TypeDescription* description, int32_t id) {
    for (const OperationNode* node = description->mpFirstOperation; node; node = node->mpNext) {
        if (node->mId == id)
            return true;
    }
    return false;
}

// One static node per (type, id). A node already linked is left alone, so that running the
// installers twice never cuts the list; after a registry shutdown the node is linked afresh.
template <class T, int32_t Id>
void Install(MetaOperation function) {
    // The node itself becomes a link of the description's list, so it has to live as long as the
    // list does; a static needs no allocation and no owner.
    static OperationNode sNode;
    TypeDescription* description = GetTypeDescription<T>();
    // The id alone is compared, so an operation that came from elsewhere under the same id also
    // stays and this function is not installed.
    if (HasOperation(description, Id))
        return;
    sNode.mId = Id;
    sNode.mpFunction = function;
    sNode.mpNext = nullptr;
    description->InstallOperation(&sNode);
}

template <class T>
TypeDescription* GetPlatformScalarDescription(const char* name) {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    sDescription.mFlags |= kTypeNoSizeBlock | kTypeIntrinsic;
    sDescription.Initialize(name);
    sDescription.mSize = int32_t(sizeof(T));
    sDescription.mpFunctions = &kTypeFunctionTable<T>;
    // The installers ask for this very description again. Initialize has run by then, so the early
    // return above answers them; size and function table are set before that for the same reason.
    InstallIntrinsicOperations();
    return &sDescription;
}

// long and unsigned long get no entry: their width differs between platforms, and SerializeScalar
// would carry it into the file.
void InstallSerialize() {
    Install<float, eMetaOpSerialize>(&SerializeScalar<float>);
    Install<double, eMetaOpSerialize>(&SerializeScalar<double>);
    Install<bool, eMetaOpSerialize>(&SerializeBool);
    Install<char, eMetaOpSerialize>(&SerializeScalar<char>);
    Install<short, eMetaOpSerialize>(&SerializeScalar<short>);
    Install<int, eMetaOpSerialize>(&SerializeScalar<int>);
    Install<unsigned char, eMetaOpSerialize>(&SerializeScalar<unsigned char>);
    Install<unsigned short, eMetaOpSerialize>(&SerializeScalar<unsigned short>);
    Install<unsigned int, eMetaOpSerialize>(&SerializeScalar<unsigned int>);
    Install<String, eMetaOpSerialize>(&SerializeText);
    Install<unsigned long long, eMetaOpSerialize>(&SerializeScalar<unsigned long long>);
    Install<long long, eMetaOpSerialize>(&SerializeScalar<long long>);
}

void InstallText() {
    Install<String, eMetaOpToString>(&StringToText);
    Install<DebugString, eMetaOpToString>(&DebugStringToText);
    Install<bool, eMetaOpToString>(&BoolToText);
    Install<int, eMetaOpToString>(&IntToText);
    Install<float, eMetaOpToString>(&FloatToText);
    Install<unsigned long, eMetaOpToString>(&ULongToText);
    Install<unsigned int, eMetaOpToString>(&UIntToText);
    Install<long, eMetaOpToString>(&LongToText);
    Install<unsigned char, eMetaOpToString>(&UCharToText);
    Install<unsigned short, eMetaOpToString>(&UShortToText);
    Install<unsigned long long, eMetaOpToString>(&ULongLongToText);
    Install<long long, eMetaOpToString>(&LongLongToText);

    // Reading covers fewer types than writing: long, unsigned char and unsigned short have a text
    // form above but no reader here.
    Install<String, eMetaOpFromString>(&StringFromText);
    Install<DebugString, eMetaOpFromString>(&DebugStringFromText);
    Install<bool, eMetaOpFromString>(&BoolFromText);
    Install<int, eMetaOpFromString>(&IntFromText);
    Install<unsigned int, eMetaOpFromString>(&UIntFromText);
    Install<float, eMetaOpFromString>(&FloatFromText);
    Install<unsigned long, eMetaOpFromString>(&ULongFromText);
    Install<unsigned long long, eMetaOpFromString>(&ULongLongFromText);
    Install<long long, eMetaOpFromString>(&LongLongFromText);
}

void InstallChecksumAndEquivalence() {
    Install<int, eMetaOpReserved14>(&MetaOperation_AnswerDone);
    Install<float, eMetaOpReserved14>(&MetaOperation_AnswerDone);
    Install<bool, eMetaOpReserved14>(&MetaOperation_AnswerDone);

    Install<bool, eMetaOpStateChecksum>(&ChecksumBytes<bool>);
    Install<char, eMetaOpStateChecksum>(&ChecksumBytes<char>);
    Install<unsigned char, eMetaOpStateChecksum>(&ChecksumBytes<unsigned char>);
    Install<short, eMetaOpStateChecksum>(&ChecksumBytes<short>);
    Install<unsigned short, eMetaOpStateChecksum>(&ChecksumBytes<unsigned short>);
    Install<int, eMetaOpStateChecksum>(&ChecksumBytes<int>);
    Install<unsigned int, eMetaOpStateChecksum>(&ChecksumBytes<unsigned int>);
    Install<unsigned long long, eMetaOpStateChecksum>(&ChecksumBytes<unsigned long long>);
    Install<float, eMetaOpStateChecksum>(&ChecksumBytes<float>);
    Install<double, eMetaOpStateChecksum>(&ChecksumBytes<double>);
    Install<String, eMetaOpStateChecksum>(&ChecksumText);
    Install<long long, eMetaOpStateChecksum>(&ChecksumBytes<long long>);

    Install<bool, eMetaOpEquivalence>(&EqualBytes<bool>);
    Install<char, eMetaOpEquivalence>(&EqualBytes<char>);
    Install<unsigned char, eMetaOpEquivalence>(&EqualBytes<unsigned char>);
    Install<short, eMetaOpEquivalence>(&EqualBytes<short>);
    Install<unsigned short, eMetaOpEquivalence>(&EqualBytes<unsigned short>);
    Install<int, eMetaOpEquivalence>(&EqualBytes<int>);
    Install<unsigned int, eMetaOpEquivalence>(&EqualBytes<unsigned int>);
    Install<float, eMetaOpEquivalence>(&EqualBytes<float>);
    Install<double, eMetaOpEquivalence>(&EqualBytes<double>);
    Install<String, eMetaOpEquivalence>(&EqualText);
    Install<long long, eMetaOpEquivalence>(&EqualBytes<long long>);
}

void InstallInterpolateAndConvert() {
    Install<String, eMetaOpInterpolate>(&InterpolateStep<String>);
    Install<bool, eMetaOpInterpolate>(&InterpolateStep<bool>);
    Install<int, eMetaOpInterpolate>(&InterpolateInt);
    Install<float, eMetaOpInterpolate>(&InterpolateFloat);
    Install<unsigned long, eMetaOpInterpolate>(&InterpolateULong);

    Install<unsigned int, eMetaOpConvertFrom>(&UIntConvertFrom);
    Install<int, eMetaOpConvertFrom>(&IntConvertFrom);
    Install<String, eMetaOpConvertFrom>(&StringConvertFrom);
}

void InstallComparisonAndArithmetic() {
    // char is handled as signed char, which fixes its sign on platforms where plain char is
    // unsigned: the byte 0x80 counts as -128 and sorts below 0.
    Install<char, eMetaOpComparison>(&Compare<signed char>);
    Install<unsigned char, eMetaOpComparison>(&Compare<unsigned char>);
    Install<short, eMetaOpComparison>(&Compare<short>);
    Install<unsigned short, eMetaOpComparison>(&Compare<unsigned short>);
    Install<int, eMetaOpComparison>(&Compare<int>);
    Install<unsigned int, eMetaOpComparison>(&Compare<unsigned int>);
    Install<float, eMetaOpComparison>(&Compare<float>);
    Install<double, eMetaOpComparison>(&Compare<double>);

    Install<char, eMetaOpArithmetic>(&Arithmetic<signed char>);
    Install<unsigned char, eMetaOpArithmetic>(&Arithmetic<unsigned char>);
    Install<short, eMetaOpArithmetic>(&Arithmetic<short>);
    Install<unsigned short, eMetaOpArithmetic>(&Arithmetic<unsigned short>);
    Install<int, eMetaOpArithmetic>(&Arithmetic<int>);
    Install<unsigned int, eMetaOpArithmetic>(&Arithmetic<unsigned int>);
    Install<float, eMetaOpArithmetic>(&Arithmetic<float>);
    Install<double, eMetaOpArithmetic>(&Arithmetic<double>);
}

} // namespace

// This getter and the next are defined in this file because the builder they call is local to it.
TypeDescription* TypeDescriptionGetter<long>::Get() { return GetPlatformScalarDescription<long>("long"); }

TypeDescription* TypeDescriptionGetter<unsigned long>::Get() {
    return GetPlatformScalarDescription<unsigned long>("unsigned long");
}

// The getters of the types it serves call it when they build their description, so it reenters
// through them; the outer run installs everything.
void InstallIntrinsicOperations() {
    // Set only while the installers run, so a later call goes through all of them again; Install
    // then skips each id that is already present and links the rest.
    static bool sRunning = false;
    if (sRunning)
        return;
    sRunning = true;
    InstallSerialize();
    InstallText();
    InstallChecksumAndEquivalence();
    InstallInterpolateAndConvert();
    InstallComparisonAndArithmetic();
    sRunning = false;
}

int32_t InterpolateVector3(void* o, TypeDescription*, MemberDescription*, void* u) {
    if (!HasOther(u))
        return eOpDone;
    Vector3& a = ValueOf<Vector3>(o);
    const Vector3& b = OtherOf<Vector3>(u);
    float t = FractionOf(u);
    // Each component moves on its own, without limiting t: x from 2 to 6 at 0.25 gives 3. The
    // result is a straight blend, so its length is not kept.
    a = Vector3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
    return eOpDone;
}

int32_t InterpolateQuaternion(void* o, TypeDescription*, MemberDescription*, void* u) {
    if (!HasOther(u))
        return eOpDone;
    Quaternion& a = ValueOf<Quaternion>(o);
    // a is one of the inputs, so Slerp writes into a local that is copied back once it has
    // finished.
    Quaternion result;
    Quaternion::Slerp(result, a, OtherOf<Quaternion>(u), FractionOf(u));
    a = result;
    return eOpDone;
}

int32_t InterpolateTransform(void* o, TypeDescription*, MemberDescription* m, void* u) {
    if (!HasOther(u))
        return eOpDone;
    Transform& a = ValueOf<Transform>(o);
    const Transform& b = OtherOf<Transform>(u);
    // Rotation and translation are blended separately with the same fraction. The braces fill the
    // struct by position, fraction first and then the other value, so its field order matters
    // here.
    MetaInterpolateData rotation{FractionOf(u), &b.mRot};
    MetaInterpolateData translation{FractionOf(u), &b.mTrans};
    // Neither function uses its description parameter, hence the null; if one starts to, it needs
    // a real description here.
    InterpolateQuaternion(&a.mRot, nullptr, m, &rotation);
    InterpolateVector3(&a.mTrans, nullptr, m, &translation);
    return eOpDone;
}
