#pragma once

class TypeDescription;

// A stored callback of one argument. The argument travels as a pointer to the value together with
// the value's description, so that script callbacks can convert any value. Callbacks are threaded
// through mpNext into the CallbackList that owns them; deleting one returns it to its pool.
class FunctionBase {
public:
    FunctionBase() = default;
    FunctionBase(const FunctionBase&) = delete;
    FunctionBase& operator=(const FunctionBase&) = delete;
    virtual ~FunctionBase() = default;

    virtual bool IsEqual(const FunctionBase* other) const = 0;
    // The object a bound method is called on; null for free and script functions.
    virtual void* GetObject() const { return nullptr; }
    virtual TypeDescription* GetArgDescription() const { return nullptr; }
    // Held places for callbacks of more arguments; none exist, so always null.
    virtual TypeDescription* GetArg2Description() const { return nullptr; }
    virtual TypeDescription* GetArg3Description() const { return nullptr; }
    virtual TypeDescription* GetArg4Description() const { return nullptr; }

    virtual void Call(void* argument, TypeDescription* argDescription) = 0;
    // Further call entries; typed callbacks answer them like Call, the base ignores them.
    virtual void Call2(void*, TypeDescription*) {}
    virtual void Call3(void*, TypeDescription*) {}
    virtual void Call4(void*, TypeDescription*) {}

    FunctionBase* mpNext = nullptr;
    // Set when the callback was removed while its list was being called: it stays linked, is
    // skipped, and is deleted when the outermost call of the list ends.
    bool mbRemoved = false;
};
