// The descriptions of the dialog resources' stand-in types: no members, no operations.
#include "dlg/DialogResource.h"
#include "dlg/Dlg.h"

#include "meta/TypeDescriptionBuilder.h"

// Both getters fill one static description through the builder on the first call and return that
// same object on later calls, so the pointer stays good for the rest of the run.
TypeDescription* TypeDescriptionGetter<Dlg>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Dlg> builder(sDescription);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DialogResource>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DialogResource> builder(sDescription);
    return builder.Get();
}
