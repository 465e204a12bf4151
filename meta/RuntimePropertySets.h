#pragma once
#include "meta/resource/Handle.h"

class PropertySet;
class String;

// The set cached under the name: the loaded one when a resource of that name loads, else a new
// empty run-time set (flag 0x10) put in the cache under the name. Either way the record is made
// non-purgeable, so cache flushes never drop it. Never fails while a cache exists; without one the
// set gets a nameless record of its own.
Handle<PropertySet> GetOrCreateRuntimePropertySet(const String& name);
