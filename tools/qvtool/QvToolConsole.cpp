// The tool's engine console: lines of the warning level and above go to the error output; notices
// and chatter below them (the file system's, for instance) are left out.
#include "tools/qvtool/QvToolCommands.h"

#include "core/Callbacks/FunctionImpl.h"
#include "core/ConsoleBase.h"
#include "core/ConsoleCategory.h"
#include "core/String.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Where the installed console prints; only one is installed at a time (the engine console).
FILE* gpConsoleOutput = stderr;
int32_t gQuietDepth = 0;

void PrintConsoleLine(const TextBuffer::Line& line) {
    if (line.mLevel > (gQuietDepth > 0 ? kConsoleLevelError : kConsoleLevelWarning))
        return;
    std::fprintf(gpConsoleOutput, "%s%s%s%s\n", line.mLevel == kConsoleLevelWarning ? "warning: " : "",
                 line.mpCategory ? line.mpCategory : "", line.mpCategory ? ": " : "", line.GetText());
}

} // namespace

QvToolConsole::QvToolConsole(FILE* errors) {
    if (GetEngineConsole())
        return;
    gpConsoleOutput = errors;
    mpConsole = std::make_unique<ConsoleBase>();
    using Listener = FunctionImpl<void(const TextBuffer::Line&), void (*)(const TextBuffer::Line&)>;
    mpConsole->GetListeners().Add(new Listener(&PrintConsoleLine));
    SetEngineConsole(mpConsole.get());
}

QvToolConsole::~QvToolConsole() {
    if (!mpConsole)
        return;
    if (GetEngineConsole() == mpConsole.get())
        SetEngineConsole(nullptr);
    mpConsole.reset();
    gpConsoleOutput = stderr;
}

QvToolMountQuiet::QvToolMountQuiet() { ++gQuietDepth; }

QvToolMountQuiet::~QvToolMountQuiet() { --gQuietDepth; }

QvToolHeldOutput::QvToolHeldOutput() {
    mpFile = open_memstream(&mpBuffer, &mSize);
    if (!mpFile)
        mpFile = std::fopen("/dev/null", "w");
}

QvToolHeldOutput::~QvToolHeldOutput() { Take(); }

std::string QvToolHeldOutput::Take() {
    if (mpFile)
        std::fclose(mpFile);
    mpFile = nullptr;
    std::string text = mpBuffer ? std::string(mpBuffer, mSize) : std::string();
    std::free(mpBuffer);
    mpBuffer = nullptr;
    mSize = 0;
    return text;
}
