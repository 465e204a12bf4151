// The tool's engine console: lines of the warning level and above go to the error output; notices
// and chatter below them (the file system's, for instance) are left out.
#include "tools/qvtool/QvToolCommands.h"
#include "resource/DirectoryiPhone.h"
#include "resource/FileSysBase.h"
#include "tools/ToolPaths.h"

#include "core/Callbacks/FunctionImpl.h"
#include "core/ConsoleBase.h"
#include "core/ConsoleCategory.h"
#include "core/String.h"

#include <cstring>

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

QvToolHomeMount::QvToolHomeMount()
    : mpFileSystem(std::make_unique<FileSysBase>()), mpFolder(std::make_unique<DirectoryiPhone>()) {}

QvToolHomeMount::~QvToolHomeMount() {
    if (!mbMounted)
        return;
    QvToolMountQuiet quiet;
    mpFileSystem->SetLocationDirectory(FileSysBase::kLocationHome, nullptr);
    mpFileSystem->RemoveDirectory(mpFolder.get());
}

bool QvToolHomeMount::Open(const String& folderPath) {
    if (folderPath.empty() || !mpFolder->Open(folderPath, false, FileSys_Directory::kFlagLocationUser))
        return false;
    QvToolMountQuiet quiet;
    mpFileSystem->SetLocationDirectory(FileSysBase::kLocationHome, mpFolder.get());
    mpFileSystem->AddDirectory(mpFolder.get(), true);
    mbMounted = true;
    return true;
}

bool QvToolHomeMount::OpenHome(const char* command, const char* homePath) {
    String home(ToolAbsolutePath(homePath).c_str());
    if (home.empty() || home.back() != '/')
        home += "/";
    if (Open(home))
        return true;
    std::fprintf(stderr, "qvtool %s: cannot open folder \"%s\"\n", command, homePath);
    return false;
}

bool QvToolParseHomeAndName(int argc, char** argv, const char*& home, const char*& name, const char* option,
                            const char** value) {
    home = nullptr;
    name = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc)
            home = argv[++i];
        else if (option && std::strcmp(argv[i], option) == 0 && i + 1 < argc)
            *value = argv[++i];
        else if (!name && argv[i][0] != '-')
            name = argv[i];
        else
            return false;
    }
    return home && name;
}
