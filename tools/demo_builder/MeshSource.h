#pragma once
// The demo's meshes, made in code with the mesh file writer: "crate.d3dmesh", a unit cube of 24
// vertices (four per face, so each face keeps its own normal and texture corners) with coded index,
// position, normal, coordinate and tangent streams and one triangle set drawing "crate.d3dtx" from
// slot 0 with the normal map "crate_nm.d3dtx" from slot 2;
// "arm.d3dmesh", a two-bone bar for software skinning (see MakeDemoArmMeshBytes); "door.d3dmesh",
// the same kind of box as the crate, 1 wide, 2 high and 0.2 deep, standing on its origin (the
// door's selectable box), drawing "door.d3dtx" with the normal map "door_nm.d3dtx".
#include "meta/resource/QVArchive.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kDemoCrateMeshName = "crate.d3dmesh";
inline constexpr const char* kDemoArmMeshName = "arm.d3dmesh";
inline constexpr const char* kDemoDoorMeshName = "door.d3dmesh";
// The arm's bones in bone order, as its skinning data names them; its skeleton (ArmWaveSource.h)
// names its joints from the same table.
inline constexpr const char* kDemoArmJointNames[2] = {"arm_upper", "arm_lower"};

// The crate's and the door's file bytes; empty when the stream could not be written.
std::vector<uint8_t> MakeDemoCrateMeshBytes();
std::vector<uint8_t> MakeDemoDoorMeshBytes();
// The arm's file bytes: a bar 2 long along +x (0.5 square across), three rings of four vertices at
// x = 0, 1 and 2, coded index and position streams, and a plain software-skinning stream of the
// normal layout (24 bytes a vertex: position, normal bytes and a pad, weights at 16 and 20). Its
// skinning runs follow the rings: the root ring on bone 0, the middle ring half on each bone, the
// tip ring on bone 1; two bones, kDemoArmJointNames. Empty when it could not be written.
std::vector<uint8_t> MakeDemoArmMeshBytes();
// Writes the demo meshes into the staging folder and names them for the archive. False with the
// reason.
bool AddDemoMeshes(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error);
