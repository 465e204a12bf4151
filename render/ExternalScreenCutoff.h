#pragma once
// The platform's external-screen cut-off, as the frame road reads it once a frame: when enabled,
// the external screen gets its copy of the picture from inside the transparent list of the named
// scene (every scene with the after-effect switch on when the name is empty), just before the first
// instance whose priority exceeds the value, and no copy after the scenes. The platform installs
// a reader at start; without one the cut-off is off ("", 10). Main thread only.
#include "core/String.h"

#include <cstdint>

struct ExternalScreenCutoff {
    bool mbEnabled = false;
    String mScene;
    int32_t mValue = 10;
};

using ExternalScreenCutoffReader = ExternalScreenCutoff (*)();

// Null restores the default (off).
void SetExternalScreenCutoffReader(ExternalScreenCutoffReader reader);
ExternalScreenCutoff GetExternalScreenCutoff();
