#pragma once
// The demo's acting data, made in code with the engine's writers:
// - "hero_pose_down.anm", "hero_pose_up.anm": one key (length 1 s) holding "arm.skl"'s lower joint
//   at 0 and 90 degrees about +z, at its rest translation;
// - "hero_idle_down.chore", "hero_idle_up.chore": agent "Hero" plays the pose at full contribution;
// - "Hero.style": default class "calm" (alternate name "relaxed"; group "Default" idles on
//   "hero_pose_down.anm"; group "Restless" has no idle, a 1 s change and an ease-in-out curve; one
//   palette "gestures" of one resource) and class "wave"; "Hero-happy.style": class "wave";
// - "demo.sgm": "Bob.style" is played as "Hero.style"; "demo.aam": actor "Bob" is agent "Hero",
//   "Narrator" an action actor;
// - "prefs_acting.prop": the two maps' names, "Style Idle Transition Time" 0.5 and "Idle Defaults:
//   Idle Slot 1" (in 0.25 s ease, transition 1 s linear, out 0.5 s linear, priority 100).
#include "meta/resource/QVArchive.h"

#include <cstdint>
#include <string>
#include <vector>

class StyleGuide;

inline constexpr const char* kDemoHeroStyleName = "Hero.style";
inline constexpr const char* kDemoHeroHappyStyleName = "Hero-happy.style";
inline constexpr const char* kDemoOverrideMapName = "demo.sgm";
inline constexpr const char* kDemoActorMapName = "demo.aam";
inline constexpr const char* kDemoActingPrefsName = "prefs_acting.prop";
inline constexpr const char* kDemoPoseDownName = "hero_pose_down.anm";
inline constexpr const char* kDemoPoseUpName = "hero_pose_up.anm";
inline constexpr const char* kDemoIdleDownName = "hero_idle_down.chore";
inline constexpr const char* kDemoIdleUpName = "hero_idle_up.chore";

// Writes an object through its description's serialiser (the engine's stream variant); empty when
// it could not be written.
std::vector<uint8_t> MakeMetaFileBytes(void* object, const char* typeName);

// The demo's guides, filled (an object cache must exist for their resource names).
void FillDemoHeroStyle(StyleGuide& guide);
void FillDemoHeroHappyStyle(StyleGuide& guide);

// Each file's bytes; empty when it could not be written.
std::vector<uint8_t> MakeDemoPoseBytes(float degrees, const char* name);
std::vector<uint8_t> MakeDemoHeroStyleBytes();
std::vector<uint8_t> MakeDemoHeroHappyStyleBytes();
std::vector<uint8_t> MakeDemoOverrideMapBytes();
std::vector<uint8_t> MakeDemoActorMapBytes();
std::vector<uint8_t> MakeDemoActingPrefsBytes();

// Writes the acting files into the staging folder and names them for the archive. False with the
// reason.
bool AddDemoActing(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error);
