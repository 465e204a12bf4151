#pragma once
#include "core/TypeDescriptionFwd.h"

// Tools that show what a file holds (the data tool's dumps) see the tool's own property set of a
// resource before the reader drops it. `set` is an object of `setType` (the property-set type),
// alive for the call only. Null: nobody looks. Main thread only.
using ToolPropsViewer = void (*)(void* set, TypeDescription* setType, void* context);
void SetToolPropsViewer(ToolPropsViewer viewer, void* context);
