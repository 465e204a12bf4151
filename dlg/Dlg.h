#pragma once
// The dialog-graph resource as its users see it so far: a named type that handles can point at and
// a text-node lookup that finds nothing until the graph and its nodes exist. Main thread only.
#include "core/String.h"
#include "core/Symbol.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

class Dlg {
public:
    // The text of the graph's text node of that name, or null when there is none (always, so far).
    const String* FindTextNodeText(const Symbol& nodeName) const { return nullptr; }
};

QV_TYPE_NAME(Dlg, "Dlg");
QV_DECLARE_TYPE_DESCRIPTION(Dlg);
