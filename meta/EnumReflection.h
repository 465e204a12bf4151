#pragma once
// The description of a reflected enum: a struct deriving from EnumBase whose int32_t "mVal" holds
// one of a fixed table of named values. The description has flags 0x8 and 0x8000, the members
// "mVal" (carrying the names) and "Baseclass_EnumBase", and eMetaOpConvertFrom (from int copies the value,
// other sources take the generic conversion), eMetaOpFromString and eMetaOpToString (names matched exactly,
// case-sensitive and whole; an unknown name or value fails with a level-0 line naming the type).
//     TypeDescription* TypeDescriptionGetter<BlendMode>::Get() {
//         static TypeDescription sDescription;
//         return sDescription.IsInitialized() ? &sDescription : DescribeEnum<BlendMode>(sDescription, kModes);
//     }
#include "meta/EnumBase.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/TypeDescriptionBuilder.h"

#include <cstddef>
#include <cstdint>

struct EnumName {
    const char* mpName;
    int32_t mValue;
};

namespace enum_reflection_detail {
constexpr uint32_t kEnumTypeFlags = 0x8 | 0x8000;
int32_t ConvertFrom(void* object, TypeDescription* description, MemberDescription* member, void* userData);
int32_t FromString(void* object, TypeDescription* description, MemberDescription* member, void* userData);
int32_t ToString(void* object, TypeDescription* description, MemberDescription* member, void* userData);
} // namespace enum_reflection_detail

// Fills the description once; the names stay owned by the caller's (static) table.
template <class E, size_t N>
TypeDescription* DescribeEnum(TypeDescription& description, const EnumName (&names)[N]) {
    static_assert(sizeof(E) == sizeof(int32_t), "a reflected enum is its int");
    static MemberDescription sValue, sBase;
    static EnumDescription sEntries[N];
    static OperationNode sConvert, sFromText, sToText;
    using namespace enum_reflection_detail;
    TypeDescriptionBuilder<E> builder(description, kEnumTypeFlags);
    QV_META_MEMBER(builder, sValue, E, mVal, kMemberEnum);
    for (size_t i = 0; i < N; ++i)
        sValue.AddEnumValue(sEntries[i], names[i].mpName, names[i].mValue);
    builder.template AddBase<EnumBase>(sBase, "Baseclass_EnumBase");
    builder.InstallOperation(sConvert, eMetaOpConvertFrom, &ConvertFrom)
        .InstallOperation(sFromText, eMetaOpFromString, &FromString)
        .InstallOperation(sToText, eMetaOpToString, &ToString);
    return builder.Get();
}
