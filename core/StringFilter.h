#pragma once
#include "core/Set.h"
#include "core/String.h"

// A set of strings and nothing else (filters of names).
class StringFilter {
public:
    Set<String> mFilterStrings;

    bool Contains(const String& text) const { return mFilterStrings.Contains(text); }
};
