#pragma once
// The demo's meshes, made in code with the mesh file writer: "crate.d3dmesh", a unit cube of 24
// vertices (four per face, so each face keeps its own normal and texture corners) with coded index,
// position, normal and coordinate streams and one triangle set drawing "crate.d3dtx" from slot 0.
#include "resource/QVArchive.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kDemoCrateMeshName = "crate.d3dmesh";

// The crate's file bytes; empty when the stream could not be written.
std::vector<uint8_t> MakeDemoCrateMeshBytes();
// Writes the demo meshes into the staging folder and names them for the archive. False with the
// reason.
bool AddDemoMeshes(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error);
