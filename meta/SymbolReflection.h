#pragma once
#include "core/TypeDescriptionFwd.h"

class DebugString;
class Symbol;

// Symbol: flags 0x2 (no size block) and 0x400000, one member "mCrc64" (unsigned long long). It is
// written as its 8 hash bytes and an empty debug text (a u32 zero): 12 bytes. Reading takes the
// debug text only from files that carry it (FileInterface::HasSymbolText) and drops it.
QV_DECLARE_TYPE_DESCRIPTION(Symbol);
// DebugString: written like a String; holds at most 22 bytes when read.
QV_DECLARE_TYPE_DESCRIPTION(DebugString);
