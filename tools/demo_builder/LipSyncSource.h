#pragma once
// The demo's talking mouth, made in code with the engine's writers:
// - "mouth_aa.anm", "mouth_ee.anm", "mouth_mm.anm", "mouth_rest.anm" (1 s): one homogeneous node
//   transform key on "arm.skl"'s jaw, turned 20, 10, 2 and 0 degrees about +x at its rest offset;
// - "mouth_fv.anm" (6 degrees) and "mouth_fv.chore": agent "default" plays it at full contribution;
// - "mouth.ptable": AA, EE and MM show the animations, FV the chore, Default the rest pose;
// - "voice_hello.anm" (1.5 s): a stepped KeyframedValue<PhonemeKey> "Phoneme" (a property track)
//   with the default key at 0 s, then AA at 0.27 s, MM at 0.77 s, EE at 1.02 s and FV at 1.27 s,
//   each faded in over 0.125 s, held 0.25 s, faded out over 0.125 s at contribution 0.8;
//   "voice_hello_c.anm": the same keys as a CompressedPhonemeKeys track.
#include "meta/resource/QVArchive.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kDemoMouthTableName = "mouth.ptable";
inline constexpr const char* kDemoVoiceHelloName = "voice_hello.anm";
inline constexpr const char* kDemoVoiceHelloPackedName = "voice_hello_c.anm";
inline constexpr const char* kDemoMouthFvChoreName = "mouth_fv.chore";
inline constexpr float kDemoVoiceHelloLength = 1.5f;

// One mouth shape: the jaw's rotation about +x in degrees.
struct DemoMouthShape {
    const char* mName;
    float mDegrees;
};
// The five shapes in the order above ("mouth_fv.anm" fourth).
const std::vector<DemoMouthShape>& GetDemoMouthShapes();

// The voice line's keys: times and the keys' phoneme names, one envelope for all.
struct DemoVoiceKey {
    float mTime;
    const char* mPhoneme; // null: the default key
};
const std::vector<DemoVoiceKey>& GetDemoVoiceHelloKeys();
inline constexpr float kDemoVoiceFadeIn = 0.125f;
inline constexpr float kDemoVoiceHold = 0.25f;
inline constexpr float kDemoVoiceFadeOut = 0.125f;
inline constexpr float kDemoVoiceTarget = 0.8f;

// Each file's bytes; empty when it could not be written.
std::vector<uint8_t> MakeDemoMouthBytes(const DemoMouthShape& shape);
std::vector<uint8_t> MakeDemoMouthChoreBytes();
std::vector<uint8_t> MakeDemoMouthTableBytes();
std::vector<uint8_t> MakeDemoVoiceHelloBytes(bool packed);

// Writes the lip-sync files into the staging folder and names them for the archive. False with the
// reason.
bool AddDemoLipSync(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error);
