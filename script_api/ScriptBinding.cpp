/*
 * Turns script arguments into engine objects and engine objects back into script values, and
 * suspends the running script thread for functions that wait. Arguments arrive either as text,
 * which is looked up by name, or as a script object, whose type description is checked before its
 * pointer is cast. Pushing goes the other way through ScriptObject::GetOrCreate, and what
 * LuaPushHandle pushes can be read back by LuaGetResourceHandleArg. The waiting functions first
 * put the thread to sleep and then yield, in that order.
 */
#include "script_api/ScriptBinding.h"

#include "animation/PlaybackController.h"
#include "core/ConsoleGuards.h"
#include "core/FastTempAllocator.h"
#include "core/String.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/resource/HandleObjectInfo.h"
#include "platform/ios/SoundData.h"
#include "platform/ios/VoiceData.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "script/ScriptObject.h"
#include "script/ScriptThreads.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"

#include <string>

const char kOwnExtension[] = "";

const char* LuaOwnResourceExtension(TypeDescription* type) {
    // Null here makes LuaGetResourceHandleArg leave the name as the script wrote it, so sound and
    // voice names keep whatever extension they carry.
    if (!type || type == GetTypeDescription<SoundData>() || type == GetTypeDescription<VoiceData>())
        return nullptr;
    return type->mpExtension;
}

namespace {

// GetObject carries no type of its own, so the description must match before the cast; an agent's
// or controller's object gives null here.
HandleObjectInfo* ResourceRecord(ScriptObject* object) {
    if (!object || object->GetObjectDescription() != GetTypeDescription<HandleObjectInfo>())
        return nullptr;
    return static_cast<HandleObjectInfo*>(object->GetObject());
}

} // namespace

Agent* LuaGetAgentArg(lua_State* L, int32_t index) {
    if (LuaIsString(L, index))
        return Agent::FindAgent(Symbol(lua_tostring(L, index)));
    return LuaScriptObjectToAgent(L, index);
}

Agent* LuaScriptObjectToAgent(lua_State* L, int32_t index) {
    Ptr<ScriptObject> object = LuaGetScriptObjectArg(L, index);
    if (!object || !object->GetObject())
        return nullptr;
    // An object that wraps the agent directly is answered first; what remains can only reach an
    // agent through a resource record.
    if (object->GetObjectDescription() == GetTypeDescription<Agent>())
        return static_cast<Agent*>(object->GetObject());
    HandleObjectInfo* info = ResourceRecord(object.Get());
    if (!info)
        return nullptr;
    // The record's resource type is compared before GetObjectPointer is called, so a resource of
    // another type is neither fetched nor cast to Agent.
    if (info->GetTypeDescription() != GetTypeDescription<Agent>()) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError,
                      "script argument %d: resource \"%s\" is no agent", int(index), info->GetObjectName().c_str());
        return nullptr;
    }
    return static_cast<Agent*>(info->GetObjectPointer());
}

HandleBase LuaGetResourceHandleArg(lua_State* L, int32_t index, TypeDescription* type, const char* extension) {
    if (LuaIsString(L, index)) {
        String name(lua_tostring(L, index));
        // This compares pointers, so a caller has to pass the kOwnExtension array itself; a
        // different string with equal text is taken as a literal extension.
        if (extension == kOwnExtension)
            extension = LuaOwnResourceExtension(type);
        // A null or empty extension leaves the name untouched instead of stripping the extension
        // it has.
        if (extension && extension[0])
            name.SetExtension(extension);
        return GetResourceHandleByName(name, type);
    }
    Ptr<ScriptObject> object = LuaGetScriptObjectArg(L, index);
    // An object record that wraps nothing any more (a deleted resource) reads as none, silently.
    if (!object || (object->GetKind() == ScriptObject::eKindObject && !object->GetObject()))
        return HandleBase();
    HandleObjectInfo* info = ResourceRecord(object.Get());
    // The match is exact: a record of any other type is refused, which is what lets the typed
    // template in the header convert the result to Handle<T>.
    if (!info || info->GetTypeDescription() != type) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "script argument %d: no %s resource", int(index),
                      type ? type->mpName : "?");
        return HandleBase();
    }
    return HandleBase(info);
}

Handle<PropertySet> LuaGetPropertySetArg(lua_State* L, int32_t index, const char* extension) {
    return LuaGetResourceHandleArg<PropertySet>(L, index, extension);
}

void LuaPushAgent(lua_State* L, Agent* agent) {
    Ptr<ScriptObject> object =
        agent ? ScriptObject::GetOrCreate(agent, GetTypeDescription<Agent>()) : Ptr<ScriptObject>();
    if (object)
        object->PushTable(L);
    else
        lua_pushnil(L);
}

bool LuaPushHandle(lua_State* L, const HandleBase& handle) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (!info)
        return false;
    // The object wraps the record, not the resource behind it, and is tagged HandleObjectInfo;
    // ResourceRecord relies on that tag when a script passes the object back.
    Ptr<ScriptObject> object = ScriptObject::GetOrCreate(info, GetTypeDescription<HandleObjectInfo>());
    if (!object)
        return false;
    object->PushTable(L);
    return true;
}

bool LuaPushPropertySet(lua_State* L, const HandleBase& handle) { return LuaPushHandle(L, handle); }

bool LuaPushSceneHandle(lua_State* L, const HandleBase& handle) { return LuaPushHandle(L, handle); }

void LuaPushSymbol(lua_State* L, const Symbol& symbol) {
    // LuaPushValue is given a non-const pointer, so it gets a local copy rather than the caller's
    // const symbol.
    Symbol copy = symbol;
    LuaPushValue(L, &copy, GetTypeDescription<Symbol>());
}

String MakeUniqueAgentName(const String& base) {
    // Numbering starts at 1 and the bare base is never tried: with "Guard1" and "Guard2" taken,
    // "Guard" gives "Guard3". The name is not reserved, so a second call before an agent takes it
    // returns the same one.
    for (uint32_t number = 1;; ++number) {
        String name = base;
        name += std::to_string(number).c_str();
        if (!Agent::FindAgent(Symbol(name.c_str())))
            return name;
    }
}

uint32_t LuaToUInt(lua_State* L, int32_t index) {
    const lua_Integer value = lua_tointeger(L, index);
    // Negatives are caught before the cast, which would wrap them: -5 gives 0, not 4294967291.
    return value < 0 ? 0u : (value > lua_Integer(UINT32_MAX) ? UINT32_MAX : uint32_t(value));
}

void LuaPushController(lua_State* L, PlaybackController* controller) {
    if (!controller) {
        lua_pushnil(L);
        return;
    }
    LuaPushValue(L, controller, GetTypeDescription<PlaybackController>());
}

ScriptObject* LuaGetRunningThread(lua_State* L) {
    ScriptObject* thread = GetCurrentScriptThread();
    // A current thread alone is not enough: its state must also be L, otherwise the sleep would be
    // set on one coroutine and the yield made on another.
    return thread && GetCurrentScriptThreadState() == L ? thread : nullptr;
}

void LuaReportNoSleep(ScriptObject* thread, const char* function) {
    if (thread && (thread->GetFlags() & ScriptObject::eNoSleep))
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "%s: the thread does not allow sleeping",
                      function);
}

// The result must be the binding's own return value, because Lua requires a yield to be the last
// thing a C function does.
int LuaYieldToSleep(lua_State* L) { return FastTempAllocator::HasBuffer() ? ScriptYield(L) : 0; }

int LuaSleepUntilControllerDone(lua_State* L, PlaybackController* controller, const char* function) {
    ScriptObject* thread = LuaGetRunningThread(L);
    if (!controller || !thread)
        return 0;
    LuaReportNoSleep(thread, function);
    // The wake-up condition is set before yielding, since nothing after the yield runs in this
    // call.
    thread->SleepUntilControllerDone(controller);
    return LuaYieldToSleep(L);
}

int LuaSleepUntilDialogDone(lua_State* L, int32_t dialogId, int32_t dlgId, const char* function) {
    ScriptObject* thread = LuaGetRunningThread(L);
    // One valid id is enough to wait on; only when both are -1 is there nothing to sleep for.
    if ((dialogId == -1 && dlgId == -1) || !thread)
        return 0;
    LuaReportNoSleep(thread, function);
    thread->SleepUntilDialogDone(dialogId, dlgId);
    return LuaYieldToSleep(L);
}

String LuaStringArg(lua_State* L, int32_t index, int32_t count) {
    if (index > count || !LuaIsString(L, index))
        return String();
    // The length is passed along so that text with an embedded zero is not cut at that zero.
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return String(text, length);
}

String LuaStringArg(lua_State* L, int32_t index) { return LuaStringArg(L, index, lua_gettop(L)); }

int LuaReturnBoolean(lua_State* L, bool value) {
    // This drops the call's arguments, so a binding must have finished reading them, including any
    // text pointer into the Lua stack, before it returns through here.
    lua_settop(L, 0);
    lua_pushboolean(L, value);
    return 1;
}

int LuaReturnNumber(lua_State* L, float value) {
    lua_settop(L, 0);
    lua_pushnumber(L, value);
    return 1;
}
