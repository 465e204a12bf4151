#pragma once
#include "core/TypeDescriptionFwd.h"

#include <cstdint>

class MemberDescription;
class MetaStream;

// The tool-properties member every resource class carries: one byte, false after construction.
// Streams always get "0" (the tool's own property set is not kept); reading accepts "0"/"1" and the
// older 32-bit layout, and a true value is followed by a property set that is read and dropped.
struct ToolProps {
    bool mbHasProps = false;

    // The stored value: "0" or "1", or else the first byte of an older little-endian 32-bit value
    // (true when non-zero). A true value is followed by the property set, left in the stream.
    static bool ReadStoredFlag(MetaStream& stream);
    // eMetaOpSerialize.
    static int32_t Serialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);
};

QV_DECLARE_TYPE_DESCRIPTION(ToolProps);
