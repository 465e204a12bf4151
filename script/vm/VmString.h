#pragma once
// Interned strings, full userdata and the message formatter.

#include "script/vm/VmState.h"

#include <cstdarg>

VmString* VmStringIntern(lua_State* L, const char* s, size_t len);
VmString* VmStringNew(lua_State* L, const char* s); // zero-terminated text
void VmStringResize(lua_State* L, int newSize);
void VmFreeString(lua_State* L, VmString* s);

VmUserdata* VmNewUserdata(lua_State* L, size_t size, VmTable* env);
void VmFreeUserdata(lua_State* L, VmUserdata* u);

// Converts a number value in place into its interned text; false when v is
// not a number.
bool VmNumberToString(lua_State* L, VmValue* v);
// v itself when a number; the scratch value when v is a convertible string;
// else null.
const VmValue* VmToNumber(const VmValue* v, VmValue* scratch);
inline bool VmToStringInPlace(lua_State* L, VmValue* v) { return VmIsString(v) || VmNumberToString(L, v); }

// Pushes the formatted text ("%s %c %d %f %p %%" only) and returns it.
const char* VmPushVFormatted(lua_State* L, const char* fmt, va_list args);
const char* VmPushFormatted(lua_State* L, const char* fmt, ...);
