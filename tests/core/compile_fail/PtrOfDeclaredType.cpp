// Compiled with one QV_PTR_<USE> defined: that use of a Ptr whose type is only declared here must
// stop at Ptr's static_assert, as this unit cannot tell whether the type counts. With
// QV_PTR_COMPLETE the type is complete, every use is compiled, and the build must pass.
#include "core/Ptr.h"

#ifdef QV_PTR_COMPLETE
struct Declared : PtrCounted {};
#define QV_PTR_MAKE
#define QV_PTR_COPY
#define QV_PTR_ASSIGN
#define QV_PTR_RELEASE
#define QV_PTR_DESTROY
#else
struct Declared;
#endif

struct Holder {
    Ptr<Declared> mpHeld;
};

#ifdef QV_PTR_MAKE
Ptr<Declared> Make(Declared* object) { return Ptr<Declared>(object); }
#endif
#ifdef QV_PTR_COPY
Holder* Copy(const Holder& other) { return new Holder(other); }
#endif
#ifdef QV_PTR_ASSIGN
void Assign(Holder& holder, Declared* object) { holder.mpHeld = object; }
#endif
#ifdef QV_PTR_RELEASE
void Release(Holder& holder) { holder.mpHeld.Release(); }
#endif
#ifdef QV_PTR_DESTROY
// Even a holder whose Ptr is null: its destructor is the release.
void Destroy(Holder* holder) { delete holder; }
#endif
