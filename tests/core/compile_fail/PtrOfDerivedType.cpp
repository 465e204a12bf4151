// Compiled with one QV_PTR_<USE> defined: that use of a Ptr whose type derives from one with a
// reference hook of its own must stop at Ptr's static_assert, as the base's hook does not reach it
// and the object would go uncounted. With QV_PTR_GOOD every allowed use is compiled: a Ptr of the
// marked base holding a derived object, and a Ptr of a type derived from a counted one.
#include "core/Ptr.h"

struct Pooled {
    int32_t mRefCount = 0;
};
QV_PTR_HOOK_BY_HAND(Pooled);
template <>
struct PtrReferenceHook<Pooled> : PtrCountOnly<Pooled> {};

struct PooledChild : Pooled {};
struct PooledGrandchild : PooledChild {};

#ifdef QV_PTR_GOOD
struct CountedChild : PtrCounted {};
Ptr<Pooled> HoldAsBase(PooledGrandchild* object) { return Ptr<Pooled>(object); }
Ptr<CountedChild> HoldCounted(CountedChild* object) { return Ptr<CountedChild>(object); }
#endif
#ifdef QV_PTR_CHILD
Ptr<PooledChild> HoldChild(PooledChild* object) { return Ptr<PooledChild>(object); }
#endif
#ifdef QV_PTR_GRANDCHILD
void Drop(Ptr<PooledGrandchild>& held) { held.Release(); }
#endif
