#pragma once
// The demo's textures, made in code with the texture file writer (no image files are kept in demo/):
// "qvg_splash_1.d3dtx", a 256 x 256 RGB565 picture of four quadrants, red top-left, green
// top-right, blue bottom-left and white bottom-right (file row 0 is the top row);
// "qvg_splash_2.d3dtx", the same layout in yellow, cyan, magenta and black; "crate.d3dtx", a
// 64 x 64 RGB565 checker of 8-texel squares in two greys with its 7 levels; "crate_nm.d3dtx", its
// normal map (the squares' edges bevelled);
// "crate_pvrtc.d3dtx", the same chain in PVRTC 4 bpp; "door.d3dtx", a 32 x 64 RGB565 wooden door
// (a frame round two sunken panels and a brass knob) with its 7 levels, and "door_nm.d3dtx", its
// normal map (the panels' edges bevelled). Beside the pack, the served cloud set's own
// "crate.d3dtx" (the checker in two greens).
#include "meta/resource/QVArchive.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kDemoSplashTextureName = "qvg_splash_1.d3dtx";
inline constexpr const char* kDemoSecondSplashTextureName = "qvg_splash_2.d3dtx";
inline constexpr const char* kDemoCrateTextureName = "crate.d3dtx";
inline constexpr const char* kDemoCratePvrtcTextureName = "crate_pvrtc.d3dtx";
inline constexpr const char* kDemoCrateNormalMapName = "crate_nm.d3dtx";
inline constexpr const char* kDemoDoorTextureName = "door.d3dtx";
inline constexpr const char* kDemoDoorNormalMapName = "door_nm.d3dtx";
// The cloud file system the demo keeps in step with the cloud service, and its served files.
inline constexpr const char* kDemoCloudSetName = "demo_cloud";

// The splash texture's file bytes; empty when the stream could not be written.
std::vector<uint8_t> MakeDemoSplashTextureBytes();
// The second splash texture's file bytes (shown after the first, in name order).
std::vector<uint8_t> MakeDemoSecondSplashTextureBytes();
// The crate's RGBA8 chain, level 0 first (64 x 64 down to 1 x 1).
std::vector<std::vector<uint8_t>> MakeDemoCrateLevels();
std::vector<uint8_t> MakeDemoCrateTextureBytes();
std::vector<uint8_t> MakeDemoCratePvrtcTextureBytes();
// "crate.d3dtx" of the cloud set: the crate's checker in two greens.
std::vector<uint8_t> MakeDemoCloudCrateTextureBytes();
// Writes the served cloud set: <cloudDir>/demo_cloud/crate.d3dtx. False with the reason.
bool WriteDemoCloudSet(const std::string& cloudDir, std::string& error);
// Tangent-space normals packed as n * 0.5 + 0.5 in RGB565, one level.
std::vector<uint8_t> MakeDemoCrateNormalMapBytes();
// The door's RGBA8 chain, level 0 first (32 x 64 down to 1 x 1), and its files.
std::vector<std::vector<uint8_t>> MakeDemoDoorLevels();
std::vector<uint8_t> MakeDemoDoorTextureBytes();
std::vector<uint8_t> MakeDemoDoorNormalMapBytes();
// Writes the demo textures into the staging folder and names them for the archive. False with the
// reason.
bool AddDemoTextures(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error);
