#pragma once
#include "core/Callbacks/FunctionBase.h"
#include "core/Ptr.h"
#include "core/Symbol.h"
#include "core/TypeDescriptionFwd.h"

#include <cstddef>
#include <cstdint>

class CallbackList;
class PropertySet;
class String;
struct lua_State;

// A script function held as an engine callback: a reference (in the main state's table of globals)
// to a function value. Called with an engine value, it pushes the value and calls the function
// through the script manager (as a new script thread while calls run as threads). Every LUAFunction
// is on one global list, so the script shutdown drops all their references: a callback that outlives
// its state does nothing until it is given a function again. 40 bytes from the "LUAFunction" pool.
// Main thread only.
class LUAFunction : public FunctionBase {
public:
    LUAFunction();
    // References the global of that name (none when it is nil).
    explicit LUAFunction(const String& name);
    // References the value at the index of the main state and pops it (callers pass the top).
    explicit LUAFunction(int32_t mainStackIndex);
    ~LUAFunction() override;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Same referenced number, else raw-equal referenced values.
    bool IsEqual(const FunctionBase* other) const override;
    TypeDescription* GetArgDescription() const override;
    void Call(void* argument, TypeDescription* argDescription) override;

    // Drops the reference, then references the global of the name (none for an empty name).
    virtual void SetFunctionName(const String& name);
    // Drops the reference, then references the value at the index of thread L.
    virtual void SetFunctionFromStack(lua_State* L, int32_t index);
    virtual void ClearFunction();

    int32_t GetReference() const { return mReference; }
    bool HasFunction() const { return mReference >= 0; }

    // ClearFunction on every LUAFunction, oldest first.
    static void ClearAll();
    static int32_t GetLiveCount();

protected:
    bool ReferencesEqual(const LUAFunction& other) const;
    // Drops the reference (-1 after).
    void DropReference();

private:
    friend class LUAFunctionList;

    int32_t mReference = -1;
    LUAFunction* mpListPrev = nullptr; // toward older
    LUAFunction* mpListNext = nullptr; // toward newer
};

// The callback a property set calls when one of its keys changes: the script function gets the key
// (a Symbol object) and the key's current value, read from the set again. 64 bytes from the
// "LUAPropertyKeyCallback" pool.
class LUAPropertyKeyCallback final : public LUAFunction {
public:
    LUAPropertyKeyCallback() = default;
    ~LUAPropertyKeyCallback() override;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Another key callback with the same key and set, then as LUAFunction.
    bool IsEqual(const FunctionBase* other) const override;
    TypeDescription* GetArgDescription() const override { return mpArgDescription; }
    void Call(void* argument, TypeDescription* argDescription) override;
    // Drops the reference, then takes this callback off its set's key.
    void ClearFunction() override;

    Symbol mKey;
    Ptr<PropertySet> mpPropertySet; // not counted: the set is not kept alive by this
    TypeDescription* mpArgDescription = nullptr;
};

// Makes a LUAFunction naming the global and appends it to the list (which owns it).
bool CallbackListAddLuaFunction(CallbackList& list, const String& name);
// Makes one from the value at the top of the main stack (popped) and appends it.
bool CallbackListAddLuaFunctionFromStack(CallbackList& list);

QV_DECLARE_TYPE_DESCRIPTION(LUAFunction);
