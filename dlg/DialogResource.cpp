// The older dialogs' resource stand-in: a named type without members or operations.
#include "dlg/DialogResource.h"

#include "meta/TypeDescriptionBuilder.h"

TypeDescription* GetDialogResourceDescription() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DialogResource> builder(sDescription);
    return builder.Get();
}
