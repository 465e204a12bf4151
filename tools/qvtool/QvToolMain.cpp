// qvtool's dispatch: the list, each command's usage, help, and the engine's types registered once
// before any command runs.
#include "tools/qvtool/QvToolCommands.h"

#include "meta/RegisterAllTypes.h"
#include "script_api/EngineFolders.h"

#include <cstdio>
#include <cstring>

namespace {

// Only what dispatch needs; the summary and usage texts are kept in a separate table and found by
// the same name.
struct QvToolCommand {
    const char* mpName;
    int (*mpRun)(int argc, char** argv);
};

// A command listed here can run, but it shows in the command list only if it has an entry in the
// texts too.
const QvToolCommand kCommands[] = {
    {"archive", &QvToolArchive},
    {"prop-dump", &QvToolPropDump},
    {"scene-dump", &QvToolSceneDump},
    {"save-dump", &QvToolSaveDump},
    {"fx", &QvToolFx},
    {"tex-info", &QvToolTexInfo},
    {"mesh-info", &QvToolMeshInfo},
    {"anim-dump", &QvToolAnimDump},
    {"chore-dump", &QvToolChoreDump},
    {"dlg-dump", &QvToolDlgDump},
    {"langdb-dump", &QvToolLangdbDump},
    {"dlg-old-dump", &QvToolDlgOldDump},
    {"dlg-old-run", &QvToolDlgOldRun},
    {"ptable-dump", &QvToolPtableDump},
    {"skl-dump", &QvToolSklDump},
    {"style-dump", &QvToolStyleDump},
    {"sgm-dump", &QvToolSgmDump},
    {"aam-dump", &QvToolAamDump},
    {"chore-play", &QvToolChorePlay},
    {"dlg-run", &QvToolDlgRun},
    {"wbox-dump", &QvToolWboxDump},
    {"wbox-path", &QvToolWboxPath},
    {"aud-dump", &QvToolAudDump},
    {"vox-dump", &QvToolVoxDump},
    {"manifest-dump", &QvToolManifestDump},
    {"dict-dump", &QvToolDictDump},
    {"script-functions", &QvToolScriptFunctions},
};

// The match is exact and case-sensitive; null means unknown.
const QvToolCommand* FindCommand(const char* name) {
    for (const QvToolCommand& command : kCommands) {
        if (std::strcmp(name, command.mpName) == 0)
            return &command;
    }
    return nullptr;
}

void PrintCommandList(FILE* out) {
    std::fprintf(out, "usage: qvtool COMMAND [ARGS...]   (qvtool COMMAND --help: the command's usage)\n"
                      "commands:\n");
    size_t count = 0;
    const QvToolCommandText* texts = QvToolGetCommandTexts(count);
    // Names are padded to 13 characters; a longer one such as "script-functions" pushes its
    // summary to the right.
    for (size_t i = 0; i < count; ++i)
        std::fprintf(out, "  %-13s %s\n", texts[i].mpName, texts[i].mpSummary);
}

void PrintUsage(const char* name) {
    if (const QvToolCommandText* text = QvToolFindCommandText(name))
        std::printf("usage: qvtool %s\n", text->mpUsage);
}

bool IsHelpWord(const char* word) {
    return std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0 || std::strcmp(word, "help") == 0;
}

} // namespace

// The static is built on the first call, so an initialiser in another file can fill the handlers
// before main, whatever order the files start in.
QvToolZipHandlers& GetQvToolZipHandlers() {
    static QvToolZipHandlers sHandlers;
    return sHandlers;
}

void QvToolStartEngineTypes() {
    static bool sbStarted = false;
    if (sbStarted)
        return;
    // Set before the work, so a repeated call returns at once. The headless engine's Start calls
    // this again after QvToolRun already has.
    sbStarted = true;
    InstallEngineFolders();
    RegisterAllTypes();
}

int QvToolRun(int argc, char** argv) {
    // A help word counts here only when it stands alone; "help fx" goes on to the lookup below.
    if (argc < 2 || (argc == 2 && IsHelpWord(argv[1]))) {
        PrintCommandList(stdout);
        return 0;
    }
    // "qvtool help COMMAND" is "qvtool COMMAND --help".
    const bool helpFirst = argc == 3 && std::strcmp(argv[1], "help") == 0;
    const char* name = argv[helpFirst ? 2 : 1];
    const QvToolCommand* command = FindCommand(name);
    if (!command) {
        std::fprintf(stderr, "qvtool: unknown command \"%s\"\n", name);
        PrintCommandList(stderr);
        return 2;
    }
    // "-h" asks for help only as the sole word after the command, while "--help" does so anywhere.
    // With more words, "-h" is passed on to the command.
    bool help = helpFirst || (argc == 3 && std::strcmp(argv[2], "-h") == 0);
    for (int i = 2; i < argc; ++i)
        help = help || std::strcmp(argv[i], "--help") == 0;
    if (help) {
        PrintUsage(name);
        return 0;
    }
    // Installed before the types are registered, so warnings from that step reach stderr, and kept
    // until the command returns. The help and unknown-command paths have left by now without
    // starting any engine types.
    QvToolConsole console;
    QvToolStartEngineTypes();
    // Drops the tool's own name: "qvtool fx dump a" reaches the command with argc 3 and argv[0]
    // "fx".
    return command->mpRun(argc - 1, argv + 1);
}
