#pragma once
// Helpers of the script-object files.
#include "core/Callbacks/FunctionBase.h"

#include <cstddef>
#include <cstdint>

class ScriptObject;
class TypeDescription;

// Whether the description is the Agent's (SceneServices).
bool IsAgentDescription(TypeDescription* type);
// luaL_unref of a reference in the main state's table of globals while the state is open; -1 after.
void DropGlobalReference(int32_t& reference);

// The callback a sleeping thread leaves on a controller's or dialog's end list: calling it wakes the
// thread with no values. It holds one count on the thread's record. From the "FunctionBase" pool.
class ScriptWakeCallback final : public FunctionBase {
public:
    explicit ScriptWakeCallback(ScriptObject* thread);
    ~ScriptWakeCallback() override;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    bool IsEqual(const FunctionBase* other) const override;
    void* GetObject() const override;
    void Call(void* argument, TypeDescription* argDescription) override;

private:
    ScriptObject* mpThread;
};
