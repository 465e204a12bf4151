/*
 * Turns name text into a 64-bit key by CRC64; Concat passes the stored hash back in as the seed,
 * so a key grows without its earlier text.
 */
#include "core/Symbol.h"
#include "core/CRC64.h"
#include "core/DebugString.h"
#include "core/String.h"

const Symbol Symbol::kEmpty;

Symbol::Symbol(const char* text) : mCrc64(CRC64(0, text)) {}

Symbol& Symbol::Concat(const char* text) {
    mCrc64 = CRC64(mCrc64, text);
    return *this;
}

Symbol Symbol::FromString(const String& text) { return Symbol(text.c_str()); }

DebugString Symbol::AsString() const { return DebugString(); }

void Symbol::LoadSymbolMap(const String&) {}

void Symbol::SaveSymbolMap(const String&) {}

void Symbol::WriteSymbolMapText(const String&) {}
