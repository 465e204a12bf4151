/*
 * Keeps the host's screens in a table of two slots, the main screen at 0 and one external screen
 * at 1, in a single shared state. Connecting or disconnecting the external screen updates its slot
 * and then calls the change handler. Frames go to the sinks registered on the slot their screen
 * index names. The system version text is kept in the same state.
 */
#include "platform/host/HostScreen.h"

#include "platform/host/HostFrameSink.h"

#include <sys/utsname.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int32_t kHostScreenSlots = 2;

struct HostScreenSlot {
    bool mbPresent = false;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    std::vector<HostFrameSink*> mSinks;
};

struct HostScreenState {
    // The main screen is present from the start and nothing here clears its flag, which is why
    // GetHostScreenCount looks only at slot 1.
    HostScreenSlot mSlots[kHostScreenSlots] = {{true, 1024, 768, {}}, {}};
    float mMainScale = 1.0f;
    void (*mpChangeHandler)() = nullptr;
    std::string mSystemVersion;
    std::string mKernelRelease;
};

// A function-local static is built on first use, so the state is ready even for a caller that runs
// during static initialisation.
HostScreenState& Screens() {
    static HostScreenState sState;
    return sState;
}

bool IsHostScreenIndex(int32_t index) { return index >= 0 && index < kHostScreenSlots; }

void NotifyScreenChange() {
    if (Screens().mpChangeHandler)
        Screens().mpChangeHandler();
}

} // namespace

// Changes the size and scale without calling the change handler.
void SetHostMainScreen(int32_t width, int32_t height, float scale) {
    HostScreenSlot& main = Screens().mSlots[0];
    main.mWidth = width;
    main.mHeight = height;
    Screens().mMainScale = scale;
}

float GetHostMainScreenScale() { return Screens().mMainScale; }

// Connecting while a screen is already present replaces its size and calls the handler again.
void ConnectHostScreen(int32_t width, int32_t height) {
    HostScreenSlot& external = Screens().mSlots[1];
    external.mbPresent = true;
    external.mWidth = width;
    external.mHeight = height;
    // Called after the slot is complete, so a handler that asks for the count or bounds sees the
    // new screen.
    NotifyScreenChange();
}

void DisconnectHostScreen() {
    HostScreenSlot& external = Screens().mSlots[1];
    if (!external.mbPresent)
        return;
    // The slot's sinks stay registered, so they get frames again after a reconnect without being
    // added again.
    external.mbPresent = false;
    external.mWidth = 0;
    external.mHeight = 0;
    NotifyScreenChange();
}

void SetHostScreenChangeHandler(void (*handler)()) { Screens().mpChangeHandler = handler; }

int32_t GetHostScreenCount() { return Screens().mSlots[1].mbPresent ? 2 : 1; }

bool GetHostScreenBounds(int32_t index, int32_t& width, int32_t& height) {
    if (!IsHostScreenIndex(index) || !Screens().mSlots[index].mbPresent)
        return false;
    width = Screens().mSlots[index].mWidth;
    height = Screens().mSlots[index].mHeight;
    return true;
}

void AddHostScreenSink(int32_t screen, HostFrameSink* sink) {
    if (!IsHostScreenIndex(screen) || !sink)
        return;
    std::vector<HostFrameSink*>& sinks = Screens().mSlots[screen].mSinks;
    // A sink is held once per screen, so adding it twice still gives one OnPresent per frame. The
    // pointer is not owned: remove a sink before destroying it.
    if (std::find(sinks.begin(), sinks.end(), sink) == sinks.end())
        sinks.push_back(sink);
}

void RemoveHostScreenSink(int32_t screen, HostFrameSink* sink) {
    if (!IsHostScreenIndex(screen))
        return;
    std::vector<HostFrameSink*>& sinks = Screens().mSlots[screen].mSinks;
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
}

bool HasHostScreenSinks(int32_t screen) {
    return IsHostScreenIndex(screen) && !Screens().mSlots[screen].mSinks.empty();
}

void DeliverHostScreenFrame(const HostFrame& frame) {
    if (!IsHostScreenIndex(frame.mScreen))
        return;
    // A copy: a sink may remove itself while it is told.
    const std::vector<HostFrameSink*> sinks = Screens().mSlots[frame.mScreen].mSinks;
    // The copy also means that a sink removed by an earlier one is still called for this frame, so
    // it must stay alive until delivery ends.
    for (HostFrameSink* sink : sinks)
        sink->OnPresent(frame);
}

// Null or an empty text brings back the kernel release.
void SetHostSystemVersion(const char* version) { Screens().mSystemVersion = version ? version : ""; }

// The pointer refers to a string in the shared state, so a later SetHostSystemVersion can make it
// invalid.
const char* GetHostSystemVersion() {
    HostScreenState& state = Screens();
    if (!state.mSystemVersion.empty())
        return state.mSystemVersion.c_str();
    // uname is asked once and its release kept; "0" stands in when it fails, so the result is not
    // empty.
    if (state.mKernelRelease.empty()) {
        struct utsname name;
        state.mKernelRelease = uname(&name) == 0 ? name.release : "0";
    }
    return state.mKernelRelease.c_str();
}
