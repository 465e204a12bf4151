#include "script_api/ScriptBinding.h"

#include "animation/PlaybackController.h"
#include "core/ConsoleGuards.h"
#include "core/FastTempAllocator.h"
#include "core/String.h"
#include "meta/TypeDescription.h"
#include "meta/resource/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "script/ScriptObject.h"
#include "script/ScriptThreads.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"

const char kOwnExtension[] = "";

namespace {

HandleObjectInfo* ResourceRecord(ScriptObject* object) {
    if (!object || object->GetObjectDescription() != GetTypeDescription<HandleObjectInfo>())
        return nullptr;
    return static_cast<HandleObjectInfo*>(object->GetObject());
}

bool PushRecord(lua_State* L, HandleObjectInfo* info) {
    if (!info)
        return false;
    Ptr<ScriptObject> object = ScriptObject::GetOrCreate(info, GetTypeDescription<HandleObjectInfo>());
    if (!object)
        return false;
    object->PushTable(L);
    return true;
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
    if (object->GetObjectDescription() == GetTypeDescription<Agent>())
        return static_cast<Agent*>(object->GetObject());
    HandleObjectInfo* info = ResourceRecord(object.Get());
    if (!info)
        return nullptr;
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
        if (extension == kOwnExtension)
            extension = type ? type->mpExtension : nullptr;
        if (extension && extension[0])
            name.SetExtension(extension);
        return GetResourceHandleByName(name, type);
    }
    Ptr<ScriptObject> object = LuaGetScriptObjectArg(L, index);
    if (!object || !object->GetObject())
        return HandleBase();
    HandleObjectInfo* info = ResourceRecord(object.Get());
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

bool LuaPushPropertySet(lua_State* L, const HandleBase& handle) { return PushRecord(L, handle.GetHandleObjectInfo()); }

bool LuaPushSceneHandle(lua_State* L, const HandleBase& handle) { return PushRecord(L, handle.GetHandleObjectInfo()); }

void LuaPushController(lua_State* L, PlaybackController* controller) {
    if (!controller) {
        lua_pushnil(L);
        return;
    }
    LuaPushValue(L, controller, GetTypeDescription<PlaybackController>());
}

ScriptObject* LuaGetRunningThread(lua_State* L) {
    ScriptObject* thread = GetCurrentScriptThread();
    return thread && GetCurrentScriptThreadState() == L ? thread : nullptr;
}

void LuaReportNoSleep(ScriptObject* thread, const char* function) {
    if (thread && (thread->GetFlags() & ScriptObject::eNoSleep))
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "%s: the thread does not allow sleeping",
                      function);
}

int LuaYieldToSleep(lua_State* L) { return FastTempAllocator::HasBuffer() ? ScriptYield(L) : 0; }

String LuaStringArg(lua_State* L, int32_t index, int32_t count) {
    if (index > count || !LuaIsString(L, index))
        return String();
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return String(text, length);
}

String LuaStringArg(lua_State* L, int32_t index) { return LuaStringArg(L, index, lua_gettop(L)); }
