#pragma once
// A rectangle by its four edges, declared (and stored) left, right, top, bottom. A new rectangle is
// all zeros. The float form is described ("TRect<float>", written bare: no size block).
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
