#pragma once
// qvgame --trace-input: one line on standard output for each input event the queue accepts,
//
//   input f=N code=C type=T ctrl=I x=X y=Y agent=NAME|-
//
// N the display-link frame being run or about to run (the shell sets it before each tick), C the
// engine input code, T the event type (0 down, 1 up), I the controller (-1 pointer and keyboard),
// X and Y the normalised position or stick axes (printed with %g), NAME the event's agent, "-"
// without one. Main thread only.
#include <cstdint>
#include <cstdio>
#include <string>

class Agent;

std::string FormatHostInputTrace(int32_t frame, int32_t code, int32_t type, int32_t controller, float x, float y,
                                 const char* agentName);

// The frame the lines name; the display link sets it before each tick (and before the input of it).
void SetHostInputTraceFrame(int32_t frame);
int32_t GetHostInputTraceFrame();

// The lines go to `out` (not owned, flushed after each line) from now on; null, the start, stops them.
void SetHostInputTraceOutput(FILE* out);
// One accepted event (the platform's "input event queued" seam calls it); nothing without an output.
void TraceHostInputEvent(int32_t code, int32_t type, int32_t controller, float x, float y, const Agent* agent);
