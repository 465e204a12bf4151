#pragma once
// The two lip-sync set-ups of the agent module dispatch and the engine-wide switch between them.
// The chore folder provides them. Least behaviour: no lip-sync module is made, and the switch is
// not recorded.
#include "core/ServiceGroup.h"
#include "meta/resource/Handle.h"

class Agent;
class PropertySet;

class ChoreLipSyncServices : public ServiceGroup<ChoreLipSyncServices> {
public:
    static constexpr const char* kGroupName = "ChoreLipSyncServices";
    static constexpr const char* kProvider = "chore";

    // The set-ups of "module_lipsync.prop": each makes its module when the agent's set derives
    // from the template.
    virtual void SetUpLipSyncModule(Agent* agent, const Handle<PropertySet>& moduleTemplate) {}
    virtual void SetUpLipSync2Module(Agent* agent, const Handle<PropertySet>& moduleTemplate) {}
    // The preference "Enable LipSync 2.0" changed.
    virtual void SetLipSync2Enabled(bool enabled) {}
};
