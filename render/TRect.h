#pragma once
// A rectangle by its four edges, laid out left, right, top, bottom; a new one is all zeros. The
// float form is described as "TRect<float>" the way Rect is (meta/RectReflection.h).
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

template <class T>
struct TRect {
    T left = T(0);
    T right = T(0);
    T top = T(0);
    T bottom = T(0);

    T GetWidth() const { return right - left; }
    T GetHeight() const { return bottom - top; }

    friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

QV_TYPE_NAME(TRect<float>, "TRect<float>");
QV_DECLARE_TYPE_DESCRIPTION(TRect<float>);
