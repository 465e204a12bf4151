#pragma once
// The demo's sounds, made by the project's own tone synthesiser and encoders (tools/audio_tools):
// "demo_music.aud" (the 1.0 s music loop in Ogg Vorbis behind an AudioData header) and
// "demo_line.vox" (1.5 s of a wideband Speex line at 330 Hz, enciphered) and its German twin
// "demo_line_de.vox" (392 Hz), all into the archive; the line's plain twin "demo_line_plain.vox" stays
// in the staging folder for the tests; the three footstep sounds "step_0.wav" to "step_2.wav"; and
// "demo_tune.mid", the four-note tune of the MIDI writer; and "demo_click.wav", the older dialog's
// choice click.
#include "meta/resource/QVArchive.h"

#include <string>

constexpr const char* kDemoMusicName = "demo_music.aud";
constexpr const char* kDemoLineName = "demo_line.vox";
constexpr const char* kDemoLinePlainName = "demo_line_plain.vox";
// The German line, 392 Hz, enciphered like the English one.
constexpr const char* kDemoLineGermanName = "demo_line_de.vox";
constexpr const char* kDemoTuneName = "demo_tune.mid";
// The walker's footsteps: 80 ms sines of 300, 500 and 700 Hz, 16-bit mono 48 kHz WAV.
constexpr const char* kDemoStepNames[3] = {"step_0.wav", "step_1.wav", "step_2.wav"};
constexpr double kDemoStepFrequencies[3] = {300.0, 500.0, 700.0};
constexpr double kDemoStepSeconds = 0.08;
// The click the older dialog plays on each choice offer: 0.2 s of 660 Hz at half scale, 16-bit mono
// 48 kHz WAV (played at pitch 1.5 it sounds at 990 Hz).
constexpr const char* kDemoClickName = "demo_click.wav";
constexpr double kDemoClickFrequency = 660.0;
constexpr double kDemoClickSeconds = 0.2;

bool AddDemoAudio(const std::string& stagingDir, QVArchive::SourceMap& sources, std::string& error);
