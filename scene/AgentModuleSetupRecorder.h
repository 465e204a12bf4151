#pragma once
// A hook told of each agent-module set-up (tests); apart from AgentModules.h so that its users do not
// all pay for std::function.
#include "core/StdFunction.h"

#include <cstdint>

class Agent;

// Told of each set-up: its index (0..19), the set-up's name, the agent, and whether its creation test
// (with the set-up's own further conditions) matched. Empty by default.
using AgentModuleSetupRecorder = std::function<void(int32_t index, const char* name, Agent* agent, bool matched)>;
void SetAgentModuleSetupRecorderForTests(AgentModuleSetupRecorder recorder);
