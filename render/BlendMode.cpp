#include "render/BlendMode.h"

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

struct NamedMode {
    const char* mpName;
    int32_t mValue;
};
constexpr NamedMode kModes[] = {
    {"Default", BlendMode::eDefault},
    {"Normal", BlendMode::eNormal},
    {"Alpha", BlendMode::eAlpha},
    {"Alpha Alpha Test", BlendMode::eAlphaAlphaTest},
    {"Alpha Test", BlendMode::eAlphaTest},
    {"Inverse Alpha Test", BlendMode::eInvAlphaTest},
    {"Add", BlendMode::eAdd},
    {"Multiply", BlendMode::eMultiply},
    {"Inverse Multiply", BlendMode::eInvMultiply},
    {"Alpha Add", BlendMode::eAlphaAdd},
    {"Alpha Subtract", BlendMode::eAlphaSubtract},
};
constexpr size_t kModeCount = sizeof(kModes) / sizeof(kModes[0]);

MemberDescription gValueMember;
MemberDescription gBaseMember;
EnumDescription gEntries[kModeCount];

int32_t& ValueOf(void* object) { return static_cast<BlendMode*>(object)->mVal; }

int32_t ConvertFrom(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    auto* data = static_cast<MetaConvertFromData*>(userData);
    if (data->mpSource && data->mpSourceDescription == GetTypeDescription<int>()) {
        memcpy(&ValueOf(object), data->mpSource, sizeof(int32_t));
        return eOpDone;
    }
    return TypeRegistry::ConvertContainer(object, description, member, userData);
}

// The first mode whose name equals the text exactly; otherwise a failure, the value untouched.
int32_t FromString(void* object, TypeDescription*, MemberDescription*, void* userData) {
    const String& text = *static_cast<const String*>(userData);
    for (const NamedMode& mode : kModes) {
        if (text.size() == strlen(mode.mpName) && memcmp(text.data(), mode.mpName, text.size()) == 0) {
            ValueOf(object) = mode.mValue;
            return eOpDone;
        }
    }
    ConsoleReport(kConsoleLevelError, nullptr, "BlendMode: no mode named \"%s\"", text.c_str());
    return eOpFailed;
}

int32_t ToString(void* object, TypeDescription*, MemberDescription*, void* userData) {
    const int32_t value = ValueOf(object);
    for (const NamedMode& mode : kModes) {
        if (mode.mValue == value) {
            *static_cast<String*>(userData) = mode.mpName;
            return eOpDone;
        }
    }
    ConsoleReport(kConsoleLevelError, nullptr, "BlendMode: no name for the mode %d", value);
    return eOpFailed;
}

} // namespace

TypeDescription* TypeDescriptionGetter<BlendMode>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<BlendMode> builder(sDescription, kEnumTypeFlags);
    QV_META_MEMBER(builder, gValueMember, BlendMode, mVal, kMemberEnum);
    for (size_t i = 0; i < kModeCount; ++i)
        gValueMember.AddEnumValue(gEntries[i], kModes[i].mpName, kModes[i].mValue);
    builder.AddBase<EnumBase>(gBaseMember, "Baseclass_EnumBase");
    static OperationNode sConvert, sFromText, sToText;
    builder.InstallOperation(sConvert, eMetaOpConvertFrom, &ConvertFrom)
        .InstallOperation(sFromText, eMetaOpFromString, &FromString)
        .InstallOperation(sToText, eMetaOpToString, &ToString);
    return builder.Get();
}
