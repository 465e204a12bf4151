// qvtool: the project's data tool. `qvtool COMMAND ...`; `qvtool` alone lists the commands.
#include "tools/qvtool/QvToolCommands.h"
#include "meta/RegisterAllTypes.h"
#include "script_api/EngineFolders.h"

#include "core/Thread.h"

#include <cstdio>
#include <cstring>

namespace {

struct QvToolCommand {
    const char* mpName;
    int (*mpRun)(int argc, char** argv);
    const char* mpSummary;
};

const QvToolCommand kCommands[] = {
    {"archive", &QvToolArchive, "build, list, read and change resource archives (.qvarch)"},
    {"prop-dump", &QvToolPropDump, "keys, inherited keys and parent chain of a property set (.prop)"},
    {"scene-dump", &QvToolSceneDump, "members, referenced scenes and agent records of a scene file (.scene)"},
    {"save-dump", &QvToolSaveDump, "script, agent records and property sets of a save game (.save)"},
    {"fx", &QvToolFx, "build an effect binary from a text spec, or dump one (.k3fxb)"},
    {"tex-info", &QvToolTexInfo, "members, GL format, levels and memory of a texture as loaded (.d3dtx)"},
    {"mesh-info", &QvToolMeshInfo, "members, records, buffers, keys and memory of a mesh as loaded (.d3dmesh)"},
    {"anim-dump", &QvToolAnimDump, "members, values, keys and sampled values of an animation (.anm)"},
    {"chore-dump", &QvToolChoreDump, "members, dependencies, resources, control keys and agents of a chore (.chore)"},
    {"ptable-dump", &QvToolPtableDump,
     "name and stored entries (phoneme, animation, chore, priority) of a phoneme table (.ptable)"},
    {"skl-dump", &QvToolSklDump, "joints, parents, rest poses, scales, constraints and flags of a skeleton (.skl)"},
    {"style-dump", &QvToolStyleDump,
     "classes, groups, palettes, root keys and resource names of a style guide (.style)"},
    {"sgm-dump", &QvToolSgmDump, "entries of the style-guide override map (.sgm)"},
    {"aam-dump", &QvToolAamDump, "actors, agents and action actors of the actor-to-agent map (.aam)"},
    {"chore-play", &QvToolChorePlay, "a chore played on a headless engine: times, contributions, joints"},
    {"wbox-dump", &QvToolWboxDump, "triangles, edges, corner insets, vertices and normals of walk boxes (.wbox)"},
    {"wbox-path", &QvToolWboxPath, "a path searched over walk boxes: segments, length, triangles"},
    {"aud-dump", &QvToolAudDump, "header, data offset and what the audio kit finds in a music file (.aud)"},
    {"vox-dump", &QvToolVoxDump, "header, packets and the decoded line of a voice file (.vox)"},
    {"manifest-dump", &QvToolManifestDump, "validity, fsk, total, entries and digest chains of a cloud manifest"},
};

int Usage() {
    std::fprintf(stderr, "usage: qvtool COMMAND [ARGS...]\ncommands:\n");
    for (const QvToolCommand& command : kCommands)
        std::fprintf(stderr, "  %-10s %s\n", command.mpName, command.mpSummary);
    return 2;
}

} // namespace

QvToolZipHandlers& GetQvToolZipHandlers() {
    static QvToolZipHandlers sHandlers;
    return sHandlers;
}

int main(int argc, char** argv) {
    InitializeMainThread();
    if (argc < 2)
        return Usage();
    // Every folder's types, as the engine registers them, before any command asks for one.
    InstallEngineFolderTypes();
    RegisterAllTypes();
    for (const QvToolCommand& command : kCommands) {
        if (std::strcmp(argv[1], command.mpName) == 0) {
            QvToolConsole console;
            return command.mpRun(argc - 1, argv + 1);
        }
    }
    std::fprintf(stderr, "qvtool: unknown command \"%s\"\n", argv[1]);
    return Usage();
}
