#pragma once
// Precompiled chunks: the loader (first byte 27), the writer behind lua_dump
// and the code verifier.

#include "script/vm/VmApi.h"
#include "script/vm/VmReader.h"

struct VmPrototype;

VmPrototype* VmUndump(lua_State* L, VmReader& reader, const char* chunkName);
// Writes the prototype; returns the writer's first non-zero status, else 0.
int VmDump(lua_State* L, const VmPrototype* p, lua_Writer writer, void* data, int strip);
bool VmCheckCode(const VmPrototype* p);
