#pragma once
// The fixed table that turns the platform codes of controller families into engine input codes, so
// that one input mapper serves every controller. One instance, built by Initialize (engine start and
// every reset) and held by a counted global pointer; its table never changes after it is built.
// Main thread only.
#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

#include <cstdint>
#include <vector>

class Agent;
class InputMapper;

class PlatformInputMapper : public PtrCounted {
public:
    struct EventMapping {
        int32_t mPlatformInputCode = 0;
        int32_t mInputCode = 0;
    };

    // Builds a new instance with the table and makes it the global one (the old one is released).
    static void Initialize();
    // Releases the global instance (tests; nothing translates afterwards).
    static void Shutdown();
    static PlatformInputMapper* Get();

    // Queues one input event per table row of the platform code, in row order, with the row's input
    // code and the other arguments unchanged; nothing for an unmapped code or without an instance.
    static void QueueMappedEvent(int32_t platformCode, int32_t kind, Agent* agent, int32_t controller,
                                 InputMapper* filter, float x, float y);
    // The platform codes whose rows give the input code, in table order; none without an instance.
    static std::vector<int32_t> GetPlatformCodes(int32_t inputCode);

    String mName;
    DCArray<EventMapping> mMappedEvents;
};

QV_TYPE_NAME(PlatformInputMapper::EventMapping, "PlatformInputMapper::EventMapping");
// "mPlatformInputCode" then "mInputCode".
QV_DECLARE_TYPE_DESCRIPTION(PlatformInputMapper::EventMapping);
