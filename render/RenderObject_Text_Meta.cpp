// The descriptions of the text render object and of the alignment type.
#include "render/RenderObject_Text.h"

#include "core/ConsoleGuards.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"
#include "render/Font.h"

namespace {

int32_t AnswerDone(void*, TypeDescription*, MemberDescription*, void*) { return eOpDone; }

// eMetaOpFromString: an alignment name that matches none of the seven leaves the value and is reported;
// the operation succeeds either way.
int32_t AlignmentFromText(void* object, TypeDescription*, MemberDescription*, void* userData) {
    const String* text = static_cast<const String*>(userData);
    if (!object || !text || !static_cast<TextAlignmentType*>(object)->SetFromName(*text))
        ConsoleReport(kConsoleLevelWarning, kConsoleCategoryRender, "unknown text alignment \"%s\"",
                      text ? text->c_str() : "");
    return eOpDone;
}

// Texts are made only by their module set-up: the description creates none and copies nothing.
void* NewNoText() { return nullptr; }
void ConstructNoText(void*) {}
void CopyNoText(void*, const void*) {}
void DeleteText(void* object) { delete static_cast<RenderObject_Text*>(object); }
void DestroyText(void* object) { static_cast<RenderObject_Text*>(object)->~RenderObject_Text(); }
constexpr TypeFunctionTable kTextFunctions = {&NewNoText,  &DeleteText,  &ConstructNoText,
                                              &CopyNoText, &DestroyText, nullptr};

// The owning agent is described as a plain pointer that is not serialised.
TypeDescription* GetTextAgentPointerDescription() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    sDescription.mFlags |= kTypeNotSerialized;
    sDescription.Initialize("Agent*");
    sDescription.mSize = int32_t(sizeof(void*));
    return &sDescription;
}

} // namespace

TypeDescription* TypeDescriptionGetter<TextAlignmentType>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<TextAlignmentType> builder(sDescription);
    static MemberDescription sValue;
    QV_META_MEMBER(builder, sValue, TextAlignmentType, mAlignmentType);
    static OperationNode sFromText, sOp4, sOp34;
    builder.InstallOperation(sFromText, eMetaOpFromString, &AlignmentFromText)
        .InstallOperation(sOp4, eMetaOpReserved4, &AnswerDone)
        .InstallOperation(sOp34, eMetaOpReserved34, &AnswerDone);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<RenderObject_Text>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    using Text = RenderObject_Text;
    TypeDescriptionBuilder<Text> builder(sDescription);
    builder.SetFunctions(&kTextFunctions);
    static MemberDescription sFlags, sAgent, sFont, sDraw, sText, sScale, sAxisScale, sColor, sShadowColor,
        sWorldSpaceZ, sTextAlpha, sBackgroundAlpha;
    QV_META_MEMBER(builder, sFlags, Text, mFlags);
    builder.AddMember<int32_t>(sAgent, "mpAgent", QV_META_OFFSETOF(Text, mpAgent)).mpGetTypeDescription =
        &GetTextAgentPointerDescription;
    QV_META_MEMBER(builder, sFont, Text, mhFont);
    QV_META_MEMBER(builder, sDraw, Text, mbDraw);
    QV_META_MEMBER(builder, sText, Text, mText);
    QV_META_MEMBER(builder, sScale, Text, mScale);
    QV_META_MEMBER(builder, sAxisScale, Text, mScaleNonProportional);
    QV_META_MEMBER(builder, sColor, Text, mColor);
    QV_META_MEMBER(builder, sShadowColor, Text, mShadowColor);
    QV_META_MEMBER(builder, sWorldSpaceZ, Text, mbWorldSpaceZ);
    QV_META_MEMBER(builder, sTextAlpha, Text, mTextAlphaScale);
    QV_META_MEMBER(builder, sBackgroundAlpha, Text, mBackgroundAlphaScale);
    return builder.Get();
}

// The description is built here as well: key writes keep a pointer to it, and a registry that took
// the name for a placeholder first would otherwise leave it unbuilt after the registry is emptied.
void InstallTextTypes() {
    static const bool sInstalled =
        SetExternalTypeGetter("TextAlignmentType", &TypeDescriptionGetter<TextAlignmentType>::Get);
    (void)sInstalled;
    (void)GetTypeDescription<TextAlignmentType>();
}
