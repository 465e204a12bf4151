#pragma once
// Writing and reading whole "k3fxb" streams outside the object cache: the writer of the data tools
// and the reader of dumps, fuzzing and tests.
#include "core/String.h"

#include <cstdint>
#include <vector>

class FileInterface;
class K3EffectBinary;

// The binary (members, records) as a MetaStream into the file; false when the stream fails.
// Stamps mStateCrc with this build's layout hash.
bool WriteEffectBinary(FileInterface* file, K3EffectBinary& binary);
// The same into bytes; empty on failure.
std::vector<uint8_t> MakeEffectBinaryBytes(K3EffectBinary& binary);
// A binary read from bytes through the type's load (effects built for this platform's records);
// null, with console lines, when the stream is damaged. The caller deletes it.
K3EffectBinary* ReadEffectBinaryBytes(const void* data, size_t size, const String& name);
// The binary with its records kept (any platform) and no effects, for dumps and rewriting; null
// when the stream is damaged. The caller deletes it.
K3EffectBinary* ReadEffectBinaryRecords(const void* data, size_t size, const String& name);
