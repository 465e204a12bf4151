/*
 * Prints engine console lines to a stdio stream through one listener function whose stream, level
 * limit and installed flag are shared by all consoles. Installing sets these and hooks the current
 * console if there is one; consoles made later are hooked through AttachHostConsoleListener.
 */
#include "platform/host/HostConsole.h"

#include "core/Callbacks/FunctionImpl.h"
#include "core/ConsoleBase.h"
#include "core/ConsoleCategory.h"
#include "core/TextBuffer.h"
#include "platform/host/HostInputScript.h"

#include <cstring>

namespace {

FILE* spOut = stdout;
bool sbInstalled = false;
int32_t sMaxLevel = kConsoleLevelError;

void WriteLine(const TextBuffer::Line& line) {
    // Scripted input keyed to the game's progress hears every line, shown or not.
    HearHostConsoleLine(line.GetText());
    const char* category = line.mpCategory;
    if (category && std::strcmp(category, kConsoleCategoryScriptOutput) == 0)
        std::fprintf(spOut, "%s\n", line.GetText());
    else if (line.mLevel > sMaxLevel)
        return;
    else if (category)
        std::fprintf(spOut, "[%d %s] %s\n", int(line.mLevel), category, line.GetText());
    else
        std::fprintf(spOut, "[%d] %s\n", int(line.mLevel), line.GetText());
    std::fflush(spOut);
}

} // namespace

void AttachHostConsoleListener(ConsoleBase& console) {
    if (!sbInstalled)
        return;
    // A temporary equal to the listener is used to look for it, so installing again does not add a
    // second one that would print each line twice.
    FunctionImpl<void(const TextBuffer::Line&), void (*)(const TextBuffer::Line&)> probe(&WriteLine);
    if (!console.GetListeners().Contains(&probe))
        console.GetListeners().Add(new FunctionImpl(&WriteLine));
}

void InstallHostConsoleListener(FILE* out, int32_t maxLevel) {
    spOut = out ? out : stdout;
    sMaxLevel = maxLevel;
    sbInstalled = true;
    if (ConsoleBase* console = GetEngineConsole())
        AttachHostConsoleListener(*console);
}
