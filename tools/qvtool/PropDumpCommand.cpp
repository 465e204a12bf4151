// qvtool prop-dump: what a property set holds and where its keys come from.
//   prop-dump SOURCE   loads the set through the object cache and prints its own keys, then the
//                      inherited keys with the set holding each, then the parent chain (indented by
//                      depth); key groups the reader skipped (value types it does not know) are
//                      counted
// Key names are hashes (the files keep no text), so keys print as their 16-digit Symbol.
#include "tools/qvtool/QvToolCommands.h"

#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/PropertySet.h"
#include "meta/PropertySetKeys.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/ValueTypeReflection.h"
#include "core/ContainerInterface.h"
#include "meta/resource/HandleBase.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "tools/ToolPaths.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The value types a set may hold that the tool can name; lookups by Symbol find only descriptions
// already built.
void DescribeValueTypes() {
    InstallIntrinsicOperations();
    // The returned pointers are dropped because the calls are made for their effect: the first one
    // for a type builds its description. A key group whose value type has no description when the
    // set is read is skipped and merely counted.
    GetTypeDescription<PropertySet>();
    GetTypeDescription<bool>();
    GetTypeDescription<int>();
    GetTypeDescription<unsigned int>();
    GetTypeDescription<float>();
    GetTypeDescription<double>();
    GetTypeDescription<String>();
    GetTypeDescription<Symbol>();
    GetTypeDescription<Vector2>();
    GetTypeDescription<Vector3>();
    GetTypeDescription<Quaternion>();
    GetTypeDescription<Color>();
    GetTypeDescription<Flags>();
    // Each container instantiation is a type of its own, so Set<String> does not cover
    // Set<Symbol>; another element type needs its own line.
    GetTypeDescription<Set<String>>();
    GetTypeDescription<Set<Symbol>>();
    GetTypeDescription<DCArray<String>>();
    GetTypeDescription<Map<String, String>>();
    GetTypeDescription<Map<Symbol, Symbol>>();
}

std::string ValueText(const PropertyValue& value) { return QvToolValueText(value.GetAddress(), value.GetType()); }

std::string SetName(const PropertySet* set) {
    const char* name = set->GetName();
    return name[0] ? name : "(unnamed)";
}

// Prints one key as hash, type and value. The holder is null for a set's own keys; for an
// inherited key it is the set that supplies the value, added in brackets at the end.
void PrintKey(FILE* out, const PropertySet::KeyInfo& key, const PropertySet* holder) {
    TypeDescription* type = key.mValue.GetType();
    std::fprintf(out, "  %016" PRIx64 "  %-24s %s", key.mKeyName.mCrc64, type ? type->GetTypeName().c_str() : "(none)",
                 ValueText(key.mValue).c_str());
    if (holder)
        std::fprintf(out, "   [%s]", SetName(holder).c_str());
    std::fprintf(out, "\n");
}

// Depth first in lookup order; a set seen before is marked and not walked again.
void PrintParents(FILE* out, PropertySet* set, int depth, std::vector<const PropertySet*>& seen) {
    for (const Handle<PropertySet>& parent : set->GetParentList()) {
        PropertySet* loaded = parent.Get();
        const char* name = parent.GetObjectName().empty() ? "(unnamed)" : parent.GetObjectName().c_str();
        // A set reached by two routes is loaded once and found here by address. If A has parents B
        // and C and both have D, the output is B, D, C and then D marked "(seen above)".
        bool again = loaded && std::find(seen.begin(), seen.end(), loaded) != seen.end();
        // The width argument pads an empty string, giving two spaces at depth 0 and two more for
        // each level.
        std::fprintf(out, "%*s%s%s", 2 + depth * 2, "", name,
                     !loaded ? "  (missing or broken)"
                     : again ? "  (seen above)"
                             : "");
        // The skipped count is shown the first time a set appears and not repeated at later
        // mentions.
        if (loaded && !again && loaded->GetSkippedKeyGroups() > 0)
            std::fprintf(out, "  (%u key groups skipped)", loaded->GetSkippedKeyGroups());
        std::fprintf(out, "\n");
        // The line itself is already printed, so a missing set, a repeated one or one at the depth
        // limit still shows up; just its own parents are left out.
        if (!loaded || again || depth >= PropertySet::kMaxWalkDepth)
            continue;
        // Recorded before going down, so that a chain leading back to this set finds it in the
        // list and stops instead of recursing until the depth limit.
        seen.push_back(loaded);
        PrintParents(out, loaded, depth + 1, seen);
    }
}

void PrintSet(FILE* out, PropertySet* set) {
    std::fprintf(out, "%s: version %d, flags 0x%08x, %d own keys, %d with parents\n", SetName(set).c_str(),
                 set->mPropVersion, uint32_t(set->mPropertyFlags.mFlags), set->GetNumKeys(false),
                 set->GetNumKeys(true));
    if (set->GetSkippedKeyGroups() > 0)
        std::fprintf(out, "skipped: %u key groups (value types not registered; their keys are not shown)\n",
                     set->GetSkippedKeyGroups());
    std::fprintf(out, "own keys:\n");
    for (const PropertySet::KeyInfo& key : set->GetKeyMap())
        PrintKey(out, key, nullptr);
    std::fprintf(out, "inherited keys:\n");
    Set<Symbol> keys;
    // Passing true collects the keys of the parents along with the set's own, hence the filter in
    // the loop.
    set->GetKeys(keys, true);
    for (const Symbol& name : keys) {
        // Own keys were printed above. A key that the set overrides therefore appears once, with
        // its own value, and not again as inherited.
        if (set->FindOwnKey(name))
            continue;
        // FindKeyInfo returns the key and also sets holder to the set it was found in, which
        // PrintKey names. A name that yields no key is passed over.
        PropertySet* holder = nullptr;
        if (PropertySet::KeyInfo* key = set->FindKeyInfo(name, &holder, PropertySet::eFindRead))
            PrintKey(out, *key, holder);
    }
    std::fprintf(out, "parents:\n");
    // Starts with the set itself, so a parent chain that loops back to it is marked as seen rather
    // than walked again.
    std::vector<const PropertySet*> seen{set};
    PrintParents(out, set, 0, seen);
}

} // namespace

// Makes the function above callable from other source files, since the unnamed namespace keeps it
// local to this one.
void QvToolDescribeValueTypes() { DescribeValueTypes(); }

// At most this many elements of a container are shown.
constexpr int32_t kShownElements = 8;

// Turns a value of any described type into text. Types that need their own wording come first
// (symbols, property sets, handles), then containers, which call this function again for each
// element, and last the type's own conversion to string. A missing type or address gives "(no
// value)".
std::string QvToolValueText(void* value, TypeDescription* type) {
    if (!type || !value)
        return "(no value)";
    char buffer[64];
    if (type == GetTypeDescription<Symbol>()) {
        std::snprintf(buffer, sizeof(buffer), "%016" PRIx64, static_cast<const Symbol*>(value)->mCrc64);
        return buffer;
    }
    if (type == GetTypeDescription<PropertySet>()) {
        auto* set = static_cast<PropertySet*>(value);
        std::snprintf(buffer, sizeof(buffer), "(property set of %d keys)", set->GetNumKeys(false));
        return buffer;
    }
    if (type->IsDerivedFrom(GetTypeDescription<HandleBase>())) {
        // The address is that of the derived handle; CastToBase turns it into the address of its
        // HandleBase part, which a plain cast from void* would not adjust.
        const auto* handle = static_cast<const HandleBase*>(type->CastToBase(value, GetTypeDescription<HandleBase>()));
        const String& name = handle ? handle->GetObjectName() : String();
        return name.empty() ? "(none)" : "\"" + std::string(name.c_str()) + "\"";
    }
    if (type->mFlags & kTypeContainer) {
        // Reflective containers start with their ContainerInterface base.
        auto* container = static_cast<ContainerInterface*>(value);
        TypeDescription* element = container->GetContainerDataClassDescription();
        const int32_t size = container->GetSize();
        std::string text = "[" + std::to_string(size) + "]";
        // The element type comes from the container, so nested containers work through the same
        // call. The size in front is the full count even when the list is cut: ten elements print
        // as "[10]", the first eight and ", ...", while an empty container prints just "[0]".
        for (int32_t i = 0; i < size && i < kShownElements; ++i)
            text += (i == 0 ? " " : ", ") + QvToolValueText(container->GetElement(i), element);
        return size > kShownElements ? text + ", ..." : text;
    }
    String text;
    if (PerformMetaOperation(value, type, nullptr, eMetaOpToString, &text) == eOpFailed)
        return "(no text)";
    return std::string(text.c_str());
}

// Prints the key lines alone, without heading or parents, for callers that supply their own.
void QvToolPrintOwnKeys(FILE* out, const PropertySet& set) {
    for (const PropertySet::KeyInfo& key : set.GetKeyMap())
        PrintKey(out, key, nullptr);
}

// Expects a source that is already open. A set that fails to load gives kExitUnreadable and writes
// nothing to out.
int QvToolPropDumpFrom(FILE* out, QvToolSource& source) {
    PropertySet* set = source.Load<PropertySet>();
    if (!set)
        return QvToolSource::kExitUnreadable;
    PrintSet(out, set);
    return QvToolSource::kExitRead;
}

int QvToolPropDumpTo(FILE* out, const char* homePath, const char* name) {
    // Has to come before the load: the reader skips key groups whose value type has no description
    // yet, and describing the type later would not bring them back.
    DescribeValueTypes();
    QvToolSource source("prop-dump");
    source.SetHome(homePath, name);
    const int opened = source.Open();
    return opened != QvToolSource::kExitRead ? opened : QvToolPropDumpFrom(out, source);
}

int QvToolPropDump(int argc, char** argv) {
    QvToolSource source("prop-dump");
    const int opened = QvToolOpenSource(source, argc, argv);
    // The dump starts just when the source opened; otherwise the exit code of the open is returned
    // as it is.
    return opened != QvToolSource::kExitRead ? opened : QvToolPropDumpFrom(stdout, source);
}
