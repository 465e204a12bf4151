#pragma once
// The callbacks the mesh render object puts in resource callback lists (a texture's release
// callbacks, a mesh's data callbacks): a member function taking the resource by pointer, called
// only with an argument of the resource's own description. Private to the render object's files.
#include "core/Callbacks/FunctionBase.h"

template <class C, class A>
class RenderObjectMeshPointerCallback final : public FunctionBase {
public:
    using Method = void (C::*)(A*);
    using DescriptionGetter = TypeDescription* (*)();

    RenderObjectMeshPointerCallback(C* object, Method method, DescriptionGetter description)
        : mpObject(object), mMethod(method), mpDescription(description) {}

    bool IsEqual(const FunctionBase* other) const override {
        auto* same = dynamic_cast<const RenderObjectMeshPointerCallback*>(other);
        return same && same->mpObject == mpObject && same->mMethod == mMethod;
    }
    void* GetObject() const override { return mpObject; }
    TypeDescription* GetArgDescription() const override { return mpDescription(); }
    void Call(void* argument, TypeDescription* description) override {
        if (description && description != mpDescription())
            return;
        (mpObject->*mMethod)(static_cast<A*>(argument));
    }

private:
    C* mpObject;
    Method mMethod;
    DescriptionGetter mpDescription;
};
