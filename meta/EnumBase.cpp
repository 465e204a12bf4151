#include "meta/EnumBase.h"

#include "meta/TypeDescriptionBuilder.h"

QV_TYPE_NAME(EnumBase, "EnumBase");

namespace {

constexpr uint32_t kEnumBaseFlags = kTypeNotSerialized | 0x20;

// New makes one byte; Delete gives it back; the in-place entries have nothing to do.
const TypeFunctionTable kEnumBaseFunctions = {
    []() -> void* { return new char(0); },
    [](void* object) { delete static_cast<char*>(object); },
    [](void*) {},
    [](void*, const void*) {},
    [](void*) {},
    nullptr,
};

} // namespace

TypeDescription* TypeDescriptionGetter<EnumBase>::Get() {
    static TypeDescription sDescription;
    if (!sDescription.IsInitialized())
        TypeDescriptionBuilder<EnumBase>(sDescription, kEnumBaseFlags).SetFunctions(&kEnumBaseFunctions);
    return &sDescription;
}
