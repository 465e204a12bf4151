// qvtool script-functions [--group G]: the engine's script functions by binding group, as the
// function manifest lists them (built into the tool from script_api/script_functions.txt),
// each checked against what the binding files registered in this process:
//   [group]     each group in binding order (only G with --group)
//   Name        a manifest name registered in that group
//   ~Name       a manifest name not registered there (not bound yet)
//   +Name       a name registered in the group that the manifest does not list there
// then "N bound, M unbound" over the manifest names shown. So the output, less its last line, is the
// manifest without its comments exactly when the manifest's marks match the registry.
#include "tools/qvtool/QvToolCommands.h"

#include "script/ScriptFunctionRegistry.h"

#include <cstring>
#include <set>

extern const char kQvToolScriptFunctionManifest[];

namespace {

bool IsRegisteredIn(ScriptFunctionGroupId group, const std::string& name) {
    for (const ScriptFunctionNode* node = GetScriptFunctionGroup(group).mpHead; node; node = node->mpNext) {
        if (name == node->mpName)
            return true;
    }
    return false;
}

// One group's lines; adds its counts.
void PrintGroup(FILE* out, ScriptFunctionGroupId group, const std::vector<ScriptFunctionManifestName>& names,
                int32_t& bound, int32_t& unbound) {
    std::fprintf(out, "[%s]\n", GetScriptFunctionGroupName(group));
    std::set<std::string> listed;
    for (const ScriptFunctionManifestName& entry : names) {
        if (entry.mGroup != group)
            continue;
        listed.insert(entry.mName);
        const bool registered = IsRegisteredIn(group, entry.mName);
        std::fprintf(out, "%s%s\n", registered ? "" : "~", entry.mName.c_str());
        ++(registered ? bound : unbound);
    }
    // The registry's own order is the reverse of registration; the extras print sorted.
    std::set<std::string> extras;
    for (const ScriptFunctionNode* node = GetScriptFunctionGroup(group).mpHead; node; node = node->mpNext) {
        if (!listed.count(node->mpName))
            extras.insert(node->mpName);
    }
    for (const std::string& name : extras)
        std::fprintf(out, "+%s\n", name.c_str());
}

} // namespace

const char* QvToolScriptFunctionManifestText() { return kQvToolScriptFunctionManifest; }

bool QvToolParseScriptFunctionManifest(const char* text, std::vector<ScriptFunctionManifestName>& names,
                                       std::string& error) {
    names.clear();
    ScriptFunctionGroupId group = kScriptGroupCount;
    int32_t lineNumber = 0;
    for (const char* line = text; line && *line;) {
        const char* end = std::strchr(line, '\n');
        std::string word(line, end ? size_t(end - line) : std::strlen(line));
        line = end ? end + 1 : nullptr;
        ++lineNumber;
        if (word.empty() || word[0] == '#')
            continue;
        if (word.front() == '[' && word.back() == ']') {
            group = FindScriptFunctionGroup(word.substr(1, word.size() - 2).c_str());
            if (group == kScriptGroupCount) {
                error = "line " + std::to_string(lineNumber) + ": unknown group " + word;
                return false;
            }
            continue;
        }
        const bool marked = word[0] == '~';
        std::string name = marked ? word.substr(1) : word;
        if (group == kScriptGroupCount || name.empty() || name.find_first_of(" \t[]~#") != std::string::npos) {
            error = "line " + std::to_string(lineNumber) + ": not a function name under a group: \"" + word + "\"";
            return false;
        }
        names.push_back({std::move(name), group, marked, lineNumber});
    }
    return true;
}

int QvToolScriptFunctionsTo(FILE* out, int argc, char** argv) {
    ScriptFunctionGroupId only = kScriptGroupCount;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--group") != 0 || i + 1 >= argc)
            return QvToolUsageError("script-functions");
        only = FindScriptFunctionGroup(argv[++i]);
        if (only == kScriptGroupCount) {
            std::fprintf(stderr, "qvtool script-functions: no group \"%s\"\n", argv[i]);
            return QvToolUsageError("script-functions");
        }
    }
    std::vector<ScriptFunctionManifestName> names;
    std::string error;
    if (!QvToolParseScriptFunctionManifest(kQvToolScriptFunctionManifest, names, error)) {
        std::fprintf(stderr, "qvtool script-functions: the built-in manifest: %s\n", error.c_str());
        return 1;
    }
    int32_t bound = 0;
    int32_t unbound = 0;
    for (int32_t id = 0; id < kScriptGroupCount; ++id) {
        if (only == kScriptGroupCount || only == id)
            PrintGroup(out, ScriptFunctionGroupId(id), names, bound, unbound);
    }
    std::fprintf(out, "%d bound, %d unbound\n", int(bound), int(unbound));
    return 0;
}

int QvToolScriptFunctions(int argc, char** argv) { return QvToolScriptFunctionsTo(stdout, argc, argv); }
