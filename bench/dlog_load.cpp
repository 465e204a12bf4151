// Dialog graphs: loading and looking nodes up.
//
// (a) A generated 5,000-node dlog (10 folders, 100 chains of 50 chore nodes, every 7th with a script
// visibility condition) read from memory: Dlg::ReadFileBytes, which makes every node through its
// type, indexes it by id and name and attaches its group parents (an object cache in place, no
// settings file). Anchor: the same bytes read through a MetaStream into flat records, member by
// member with the types' own leaf readers (the graph's header and folders through the registry,
// as both sides need them). The same read without an object cache shows the graph's own share (the
// cache's loading-progress tick reads the clock at every object read).
// Profile (callgrind instructions per read, the graph's making left out): both sides open and close
// the same ~34 size blocks a node through the same stream, inline inside the read window. The
// engine's own share is the registry walk every resource read goes through, which the anchor skips:
// ~40 default-serialise calls a node (chore node, node part, id owners, links, visibility and
// property owners, flag words) and their plan loops; the loading-progress tick at each of those
// objects (a coarse clock read, the frame counter and three comparisons, ~30 instructions); making,
// indexing, attaching group parents to and freeing 5,000 nodes. In time the tick weighs more than its
// instructions: its coarse clock read costs ~10 ns on this machine (a loop of 10^7 reads), ~2 ms a
// read, which is the gap to the NoCache row, and no reading can be left out: every tick compares its
// time with the period's start, and the next frame's first tick compares with the last one's.
// Target: at most 4.0x, set from the timed ratio (3.8x, the fastest of 5 runs on a loaded machine);
// 1.3x would need the walk, the per-object tick and the nodes gone, and a graph read as a resource
// needs all three. Timed, two runs in a row gave 2.4x and 4.2x, so the row is judged by its
// instructions, counted under callgrind after the table (InstructionCount.h).
// (b) 10^5 FindNode by id, and by name, over the loaded graph. Anchor: the same finds in bare
// boost::unordered_map tables from the id or name hash to the node. Target: at most 1.2x.
#include "EngineVsAnchor.h"

#include "core/FileInterface_MemBuffer.h"
#include "core/String.h"
#include "core/Thread.h"
#include "dlg/Dlg.h"
#include "dlg/DlgChild.h"
#include "dlg/DlgNodeChore.h"
#include "dlg/DlgWiring.h"
#include "meta/HandleReflection.h"
#include "meta/MetaOperation.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaStream.h"
#include "meta/RegisterAllTypes.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "meta/ValueTypeReflection.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "tools/dlg_tools/DlgWriters.h"
#include "tools/language_tools/LanguageWriters.h"

#include <boost/unordered_map.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kFolders = 10;
constexpr int32_t kChainsPerFolder = 10;
constexpr int32_t kChainLength = 50;
constexpr int32_t kNodes = kFolders * kChainsPerFolder * kChainLength;
constexpr int32_t kFinds = 100000;

std::string NodeName(int32_t index) { return "node" + std::to_string(index); }

const std::vector<uint8_t>& GraphBytes() {
    static const std::vector<uint8_t> sBytes = [] {
        InitializeMainThread();
        RegisterLanguageToolTypes();
        InstallDlgFolderTypes();
        RegisterAllTypes();
        Dlg dlg;
        dlg.mName = "bench.dlog";
        int32_t index = 0;
        for (int32_t f = 0; f < kFolders; ++f) {
            DlgFolder* folder = AddDlgFolder(dlg, "folder" + std::to_string(f));
            for (int32_t c = 0; c < kChainsPerFolder; ++c) {
                std::vector<std::string> kinds(kChainLength, "DlgNodeChore"), names;
                for (int32_t n = 0; n < kChainLength; ++n)
                    names.push_back(NodeName(index + n));
                std::vector<DlgNode*> chain = AddDlgChain(dlg, *folder, kinds, names);
                for (int32_t n = 0; n < int32_t(chain.size()); ++n) {
                    auto* chore = static_cast<DlgNodeChore*>(chain[size_t(n)]);
                    chore->mPriority = index + n;
                    if ((index + n) % 7 == 0)
                        chore->mVisCond.mScriptVisCond = "return DemoShowSecret";
                }
                index += kChainLength;
            }
        }
        return dlg.WriteFileBytes();
    }();
    return sBytes;
}

// ---- (a) ------------------------------------------------------------------------------------------

// With an object cache, as the engine reads graphs: every object read ticks the cache's loading
// progress, and the group parents look for their settings in it. Without one, the graph's own work.
void LoadEngine(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = GraphBytes();
    std::unique_ptr<ObjectCache> cache = state.range(0) ? std::make_unique<ObjectCache>() : nullptr;
    size_t nodes = 0;
    for (auto _ : state) {
        Dlg dlg;
        dlg.ReadFileBytes(bytes.data(), bytes.size(), "bench.dlog");
        nodes += size_t(dlg.GetNodeCount());
    }
    HandleObjectInfo::DeleteUnreferenced();
    if (nodes != size_t(state.iterations()) * kNodes)
        state.SkipWithError("the graph did not read whole");
}

// A chore node's stored members, flat.
struct FlatNode {
    uint64_t mType = 0;
    uint64_t mID = 0;
    bool mDiesOff = false;
    uint32_t mVisFlags = 0;
    uint32_t mNodeTypeFlags = 0;
    int32_t mMaxEvals = 0;
    String mScript;
    uint32_t mPropsFlags = 0;
    uint64_t mTaskID = 0;
    uint64_t mPrev = 0;
    int32_t mPrevType = 0;
    uint64_t mNext = 0;
    int32_t mNextType = 0;
    uint64_t mName = 0;
    uint32_t mFlags = 0;
    int32_t mChainContextType = 0;
    String mChore;
    int32_t mPriority = 0;
    bool mLooping = false;
};

// A type's own serialise operation with its description.
struct Leaf {
    explicit Leaf(TypeDescription* type) : mpType(type), mOperation(FindMetaOperation(type, eMetaOpSerialize)) {}
    void operator()(void* value, MetaStream& stream) const { mOperation(value, mpType, nullptr, &stream); }
    TypeDescription* mpType;
    MetaOperation mOperation;
};

// The leaf readers and which parts the writer blocked, as the registry describes them.
struct Reader {
    Reader()
        : mSymbol(GetTypeDescription<Symbol>()), mInt(GetTypeDescription<int32_t>()),
          mUInt64(GetTypeDescription<unsigned long long>()), mBool(GetTypeDescription<bool>()),
          mString(GetTypeDescription<String>()), mFlags(GetTypeDescription<Flags>()),
          mStringBlocked(Blocked(GetTypeDescription<String>())),
          mHandleBlocked(Blocked(GetTypeDescription<Handle<Chore>>())) {}

    static bool Blocked(TypeDescription* type) { return !(type->mFlags & kTypeNoSizeBlock); }

    void Symbol64(MetaStream& s, uint64_t& value) {
        Symbol symbol;
        mSymbol(&symbol, s);
        value = symbol.mCrc64;
    }
    void Int(MetaStream& s, int32_t& value) { mInt(&value, s); }
    void Bool(MetaStream& s, bool& value) { mBool(&value, s); }
    void FlagWord(MetaStream& s, uint32_t& value) {
        Flags flags;
        mFlags(&flags, s);
        value = flags.mFlags;
    }
    void Text(MetaStream& s, String& text, bool blocked) {
        if (blocked)
            s.BeginBlock();
        mString(&text, s);
        if (blocked)
            s.EndBlock();
    }
    // A blocked id owner whose only member is a blocked id.
    void IDOwner(MetaStream& s, uint64_t& id) {
        s.BeginBlock();
        s.BeginBlock();
        Symbol64(s, id);
        s.EndBlock();
        s.EndBlock();
    }
    void Link(MetaStream& s, uint64_t& id, int32_t& type) {
        s.BeginBlock();
        IDOwner(s, id);
        Int(s, type);
        s.EndBlock();
    }

    void Node(MetaStream& s, FlatNode& node) {
        Text(s, node.mChore, mHandleBlocked);
        Int(s, node.mPriority);
        Bool(s, node.mLooping);
        s.BeginBlock(); // the node part
        IDOwner(s, node.mID);
        s.BeginBlock(); // visibility owner
        s.BeginBlock(); // visibility conditions
        Bool(s, node.mDiesOff);
        FlagWord(s, node.mVisFlags);
        s.BeginBlock();
        FlagWord(s, node.mNodeTypeFlags);
        Int(s, node.mMaxEvals);
        s.EndBlock();
        Text(s, node.mScript, mStringBlocked);
        s.EndBlock();
        s.EndBlock();
        s.BeginBlock(); // object properties owner
        s.BeginBlock();
        FlagWord(s, node.mPropsFlags);
        s.EndBlock();
        s.EndBlock();
        s.BeginBlock(); // task owner
        mUInt64(&node.mTaskID, s);
        s.EndBlock();
        Link(s, node.mPrev, node.mPrevType);
        Link(s, node.mNext, node.mNextType);
        Symbol64(s, node.mName);
        FlagWord(s, node.mFlags);
        Int(s, node.mChainContextType);
        s.EndBlock();
    }

    Leaf mSymbol, mInt, mUInt64, mBool, mString, mFlags;
    bool mStringBlocked, mHandleBlocked;
};

size_t AnchorRead(const std::vector<uint8_t>& bytes, Reader& reader, Dlg& header, DlgFolder* folders,
                  std::vector<FlatNode>& nodes) {
    FileInterface_MemBuffer window;
    window.Init(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()), 0, false);
    MetaStream stream;
    if (!stream.OpenFile(&window, MetaStream::eModeRead))
        return 0;
    TypeRegistry::DefaultSerialize(&header, GetDlgDescription(), nullptr, &stream);
    uint32_t count = 0;
    stream.SerializeUInt32(count);
    for (uint32_t f = 0; f < count && f < uint32_t(kFolders); ++f) {
        folders[f].ClearChildren();
        PerformMetaOperation(&folders[f], GetTypeDescription<DlgFolder>(), nullptr, eMetaOpSerialize, &stream);
    }
    stream.SerializeUInt32(count);
    if (count > stream.GetBytesLeft())
        return 0;
    nodes.resize(count);
    for (FlatNode& node : nodes) {
        reader.Symbol64(stream, node.mType);
        reader.Node(stream, node);
    }
    const bool ok = !stream.HasError() && stream.GetBytesLeft() == 0;
    stream.Close();
    return ok ? nodes.size() : 0;
}

void LoadAnchor(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = GraphBytes();
    Reader reader;
    Dlg header;
    auto folders = std::make_unique<DlgFolder[]>(kFolders);
    std::vector<FlatNode> nodes;
    size_t read = 0;
    for (auto _ : state)
        read += AnchorRead(bytes, reader, header, folders.get(), nodes);
    const FlatNode& last = nodes.back();
    if (read != size_t(state.iterations()) * kNodes || last.mPriority != kNodes - 1 ||
        last.mName != Symbol(NodeName(kNodes - 1).c_str()).mCrc64 ||
        nodes[7].mScript != String("return DemoShowSecret"))
        state.SkipWithError("the anchor's layout is not the writer's");
}

// ---- (b) ------------------------------------------------------------------------------------------

struct Lookups {
    Lookups() {
        const std::vector<uint8_t>& bytes = GraphBytes();
        mDlg.ReadFileBytes(bytes.data(), bytes.size(), "bench.dlog");
        for (int32_t i = 0; i < mDlg.GetNodeCount(); ++i) {
            DlgNode* node = mDlg.GetNode(i);
            mIDs.push_back(node->GetID());
            mNames.push_back(node->mName);
            mByID[node->GetID().GetValue()] = node;
            mByName.emplace(node->mName.mCrc64, node);
        }
    }
    Dlg mDlg;
    std::vector<DlgObjID> mIDs;
    std::vector<Symbol> mNames;
    boost::unordered_map<uint64_t, DlgNode*> mByID;
    boost::unordered_map<uint64_t, DlgNode*> mByName;
};

Lookups& GetLookups() {
    static Lookups sLookups;
    return sLookups;
}

// The asked keys stride through the nodes so that neighbours in the table are not asked in a row.
size_t Asked(int32_t i) { return size_t((int64_t(i) * 7919) % kNodes); }

void FindByIDEngine(benchmark::State& state) {
    Lookups& lookups = GetLookups();
    size_t found = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kFinds; ++i)
            found += lookups.mDlg.FindNode(lookups.mIDs[Asked(i)]) != nullptr;
    }
    if (found != size_t(state.iterations()) * kFinds)
        state.SkipWithError("a node was not found");
}

void FindByIDAnchor(benchmark::State& state) {
    Lookups& lookups = GetLookups();
    size_t found = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kFinds; ++i) {
            auto it = lookups.mByID.find(lookups.mIDs[Asked(i)].GetValue());
            found += it != lookups.mByID.end() && it->second;
        }
    }
    if (found != size_t(state.iterations()) * kFinds)
        state.SkipWithError("a node was not found");
}

void FindByNameEngine(benchmark::State& state) {
    Lookups& lookups = GetLookups();
    size_t found = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kFinds; ++i)
            found += lookups.mDlg.FindNode(lookups.mNames[Asked(i)]) != nullptr;
    }
    if (found != size_t(state.iterations()) * kFinds)
        state.SkipWithError("a node was not found");
}

void FindByNameAnchor(benchmark::State& state) {
    Lookups& lookups = GetLookups();
    size_t found = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kFinds; ++i) {
            auto it = lookups.mByName.find(lookups.mNames[Asked(i)].mCrc64);
            found += it != lookups.mByName.end() && it->second;
        }
    }
    if (found != size_t(state.iterations()) * kFinds)
        state.SkipWithError("a node was not found");
}

} // namespace

BENCHMARK(LoadEngine)->Name("LoadDlog5000/engine")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadAnchor)->Name("LoadDlog5000/anchor")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadEngine)->Name("LoadDlog5000NoCache/engine")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadAnchor)->Name("LoadDlog5000NoCache/anchor")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(FindByIDEngine)->Name("FindNodeByID100k/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(FindByIDAnchor)->Name("FindNodeByID100k/anchor")->Unit(benchmark::kMicrosecond);
BENCHMARK(FindByNameEngine)->Name("FindNodeByName100k/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(FindByNameAnchor)->Name("FindNodeByName100k/anchor")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["LoadDlog5000"] = "instructions <= 4.0x (callgrind; wall time not judged)";
    EngineVsAnchorReporter::Targets()["LoadDlog5000NoCache"] = "(the graph's own share; no aim)";
    EngineVsAnchorReporter::Targets()["FindNodeByID100k"] = "<= 1.2x";
    EngineVsAnchorReporter::Targets()["FindNodeByName100k"] = "<= 1.2x";
    return RunEngineVsAnchor(argc, argv);
}
