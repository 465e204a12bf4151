#pragma once
// Private helpers shared by the default operations.
#include <cstdint>

class MetaStream;
class TypeDescription;

// Reading: whether the stream's file carries the debug text after each Symbol.
bool MetaStreamFileHasSymbolText(MetaStream& stream);

// The container half of the default conversion: element by element when both the target and the
// source are containers; eOpNotApplicable when either is not.
int32_t MetaConvertContainers(void* target, TypeDescription* targetDescription, const void* source,
                              TypeDescription* sourceDescription);
