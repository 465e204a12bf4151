/*
 * Builds the reflected description of EnumPlatformType on first request, from one table that text
 * conversion reads in both directions.
 */
#include "meta/EnumPlatformType.h"

#include "meta/EnumReflection.h"

namespace {

// An enumerator without a row here can still be held in mVal, but it can be neither parsed nor
// printed, so a new value needs its row as well.
constexpr EnumName kValues[] = {
    {"ePlatform_None", EnumPlatformType::ePlatform_None},
    {"ePlatform_All", EnumPlatformType::ePlatform_All},
    {"ePlatform_PC", EnumPlatformType::ePlatform_PC},
    {"ePlatform_Wii", EnumPlatformType::ePlatform_Wii},
    {"ePlatform_Xbox", EnumPlatformType::ePlatform_Xbox},
    {"ePlatform_PS3", EnumPlatformType::ePlatform_PS3},
    {"ePlatform_Mac", EnumPlatformType::ePlatform_Mac},
    {"ePlatform_iPhone", EnumPlatformType::ePlatform_iPhone},
    {"ePlatform_Android", EnumPlatformType::ePlatform_Android},
    {"ePlatform_Count", EnumPlatformType::ePlatform_Count},
};

} // namespace

TypeDescription* TypeDescriptionGetter<EnumPlatformType>::Get() {
    static TypeDescription sDescription;
    return sDescription.IsInitialized() ? &sDescription : DescribeEnum<EnumPlatformType>(sDescription, kValues);
}
