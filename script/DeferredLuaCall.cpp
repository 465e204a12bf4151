#include "script/DeferredLuaCall.h"

#include "core/EngineHeap.h"
#include "core/StdAllocator.h"
#include "meta/TypeDescription.h"
#include "script/DeferredLuaCallQueue.h"
#include "script/ScriptCalls.h"
#include "script/ScriptGuard.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "script/vm/VmAux.h"

#include <cstring>

namespace {

using ArgumentPool = SizedPool<sizeof(DeferredLuaCall::Argument)>;

DeferredLuaCall::Argument* AllocateArguments(int32_t capacity) {
    if (capacity == 1) {
        if (FixedSizePool* pool = ArgumentPool::Get())
            return static_cast<DeferredLuaCall::Argument*>(pool->Alloc(sizeof(DeferredLuaCall::Argument)));
    }
    return static_cast<DeferredLuaCall::Argument*>(EngineHeap::Alloc(sizeof(DeferredLuaCall::Argument) * size_t(capacity)));
}

void FreeArguments(DeferredLuaCall::Argument* arguments, int32_t capacity) {
    if (!arguments)
        return;
    FixedSizePool* pool = ArgumentPool::Get();
    if (capacity == 1 && pool && pool->Free(arguments))
        return;
    EngineHeap::Free(arguments);
}

} // namespace

static_assert(sizeof(DeferredLuaCall::Argument) == 16, "arguments are 16 bytes");

DeferredLuaCall::DeferredLuaCall(const String& name) : mName(name) {}

DeferredLuaCall::~DeferredLuaCall() {
    Destroy();
}

bool DeferredLuaCall::Grow() {
    const int32_t capacity = mCapacity * 2 > mCount + 1 ? mCapacity * 2 : mCount + 1;
    Argument* grown = AllocateArguments(capacity);
    if (!grown)
        return false;
    if (mCount > 0)
        memcpy(grown, mpArguments, sizeof(Argument) * size_t(mCount));
    FreeArguments(mpArguments, mCapacity);
    mpArguments = grown;
    mCapacity = capacity;
    return true;
}

bool DeferredLuaCall::AddArgument(const void* value, TypeDescription* type) {
    if (!value || !type || !type->mpFunctions || !type->mpFunctions->mpCopyConstruct || type->mSize <= 0)
        return false;
    if (mCount == mCapacity && !Grow())
        return false;
    void* copy = EngineHeap::Alloc(size_t(type->mSize));
    if (!copy)
        return false;
    type->CopyConstruct(copy, value);
    mpArguments[mCount++] = Argument{copy, type};
    return true;
}

void DeferredLuaCall::Destroy() {
    for (int32_t i = 0; i < mCount; ++i) {
        mpArguments[i].mpType->Destroy(mpArguments[i].mpValue);
        EngineHeap::Free(mpArguments[i].mpValue);
    }
    FreeArguments(mpArguments, mCapacity);
    mpArguments = nullptr;
    mCount = 0;
    mCapacity = 0;
    mName = String();
}

void DeferredLuaCall::Run(lua_State* L) {
    if (!L || mName.empty())
        return;
    const int32_t height = lua_gettop(L);
    ScriptGuard(L, [this](lua_State* state) {
        int32_t index = 0;
        if (!LookUpScriptFunction(state, mName.c_str(), &index))
            return;
        luaL_checkstack(state, mCount + 1, "deferred call");
        for (int32_t i = 0; i < mCount; ++i) LuaPushValue(state, mpArguments[i].mpValue, mpArguments[i].mpType);
        CallScriptFunctionAt(state, index);
    });
    lua_settop(L, height);
}

void PostDeferredLuaCall(const char* name) {
    if (!name)
        return;
    if (DeferredLuaCall* call = new DeferredLuaCall(name))
        DeferredLuaCallQueue::Push(call);
}
