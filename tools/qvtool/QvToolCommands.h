#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class Chore;
class ConsoleBase;
class DirectoryiPhone;
class FileSysBase;
class MemberDescription;
class PropertySet;
class QVArchive;
class PhonemeTable;
class Skeleton;
class String;
class WalkBoxes;
struct Vector3;

// The commands of qvtool. Each command lives in its own file and takes the arguments after its
// name (argv[0] is the command name); it answers the process exit code. To add one: declare it
// here, list it in main.cpp's table, and put its file in this folder (the build globs it).

int QvToolArchive(int argc, char** argv);
int QvToolPropDump(int argc, char** argv);
// prop-dump's work on an open output (tests call it directly); the exit code.
int QvToolPropDumpTo(FILE* out, const char* homePath, const char* name);
int QvToolSceneDump(int argc, char** argv);
// scene-dump's work on an open output (tests call it directly); the exit code.
int QvToolSceneDumpTo(FILE* out, const char* path);
// The value types prop-dump can name, and its lines for a set's own keys (save-dump prints sets so).
void QvToolDescribeValueTypes();
void QvToolPrintOwnKeys(FILE* out, const PropertySet& set);
int QvToolSaveDump(int argc, char** argv);
// fx build SPEC OUT / fx dump FILE: effect binaries (FxCommand.cpp).
int QvToolFx(int argc, char** argv);
// save-dump's work on an open output (tests call it directly); the exit code.
int QvToolSaveDumpTo(FILE* out, const char* path);
// tex-info --home DIR NAME [--png OUT]: a texture as loaded on the device (TexInfoCommand.cpp).
int QvToolTexInfo(int argc, char** argv);
// tex-info's work on an open output (tests call it directly); png may be null. The exit code.
int QvToolTexInfoTo(FILE* out, const char* homePath, const char* name, const char* png);
// anim-dump FILE [--at T]... or --archive A NAME: an animation file as read (AnimDumpCommand.cpp).
int QvToolAnimDump(int argc, char** argv);
// chore-play --home DIR --scene SCENE [--remap A=B]... [--fps N] [--frames N] CHORE: a chore played
// on a headless engine, frame by frame (ChorePlayCommand.cpp).
int QvToolChorePlay(int argc, char** argv);
// chore-dump FILE or --archive A NAME: a chore file as read (ChoreDumpCommand.cpp).
int QvToolChoreDump(int argc, char** argv);
// style-dump, sgm-dump, aam-dump --home DIR NAME: the acting resources as loaded (ActingDumpCommand.cpp),
// and their work on an open output (tests call it directly); the exit code.
int QvToolStyleDump(int argc, char** argv);
int QvToolSgmDump(int argc, char** argv);
int QvToolAamDump(int argc, char** argv);
int QvToolStyleDumpTo(FILE* out, const char* homePath, const char* name);
int QvToolSgmDumpTo(FILE* out, const char* homePath, const char* name);
int QvToolAamDumpTo(FILE* out, const char* homePath, const char* name);
// chore-dump's lines for a chore as read (tests call it directly).
void QvToolChoreDumpPrint(FILE* out, const char* name, const Chore& chore);
// ptable-dump FILE or --archive A NAME: a phoneme table file as stored (PtableDumpCommand.cpp).
int QvToolPtableDump(int argc, char** argv);
// ptable-dump's lines for a table as read (tests call it directly).
void QvToolPtableDumpPrint(FILE* out, const char* name, const PhonemeTable& table);
// skl-dump FILE [--prepared] or --archive A NAME: a skeleton file as read (SklDumpCommand.cpp).
int QvToolSklDump(int argc, char** argv);
// The joint-name texts (comma-separated) skl-dump shows for the hashes they match.
void QvToolSklDumpKnowNames(const char* list);
// skl-dump's lines for a skeleton as read; with prepared, its rest data are prepared and shown.
void QvToolSklDumpPrint(FILE* out, const char* name, Skeleton& skeleton, bool prepared);
// mesh-info --home DIR NAME: a mesh as loaded, records, buffers and keys (MeshInfoCommand.cpp).
int QvToolMeshInfo(int argc, char** argv);
// mesh-info's work on an open output (tests call it directly); the exit code.
int QvToolMeshInfoTo(FILE* out, const char* homePath, const char* name);

// manifest-dump FILE, --archive A NAME or --home DIR NAME: a cloud file system's manifest as read
// (ManifestDumpCommand.cpp); its work on an open output and its lines (tests call them directly).
int QvToolManifestDump(int argc, char** argv);
int QvToolManifestDumpTo(FILE* out, int argc, char** argv);
void QvToolManifestDumpPrint(FILE* out, const char* name, const std::vector<uint8_t>& bytes);

// wbox-dump FILE or --archive A NAME [--find x,y,z]...: walk boxes as read (WalkBoxesCommands.cpp).
int QvToolWboxDump(int argc, char** argv);
// wbox-path FILE or --archive A NAME FROM TO [options]: a path over walk boxes; 0 found, 1 none, 2 unreadable.
int QvToolWboxPath(int argc, char** argv);
// Their printing entries (tests call them directly); the path's answers wbox-path's exit code.
void QvToolWboxDumpPrint(FILE* out, const WalkBoxes& boxes, const std::vector<Vector3>& finds);
int QvToolWboxPathPrint(FILE* out, WalkBoxes& boxes, const Vector3& from, const Vector3& to, float radius,
                        bool nearest);

// aud-dump FILE | aud-dump --archive A NAME: an ".aud" header and what the kit finds after it.
int QvToolAudDump(int argc, char** argv);
// vox-dump FILE [--wav OUT]: a voice file's header, packets and decoded line (VoxDumpCommand.cpp).
int QvToolVoxDump(int argc, char** argv);

// The words of `COMMAND --home DIR NAME` in any order, and `option VALUE` too when `option` is given
// (`*value` is left as it was when the option is absent). False on any other word or when DIR or
// NAME is missing: the command prints its usage then.
bool QvToolParseHomeAndName(int argc, char** argv, const char*& home, const char*& name, const char* option = nullptr,
                            const char** value = nullptr);

// What the info commands share (QvToolInfoSupport.cpp). The intrinsic operations and the render
// folder installed, then the host's surfaceless context made current, else the null backend; the
// first output line says which (`nullNote` follows the null backend's line).
void QvToolStartRender(FILE* out, const char* nullNote);
struct QvToolBitName {
    uint32_t mBit;
    const char* mpName;
};
// Names of the set bits, then what no name covers in hex; "none" when no bit is set.
std::string QvToolBitText(uint32_t bits, const QvToolBitName* names, size_t count);
// The same with the names of a flag member's entries.
std::string QvToolMemberFlagText(uint32_t bits, const MemberDescription& member);

// Whole-file reads for the dump commands (QvToolFileBytes.cpp): false when the file, the archive or
// the entry cannot be opened or read whole.
bool QvToolReadFileBytes(const char* path, std::vector<uint8_t>& bytes);
bool QvToolReadArchiveBytes(QVArchive& archive, const char* name, std::vector<uint8_t>& bytes);
bool QvToolReadArchiveBytes(const char* archivePath, const char* name, std::vector<uint8_t>& bytes);
// The commands' "FILE | --archive A NAME" source: the archive's entry when an archive is given,
// else the file.
bool QvToolReadSourceBytes(const char* archivePath, const char* name, std::vector<uint8_t>& bytes);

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

// While one lives, the tool's console shows errors only: commands hold one around their own
// mounting and unmounting, which the file system reports at the warning level (each location and
// search-list change), so that warnings stay about the data.
class QvToolMountQuiet {
public:
    QvToolMountQuiet();
    ~QvToolMountQuiet();
    QvToolMountQuiet(const QvToolMountQuiet&) = delete;
    QvToolMountQuiet& operator=(const QvToolMountQuiet&) = delete;
};

// A fresh file system whose home and only search directory is one folder, mounted and unmounted
// quietly; the commands that load through the object cache stand on one.
class QvToolHomeMount {
public:
    QvToolHomeMount();
    ~QvToolHomeMount();
    QvToolHomeMount(const QvToolHomeMount&) = delete;
    QvToolHomeMount& operator=(const QvToolHomeMount&) = delete;
    // False when the folder cannot be opened (nothing is mounted then).
    bool Open(const String& folderPath);
    // Open on `homePath` made absolute; when it fails, "qvtool COMMAND: cannot open folder" names
    // the path on stderr.
    bool OpenHome(const char* command, const char* homePath);

private:
    std::unique_ptr<FileSysBase> mpFileSystem;
    std::unique_ptr<DirectoryiPhone> mpFolder;
    bool mbMounted = false;
};
