// qvtool scene-dump: what a scene file holds.
//   scene-dump SOURCE   loads the scene through the object cache and prints the stream's
//                       variant and version table, the described members, the referenced scenes,
//                       then each agent record in file order: its scene set's version, flags and
//                       keys (the scene keys by name, others as their 16-digit Symbol; key groups
//                       of a value type no one registered are counted, the reader names the type)
//                       and the names of its class sets (the set's parents)
// Referenced scenes are shown by name; class sets load as the agents' sets link to them.
#include "tools/qvtool/QvToolCommands.h"

#include "core/String.h"
#include "core/Symbol.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "meta/PropertySetKeys.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

#include <cinttypes>
#include <string>

namespace {

// The record keys the scene itself reads and writes, in the order they print.
const char* const kSceneKeys[] = {"Scene: Start Position", "Scene: Start Quaterion", "Scene: Start Visibility",
                                  "Scene: Transient",      "Scene: Attached",        "Scene: Attach Agent",
                                  "Scene: Attach Node"};

std::string ValueText(void* value, TypeDescription* type) { return QvToolValueText(value, type); }

// Walks the linked member list of the scene's type description, so a member added to that
// description shows up without a change here.
void PrintMembers(FILE* out, Scene& scene) {
    std::fprintf(out, "members:\n");
    for (MemberDescription* member = GetSceneDescription()->mpFirstMember; member; member = member->mpNext) {
        TypeDescription* type = member->GetMemberTypeDescription();
        // Members flagged as not serialized are no part of the file, and one without a type could
        // not be printed.
        if ((member->mFlags & kMemberNotSerialized) || !type)
            continue;
        // The offset counts bytes, hence the cast to char* before adding it.
        void* value = reinterpret_cast<char*>(&scene) + member->mOffset;
        // The std::string makes this a comparison of text; two char pointers would compare
        // addresses. The referenced scenes get only a count here because PrintScene lists their
        // names afterwards.
        std::string text = member->mpName == std::string("mReferencedScenes")
                               ? std::to_string(scene.mReferencedScenes.GetSize()) + " entries"
                               : ValueText(value, type);
        std::fprintf(out, "  %-22s %-28s %s\n", member->mpName, type->GetTypeName().c_str(), text.c_str());
    }
}

void PrintKey(FILE* out, const char* name, const PropertySet::KeyInfo& key) {
    // A key can hold no value type; "(none)" then stands in the type column.
    TypeDescription* type = key.mValue.GetType();
    std::fprintf(out, "    %-24s %-12s %s\n", name, type ? type->GetTypeName().c_str() : "(none)",
                 ValueText(key.mValue.GetAddress(), type).c_str());
}

void PrintRecord(FILE* out, Scene::AgentInfo& record) {
    PropertySet& set = record.mAgentSceneProps;
    std::fprintf(out, "  %s\n", record.mAgentName.c_str());
    std::fprintf(out, "    set version %d, flags 0x%08x, %d keys\n", set.mPropVersion,
                 uint32_t(set.mPropertyFlags.mFlags), set.GetNumKeys(false));
    if (set.GetSkippedKeyGroups() > 0)
        std::fprintf(out, "    skipped: %u key groups of a value type not registered (their keys are lost)\n",
                     set.GetSkippedKeyGroups());
    // First pass: the scene's own keys, in the order of kSceneKeys whatever order the set holds
    // them in. Keys the record lacks are left out.
    for (const char* name : kSceneKeys) {
        if (const PropertySet::KeyInfo* key = set.FindOwnKey(Symbol(name)))
            PrintKey(out, name, *key);
    }
    // Second pass: the remaining keys in the set's own order. Those printed above are skipped, so
    // no key appears twice.
    for (const PropertySet::KeyInfo& key : set.GetKeyMap()) {
        bool known = false;
        // Keys are stored as Symbols, so each known name is turned into one and the Symbols are
        // compared.
        for (const char* name : kSceneKeys)
            known = known || key.mKeyName == Symbol(name);
        if (known)
            continue;
        // Sixteen digits and the closing NUL need 17 bytes. The zero padding keeps the width
        // fixed: 0x1a2b prints as 0000000000001a2b.
        char hex[20];
        std::snprintf(hex, sizeof(hex), "%016" PRIx64, key.mKeyName.mCrc64);
        PrintKey(out, hex, key);
    }
    std::fprintf(out, "    parents:");
    if (set.GetParentList().empty())
        std::fprintf(out, " (none)");
    // Only the parent's name is printed; its keys are not mixed in with the record's own.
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

// Whatever magic the cases do not name gets the default text, so a newly added variant needs its
// own case here to be told apart.
const char* StreamVariantName(uint32_t magic) {
    switch (magic) {
    case kMetaMagicTextPlain:
        return "MBIN (type names as text)";
    case kMetaMagicTextA:
        return "MBES (type names as text, scrambled)";
    case kMetaMagicSymbolPlain:
        return "MTRE (type Symbols)";
    case kMetaMagicSymbolDeflated:
        return "MCOM (type Symbols, deflated)";
    case kMetaMagicSymbolB:
        return "type Symbols, scrambled";
    case kMetaMagicSymbolBDeflated:
        return "type Symbols, scrambled, deflated";
    default:
        return "type names as text, scrambled";
    }
}

std::string StreamText(const MetaStream& stream) {
    // The longest line these formats can make is about 125 characters, so it fits; a longer
    // variant name has to stay within the 160.
    char text[160];
    std::snprintf(text, sizeof(text), "stream: 0x%08X %s, %d version entries%s\n", stream.GetMagic(),
                  StreamVariantName(stream.GetMagic()), stream.GetVersionCount(),
                  stream.VersionsMatch() ? "" : " (some differ from this build's types)");
    return text;
}

} // namespace

// Reads the name twice: once as a bare stream for the variant and version table, then through the
// cache for the scene itself. Needs a source that is already open.
int QvToolSceneDumpFrom(FILE* out, QvToolSource& source) {
    std::string variant;
    {
        // The block ends the stream's life before the cache opens the same name, and only the
        // finished text is kept.
        MetaStream stream;
        if (!source.OpenStream(stream))
            return QvToolSource::kExitUnreadable;
        variant = StreamText(stream);
    }
    // The cast holds because LoadObject returns null unless the cache's record has exactly this
    // type. The scene belongs to the source and must not be deleted here.
    auto* scene = static_cast<Scene*>(source.LoadObject(GetSceneDescription()));
    if (!scene)
        return QvToolSource::kExitUnreadable;
    // Held back until the scene has loaded, so that a failed load leaves nothing on out.
    std::fputs(variant.c_str(), out);
    PrintScene(out, *scene);
    return QvToolSource::kExitRead;
}

int QvToolSceneDump(int argc, char** argv) {
    QvToolSource source("scene-dump");
    const int opened = QvToolOpenSource(source, argc, argv);
    // A failed open passes its own exit code on, which keeps a usage error (2) apart from an
    // unreadable file (1).
    return opened != QvToolSource::kExitRead ? opened : QvToolSceneDumpFrom(stdout, source);
}
