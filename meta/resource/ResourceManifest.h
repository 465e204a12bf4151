#pragma once
// Resource manifests: a stream holding one Set<String> of resource names (its size, then the
// names in ascending byte order), written from the object cache's records and read back to load
// the resources it names ahead of their use. Main thread only.
#include "core/ContainersFwd.h"

#include <cstdint>

class MetaStream;
class String;

// Writes the names into the stream opened for writing; false when the stream has failed.
bool WriteResourceManifest(MetaStream& stream, Set<String>& names);
// Reads the names from the stream opened for reading. False (and a "FileSystem" line) for a
// damaged stream: the names are then left empty, so nothing loads from a part of it.
bool ReadResourceManifest(MetaStream& stream, Set<String>& names);
// Loads each named resource of a known type (type from the extension) and what it names in turn;
// a line for each whose dependants do not all load. Answers the number present afterwards.
int32_t LoadResourceManifestNames(const Set<String>& names);
