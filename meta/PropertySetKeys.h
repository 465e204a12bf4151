#pragma once
// A property set's own keys: the red-black tree of its key records, ordered by Symbol (no stored
// size: counting walks the tree). Units that walk a set's keys include this; those that only use
// sets stay clear of the tree library.
#include "core/IntrusiveSet.h"
#include "meta/PropertySet.h"

class PropertySet::KeyMap : public IntrusiveSet<KeyInfo, TagPropertyKeyInfoSet, KeyOf, true> {};

inline const PropertySet::KeyMap& PropertySet::GetKeyMap() const { return mKeyMap.Get(); }
