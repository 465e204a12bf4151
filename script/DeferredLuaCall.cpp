/*
 * Builds, owns and runs a call that waits on the deferred queue: a named script function with
 * copied arguments, or a plain function with user data. AddArgument makes room through Grow, then
 * copy-constructs the value; Run pushes the copies and calls the function; Destroy, which the
 * destructor also uses, gives them back. Run leaves the copies in place, so they live until the
 * call is destroyed.
 */
#include "script/DeferredLuaCall.h"

#include "core/EngineHeap.h"
#include "core/PoolTable.h"
#include "core/StdAllocator.h"
#include "meta/TypeDescription.h"
#include "script/DeferredLuaCallQueue.h"
#include "script/ScriptCalls.h"
#include "script/ScriptGuard.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "script/vm/VmAux.h"

#include <cstring>

static_assert(sizeof(DeferredLuaCall::Argument) == 16, "arguments are 16 bytes");

namespace {

// Only the call itself is pooled; a larger record made from it comes from the heap.
FixedSizePool* CallPool(size_t size) {
    return size == sizeof(DeferredLuaCall) && PoolTable::IsAlive() ? SizedPool<sizeof(DeferredLuaCall)>::Get()
                                                                   : nullptr;
}

} // namespace

void* DeferredLuaCall::operator new(size_t size) {
    return FixedSizePool::AllocOrHeap(CallPool(size), size, "DeferredLuaCall");
}

void DeferredLuaCall::operator delete(void* block, size_t size) noexcept {
    FixedSizePool::FreeOrHeap(block, size, sizeof(DeferredLuaCall), &CallPool);
}

DeferredLuaCall::DeferredLuaCall(const String& name) : mName(name) {}

DeferredLuaCall::DeferredLuaCall(DeferredCallFunction function, void* userData)
    : mpFunction(function), mpUserData(userData) {}

DeferredLuaCall::~DeferredLuaCall() { Destroy(); }

bool DeferredLuaCall::Grow() {
    if (mCapacity == 0) {
        mpArguments = &mInlineArgument;
        mCapacity = 1;
        return true;
    }
    // Capacity 1 with one argument gives 2, since 2 > 2 fails and the count plus one is taken;
    // then come 4 and 8. Only the pointer pairs move, so the copied values keep their addresses.
    const int32_t capacity = mCapacity * 2 > mCount + 1 ? mCapacity * 2 : mCount + 1;
    auto* grown = static_cast<Argument*>(EngineHeap::Alloc(sizeof(Argument) * size_t(capacity)));
    if (!grown)
        return false;
    if (mCount > 0)
        memcpy(grown, mpArguments, sizeof(Argument) * size_t(mCount));
    if (mpArguments != &mInlineArgument)
        EngineHeap::Free(mpArguments);
    mpArguments = grown;
    mCapacity = capacity;
    return true;
}

bool DeferredLuaCall::AddArgument(const void* value, TypeDescription* type) {
    if (!value || !type || !type->mpFunctions || !type->mpFunctions->mpCopyConstruct || type->mSize <= 0)
        return false;
    if (mCount == mCapacity && !Grow())
        return false;
    // Only the first argument may use the inline buffer: a 16-byte first value goes there, while a
    // 32-byte one, or any second argument, gets a heap block.
    const bool inlineValue = mCount == 0 && type->mSize <= kInlineValueBytes;
    void* copy = inlineValue ? mInlineValue : EngineHeap::Alloc(size_t(type->mSize));
    if (!copy)
        return false;
    type->CopyConstruct(copy, value);
    mpArguments[mCount++] = Argument{copy, type};
    return true;
}

void DeferredLuaCall::Destroy() {
    for (int32_t i = 0; i < mCount; ++i) {
        mpArguments[i].mpType->Destroy(mpArguments[i].mpValue);
        if (!IsInlineValue(mpArguments[i].mpValue))
            EngineHeap::Free(mpArguments[i].mpValue);
    }
    if (mpArguments != &mInlineArgument)
        EngineHeap::Free(mpArguments);
    mpArguments = nullptr;
    mCount = 0;
    // A zero capacity makes the next AddArgument start again from the inline slot.
    mCapacity = 0;
    mName = String();
}

void DeferredLuaCall::Run(lua_State* L) {
    // A plain call needs no script state, so it runs before L is tested.
    if (mpFunction) {
        mpFunction(mpUserData);
        return;
    }
    if (!L || mName.empty())
        return;
    // The stack goes back to this height afterwards, whatever the lookup or the call leaves on it.
    const int32_t height = lua_gettop(L);
    ScriptGuard(L, [this](lua_State* state) {
        int32_t index = 0;
        if (!LookUpScriptFunction(state, mName.c_str(), &index))
            return;
        luaL_checkstack(state, mCount + 1, "deferred call");
        for (int32_t i = 0; i < mCount; ++i)
            LuaPushValue(state, mpArguments[i].mpValue, mpArguments[i].mpType);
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
