// qvgame --window under an X server (CTest runs this file under xvfb-run): the game opens its window
// beside its own OpenGL ES context (no second GL context: that used to end the game with a GLX
// "BadAccess" before its first frame) and shows the presents it writes as PNG files. The game is
// stopped once the demo scene is up; the window's pixels, read back from the server, are those of
// one of its last presents.
#include "QvgameChild.h"
#include "platform/host/HostPng.h"
#include "resource/TempTree.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace qvgame_window_test {

constexpr int32_t kWidth = 320, kHeight = 240;
constexpr int32_t kStep = 8; // the sampled pixels: every eighth column of every eighth row

// The top-level window of that name, 0 when none shows.
Window FindWindow(Display* display, const char* title) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name && std::string(name) == title)
            found = children[i];
        if (name)
            XFree(name);
    }
    if (children)
        XFree(children);
    return found;
}

// The sampled pixels as RGB bytes.
using Samples = std::vector<uint8_t>;

// The window's sampled pixels as the server holds them; empty when they cannot be read.
Samples ReadWindow(Display* display, Window window) {
    XImage* image = XGetImage(display, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (!image)
        return {};
    auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return uint8_t(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
    };
    Samples samples;
    for (int32_t y = 0; y < kHeight; y += kStep)
        for (int32_t x = 0; x < kWidth; x += kStep) {
            const unsigned long pixel = XGetPixel(image, x, y);
            samples.push_back(channel(pixel, image->red_mask));
            samples.push_back(channel(pixel, image->green_mask));
            samples.push_back(channel(pixel, image->blue_mask));
        }
    XDestroyImage(image);
    return samples;
}

// The same pixels of a frame capture; empty when it does not read (a file the stop cut short).
Samples ReadCapture(const std::string& path) {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    if (!ReadHostPng(String(path.c_str()), width, height, rgb) || width != kWidth || height != kHeight)
        return {};
    Samples samples;
    for (int32_t y = 0; y < kHeight; y += kStep)
        for (int32_t x = 0; x < kWidth; x += kStep) {
            const uint8_t* p = &rgb[(size_t(y) * kWidth + size_t(x)) * 3];
            samples.insert(samples.end(), p, p + 3);
        }
    return samples;
}

TEST(QvgameWindowTest, TheWindowShowsTheFramesTheGamePresents) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        GTEST_SKIP() << "no X server (CTest runs this test under xvfb-run)";
    TempTree tree;
    Child child({"--window", "--virtual-time", "--size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                 "--png-dir", tree.Path("frames"), "--user", tree.Path("user"), "--cache", tree.Path("cache")});
    // Half a second into the scene: the lamp has brightened the crate's warm face.
    ASSERT_TRUE(child.WaitForOutput("demo: woke in frame ")) << "the demo scene never opened";
    // Held still: the window keeps the last present it showed, and the captures stop with it.
    child.Signal(SIGSTOP);
    const Window window = FindWindow(display, "qvgame");
    ASSERT_NE(window, Window(0)) << "no window named qvgame";
    const Samples shown = ReadWindow(display, window);
    ASSERT_EQ(shown.size(), size_t(kWidth / kStep) * (kHeight / kStep) * 3);

    // The window gets each present after its capture is written: it shows the last capture or the
    // one before it (the last one may be cut short by the stop).
    std::vector<std::string> names = tree.List("frames");
    std::sort(names.begin(), names.end());
    ASSERT_GE(names.size(), 3u);
    int matched = 0;
    for (size_t i = names.size() - 3; i < names.size(); ++i) {
        const Samples captured = ReadCapture(tree.Path("frames/" + names[i]));
        if (!captured.empty() && captured == shown)
            matched = int(i) + 1;
    }
    EXPECT_GT(matched, 0) << "the window shows none of the last presents (of " << names.size() << ")";
    // The scene, not a plain colour: the crate's orange and blue faces among the samples.
    bool warm = false, cool = false;
    for (size_t i = 0; i + 2 < shown.size(); i += 3) {
        warm = warm || shown[i] > shown[i + 2] + 60;
        cool = cool || shown[i + 2] > shown[i] + 120;
    }
    EXPECT_TRUE(warm && cool) << "no lit crate in the window";

    child.Signal(SIGCONT);
    child.Signal(SIGTERM);
    const Outcome outcome = child.Finish();
    EXPECT_EQ(outcome.mStatus, 0) << outcome.mErr;
    XCloseDisplay(display);
}

} // namespace qvgame_window_test
