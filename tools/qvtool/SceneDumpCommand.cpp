// qvtool scene-dump: what a scene file holds.
//   scene-dump FILE   reads FILE as a scene (the engine's reader) and prints its described members,
//                     its referenced scenes, then each agent record in file order with the keys of
//                     its scene set (the scene keys by name, others as their 16-digit Symbol) and
//                     the names of its class sets (the set's parents)
// Nothing is loaded besides the file: class sets and referenced scenes are shown by name.
#include "tools/qvtool/QvToolCommands.h"

#include "core/String.h"
#include "core/Symbol.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "meta/PropertySetKeys.h"
#include "meta/RegisterAllTypes.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "resource/FileiPhone.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjectCache.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "scene/SceneWiring.h"
#include "tools/ToolPaths.h"

#include <cinttypes>
#include <string>

namespace {

// The record keys the scene itself reads and writes, in the order they print.
const char* const kSceneKeys[] = {"Scene: Start Position", "Scene: Start Quaterion", "Scene: Start Visibility",
                                  "Scene: Transient",      "Scene: Attached",        "Scene: Attach Agent",
                                  "Scene: Attach Node"};

std::string ValueText(void* value, TypeDescription* type) {
    if (!type || !value)
        return "(no value)";
    char buffer[64];
    if (type == GetTypeDescription<Symbol>()) {
        std::snprintf(buffer, sizeof(buffer), "%016" PRIx64, static_cast<const Symbol*>(value)->mCrc64);
        return buffer;
    }
    String text;
    if (PerformMetaOperation(value, type, nullptr, eMetaOpToString, &text) == eOpFailed)
        return "(no text)";
    return std::string(text.c_str());
}

void PrintMembers(FILE* out, Scene& scene) {
    std::fprintf(out, "members:\n");
    for (MemberDescription* member = GetSceneDescription()->mpFirstMember; member; member = member->mpNext) {
        TypeDescription* type = member->GetMemberTypeDescription();
        if ((member->mFlags & kMemberNotSerialized) || !type)
            continue;
        void* value = reinterpret_cast<char*>(&scene) + member->mOffset;
        std::string text = member->mpName == std::string("mReferencedScenes")
                               ? std::to_string(scene.mReferencedScenes.GetSize()) + " entries"
                               : ValueText(value, type);
        std::fprintf(out, "  %-22s %-28s %s\n", member->mpName, type->GetTypeName().c_str(), text.c_str());
    }
}

void PrintKey(FILE* out, const char* name, const PropertySet::KeyInfo& key) {
    TypeDescription* type = key.mValue.GetType();
    std::fprintf(out, "    %-24s %-12s %s\n", name, type ? type->GetTypeName().c_str() : "(none)",
                 ValueText(key.mValue.GetAddress(), type).c_str());
}

void PrintRecord(FILE* out, Scene::AgentInfo& record) {
    PropertySet& set = record.mAgentSceneProps;
    std::fprintf(out, "  %s\n", record.mAgentName.c_str());
    for (const char* name : kSceneKeys) {
        if (const PropertySet::KeyInfo* key = set.FindOwnKey(Symbol(name)))
            PrintKey(out, name, *key);
    }
    for (const PropertySet::KeyInfo& key : set.GetKeyMap()) {
        bool known = false;
        for (const char* name : kSceneKeys)
            known = known || key.mKeyName == Symbol(name);
        if (known)
            continue;
        char hex[20];
        std::snprintf(hex, sizeof(hex), "%016" PRIx64, key.mKeyName.mCrc64);
        PrintKey(out, hex, key);
    }
    std::fprintf(out, "    parents:");
    if (set.GetParentList().empty())
        std::fprintf(out, " (none)");
    for (const Handle<PropertySet>& parent : set.GetParentList())
        std::fprintf(out, " %s", parent.GetObjectName().empty() ? "(unnamed)" : parent.GetObjectName().c_str());
    std::fprintf(out, "\n");
}

void PrintScene(FILE* out, Scene& scene) {
    std::fprintf(out, "scene %s: %d records, %d referenced scenes\n", scene.mName.c_str(),
                 int(scene.GetAgentList().GetCount()), int(scene.mReferencedScenes.GetSize()));
    PrintMembers(out, scene);
    std::fprintf(out, "referenced scenes:\n");
    for (int32_t i = 0; i < scene.mReferencedScenes.GetSize(); ++i)
        std::fprintf(out, "  %s\n", scene.mReferencedScenes[i].GetObjectName().c_str());
    std::fprintf(out, "records:\n");
    for (Scene::AgentInfo* record = scene.GetAgentList().GetFirst(); record;
         record = scene.GetAgentList().GetNext(record))
        PrintRecord(out, *record);
}

} // namespace

int QvToolSceneDumpTo(FILE* out, const char* path) {
    InstallSceneFolder();
    RegisterAllTypes();
    QvToolDescribeValueTypes();
    FileiPhone file;
    if (!file.Open(String(ToolAbsolutePath(path).c_str()), FileiPhone::kModeRead, 0)) {
        std::fprintf(stderr, "qvtool scene-dump: cannot read \"%s\"\n", path);
        return 1;
    }
    int result = 0;
    {
        ObjectCache cache;
        {
            Scene scene;
            bool ok = false;
            {
                // The records' class sets are not there to link to; only the file's own faults show.
                QvToolMountQuiet quiet;
                MetaStream stream;
                ok = stream.OpenFile(&file, MetaStream::eModeRead) &&
                     PerformMetaOperation(&scene, GetSceneDescription(), nullptr, eMetaOpSerialize, &stream) !=
                         eOpFailed &&
                     !stream.HasError();
                stream.Close();
            }
            if (ok) {
                PrintScene(out, scene);
            } else {
                std::fprintf(stderr, "qvtool scene-dump: \"%s\" does not read as a scene\n", path);
                result = 1;
            }
        }
        PropertySet::ProcessPendingCallbacks();
    }
    file.Close();
    HandleObjectInfo::DeleteUnreferenced();
    return result;
}

int QvToolSceneDump(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: qvtool scene-dump FILE\n");
        return 2;
    }
    return QvToolSceneDumpTo(stdout, argv[1]);
}
