#include "meta/EnumPlatformType.h"

#include "core/ConsoleGuards.h"
#include "core/String.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"

#include <cstring>

namespace {

constexpr uint32_t kEnumTypeFlags = 0x8 | 0x8000;

MemberDescription gValueMember;
MemberDescription gBaseMember;

struct NamedValue {
    const char* mpName;
    int32_t mValue;
};
constexpr NamedValue kValues[] = {
    {"ePlatform_None", EnumPlatformType::ePlatform_None},       {"ePlatform_All", EnumPlatformType::ePlatform_All},
    {"ePlatform_PC", EnumPlatformType::ePlatform_PC},           {"ePlatform_Wii", EnumPlatformType::ePlatform_Wii},
    {"ePlatform_Xbox", EnumPlatformType::ePlatform_Xbox},       {"ePlatform_PS3", EnumPlatformType::ePlatform_PS3},
    {"ePlatform_Mac", EnumPlatformType::ePlatform_Mac},         {"ePlatform_iPhone", EnumPlatformType::ePlatform_iPhone},
    {"ePlatform_Android", EnumPlatformType::ePlatform_Android}, {"ePlatform_Count", EnumPlatformType::ePlatform_Count},
};
EnumDescription gEntries[sizeof(kValues) / sizeof(kValues[0])];

int32_t& ValueOf(void* object) { return static_cast<EnumPlatformType*>(object)->mVal; }

int32_t ConvertFrom(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    auto* data = static_cast<MetaConvertFromData*>(userData);
    if (data->mpSource && data->mpSourceDescription == GetTypeDescription<int>()) {
        memcpy(&ValueOf(object), data->mpSource, sizeof(int32_t));
        return eOpDone;
    }
    return TypeRegistry::ConvertContainer(object, description, member, userData);
}

// The value whose name equals the text exactly (same length and bytes).
int32_t FromString(void* object, TypeDescription*, MemberDescription*, void* userData) {
    const String& text = *static_cast<const String*>(userData);
    for (const EnumDescription* entry = gValueMember.mpFirstEnum; entry; entry = entry->mpNext) {
        if (text.size() == strlen(entry->mpName) && memcmp(text.data(), entry->mpName, text.size()) == 0) {
            ValueOf(object) = entry->mValue;
            return eOpDone;
        }
    }
    ConsoleReport(kConsoleLevelError, nullptr, "EnumPlatformType: no value named \"%s\"", text.c_str());
    return eOpFailed;
}

// The name of the first value in the list (last declared first) equal to the object's.
int32_t ToString(void* object, TypeDescription*, MemberDescription*, void* userData) {
    const int32_t value = ValueOf(object);
    for (const EnumDescription* entry = gValueMember.mpFirstEnum; entry; entry = entry->mpNext) {
        if (entry->mValue == value) {
            *static_cast<String*>(userData) = entry->mpName;
            return eOpDone;
        }
    }
    ConsoleReport(kConsoleLevelError, nullptr, "EnumPlatformType: no name for the value %d", value);
    return eOpFailed;
}

} // namespace

TypeDescription* TypeDescriptionGetter<EnumPlatformType>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<EnumPlatformType> builder(sDescription, kEnumTypeFlags);
    QV_META_MEMBER(builder, gValueMember, EnumPlatformType, mVal, kMemberEnum);
    for (size_t i = 0; i < sizeof(kValues) / sizeof(kValues[0]); ++i)
        gValueMember.AddEnumValue(gEntries[i], kValues[i].mpName, kValues[i].mValue);
    builder.AddBase<EnumBase>(gBaseMember, "Baseclass_EnumBase");
    static OperationNode sConvert, sFromText, sToText;
    builder.InstallOperation(sConvert, eMetaOpConvertFrom, &ConvertFrom)
        .InstallOperation(sFromText, eMetaOpFromString, &FromString)
        .InstallOperation(sToText, eMetaOpToString, &ToString);
    return builder.Get();
}
