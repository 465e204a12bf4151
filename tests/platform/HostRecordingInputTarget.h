/*
 * Turns host input callbacks into short text lines, so a test can compare a whole sequence of
 * deliveries with expected strings. The callbacks format their arguments and pass them to one
 * private printf-style helper, which appends the result to a public list in call order. Callbacks
 * with a variable number of parts build a string piece by piece first and hand it over as one
 * argument. Nothing here clears the lists, so a test that wants a fresh start has to empty them
 * itself.
 */
#pragma once
// The input target of the host-input tests: it records what the player and the window deliver.
#include "platform/host/HostInputScript.h"
#include "platform/host/HostInputTarget.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

// Writes one line per call ("touches began 7:(1,2) in 1", "key 0x61 down", ...). Alert texts are
// recorded as their count only, and kept apart.
class HostRecordingInputTarget final : public HostInputTarget {
public:
    void OnTouches(HostTouchPhase phase, const HostTouch* touches, int32_t count, int32_t touchesInView) override;
    void OnGesture(int32_t kind, int32_t direction, float x, float y) override;
    void OnKey(int32_t character, bool down) override;
    void OnKeyboard(HostKeyboardAction action, const std::string& text) override;
    void OnAlert(bool accepted, const std::vector<std::string>& texts) override;
    void OnPadButton(int32_t platformCode, bool pressed) override;
    void OnPadConnect(int32_t pad, uint32_t profiles) override;
    void OnPadDisconnect(int32_t pad) override;
    void OnPadValues(int32_t pad, uint32_t which, const float* values) override;
    void OnPadPause(int32_t pad) override;
    void OnApp(HostAppEvent event) override;
    void OnBattery(float level, HostBatteryState state) override;
    void OnOpenUrl(const std::string& url) override;
    void OnScreen(bool connected, int32_t width, int32_t height) override;
    void OnOrientation(int32_t orientation) override;
    void OnToken(bool registered, const std::string& bytes) override;

    // Oldest first. Tests read and clear it directly.
    std::vector<std::string> mCalls;
    std::vector<std::vector<std::string>> mAlertTexts; // kept apart from the lines

private:
    // The implicit this counts as argument 1, so the format is argument 2 and its values start at
    // 3. The compiler then checks the types at the calls, which is why they cast to int, unsigned
    // or double.
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

inline void HostRecordingInputTarget::Add(const char* format, ...) {
    // vsnprintf cuts a longer line to 255 characters, so expectations for long texts, addresses or
    // tokens must allow for that.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    mCalls.push_back(line);
}

inline void HostRecordingInputTarget::OnTouches(HostTouchPhase phase, const HostTouch* touches, int32_t count,
                                                int32_t touchesInView) {
    // Indexed directly by the phase, so the order must match the enum's values and a phase outside
    // 0 to 3 would read past the table.
    static const char* const kPhases[] = {"began", "moved", "ended", "cancelled"};
    std::string line = std::string("touches ") + kPhases[phase];
    for (int32_t i = 0; i < count; ++i) {
        char touch[96];
        // %g prints six significant digits and drops trailing zeros: 1.0 becomes "1" and 0.25
        // stays "0.25".
        std::snprintf(touch, sizeof(touch), " %lld:(%g,%g)", static_cast<long long>(touches[i].mId),
                      double(touches[i].mX), double(touches[i].mY));
        line += touch;
    }
    // The number after "in" is the count of touches in the view, which can be larger than the
    // number of touches listed.
    Add("%s in %d", line.c_str(), int(touchesInView));
}

inline void HostRecordingInputTarget::OnGesture(int32_t kind, int32_t direction, float x, float y) {
    Add("gesture %d %d (%g,%g)", int(kind), int(direction), double(x), double(y));
}

inline void HostRecordingInputTarget::OnKey(int32_t character, bool down) {
    // The cast makes a negative code print as its 32-bit pattern, so -1 reads 0xFFFFFFFF.
    Add("key 0x%X %s", unsigned(character), down ? "down" : "up");
}

inline void HostRecordingInputTarget::OnKeyboard(HostKeyboardAction action, const std::string& text) {
    // Quotes in the text are not escaped, and c_str() ends the recorded text at the first NUL.
    Add("kbd %d \"%s\"", int(action), text.c_str());
}

inline void HostRecordingInputTarget::OnAlert(bool accepted, const std::vector<std::string>& texts) {
    Add("alert %s %zu", accepted ? "ok" : "cancel", texts.size());
    // One entry per alert, also for a cancelled one, so entry i belongs to the i-th "alert" line.
    mAlertTexts.push_back(texts);
}

inline void HostRecordingInputTarget::OnPadButton(int32_t platformCode, bool pressed) {
    Add("pad button 0x%X %s", unsigned(platformCode), pressed ? "down" : "up");
}

inline void HostRecordingInputTarget::OnPadConnect(int32_t pad, uint32_t profiles) {
    Add("pad %d connect %u", int(pad), unsigned(profiles));
}

inline void HostRecordingInputTarget::OnPadDisconnect(int32_t pad) { Add("pad %d disconnect", int(pad)); }

// Bit v of the mask selects values[v], and unselected values are not read. A mask of 5 lists
// values 0 and 2 by name; a mask of 0 leaves just "pad" and its number.
inline void HostRecordingInputTarget::OnPadValues(int32_t pad, uint32_t which, const float* values) {
    std::string line = "pad " + std::to_string(pad);
    for (int32_t v = 0; v < kHostPadValueCount; ++v) {
        if (which & (1u << v)) {
            char pair[48];
            std::snprintf(pair, sizeof(pair), " %s=%g", HostPadValueName(v), double(values[v]));
            line += pair;
        }
    }
    // The finished line goes in as an argument, not as the format, so a percent sign in it could
    // not be taken for a conversion.
    Add("%s", line.c_str());
}

inline void HostRecordingInputTarget::OnPadPause(int32_t pad) { Add("pad %d pause", int(pad)); }
inline void HostRecordingInputTarget::OnApp(HostAppEvent event) { Add("app %d", int(event)); }

inline void HostRecordingInputTarget::OnBattery(float level, HostBatteryState state) {
    Add("battery %g %d", double(level), int(state));
}

// As an argument the address keeps its percent escapes, such as %20, unchanged. The prefix leaves
// room for 251 characters.
inline void HostRecordingInputTarget::OnOpenUrl(const std::string& url) { Add("url %s", url.c_str()); }

inline void HostRecordingInputTarget::OnScreen(bool connected, int32_t width, int32_t height) {
    Add("screen %s %dx%d", connected ? "connect" : "disconnect", int(width), int(height));
}

inline void HostRecordingInputTarget::OnOrientation(int32_t orientation) { Add("orientation %d", int(orientation)); }

inline void HostRecordingInputTarget::OnToken(bool registered, const std::string& bytes) {
    std::string hex;
    // Reading the bytes as unsigned keeps each at two digits; a negative char would widen to an
    // int and print as ffffffxx. The loop covers the whole string, so NUL bytes appear as 00. With
    // "token ok " in front, 123 bytes fit before the line is cut.
    for (unsigned char c : bytes) {
        char two[3];
        std::snprintf(two, sizeof(two), "%02x", c);
        hex += two;
    }
    Add("token %s %s", registered ? "ok" : "fail", hex.c_str());
}
