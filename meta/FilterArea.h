#pragma once
// A named filter area: one text. Written by the default serialiser (its text in a size block).
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

struct FilterArea {
    String mText;
};

QV_TYPE_NAME(FilterArea, "FilterArea");
QV_DECLARE_TYPE_DESCRIPTION(FilterArea);
