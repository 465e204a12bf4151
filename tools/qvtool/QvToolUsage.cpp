// qvtool's command texts: each command's summary for the list and its usage. Kept apart from the
// dispatch so that a command's file can print its usage wherever it is built.
#include "tools/qvtool/QvToolCommands.h"

#include <cstdio>
#include <cstring>

namespace {

// The three forms every dump reads.
#define QV_SOURCE "(FILE | --archive ARCHIVE NAME | --home DIR NAME)"

// Holds the text of every command listed here in one constant table and finds, lists or prints its
// rows. Each row gives the name typed after qvtool, a one-line summary and the usage.
// QvToolFindCommandText looks up a row by name, QvToolGetCommandTexts hands out the whole table,
// and QvToolUsageError prints one row's usage to stderr and returns the usage exit code. The usage
// texts begin with the command name and end without a line break, because QvToolUsageError adds
// "usage: qvtool " before them and the line break after them.
const QvToolCommandText kCommandTexts[] = {
    {"archive", "build, list, read and change resource archives (.qvarch)",
     "archive build OUT [--version N] [--chunked] [--chunk-kb N] [--raw-chunk I]...\n"
     "                     [--encipher] [--no-symbol-text] [--no-size-blocks] [--folder NAME]...\n"
     "                     [--code-tree NAME[:FREQ]]... INPUT...   (INPUT: PATH or NAME=PATH)\n"
     "       qvtool archive ls FILE\n"
     "       qvtool archive cat FILE NAME\n"
     "       qvtool archive rm FILE NAME\n"
     "       qvtool archive add FILE SRC NAME"},
    {"prop-dump", "keys, inherited keys and parent chain of a property set (.prop)", "prop-dump " QV_SOURCE},
    {"scene-dump", "stream variant, members, referenced scenes and agent records of a scene file (.scene)",
     "scene-dump " QV_SOURCE},
    {"save-dump", "script, agent records, property sets and image trailer of a save game (.save)",
     "save-dump " QV_SOURCE},
    {"fx", "build an effect binary from a text spec, or dump one (.k3fxb)",
     "fx build SPEC OUT | qvtool fx dump " QV_SOURCE "\n"
     "spec lines (blank-separated; '#' comments; numbers decimal or 0x):\n"
     "  type NAME|NUMBER          effect type (0-71)\n"
     "  features MASK             feature mask (default 0)\n"
     "  technique 0|1|2           quality: _QHi, _QLo, fixed function (default 1)\n"
     "  record PLATFORM VARIANCE  starts a record (this build reads platform 7)\n"
     "  sampler PARAMETER WORD    a sampler state of the record\n"
     "  pass                      starts a pass of the record\n"
     "  streams KIND...           vertex stream kinds (0-13)\n"
     "  parameters P...           parameter numbers or names\n"
     "  interfaces MASK           interface kinds (default: from the parameters)\n"
     "  state FIELD VALUE         a render-state field the pass sets\n"
     "  vertex FILE / fragment FILE   GLSL text, relative to the spec"},
    {"tex-info", "members, GL format, levels and memory of a texture as loaded (.d3dtx)",
     "tex-info " QV_SOURCE " [--png OUT]"},
    {"mesh-info", "members, records, buffers, keys and memory of a mesh as loaded (.d3dmesh)", "mesh-info " QV_SOURCE},
    {"anim-dump", "members, values, keys and sampled values of an animation (.anm)",
     "anim-dump " QV_SOURCE " [--at T]..."},
    {"chore-dump", "members, dependencies, resources, control keys and agents of a chore (.chore)",
     "chore-dump " QV_SOURCE},
    {"dlg-dump",
     "folders, nodes, links, visibility, properties and chains of a dialog graph (.dlog) or the groups of "
     "dialog-system settings (.dss)",
     "dlg-dump " QV_SOURCE " [--names A,B,...]"},
    {"langdb-dump", "records, ids, variants and flags of a language database (.langdb, .landb) or lookup map (.llm)",
     "langdb-dump " QV_SOURCE},
    {"dlg-old-dump",
     "members, top-level lists and element tree (ids, UIDs, parents, modes, links) of an older dialog file (.dlg)",
     "dlg-old-dump " QV_SOURCE},
    {"ptable-dump", "name and stored entries (phoneme, animation, chore, priority) of a phoneme table (.ptable)",
     "ptable-dump " QV_SOURCE},
    {"skl-dump", "joints, parents, rest poses, scales, constraints and flags of a skeleton (.skl)",
     "skl-dump " QV_SOURCE " [--prepared] [--names A,B,...]"},
    {"style-dump", "classes, groups, palettes, root keys and resource names of a style guide (.style)",
     "style-dump " QV_SOURCE},
    {"sgm-dump", "entries of the style-guide override map (.sgm)", "sgm-dump " QV_SOURCE},
    {"aam-dump", "actors, agents and action actors of the actor-to-agent map (.aam)", "aam-dump " QV_SOURCE},
    {"chore-play", "a chore played on a headless engine: times, contributions, joints",
     "chore-play --home DIR --scene SCENE [--remap A=B]... [--fps N] [--frames N] CHORE"},
    {"dlg-old-run",
     "an older dialog or solo item run on a headless engine: UI callbacks, choices, exchanges, timed text",
     "dlg-old-run --home DIR FILE (--dialog NAME [--choose 1,2,...] | --item NAME [--times N])\n"
     "       [--seed S] [--frames N] (exit 0 ended, 1 nothing ran or frames ran out, 2 usage)"},
    {"dlg-run", "a dialog graph run on a headless engine: node begins and ends, dialog begin and end",
     "dlg-run --home DIR [--scene S] [--start OBJECT] [--frames N] [--choose N@F]... [--passes K]\n"
     "       [--seed S] [--time-scale X] [--logic KEY=VALUE]... [--state-out FILE] DLOG\n"
     "       (OBJECT a node or child by name or \"dlg_id: N\"; --choose picks the N-th entry picked by\n"
     "       input before frame F; passes share \"all_dlg_state.prop\", which --state-out writes; exit 0\n"
     "       ended, 1 nothing ran or frames ran out, 2 usage)"},
    {"wbox-dump", "triangles, edges, corner insets, vertices and normals of walk boxes (.wbox)",
     "wbox-dump " QV_SOURCE " [--find x,y,z]..."},
    {"wbox-path", "a path searched over walk boxes: segments, length, triangles",
     "wbox-path " QV_SOURCE " FROM TO [--radius R] [--no-nearest] [--disable I,J...]\n"
     "       (points as x,y,z; exit 0 a path found, 1 no path or unreadable, 2 usage)"},
    {"aud-dump", "header, data offset and what the audio kit finds in a music file (.aud)", "aud-dump " QV_SOURCE},
    {"vox-dump", "header, packets and the decoded line of a voice file (.vox)", "vox-dump " QV_SOURCE " [--wav OUT]"},
    {"manifest-dump", "validity, fsk, total, entries and digest chains of a cloud file system's manifest (.json)",
     "manifest-dump " QV_SOURCE "\n"
     "       (exit 0 a valid manifest, 1 invalid or unreadable, 2 usage)"},
    {"dict-dump", "header and records of a word-list file (kept, skipped, buckets, a cut tail)",
     "dict-dump " QV_SOURCE},
    {"script-functions", "the script functions by binding group: bound names, ~ unbound, + unlisted",
     "script-functions [--group G]\n"
     "       (G a group's short name, e.g. agents; ends with \"N bound, M unbound\")"},
};

#undef QV_SOURCE

} // namespace

// Compares the whole name, case included, with each row in table order and returns the first that
// matches: "dlg-dump" finds its row, while "dlg" finds none. Commands with sub-commands have a
// single row, so "fx" is the name to pass, not "fx build". The name must not be null, as strcmp
// reads it. The pointer returned leads into the constant table, so it stays valid for the whole
// run and is not the caller's to free.
const QvToolCommandText* QvToolFindCommandText(const char* name) {
    // The loop variable has to be a reference: its address is returned, and the address of a copy
    // would be dead once the loop ends.
    for (const QvToolCommandText& text : kCommandTexts) {
        if (std::strcmp(name, text.mpName) == 0)
            return &text;
    }
    // An unknown name is an ordinary result; callers must test for null before they read the row.
    return nullptr;
}

// Gives the rows in the order they are written above, so moving a row changes the order a caller
// walks them in.
const QvToolCommandText* QvToolGetCommandTexts(size_t& count) {
    // The division counts rows only because kCommandTexts is still an array here; on the pointer
    // returned below it would give a wrong number. A row added to the table is counted without any
    // change here.
    count = sizeof(kCommandTexts) / sizeof(kCommandTexts[0]);
    // The array becomes a pointer to its first row, with no end marker, so the caller has to stop
    // at count.
    return kCommandTexts;
}

// For "sgm-dump" this prints "usage: qvtool sgm-dump (FILE | --archive ARCHIVE NAME | --home DIR
// NAME)". It does not say what was wrong: QvToolSource::Open, for one, prints its own line about
// the name first.
int QvToolUsageError(const char* command) {
    // A command without a row prints nothing, but the caller still gets the usage code.
    if (const QvToolCommandText* text = QvToolFindCommandText(command))
        std::fprintf(stderr, "usage: qvtool %s\n", text->mpUsage);
    // The same value as QvToolSource::kExitUsage, which lets Open return this result directly as
    // its own.
    return 2;
}
