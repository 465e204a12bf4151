#pragma once
// The demo run by qvgame at 320x240 on virtual time in folders of its own (no earlier save), stopped
// after a number of frames, and its last frame read back.
#include "QvgameChild.h"
#include "platform/host/HostPng.h"
#include "resource/TempTree.h"

#include <algorithm>
#include <cstdint>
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

bool RunDemo(TempTree& tree, const std::string& name, int frames, Outcome& outcome, Picture& last) {
    Child child({"--virtual-time", "--size", "320x240", "--png-dir", tree.Path(name + "/frames"), "--user",
                 tree.Path(name + "/user"), "--cache", tree.Path(name + "/cache"), "--frames", std::to_string(frames)});
    outcome = child.Finish();
    std::vector<std::string> names = tree.List(name + "/frames");
    if (outcome.mStatus != 0 || names.empty())
        return false;
    std::sort(names.begin(), names.end());
    return ReadHostPng(String(tree.Path(name + "/frames/" + names.back()).c_str()), last.mWidth, last.mHeight,
                       last.mRgb) &&
           last.mWidth == 320 && last.mHeight == 240;
}

} // namespace
