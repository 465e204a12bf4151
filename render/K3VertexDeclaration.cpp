/*
 * Builds the type description of K3VertexDeclaration on the first request, registering its stream
 * flags as a member, and returns the same static object from then on.
 */
#include "render/K3VertexDeclaration.h"

#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/TypeDescriptionBuilder.h"

TypeDescription* TypeDescriptionGetter<K3VertexDeclaration>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<K3VertexDeclaration> builder(sDescription);
    static MemberDescription sStreamFlags;
    QV_META_MEMBER(builder, sStreamFlags, K3VertexDeclaration, mStreamFlags);
    return builder.Get();
}
