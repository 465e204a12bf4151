#pragma once
// The demo's look-at, made in code with the engine's writers:
//
// module_procedual_look_at.prop: the look-at module's keys with their defaults, in their binding
//   order: "Use Private Node" true, "Target Agent" "", "Target Agent Node" "", "Target Agent Node
//   Offset" (0, 0, 0), "Host Agent Node" "", "Constraints" one default constraint (±30 across,
//   −20..35 up, no offsets).
// lookat_cam.chore (length 1 s): agent "default" plays one embedded Procedural_LookAt resource
//   "lookat_cam" (block 0 to 1 s, looping, no control tracks) whose resource keys are "Host Agent
//   Node" "head", "Target Agent" "cam" (the camera of the visible scene) and one constraint of ±40
//   across and −20..35 up.
#include "meta/resource/QVArchive.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kDemoLookAtPropName = "module_procedual_look_at.prop";
inline constexpr const char* kDemoLookAtChoreName = "lookat_cam.chore";

// The chore file's bytes; empty when it could not be written.
std::vector<uint8_t> MakeDemoLookAtChoreBytes();
// Writes both files into the staging folder and names them for the archive. False with the reason.
bool AddDemoLookAt(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error);
