// qvtool save-dump: what a save game holds.
//   save-dump FILE   prints the script the save restarts with, each agent record (name, position,
//                    rotation, attachment) and each stored property set with its own keys, as
//                    prop-dump prints them; then the bytes left after the sets (the filler, and an
//                    image when one trails the save)
// FILE may be relative. Node names and key names are hashes, printed as their 16-digit Symbol.
#include "tools/qvtool/QvToolCommands.h"

#include "core/String.h"
#include "engine/SaveGame.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "meta/PropertySetKeys.h"
#include "resource/DirectoryiPhone.h"
#include "resource/FileSysBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjectCache.h"
#include "tools/ToolPaths.h"

#include <cinttypes>
#include <cstring>
#include <memory>

namespace {

int SaveDumpUsage() {
    std::fprintf(stderr, "usage: qvtool save-dump FILE\n");
    return 2;
}

void PrintAgent(FILE* out, const SaveGame::AgentInfo& info) {
    std::fprintf(out, "  \"%s\"  position (%g, %g, %g)  rotation (%g, %g, %g, %g)  ", info.mAgentName.c_str(),
                 info.mPosition.x, info.mPosition.y, info.mPosition.z, info.mQuaternion.x, info.mQuaternion.y,
                 info.mQuaternion.z, info.mQuaternion.w);
    if (!info.mbAttached)
        std::fprintf(out, "not attached\n");
    else if (info.mAttachedToNode.mCrc64 == 0)
        std::fprintf(out, "attached to \"%s\"\n", info.mAttachedToAgent.c_str());
    else
        std::fprintf(out, "attached to \"%s\" node %016" PRIx64 "\n", info.mAttachedToAgent.c_str(),
                     info.mAttachedToNode.mCrc64);
}

// Each set in the order of its names; false at the first one the stream cannot read.
bool PrintSets(FILE* out, MetaStream& stream, const char* heading, const Set<String>& names) {
    std::fprintf(out, "%s: %d\n", heading, int32_t(names.size()));
    for (const String& name : names) {
        PropertySet set;
        if (PerformMetaOperation(&set, GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream) !=
                eOpDone ||
            stream.HasError()) {
            std::fprintf(stderr, "qvtool save-dump: set \"%s\" is damaged\n", name.c_str());
            return false;
        }
        std::fprintf(out, "set \"%s\": version %d, flags 0x%08x, %d own keys, %d parents\n", name.c_str(),
                     set.mPropVersion, uint32_t(set.mPropertyFlags.mFlags), int32_t(set.GetKeyMap().size()),
                     int32_t(set.GetParentList().size()));
        QvToolPrintOwnKeys(out, set);
    }
    return true;
}

int PrintSave(FILE* out, MetaStream& stream, const char* path) {
    SaveGame save;
    PerformMetaOperation(&save, GetTypeDescription<SaveGame>(), nullptr, eMetaOpSerialize, &stream);
    if (stream.HasError()) {
        std::fprintf(stderr, "qvtool save-dump: \"%s\": the record is damaged\n", path);
        return 1;
    }
    std::fprintf(out, "mLuaDoFile: \"%s\"\n", save.mLuaDoFile.c_str());
    std::fprintf(out, "agents: %d\n", save.mAgentInfo.GetSize());
    for (const SaveGame::AgentInfo& info : save.mAgentInfo)
        PrintAgent(out, info);
    if (!PrintSets(out, stream, "runtime sets", save.mRuntimePropNames) ||
        !PrintSets(out, stream, "additional sets", save.mAdditionalPropNames))
        return 1;
    std::fprintf(out, "bytes after the sets: %u\n", stream.GetBytesLeft());
    return 0;
}

} // namespace

int QvToolSaveDumpTo(FILE* out, const char* path) {
    QvToolDescribeValueTypes();
    GetTypeDescription<SaveGame>();
    const String full(ToolAbsolutePath(path).c_str());
    const String folderPath = full.GetPath();
    const String name = full.GetFileName();
    QvToolHomeMount mount;
    if (name.empty() || !mount.Open(folderPath)) {
        std::fprintf(stderr, "qvtool save-dump: cannot open folder of \"%s\"\n", path);
        return 1;
    }
    int result = 1;
    {
        ObjectCache cache;
        {
            MetaStream stream;
            if (stream.Open(name, MetaStream::eModeRead))
                result = PrintSave(out, stream, path);
            else
                std::fprintf(stderr, "qvtool save-dump: cannot read \"%s\"\n", path);
        }
        PropertySet::ProcessPendingCallbacks();
    }
    HandleObjectInfo::DeleteUnreferenced();
    return result;
}

int QvToolSaveDump(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-')
        return SaveDumpUsage();
    return QvToolSaveDumpTo(stdout, argv[1]);
}
