// Dialog graphs from ".dlog" text sources: the demo's source, a graph built from a source (order,
// ids, links, elements, exchanges with their chores, visibility, members by name), the faults a
// source can hold, and dlg-dump over the written graph and a settings file.
#include "language/LanguageFixture.h"

#include "common/FileBytes.h"
#include "dlg/DlgChild.h"
#include "dlg/DlgMeta_local.h"
#include "dlg/DlgNodeChoices.h"
#include "dlg/DlgNodeChore.h"
#include "dlg/DlgNodeExchange.h"
#include "dlg/DlgNodeSteering.h"
#include "meta/LogicGroup.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/ObjectCache.h"
#include "resource/TempTree.h"
#include "tools/archive_builder/ArchiveBuilder.h"
#include "tools/dlg_tools/DlgSettingsWriters.h"
#include "tools/dlg_tools/DlgSource.h"
#include "tools/dlg_tools/DlgWriters.h"
#include "tools/qvtool/QvToolCommands.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace dlg_source_test {

// A kind holding elements, with a Symbol, an int and an enum member: stands in for the flow kinds.
class SourceElement : public DlgChild {
public:
    TypeDescription* GetTypeDescription() const override;
    int32_t GetClassID() const override { return 107; }
    // The dump prints this label in front of a child's name, as in the expected line for the child
    // "Right".
    String GetLabel() const override { return String("PElement:"); }
    DlgChildClassInfo* GetClassInfo() const override { return nullptr; }
    // Gives back an empty pointer, as does the holder's CreateInstance. The tests build, write,
    // read and dump these kinds but do not run them.
    Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&, DlgNode*,
                                         const DlgObjID&) override {
        return {};
    }
};

class SourceElementSet : public DlgChildSet {
public:
    // Tells code that knows only the base set which type its children have.
    TypeDescription* GetChildTypeDescription() const override;
};

// A node kind with settings of different types and a set of children. It lets the source tests
// cover members by name, enum values and element blocks without depending on a real flow kind.
class SourceHolder : public DlgNode {
public:
    enum Mode : int32_t { eFirst = 1, eSecond = 2 };
    // Registers the set under the name "elements", which is also the name the dump prints for it.
    SourceHolder() { AddChildSet(Symbol("elements"), &mElements); }
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&) override { return {}; }
    int32_t GetClassID() const override { return 16; }
    uint32_t GetClassFlags() const override { return 0x62; }
    const char* GetClassName() const override { return "SourceHolder"; }
    TypeDescription* GetTypeDescription() const override;
    // Appends to the caller's list and returns the size of the whole list, so the result is 1 only
    // if the list came in empty.
    int32_t GetChildSets(std::vector<DlgChildSet*>& sets) override {
        sets.push_back(&mElements);
        return int32_t(sets.size());
    }
    DlgChildSet* GetDefaultChildSet() override { return &mElements; }

    Symbol mTarget;
    int32_t mCount = 0;
    int32_t mMode = eFirst;
    SourceElementSet mElements;
};

} // namespace dlg_source_test

using dlg_source_test::SourceElement;
using dlg_source_test::SourceElementSet;
using dlg_source_test::SourceHolder;

// The getters below specialize a template of the global namespace, which cannot be done from
// inside dlg_source_test. That namespace is therefore closed here and opened again after them.
QV_TYPE_NAME(SourceElement, "DlgSourceTestElement");
QV_TYPE_NAME(SourceElementSet, "DlgSourceTestElementSet");
// A source gives a node's kind without the "DlgNode" in front: the line "SourceHolder Together"
// finds the type registered under this name.
QV_TYPE_NAME(SourceHolder, "DlgNodeSourceHolder");
QV_DECLARE_TYPE_DESCRIPTION(SourceElement);
QV_DECLARE_TYPE_DESCRIPTION(SourceElementSet);
QV_DECLARE_TYPE_DESCRIPTION(SourceHolder);

// The description is built on the first call and returned as it is afterwards. The members are
// static too, so that they last as long as the description that refers to them.
TypeDescription* TypeDescriptionGetter<SourceElement>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<SourceElement> builder(sDescription);
    static MemberDescription sBase;
    QV_META_BASE(builder, sBase, SourceElement, DlgChild);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<SourceElementSet>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<SourceElementSet> builder(sDescription);
    static MemberDescription sBase;
    QV_META_BASE(builder, sBase, SourceElementSet, DlgChildSet);
    return builder.Get();
}

// Works as the two getters above, but also installs the node functions and lists the members. The
// names given here are the ones a source may set: "mCount = 7" finds its field through this list,
// and a name not in it is reported as no member of the kind.
TypeDescription* TypeDescriptionGetter<SourceHolder>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<SourceHolder> builder(sDescription);
    builder.SetFunctions(&kDlgNodeFunctions<SourceHolder>);
    static MemberDescription sBase, sTarget, sCount, sMode, sElements;
    QV_META_BASE(builder, sBase, SourceHolder, DlgNode);
    QV_META_MEMBER(builder, sTarget, SourceHolder, mTarget);
    QV_META_MEMBER(builder, sCount, SourceHolder, mCount);
    // The enum flag and the two named values let a source write "mMode = eSecond". The field
    // itself holds the number, so the dump shows "mMode = 2".
    MemberDescription& mode = QV_META_MEMBER(builder, sMode, SourceHolder, mMode, kMemberEnum);
    static EnumDescription sFirst, sSecond;
    mode.AddEnumValue(sFirst, "eFirst", SourceHolder::eFirst);
    mode.AddEnumValue(sSecond, "eSecond", SourceHolder::eSecond);
    QV_META_MEMBER(builder, sElements, SourceHolder, mElements);
    return builder.Get();
}

namespace dlg_source_test {

// The leading :: is needed here, because within the class the plain name finds the member
// function, which is not a template.
TypeDescription* SourceElement::GetTypeDescription() const { return ::GetTypeDescription<SourceElement>(); }
TypeDescription* SourceElementSet::GetChildTypeDescription() const { return ::GetTypeDescription<SourceElement>(); }
TypeDescription* SourceHolder::GetTypeDescription() const { return ::GetTypeDescription<SourceHolder>(); }

namespace {

// Two folders; the holder's elements head chains of their own.
constexpr const char* kSource = R"(# a fixture graph
folder Main
  chain Opening
    Text Intro
      visibility script DemoShowSecret
    Exchange Greeting
      chore s_greeting.chore Hero
      line 1002 0 1.5 0x100
      line 1003 1.5 3 0x200
    SourceHolder Together
      mTarget = Aside
      mCount = 7
      mMode = eSecond
      element
        Chore Left
          mPriority = 5
      element Right
        Text Farewell
        Idle Rest
    Idle Once
      visibility dies off
folder Asides
  chain
    Text Aside
)";

// Ids follow from the graph's name and the object's name, so the tests can work out the id they
// expect without looking it up in the graph.
DlgObjID ID(const char* name) { return MakeDlgObjID("s.dlog", name); }

// Counts the nodes of a chain and, by recursion, those in the chains of their elements. Nested
// chains of other sorts, such as those of choices, are not counted.
int32_t CountNodes(const std::vector<DlgSourceNode>& nodes) {
    int32_t count = 0;
    for (const DlgSourceNode& node : nodes) {
        ++count;
        for (const DlgSourceChain& element : node.mElements)
            count += CountNodes(element.mNodes);
    }
    return count;
}

// Writes a chain as "KIND NAME" parts joined by " > ". Elements are left out and have to be
// checked on their own.
std::string Kinds(const std::vector<DlgSourceNode>& nodes) {
    std::string text;
    for (const DlgSourceNode& node : nodes)
        text += (text.empty() ? "" : " > ") + node.mKind + " " + node.mName;
    return text;
}

} // namespace

// A source names its kinds by text only. Calling the three getters in SetUp makes sure the test's
// own kinds are described before a source asks for them.
class DlgSourceTest : public LanguageTest {
protected:
    void SetUp() override {
        LanguageTest::SetUp();
        ::GetTypeDescription<SourceHolder>();
        ::GetTypeDescription<SourceElementSet>();
        ::GetTypeDescription<SourceElement>();
    }
};

TEST_F(DlgSourceTest, DemoSourceHoldsTheDemoGraph) {
    const std::vector<uint8_t> bytes = ReadFileBytes(std::string(QV_DEMO_SOURCE_DIR) + "/demo.dlog.txt");
    ASSERT_FALSE(bytes.empty());
    const std::string text(bytes.begin(), bytes.end());
    DlgSource source;
    std::string error;
    // This step only parses. The result is a tree of folders, chains and nodes with their settings
    // as text, and no graph is built from it.
    ASSERT_TRUE(ParseDlgSource(text, source, error)) << error;
    ASSERT_EQ(source.mFolders.size(), 2u);
    EXPECT_EQ(source.mFolders[0].mName, "Main");
    EXPECT_EQ(source.mFolders[1].mName, "Asides");
    int32_t nodes = 0;
    for (const DlgSourceFolder& folder : source.mFolders) {
        ASSERT_EQ(folder.mChains.size(), 1u) << folder.mName;
        nodes += CountNodes(folder.mChains[0].mNodes);
    }
    // Eight nodes in the main chain, one in each of the two elements of Together and two in the
    // aside's chain make twelve.
    EXPECT_EQ(nodes, 12);
    const std::vector<DlgSourceNode>& main = source.mFolders[0].mChains[0].mNodes;
    EXPECT_EQ(Kinds(main), "Start Intro > Notes Note > Marker Secret > Exchange Greeting > Jump CallAside > "
                           "Parallel Together > Marker Once > Exit End");
    EXPECT_EQ(Kinds(source.mFolders[1].mChains[0].mNodes), "Marker Aside > Jump Back");
    ASSERT_EQ(main[5].mElements.size(), 2u);
    EXPECT_EQ(Kinds(main[5].mElements[0].mNodes), "Marker Left");
    EXPECT_EQ(Kinds(main[5].mElements[1].mNodes), "Exchange Farewell");
    std::vector<std::string> jump;
    for (const auto& setting : main[4].mSettings)
        jump.push_back(setting.second);
    // The settings are still the raw text at this point. Turning "mJumpBehavior = 2" into a value
    // is left to the step that builds the graph.
    EXPECT_EQ(jump, (std::vector<std::string>{"mJumpBehavior = 2", "mJumpTargetClass = 1", "mJumpToName = Aside"}));
}

TEST_F(DlgSourceTest, SourceBuildsTheGraph) {
    std::map<std::string, std::vector<uint8_t>> files;
    std::string error;
    ASSERT_TRUE(WriteDlgFromSourceText(kSource, "s.dlog", files, error)) << error;
    // One source can give several files: the graph itself and the chore that the exchange
    // "Greeting" names.
    ASSERT_EQ(files.size(), 2u);
    ASSERT_TRUE(files.count("s_greeting.chore"));
    const std::vector<uint8_t>& bytes = files["s.dlog"];
    Dlg dlg;
    ASSERT_TRUE(dlg.ReadFileBytes(bytes.data(), bytes.size(), "s.dlog"));
    EXPECT_EQ(dlg.WriteFileBytes(), bytes);

    // Nodes are stored depth first. The element chains of Together, Left and then Farewell and
    // Rest, come right after it and before Once, which follows it in the main chain.
    const char* order[] = {"Intro", "Greeting", "Together", "Left", "Farewell", "Rest", "Once", "Aside"};
    ASSERT_EQ(dlg.GetNodeCount(), 8);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(dlg.GetNode(i)->mName, Symbol(order[i])) << i;
        EXPECT_EQ(dlg.GetNode(i)->GetID(), ID(order[i])) << order[i];
    }
    ASSERT_EQ(dlg.GetFolderCount(), 2);
    // The first folder of the source becomes the graph's default folder.
    EXPECT_EQ(dlg.mDefFolderID, dlg.GetFolder(0)->GetID());
    DlgChild* opening = dlg.GetFolder(0)->GetChild(0);
    EXPECT_EQ(opening->mName, Symbol("Opening"));
    EXPECT_EQ(opening->mLink.GetID(), ID("Intro"));

    struct Link {
        const char* mNode;
        const char* mPrev; // a child's id text after "s.dlog:" for chain heads
        const char* mNext;
        bool mHead;
    };
    // The head of a chain has the chain or element that holds it as mPrev, the other nodes the
    // node before them. Holder ids are made from the first node's name, not from the holder's own:
    // the chain "Opening" has the id "chain Intro", and the element "Right" the id "element
    // Farewell".
    const Link links[] = {
        {"Intro", "chain Intro", "Greeting", true},     {"Greeting", "Intro", "Together", false},
        {"Together", "Greeting", "Once", false},        {"Left", "element Left", nullptr, true},
        {"Farewell", "element Farewell", "Rest", true}, {"Rest", "Farewell", nullptr, false},
        {"Once", "Together", nullptr, false},           {"Aside", "chain Aside", nullptr, true},
    };
    for (const Link& l : links) {
        DlgNode* node = dlg.FindNode(ID(l.mNode));
        ASSERT_NE(node, nullptr) << l.mNode;
        EXPECT_EQ(node->mPrev.GetID(), ID(l.mPrev)) << l.mNode;
        EXPECT_EQ(node->mNext.GetID(), l.mNext ? ID(l.mNext) : DlgObjID::kNull) << l.mNode;
        EXPECT_EQ(node->mFlags.Test(DlgNode::kFlagChainHead), l.mHead) << l.mNode;
        // The search for the first node goes out through the elements: Left, Farewell and Rest lie
        // inside Together, so the answer for them is Intro and not the head of their own short
        // chain. Aside, the one name starting with A, is its own first node.
        EXPECT_EQ(dlg.FindChainFirstNode(node->GetID()), dlg.FindNode(ID(l.mNode[0] == 'A' ? "Aside" : "Intro")))
            << l.mNode;
    }

    auto* together = dynamic_cast<SourceHolder*>(dlg.FindNode(ID("Together")));
    ASSERT_NE(together, nullptr);
    EXPECT_EQ(together->mTarget, Symbol("Aside"));
    EXPECT_EQ(together->mCount, 7);
    EXPECT_EQ(together->mMode, SourceHolder::eSecond);
    ASSERT_EQ(together->mElements.GetChildCount(), 2);
    EXPECT_EQ(together->mElements.GetChild(1)->mName, Symbol("Right"));
    // The owner is found from the element's id alone, so the map from child to owner has to be in
    // place after reading the file.
    EXPECT_EQ(dlg.FindOwningNodeID(together->mElements.GetChild(1)->GetID()), ID("Together"));
    EXPECT_EQ(dynamic_cast<DlgNodeChore*>(dlg.FindNode(ID("Left")))->mPriority, 5);

    auto* greeting = dynamic_cast<DlgNodeExchange*>(dlg.FindNode(ID("Greeting")));
    ASSERT_NE(greeting, nullptr);
    EXPECT_STREQ(greeting->mhChore.GetObjectName().c_str(), "s_greeting.chore");
    EXPECT_EQ(greeting->mEntries.GetSize(), 2);
    EXPECT_STREQ(dlg.FindNode(ID("Intro"))->mVisCond.mScriptVisCond.c_str(), "DemoShowSecret");
    EXPECT_TRUE(dlg.FindNode(ID("Once"))->mVisCond.mbDiesOff);
}

// The demo's talk: a choices node with pre-, post- and four choices carrying conditions, a hiding
// rule and user keys; script, logic and wait nodes; all of it read back from the written bytes.
TEST_F(DlgSourceTest, TalkSourceBuildsChoicesConditionsAndSteering) {
    const std::vector<uint8_t> text = ReadFileBytes(std::string(QV_DEMO_SOURCE_DIR) + "/demo_talk.dlog.txt");
    ASSERT_FALSE(text.empty());
    std::map<std::string, std::vector<uint8_t>> files;
    std::string error;
    ASSERT_TRUE(WriteDlgFromSourceText(std::string(text.begin(), text.end()), "t.dlog", files, error)) << error;
    const std::vector<uint8_t>& bytes = files["t.dlog"];
    Dlg dlg;
    ASSERT_TRUE(dlg.ReadFileBytes(bytes.data(), bytes.size(), "t.dlog"));
    EXPECT_EQ(dlg.WriteFileBytes(), bytes);
    auto id = [](const char* name) { return MakeDlgObjID("t.dlog", name); };

    auto* offer = dynamic_cast<DlgNodeChoices*>(dlg.FindNode(id("Offer")));
    ASSERT_NE(offer, nullptr);
    ASSERT_EQ(offer->mChoices.GetChildCount(), 4);
    ASSERT_NE(offer->GetPreChoice(), nullptr);
    ASSERT_NE(offer->GetPostChoice(), nullptr);
    // The pre- and post-choice are holders like elements: their links name the first node of the
    // chain that runs for them.
    EXPECT_EQ(offer->GetPreChoice()->mLink.GetID(), id("PreChoice"));
    EXPECT_EQ(offer->GetPostChoice()->mLink.GetID(), id("Talked"));
    EXPECT_EQ(dlg.FindNode(id("PostChoice"))->mNext.GetID(), id("Done"));

    // Kinds of condition per choice, the display texts and the hidden choice's rule.
    const struct {
        const char* mFirst;
        const char* mCondition;
        const char* mText;
        bool mRule;
    } choices[] = {
        {"Lift", "DlgConditionInput", "Lift the crate", false},
        {"Leave", "DlgConditionInput", "Leave it", false},
        {"Open", "DlgConditionInput", "Open the lid", true},
        {"NoChoice", "DlgConditionTime", nullptr, false},
    };
    // The choices are checked by position, so their order in the source must survive building,
    // writing and reading.
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(choices[i].mFirst);
        auto* choice = dynamic_cast<DlgChoice*>(offer->mChoices.GetChild(i));
        ASSERT_NE(choice, nullptr);
        EXPECT_EQ(choice->mLink.GetID(), id(choices[i].mFirst));
        ASSERT_EQ(choice->GetConditionCount(), 1);
        // The conditions are held through their base type, so the type is taken from the object's
        // own description.
        EXPECT_STREQ(choice->GetCondition(0)->GetTypeDescription()->mpName, choices[i].mCondition);
        PropertySet* user = choice->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps);
        String shown;
        // One comparison covers both directions. A choice with a text must have user properties
        // that hold the key; the timed one must have either no such properties or none with this
        // key.
        EXPECT_EQ(user && user->GetKeyValue(Symbol("Choice Display Text"), shown, false), choices[i].mText != nullptr);
        if (choices[i].mText) {
            EXPECT_STREQ(shown.c_str(), choices[i].mText);
        }
        EXPECT_EQ(choice->mVisCond.HasVisRule(true), choices[i].mRule);
    }
    auto* timed =
        dynamic_cast<DlgConditionTime*>(static_cast<DlgChoice*>(offer->mChoices.GetChild(3))->GetCondition(0));
    ASSERT_NE(timed, nullptr);
    EXPECT_EQ(timed->mDurationClass, DlgConditionTime::eTimed);
    EXPECT_FLOAT_EQ(timed->mSeconds, 3.0f);
    // The choice that opens with "Open" is the one with a rule. Its single condition item holds
    // the key "Crate Open" with the value true; the count is asserted first, because begin() is
    // dereferenced next.
    Rule* hides = offer->mChoices.GetChild(2)->mVisCond.GetVisRule();
    ASSERT_EQ(hides->mConditions.mItems.size(), 1u);
    bool open = false;
    EXPECT_TRUE(hides->mConditions.mItems.begin()->second.GetKeyValue(Symbol("Crate Open"), open, false));
    EXPECT_TRUE(open);

    auto* wait = dynamic_cast<DlgNodeWait*>(dlg.FindNode(id("Pick")));
    ASSERT_NE(wait, nullptr);
    ASSERT_EQ(wait->GetConditionCount(), 1);
    auto* forever = dynamic_cast<DlgConditionTime*>(wait->GetCondition(0));
    ASSERT_NE(forever, nullptr);
    // A wait node uses the same time condition as the timed choice; here its class is indefinite,
    // where the choice had three seconds.
    EXPECT_EQ(forever->mDurationClass, DlgConditionTime::eIndefinitely);
    auto* logic = dynamic_cast<DlgNodeLogic*>(dlg.FindNode(id("Talked")));
    ASSERT_NE(logic, nullptr);
    // The logic node has an action and no condition. The action is stored as a key and value in a
    // property set, like the condition of the rule above.
    EXPECT_TRUE(logic->mRule.mConditions.mItems.empty());
    ASSERT_EQ(logic->mRule.mActions.mItems.size(), 1u);
    bool talked = false;
    EXPECT_TRUE(logic->mRule.mActions.mItems.begin()->second.GetKeyValue(Symbol("Talked"), talked, false));
    EXPECT_TRUE(talked);
    auto* script = dynamic_cast<DlgNodeScript*>(dlg.FindNode(id("PreChoice")));
    ASSERT_NE(script, nullptr);
    EXPECT_STREQ(script->mScriptText.c_str(), "print(\"demo: pre-choice\")");
}

TEST_F(DlgSourceTest, FaultsNameTheirLine) {
    // Looked up once for the check at the end, whose outcome depends on whether this engine
    // describes the choices kind and derives it from the node type.
    TypeDescription* choices = FindTypeDescription(Symbol("DlgNodeChoices"));
    const bool choicesBuilt = choices && choices->IsDerivedFrom(GetTypeDescription<DlgNode>());
    struct Case {
        const char* mText;
        const char* mError; // empty: the source builds
        bool mUnbuilt;
    };
    const Case cases[] = {
        {"folder A\n  chain\n    Text T\n", "", false},
        {"  folder A\n", "line 1: expected \"folder NAME\"", false},
        {"folder A\n  Text T\n", "line 2: expected \"chain [NAME]\"", false},
        {"folder A\n  chain\n\tText T\n", "line 3: tabs are not indentation", false},
        {"folder A\n  chain\n    Text\n", "line 3: expected \"KIND NAME\"", false},
        {"folder A\n  chain\n    Text T\n   Text U\n", "line 4: a node line out of step", false},
        {"folder A\n  chain\n    Nonsense T\n", "line 3: \"Nonsense\" is no node kind", false},
        {"folder A\n  chain\n    Text T\n      mNothing = 1\n", "line 4: the kind has no member \"mNothing\"", false},
        {"folder A\n  chain\n    Text T\n      frobnicate\n", "line 4: \"frobnicate\" is no setting", false},
        {"folder A\n  chain\n    Text T\n      visibility maybe\n", "line 4: expected \"visibility script", false},
        {"folder A\n  chain\n    Exchange E\n      line 1 0 1 0x100\n", "line 3: lines and a chore go together", false},
        {"folder A\n  chain\n    Text T\n      chore c.chore Hero\n      line 1 0 1 1\n",
         "line 3: lines and a chore go together", false},
        {"folder A\n  chain\n    Exchange E\n      chore c.chore Hero\n      line 1 2 1 0x100\n",
         "line 5: expected \"line ID START END FLAGS\"", false},
        {"folder A\n  chain\n    Exchange E\n      chore c.chore Hero\n      line 1 0 1 0xZZ\n",
         "line 5: \"0xZZ\" is no flag number", false},
        {"folder A\n  chain\n    Text T\n      element\n        Text U\n", "line 3: the kind holds no elements", false},
        {"folder A\n  chain\n    Text T\n      pre\n        Text U\n", "line 3: only choices nodes hold pre-choice",
         false},
        {"folder A\n  chain\n    Text T\n      condition input\n", "line 4: the object holds no conditions", false},
        {"folder A\n  chain\n    Wait W\n      condition time soon\n", "line 4: expected \"condition input\"", false},
        {"folder A\n  chain\n    Wait W\n      condition rule Door\n", "line 4: expected \"KEY = VALUE\"", false},
        {"folder A\n  chain\n    Text T\n      action Talked = true\n", "line 4: \"action\" goes on a logic node",
         false},
        {"folder A\n  chain\n    Text T\n      prop = x\n", "line 4: expected \"prop KEY = VALUE\"", false},
        {"folder A\n  chain\n    Choices C\n      choice\n        condition never\n        Text U\n",
         "line 5: expected \"condition input\"", false},
        {"folder A\n  chain\n    Choices C\n      choice\n        chore c.chore Hero\n        Text U\n",
         "line 5: \"chore\" is no setting of a chain's head", false},
        {"folder A\n  chain\n    Choices C\n      pre\n        Text P\n      choice\n        condition input\n"
         "        prop Choice Display Text = Go\n        Text U\n      post\n        Text Q\n",
         "", false},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::vector<uint8_t>> files;
        std::string error;
        // Starts as true so that the check below also proves that the call sets it to false, both
        // for sources that build and for faults of other sorts.
        bool unbuilt = true;
        const bool ok = WriteDlgFromSourceText(c.mText, "f.dlog", files, error, &unbuilt);
        EXPECT_EQ(ok, c.mError[0] == '\0') << c.mText << error;
        // The expected text has to be the start of the message, so a row may leave out its tail.
        // For the rows that build it is empty, which is found at position 0 of any string.
        EXPECT_EQ(error.find(c.mError), 0u) << c.mText << "\n" << error;
        EXPECT_EQ(unbuilt, c.mUnbuilt) << c.mText;
        // A source with a fault must not leave a graph in the map.
        EXPECT_EQ(files.count("f.dlog"), ok ? 1u : 0u) << c.mText;
    }
    // A kind of the system this engine does not build (yet) is told apart from a word that is none.
    std::map<std::string, std::vector<uint8_t>> files;
    std::string error;
    bool unbuilt = false;
    // The text is well formed, so only the kind can make it fail. If the kind is not built, the
    // call returns false and sets unbuilt, which the word "Nonsense" in the table does not.
    const bool ok = WriteDlgFromSourceText("folder A\n  chain\n    Choices C\n", "f.dlog", files, error, &unbuilt);
    EXPECT_EQ(ok, choicesBuilt);
    EXPECT_EQ(unbuilt, !choicesBuilt) << error;
}

// The dump opens files as the tool does, with its own file system: no engine runs beside it.
TEST(DlgDumpTest, DumpShowsGraphsAndSettings) {
    // This test has no fixture, so it registers by hand the types that the sources, the settings
    // and the dump need.
    RegisterLanguageToolTypes();
    InstallDlgFolderTypes();
    ::GetTypeDescription<SourceHolder>();
    ::GetTypeDescription<SourceElementSet>();
    ::GetTypeDescription<SourceElement>();
    std::map<std::string, std::vector<uint8_t>> files;
    std::string error;
    ASSERT_TRUE(WriteDlgFromSourceText(kSource, "s.dlog", files, error)) << error;
    {
        ObjectCache names; // the groups' handles name their sets through records
        DlgSystemSettings settings;
        // The user map is emptied first, so that the dump's "user groups 2" counts just the two
        // groups added here.
        settings.mPropsMapUser.Clear();
        AddDlgGroup(settings.mPropsMapUser, 1001, "grp_nodes.prop");
        AddDlgGroup(settings.mPropsMapUser, 104, "");
        AddDlgGroup(settings.mPropsMapProduction, 1000, "grp_prod.prop");
        files["settings.dss"] = WriteDlgSettingsBytes(settings);
    }
    ASSERT_FALSE(files["settings.dss"].empty());
    // A graph broken off after 60 bytes, for the case in which the file opens but cannot be read
    // as a graph.
    files["cut.dlog"] = std::vector<uint8_t>(files["s.dlog"].begin(), files["s.dlog"].begin() + 60);

    TempTree tree;
    ArchiveBuilder archive;
    for (const auto& [name, bytes] : files) {
        // Every file is written twice, loose in the temporary tree and into one archive, so that
        // both ways of opening can be tried with the same bytes.
        ASSERT_TRUE(WriteFileBytes(tree.Path(name), bytes)) << name;
        archive.AddFile(name, bytes.data(), bytes.size());
    }
    ASSERT_TRUE(archive.WriteFile(tree.Path("graphs.qvarch")));
    struct Case {
        const char* mName;
        int mExit;
        std::vector<const char*> mLines;
    };
    // The rows also fix the exit codes: 0 for a file that was dumped, 1 for the graph that is cut
    // short and 2 for a chore, which is neither a graph nor a settings file. Rows without lines
    // check the code alone.
    const Case cases[] = {
        {"s.dlog",
         0,
         {"s.dlog: dialog graph \"s.dlog\"", "folders 2", "folder 0 \"Main\"", "child 0 Chain: \"Opening\"", "nodes 8",
          "node 2 SourceHolder \"Together\"", "mTarget = Aside", "mCount = 7", "mMode = 2",
          "set \"elements\": 2 children", "child 1 PElement: \"Right\"", "visibility: script \"DemoShowSecret\"",
          "visibility: dies off", "chains", "  Main: Intro > Greeting > Together > Once", "  Asides: Aside"}},
        {"settings.dss",
         0,
         {"user groups 2", "group 1 category 1001 (every node) version 2 props grp_nodes.prop",
          "group 2 category 104 (class) version 2 props (none)", "production groups 1",
          "group 1 category 1000 (every object) version 2 props grp_prod.prop"}},
        {"cut.dlog", 1, {}},
        {"s_greeting.chore", 2, {}},
    };
    const std::string archivePath = tree.Path("graphs.qvarch");
    // The names the fixture source uses, handed to the tool with --names. It is an array and not a
    // literal because argv takes pointers to char that is not const.
    char names[] = "Main,Asides,Opening,Right,Intro,Greeting,Together,Left,Farewell,Rest,Once,Aside,elements";
    for (const Case& c : cases) {
        // The file itself, and the same file inside an archive.
        const std::string path = tree.Path(c.mName);
        std::vector<std::vector<char*>> forms = {
            {const_cast<char*>(path.c_str())},
            {const_cast<char*>("--archive"), const_cast<char*>(archivePath.c_str()), const_cast<char*>(c.mName)}};
        // Each form is copied, because the tool's name goes in front and the names option behind.
        // The pointers refer to path, archivePath and names, which outlive the call.
        for (std::vector<char*> argv : forms) {
            argv.insert(argv.begin(), const_cast<char*>("dlg-dump"));
            argv.push_back(const_cast<char*>("--names"));
            argv.push_back(names);
            testing::internal::CaptureStdout();
            const int exit = QvToolDlgDump(int(argv.size()), argv.data());
            // The captured text is fetched before the first check, so that a failure message goes
            // to the real output and not into the capture.
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(exit, c.mExit) << c.mName << " in form " << argv[1] << "\n" << out;
            // Each line only has to appear somewhere in the output; neither the order nor further
            // lines are checked.
            for (const char* line : c.mLines)
                EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
        }
    }
}

} // namespace dlg_source_test
