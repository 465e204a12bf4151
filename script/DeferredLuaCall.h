#pragma once
#include "core/DeferredCalls.h"
#include "core/String.h"

#include <cstddef>
#include <cstdint>

class TypeDescription;
struct lua_State;

// A script call prepared on any thread: the name of a global script function and copies of its
// arguments. The producer fills it on its own thread (nothing of the script state is touched), then
// pushes it on the deferred-call queue, which runs it on the main thread in the next script update.
// The call owns its argument copies. The first argument's slot, and its copy when it is small, live
// in the call itself, so a call of one String argument costs one allocation; the call is its own
// queue link.
class DeferredLuaCall final {
public:
    struct Argument {
        void* mpValue; // engine-heap copy made by the type's copy constructor
        TypeDescription* mpType;
    };

    explicit DeferredLuaCall(const String& name);
    explicit DeferredLuaCall(const char* name) : DeferredLuaCall(String::FromCString(name)) {}
    // A plain call handed back by a worker job (core/DeferredCalls.h): no script involved.
    DeferredLuaCall(DeferredCallFunction function, void* userData);
    ~DeferredLuaCall();
    DeferredLuaCall(const DeferredLuaCall&) = delete;
    DeferredLuaCall& operator=(const DeferredLuaCall&) = delete;

    // Producers on several threads make calls by the thousand: a call comes from the size pool of
    // its size, whose lock is one atomic exchange, rather than from the engine heap.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size) noexcept;

    // Appends a copy of the value. False, adding nothing, when the type cannot be copied or no
    // memory is left.
    bool AddArgument(const void* value, TypeDescription* type);
    template <class T>
    bool AddArgument(const T& value);

    // Destroys the argument copies and empties the call.
    void Destroy();
    // Looks the function up and calls it with the arguments (as a new script thread while calls run
    // as threads). A missing function is reported and nothing runs; an empty name does nothing.
    void Run(lua_State* L);

    const String& GetName() const { return mName; }
    bool IsPlainCall() const { return mpFunction != nullptr; }
    int32_t GetArgumentCount() const { return mCount; }
    const Argument& GetArgument(int32_t index) const { return mpArguments[index]; }

private:
    friend class DeferredLuaCallQueue;
    static constexpr int32_t kInlineValueBytes = 24;

    bool Grow();
    bool IsInlineValue(const void* value) const { return value == mInlineValue; }

    String mName;
    Argument* mpArguments = nullptr; // the inline slot, or engine-heap blocks once grown
    int32_t mCount = 0;
    int32_t mCapacity = 0;
    DeferredLuaCall* mpQueueNext = nullptr;
    DeferredCallFunction mpFunction = nullptr;
    void* mpUserData = nullptr;
    Argument mInlineArgument{};
    alignas(8) unsigned char mInlineValue[kInlineValueBytes];
};

// Posts a call with no arguments; a null name does nothing. Any thread.
void PostDeferredLuaCall(const char* name);

#include "core/TypeDescriptionFwd.h"

template <class T>
bool DeferredLuaCall::AddArgument(const T& value) {
    return AddArgument(&value, GetTypeDescription<T>());
}
