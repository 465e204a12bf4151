#pragma once
// The one description of a rectangle by its edges, for Rect and TRect<float> alike: written bare
// (no size block), with the members declared left, right, top, bottom whatever the layout, since
// the default serialiser follows declaration order.
#include "meta/MemberDescription.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"

template <class R>
TypeDescription* DescribeRectEdges(TypeDescription& description) {
    if (description.IsInitialized())
        return &description;
    TypeDescriptionBuilder<R> builder(description, kTypeNoSizeBlock);
    static MemberDescription sLeft, sRight, sTop, sBottom;
    QV_META_MEMBER(builder, sLeft, R, left);
    QV_META_MEMBER(builder, sRight, R, right);
    QV_META_MEMBER(builder, sTop, R, top);
    QV_META_MEMBER(builder, sBottom, R, bottom);
    return builder.Get();
}
