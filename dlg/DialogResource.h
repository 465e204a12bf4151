#pragma once
// The older dialogs' resource as its users see it so far: a named type that handles can point at and
// a timed-text lookup that finds nothing until the older dialogs exist. Main thread only.
#include "core/String.h"
#include "meta/RegisteredTypes.h"

class DialogResource {
public:
    // The current-language text of the dialog text of that name, or null when there is none
    // (always, so far).
    const String* FindDialogText(const String& name) const { return nullptr; }
};

// The stand-in's description (meta's external entry "DialogResource").
TypeDescription* GetDialogResourceDescription();
