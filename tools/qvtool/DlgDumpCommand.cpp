// qvtool dlg-dump: what a dialog-graph file stores, by its extension.
//   dlg-dump SOURCE [--names A,B,...]   loads the name through the object cache as the engine loads it
// Names are stored as hashes: --names gives the texts to show for the hashes they match (others
// show as 16 hex digits).
// ".dlog" (dialog graph): the graph's members; each folder with its children and their links; the
//   nodes in file order (kind, id, name, flags, chain-context type, links, visibility, property
//   keys, the kind's own members and child sets); then each folder's chains by node name.
// ".dss" (dialog-system settings): each group of the user and production maps.
// A graph is read through the stream the engine's loader opens, wherever it is (the engine itself
// loads graphs only where it loads scripts). A file the reader refuses prints a line and exits 1.
#include "tools/qvtool/QvToolCommands.h"

#include "dlg/Dlg.h"
#include "dlg/DlgChild.h"
#include "dlg/DlgCondition.h"
#include "dlg/DlgNode.h"
#include "dlg/DlgSystemSettings.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "meta/PropertySetKeys.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"

#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The text is copied into a std::string, so a caller may pass IDText(...).c_str() straight to
// fprintf: the temporary lives until that whole call is done.
std::string IDText(const DlgObjID& id) { return id.ToScriptText().c_str(); }

// One list for the whole process, built at the first call. LearnNames appends to it and nothing
// here clears it, so names given for one dump stay known for a later one.
std::vector<std::string>& KnownNames() {
    static std::vector<std::string> sNames;
    return sNames;
}

// Splits at commas and drops empty pieces, so "A,,B," adds A and B. Spaces are not trimmed: "A, B"
// adds " B" with its space, and that is the text hashed for the match. The list must not be null.
void LearnNames(const char* list) {
    std::string name;
    for (const char* c = list;; ++c) {
        if (*c == ',' || *c == '\0') {
            if (!name.empty())
                KnownNames().push_back(name);
            name.clear();
            // The end of the text takes the same branch as a comma, so the last name is added
            // before the loop stops.
            if (*c == '\0')
                break;
        } else {
            name.push_back(*c);
        }
    }
}

// Hashes the known texts again at each call and returns the first one whose Symbol equals the
// stored one. A zero hash counts as no name and gives an empty text, which keeps it apart from an
// unknown name.
std::string NameText(const Symbol& symbol) {
    if (symbol.mCrc64 == 0)
        return std::string();
    for (const std::string& known : KnownNames()) {
        if (Symbol(known.c_str()) == symbol)
            return known;
    }
    char hash[24];
    std::snprintf(hash, sizeof(hash), "%016" PRIx64, symbol.mCrc64);
    return hash;
}

// A condition set's conditions: kind, id and the kind's members.
void PrintConditions(FILE* out, const std::string& indent, const DlgConditionSet* set) {
    // Callers pass the result of a dynamic_cast, so a null set is the normal case for an object
    // that holds no conditions; like an empty set, it prints nothing.
    if (!set || set->GetConditionCount() == 0)
        return;
    std::fprintf(out, "%sconditions %d\n", indent.c_str(), set->GetConditionCount());
    for (int32_t i = 0; i < set->GetConditionCount(); ++i) {
        DlgCondition* condition = set->GetCondition(i);
        std::fprintf(out, "%s  %s id %s", indent.c_str(), condition->GetTypeDescription()->GetTypeName().c_str(),
                     IDText(condition->GetID()).c_str());
        // Just these two kinds have details added to the line; for another kind both casts give
        // null and the line ends after its id.
        if (auto* time = dynamic_cast<DlgConditionTime*>(condition))
            std::fprintf(out, " %s %g s",
                         time->mDurationClass == DlgConditionTime::eIndefinitely ? "indefinitely" : "timed",
                         double(time->mSeconds));
        if (auto* rule = dynamic_cast<DlgConditionRule*>(condition))
            std::fprintf(out, " rule%s", rule->mRule.IsEmpty() ? " (empty)" : "");
        std::fprintf(out, "\n");
    }
}

// The child kind's own members (elements' repeat and position), beside its label.
std::string ChildMembers(DlgChild& child) {
    std::string text;
    TypeDescription* type = child.GetTypeDescription();
    // Member offsets count from the start of the whole object, and the type description is that of
    // the actual kind. The cast to void* gives that start even when the DlgChild part lies
    // elsewhere in the object; adding an offset to &child itself could then read the wrong bytes.
    auto* whole = static_cast<char*>(dynamic_cast<void*>(&child));
    for (MemberDescription* member = type->mpFirstMember; member; member = member->mpNext) {
        TypeDescription* memberType = member->GetMemberTypeDescription();
        // Base-class entries are skipped, so what the base stores is not listed a second time
        // after the label, name, id and link.
        if ((member->mFlags & kMemberBaseClass) || !memberType)
            continue;
        text += std::string(" ") + member->mpName + " " + QvToolValueText(whole + member->mOffset, memberType);
    }
    return text;
}

void PrintChild(FILE* out, const char* indent, int32_t index, DlgChild& child) {
    std::fprintf(out, "%schild %d %s \"%s\" id %s link %s%s\n", indent, index, child.GetLabel().c_str(),
                 NameText(child.mName).c_str(), IDText(child.GetID()).c_str(), IDText(child.mLink.GetID()).c_str(),
                 ChildMembers(child).c_str());
    // A child kind that is also a condition set gets its conditions one step deeper than its own
    // line; for the other kinds the cast gives null and nothing follows.
    PrintConditions(out, std::string(indent) + "  ", dynamic_cast<DlgConditionSet*>(&child));
}

void PrintVisibility(FILE* out, const DlgVisibilityConditions& vis) {
    // A node with none of these four set gets no visibility line. The evaluation maximum is not
    // among the tests, so it shows just when one of the others is set.
    if (!vis.mbDiesOff && vis.mScriptVisCond.empty() && vis.mDownstreamVisCond.mNodeTypeFlags.mFlags == 0 &&
        !vis.HasVisRule(true))
        return;
    std::fprintf(out, "    visibility:%s script \"%s\" downstream 0x%X max %d%s\n", vis.mbDiesOff ? " dies off" : "",
                 vis.mScriptVisCond.c_str(), vis.mDownstreamVisCond.mNodeTypeFlags.mFlags,
                 vis.mDownstreamVisCond.mMaxNumNodeEvals, vis.HasVisRule(true) ? " rule" : "");
}

void PrintProps(FILE* out, const DlgObjectProps& props) {
    for (int32_t kind : {1, 2, 4}) {
        PropertySet* set = props.GetProps(kind);
        // A missing set prints no line, while a set that is there but has no keys prints "(none)",
        // so the two cases can be told apart.
        if (!set)
            continue;
        std::string keys;
        for (const PropertySet::KeyInfo& key : set->GetKeyMap())
            keys += std::string(keys.empty() ? "" : ", ") + NameText(key.mKeyName);
        std::fprintf(out, "    props %d: %s\n", kind, keys.empty() ? "(none)" : keys.c_str());
    }
}

// The kind's own members (those of the common node part are shown above).
void PrintKindMembers(FILE* out, DlgNode& node) {
    TypeDescription* type = node.GetTypeDescription();
    // As in ChildMembers, offsets are added to the start of the whole object, not to its DlgNode
    // part.
    auto* whole = static_cast<char*>(dynamic_cast<void*>(&node));
    for (MemberDescription* member = type->mpFirstMember; member; member = member->mpNext) {
        if (member->mFlags & kMemberBaseClass)
            continue;
        TypeDescription* memberType = member->GetMemberTypeDescription();
        // Child sets are left out here because the loop over mChildSetMap below prints them by
        // name with their children.
        if (!memberType || memberType->IsDerivedFrom(::GetTypeDescription<DlgChildSet>()))
            continue;
        void* value = whole + member->mOffset;
        // A Symbol goes through NameText, so that names learned from the command line are shown
        // for member values too; the other types use the tool's general value text.
        const std::string text = memberType == ::GetTypeDescription<Symbol>() ? NameText(*static_cast<Symbol*>(value))
                                                                              : QvToolValueText(value, memberType);
        std::fprintf(out, "    %s = %s\n", member->mpName, text.c_str());
    }
    std::vector<DlgChildSet*> sets;
    node.GetChildSets(sets);
    for (const auto& [name, set] : node.mChildSetMap) {
        std::fprintf(out, "    set \"%s\": %d children\n", NameText(name).c_str(), set->GetChildCount());
        for (int32_t i = 0; i < set->GetChildCount(); ++i)
            PrintChild(out, "      ", i, *set->GetChild(i));
    }
}

// A chain by node names, from its first node along the next links (as many steps as nodes).
std::string ChainText(Dlg& dlg, const DlgObjID& first) {
    // Stops when an id finds no node, so a first link that leads nowhere gives an empty text. The
    // step limit ends a chain that loops: in a graph of two nodes, A and B linked to each other,
    // two steps give "A > B", the node found next is A again, and the result is "A > B > ...". A
    // chain without a loop visits a node at most once and is never cut.
    std::string text;
    DlgNode* node = dlg.FindNode(first);
    for (int32_t steps = 0; node && steps < dlg.GetNodeCount(); ++steps) {
        text += std::string(text.empty() ? "" : " > ") + NameText(node->mName);
        node = dlg.FindNode(node->mNext.GetID());
    }
    return node ? text + " > ..." : text;
}

void PrintDlg(FILE* out, const char* name, Dlg& dlg) {
    std::fprintf(out, "%s: dialog graph \"%s\" id %s version %d\n", name, dlg.mName.c_str(),
                 IDText(dlg.GetID()).c_str(), dlg.mVersion);
    std::fprintf(out, "  default folder %s, project %u, path \"%s\", chronology %d, flags 0x%X\n",
                 IDText(dlg.mDefFolderID).c_str(), dlg.mProjectID, dlg.mResourcePath.c_str(), dlg.mChronology,
                 dlg.mFlags.mFlags);
    std::fprintf(out, "folders %d\n", dlg.GetFolderCount());
    for (int32_t f = 0; f < dlg.GetFolderCount(); ++f) {
        DlgFolder* folder = dlg.GetFolder(f);
        std::fprintf(out, "  folder %d \"%s\" id %s: %d children\n", f, NameText(folder->mName).c_str(),
                     IDText(folder->GetID()).c_str(), folder->GetChildCount());
        for (int32_t i = 0; i < folder->GetChildCount(); ++i)
            PrintChild(out, "    ", i, *folder->GetChild(i));
    }
    std::fprintf(out, "nodes %d\n", dlg.GetNodeCount());
    for (int32_t i = 0; i < dlg.GetNodeCount(); ++i) {
        DlgNode* node = dlg.GetNode(i);
        std::fprintf(out, "  node %d %s \"%s\" id %s flags 0x%X context %d\n", i, node->GetClassName(),
                     NameText(node->mName).c_str(), IDText(node->GetID()).c_str(), node->mFlags.mFlags,
                     node->mChainContextTypeID);
        std::fprintf(out, "    prev %s next %s\n", IDText(node->mPrev.GetID()).c_str(),
                     IDText(node->mNext.GetID()).c_str());
        PrintVisibility(out, node->mVisCond);
        PrintProps(out, node->mDlgObjectProps);
        PrintKindMembers(out, *node);
        // Some node kinds are condition sets themselves; their conditions come after the members
        // and child sets, at the same indent.
        PrintConditions(out, "    ", dynamic_cast<DlgConditionSet*>(node));
    }
    std::fprintf(out, "chains\n");
    for (int32_t f = 0; f < dlg.GetFolderCount(); ++f) {
        DlgFolder* folder = dlg.GetFolder(f);
        // A chain starts at the node a folder's child links to, so a folder with three children
        // gives three lines, and one without children gives none.
        for (DlgChild* child : folder->GetChildren())
            std::fprintf(out, "  %s: %s\n", NameText(folder->mName).c_str(),
                         ChainText(dlg, child->mLink.GetID()).c_str());
    }
}

const char* CategoryText(int32_t category) {
    switch (category) {
    case DlgObjectPropsMap::GroupDefinition::eAllObjects:
        return "every object";
    case DlgObjectPropsMap::GroupDefinition::eAllNodes:
        return "every node";
    case DlgObjectPropsMap::GroupDefinition::eAllChildren:
        return "every child";
    // Values other than the three special ones are taken as a class category; PrintSettings prints
    // the number beside this text, so nothing is lost.
    default:
        return "class";
    }
}

void PrintSettings(FILE* out, const char* name, DlgSystemSettings& settings) {
    std::fprintf(out, "%s: dialog-system settings\n", name);
    const char* titles[] = {"user", "production"};
    for (int32_t kind : {1, 2}) {
        DlgObjectPropsMap* map = settings.GetMapForKind(kind);
        // The kinds start at 1 and the titles at 0: kind 1 picks "user" and kind 2 "production".
        // Another kind added to the loop needs its own title at kind - 1.
        std::fprintf(out, "%s groups %d\n", titles[kind - 1], map->GetGroupCount());
        for (const DlgObjectPropsMap::GroupDefinition* group : map->mGroupDefs) {
            // The name is asked for just when the handle is set; a group without properties prints
            // "(none)".
            const char* props = group->mhProps.IsNull() ? "(none)" : group->mhProps.GetObjectName().c_str();
            std::fprintf(out, "  group %d category %d (%s) version %d props %s\n", group->GetUniqueID(),
                         group->mGroupCat, CategoryText(group->mGroupCat), group->mVer, props);
        }
    }
}

// Ignores the case of ASCII letters in the path, but the extension must be given in lower case:
// "A.DSS" ends with ".dss", while nothing can match ".DSS".
bool EndsWith(const char* path, const char* extension) {
    const size_t length = std::strlen(path), suffix = std::strlen(extension);
    // Must come before the loop: the lengths are unsigned, so length - suffix would wrap round for
    // a path shorter than the extension.
    if (length < suffix)
        return false;
    for (size_t i = 0; i < suffix; ++i) {
        const char c = path[length - suffix + i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != extension[i])
            return false;
    }
    return true;
}

} // namespace

// Opens the file's private name list to callers elsewhere. Names must be given before the dump
// that should show them, as NameText looks them up while printing.
void QvToolDlgDumpKnowNames(const char* list) { LearnNames(list); }

// Writes the dump to the given stream, while the message for an unsupported extension goes to
// stderr, apart from it. The returned value is the tool's exit code.
int QvToolDlgDumpFrom(FILE* out, QvToolSource& source) {
    const char* name = source.GetName().c_str();
    if (EndsWith(name, ".dlog")) {
        // Read through the stream the engine's loader opens, in every form: the engine loads graphs
        // only where it loads scripts (they carry script), and the dump runs none.
        MetaStream stream;
        if (!source.OpenStream(stream))
            return QvToolSource::kExitUnreadable;
        Dlg dlg;
        // Both tests are needed: the operation's result tells whether the reader refused the data,
        // and the stream keeps an error state of its own.
        const bool read =
            Dlg::MetaSerialize(&dlg, GetDlgDescription(), nullptr, &stream) != eOpFailed && !stream.HasError();
        // Closed before the result is looked at, so the failing path leaves no open stream either.
        // Nothing is printed for a graph that was read in part.
        stream.Close();
        if (!read)
            return source.Fail("cannot be read as a dialog graph");
        PrintDlg(out, name, dlg);
    } else if (EndsWith(name, ".dss")) {
        // Unlike the graph above, settings go through the source's typed load; the object is used
        // by pointer and not deleted here.
        DlgSystemSettings* settings = source.Load<DlgSystemSettings>();
        if (!settings)
            return QvToolSource::kExitUnreadable;
        PrintSettings(out, name, *settings);
    } else {
        std::fprintf(stderr, "qvtool dlg-dump: \"%s\" is no \".dlog\" or \".dss\" file\n", name);
        return QvToolSource::kExitUsage;
    }
    return QvToolSource::kExitRead;
}

int QvToolDlgDump(int argc, char** argv) {
    QvToolSource source("dlg-dump");
    // Called for arguments that the shared parser hands over. It takes the index by reference and
    // moves it on to the list, so that the list is not taken for the source name. False means the
    // argument is not handled here, which includes "--names" as the last argument, with no list
    // after it.
    const int opened = QvToolOpenSource(source, argc, argv, [&](int& i) {
        if (std::strcmp(argv[i], "--names") != 0 || i + 1 >= argc)
            return false;
        QvToolDlgDumpKnowNames(argv[++i]);
        return true;
    });
    // kExitRead here means that the source was opened and the dump may go on; another value is
    // passed on as the exit code.
    if (opened != QvToolSource::kExitRead)
        return opened;
    return QvToolDlgDumpFrom(stdout, source);
}
