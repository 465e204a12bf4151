#include "net/NetConsole.h"

#include "core/ConsoleGuards.h"
#include "core/DeferredCalls.h"
#include "core/String.h"
#include "core/Thread.h"

#include <cstdarg>
#include <cstdio>

namespace {

struct PendingLine {
    int32_t mLevel;
    String mText;
};

void PrintPendingLine(void* userData) {
    auto* line = static_cast<PendingLine*>(userData);
    ConsoleReport(line->mLevel, nullptr, "%s", line->mText.c_str());
    delete line;
}

} // namespace

void NetReport(int32_t level, const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    if (IsMainThread()) {
        ConsoleReport(level, nullptr, "%s", text);
        return;
    }
    auto* line = new PendingLine{level, String(text)};
    if (!PushDeferredCall(&PrintPendingLine, line))
        delete line;
}
