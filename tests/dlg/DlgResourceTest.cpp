// The dialog-graph resource: ids, the stored form of graphs, folders, nodes, children, object
// properties and visibility conditions, the lookups and the chain walk, and damaged files.
#include "language/LanguageFixture.h"

#include "dlg/DlgChild.h"
#include "dlg/DlgCondition.h"
#include "dlg/DlgInstance.h"
#include "dlg/DlgLine.h"
#include "dlg/DlgMeta_local.h"
#include "dlg/DlgNodeChore.h"
#include "dlg/DlgNodeExchange.h"
#include "dlg/DlgSystemSettings.h"
#include "meta/PropertySet.h"
#include "meta/Rule.h"
#include "meta/SymbolReflection.h"
#include "meta/MetaStream.h"
#include "meta/ObjectStreamBytes.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace dlg_resource_test {

// A child kind and a node kind that holds such children in one set, standing in for the kinds with
// children.
class TestElement : public DlgChild {
public:
    // Only declared inside the class: the body asks for the type's description, whose getter is
    // specialised further down, so it follows after the specialisations.
    TypeDescription* GetTypeDescription() const override;
    int32_t GetClassID() const override { return 106; }
    DlgChildClassInfo* GetClassInfo() const override { return nullptr; }
    Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&, DlgNode*,
                                         const DlgObjID&) override {
        // Returns an empty pointer, which is enough because the tests store, look up and walk
        // graphs but never run them.
        return {};
    }
    String GetLabel() const override { return String("Element:"); }
};

// Tells the base set which class its children have.
class TestElementSet : public DlgChildSet {
public:
    TypeDescription* GetChildTypeDescription() const override;
};

// A node whose children sit in a set held by value. It exercises what the plain text and chore
// nodes in these tests don't: children stored inside a node, and a chain hanging below one of
// them.
class TestHolder : public DlgNode {
public:
    // Registers the set under the name that DlgNode::FindChild later hands back. Registration
    // happens on construction, so a node built by the reader has the entry too.
    TestHolder() { AddChildSet(Symbol("elements"), &mElements); }
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&) override { return {}; }
    int32_t GetClassID() const override { return 10; }
    // With these flags NormalizeState settles on chain context type 1, which the last test checks.
    uint32_t GetClassFlags() const override { return 0x22; }
    const char* GetClassName() const override { return "Holder"; }
    TypeDescription* GetTypeDescription() const override;
    // Appends to the caller's list and returns the list's whole size, so the result equals the
    // number of sets added only when the list came in empty.
    int32_t GetChildSets(std::vector<DlgChildSet*>& sets) override {
        sets.push_back(&mElements);
        return int32_t(sets.size());
    }

    TestElementSet mElements;
};

} // namespace dlg_resource_test

using dlg_resource_test::TestElement;
using dlg_resource_test::TestElementSet;
using dlg_resource_test::TestHolder;

// These strings are the type names reported by the descriptions; the round-trip test compares the
// holder's literally, so a rename here must be repeated there.
QV_TYPE_NAME(TestElement, "DlgResourceTestElement");
QV_TYPE_NAME(TestElementSet, "DlgResourceTestElementSet");
QV_TYPE_NAME(TestHolder, "DlgResourceTestHolder");
QV_DECLARE_TYPE_DESCRIPTION(TestElement);
QV_DECLARE_TYPE_DESCRIPTION(TestElementSet);
QV_DECLARE_TYPE_DESCRIPTION(TestHolder);

// Builds the description on the first call and hands out the same static object afterwards.
// Callers keep the address, so it can't be a local of shorter life, and the base entry is static
// as well.
TypeDescription* TypeDescriptionGetter<TestElement>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<TestElement> builder(sDescription);
    static MemberDescription sBase;
    QV_META_BASE(builder, sBase, TestElement, DlgChild);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<TestElementSet>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<TestElementSet> builder(sDescription);
    static MemberDescription sBase;
    QV_META_BASE(builder, sBase, TestElementSet, DlgChildSet);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<TestHolder>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<TestHolder> builder(sDescription);
    // The node kind gets the function table for dialog nodes, where the child and the set go
    // without this call.
    builder.SetFunctions(&kDlgNodeFunctions<TestHolder>);
    static MemberDescription sBase, sElements;
    QV_META_BASE(builder, sBase, TestHolder, DlgNode);
    // Makes the set a described member, so the elements travel with the node when it is stored.
    // The round trip expects both of Hold's elements back.
    QV_META_MEMBER(builder, sElements, TestHolder, mElements);
    return builder.Get();
}

namespace dlg_resource_test {

TypeDescription* TestElement::GetTypeDescription() const { return ::GetTypeDescription<TestElement>(); }
TypeDescription* TestElementSet::GetChildTypeDescription() const { return ::GetTypeDescription<TestElement>(); }
TypeDescription* TestHolder::GetTypeDescription() const { return ::GetTypeDescription<TestHolder>(); }

namespace {

// Turns a short word into a repeatable id: ID("hold") is the symbol of "t.dlog:hold". Equal words
// give equal ids, so tests can refer to an object without keeping a pointer to it.
DlgObjID ID(const char* text) { return DlgObjID(Symbol((std::string("t.dlog:") + text).c_str())); }

// Creates a node, fills in its id, name and links, and hands it to the graph, which owns it from
// then on. Links are ids rather than pointers, so they may name nodes that are added later:
// Intro's next is "hold" before Hold exists. A null argument becomes the null id.
template <class T>
T* MakeNode(Dlg& dlg, const char* id, const char* name, const char* prev, const char* next, bool first = false) {
    auto* node = new T();
    node->mDlgObjID = ID(id);
    node->mName = Symbol(name);
    node->mPrev.mDlgObjID = prev ? ID(prev) : DlgObjID::kNull;
    node->mNext.mDlgObjID = next ? ID(next) : DlgObjID::kNull;
    // For a chain head, mPrev names the child that the chain hangs from instead of a node: Intro
    // points to the folder child "chain", Inner to the element "elem". The walk to the first node
    // depends on this flag to tell the two apart.
    if (first)
        node->mFlags.Set(DlgNode::kFlagChainHead);
    dlg.AddNode(node);
    return node;
}

// Counterpart of MakeNode for children. The link leads down to the head of the child's chain, and
// that head's mPrev has to lead back up; the two calls must be kept in step by hand.
template <class T>
T* MakeChild(DlgChildSet& set, const char* id, const char* name, const char* link) {
    auto* child = new T();
    child->mDlgObjID = ID(id);
    child->mName = Symbol(name);
    child->mLink.mDlgObjID = link ? ID(link) : DlgObjID::kNull;
    set.AddChild(child);
    return child;
}

// Folder "Main": chain Intro > Hold > Outro; Hold's element "Elem" heads Inner; a second node named
// Intro ends the file. Folder "Asides" is empty. Outro carries properties and visibility.
void BuildGraph(Dlg& dlg) {
    // The round-trip test reads these header values back one by one, so a change here needs the
    // same change there.
    dlg.mName = "t.dlog";
    dlg.mDlgObjID = ID("graph");
    dlg.mVersion = 3;
    dlg.mDefFolderID = ID("main");
    dlg.mResourcePath = "path";
    dlg.mChronology = 7;
    dlg.mFlags.Set(0x100);
    auto* main = dlg.AddFolder(new DlgFolder());
    main->mDlgObjID = ID("main");
    main->mName = Symbol("Main");
    MakeChild<DlgFolderChild>(*main, "chain", "", "intro");
    auto* asides = dlg.AddFolder(new DlgFolder());
    asides->mDlgObjID = ID("asides");
    asides->mName = Symbol("Asides");

    MakeNode<DlgNodeText>(dlg, "intro", "Intro", "chain", "hold", true);
    auto* hold = MakeNode<TestHolder>(dlg, "hold", "Hold", "intro", "outro");
    MakeChild<TestElement>(hold->mElements, "elem", "Elem", "inner");
    // A child without a chain: it can be found by name and id but contributes no following node,
    // so Hold has two next ids and not three.
    MakeChild<TestElement>(hold->mElements, "empty", "Empty", nullptr);
    auto* inner = MakeNode<DlgNodeChore>(dlg, "inner", "Inner", "elem", nullptr, true);
    // Set by hand because building a graph doesn't normalise its nodes; 2 is also what
    // NormalizeState gives a chore node.
    inner->mChainContextTypeID = 2;
    auto* outro = MakeNode<DlgNodeText>(dlg, "outro", "Outro", "hold", nullptr);
    outro->mVisCond.mbDiesOff = true;
    outro->mVisCond.mScriptVisCond = "return DemoShowSecret";
    outro->mVisCond.mDownstreamVisCond.mNodeTypeFlags.Set(0x8);
    outro->mVisCond.mDownstreamVisCond.mMaxNumNodeEvals = 4;
    // The value matters for storage: a property set with no keys is left out of the file, so it
    // would not come back from a read.
    outro->mDlgObjectProps.GetOrCreateProps(DlgObjectProps::eUserProps)->SetKeyValue<int32_t>(Symbol("Weight"), 5);
    outro->mTaskID = 9;
    // Shares its name, but not its id, with the first node. Lookups by name must therefore settle
    // on the earlier one.
    MakeNode<DlgNodeText>(dlg, "intro2", "Intro", nullptr, nullptr);
}

// A graph file written by hand: the members, no folder, one text node stored under the given type
// Symbol (or the folder and node counts given, and the node only for a count above 0).
uint64_t gStoredNodeType = 0;
// Inputs of WriteOneNodeAs. They are globals because a meta operation has a fixed signature and
// its user data is already taken by the stream. The defaults of no folder and one node must be
// restored after a change, since other callers of HandWritten count on them.
uint32_t gStoredFolders = 0;
uint32_t gStoredNodes = 1;
// Writes in the order the graph's reader expects: described members, folder count, node count,
// then for the node its type symbol followed by its body.
int32_t WriteOneNodeAs(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    TypeRegistry::DefaultSerialize(object, description, member, userData);
    // Works on copies because the stream's calls take a variable by reference and fill it when the
    // stream is reading.
    uint32_t folders = gStoredFolders, nodes = gStoredNodes;
    stream->SerializeUInt32(folders);
    stream->SerializeUInt32(nodes);
    // The count is judged as signed: 0xFFFFFFFF is -1, so the file ends after the counts with no
    // node behind them.
    if (int32_t(nodes) <= 0)
        return stream->HasError() ? eOpFailed : eOpDone;
    // The body that follows is a text node's whatever type is named here, so type and body agree
    // only when the symbol is that of DlgNodeText.
    Symbol type = Symbol::FromCrc(gStoredNodeType);
    PerformMetaOperation(&type, ::GetTypeDescription<Symbol>(), nullptr, eMetaOpSerialize, stream);
    DlgNodeText node;
    node.mDlgObjID = ID("n");
    PerformMetaOperation(&node, ::GetTypeDescription<DlgNodeText>(), nullptr, eMetaOpSerialize, stream);
    return stream->HasError() ? eOpFailed : eOpDone;
}

// Produces a file around an empty graph. The node type is passed in, while the folder and node
// counts come from the globals as they stand at the call.
std::vector<uint8_t> HandWritten(uint64_t nodeType) {
    Dlg dlg;
    gStoredNodeType = nodeType;
    return WriteObjectStreamBytes(&dlg, GetDlgDescription(), &WriteOneNodeAs);
}

// A stream of a container's count of -1 followed by a marker, read by the container's reader: the
// container reads as empty and the read goes on to the marker.
constexpr uint32_t kMarker = 0xC0DEFEED;
// Set before each read for the same reason as the writer's globals: ReadContainerThenMarker has no
// parameter left to carry the reader and its container.
MetaOperation gContainerReader = nullptr;
void* gContainer = nullptr;
bool gMarkerRead = false;

// Ignores the object it is given, so the stream holds just the count and the marker. As an
// unsigned number, -1 would be 4294967295 elements.
int32_t WriteMinusOneAndMarker(void*, TypeDescription*, MemberDescription*, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    int32_t count = -1;
    uint32_t marker = kMarker;
    stream->SerializeInt32(count);
    stream->SerializeUInt32(marker);
    return eOpDone;
}

int32_t ReadContainerThenMarker(void*, TypeDescription*, MemberDescription*, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (gContainerReader(gContainer, nullptr, nullptr, userData) == eOpFailed)
        return eOpFailed;
    uint32_t marker = 0;
    stream->SerializeUInt32(marker);
    // The marker matches only if the container's reader consumed exactly the four bytes of the
    // count. A mismatch still returns eOpDone, so the caller has to check this flag besides the
    // result of the read.
    gMarkerRead = marker == kMarker;
    return eOpDone;
}

// The line map's and the entry list's readers go through their descriptions.
template <class T>
int32_t ReadThroughDescription(void* object, TypeDescription*, MemberDescription*, void* userData) {
    // Wraps the typed call in a plain function with the signature of a meta operation, so that it
    // fits in the same table as the static MetaSerialize functions.
    return PerformMetaOperation(object, ::GetTypeDescription<T>(), nullptr, eMetaOpSerialize, userData);
}

// Counts the lines that contain the fragment; a line that holds it twice still counts once.
int32_t Count(const ConsoleCapture& console, const char* fragment) {
    int32_t count = 0;
    for (const CapturedLine& line : console.Lines())
        count += line.mText.find(fragment) != std::string::npos ? 1 : 0;
    return count;
}

// Gives the 64-bit value under which a type is named in a graph file.
uint64_t TypeSymbol(TypeDescription* type) {
    Symbol symbol;
    type->GetTypeSymbol(symbol);
    return symbol.mCrc64;
}

} // namespace

class DlgResourceTest : public LanguageTest {
protected:
    // Descriptions are built on first request, but a file names its node types by symbol alone.
    // The test kinds are asked for here so that they exist before a read has to find them.
    void SetUp() override {
        LanguageTest::SetUp();
        ::GetTypeDescription<TestHolder>();
        ::GetTypeDescription<TestElementSet>();
        ::GetTypeDescription<TestElement>();
    }
};

TEST_F(DlgResourceTest, IdsNullTextAndOrder) {
    // The null id is not zero but the symbol of a sentinel text, so comparing with zero doesn't
    // detect it. The script text below is the same number in unsigned decimal.
    EXPECT_EQ(DlgObjID().GetValue(), 0x988D0903F713877BULL);
    EXPECT_EQ(DlgObjID(), DlgObjID::kNull);
    EXPECT_EQ(DlgObjID(Symbol("_*_**_TheEnd_**_*_")), DlgObjID::kNull);
    EXPECT_STREQ(DlgObjID().ToScriptText().c_str(), "dlg_id: 10992452178116052859");
    // Ids order as unsigned numbers. Taken as signed, 0x8000000000000000 would be the smallest
    // value and this comparison would turn round.
    EXPECT_TRUE(DlgObjIDLess()(DlgObjID(Symbol::FromCrc(0x7FFFFFFFFFFFFFFFULL)),
                               DlgObjID(Symbol::FromCrc(0x8000000000000000ULL))));
    DlgObjID a, b;
    a.GenerateID();
    b.GenerateID();
    EXPECT_NE(a, b) << "generated ids differ";
    EXPECT_FALSE(a.IsNull());

    DlgStatePropKeyOwner keys;
    keys.AddKey(DlgObjID::kNullValue, 256, "vis died off");
    keys.AddKey(DlgObjID::kNullValue, 256, "other");
    EXPECT_EQ(keys.GetKey(256).mCrc64, 0x70DFB017C24A6120ULL) << "the first key of a kind stays";
    EXPECT_TRUE(keys.GetKey(1).IsEmpty());
}

TEST_F(DlgResourceTest, WriteReadWriteKeepsEverything) {
    Dlg source;
    BuildGraph(source);
    const std::vector<uint8_t> bytes = source.WriteFileBytes();
    ASSERT_FALSE(bytes.empty());

    Dlg read;
    ASSERT_TRUE(read.ReadFileBytes(bytes.data(), bytes.size(), "t.dlog"));
    // Equal bytes show that reading lost nothing that was written. They can't show a member that
    // the writer leaves out both times, which is why the values are also checked one by one below.
    EXPECT_EQ(read.WriteFileBytes(), bytes) << "write, read, write is byte-identical";
    EXPECT_EQ(read.GetID(), ID("graph"));
    EXPECT_EQ(read.mVersion, 3);
    EXPECT_EQ(read.mDefFolderID, ID("main"));
    EXPECT_STREQ(read.mResourcePath.c_str(), "path");
    EXPECT_EQ(read.mChronology, 7);
    EXPECT_TRUE(read.mFlags.Test(0x100));
    ASSERT_EQ(read.GetFolderCount(), 2);
    EXPECT_EQ(read.GetFolder(0)->mName, Symbol("Main"));
    EXPECT_EQ(read.GetFolder(1)->GetChildCount(), 0);
    // An index past the end or below zero answers null instead of failing.
    EXPECT_EQ(read.GetFolder(2), nullptr);
    EXPECT_EQ(read.GetFolder(-1), nullptr);
    ASSERT_EQ(read.GetNodeCount(), 5);
    // In the order of the MakeNode calls. The names show that each node came back as its own
    // class, not as the common base.
    const char* kinds[] = {"DlgNodeText", "DlgResourceTestHolder", "DlgNodeChore", "DlgNodeText", "DlgNodeText"};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_STREQ(read.GetNode(i)->GetTypeDescription()->GetTypeName().c_str(), kinds[i]) << i;

    DlgNode* outro = read.FindNode(ID("outro"));
    ASSERT_NE(outro, nullptr);
    EXPECT_TRUE(outro->mVisCond.mbDiesOff);
    EXPECT_STREQ(outro->mVisCond.mScriptVisCond.c_str(), "return DemoShowSecret");
    EXPECT_EQ(outro->mVisCond.mDownstreamVisCond.mNodeTypeFlags.mFlags, 0x8);
    EXPECT_EQ(outro->mVisCond.mDownstreamVisCond.mMaxNumNodeEvals, 4);
    EXPECT_EQ(outro->mTaskID, 9u);
    int32_t weight = 0;
    ASSERT_TRUE(outro->mDlgObjectProps.HasProps(DlgObjectProps::eUserProps));
    EXPECT_TRUE(outro->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)->GetKeyValue(Symbol("Weight"), weight));
    EXPECT_EQ(weight, 5);
    EXPECT_EQ(read.FindNode(ID("inner"))->mChainContextTypeID, 2);
    // NormalizeState would turn a text node's type into 3, so finding 1 here shows that reading
    // leaves the stored value alone.
    EXPECT_EQ(read.FindNode(ID("intro"))->mChainContextTypeID, 1) << "a stored type 1 stays";
    auto* hold = dynamic_cast<TestHolder*>(read.FindNode(ID("hold")));
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(hold->mElements.GetChildCount(), 2);
    // The constructor has already registered "elements"; reading has to fill that set without
    // adding a second entry to the map.
    EXPECT_EQ(hold->mChildSetMap.size(), 1u) << "a read node names its own set";
}

TEST_F(DlgResourceTest, Lookups) {
    Dlg source;
    BuildGraph(source);
    const std::vector<uint8_t> bytes = source.WriteFileBytes();
    Dlg dlg;
    // The lookups run on a graph that was read, not on the one built by hand, so they also cover
    // whatever reading sets up for them.
    ASSERT_TRUE(dlg.ReadFileBytes(bytes.data(), bytes.size(), "t.dlog"));

    EXPECT_EQ(dlg.FindNode(Symbol("Intro")), dlg.FindNode(ID("intro"))) << "the first of a name";
    EXPECT_EQ(dlg.FindNode(Symbol("Nobody")), nullptr);
    EXPECT_EQ(dlg.FindNode(DlgObjID::kNull), nullptr);
    EXPECT_EQ(dlg.FindOwningNodeID(ID("elem")), ID("hold"));
    EXPECT_EQ(dlg.FindOwningNodeID(ID("chain")), DlgObjID::kNull) << "a folder's child";
    EXPECT_EQ(dlg.FindOwningNodeID(ID("nothing")), DlgObjID::kNull);
    EXPECT_EQ(dlg.FindPrevID(ID("outro")), ID("hold"));
    EXPECT_EQ(dlg.FindPrevID(ID("nothing")), DlgObjID::kNull);
    ASSERT_NE(dlg.FindChild(ID("elem")), nullptr);
    EXPECT_EQ(dlg.FindChild(ID("elem"))->mName, Symbol("Elem"));
    EXPECT_EQ(dlg.FindChild(ID("chain"))->mLink.GetID(), ID("intro"));
    EXPECT_EQ(dlg.FindChild(Symbol("Empty"))->GetID(), ID("empty"));
    EXPECT_EQ(dlg.FindChild(Symbol("Nobody")), nullptr);
    int32_t index = -5;
    EXPECT_EQ(dlg.FindFolderByID(ID("asides"), &index), dlg.GetFolder(1));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(dlg.FindFolderByID(ID("nothing"), &index), nullptr);
    EXPECT_EQ(index, 1) << "written only on a hit";

    DlgNode* holder = nullptr;
    DlgFolder* folder = nullptr;
    // A hit is reported by the return value, and the pointers tell where the object lives. For a
    // folder's child the node stays null, so callers can't take a null node for a miss.
    EXPECT_TRUE(dlg.FindObject(ID("chain"), &holder, &folder));
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(folder, dlg.GetFolder(0));

    DlgNode* hold = dlg.FindNode(ID("hold"));
    Symbol setName(Symbol("x"));
    int32_t childIndex = 7;
    EXPECT_NE(hold->FindChild(ID("empty"), &setName, &childIndex), nullptr);
    EXPECT_EQ(setName, Symbol("elements"));
    EXPECT_EQ(childIndex, 1);
    // Here a miss resets both outputs, to an empty name and -1, whereas FindFolderByID leaves its
    // index as it was.
    EXPECT_EQ(hold->FindChild(ID("nothing"), &setName, &childIndex), nullptr);
    EXPECT_TRUE(setName.IsEmpty());
    EXPECT_EQ(childIndex, -1);
    std::vector<DlgObjID> next;
    EXPECT_EQ(hold->CollectNextIDs(next), 2) << "the empty element's chain adds nothing";
    // The children's chains come first, in child order, and the node's own next comes last.
    EXPECT_EQ(next, (std::vector<DlgObjID>{ID("inner"), ID("outro")}));

    struct Case {
        const char* mFrom;
        const char* mFirst; // null: no answer
    };
    // Outro goes back over Hold to Intro. Inner is a head below "elem", so the walk climbs to the
    // owner Hold and on to Intro; "elem" starts at that same climb. Intro's holder is a folder
    // child, which ends the walk. "chain" itself has no owning node and gives null.
    const Case cases[] = {{"intro", "intro"}, {"outro", "intro"}, {"inner", "intro"},
                          {"elem", "intro"},  {"chain", nullptr}, {"nothing", nullptr}};
    for (const Case& c : cases) {
        DlgNode* first = dlg.FindChainFirstNode(ID(c.mFrom));
        EXPECT_EQ(first, c.mFirst ? dlg.FindNode(ID(c.mFirst)) : nullptr) << c.mFrom;
    }
}

// Ids that share their low bits, their high bits, or follow one another, in numbers that make the
// id lookup grow many times; a replaced id keeps one entry, and a read graph finds them all again.
TEST_F(DlgResourceTest, ManyNodeIdsAllFound) {
    constexpr uint64_t kCount = 3000;
    using Shape = uint64_t (*)(uint64_t);
    // The first shape leaves the low 40 bits zero, the second runs from 1 to 3000 and leaves the
    // high bits zero, and the third spreads over the whole width. The multiplier is odd, so its
    // products stay distinct even after wrapping. Using i + 1 keeps zero out of the ids.
    const std::vector<Shape> shapes = {
        +[](uint64_t i) { return (i + 1) << 40; },
        +[](uint64_t i) { return i + 1; },
        +[](uint64_t i) -> uint64_t { return (i + 1) * 0x9E3779B97F4A7C15ull; },
    };
    for (size_t shape = 0; shape < shapes.size(); ++shape) {
        Dlg dlg;
        for (uint64_t i = 0; i < kCount; ++i) {
            auto* node = new DlgNodeText();
            node->mDlgObjID = DlgObjID(Symbol::FromCrc(shapes[shape](i)));
            // The name carries the index, so a lookup that returns the wrong node is noticed and
            // not just one that returns none.
            node->mName = Symbol::FromCrc(i + 1);
            dlg.AddNode(node);
        }
        // Reuses the id of index 7, giving 3001 nodes under 3000 ids. The later node must answer
        // for it, both in this graph and after the read, which meets the nodes in the same order.
        auto* again = new DlgNodeText();
        again->mDlgObjID = DlgObjID(Symbol::FromCrc(shapes[shape](7)));
        again->mName = Symbol("Again");
        dlg.AddNode(again);

        const std::vector<uint8_t> bytes = dlg.WriteFileBytes();
        Dlg read;
        ASSERT_TRUE(read.ReadFileBytes(bytes.data(), bytes.size(), "t.dlog")) << shape;
        for (const Dlg* graph : {&dlg, &read}) {
            for (uint64_t i = 0; i < kCount; ++i) {
                const DlgNode* found = graph->FindNode(DlgObjID(Symbol::FromCrc(shapes[shape](i))));
                ASSERT_NE(found, nullptr) << shape << " " << i;
                EXPECT_EQ(found->mName, i == 7 ? Symbol("Again") : Symbol::FromCrc(i + 1)) << shape << " " << i;
            }
            // kCount is the first index that was not added, so its id must be unknown in every
            // shape.
            EXPECT_EQ(graph->FindNode(DlgObjID(Symbol::FromCrc(shapes[shape](kCount)))), nullptr) << shape;
            EXPECT_EQ(graph->FindNode(DlgObjID::kNull), nullptr) << shape;
        }
        // Clearing has to empty the id lookup along with the nodes, or it would go on answering
        // with nodes that are gone.
        dlg.Clear(false);
        EXPECT_EQ(dlg.FindNode(DlgObjID(Symbol::FromCrc(shapes[shape](0)))), nullptr) << "cleared";
    }
}

TEST_F(DlgResourceTest, BrokenAndCyclicChainsAnswerNull) {
    Dlg dlg;
    // Three ways for a walk to fail: A's previous id is not in the graph, B and C point at each
    // other with no head between them, and D is a head whose holder doesn't exist. The B case
    // needs the walk to notice the loop, or it would never return.
    MakeNode<DlgNodeText>(dlg, "a", "A", "missing", nullptr);
    MakeNode<DlgNodeText>(dlg, "b", "B", "c", nullptr);
    MakeNode<DlgNodeText>(dlg, "c", "C", "b", nullptr);
    MakeNode<DlgNodeText>(dlg, "d", "D", "unheld", nullptr, true);
    ConsoleCapture console;
    for (const char* from : {"a", "b", "d"})
        EXPECT_EQ(dlg.FindChainFirstNode(ID(from)), nullptr) << from;
    // One message for each of the three walks.
    EXPECT_EQ(Count(console, "node chain ended abruptly"), 3);
}

TEST_F(DlgResourceTest, SameIdLastWinsAndSecondReadReplaces) {
    Dlg twin;
    MakeNode<DlgNodeText>(twin, "x", "First", nullptr, nullptr);
    DlgNode* last = MakeNode<DlgNodeText>(twin, "x", "Second", nullptr, nullptr);
    EXPECT_EQ(twin.FindNode(ID("x")), last);

    Dlg big;
    BuildGraph(big);
    const std::vector<uint8_t> first = big.WriteFileBytes();
    const std::vector<uint8_t> second = twin.WriteFileBytes();
    Dlg dlg;
    ASSERT_TRUE(dlg.ReadFileBytes(first.data(), first.size(), "t.dlog"));
    ASSERT_TRUE(dlg.ReadFileBytes(second.data(), second.size(), "t.dlog"));
    // Two and not seven: the second read replaces the five earlier nodes instead of adding to
    // them. Both nodes with the id "x" are kept, though only the later one is found by it.
    EXPECT_EQ(dlg.GetNodeCount(), 2);
    EXPECT_EQ(dlg.GetFolderCount(), 0);
    EXPECT_EQ(dlg.FindNode(ID("intro")), nullptr);
    EXPECT_EQ(dlg.FindChild(ID("elem")), nullptr);
    EXPECT_EQ(dlg.FindNode(ID("x"))->mName, Symbol("Second"));
}

TEST_F(DlgResourceTest, DamagedFilesLeaveTheGraphEmpty) {
    Dlg source;
    BuildGraph(source);
    const std::vector<uint8_t> bytes = source.WriteFileBytes();
    struct Case {
        const char* mWhat;
        uint64_t mType;
        bool mOk;
    };
    // Apart from the first and the unknown name, the symbols belong to real types, so the reader
    // must check that a type is a concrete node kind and not merely that it is known.
    const Case cases[] = {
        {"the text node's own type", TypeSymbol(::GetTypeDescription<DlgNodeText>()), true},
        {"unknown type", Symbol("NoSuchKind").mCrc64, false},
        {"a type that is no node", TypeSymbol(::GetTypeDescription<PropertySet>()), false},
        {"a child class", TypeSymbol(::GetTypeDescription<TestElement>()), false},
        {"the abstract node part", TypeSymbol(::GetTypeDescription<DlgNode>()), false},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> file = HandWritten(c.mType);
        ASSERT_FALSE(file.empty()) << c.mWhat;
        Dlg dlg;
        ConsoleCapture console;
        EXPECT_EQ(dlg.ReadFileBytes(file.data(), file.size(), "t.dlog"), c.mOk) << c.mWhat;
        EXPECT_EQ(dlg.GetNodeCount(), c.mOk ? 1 : 0) << c.mWhat;
        // A refused type is reported exactly once, and an accepted one not at all.
        EXPECT_EQ(Count(console, "is no dialog-graph class"), c.mOk ? 0 : 1) << c.mWhat;
    }
    // Every cut of the file fails cleanly.
    for (size_t size = 0; size < bytes.size(); size += 3) {
        // Sizes 0, 3, 6 and so on, all below the full length, so at least one byte is missing.
        // Each cut gets a new graph, so nothing carries over from the one before.
        Dlg dlg;
        ConsoleCapture console;
        EXPECT_FALSE(dlg.ReadFileBytes(bytes.data(), size, "t.dlog")) << size;
        EXPECT_EQ(dlg.GetNodeCount(), 0) << size;
    }
    Dlg other;
    BuildGraph(other);
    EXPECT_EQ(other.GetNodeCount(), 5) << "other graphs are untouched";
}

// Every container of a graph file reads a stored count of 0 or less as empty and goes on reading.
TEST_F(DlgResourceTest, CountsOfMinusOneReadAsEmpty) {
    TestElementSet children;
    DlgConditionSet conditions;
    DlgObjectPropsMap groups;
    DlgLineCollection::LineMap lines;
    DCArray<DlgNodeExchange::Entry> entries;
    struct Case {
        const char* mWhat;
        MetaOperation mReader;
        void* mContainer;
    };
    // The container is passed as a bare pointer, so each row must pair a reader with an object of
    // the type that reader expects; the compiler can't check it.
    const Case cases[] = {
        {"a node's child set", &DlgChildSet::MetaSerialize, &children},
        {"a condition set", &DlgConditionSet::MetaSerialize, &conditions},
        {"a settings group map", &DlgObjectPropsMap::MetaSerialize, &groups},
        {"an exchange's line map", &ReadThroughDescription<DlgLineCollection::LineMap>, &lines},
        {"an exchange's entry list", &ReadThroughDescription<DCArray<DlgNodeExchange::Entry>>, &entries},
    };
    // Stands in as the object that the stream functions ask for. Neither operation touches it, but
    // writing and reading must name the same type.
    int32_t scratch = 0;
    const std::vector<uint8_t> bytes =
        WriteObjectStreamBytes(&scratch, ::GetTypeDescription<int32_t>(), &WriteMinusOneAndMarker);
    ASSERT_FALSE(bytes.empty());
    for (const Case& c : cases) {
        gContainerReader = c.mReader;
        gContainer = c.mContainer;
        gMarkerRead = false;
        ConsoleCapture console;
        EXPECT_TRUE(ReadObjectStreamBytes(&scratch, ::GetTypeDescription<int32_t>(), &ReadContainerThenMarker,
                                          bytes.data(), bytes.size(), "t.dlog"))
            << c.mWhat;
        EXPECT_TRUE(gMarkerRead) << c.mWhat;
        // A count of -1 counts as ordinary input here, so it must not produce a message either.
        EXPECT_TRUE(console.Lines().empty()) << c.mWhat;
    }
    EXPECT_TRUE(children.GetChildren().empty());
    EXPECT_EQ(conditions.GetConditionCount(), 0);
    EXPECT_EQ(groups.GetGroupCount(), 0);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(entries.GetSize(), 0);

    // The graph's own folder and node counts.
    struct Stored {
        uint32_t mFolders;
        uint32_t mNodes;
        int32_t mNodesRead;
    };
    // As signed numbers, 0xFFFFFFFF is -1 and 0x80000000 the lowest value. In the first row the
    // folders read as none and the node after them is still found; in the other two no node
    // follows.
    for (const Stored& stored : {Stored{0xFFFFFFFFu, 1, 1}, Stored{0, 0xFFFFFFFFu, 0}, Stored{0x80000000u, 0, 0}}) {
        gStoredFolders = stored.mFolders;
        gStoredNodes = stored.mNodes;
        const std::vector<uint8_t> file = HandWritten(TypeSymbol(::GetTypeDescription<DlgNodeText>()));
        // Back to the defaults right after the file is made, so a later HandWritten call again
        // gets no folder and one node.
        gStoredFolders = 0;
        gStoredNodes = 1;
        Dlg dlg;
        ConsoleCapture console;
        EXPECT_TRUE(dlg.ReadFileBytes(file.data(), file.size(), "t.dlog")) << stored.mFolders << " " << stored.mNodes;
        EXPECT_EQ(dlg.GetFolderCount(), 0);
        EXPECT_EQ(dlg.GetNodeCount(), stored.mNodesRead);
        EXPECT_TRUE(console.Lines().empty());
    }
}

TEST_F(DlgResourceTest, PropertiesAndVisibilityStoredForms) {
    Dlg dlg;
    auto* node = MakeNode<DlgNodeText>(dlg, "n", "N", nullptr, nullptr);
    node->mDlgObjectProps.GetOrCreateProps(DlgObjectProps::eUserProps);
    node->mDlgObjectProps.GetOrCreateProps(DlgObjectProps::eThirdProps)->SetKeyValue<int32_t>(Symbol("K"), 3);
    // Index 3 lies past the last group: it yields null and creates nothing.
    EXPECT_EQ(node->mDlgObjectProps.GetOrCreateProps(3), nullptr);
    EXPECT_FALSE(node->mDlgObjectProps.HasProps(3));
    node->mVisCond.GetOrCreateVisRule();
    // With false the question is whether a rule exists, with true whether it also has content.
    EXPECT_TRUE(node->mVisCond.HasVisRule(false));
    EXPECT_FALSE(node->mVisCond.HasVisRule(true)) << "the new rule is empty";

    const std::vector<uint8_t> bytes = dlg.WriteFileBytes();
    // Empty parts are skipped while writing, not removed, so saving a graph leaves the one in
    // memory unchanged.
    EXPECT_TRUE(node->mDlgObjectProps.HasProps(DlgObjectProps::eUserProps)) << "kept in memory";
    EXPECT_TRUE(node->mVisCond.HasVisRule(false)) << "kept in memory";
    Dlg read;
    ASSERT_TRUE(read.ReadFileBytes(bytes.data(), bytes.size(), "t.dlog"));
    DlgNode* back = read.FindNode(ID("n"));
    EXPECT_FALSE(back->mDlgObjectProps.HasProps(DlgObjectProps::eUserProps)) << "an empty set is not written";
    EXPECT_TRUE(back->mDlgObjectProps.HasProps(DlgObjectProps::eThirdProps));
    EXPECT_FALSE(back->mVisCond.HasVisRule(false)) << "an empty rule is not written";

    // Copies are deep: each owns its sets and rule.
    auto copy = std::make_unique<DlgObjectProps>(node->mDlgObjectProps);
    EXPECT_NE(copy->GetProps(DlgObjectProps::eThirdProps), node->mDlgObjectProps.GetProps(DlgObjectProps::eThirdProps));
    int32_t value = 0;
    EXPECT_TRUE(copy->GetProps(DlgObjectProps::eThirdProps)->GetKeyValue(Symbol("K"), value));
    EXPECT_EQ(value, 3);
    DlgVisibilityConditions conditions(node->mVisCond);
    EXPECT_NE(conditions.GetVisRule(), node->mVisCond.GetVisRule());
    // A copy keeps even the empty rule, unlike the stored form, which drops it.
    EXPECT_TRUE(conditions.HasVisRule(false));
    copy.reset();
    // Read again after the copy is destroyed: if the two shared a set, it would have gone with the
    // copy.
    EXPECT_TRUE(node->mDlgObjectProps.GetProps(DlgObjectProps::eThirdProps)->GetKeyValue(Symbol("K"), value));
}

TEST_F(DlgResourceTest, NormalizeStateFollowsClassFlags) {
    DlgNodeChore chore;
    chore.NormalizeState();
    EXPECT_EQ(chore.mChainContextTypeID, 2);
    // Both links take over the node's own context type as the type they require.
    EXPECT_EQ(chore.mPrev.mRequiredCCType, 2);
    EXPECT_EQ(chore.mNext.mRequiredCCType, 2);
    DlgNodeText text;
    text.NormalizeState();
    EXPECT_EQ(text.mChainContextTypeID, 3);
    TestHolder flow;
    flow.NormalizeState();
    EXPECT_EQ(flow.mChainContextTypeID, 1);
    // The entry is null, so code that copies objects through their descriptions has to test it
    // before calling.
    EXPECT_EQ(::GetTypeDescription<DlgNodeChore>()->mpFunctions->mpCopyConstruct, nullptr) << "nodes offer no copy";
}

} // namespace dlg_resource_test
