// Binding group "containers": reading and editing the engine's reflective containers (arrays, maps,
// sets, deques) that reach scripts as script objects, usually a container-valued key of a property
// set. Every row goes through ContainerInterface, so one function serves every element type:
// script values are converted to the element type by its description. Keys are texts, compared
// with each key's text (a String key's own text, another key type's to-text form).
#include "core/Color.h"
#include "core/ConsoleGuards.h"
#include "core/ContainerInterface.h"
#include "core/Vector3.h"
#include "meta/ContainerReflection.h"
#include "meta/MetaOperation.h"
#include "meta/PropertySet.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/ValueTypeReflection.h"
#include "meta/resource/HandleObjectInfo.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "script/vm/VmAux.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

// Named: the unity build puts several binding files in one unit.
namespace container_rows {

void Report(const char* function, const char* what) {
    ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "%s: %s", function, what);
}

// The container of a script-object argument: a container's object, or a resource record whose type
// is a container (loaded on demand; a record of another type is reported). Anything else: null.
ContainerInterface* ContainerArg(lua_State* L, int32_t index, const char* function) {
    Ptr<ScriptObject> object = LuaGetScriptObjectArg(L, index);
    if (!object || !object->GetObject())
        return nullptr;
    TypeDescription* base = GetTypeDescription<ContainerInterface>();
    TypeDescription* type = object->GetObjectDescription();
    if (type == base)
        return static_cast<ContainerInterface*>(object->GetObject());
    if (type == GetTypeDescription<HandleObjectInfo>()) {
        auto* info = static_cast<HandleObjectInfo*>(object->GetObject());
        TypeDescription* resourceType = info->GetTypeDescription();
        if (!resourceType || !(resourceType->mFlags & kTypeContainer)) {
            Report(function, "the resource is not a container");
            return nullptr;
        }
        void* resource = info->GetObjectPointer();
        return resource ? static_cast<ContainerInterface*>(resourceType->CastToBase(resource, base)) : nullptr;
    }
    if (type && (type->mFlags & kTypeContainer))
        return static_cast<ContainerInterface*>(type->CastToBase(object->GetObject(), base));
    return nullptr;
}

// The index of the first element whose key's text is the text; -1 when none.
int32_t FindKey(ContainerInterface* container, const String& key) {
    const int32_t size = container->GetSize();
    for (int32_t i = 0; i < size; ++i) {
        if (container->GetElementName(i) == key)
            return i;
    }
    return -1;
}

bool IsKeyArg(lua_State* L, ContainerInterface* container, int32_t index) {
    return container->IsKeyed() && lua_type(L, index) == LUA_TSTRING;
}

// The element the index-or-key argument names; -1 when none (a key not found, an index outside).
int32_t ElementIndex(lua_State* L, ContainerInterface* container, int32_t index) {
    const int32_t element =
        IsKeyArg(L, container, index) ? FindKey(container, LuaStringArg(L, index)) : LuaToInt(L, index);
    return element >= 0 && element < container->GetSize() ? element : -1;
}

// A value of a described type made for the write and freed after it.
class Scratch {
public:
    explicit Scratch(TypeDescription* type) : mpType(type), mpValue(type ? type->New() : nullptr) {}
    ~Scratch() {
        if (mpValue)
            mpType->Delete(mpValue);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    void* Get() const { return mpValue; }

private:
    TypeDescription* mpType;
    void* mpValue;
};

// The key text as the container's key type (from its from-text operation); null when the type has
// no description or cannot be made.
bool MakeKey(ContainerInterface* container, const String& text, Scratch& key) {
    TypeDescription* type = container->GetContainerKeyClassDescription();
    if (!type || !key.Get())
        return false;
    if (type == GetTypeDescription<String>()) {
        *static_cast<String*>(key.Get()) = text;
        return true;
    }
    return PerformMetaOperation(key.Get(), type, nullptr, eMetaOpFromString, const_cast<String*>(&text)) != eOpFailed;
}

// Converts the script value at the index into `out` (of the element type). False, reported, for a
// value the type cannot take.
bool ReadElement(lua_State* L, int32_t index, TypeDescription* type, void* out, const char* function) {
    if (!type || !out) {
        Report(function, "the container's element type is not described");
        return false;
    }
    if (type == GetTypeDescription<String>()) {
        if (!LuaIsString(L, index)) {
            Report(function, "the element is text: the value is neither text nor a number");
            return false;
        }
        *static_cast<String*>(out) = LuaStringArg(L, index);
        return true;
    }
    if (type == GetTypeDescription<Vector3>())
        return LuaGetVector3Arg(L, index, *static_cast<Vector3*>(out));
    if (type == GetTypeDescription<Color>()) {
        Color color{0.0f, 0.0f, 0.0f, 1.0f};
        LuaGetColorArg(L, index, color);
        *static_cast<Color*>(out) = color;
        return true;
    }
    if (type == GetTypeDescription<float>()) {
        *static_cast<float*>(out) = lua_tonumber(L, index);
        return true;
    }
    if (type == GetTypeDescription<int32_t>()) {
        *static_cast<int32_t*>(out) = LuaToInt(L, index);
        return true;
    }
    if (type == GetTypeDescription<bool>()) {
        *static_cast<bool*>(out) = lua_toboolean(L, index) != 0;
        return true;
    }
    if (type == GetTypeDescription<Symbol>()) {
        *static_cast<Symbol*>(out) = LuaGetSymbolArg(L, index);
        return true;
    }
    // Other types come as script objects: one of exactly that type, or a resource for a handle.
    Ptr<ScriptObject> object = LuaIsScriptObject(L, index) ? LuaGetScriptObjectArg(L, index) : Ptr<ScriptObject>();
    if (object && object->GetObject() && object->GetObjectDescription() == type) {
        type->Destroy(out);
        type->CopyConstruct(out, object->GetObject());
        return true;
    }
    if (object && object->GetObject() && (type->mFlags & kTypeHandle) &&
        object->GetObjectDescription() == GetTypeDescription<HandleObjectInfo>()) {
        String name = static_cast<HandleObjectInfo*>(object->GetObject())->GetObjectName();
        if (PerformMetaOperation(out, type, nullptr, eMetaOpFromString, &name) != eOpFailed)
            return true;
    }
    Report(function, "the value is not of the container's element type");
    return false;
}

// The owning set given as the last argument is marked changed by a script (unless kept out of
// save games), before the change and whatever its outcome.
void MarkSet(lua_State* L, int32_t index) {
    Handle<PropertySet> handle = LuaGetPropertySetArg(L, index);
    PropertySet* set = handle.Get();
    if (set && !set->mPropertyFlags.Test(PropertySet::eDontSaveInSaveGames))
        set->mPropertyFlags.Set(PropertySet::eChangedByScript);
}

// Appends (index < 0) or sets the element at the index to the value at valueIndex (nil: a default
// element), with the key when one is given.
void WriteElement(lua_State* L, ContainerInterface* container, int32_t index, const void* key, int32_t valueIndex,
                  const char* function) {
    TypeDescription* type = container->GetContainerDataClassDescription();
    Scratch value(lua_isnil(L, valueIndex) ? nullptr : type);
    if (!lua_isnil(L, valueIndex) && !ReadElement(L, valueIndex, type, value.Get(), function))
        return;
    if (index < 0)
        container->AddElement(container->GetSize(), key, value.Get());
    else
        container->SetElement(index, key, value.Get());
}

// ContainerGetNumElements(container) -> the element count (0 without a container).
int ContainerGetNumElements(lua_State* L) {
    ContainerInterface* container = ContainerArg(L, 1, "ContainerGetNumElements");
    lua_settop(L, 0);
    lua_pushinteger(L, container ? container->GetSize() : 0);
    return 1;
}

// ContainerGetElement(container, index or key) -> the element (index from 0; a text key for a
// map), or nil.
int ContainerGetElement(lua_State* L) {
    ContainerInterface* container = ContainerArg(L, 1, "ContainerGetElement");
    const int32_t index = container ? ElementIndex(L, container, 2) : -1;
    void* element = index >= 0 ? container->GetElement(index) : nullptr;
    TypeDescription* type = container ? container->GetContainerDataClassDescription() : nullptr;
    lua_settop(L, 0);
    LuaPushValue(L, element, type);
    return 1;
}

// ContainerGetElementName(container, index) -> the index's text, or a map's key text.
int ContainerGetElementName(lua_State* L) {
    ContainerInterface* container = ContainerArg(L, 1, "ContainerGetElementName");
    const String name = container ? container->GetElementName(LuaToInt(L, 2)) : String();
    lua_settop(L, 0);
    lua_pushlstring(L, name.c_str(), name.size());
    return 1;
}

// ContainerClear(container): removes the first element until none is left; a container whose
// removal leaves its size unchanged is reported and left as it is.
int ContainerClear(lua_State* L) {
    ContainerInterface* container = ContainerArg(L, 1, "ContainerClear");
    lua_settop(L, 0);
    if (!container)
        return 0;
    for (int32_t size = container->GetSize(); size > 0;) {
        container->RemoveElement(0);
        const int32_t left = container->GetSize();
        if (left >= size) {
            Report("ContainerClear", "an element cannot be removed");
            break;
        }
        size = left;
    }
    return 0;
}

// ContainerInsertElement(container, value[, key]): appends the value (a map: under the key).
int ContainerInsertElement(lua_State* L) {
    const int32_t count = lua_gettop(L);
    if (count < 2)
        lua_settop(L, 2);
    ContainerInterface* container = ContainerArg(L, 1, "ContainerInsertElement");
    if (container) {
        Scratch key(count == 3 ? container->GetContainerKeyClassDescription() : nullptr);
        const bool keyed = count == 3 && MakeKey(container, LuaStringArg(L, 3), key);
        if (container->IsKeyed() && !keyed)
            Report("ContainerInsertElement", "a map's element needs a key");
        else
            WriteElement(L, container, -1, keyed ? key.Get() : nullptr, 2, "ContainerInsertElement");
    }
    lua_settop(L, 0);
    return 0;
}

// ContainerRemoveElement(container, index or key[, set]): removes the element; the set is marked
// changed.
int ContainerRemoveElement(lua_State* L) {
    if (lua_gettop(L) == 3)
        MarkSet(L, 3);
    ContainerInterface* container = ContainerArg(L, 1, "ContainerRemoveElement");
    const int32_t index = container ? ElementIndex(L, container, 2) : -1;
    if (index >= 0)
        container->RemoveElement(index);
    lua_settop(L, 0);
    return 0;
}

// ContainerSetElement(container, index or key, value[, set]): sets the element at the index (a
// map: by index, or under a text key, added when new); the set is marked changed.
int ContainerSetElement(lua_State* L) {
    const int32_t count = lua_gettop(L);
    if (count == 4)
        MarkSet(L, 4);
    if (count < 3)
        lua_settop(L, 3);
    ContainerInterface* container = ContainerArg(L, 1, "ContainerSetElement");
    if (!container) {
        lua_settop(L, 0);
        return 0;
    }
    if (IsKeyArg(L, container, 2)) {
        Scratch key(container->GetContainerKeyClassDescription());
        if (MakeKey(container, LuaStringArg(L, 2), key))
            WriteElement(L, container, -1, key.Get(), 3, "ContainerSetElement");
        else
            Report("ContainerSetElement", "the key cannot be made from the text");
    } else {
        const int32_t index = LuaToInt(L, 2);
        if (index < 0 || index >= container->GetSize())
            Report("ContainerSetElement", "the index is outside the container");
        else
            WriteElement(L, container, index, container->IsKeyed() ? container->GetKey(index) : nullptr, 3,
                         "ContainerSetElement");
    }
    lua_settop(L, 0);
    return 0;
}

constexpr ScriptBindingRow kRows[] = {
    {"ContainerGetNumElements", &ContainerGetNumElements}, {"ContainerGetElement", &ContainerGetElement},
    {"ContainerGetElementName", &ContainerGetElementName}, {"ContainerClear", &ContainerClear},
    {"ContainerInsertElement", &ContainerInsertElement},   {"ContainerRemoveElement", &ContainerRemoveElement},
    {"ContainerSetElement", &ContainerSetElement},
};

} // namespace container_rows

void RegisterContainerFunctions() {
    using namespace container_rows;
    RegisterScriptBindingTable<kRows>(eScriptGroupContainers);
}
