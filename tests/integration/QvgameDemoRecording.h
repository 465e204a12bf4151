#pragma once
// The whole demo as several tests read it: qvgame plays it once into a folder of the build (the
// QvgameDemoRecordings entries, which CTest runs before the tests that read them) and each test
// reads the same output, frames and sound. A test started outside CTest, with no recording of the
// current build in place, plays the demo itself first.
#include "QvgameChild.h"
#include "platform/host/HostInputScript.h"
#include "platform/host/HostPng.h"
#include "resource/TempTree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifndef DEMO_INPUT_PATH
#define DEMO_INPUT_PATH "demo/input/demo.input"
#endif
#ifndef DEMO_ARCHIVE_PATH
#define DEMO_ARCHIVE_PATH "global_demo.qvarch"
#endif
#ifndef DEMO_RECORDINGS_DIR
#define DEMO_RECORDINGS_DIR "demo_recordings"
#endif

namespace {

// The recording: on an English device, in fresh folders, at 320x240 with every frame captured
// ("frames/frame_NNNNNN.png", counting presents) and listed with the frame each shows ("frames.txt"),
// the sound recorded ("demo.wav"), ended by the demo's input (its pointer scaled to the view): its
// click on the door at the centre of the view.

struct DemoRecording {
    Outcome mOutcome;
    std::string mFolder; // ends in '/'

    std::string Path(const std::string& relative) const { return mFolder + relative; }
    // The names in one of its folders, sorted.
    std::vector<std::string> List(const std::string& relative) const {
        std::vector<std::string> names;
        if (DIR* folder = opendir(Path(relative).c_str())) {
            while (dirent* entry = readdir(folder)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    names.push_back(name);
            }
            closedir(folder);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A run's captures by the frame they show (the numbers the demo's lines print), from the list
// qvgame writes with --png-frames ("frame_NNNNNN.png F" a line) and the captures' folder (ending in
// '/'). Empty when the list cannot be read.
inline std::map<int, std::string> ReadCapturesByFrame(const std::string& list, const std::string& folder) {
    std::map<int, std::string> captures;
    FILE* file = std::fopen(list.c_str(), "rb");
    if (!file)
        return captures;
    char name[64];
    int frame = 0;
    while (std::fscanf(file, "%63s %d", name, &frame) == 2)
        captures[frame] = folder + name;
    std::fclose(file);
    return captures;
}

inline std::string DemoRecordingFolder() { return std::string(DEMO_RECORDINGS_DIR) + "/small/"; }

inline int RemoveRecordingEntry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;
}

inline bool WriteRecordingText(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool whole = text.empty() || std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && whole;
}

inline bool ReadRecordingText(const std::string& path, std::string& text) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    text.clear();
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, got);
    return std::fclose(file) == 0;
}

// The demo's input for a view of 320x240: its pointer positions, given in the default 1024x768
// view, scaled to that view, so the click lands on the door at the same point of the demo; read and
// written by the game's own reader and writer. With `endAt`, the run needs only the demo up to that
// line: the pointer's events give way to a terminate once the line shows, and the game ends there.
// False when the demo's input cannot be read or the file written.
inline bool WriteSmallViewInput(const std::string& path, const char* endAt = nullptr) {
    HostInputScript script;
    String error;
    if (!script.Load(DEMO_INPUT_PATH, error))
        return false;
    std::vector<HostInputEvent> events;
    for (HostInputEvent event : script.GetEvents()) {
        const bool pointer = event.mKind == HostInputEvent::eTouchDown || event.mKind == HostInputEvent::eTouchMove ||
                             event.mKind == HostInputEvent::eTouchUp;
        if (pointer && endAt)
            continue;
        if (event.mKind == HostInputEvent::eTouchDown || event.mKind == HostInputEvent::eTouchMove) {
            event.mX *= 320.0f / 1024.0f;
            event.mY *= 240.0f / 768.0f;
        }
        events.push_back(std::move(event));
    }
    if (endAt) {
        HostInputEvent terminate;
        terminate.mKind = HostInputEvent::eApp;
        terminate.mCode = eHostAppTerminate;
        terminate.mTimeBase = HostInputEvent::eFromLine;
        terminate.mAwaitedText = endAt;
        events.push_back(std::move(terminate));
    }
    return WriteRecordingText(path, WriteHostInputScript(events));
}

// The options of a run at 320x240 on virtual time in folders of its own under `name`: its captures in
// "name/frames", listed with the frames they show in "name/frames.txt".
inline std::vector<std::string> SmallViewRunArgs(const TempTree& tree, const std::string& name) {
    return {"--virtual-time",
            "--size",
            kSmallView,
            "--png-dir",
            tree.Path(name + "/frames"),
            "--png-frames",
            tree.Path(name + "/frames.txt"),
            "--user",
            tree.Path(name + "/user"),
            "--cache",
            tree.Path(name + "/cache")};
}

// Plays the demo into its folder, replacing an earlier recording; the status file is written last,
// so a recording cut short is never read.
inline bool RecordDemo(std::string& error) {
    const std::string folder = DemoRecordingFolder();
    nftw(folder.c_str(), &RemoveRecordingEntry, 16, FTW_DEPTH | FTW_PHYS);
    mkdir(DEMO_RECORDINGS_DIR, 0755);
    if (mkdir(folder.c_str(), 0755) != 0) {
        error = "cannot make " + folder;
        return false;
    }
    const std::string input = folder + "small.input";
    if (!WriteSmallViewInput(input)) {
        error = "cannot write " + input;
        return false;
    }
    const std::vector<std::string> args = {
        "--virtual-time", "--wav",         folder + "demo.wav", "--input",        input,
        "--user",         folder + "user", "--cache",           folder + "cache", "--size",
        kSmallView,       "--png-dir",     folder + "frames",   "--png-frames",   folder + "frames.txt"};
    Child child(args, QVGAME_PATH, "LC_ALL=en_US.UTF-8");
    const Outcome outcome = child.Finish();
    if (!WriteRecordingText(folder + "out.txt", outcome.mOut) ||
        !WriteRecordingText(folder + "err.txt", outcome.mErr) ||
        !WriteRecordingText(folder + "status.txt", std::to_string(outcome.mStatus))) {
        error = "cannot write the recording's output into " + folder;
        return false;
    }
    return true;
}

inline bool NewerThan(const std::string& path, const char* than) {
    struct stat info;
    struct stat other;
    if (stat(path.c_str(), &info) != 0)
        return false;
    return stat(than, &other) != 0 || info.st_mtim.tv_sec > other.st_mtim.tv_sec ||
           (info.st_mtim.tv_sec == other.st_mtim.tv_sec && info.st_mtim.tv_nsec >= other.st_mtim.tv_nsec);
}

// The recording as its setup entry left it (played here when missing or older than the build's game
// and demo pack); false with the reason when it cannot be read.
inline bool ReadDemoRecording(DemoRecording& recording, std::string& error) {
    recording.mFolder = DemoRecordingFolder();
    const std::string status = recording.mFolder + "status.txt";
    if (!NewerThan(status, QVGAME_PATH) || !NewerThan(status, DEMO_ARCHIVE_PATH) ||
        !NewerThan(status, DEMO_INPUT_PATH)) {
        if (!RecordDemo(error))
            return false;
    }
    std::string code;
    if (!ReadRecordingText(status, code) ||
        !ReadRecordingText(recording.mFolder + "out.txt", recording.mOutcome.mOut) ||
        !ReadRecordingText(recording.mFolder + "err.txt", recording.mOutcome.mErr) || code.empty()) {
        error = "cannot read the recording in " + recording.mFolder;
        return false;
    }
    recording.mOutcome.mStatus = std::atoi(code.c_str());
    return true;
}

// Near-white pixels of the subtitle band (the bottom of a 320x240 frame, where nothing else is near
// white); -1 when the frame cannot be read.
inline int SubtitleBandGlyphPixels(const std::string& path) {
    constexpr int32_t kBandTop = 160;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    if (!ReadHostPng(String(path.c_str()), width, height, rgb) || width != 320 || height != 240)
        return -1;
    int count = 0;
    for (int32_t y = kBandTop; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            count += p[0] > 200 && p[1] > 200 && p[2] > 200 ? 1 : 0;
        }
    }
    return count;
}

} // namespace
