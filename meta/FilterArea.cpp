/*
 * Describes FilterArea through its single text member and installs no operation of its own, so the
 * defaults handle the type.
 */
#include "meta/FilterArea.h"

#include "meta/IntrinsicTypes.h"
#include "meta/TypeDescriptionBuilder.h"

TypeDescription* TypeDescriptionGetter<FilterArea>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<FilterArea> builder(sDescription);
    static MemberDescription sText;
    QV_META_MEMBER(builder, sText, FilterArea, mText);
    return builder.Get();
}
