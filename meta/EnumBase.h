#pragma once
#include "core/TypeDescriptionFwd.h"

// The empty base of every reflected enum. Its description is not serialised (kTypeNotSerialized and
// 0x20), one byte in size.
struct EnumBase {};

QV_DECLARE_TYPE_DESCRIPTION(EnumBase);
