/*
 * Describes a mesh's texture reference to the serialiser and derives its name symbol after a read.
 * The installed operation wraps the default one: the stored members go through first, then the
 * symbol is made from the handle's object name. The symbol is not registered as a member, so it
 * takes no space in the stream.
 */
#include "render/D3DMeshTexture.h"

#include "core/String.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"
#include "render/RenderValueTypes.h"

Symbol D3DMeshTexture::MakeNameSymbol(const String& resourceName) {
    // Works on a copy because RemoveExtension edits the string in place; "wall.tex" gives the
    // symbol of "wall".
    String name = resourceName;
    name.RemoveExtension();
    return Symbol::FromString(name);
}

int32_t D3DMeshTexture::MetaSerialize(void* object, TypeDescription* description, MemberDescription* member,
                                      void* userData) {
    auto* texture = static_cast<D3DMeshTexture*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    // Asks for the default operation directly; going through the installed one would come back to
    // this method.
    GetDefaultMetaOperation(eMetaOpSerialize)(object, description, member, userData);
    // The handle has its name only once the members are read, so this must follow the default
    // operation. Writing leaves the symbol alone.
    if (stream->IsReading())
        texture->mNameSymbol = MakeNameSymbol(texture->mName.GetObjectName());
    return eOpDone;
}

namespace {

// Marks a Flags member whose enumerators are bit values.
constexpr uint32_t kMemberBitFlags = 0x40000;

} // namespace

TypeDescription* TypeDescriptionGetter<D3DMeshTexture>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<D3DMeshTexture> builder(sDescription);
    static MemberDescription sName, sFlags, sBox, sSphere, sRatio;
    static EnumDescription sFlagNames[3];
    QV_META_MEMBER(builder, sName, D3DMeshTexture, mName);
    QV_META_MEMBER(builder, sFlags, D3DMeshTexture, mFlags, kMemberBitFlags);
    // Bit 0x8 gets no name here but still travels as part of the stored mFlags value.
    sFlags.AddEnumValue(sFlagNames[0], "eFlagHasLightmap", D3DMeshTexture::eFlagHasLightmap);
    sFlags.AddEnumValue(sFlagNames[1], "eFlagHasNonLightmap", D3DMeshTexture::eFlagHasNonLightmap);
    sFlags.AddEnumValue(sFlagNames[2], "eFlagHasSpecular", D3DMeshTexture::eFlagHasSpecular);
    QV_META_MEMBER(builder, sBox, D3DMeshTexture, mBoundingBox);
    QV_META_MEMBER(builder, sSphere, D3DMeshTexture, mBoundingSphere);
    QV_META_MEMBER(builder, sRatio, D3DMeshTexture, mMaxObjAreaPerUVArea);
    static OperationNode sSerialize;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &D3DMeshTexture::MetaSerialize);
    return builder.Get();
}
