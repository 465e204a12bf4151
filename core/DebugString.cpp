/*
 * Holds the single explicit instantiation that the header's extern template declaration relies on.
 */
#include "core/DebugString.h"
#include "core/StringCore_local.h"

template class StringCore<DebugString, HeapDebugAllocator>;
