#pragma once
// The demo's walk, made with the engine's writers: the scene's floor "demo.wbox" from the text source
// "demo.wbox.txt" of the demo folder (the walk tools' format), and the walker's forward animation
// "walker_walk.anm".
//
// walker_walk.anm (length 1 s, two transform tracks):
//   "relativeNode" (value kind 4, the mover's; knot keys): translation (0, 0, 1) at 0 s and 1 s, so
//     the ground speed is 1 unit per second;
//   the arm's upper joint (value kind 3, a compressed homogeneous track as the wave's): turned -20,
//     +20, -20 degrees about +z at 0, 0.5 and 1 s, so the lower joint's height in the agent's frame
//     runs between -0.34 and +0.34 and comes down once a second.
#include "meta/resource/QVArchive.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kDemoWalkBoxesName = "demo.wbox";
inline constexpr const char* kDemoWalkBoxesSource = "demo.wbox.txt";
inline constexpr const char* kDemoWalkAnimationName = "walker_walk.anm";
inline constexpr float kDemoWalkSwingDegrees = 20.0f;

// The forward animation's file bytes; empty when it could not be written.
std::vector<uint8_t> MakeDemoWalkAnimationBytes();
// Writes "walker_walk.anm" and "demo.wbox" (from <sourceDir>/demo.wbox.txt; none when that file is
// missing) into the staging folder and names them for the archive. False with the reason.
bool AddDemoWalk(const std::string& sourceDir, const std::string& stagingDir, QVArchive::SourceMap& sources,
                 std::string& error);
