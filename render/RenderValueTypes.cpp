/*
 * Builds the reflection descriptions of three small render types. Each getter fills a
 * function-local static through a builder on its first call and returns that same object
 * afterwards. The install function registers the getters of the two enumerations under their type
 * names.
 */
#include "render/RenderValueTypes.h"

#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"

namespace {

// eMetaOpReserved4 and eMetaOpReserved34 of the enumerations: nothing to do, success.
int32_t AnswerDone(void*, TypeDescription*, MemberDescription*, void*) { return eOpDone; }

} // namespace

TypeDescription* TypeDescriptionGetter<Sphere>::Get() {
    static TypeDescription sDescription;
    // A description that is already built is returned as it is, so its members are not added a
    // second time.
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Sphere> builder(sDescription);
    // Static like the description, so the member nodes live as long as the description built from
    // them.
    static MemberDescription sCenter, sRadius;
    QV_META_MEMBER(builder, sCenter, Sphere, mCenter);
    QV_META_MEMBER(builder, sRadius, Sphere, mRadius);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<CameraFacingTypes>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<CameraFacingTypes> builder(sDescription);
    static MemberDescription sValue;
    QV_META_MEMBER(builder, sValue, CameraFacingTypes, mCameraFacingType);
    // The operation node needs static storage for the same reason as the member nodes.
    static OperationNode sOp4;
    builder.InstallOperation(sOp4, eMetaOpReserved4, &AnswerDone);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<ZTestFunction>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<ZTestFunction> builder(sDescription);
    static MemberDescription sValue;
    QV_META_MEMBER(builder, sValue, ZTestFunction, mZTestType);
    static OperationNode sOp4, sOp34;
    builder.InstallOperation(sOp4, eMetaOpReserved4, &AnswerDone);
    builder.InstallOperation(sOp34, eMetaOpReserved34, &AnswerDone);
    return builder.Get();
}

void InstallRenderValueTypes() {
    // The static's initialiser runs once, however often the function is called. The && registers
    // the second getter only after the first registration reports success.
    static const bool sInstalled =
        SetExternalTypeGetter("CameraFacingTypes", &TypeDescriptionGetter<CameraFacingTypes>::Get) &&
        SetExternalTypeGetter("ZTestFunction", &TypeDescriptionGetter<ZTestFunction>::Get);
    (void)sInstalled;
}
