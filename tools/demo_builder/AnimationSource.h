#pragma once
// The demo's animations, made in code with the engine's animation writer: "demo_lamp.anm", one
// keyed float of kind 5 (a property key), "Light Intensity", from 1.0 at 0 s to 2.0 at 1 s through
// two knots; length 1 s.
#include "meta/resource/QVArchive.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kDemoLampAnimationName = "demo_lamp.anm";

// The lamp animation's file bytes; empty when it could not be written.
std::vector<uint8_t> MakeDemoLampAnimationBytes();
// Writes the demo animations into the staging folder and names them for the archive. False with
// the reason.
bool AddDemoAnimations(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error);
