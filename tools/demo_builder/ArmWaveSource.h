#pragma once
// The demo's waving arm, made in code with the engine's writers: the skeleton "arm.skl" of the
// skinned bar "arm.d3dmesh" (MeshSource.h), the animation "wave.anm" that bends its elbow and the
// chore "wave.chore" that plays it on one agent.
//
// arm.skl: "root" at the origin, then the mesh's two bones (kDemoArmJointNames): the upper joint a
//   child of "root" at the origin, the lower joint its child 1 unit along +x; then "head", a child
//   of "root" 0.5 up, and "jaw", a child of "head" at (0, -0.1, 0.05). No rotations.
// wave.anm (version 4, length 2 s): one compressed transform track (value kind 3, homogeneous:
//   flag 0x200) on the lower joint: rotation about +z through knots 0 deg at 0 s, 90 deg at 1 s,
//   0 deg at 2 s, and the joint's rest translation (1, 0, 0) at every key.
// wave.chore (length 2 s, render delay 2): agent "default" plays one resource "wave.anm" (block 0 to
//   2 s) whose control animation holds a "contribution" track through knots 0 at 0 s and 1 at
//   0.5 s and no "time" track, so the animation runs in step with the chore.
#include "meta/resource/QVArchive.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char* kDemoArmSkeletonName = "arm.skl";
inline constexpr const char* kDemoWaveAnimationName = "wave.anm";
inline constexpr const char* kDemoWaveChoreName = "wave.chore";
inline constexpr const char* kDemoArmRootJointName = "root";
inline constexpr const char* kDemoHeadJointName = "head";
inline constexpr const char* kDemoJawJointName = "jaw";
inline constexpr float kDemoWaveLength = 2.0f;
inline constexpr int32_t kDemoWaveRenderDelay = 2;

// Writes the bytes as the staging folder's file of that name and lists it among the archive's
// sources; false with the error when the bytes are empty (nothing was made) or the write fails.
bool WriteStagedDemoFile(const std::string& stagingDir, const char* name, const std::vector<uint8_t>& bytes,
                         QVArchive::SourceMap& sources, std::string& error);

// A chore of one animation resource that every chore agent plays: block 0 to the chore's length, a
// "contribution" control track through knots at the given (time, value) pairs and no "time" track.
// The demo's wave and test fixtures are made with it.
struct AnimationChoreSpec {
    std::string mName;
    float mLength = 0.0f;
    int32_t mRenderDelay = 0;
    std::vector<std::string> mAgentNames;
    std::string mResourceName;
    float mResourceLength = 0.0f;
    std::vector<std::pair<float, float>> mContributionKnots;
};
// The chore file's bytes (the chore writer); empty when it could not be written.
std::vector<uint8_t> MakeAnimationChoreBytes(const AnimationChoreSpec& spec);

// Each file's bytes; empty when it could not be written.
std::vector<uint8_t> MakeDemoArmSkeletonBytes();
std::vector<uint8_t> MakeDemoWaveAnimationBytes();
std::vector<uint8_t> MakeDemoWaveChoreBytes();
// Writes the three files into the staging folder and names them for the archive. False with the
// reason.
bool AddDemoArmWave(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error);
