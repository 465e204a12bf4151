#pragma once
// Writing a property set as a copy of it without parents would be written, for files that carry a
// live set's own keys while the set keeps its parents and children (save games).
class MetaStream;
class PropertySet;

// Writes the bytes a parentless copy of the set would write (CopyKeysFrom of the own keys into an
// empty set with the set's version and flags, less the link state), leaving the set as it is. The
// values are copied out before anything is written, so code that runs inside the write (a loading
// progress callback) cannot change what is written. False where a write of that copy would fail,
// and for a set that is never serialised.
bool WritePropertySetWithoutParents(PropertySet& set, MetaStream& stream);
