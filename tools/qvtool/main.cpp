// qvtool: the project's data tool. `qvtool COMMAND ...`; `qvtool` alone lists the commands.
#include "tools/qvtool/QvToolCommands.h"

#include "core/Callbacks/FunctionImpl.h"
#include "core/ConsoleBase.h"
#include "core/Thread.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct QvToolCommand {
    const char* mpName;
    int (*mpRun)(int argc, char** argv);
    const char* mpSummary;
};

const QvToolCommand kCommands[] = {
    {"archive", &QvToolArchive, "build, list, read and change resource archives (.qvarch)"},
    {"prop-dump", &QvToolPropDump, "keys, inherited keys and parent chain of a property set (.prop)"},
};

int Usage() {
    std::fprintf(stderr, "usage: qvtool COMMAND [ARGS...]\ncommands:\n");
    for (const QvToolCommand& command : kCommands)
        std::fprintf(stderr, "  %-10s %s\n", command.mpName, command.mpSummary);
    return 2;
}

// Errors only: the file system's notices are noise for a tool.
void PrintConsoleLine(const TextBuffer::Line& line) {
    if (line.mLevel != 0)
        return;
    std::fprintf(stderr, "%s%s%s\n", line.mpCategory ? line.mpCategory : "", line.mpCategory ? ": " : "",
                 line.GetText());
}

std::unique_ptr<ConsoleBase> gpConsole;

} // namespace

QvToolZipHandlers& GetQvToolZipHandlers() {
    static QvToolZipHandlers sHandlers;
    return sHandlers;
}

QvToolConsole::QvToolConsole() {
    if (GetEngineConsole())
        return;
    gpConsole = std::make_unique<ConsoleBase>();
    using Listener = FunctionImpl<void(const TextBuffer::Line&), void (*)(const TextBuffer::Line&)>;
    gpConsole->GetListeners().Add(new Listener(&PrintConsoleLine));
    SetEngineConsole(gpConsole.get());
}

QvToolConsole::~QvToolConsole() {
    if (gpConsole && GetEngineConsole() == gpConsole.get())
        SetEngineConsole(nullptr);
    gpConsole.reset();
}

int main(int argc, char** argv) {
    InitializeMainThread();
    if (argc < 2)
        return Usage();
    for (const QvToolCommand& command : kCommands) {
        if (std::strcmp(argv[1], command.mpName) == 0) {
            QvToolConsole console;
            return command.mpRun(argc - 1, argv + 1);
        }
    }
    std::fprintf(stderr, "qvtool: unknown command \"%s\"\n", argv[1]);
    return Usage();
}
