/*
 * Keeps script functions callable from engine callbacks by holding each as an integer reference
 * into the script's globals table. Constructors and setters take the reference with luaL_ref, Call
 * fetches the function by it and runs it under ScriptGuard, and DropReference gives it back. A
 * negative reference means no function, and calling then does nothing. Objects stay in one global
 * list from construction to destruction, which lets ClearAll empty them all.
 * LUAPropertyKeyCallback adds a property set and a key, and passes the key with its current value.
 */
#include "script/LUAFunction.h"

#include "core/Callbacks/CallbackList.h"
#include "core/ConsoleGuards.h"
#include "core/PoolTable.h"
#include "core/FixedSizePool.h"
#include "core/String.h"
#include "meta/PropertySet.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "script/ScriptCalls.h"
#include "script/ScriptGuard.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "script/vm/VmAux.h"

static_assert(sizeof(LUAFunction) == 40, "LUAFunction is 40 bytes");
static_assert(sizeof(LUAPropertyKeyCallback) == 64, "LUAPropertyKeyCallback is 64 bytes");
static_assert(sizeof(LUAFunction) == size_t(kPoolElementSizeLUAFunction), "pool element size");
static_assert(sizeof(LUAPropertyKeyCallback) == size_t(kPoolElementSizeLUAPropertyKeyCallback), "pool element size");

// The global list of every LUAFunction, oldest first.
class LUAFunctionList {
public:
    static void Link(LUAFunction* function) {
        function->mpListPrev = spNewest;
        function->mpListNext = nullptr;
        (spNewest ? spNewest->mpListNext : spOldest) = function;
        spNewest = function;
        ++sCount;
    }
    // A missing neighbour means the function was at that end, so the list's own end pointer moves
    // instead; removing the sole entry sets both ends to null.
    static void Unlink(LUAFunction* function) {
        (function->mpListPrev ? function->mpListPrev->mpListNext : spOldest) = function->mpListNext;
        (function->mpListNext ? function->mpListNext->mpListPrev : spNewest) = function->mpListPrev;
        function->mpListPrev = function->mpListNext = nullptr;
        --sCount;
    }
    static LUAFunction* Oldest() { return spOldest; }
    static LUAFunction* Next(LUAFunction* function) { return function->mpListNext; }
    static int32_t Count() { return sCount; }

private:
    static inline LUAFunction* spOldest = nullptr;
    static inline LUAFunction* spNewest = nullptr;
    static inline int32_t sCount = 0;
};

namespace {

// Pushes the function, lets pushArguments push its arguments, and calls it through the manager.
template <class PushArguments>
void CallReferenced(int32_t reference, PushArguments&& pushArguments) {
    lua_State* L = GetScriptState();
    if (!L || reference < 0)
        return;
    const int32_t height = lua_gettop(L);
    ScriptGuard(L, [reference, &pushArguments](lua_State* state) {
        luaL_checkstack(state, 4, "script callback");
        lua_rawgeti(state, LUA_GLOBALSINDEX, reference);
        const int32_t index = lua_gettop(state);
        pushArguments(state);
        CallScriptFunctionAt(state, index);
    });
    lua_settop(L, height);
}

} // namespace

LUAFunction::LUAFunction() { LUAFunctionList::Link(this); }

LUAFunction::LUAFunction(const String& name) : LUAFunction() { SetFunctionName(name); }

LUAFunction::LUAFunction(int32_t mainStackIndex) : LUAFunction() {
    lua_State* L = GetScriptState();
    if (!L)
        return;
    // A relative index is made absolute so that it names the same slot even if the top moves: with
    // 3 values on the stack, -1 becomes 3 - 1 + 1 = 3. Pseudo-indices, at or below
    // LUA_REGISTRYINDEX, stay as they are.
    if (mainStackIndex < 0 && mainStackIndex > LUA_REGISTRYINDEX)
        mainStackIndex = lua_gettop(L) + mainStackIndex + 1;
    ScriptGuard(L, [this, mainStackIndex](lua_State* state) {
        lua_pushvalue(state, mainStackIndex);
        mReference = luaL_ref(state, LUA_GLOBALSINDEX);
        // luaL_ref has already popped the pushed copy, so this removes the caller's own top value,
        // which for index -1 is the function itself.
        lua_pop(state, 1);
    });
}

// A callback deleted by its owner (a list, a property set) gives its reference back.
LUAFunction::~LUAFunction() {
    DropReference();
    LUAFunctionList::Unlink(this);
}

// Because this is noexcept, a null from the pool makes the whole new expression null without
// running the constructor, so callers can test the result.
void* LUAFunction::operator new(size_t size) noexcept {
    return PoolTable::Get(ePoolLUAFunction).Alloc(size, "LUAFunction");
}

void LUAFunction::operator delete(void* block) noexcept {
    if (block && PoolTable::IsAlive())
        PoolTable::Get(ePoolLUAFunction).Free(block);
}

// luaL_ref hands out a separate number for each registration, so one function may be held as, say,
// 5 and 9. When the numbers differ, the values behind them are compared by identity, without
// metamethods. Two empty callbacks match at once, -1 with -1.
bool LUAFunction::ReferencesEqual(const LUAFunction& other) const {
    if (mReference == other.mReference)
        return true;
    lua_State* L = GetScriptState();
    if (!L)
        return false;
    bool equal = false;
    const int32_t height = lua_gettop(L);
    ScriptGuard(L, [this, &other, &equal](lua_State* state) {
        luaL_checkstack(state, 2, "callback equality");
        lua_rawgeti(state, LUA_GLOBALSINDEX, mReference);
        lua_rawgeti(state, LUA_GLOBALSINDEX, other.mReference);
        equal = lua_rawequal(state, -1, -2) != 0;
    });
    lua_settop(L, height);
    return equal;
}

bool LUAFunction::IsEqual(const FunctionBase* other) const {
    auto* function = dynamic_cast<const LUAFunction*>(other);
    return function && ReferencesEqual(*function);
}

TypeDescription* LUAFunction::GetArgDescription() const { return ::GetTypeDescription<LUAFunction>(); }

void LUAFunction::Call(void* argument, TypeDescription* argDescription) {
    CallReferenced(mReference, [argument, argDescription](lua_State* L) { LuaPushValue(L, argument, argDescription); });
}

// The number is forgotten first, so the object ends up empty even when there is no script state to
// release it in. The setters start here, so an early return from them leaves no old function
// behind.
void LUAFunction::DropReference() {
    const int32_t reference = mReference;
    mReference = -1;
    lua_State* L = GetScriptState();
    if (reference < 0 || !L)
        return;
    ScriptGuard(L, [reference](lua_State* state) { luaL_unref(state, LUA_GLOBALSINDEX, reference); });
}

// Binds the value the global holds now; redefining the global later does not change the callback.
// A missing global gives nil, for which luaL_ref returns LUA_REFNIL (-1), so the callback stays
// empty.
void LUAFunction::SetFunctionName(const String& name) {
    DropReference();
    lua_State* L = GetScriptState();
    if (name.empty() || !L)
        return;
    const int32_t height = lua_gettop(L);
    ScriptGuard(L, [this, &name](lua_State* state) {
        lua_getfield(state, LUA_GLOBALSINDEX, name.c_str());
        mReference = luaL_ref(state, LUA_GLOBALSINDEX);
    });
    lua_settop(L, height);
}

void LUAFunction::SetFunctionFromStack(lua_State* L, int32_t index) {
    DropReference();
    lua_State* main = GetScriptState();
    if (!L || !main)
        return;
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + index + 1;
    // A copy is moved, so the caller's own value stays on L, also when the main stack has no room
    // and the copy is popped again.
    lua_pushvalue(L, index);
    if (L != main) {
        if (!lua_checkstack(main, 2)) {
            lua_pop(L, 1);
            return;
        }
        lua_xmove(L, main, 1);
    }
    // The copy is already on top, hence the minus one: a main stack of 5 is now 6 and goes back to
    // 5 whether or not luaL_ref consumed the copy.
    const int32_t height = lua_gettop(main) - 1;
    ScriptGuard(main, [this](lua_State* state) { mReference = luaL_ref(state, LUA_GLOBALSINDEX); });
    lua_settop(main, height);
}

void LUAFunction::ClearFunction() { DropReference(); }

void LUAFunction::ClearAll() {
    LUAFunction* function = LUAFunctionList::Oldest();
    while (function) {
        // Read before clearing, since the function may be gone afterwards; clearing one function
        // must therefore not delete the one after it.
        LUAFunction* next = LUAFunctionList::Next(function);
        function->ClearFunction(); // a key callback may delete itself here
        function = next;
    }
}

int32_t LUAFunction::GetLiveCount() { return LUAFunctionList::Count(); }

// --- LUAPropertyKeyCallback ---

LUAPropertyKeyCallback::~LUAPropertyKeyCallback() { mpPropertySet.Release(); }

void* LUAPropertyKeyCallback::operator new(size_t size) noexcept {
    return PoolTable::Get(ePoolLUAPropertyKeyCallback).Alloc(size, "LUAPropertyKeyCallback");
}

void LUAPropertyKeyCallback::operator delete(void* block) noexcept {
    if (block && PoolTable::IsAlive())
        PoolTable::Get(ePoolLUAPropertyKeyCallback).Free(block);
}

bool LUAPropertyKeyCallback::IsEqual(const FunctionBase* other) const {
    auto* callback = dynamic_cast<const LUAPropertyKeyCallback*>(other);
    return callback && callback->mKey == mKey && callback->mpPropertySet.Get() == mpPropertySet.Get() &&
           ReferencesEqual(*callback);
}

void LUAPropertyKeyCallback::Call(void*, TypeDescription*) {
    // Set and key are copied out and the reference is passed by value, so nothing here reads this
    // object once the script function runs, even if the script removes the callback.
    PropertySet* set = mpPropertySet.Get();
    Symbol key = mKey;
    CallReferenced(GetReference(), [set, &key](lua_State* L) {
        LuaPushValue(L, &key, ::GetTypeDescription<Symbol>());
        if (set && set->ExistKey(key, true)) {
            LuaPushPropertyKeyValue(L, set, key, false);
            return;
        }
        // The function still runs when the key is missing, with nil as the value.
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptOutput, "key callback: the set has no such key");
        lua_pushnil(L);
    });
}

void LUAPropertyKeyCallback::ClearFunction() {
    // The reference goes back first, because removing the callback from its set may delete this
    // object; nothing may touch it after that.
    DropReference();
    if (PropertySet* set = mpPropertySet.Get())
        set->RemoveKeyCallback(mKey, this);
}

bool CallbackListAddLuaFunction(CallbackList& list, const String& name) {
    LUAFunction* function = new LUAFunction(name);
    return function && list.Add(function);
}

bool CallbackListAddLuaFunctionFromStack(CallbackList& list) {
    lua_State* L = GetScriptState();
    if (!L || lua_gettop(L) < 1)
        return false;
    LUAFunction* function = new LUAFunction(-1);
    return function && list.Add(function);
}

namespace {

// A bytewise copy would share the source's reference and list links, and both objects would then
// release them. Making and copying through the type description therefore do nothing; only
// deletion and destruction act.
void* NewNothing() { return nullptr; }

void DeleteFunction(void* object) { delete static_cast<LUAFunction*>(object); }

void ConstructNothing(void*) {}

void CopyNothing(void*, const void*) {}

void DestroyFunction(void* object) { static_cast<LUAFunction*>(object)->~LUAFunction(); }

} // namespace

TypeDescription* TypeDescriptionGetter<LUAFunction>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    static const TypeFunctionTable kFunctions = {&NewNothing,  &DeleteFunction,  &ConstructNothing,
                                                 &CopyNothing, &DestroyFunction, nullptr};
    sDescription.Initialize("LUAFunction");
    sDescription.mSize = int32_t(sizeof(LUAFunction));
    sDescription.mpFunctions = &kFunctions;
    return &sDescription;
}
