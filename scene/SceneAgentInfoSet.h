#pragma once
// A scene's agent records by agent name, for the units that look them up or file them.
#include "core/IntrusiveSet.h"
#include "scene/Scene.h"

class Scene::AgentInfoSet : public IntrusiveSet<AgentInfo, TagAgentInfoSet, AgentInfoKey> {};
