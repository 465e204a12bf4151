#include "platform/host/HostInputScript.h"

#include "core/AbsoluteClock.h"
#include "core/FrameClock.h"
#include "engine/GameEngine.h"
#include "engine/GameWindow.h"
#include "platform/host/HostGamepad.h"
#include "platform/host/HostTouchBridge.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The extended gamepad's buttons in code order from 0x1580, then the pause button.
const char* const kPadNames[] = {"A", "B", "X", "Y", "LS", "LT", "RS", "RT", "LEFT", "RIGHT", "UP", "DOWN"};
constexpr int32_t kPadFirstCode = 0x1580;
constexpr int32_t kPadPauseCode = 0x15FF;
constexpr int32_t kSpecialKeyFirst = 0xF700;
constexpr int32_t kSpecialKeyLast = 0xF7FF;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The blank-separated words of a line, up to its comment.
std::vector<std::string> Words(const char* begin, const char* end) {
    std::vector<std::string> words;
    const char* p = begin;
    while (p < end && *p != '#') {
        if (IsBlank(*p)) {
            ++p;
            continue;
        }
        const char* start = p;
        while (p < end && *p != '#' && !IsBlank(*p))
            ++p;
        words.emplace_back(start, size_t(p - start));
    }
    return words;
}

// A word as error text shows it: at most 24 bytes, anything unprintable as '?'.
std::string Shown(const std::string& word) {
    std::string shown;
    for (size_t i = 0; i < word.size() && i < 24; ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        shown += c >= 0x20 && c < 0x7F ? char(c) : '?';
    }
    if (word.size() > 24)
        shown += "...";
    return "\"" + shown + "\"";
}

// A finite decimal number (digits, sign, point, exponent; no "inf", "nan" or hex).
bool ParseNumber(const std::string& word, float& value) {
    if (word.empty() || word.find_first_not_of("0123456789+-.eE") != std::string::npos)
        return false;
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(word.c_str(), &end);
    if (end != word.c_str() + word.size() || errno == ERANGE)
        return false;
    value = float(parsed);
    return std::isfinite(value);
}

std::string ShownTime(float time) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", double(time));
    return text;
}

// One printable character, or "0x" and up to four hex digits naming a printable character (the
// blank and '#' have no other form) or a special key.
bool ParseKey(const std::string& word, int32_t& code) {
    if (word.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(word[0]);
        code = c;
        return c > 0x20 && c < 0x7F;
    }
    if (word.size() < 3 || word.size() > 6 || word[0] != '0' || (word[1] != 'x' && word[1] != 'X') ||
        word.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos)
        return false;
    code = int32_t(std::strtol(word.c_str() + 2, nullptr, 16));
    return (code >= 0x20 && code < 0x7F) || (code >= kSpecialKeyFirst && code <= kSpecialKeyLast);
}

bool ParsePad(const std::string& word, int32_t& code) {
    for (int32_t i = 0; i < int32_t(std::size(kPadNames)); ++i) {
        if (word == kPadNames[i]) {
            code = kPadFirstCode + i;
            return true;
        }
    }
    code = kPadPauseCode;
    return word == "PAUSE";
}

// One line's event after its time; `fingerDown` is the finger's state before it and after it.
bool ParseEvent(const std::vector<std::string>& words, HostInputEvent& event, bool& fingerDown, std::string& reason) {
    if (words.size() < 2) {
        reason = "an event must follow the time";
        return false;
    }
    const std::string& what = words[1];
    size_t used = 2;
    if (what == "down" || what == "move") {
        event.mKind = what == "down" ? HostInputEvent::eTouchDown : HostInputEvent::eTouchMove;
        if (words.size() < 4) {
            reason = what + " wants X and Y";
            return false;
        }
        for (size_t i = 2; i < 4; ++i) {
            if (!ParseNumber(words[i], i == 2 ? event.mX : event.mY)) {
                reason = "bad position " + Shown(words[i]);
                return false;
            }
        }
        if (fingerDown == (what == "down")) {
            reason = what + (fingerDown ? " while the finger is down" : " while the finger is up");
            return false;
        }
        fingerDown = true;
        used = 4;
    } else if (what == "up") {
        event.mKind = HostInputEvent::eTouchUp;
        if (!fingerDown) {
            reason = "up while the finger is up";
            return false;
        }
        fingerDown = false;
    } else if (what == "key" || what == "pad") {
        const bool key = what == "key";
        event.mKind = key ? HostInputEvent::eKey : HostInputEvent::ePad;
        if (words.size() < 4 || (words[3] != "down" && words[3] != "up")) {
            reason = what + " wants a " + (key ? "key" : "button") + " then down or up";
            return false;
        }
        if (key ? !ParseKey(words[2], event.mCode) : !ParsePad(words[2], event.mCode)) {
            reason = key ? "key wants a printable character, its 0x code or 0xF700 to 0xF7FF, not " + Shown(words[2])
                         : "unknown pad button " + Shown(words[2]);
            return false;
        }
        event.mbPressed = words[3] == "down";
        used = 4;
    } else {
        reason = "unknown event " + Shown(what) + " (down, move, up, key or pad)";
        return false;
    }
    if (words.size() > used) {
        reason = "unexpected " + Shown(words[used]) + " after the event";
        return false;
    }
    return true;
}

} // namespace

bool HostInputScript::Parse(const char* text, size_t size, const char* name, String& error) {
    mEvents.clear();
    mNext = 0;
    std::vector<HostInputEvent> events;
    bool fingerDown = false;
    float lastTime = 0.0f;
    int32_t number = 0;
    for (const char* line = text; text && line < text + size; ++number) {
        const char* end = static_cast<const char*>(std::memchr(line, '\n', size_t(text + size - line)));
        if (!end)
            end = text + size;
        const std::vector<std::string> words = Words(line, end);
        line = end + 1;
        if (words.empty())
            continue;
        HostInputEvent event;
        std::string reason;
        if (!ParseNumber(words[0], event.mTime) || event.mTime < 0.0f)
            reason = "bad time " + Shown(words[0]) + " (seconds from 0)";
        else if (event.mTime < lastTime)
            reason = "time " + words[0] + " goes back (the line before is at " + ShownTime(lastTime) + ")";
        else
            ParseEvent(words, event, fingerDown, reason);
        if (!reason.empty()) {
            char where[32];
            std::snprintf(where, sizeof(where), ":%d: ", int(number + 1));
            error = String(name ? name : "") + where + reason.c_str();
            return false;
        }
        lastTime = event.mTime;
        events.push_back(event);
    }
    mEvents.swap(events);
    return true;
}

bool HostInputScript::Load(const char* path, String& error) {
    FILE* file = std::fopen(path, "rb");
    std::string text;
    bool failed = !file;
    if (file) {
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
            text.append(buffer, got);
        failed = std::ferror(file) != 0;
        std::fclose(file);
    }
    if (failed) {
        error = String(path) + ": cannot be read";
        return false;
    }
    return Parse(text.data(), text.size(), path, error);
}

void HostInputScript::ApplyUntil(float time) {
    while (mNext < mEvents.size() && mEvents[mNext].mTime <= time)
        Apply(mEvents[mNext++]);
}

void HostInputScript::ApplyAll() {
    while (mNext < mEvents.size())
        Apply(mEvents[mNext++]);
}

// The next advance's step, worked out as the frame clock will: milliseconds since its base, a pause
// above 5 s giving 0, capped at 0.2 s, then scaled.
float HostInputScript::NextFrameTotalTime() {
    const uint32_t elapsed = AbsoluteClock::GetMilliseconds() - FrameClock::GetBaseMilliseconds();
    float step = float(elapsed) / 1000.0f;
    if (step > FrameClock::kPauseStep)
        step = 0.0f;
    else if (step > FrameClock::kMaxStep)
        step = FrameClock::kMaxStep;
    step *= FrameClock::GetTimeScale();
    return step > 0.0f ? FrameClock::GetTotalTime() + step : FrameClock::GetTotalTime();
}

void HostInputScript::Apply(const HostInputEvent& event) {
    HostTouch touch;
    switch (event.mKind) {
    case HostInputEvent::eTouchDown:
    case HostInputEvent::eTouchMove:
        mTouchX = event.mX;
        mTouchY = event.mY;
        touch.mX = mTouchX;
        touch.mY = mTouchY;
        if (event.mKind == HostInputEvent::eTouchDown)
            HandleTouchesBegan(&touch, 1, 1, 1.0f);
        else
            HandleTouchesMoved(&touch, 1, 1, 1.0f);
        break;
    case HostInputEvent::eTouchUp:
        touch.mX = mTouchX;
        touch.mY = mTouchY;
        HandleTouchesEnded(&touch, 1, 1, 1.0f);
        break;
    case HostInputEvent::eKey:
        GameEngine::SendWindowMessage(event.mbPressed ? kWindowMessageKeyDown : kWindowMessageKeyUp, event.mCode, 0, 0);
        break;
    case HostInputEvent::ePad:
        GamepadButtonChanged(event.mCode, event.mbPressed);
        break;
    }
}

const char* HostPadButtonName(int32_t platformCode) {
    if (platformCode == kPadPauseCode)
        return "PAUSE";
    const int32_t index = platformCode - kPadFirstCode;
    return index >= 0 && index < int32_t(std::size(kPadNames)) ? kPadNames[index] : nullptr;
}

std::string WriteHostInputScript(const std::vector<HostInputEvent>& events) {
    std::string text;
    char line[160];
    for (const HostInputEvent& event : events) {
        const char* pressed = event.mbPressed ? "down" : "up";
        switch (event.mKind) {
        case HostInputEvent::eTouchDown:
        case HostInputEvent::eTouchMove:
            std::snprintf(line, sizeof(line), "%.9g %s %.9g %.9g\n", double(event.mTime),
                          event.mKind == HostInputEvent::eTouchDown ? "down" : "move", double(event.mX),
                          double(event.mY));
            break;
        case HostInputEvent::eTouchUp:
            std::snprintf(line, sizeof(line), "%.9g up\n", double(event.mTime));
            break;
        case HostInputEvent::eKey:
            if (event.mCode > 0x20 && event.mCode < 0x7F && event.mCode != '#')
                std::snprintf(line, sizeof(line), "%.9g key %c %s\n", double(event.mTime), char(event.mCode), pressed);
            else
                std::snprintf(line, sizeof(line), "%.9g key 0x%04X %s\n", double(event.mTime), unsigned(event.mCode),
                              pressed);
            break;
        case HostInputEvent::ePad: {
            const char* name = HostPadButtonName(event.mCode);
            std::snprintf(line, sizeof(line), "%.9g pad %s %s\n", double(event.mTime), name ? name : "?", pressed);
            break;
        }
        }
        text += line;
    }
    return text;
}
