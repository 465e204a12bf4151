#pragma once
// The demo's flag, made in code with the engine's writers: the mesh "flag.d3dmesh" and the looping
// animation "flag_wave.anm" that waves it.
//
// flag.d3dmesh: a grid of 6 columns by 4 rows (24 vertices) in the agent's x-y plane, the pole edge at
//   x = 0, facing -z (both windings drawn, so either side shows). Deformable: one software-skinning
//   run of all 24 vertices with no bones (a plain copy), and the vertex animation "wave" over every
//   vertex.
// flag_wave.anm (length 1 s): under "wave", compressed positions (value kind 65) with keys at 0, 1/4,
//   1/2, 3/4 and 1 s of a sine travelling along +x, its height growing from the pole; and keyed
//   normals (value kind 66) of the same surface at the same times.
#include "core/Vector3.h"
#include "meta/resource/QVArchive.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kDemoFlagMeshName = "flag.d3dmesh";
inline constexpr const char* kDemoFlagAnimationName = "flag_wave.anm";
inline constexpr const char* kDemoFlagVertexAnimationName = "wave";
inline constexpr int32_t kDemoFlagColumns = 6;
inline constexpr int32_t kDemoFlagRows = 4;
inline constexpr int32_t kDemoFlagKeys = 5;
inline constexpr float kDemoFlagLength = 1.0f;

// The grid's vertices (row by row from the bottom, columns from the pole) at rest, and as the wave
// shapes them at a time in [0, 1] s: positions and unit normals.
std::vector<Vector3> MakeDemoFlagRestPositions();
std::vector<Vector3> MakeDemoFlagWavePositions(float time);
std::vector<Vector3> MakeDemoFlagWaveNormals(float time);

struct EncodedVertexTrack;
// The key times, and the position track as encoded into "flag_wave.anm" (with the keys as the
// engine's decoder rebuilds them).
std::vector<float> MakeDemoFlagKeyTimes();
EncodedVertexTrack MakeDemoFlagPositionTrack();

// Each file's bytes; empty when it could not be written.
std::vector<uint8_t> MakeDemoFlagMeshBytes();
std::vector<uint8_t> MakeDemoFlagAnimationBytes();
// Writes both files into the staging folder and names them for the archive. False with the reason.
bool AddDemoFlag(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error);
