/*
 * Turns indented dialog text into a Dlg graph and then into file bytes. ParseDlgSource drops blank
 * and "#" lines, and Parser nests the others by indentation into folders, chains, nodes and
 * elements, keeping settings as raw text with their line numbers. Builder walks that tree, creates
 * the engine's objects through their type descriptions and applies the settings to them. Nodes are
 * linked by ids computed from the file name and node name, so a link can be set before its target
 * exists. The first error ends the work.
 */
#include "DlgSource.h"

#include "DlgWriters.h"
#include "dlg/Dlg.h"
#include "dlg/DlgChild.h"
#include "dlg/DlgClassRegistry.h"
#include "dlg/DlgNode.h"
#include "dlg/DlgNodeChoices.h"
#include "dlg/DlgNodeExchange.h"
#include "dlg/DlgNodeSteering.h"
#include "dlg/DlgWiring.h"
#include "meta/LogicGroup.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "tools/language_tools/LanguageWriters.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace {

struct SourceLine {
    int32_t mNumber;
    int32_t mIndent;
    std::string mText;
};

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string LinePrefix(int32_t number) { return "line " + std::to_string(number) + ": "; }

// The first word and the rest (trimmed).
std::pair<std::string, std::string> SplitWord(const std::string& text) {
    // Only the first space splits, so "prop Choice Display Text = Take A" gives "prop" and "Choice
    // Display Text = Take A". A lone word comes back with an empty rest.
    const size_t space = text.find(' ');
    if (space == std::string::npos)
        return {text, std::string()};
    return {text.substr(0, space), Trimmed(text.substr(space + 1))};
}

// A recursive parser with one shared cursor, mAt. Indentation alone ends a block: each level
// consumes the lines that belong to it and stops at the first one indented no deeper than its
// parent, leaving that line to the caller.
class Parser {
public:
    explicit Parser(std::vector<SourceLine> lines) : mLines(std::move(lines)) {}

    bool Parse(DlgSource& source, std::string& error) {
        while (mAt < mLines.size()) {
            const SourceLine& line = mLines[mAt];
            auto [word, rest] = SplitWord(line.mText);
            if (line.mIndent != 0 || word != "folder" || rest.empty())
                return Fail(line, "expected \"folder NAME\" at the left edge", error);
            ++mAt;
            DlgSourceFolder folder;
            folder.mName = rest;
            while (mAt < mLines.size() && mLines[mAt].mIndent > 0) {
                // This reference stays valid while mAt moves on, because mLines does not change
                // during parsing. Its indent is needed below as the parent indent of the chain's
                // nodes.
                const SourceLine& chainLine = mLines[mAt];
                auto [chainWord, chainName] = SplitWord(chainLine.mText);
                if (chainWord != "chain")
                    return Fail(chainLine, "expected \"chain [NAME]\" in a folder", error);
                ++mAt;
                DlgSourceChain chain;
                chain.mName = chainName;
                if (!ParseNodes(chainLine.mIndent, chain, error))
                    return false;
                folder.mChains.push_back(std::move(chain));
            }
            source.mFolders.push_back(std::move(folder));
        }
        return true;
    }

private:
    static bool Fail(const SourceLine& line, const std::string& what, std::string& error) {
        error = LinePrefix(line.mNumber) + what;
        return false;
    }

    // The nodes indented below a chain or element line, each with its settings and elements; the
    // child's own settings (lowercase lines) come before its first node.
    bool ParseNodes(int32_t parentIndent, DlgSourceChain& chain, std::string& error) {
        std::vector<DlgSourceNode>& nodes = chain.mNodes;
        // The first line of the block sets the indent, and the block's other direct lines must
        // match it exactly.
        int32_t nodeIndent = -1;
        while (mAt < mLines.size() && mLines[mAt].mIndent > parentIndent) {
            const SourceLine& line = mLines[mAt];
            if (nodeIndent < 0)
                nodeIndent = line.mIndent;
            if (line.mIndent != nodeIndent)
                return Fail(line, "a node line out of step with the chain's other nodes", error);
            // A lowercase line is a setting of the chain's head only until the first node is read.
            // After that it falls through to the "KIND NAME" check and is refused. Reading
            // mText[0] is fine because blank lines were dropped earlier.
            if (nodes.empty() && line.mText[0] >= 'a' && line.mText[0] <= 'z') {
                chain.mSettings.emplace_back(line.mNumber, line.mText);
                ++mAt;
                continue;
            }
            auto [kind, name] = SplitWord(line.mText);
            if (kind.empty() || kind[0] < 'A' || kind[0] > 'Z' || name.empty() || name.find(' ') != std::string::npos)
                return Fail(line, "expected \"KIND NAME\"", error);
            ++mAt;
            DlgSourceNode node;
            node.mLine = line.mNumber;
            node.mKind = kind;
            node.mName = name;
            // Everything deeper than the node line belongs to this node, whatever its exact depth.
            // Child chains take their own deeper lines through the recursive call, so the cursor
            // comes back here at the next setting or child.
            while (mAt < mLines.size() && mLines[mAt].mIndent > nodeIndent) {
                const SourceLine& setting = mLines[mAt];
                auto [word, rest] = SplitWord(setting.mText);
                ++mAt;
                const bool child = word == "element" || word == "choice" || word == "pre" || word == "post";
                // An "=" makes the line a setting even when it starts with a child word, so
                // "element = 3" would be a member assignment and not a new element.
                if (!child || setting.mText.find('=') != std::string::npos) {
                    node.mSettings.emplace_back(setting.mNumber, setting.mText);
                    continue;
                }
                DlgSourceChain element;
                element.mName = rest;
                // An empty mSet selects the node's default child set, which serves both "element"
                // and "choice". Only "pre" and "post" name a set of their own.
                element.mSet = word == "pre" || word == "post" ? word : std::string();
                if (!ParseNodes(setting.mIndent, element, error))
                    return false;
                node.mElements.push_back(std::move(element));
            }
            nodes.push_back(std::move(node));
        }
        return true;
    }

    std::vector<SourceLine> mLines;
    size_t mAt = 0;
};

// A stored member by name, in the type or its bases; null when none.
void* FindMember(void* object, TypeDescription* type, const std::string& name, MemberDescription** found) {
    for (MemberDescription* member = type->mpFirstMember; member; member = member->mpNext) {
        void* address = static_cast<char*>(object) + member->mOffset;
        // A base class appears as a member with an offset of its own. The search continues inside
        // it from the adjusted address, so offsets add up through several levels of inheritance.
        // The first match in member order wins.
        if (member->mFlags & kMemberBaseClass) {
            if (TypeDescription* base = member->GetMemberTypeDescription()) {
                if (void* inner = FindMember(address, base, name, found))
                    return inner;
            }
            continue;
        }
        if (name == member->mpName) {
            *found = member;
            return address;
        }
    }
    return nullptr;
}

// `object` is the whole object of `type`.
bool SetMember(void* object, TypeDescription* type, const std::string& name, const std::string& value,
               std::string& what) {
    MemberDescription* member = nullptr;
    void* address = FindMember(object, type, name, &member);
    if (!address) {
        what = "the kind has no member \"" + name + "\"";
        return false;
    }
    // Enum names are tried first and stored as a 32-bit integer. A value that matches no name goes
    // to the member type's own conversion from text.
    for (EnumDescription* entry = member->mpFirstEnum; entry; entry = entry->mpNext) {
        if (value == entry->mpName) {
            *static_cast<int32_t*>(address) = entry->mValue;
            return true;
        }
    }
    TypeDescription* memberType = member->GetMemberTypeDescription();
    String text(value.c_str());
    if (!memberType || PerformMetaOperation(address, memberType, member, eMetaOpFromString, &text) != eOpDone) {
        what = "\"" + value + "\" is no value of \"" + name + "\"";
        return false;
    }
    return true;
}

// "KEY = VALUE", both sides trimmed and not empty.
bool SplitAssignment(const std::string& text, std::string& key, std::string& value) {
    // The first "=" splits, so further ones stay in the value: "a = b = c" gives key "a" and value
    // "b = c".
    const size_t equals = text.find('=');
    if (equals == std::string::npos)
        return false;
    key = Trimmed(text.substr(0, equals));
    value = Trimmed(text.substr(equals + 1));
    return !key.empty() && !value.empty();
}

// "true" and "false" as a bool, a whole number as an int, anything else as a String.
void SetTypedKey(PropertySet& set, const std::string& key, const std::string& value) {
    const Symbol name(key.c_str());
    char* stop = nullptr;
    // A number counts only if strtol consumes the whole value: "2" becomes an int, while "2.5"
    // stops at the point and is stored as a String. Where long is wider than 32 bits, values
    // outside the int32 range also become Strings.
    const long number = std::strtol(value.c_str(), &stop, 10);
    if (value == "true" || value == "false")
        set.SetKeyValue<bool>(name, value == "true");
    else if (stop != value.c_str() && *stop == '\0' && number >= INT32_MIN && number <= INT32_MAX)
        set.SetKeyValue<int32_t>(name, int32_t(number));
    else
        set.SetKeyValue<String>(name, String(value.c_str()));
}

// An item of the group testing or setting one game-logic key.
bool AddLogicItem(LogicGroup& group, const std::string& text, std::string& what) {
    std::string key, value;
    if (!SplitAssignment(text, key, value)) {
        what = "expected \"KEY = VALUE\"";
        return false;
    }
    LogicGroup::LogicItem& item = group.mItems[String(key.c_str())];
    // The item carries the game-logic subject as its name, while the tested or set key goes into
    // the item itself as a typed property.
    item.mName = LogicGroup::kGameLogicSubject;
    SetTypedKey(item, key, value);
    return true;
}

// New conditions are handed to the set as raw pointers, and nothing here deletes them. Words that
// match no form, or a bad time value, fall through to the message at the end.
bool AddCondition(DlgConditionSet* set, const std::string& rest, std::string& what) {
    if (!set) {
        what = "the object holds no conditions";
        return false;
    }
    auto [which, value] = SplitWord(rest);
    if (which == "input" && value.empty()) {
        set->AddCondition(new DlgConditionInput());
        return true;
    }
    if (which == "indefinitely" && value.empty()) {
        auto* time = new DlgConditionTime();
        time->mDurationClass = DlgConditionTime::eIndefinitely;
        set->AddCondition(time);
        return true;
    }
    if (which == "time") {
        char* stop = nullptr;
        const float seconds = std::strtof(value.c_str(), &stop);
        // The whole value must be a number. The comparison turns away negative values and also
        // NaN, for which it is false.
        if (stop != value.c_str() && *stop == '\0' && seconds >= 0.0f) {
            auto* time = new DlgConditionTime();
            time->mSeconds = seconds;
            set->AddCondition(time);
            return true;
        }
    }
    if (which == "rule") {
        auto* rule = new DlgConditionRule();
        // The rule joins the set before its text is checked. If the text is bad, the error ends
        // the build and BuildDlgFromSource clears the graph.
        set->AddCondition(rule);
        return AddLogicItem(rule->mRule.mConditions, value, what);
    }
    what = "expected \"condition input\", \"condition time SECONDS\", \"condition indefinitely\" or "
           "\"condition rule KEY = VALUE\"";
    return false;
}

// The settings nodes and children share (visibility, prop, condition); false when the word is none
// of them, with what set when its setting is bad.
bool ApplySharedSetting(const std::string& word, const std::string& rest, DlgVisibilityConditionsOwner& vis,
                        DlgObjectPropsOwner& props, DlgConditionSet* conditions, std::string& what) {
    if (word == "visibility") {
        auto [which, value] = SplitWord(rest);
        if (which == "script" && !value.empty())
            vis.mVisCond.mScriptVisCond = value.c_str();
        else if (rest == "dies off")
            vis.mVisCond.mbDiesOff = true;
        else if (which == "rule")
            AddLogicItem(vis.mVisCond.GetOrCreateVisRule()->mConditions, value, what);
        else
            what = "expected \"visibility script TEXT\", \"visibility dies off\" or \"visibility rule KEY = VALUE\"";
        return true;
    }
    if (word == "prop") {
        // Values of "prop" are stored as Strings without the typing that rules get, so "prop Count
        // = 3" holds the text "3".
        std::string key, value;
        if (!SplitAssignment(rest, key, value))
            what = "expected \"prop KEY = VALUE\"";
        else if (PropertySet* set = props.mDlgObjectProps.GetOrCreateProps(DlgObjectProps::eUserProps))
            set->SetKeyValue<String>(Symbol(key.c_str()), String(value.c_str()));
        else
            what = "no property set for \"" + key + "\"";
        return true;
    }
    if (word == "condition") {
        // The result can be ignored because a failure also fills what, which the callers check.
        AddCondition(conditions, rest, what);
        return true;
    }
    return false;
}

// Fills the given Dlg in place and adds chore files to the map as it goes. It keeps references to
// the file name, graph and map, so these must outlive it. A failed Build leaves a partial graph
// for the caller to clear.
class Builder {
public:
    Builder(const std::string& file, Dlg& dlg, std::map<std::string, std::vector<uint8_t>>& files)
        : mFile(file), mDlg(dlg), mFiles(files) {}

    bool Build(const DlgSource& source, std::string& error) {
        for (const DlgSourceFolder& folderSpec : source.mFolders) {
            DlgFolder* folder = AddDlgFolder(mDlg, folderSpec.mName);
            for (const DlgSourceChain& chain : folderSpec.mChains) {
                auto* head = new DlgFolderChild();
                // The head joins the folder before its chain is built, so it already belongs to
                // the graph if BuildChain fails.
                folder->AddChild(head);
                if (!BuildChain(chain, *head, "chain ", error))
                    return false;
            }
        }
        // Runs once all chains are built, when every folder child and element child is in place.
        mDlg.RebuildChildOwnerMap();
        return true;
    }

private:
    bool BuildChain(const DlgSourceChain& chain, DlgChild& head, const char* headPrefix, std::string& error) {
        // The head's id comes from its first node's name, not from the chain's name, which serves
        // only when the chain is empty. In hub.dlog the head of the first chain is identified by
        // "chain Intro". The prefix keeps this input apart from the node's own, "Intro".
        const std::string first = chain.mNodes.empty() ? chain.mName : chain.mNodes.front().mName;
        head.mDlgObjID = MakeDlgObjID(mFile, headPrefix + first);
        head.mName = chain.mName.empty() ? Symbol() : Symbol(chain.mName.c_str());
        for (const auto& [number, text] : chain.mSettings) {
            auto [word, rest] = SplitWord(text);
            std::string what;
            const size_t equals = text.find('=');
            // Shared words are tried before the "=" test because lines such as "prop KEY = VALUE"
            // contain one too. The cast gives null for a head that is no condition set, and
            // AddCondition then reports that.
            if (ApplySharedSetting(word, rest, head, head, dynamic_cast<DlgConditionSet*>(&head), what)) {
            } else if (equals != std::string::npos) {
                // Casting to void* yields the start of the complete object. Member offsets count
                // from there, and a DlgChild pointer may point elsewhere inside the object.
                SetMember(dynamic_cast<void*>(&head), head.GetTypeDescription(), Trimmed(text.substr(0, equals)),
                          Trimmed(text.substr(equals + 1)), what);
            } else {
                what = "\"" + word + "\" is no setting of a chain's head";
            }
            if (!what.empty()) {
                error = LinePrefix(number) + what;
                return false;
            }
        }
        for (size_t i = 0; i < chain.mNodes.size(); ++i) {
            const DlgSourceNode& spec = chain.mNodes[i];
            DlgNode* node = MakeNode(spec, error);
            if (!node)
                return false;
            // The first node and the head point at each other. Later nodes take mPrev and mNext
            // from their neighbours' names: in seq.dlog, Seq gets the ids of Intro and End, though
            // End is not made yet. Node names therefore need to be unique within a file, across
            // nested chains too.
            if (i == 0) {
                node->mFlags.Set(DlgNode::kFlagChainHead);
                node->mPrev.mDlgObjID = head.GetID();
                head.mLink.mDlgObjID = node->GetID();
            } else {
                node->mPrev.mDlgObjID = MakeDlgObjID(mFile, chain.mNodes[i - 1].mName);
            }
            if (i + 1 < chain.mNodes.size())
                node->mNext.mDlgObjID = MakeDlgObjID(mFile, chain.mNodes[i + 1].mName);
            if (!ApplySettings(spec, *node, error) || !BuildElements(spec, *node, error))
                return false;
        }
        return true;
    }

    DlgNode* MakeNode(const DlgSourceNode& spec, std::string& error) {
        TypeDescription* nodeBase = GetTypeDescription<DlgNode>();
        const std::string typeName = "DlgNode" + spec.mKind;
        TypeDescription* type = FindTypeDescription(Symbol(typeName.c_str()));
        // The kind "Wait" looks up "DlgNodeWait". The base check refuses registered types that
        // have the right prefix but are no nodes.
        void* object = type && type->IsDerivedFrom(nodeBase) ? type->New() : nullptr;
        if (!object) {
            // A kind of the system (by its script name) without a type here is one not built yet.
            std::string scriptName = spec.mKind;
            for (char& c : scriptName)
                c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
            mbUnbuiltKind = DlgNodeClassIDFromName(String(scriptName.c_str())) != DlgClassRegistry::kNotATypeName;
            error = LinePrefix(spec.mLine) + "\"" + spec.mKind + "\" is " +
                    (mbUnbuiltKind ? "a node kind this engine does not build yet" : "no node kind");
            return nullptr;
        }
        // New returns the address of the whole object as void*. CastToBase moves it to the DlgNode
        // part, which a plain static_cast from void* would not do.
        auto* node = static_cast<DlgNode*>(type->CastToBase(object, nodeBase));
        node->NormalizeState();
        node->mDlgObjID = MakeDlgObjID(mFile, spec.mName);
        node->mName = Symbol(spec.mName.c_str());
        mDlg.AddNode(node); // text order: the node before the nodes of its elements
        return node;
    }

    bool ApplySettings(const DlgSourceNode& spec, DlgNode& node, std::string& error) {
        // Chore and lines are only gathered in the loop, since they may come in any order. They
        // are checked against each other and used after the last setting.
        std::string chore, agent;
        std::vector<uint32_t> ids;
        std::vector<ChoreLineSpec> lines;
        for (const auto& [number, text] : spec.mSettings) {
            auto [word, rest] = SplitWord(text);
            std::string what;
            if (ApplySharedSetting(word, rest, node, node, dynamic_cast<DlgConditionSet*>(&node), what)) {
            } else if (word == "test" || word == "action" || word == "else") {
                auto* logic = dynamic_cast<DlgNodeLogic*>(&node);
                if (!logic)
                    what = "\"" + word + "\" goes on a logic node";
                else
                    AddLogicItem(word == "test"     ? logic->mRule.mConditions
                                 : word == "action" ? logic->mRule.mActions
                                                    : logic->mRule.mElse,
                                 rest, what);
            } else if (word == "chore") {
                std::istringstream in(rest);
                // Exactly two words are accepted: after them, skipping blanks must reach the end
                // of the text. A later chore line replaces an earlier one.
                if (!(in >> chore >> agent) || !(in >> std::ws).eof())
                    what = "expected \"chore FILE AGENT\"";
            } else if (word == "line") {
                std::istringstream in(rest);
                uint32_t id = 0;
                float start = 0.0f, end = 0.0f;
                std::string flags;
                char* stop = nullptr;
                if (!(in >> id >> start >> end >> flags) || !(in >> std::ws).eof() || end < start)
                    what = "expected \"line ID START END FLAGS\"";
                // Base 0 accepts decimal, hexadecimal and octal, so "0x10" is 16. The flags are
                // converted only if the line was well formed. Otherwise stop remains null, and the
                // test of what keeps the next check from reading through it.
                const unsigned long flagValue = what.empty() ? std::strtoul(flags.c_str(), &stop, 0) : 0;
                if (what.empty() && (stop == flags.c_str() || *stop != '\0'))
                    what = "\"" + flags + "\" is no flag number";
                if (what.empty()) {
                    // Both lists grow together, so entry N of each describes the same line. Id 42
                    // refers to "42.langres".
                    ids.push_back(id);
                    lines.push_back({std::to_string(id) + ".langres", start, end, uint32_t(flagValue)});
                }
            } else {
                const size_t equals = text.find('=');
                if (equals == std::string::npos)
                    what = "\"" + word + "\" is no setting";
                else
                    SetMember(dynamic_cast<void*>(&node), node.GetTypeDescription(), Trimmed(text.substr(0, equals)),
                              Trimmed(text.substr(equals + 1)), what);
            }
            if (!what.empty()) {
                error = LinePrefix(number) + what;
                return false;
            }
        }
        // A node with neither lines nor a chore is finished here. With either one, it must have
        // both and be an exchange.
        if (ids.empty() && chore.empty())
            return true;
        auto* exchange = dynamic_cast<DlgNodeExchange*>(&node);
        if (!exchange || ids.empty() || chore.empty()) {
            error = LinePrefix(spec.mLine) + "lines and a chore go together, on an exchange";
            return false;
        }
        FillExchange(*exchange, ids, {}, chore);
        // The chore's bytes go into the same map as the graph's, under the chore's file name.
        mFiles[chore] = MakeLineChoreBytes(chore, agent, lines);
        return true;
    }

    bool BuildElements(const DlgSourceNode& spec, DlgNode& node, std::string& error) {
        if (spec.mElements.empty())
            return true;
        TypeDescription* childBase = GetTypeDescription<DlgChild>();
        auto* choices = dynamic_cast<DlgNodeChoices*>(&node);
        for (const DlgSourceChain& element : spec.mElements) {
            DlgChildSet* set = node.GetDefaultChildSet();
            // "pre" and "post" exist only on choices nodes. On another kind the set becomes null,
            // which leads to the error below.
            if (!element.mSet.empty())
                set = !choices                ? nullptr
                      : element.mSet == "pre" ? static_cast<DlgChildSet*>(&choices->mPreChoice)
                                              : &choices->mPostChoice;
            // The set tells which child type it holds, so this one path makes choices, sequence
            // elements and conditional cases alike.
            TypeDescription* type = set ? set->GetChildTypeDescription() : nullptr;
            void* object = type ? type->New() : nullptr;
            if (!object) {
                error = LinePrefix(spec.mLine) + (element.mSet.empty()
                                                      ? "the kind holds no elements"
                                                      : "only choices nodes hold " + element.mSet + "-choice chains");
                return false;
            }
            auto* child = static_cast<DlgChild*>(type->CastToBase(object, childBase));
            child->Initialize(false);
            set->AddChild(child);
            // This call closes the recursion: the element's chain makes its nodes, and those may
            // hold elements in turn. Nested nodes also go into the graph's single node list, and
            // the child reaches its chain through the link id.
            if (!BuildChain(element, *child, "element ", error))
                return false;
        }
        return true;
    }

public:
    // Set when MakeNode finds no type for a kind. Build stops at its first failure, so afterwards
    // the flag describes that failure.
    bool mbUnbuiltKind = false;

private:
    const std::string& mFile;
    Dlg& mDlg;
    std::map<std::string, std::vector<uint8_t>>& mFiles;
};

} // namespace

bool ParseDlgSource(const std::string& text, DlgSource& source, std::string& error) {
    std::vector<SourceLine> lines;
    std::istringstream in(text);
    std::string raw;
    for (int32_t number = 1; std::getline(in, raw); ++number) {
        // Trimming also removes the "\r" of Windows line ends. Skipped lines still count in
        // number, so messages match the text as written.
        const std::string trimmed = Trimmed(raw);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        // A tab anywhere in the raw line is refused, not just in the indentation, because indent
        // is measured in spaces.
        if (raw.find('\t') != std::string::npos) {
            error = LinePrefix(number) + "tabs are not indentation";
            return false;
        }
        lines.push_back({number, int32_t(raw.find_first_not_of(' ')), trimmed});
    }
    // Folders from an earlier parse are dropped here. A tab error returns before this and leaves
    // source as it was.
    source = DlgSource();
    return Parser(std::move(lines)).Parse(source, error);
}

bool BuildDlgFromSource(const DlgSource& source, const std::string& file, Dlg& dlg,
                        std::map<std::string, std::vector<uint8_t>>& files, std::string& error, bool* unbuiltKind) {
    RegisterLanguageToolTypes();
    InstallDlgFolderTypes();
    // Whatever the graph held before is discarded, and a failed build clears it again, so callers
    // do not get half a graph. Chore files already added to the map stay there.
    dlg.Clear(true);
    dlg.mName = file.c_str();
    dlg.mDlgObjID = MakeDlgObjID(file, "graph");
    Builder builder(file, dlg, files);
    const bool built = builder.Build(source, error);
    // Written on success and failure alike, before the early return.
    if (unbuiltKind)
        *unbuiltKind = builder.mbUnbuiltKind;
    if (!built) {
        dlg.Clear(true);
        return false;
    }
    // The first folder in the text becomes the default one.
    if (dlg.GetFolderCount() > 0)
        dlg.mDefFolderID = dlg.GetFolder(0)->GetID();
    return true;
}

bool WriteDlgFromSourceText(const std::string& text, const std::string& file,
                            std::map<std::string, std::vector<uint8_t>>& files, std::string& error, bool* unbuiltKind) {
    // Reset first, because a parse error returns before the builder could set it.
    if (unbuiltKind)
        *unbuiltKind = false;
    DlgSource source;
    if (!ParseDlgSource(text, source, error))
        return false;
    Dlg dlg;
    if (!BuildDlgFromSource(source, file, dlg, files, error, unbuiltKind))
        return false;
    std::vector<uint8_t> bytes = WriteDlgBytes(dlg);
    // An empty result is how the writer reports failure. The graph's own entry enters the map only
    // after this check.
    if (bytes.empty()) {
        error = "the graph does not write";
        return false;
    }
    files[file] = std::move(bytes);
    return true;
}
