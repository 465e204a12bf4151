#pragma once
#include "core/ServiceGroup.h"

// What the script manager asks of the input mappers. Least behaviour: no mappers, nothing to
// release. Main thread only.
class EngineInputMapperServices : public ServiceGroup<EngineInputMapperServices> {
public:
    static constexpr const char* kGroupName = "EngineInputMapperServices";
    static constexpr const char* kProvider = "engine";

    // Every active, then every pending, input mapper releases its handler-table references.
    virtual void ReleaseHandlerRefs() {}
};
