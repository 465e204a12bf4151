/*
 * Serializes the tool-properties flag and registers its type description. Serialize splits on the
 * stream's direction: writing emits one character, while reading takes the flag through
 * ReadStoredFlag and, when it is true, passes the property set behind it to SkipToolPropertySet.
 * The stream must then stand just after that set, or the fields that follow would be read from the
 * wrong place.
 */
#include "meta/resource/ToolProps.h"

#include "core/ConsoleGuards.h"
#include "core/Symbol.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/TypeVersionRecord.h"

#include <cstdint>

QV_TYPE_NAME(ToolProps, "ToolProps");

namespace {

// The tool's own property set follows a true value; it is read into a temporary set and dropped.
// Without a property-set type nothing can tell where it ends, so the stream is marked bad.
void SkipToolPropertySet(MetaStream& stream) {
    TypeDescription* setType = FindTypeDescription(Symbol("PropertySet"));
    void* set = setType ? setType->New() : nullptr;
    if (!set) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem,
                      "stream \"%s\": tool properties need the property-set type", stream.GetName().c_str());
        stream.SetError();
        return;
    }
    // Read only to move the stream past the set; the object is deleted straight after.
    PerformMetaOperation(set, setType, nullptr, eMetaOpSerialize, &stream);
    setType->Delete(set);
}

} // namespace

bool ToolProps::ReadStoredFlag(MetaStream& stream) {
    uint8_t first = 0;
    stream.ReadBytes(&first, 1);
    // The first byte selects the layout. The character '1' answers true after one byte; the bytes
    // 01 00 00 00 are no digit characters, so three more are read and the OR of all four gives
    // true, while four zero bytes give false.
    if (first == '0' || first == '1')
        return first == '1';
    uint8_t rest[3] = {};
    stream.ReadBytes(rest, 3);
    return (first | rest[0] | rest[1] | rest[2]) != 0;
}

// Writing always stores "0".
int32_t ToolProps::Serialize(void* object, TypeDescription* description, MemberDescription*, void* userData) {
    ToolProps& props = *static_cast<ToolProps*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    if (stream.IsWriting()) {
        stream.AddVersionInfo(*GetTypeVersionRecord(description));
        // Writing also clears the flag in memory, so the object agrees with the "0" stored.
        props.mbHasProps = false;
        char zero = '0';
        stream.WriteBytes(&zero, 1);
        return eOpDone;
    }
    props.mbHasProps = ReadStoredFlag(stream);
    // After a failed read the flag can't be relied on, so no property set is looked for.
    if (props.mbHasProps && !stream.HasError())
        SkipToolPropertySet(stream);
    return eOpDone;
}

TypeDescription* TypeDescriptionGetter<ToolProps>::Get() {
    static TypeDescription sDescription;
    // The description is built on the first call; later calls return the same static object.
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<ToolProps> builder(sDescription);
    static MemberDescription sHasProps;
    QV_META_MEMBER(builder, sHasProps, ToolProps, mbHasProps);
    static OperationNode sSerialize;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &ToolProps::Serialize);
    return builder.Get();
}
