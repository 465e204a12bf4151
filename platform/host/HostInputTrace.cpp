/*
 * Formats accepted input events as single text lines and writes them to the chosen stream, tagged
 * with the frame number last set.
 */
#include "platform/host/HostInputTrace.h"

#include "scene/Agent.h"

namespace {

int32_t gTraceFrame = 0;
FILE* gTraceOut = nullptr;

} // namespace

std::string FormatHostInputTrace(int32_t frame, int32_t code, int32_t type, int32_t controller, float x, float y,
                                 const char* agentName) {
    // Four integers and two %g numbers with their labels fit well within this buffer. The agent's
    // name, which has no length limit, is appended to the string afterwards, so it is never cut
    // off here.
    char line[192];
    std::snprintf(line, sizeof(line), "input f=%d code=%d type=%d ctrl=%d x=%g y=%g agent=", int(frame), int(code),
                  int(type), int(controller), double(x), double(y));
    std::string text = line;
    // Names come from data: kept on one line.
    const char* name = agentName && *agentName ? agentName : "-";
    for (const char* p = name; *p; ++p)
        text += *p == '\n' || *p == '\r' ? '?' : *p;
    return text;
}

void SetHostInputTraceFrame(int32_t frame) { gTraceFrame = frame; }
int32_t GetHostInputTraceFrame() { return gTraceFrame; }
void SetHostInputTraceOutput(FILE* out) { gTraceOut = out; }

void TraceHostInputEvent(int32_t code, int32_t type, int32_t controller, float x, float y, const Agent* agent) {
    if (!gTraceOut)
        return;
    const std::string line =
        FormatHostInputTrace(gTraceFrame, code, type, controller, x, y, agent ? agent->GetName().c_str() : nullptr);
    std::fprintf(gTraceOut, "%s\n", line.c_str());
    std::fflush(gTraceOut);
}
