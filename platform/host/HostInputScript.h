#pragma once
// Scripted input for qvgame (--input FILE): touches, keys, text entry, alerts, gamepads, the life
// cycle and device events at set times or at points of the game's progress. One event a line;
// GetHostInputScriptHelp() is the grammar as --help prints it. A line starts with its time: seconds
// of the frame clock (applied before the first frame whose total time reaches it), "@N" (applied
// before display-link frame N, from 0), "+S" (S seconds after the event before it applied) or
// "on TEXT [+S]" (S seconds, 0 when not given, after the frame that printed a console line holding
// TEXT; only lines printed once the event before it applied count). Seconds never go back, nor do
// frames; events apply in file order, each waiting for its own time, so a line keyed to the game's
// progress lands at any frame rate.
//
// Limits: the file at most 1 MiB, a line at most 4 KiB, frames below 2^31, numbers finite,
// positions within +-1e6, pad values clamped to -1..1, at most 32 touches down and 32 in a set,
// pads 1 to 4, texts at most 1 KiB of UTF-8. The first bad line refuses the whole script.
#include "core/String.h"
#include "platform/host/HostInputTarget.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class HostInputScript {
public:
    static constexpr size_t kMaxFileSize = 1u << 20;
    static constexpr size_t kMaxLineSize = 4096;
    static constexpr size_t kMaxTextSize = 1024;
    static constexpr int32_t kMaxTouches = 32;
    static constexpr double kMaxPosition = 1e6;

    HostInputScript() = default;
    HostInputScript(const HostInputScript&) = delete;
    HostInputScript& operator=(const HostInputScript&) = delete;
    // The alert texts it keeps (names, passwords) are wiped when it is cleared or destroyed.
    ~HostInputScript();

    // Parses the whole text. False at the first bad line, with "<name>:<line>: <reason>" in error
    // and no events kept; alert texts never appear in a reason.
    bool Parse(const char* text, size_t size, const char* name, String& error);
    // Reads and parses the file, naming lines "input:<line>"; an unreadable file gives "<path>:
    // cannot be read".
    bool Load(const char* path, String& error);

    // Where events go (not owned); null, the default, is the process's HostDefaultInputTarget.
    void SetTarget(HostInputTarget* target) { mpTarget = target; }

    // Applies, in order, every event not yet applied whose time is due: a timed one when its time is
    // at most `time`, an "@N" one when N is at most `frame`, a "+S" one when `time` is S past the
    // `time` its predecessor applied at, an "on" one S past the `time` of the call before which its
    // line was heard. The first event not due stops the walk.
    void ApplyDue(float time, int32_t frame);
    // Timed events up to `time` (an "@N" line waits).
    void ApplyUntil(float time) { ApplyDue(time, -1); }
    // Every event left, whatever it waits for.
    void ApplyAll();
    // A console line of the game (without its line break): the next event, when it waits for a line
    // holding its text and has not heard one, hears it. Any thread.
    void HearConsoleLine(const char* text);
    // The frame clock's total time once the next frame has advanced it (read between frames).
    static float NextFrameTotalTime();
    // What display-link frame `frame` reaches; the display link calls it before each tick.
    void ApplyBeforeFrame(int32_t frame) { ApplyDue(NextFrameTotalTime(), frame); }
    // The same, counting the frames itself from 0.
    void ApplyBeforeFrame() { ApplyBeforeFrame(mFramesSeen++); }

    // At the end of a run: when the next event still waits for a console line holding its text, one
    // warning line names that event's line and the text (every later event waited behind it).
    void ReportUnheardLine() const;

    bool IsEmpty() const { return mEvents.empty(); }
    bool IsDone() const { return mNext >= mEvents.size(); }
    const std::vector<HostInputEvent>& GetEvents() const { return mEvents; }

private:
    friend void HearHostConsoleLine(const char* text);
    void Clear();
    bool IsDue(const HostInputEvent& event, float time, int32_t frame) const;
    void Walk(float time, int32_t frame, bool everything);
    void HearLocked(const char* text);

    std::vector<HostInputEvent> mEvents;
    std::string mName; // as Parse was given it, naming the lines of a report
    size_t mNext = 0;
    int32_t mFramesSeen = 0;
    float mNow = 0.0f;         // the `time` of the last walk: the frame that runs after it
    float mLastApplied = 0.0f; // the `time` the event before mNext applied at
    bool mbLineHeard = false;  // the awaited line of mNext came
    float mHeardAt = 0.0f;     // the `time` of the walk before which it was printed
    HostInputTarget* mpTarget = nullptr;
    HostInputPlayer mPlayer{HostInputPlayer::kScriptIdentityBase};
};

// The script whose "on" lines hear the game's console lines (null: none; not owned, forgotten when it
// dies); the display link names its input.
void SetHostInputHearingScript(HostInputScript* script);
// Every console line the engine prints, whatever its level (the host console listener calls it).
void HearHostConsoleLine(const char* text);

// The events as script text, one line each, read back by Parse as the same events (times and
// positions written with enough digits to round-trip). Alert texts are written as they are: keep
// such scripts private.
std::string WriteHostInputScript(const std::vector<HostInputEvent>& events);

// The named pad buttons in code order, for the writer and the parser.
const char* HostPadButtonName(int32_t platformCode);
// The script form of a pad value ("a", "lt", "lx", ...); null outside HostPadValue.
const char* HostPadValueName(int32_t value);
// The grammar, as --help shows it under --input (lines indented by two blanks, ending in a newline).
const char* GetHostInputScriptHelp();
