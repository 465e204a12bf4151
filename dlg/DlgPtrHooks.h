#pragma once
// How counted pointers to the dialog graph's run-time objects count: every run-time object is a
// context (or a visitor) that deletes itself when its last counted pointer goes. Declared before
// any Ptr of these types is used, so no use falls back to the uncounted default.
#include "core/Ptr.h"

#include <cstdint>

class DlgChildInstance;
class DlgContext;
class DlgContextVisitor;
class DlgInstance;
class DlgNodeInstance;

template <>
struct PtrReferenceHook<DlgContext> {
    static void Apply(DlgContext* context, int32_t delta);
};
template <>
struct PtrReferenceHook<DlgNodeInstance> {
    static void Apply(DlgNodeInstance* instance, int32_t delta);
};
template <>
struct PtrReferenceHook<DlgChildInstance> {
    static void Apply(DlgChildInstance* instance, int32_t delta);
};
template <>
struct PtrReferenceHook<DlgInstance> {
    static void Apply(DlgInstance* instance, int32_t delta);
};
template <>
struct PtrReferenceHook<DlgContextVisitor> {
    static void Apply(DlgContextVisitor* visitor, int32_t delta);
};
