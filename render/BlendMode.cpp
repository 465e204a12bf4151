/*
 * Supplies the reflected description of BlendMode: a table pairs each enumerator with its text,
 * and the getter fills a static description from that table on the first call, then hands back the
 * same object on later ones.
 */
#include "render/BlendMode.h"

#include "meta/EnumReflection.h"

namespace {

constexpr EnumName kModes[] = {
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

} // namespace

TypeDescription* TypeDescriptionGetter<BlendMode>::Get() {
    static TypeDescription sDescription;
    return sDescription.IsInitialized() ? &sDescription : DescribeEnum<BlendMode>(sDescription, kModes);
}
