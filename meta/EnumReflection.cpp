/*
 * Holds the three operations that DescribeEnum installs on a reflected enum: converting from
 * another type, parsing a name and printing one. The integer is located through the description's
 * first member, which also carries the list of names, so the code never needs the concrete enum
 * type. Both text operations walk that list and answer eOpFailed when nothing matches.
 */
#include "meta/EnumReflection.h"

#include "core/ConsoleGuards.h"
#include "core/String.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"

#include <cstring>

namespace enum_reflection_detail {

namespace {

// The value member is the first one DescribeEnum links.
MemberDescription& ValueMember(TypeDescription* description) { return *description->mpFirstMember; }

// The description must be the enum's own: EnumBase's links no value member to take the offset
// from.
int32_t& ValueOf(void* object, TypeDescription* description) {
    return *reinterpret_cast<int32_t*>(static_cast<char*>(object) + ValueMember(description).mOffset);
}

} // namespace

int32_t ConvertFrom(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    auto* data = static_cast<MetaConvertFromData*>(userData);
    // The integer is copied without a look at the names: 42 is stored even if no entry has it, and
    // only a later ToString fails.
    if (data->mpSource && data->mpSourceDescription == GetTypeDescription<int>()) {
        memcpy(&ValueOf(object, description), data->mpSource, sizeof(int32_t));
        return eOpDone;
    }
    return TypeRegistry::ConvertContainer(object, description, member, userData);
}

// The value whose name equals the text exactly (same length and bytes); otherwise the value stays.
int32_t FromString(void* object, TypeDescription* description, MemberDescription*, void* userData) {
    const String& text = *static_cast<const String*>(userData);
    for (const EnumDescription* entry = ValueMember(description).mpFirstEnum; entry; entry = entry->mpNext) {
        if (text.size() == strlen(entry->mpName) && memcmp(text.data(), entry->mpName, text.size()) == 0) {
            ValueOf(object, description) = entry->mValue;
            return eOpDone;
        }
    }
    ConsoleReport(kConsoleLevelError, nullptr, "%s: no value named \"%s\"", description->mpName, text.c_str());
    return eOpFailed;
}

int32_t ToString(void* object, TypeDescription* description, MemberDescription*, void* userData) {
    const int32_t value = ValueOf(object, description);
    // If two names share a value, the one met first in the list is printed.
    for (const EnumDescription* entry = ValueMember(description).mpFirstEnum; entry; entry = entry->mpNext) {
        if (entry->mValue == value) {
            *static_cast<String*>(userData) = entry->mpName;
            return eOpDone;
        }
    }
    ConsoleReport(kConsoleLevelError, nullptr, "%s: no name for the value %d", description->mpName, value);
    return eOpFailed;
}

} // namespace enum_reflection_detail
