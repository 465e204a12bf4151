#pragma once
// The demo run by qvgame at 320x240 on virtual time in folders of its own (no earlier save), stopped
// after a number of frames, and the captures of its frames read back.
#include "QvgameChild.h"
#include "QvgameDemoRecording.h"
#include "platform/host/HostPng.h"
#include "resource/TempTree.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

// The colour the demo clears to.
constexpr uint8_t kClearColour[3] = {26, 51, 102};

struct Picture {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    std::vector<uint8_t> mRgb;

    const uint8_t* At(int32_t x, int32_t y) const { return &mRgb[(size_t(y) * size_t(mWidth) + size_t(x)) * 3]; }
};

bool ReadPicture(const std::string& path, Picture& picture) {
    return ReadHostPng(String(path.c_str()), picture.mWidth, picture.mHeight, picture.mRgb) && picture.mWidth == 320 &&
           picture.mHeight == 240;
}

// The demo stopped after `frames` frames, its captures listed by the frame each shows (the numbers the
// demo's lines print), so that one run serves pictures of several of its frames.
// With `endAt` the run ends sooner, once a line holding that text shows.
bool RunDemo(TempTree& tree, const std::string& name, int frames, Outcome& outcome,
             std::map<int, std::string>& captures, const char* endAt = nullptr) {
    std::vector<std::string> args = SmallViewRunArgs(tree, name);
    args.insert(args.end(), {"--frames", std::to_string(frames)});
    if (endAt) {
        tree.WriteFile(name + ".input", "on \"" + std::string(endAt) + "\" app terminate\n");
        args.insert(args.end(), {"--input", tree.Path(name + ".input")});
    }
    Child child(args);
    outcome = child.Finish();
    captures = ReadCapturesByFrame(tree.Path(name + "/frames.txt"), tree.Path(name + "/frames/"));
    return outcome.mStatus == 0 && !captures.empty();
}

// The capture of the frame, read back; false when there is none.
bool CapturedFrame(const std::map<int, std::string>& captures, int frame, Picture& picture) {
    const auto found = captures.find(frame);
    return found != captures.end() && ReadPicture(found->second, picture);
}

} // namespace
