#pragma once
#include "tools/qvtool/QvToolSource.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class Chore;
class ConsoleBase;
class MemberDescription;
class PropertySet;
class PhonemeTable;
class Skeleton;
class WalkBoxes;
struct Vector3;

// The commands of qvtool. Each command lives in its own file and takes the arguments after its
// name (argv[0] is the command name); it answers the process exit code. To add one: declare it
// here, list it with its usage in QvToolMain.cpp's table, and put its file in this folder (the build
// globs it). Every dump reads its file through a QvToolSource (the same three forms, opened as the
// engine opens them) and answers 0 read, 1 not readable, 2 usage.

// The whole tool, as main runs it: the command list for no command, "--help", "-h" and "help"
// (exit 0), a command's usage for "COMMAND --help" (exit 0), an unknown command with the list on
// stderr (exit 2); otherwise the tool's console is installed, the engine's wiring list registers
// every type once, and the command runs.
int QvToolRun(int argc, char** argv);
// The wiring list and the start-up types, once per process (QvToolRun's step).
void QvToolStartEngineTypes();
// The command's usage on stderr; 2 (QvToolUsage.cpp, which holds every command's texts).
int QvToolUsageError(const char* command);
struct QvToolCommandText {
    const char* mpName;
    const char* mpSummary; // the line of the command list
    const char* mpUsage;   // the lines after "usage: qvtool "
};
const QvToolCommandText* QvToolFindCommandText(const char* name);
const QvToolCommandText* QvToolGetCommandTexts(size_t& count);

// Reads a dump's words: each goes to the source first, then to `option(i)` (which answers false for
// a word it does not take and may move i past a value). False for a word nobody takes or an
// incomplete source.
template <class Option>
bool QvToolParseSource(QvToolSource& source, int argc, char** argv, Option option) {
    for (int i = 1; i < argc; ++i) {
        if (!source.TakeArgument(argc, argv, i) && !option(i))
            return false;
    }
    return source.IsComplete();
}
// The same, then the source opened: a usage error (2, with the usage) or the source's Open code.
template <class Option>
int QvToolOpenSource(QvToolSource& source, int argc, char** argv, Option option) {
    if (!QvToolParseSource(source, argc, argv, option))
        return QvToolUsageError(source.GetCommand());
    return source.Open();
}
inline int QvToolOpenSource(QvToolSource& source, int argc, char** argv) {
    return QvToolOpenSource(source, argc, argv, [](int) { return false; });
}

int QvToolArchive(int argc, char** argv);

int QvToolPropDump(int argc, char** argv);
// prop-dump's work on an open source and output (tests call the --home form directly).
int QvToolPropDumpFrom(FILE* out, QvToolSource& source);
int QvToolPropDumpTo(FILE* out, const char* homePath, const char* name);
// The value types prop-dump can name, and its lines for a set's own keys (save-dump prints sets so).
void QvToolDescribeValueTypes();
// A value as the dumps show it: Symbols as 16 hex digits, handles by their object's name,
// containers by their size and first elements, others by their text operation.
std::string QvToolValueText(void* value, TypeDescription* type);
void QvToolPrintOwnKeys(FILE* out, const PropertySet& set);

int QvToolSceneDump(int argc, char** argv);
int QvToolSceneDumpFrom(FILE* out, QvToolSource& source);

int QvToolSaveDump(int argc, char** argv);
int QvToolSaveDumpFrom(FILE* out, QvToolSource& source);
// save-dump of a file (tests call it directly); the exit code.
int QvToolSaveDumpTo(FILE* out, const char* path);

// fx build SPEC OUT / fx dump SOURCE: effect binaries (FxCommand.cpp).
int QvToolFx(int argc, char** argv);

// tex-info SOURCE [--png OUT]: a texture as loaded on the device (TexInfoCommand.cpp).
int QvToolTexInfo(int argc, char** argv);
// tex-info's work (tests call the --home form directly); png may be null. The exit code.
int QvToolTexInfoFrom(FILE* out, QvToolSource& source, const char* png);
int QvToolTexInfoTo(FILE* out, const char* homePath, const char* name, const char* png);

// mesh-info SOURCE: a mesh as loaded, records, buffers and keys (MeshInfoCommand.cpp).
int QvToolMeshInfo(int argc, char** argv);
int QvToolMeshInfoFrom(FILE* out, QvToolSource& source);
int QvToolMeshInfoTo(FILE* out, const char* homePath, const char* name);

// anim-dump SOURCE [--at T]...: an animation file as read (AnimDumpCommand.cpp).
int QvToolAnimDump(int argc, char** argv);

// chore-play --home DIR --scene SCENE [--remap A=B]... [--fps N] [--frames N] CHORE: a chore played
// on a headless engine, frame by frame (ChorePlayCommand.cpp).
int QvToolChorePlay(int argc, char** argv);

// dlg-run --home DIR [--scene S] [--start OBJECT] [--frames N] DLOG: a dialog graph run on a
// headless engine, frame by frame (DlgRunCommand.cpp); the second form prints to `out`.
int QvToolDlgRun(int argc, char** argv);
int QvToolDlgRunTo(FILE* out, int argc, char** argv);

// chore-dump SOURCE: a chore file as read (ChoreDumpCommand.cpp), and its lines for a chore as read.
int QvToolChoreDump(int argc, char** argv);
void QvToolChoreDumpPrint(FILE* out, const char* name, const Chore& chore);

// style-dump, sgm-dump, aam-dump SOURCE: the acting resources as loaded (ActingDumpCommand.cpp), and
// their work in the --home form (tests call it directly); the exit code.
int QvToolStyleDump(int argc, char** argv);
int QvToolSgmDump(int argc, char** argv);
int QvToolAamDump(int argc, char** argv);
int QvToolStyleDumpTo(FILE* out, const char* homePath, const char* name);
int QvToolSgmDumpTo(FILE* out, const char* homePath, const char* name);
int QvToolAamDumpTo(FILE* out, const char* homePath, const char* name);

// ptable-dump SOURCE: a phoneme table file as stored (PtableDumpCommand.cpp), and its lines.

// dlg-dump SOURCE [--names A,B,...]: a dialog graph (.dlog) or dialog-system settings (.dss) as
// loaded (DlgDumpCommand.cpp), the name texts it shows for the hashes they match, and its work on
// an open source (tests call it directly).
int QvToolDlgDump(int argc, char** argv);
void QvToolDlgDumpKnowNames(const char* list);
int QvToolDlgDumpFrom(FILE* out, QvToolSource& source);

// langdb-dump SOURCE: a language database (.langdb, .landb) or lookup map (.llm) as loaded
// (LangdbDumpCommand.cpp).
int QvToolLangdbDump(int argc, char** argv);
// dlg-old-dump SOURCE: an older dialog file (.dlg) as loaded (DlgOldDumpCommand.cpp).
int QvToolDlgOldDump(int argc, char** argv);
// dlg-old-run --home DIR FILE (--dialog NAME [--choose 1,2,...] | --item NAME [--times N]) [--seed S]
// [--frames N]: an older dialog or solo item run on a headless engine, frame by frame
// (DlgOldRunCommand.cpp); the second form prints to `out`.
int QvToolDlgOldRun(int argc, char** argv);
int QvToolDlgOldRunTo(FILE* out, int argc, char** argv);
int QvToolPtableDump(int argc, char** argv);
void QvToolPtableDumpPrint(FILE* out, const char* name, const PhonemeTable& table);

// skl-dump SOURCE [--prepared] [--names A,B,...]: a skeleton file as read (SklDumpCommand.cpp).
int QvToolSklDump(int argc, char** argv);
// The joint-name texts (comma-separated) skl-dump shows for the hashes they match.
void QvToolSklDumpKnowNames(const char* list);
// skl-dump's lines for a skeleton as read; with prepared, its rest data are prepared and shown.
void QvToolSklDumpPrint(FILE* out, const char* name, Skeleton& skeleton, bool prepared);

// manifest-dump SOURCE: a cloud file system's manifest as the engine reads it (ManifestDumpCommand.cpp);
// its work on an open output (tests call it directly).
int QvToolManifestDump(int argc, char** argv);
int QvToolManifestDumpTo(FILE* out, int argc, char** argv);

// script-functions [--group G]: the script functions by binding group, the built-in manifest's
// names checked against the registry (ScriptFunctionsCommand.cpp); its work on an open output.
int QvToolScriptFunctions(int argc, char** argv);
int QvToolScriptFunctionsTo(FILE* out, int argc, char** argv);
// One name of the function manifest: its group (a ScriptFunctionGroupId), whether it carries the
// "not bound yet" mark, and its line.
struct ScriptFunctionManifestName {
    std::string mName;
    int32_t mGroup = 0;
    bool mbMarkedUnbound = false;
    int32_t mLine = 0;
};
// The manifest's names in file order: "#" lines and blank lines skipped, "[group]" headings of known
// groups, one name per line, "~" before a name not bound yet. False, with the line, on anything else.
bool QvToolParseScriptFunctionManifest(const char* text, std::vector<ScriptFunctionManifestName>& names,
                                       std::string& error);
// The manifest text built into the tool.
const char* QvToolScriptFunctionManifestText();

// wbox-dump SOURCE [--find x,y,z]...: walk boxes as read (WalkBoxesCommands.cpp).
int QvToolWboxDump(int argc, char** argv);
// wbox-path SOURCE FROM TO [options]: a path over walk boxes; 0 found, 1 none or unreadable, 2 usage.
int QvToolWboxPath(int argc, char** argv);
// Their printing entries (tests call them directly); the path's answers wbox-path's exit code.
void QvToolWboxDumpPrint(FILE* out, const WalkBoxes& boxes, const std::vector<Vector3>& finds);
int QvToolWboxPathPrint(FILE* out, WalkBoxes& boxes, const Vector3& from, const Vector3& to, float radius,
                        bool nearest);

// aud-dump SOURCE: an ".aud" header and what the kit finds after it (AudDumpCommand.cpp).
int QvToolAudDump(int argc, char** argv);
// vox-dump SOURCE [--wav OUT]: a voice file's header, packets and decoded line (VoxDumpCommand.cpp).
int QvToolVoxDump(int argc, char** argv);
int QvToolDictDump(int argc, char** argv);

// What the info commands share (QvToolInfoSupport.cpp). The intrinsic operations and the render
// folder installed, then the host's surfaceless context made current, else the null backend; the
// answer is the first output line, which says which (`nullNote` follows the null backend's line).
std::string QvToolStartRender(const char* nullNote);
struct QvToolBitName {
    uint32_t mBit;
    const char* mpName;
};
// Names of the set bits, then what no name covers in hex; "none" when no bit is set.
std::string QvToolBitText(uint32_t bits, const QvToolBitName* names, size_t count);
// The same with the names of a flag member's entries.
std::string QvToolMemberFlagText(uint32_t bits, const MemberDescription& member);

// Reading zip files for `archive ls` and `archive cat`. The zip directory code fills these from
// its own file (a static initialiser); while they are null the tool says zip reading is missing.
struct QvToolZipHandlers {
    int (*mpList)(const char* path) = nullptr;
    int (*mpCat)(const char* path, const char* name) = nullptr;
};
QvToolZipHandlers& GetQvToolZipHandlers();

// Engine console lines of the warning level and above (warnings marked "warning: ") go to `errors`
// for as long as this lives (QvToolConsole.cpp). Does nothing when an engine console exists already.
class QvToolConsole {
public:
    explicit QvToolConsole(FILE* errors = stderr);
    ~QvToolConsole();
    QvToolConsole(const QvToolConsole&) = delete;
    QvToolConsole& operator=(const QvToolConsole&) = delete;

private:
    std::unique_ptr<ConsoleBase> mpConsole; // the console this one installed, if any
};

// Output held in memory until a command knows it read everything, so that a dump prints nothing of
// a file it then refuses (QvToolConsole.cpp).
class QvToolHeldOutput {
public:
    QvToolHeldOutput();
    ~QvToolHeldOutput();
    QvToolHeldOutput(const QvToolHeldOutput&) = delete;
    QvToolHeldOutput& operator=(const QvToolHeldOutput&) = delete;
    // Where to print; never null (a memory stream, or the null device when none can be made).
    FILE* Get() const { return mpFile; }
    // What was printed; the stream is closed (Get is not used afterwards).
    std::string Take();

private:
    FILE* mpFile = nullptr;
    char* mpBuffer = nullptr;
    size_t mSize = 0;
};

// While one lives, the tool's console shows errors only: the tool holds one around its own
// mounting and unmounting, which the file system reports at the warning level (each location and
// search-list change), so that warnings stay about the data.
class QvToolMountQuiet {
public:
    QvToolMountQuiet();
    ~QvToolMountQuiet();
    QvToolMountQuiet(const QvToolMountQuiet&) = delete;
    QvToolMountQuiet& operator=(const QvToolMountQuiet&) = delete;
};
