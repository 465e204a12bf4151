/*
 * Runs the tree-hook operations on untyped room, choosing the compact or the wide hook type by a
 * run-time flag. Construct has to come first, and later calls have to pass the same flag, because
 * nothing here reads the type back from the room.
 */
#include "core/IntrusiveSet.h"

namespace {

template <bool kCompact>
IntrusiveSetTreeHook<kCompact>* HookIn(void* room) {
    // The room is plain storage to the compiler; launder gives a usable pointer to the hook that
    // placement new made there.
    return std::launder(static_cast<IntrusiveSetTreeHook<kCompact>*>(room));
}
template <bool kCompact>
const IntrusiveSetTreeHook<kCompact>* HookIn(const void* room) {
    return std::launder(static_cast<const IntrusiveSetTreeHook<kCompact>*>(room));
}

struct TagSizeCheck;
// Construct writes a tree hook into the room of an IntrusiveSetHook, so both layouts have to fit.
static_assert(sizeof(IntrusiveSetTreeHook<false>) <= sizeof(IntrusiveSetHook<TagSizeCheck, false>));
static_assert(sizeof(IntrusiveSetTreeHook<true>) <= sizeof(IntrusiveSetHook<TagSizeCheck, true>));

} // namespace

void IntrusiveSetHookOps::Construct(void* room, bool compact) {
    if (compact)
        ::new (room) IntrusiveSetTreeHook<true>();
    else
        ::new (room) IntrusiveSetTreeHook<false>();
}

void IntrusiveSetHookOps::Destroy(void* room, bool compact) {
    using CompactHook = IntrusiveSetTreeHook<true>;
    using WideHook = IntrusiveSetTreeHook<false>;
    if (compact)
        HookIn<true>(room)->~CompactHook();
    else
        HookIn<false>(room)->~WideHook();
}

bool IntrusiveSetHookOps::IsLinked(const void* room, bool compact) {
    return compact ? HookIn<true>(room)->is_linked() : HookIn<false>(room)->is_linked();
}

void IntrusiveSetHookOps::Unlink(void* room, bool compact) {
    // The hook finds its neighbours through its own links, so no reference to the set is needed.
    if (compact)
        HookIn<true>(room)->unlink();
    else
        HookIn<false>(room)->unlink();
}
