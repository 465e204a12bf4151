#pragma once
// The module templates ("module_<kind>.prop") and the dispatch that gives a new agent its modules.
// An agent gets a module exactly when its agent set is that template or derives from it at any
// depth; the module hangs on the agent's root node under the empty name and dies with it, so
// modules die in the reverse of the dispatch order. Main thread only.
#include "meta/PropertySet.h"
#include "meta/resource/Handle.h"

#include <cstdint>

class Agent;

// The template handles, in the order they are made at start-up.
enum AgentModuleTemplate : int32_t {
    eModuleScene,
    eModuleLight,
    eModuleCamera,
    eModuleSelectable,
    eModuleSkeleton,
    eModuleRenderable,
    eModulePathTo,
    eModuleNavCam,
    eModuleText,
    eModuleRollover,
    eModuleTrigger,
    eModuleDialog,
    eModuleFootsteps,
    eModuleWalkAnimator,
    eModuleStyle,
    eModuleCursor,
    eModuleLipSync,
    eModuleMoviePlayer,
    eModuleViewport,
    eModuleAfterEffect,
    kAgentModuleTemplateCount
};

// Number of set-up calls of CreateAgentModules (lip sync has two set-ups, the cursor none).
constexpr int32_t kAgentModuleSetupCount = 20;

// The file name of a template ("module_scene.prop" ...); "" out of range.
const char* GetAgentModuleTemplateName(AgentModuleTemplate which);
// The template's handle; an empty handle before InitAgentModuleTemplates and after the release.
const Handle<PropertySet>& GetAgentModuleTemplate(AgentModuleTemplate which);

// Points every handle at its file (nothing is loaded until an agent is tested against it), and has
// the lip-sync switch follow the preference "Enable LipSync 2.0" (set from its current value).
void InitAgentModuleTemplates();
// Empties every handle. Called before the object cache goes away (engine shutdown).
void ReleaseAgentModuleTemplates();

// The creation test: the agent's set is the template or derives from it. False for a null agent,
// an agent without a set and an empty template.
bool AgentDerivesFromTemplate(Agent* agent, const Handle<PropertySet>& moduleTemplate);

// Runs the twenty module set-ups for the agent, in their fixed order.
void CreateAgentModules(Agent* agent);
