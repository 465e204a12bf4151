#pragma once
#include "meta/resource/Handle.h"

class ObjectCacheNameMemo;
class PropertySet;
class String;

// The set cached under the name: the loaded one when a resource of that name loads, else a new
// empty run-time set (flag 0x10) put in the cache under the name. Either way the record is made
// non-purgeable, so cache flushes never drop it. Never fails while a cache exists; without one the
// set gets a nameless record of its own.
Handle<PropertySet> GetOrCreateRuntimePropertySet(const String& name);
// The same for a name asked for often: its cache search is remembered in the memo.
Handle<PropertySet> GetOrCreateRuntimePropertySet(ObjectCacheNameMemo& name);
// The set itself, as the handle's Get would answer it; the usual case (a loaded, non-purgeable
// set under the name) takes no handle.
PropertySet* GetOrCreateRuntimePropertySetObject(ObjectCacheNameMemo& name);
