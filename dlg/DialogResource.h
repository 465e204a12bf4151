#pragma once
// The older dialogs' resource as its users see it so far: a named type that handles can point at and
// a timed-text lookup that finds nothing until the dialogs and the language database exist. Main
// thread only.
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

class DialogResource {
public:
    // The current-language text of the dialog text of that name, or null when there is none
    // (always, so far).
    const String* FindDialogText(const String& name) const { return nullptr; }
};

QV_TYPE_NAME(DialogResource, "DialogResource");
QV_DECLARE_TYPE_DESCRIPTION(DialogResource);
