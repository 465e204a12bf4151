/*
 * Passes levels and one-line reports to the engine console, looking it up afresh at each call.
 */
#include "core/ConsoleGuards.h"

#include "core/ConsoleBase.h"

#include <cstdarg>

void ConsoleSetLevel(int32_t level, const char* category) {
    if (ConsoleBase* console = GetEngineConsole())
        console->SetLevelAndCategory(level, category);
}

void ConsoleReport(int32_t level, const char* category, const char* format, ...) {
    ConsoleBase* console = GetEngineConsole();
    if (!console)
        return;
    console->SetLevelAndCategory(level, category);
    va_list arguments;
    va_start(arguments, format);
    console->Printf(format, arguments);
    va_end(arguments);
    // Added apart from the formatted text, so the line still ends when Printf cuts that text
    // short.
    console->PutChar('\n');
}
