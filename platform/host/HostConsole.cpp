#include "platform/host/HostConsole.h"

#include "core/Callbacks/FunctionImpl.h"
#include "core/ConsoleBase.h"
#include "core/ConsoleCategory.h"
#include "core/TextBuffer.h"
#include "engine/EngineSeams.h"

#include <cstring>

namespace {

FILE* spOut = stdout;

void WriteLine(const TextBuffer::Line& line) {
    const char* category = line.mpCategory;
    if (category && std::strcmp(category, kConsoleCategoryScriptOutput) == 0)
        std::fprintf(spOut, "%s\n", line.GetText());
    else if (category)
        std::fprintf(spOut, "[%d %s] %s\n", int(line.mLevel), category, line.GetText());
    else
        std::fprintf(spOut, "[%d] %s\n", int(line.mLevel), line.GetText());
    std::fflush(spOut);
}

void AddListener(ConsoleBase& console) {
    FunctionImpl<void(const TextBuffer::Line&), void (*)(const TextBuffer::Line&)> probe(&WriteLine);
    if (!console.GetListeners().Contains(&probe))
        console.GetListeners().Add(new FunctionImpl(&WriteLine));
}

} // namespace

void InstallHostConsoleListener(FILE* out) {
    spOut = out ? out : stdout;
    GetEngineSeams().mpOnConsoleCreated = &AddListener;
    if (ConsoleBase* console = GetEngineConsole())
        AddListener(*console);
}
