// Older dialog files: loading.
//
// A generated ".dlg" of 80,000 elements (4,000 dialogs, each with one branch of three choice items,
// two exchanges per item, lines 2 + 1 per item; every tenth item with a rule) read from memory by
// DialogResource::ReadFileBytes: registries by id, the orphan pass, parent linking and rule naming,
// under an object cache as the engine reads it. Anchor: the same bodies read by the same MetaStream
// (the resource's members, the six counts, the id blocks, then every body through its type's
// serialise operation) into the same work in plain code: a registry by id per element kind (a hash
// map owning its elements), the orphan pass kind by kind (the ids each parent lists, sorted and
// searched), the parent links by id down from the dialogs and solo items, the rule naming and the
// registries' teardown. Before timing its registries, parent links and rule names are compared
// with the engine's (abort on mismatch). Target: at most 1.3x (measured 0.99-1.01x; the anchor
// once kept bare elements in a plain list and skipped the registries, links, orphans and names).
// Scaling: the engine's load of a 10,000-element file eight times against one load of the 80,000
// file, the same element count per iteration. Target: per element within 1.2x.
// Timed on the loaded machine the scaling row swings (1.47x in one table, 0.86x in another run), so
// it is judged by the instructions of the reads and the resources' teardowns, counted under callgrind
// after the table (InstructionCount.h): a load linear in its elements makes them equal.
#include "EngineVsAnchor.h"

#include "core/FileInterface_MemBuffer.h"
#include "core/Thread.h"
#include "dialog/DialogResource.h"
#include "dialog/DialogWiring.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/RegisterAllTypes.h"
#include "meta/Rule.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "tools/dialog_tools/DialogWriters.h"
#include "tools/language_tools/LanguageWriters.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace {

constexpr int32_t kElementsPerDialog = 20; // dialog, branch, 3 items, 6 exchanges, 9 lines
constexpr int32_t kLargeDialogs = 4000;
constexpr int32_t kSmallDialogs = 500;
constexpr int32_t kSmallLoadsPerIteration = kLargeDialogs / kSmallDialogs;

std::vector<uint8_t> MakeFile(int32_t dialogs) {
    DialogResource resource;
    resource.SetName(String("bench.dlg"));
    DialogBuilder build(resource);
    int32_t lang = 1;
    for (int32_t d = 0; d < dialogs; ++d) {
        DialogDialog& dialog = build.AddDialog("dialog" + std::to_string(d));
        DialogBranch& branch = build.AddBranch(dialog, "start");
        for (int32_t i = 0; i < 3; ++i) {
            DialogItem& item = build.AddItem(branch, DialogBranch::eChoices, "item" + std::to_string(i));
            item.mDispTextProxy.mLangID = lang++;
            if ((d * 3 + i) % 10 == 0)
                AddSampleRule(item, "seen");
            for (int32_t e = 0; e < 2; ++e) {
                DialogExchange& exchange = build.AddExchange(item);
                for (int32_t l = 0; l < (e == 0 ? 2 : 1); ++l)
                    build.AddLine(exchange, lang++);
            }
        }
    }
    resource.LinkAll();
    for (const auto& entry : resource.GetItems()) {
        if (entry.second->FindRule())
            entry.second->NameRule();
    }
    return MakeDlgBytes(resource);
}

void Prepare() {
    static const bool sbReady = [] {
        InitializeMainThread();
        RegisterLanguageToolTypes();
        InstallDialogFolderTypes();
        RegisterAllTypes();
        return true;
    }();
    (void)sbReady;
}

const std::vector<uint8_t>& FileBytes(int32_t dialogs) {
    Prepare();
    static std::unique_ptr<ObjectCache> sCache = std::make_unique<ObjectCache>();
    static const std::vector<uint8_t> sLarge = MakeFile(kLargeDialogs);
    static const std::vector<uint8_t> sSmall = MakeFile(kSmallDialogs);
    return dialogs == kLargeDialogs ? sLarge : sSmall;
}

size_t CountElements(const DialogResource& resource) {
    return resource.GetDialogs().size() + resource.GetBranches().size() + resource.GetItems().size() +
           resource.GetExchanges().size() + resource.GetLines().size() + resource.GetTexts().size();
}

void LoadEngine(benchmark::State& state, int32_t dialogs) {
    const int32_t loads = dialogs == kLargeDialogs ? 1 : kSmallLoadsPerIteration;
    const std::vector<uint8_t>& bytes = FileBytes(dialogs);
    size_t elements = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < loads; ++i) {
            DialogResource resource;
            resource.ReadFileBytes(bytes.data(), bytes.size(), "bench.dlg");
            elements += CountElements(resource);
        }
    }
    HandleObjectInfo::DeleteUnreferenced();
    if (elements != size_t(state.iterations()) * size_t(kLargeDialogs * kElementsPerDialog))
        state.SkipWithError("the file did not read whole");
}

// The anchor's resource: a registry by id per element kind, each a hash map owning its elements.
template <class T>
using Registry = std::unordered_map<int32_t, std::unique_ptr<T>>;

struct AnchorResource {
    DialogResource header;
    Registry<DialogDialog> dialogs;
    Registry<DialogBranch> branches;
    Registry<DialogItem> items;
    Registry<DialogExchange> exchanges;
    Registry<DialogLine> lines;
    Registry<DialogText> texts;

    size_t Size() const {
        return dialogs.size() + branches.size() + items.size() + exchanges.size() + lines.size() + texts.size();
    }
};

template <class T>
T* FindIn(const Registry<T>& registry, int32_t id) {
    auto found = registry.find(id);
    return found == registry.end() ? nullptr : found->second.get();
}

// Drops every element whose id no parent lists (reached: the ids the kind above lists).
template <class T>
void DropUnreached(Registry<T>& registry, std::vector<int32_t>& reached) {
    std::sort(reached.begin(), reached.end());
    for (auto it = registry.begin(); it != registry.end();) {
        if (std::binary_search(reached.begin(), reached.end(), it->first))
            ++it;
        else
            it = registry.erase(it);
    }
    reached.clear();
}

template <class T>
void NameRules(Registry<T>& registry, const String& fileName) {
    for (auto& entry : registry) {
        Rule* rule = entry.second->FindRule();
        if (!rule)
            continue;
        if (rule->IsEmpty()) {
            rule->mName = String();
            continue;
        }
        String name = fileName;
        name += ":";
        name += entry.second->GetDisplayName(true);
        rule->mName = name;
    }
}

// The bodies into registries by id, then the orphan pass, the parent links and the rule names.
size_t AnchorRead(const std::vector<uint8_t>& bytes, AnchorResource& out) {
    FileInterface_MemBuffer window;
    window.Init(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()), 0, false);
    MetaStream stream;
    if (!stream.OpenFile(&window, MetaStream::eModeRead))
        return 0;
    TypeRegistry::DefaultSerialize(&out.header, GetDialogResourceDescription(), nullptr, &stream);
    uint32_t counts[6] = {};
    for (uint32_t& count : counts)
        stream.SerializeUInt32(count);
    std::vector<int32_t> ids;
    auto block = [&](auto& registry, uint32_t count) {
        using Element = typename std::decay_t<decltype(registry)>::mapped_type::element_type;
        ids.resize(count);
        for (int32_t& id : ids)
            stream.SerializeInt32(id);
        registry.reserve(count);
        for (int32_t id : ids) {
            auto element = std::make_unique<Element>();
            PerformMetaOperation(element->GetConcreteObject(), element->GetTypeDescription(), nullptr, eMetaOpSerialize,
                                 &stream);
            registry.insert_or_assign(id, std::move(element));
        }
    };
    block(out.dialogs, counts[0]);
    block(out.branches, counts[1]);
    block(out.items, counts[2]);
    block(out.exchanges, counts[3]);
    block(out.lines, counts[4]);
    block(out.texts, counts[5]);
    const bool ok = !stream.HasError() && stream.GetBytesLeft() == 0;
    stream.Close();
    if (!ok)
        return 0;

    // Orphans, kind by kind from the top (a dropped parent orphans its children in turn).
    std::vector<int32_t> reached;
    auto reach = [&](const DArray<int32_t>& list) {
        for (int32_t i = 0; i < list.GetSize(); ++i)
            reached.push_back(list[i]);
    };
    reach(out.header.mDialogs);
    DropUnreached(out.dialogs, reached);
    for (auto& entry : out.dialogs)
        reach(entry.second->mBranches);
    DropUnreached(out.branches, reached);
    reach(out.header.mSoloItems);
    for (auto& entry : out.branches) {
        reach(entry.second->GetList(DialogBranch::eChoices));
        reach(entry.second->GetList(DialogBranch::eEnterItems));
        reach(entry.second->GetList(DialogBranch::eExitItems));
    }
    DropUnreached(out.items, reached);
    for (auto& entry : out.items)
        reach(entry.second->mExchanges);
    DropUnreached(out.exchanges, reached);
    for (auto& entry : out.exchanges) {
        for (int32_t i = 0; i < entry.second->mElems.GetSize(); ++i) {
            if (entry.second->mElems[i].mType == DialogExchange::kElemLine)
                reached.push_back(entry.second->mElems[i].mID);
        }
    }
    DropUnreached(out.lines, reached);
    reach(out.header.mTexts);
    DropUnreached(out.texts, reached);

    // Parent links: every child gets its parent's uid, down from the dialogs and the solo items.
    auto linkItem = [&](DialogItem& item) {
        for (int32_t i = 0; i < item.mExchanges.GetSize(); ++i) {
            DialogExchange* exchange = FindIn(out.exchanges, item.mExchanges[i]);
            if (!exchange)
                continue;
            exchange->SetParentUID(item.mUID);
            for (int32_t e = 0; e < exchange->mElems.GetSize(); ++e) {
                if (exchange->mElems[e].mType != DialogExchange::kElemLine)
                    continue;
                if (DialogLine* line = FindIn(out.lines, exchange->mElems[e].mID))
                    line->SetParentUID(exchange->mUID);
            }
        }
    };
    for (int32_t d = 0; d < out.header.mDialogs.GetSize(); ++d) {
        DialogDialog* dialog = FindIn(out.dialogs, out.header.mDialogs[d]);
        if (!dialog)
            continue;
        for (int32_t b = 0; b < dialog->mBranches.GetSize(); ++b) {
            DialogBranch* branch = FindIn(out.branches, dialog->mBranches[b]);
            if (!branch)
                continue;
            branch->SetParentUID(dialog->mUID);
            for (auto list : {DialogBranch::eChoices, DialogBranch::eEnterItems, DialogBranch::eExitItems}) {
                const DArray<int32_t>& itemIds = branch->GetList(list);
                for (int32_t i = 0; i < itemIds.GetSize(); ++i) {
                    if (DialogItem* item = FindIn(out.items, itemIds[i])) {
                        item->SetParentUID(branch->mUID);
                        linkItem(*item);
                    }
                }
            }
        }
    }
    for (int32_t i = 0; i < out.header.mSoloItems.GetSize(); ++i) {
        if (DialogItem* item = FindIn(out.items, out.header.mSoloItems[i]))
            linkItem(*item);
    }

    const String fileName("bench.dlg");
    NameRules(out.dialogs, fileName);
    NameRules(out.branches, fileName);
    NameRules(out.items, fileName);
    NameRules(out.exchanges, fileName);
    NameRules(out.lines, fileName);
    NameRules(out.texts, fileName);
    return out.Size();
}

// Before timing: the anchor's registries, parent links and rule names are the engine's.
template <class T, class R>
bool SameKind(const Registry<T>& anchor, const R& engine) {
    if (anchor.size() != engine.size())
        return false;
    for (const auto& entry : engine) {
        const T* mine = FindIn(anchor, entry.first);
        if (!mine || mine->mUID != entry.second->mUID || mine->GetParentUID() != entry.second->GetParentUID())
            return false;
        const Rule* ra = mine->FindRule();
        const Rule* re = entry.second->FindRule();
        if (bool(ra) != bool(re) || (ra && ra->mName != re->mName))
            return false;
    }
    return true;
}

void CheckAnchorMatchesEngine(const std::vector<uint8_t>& bytes) {
    static const bool sbChecked = [&] {
        DialogResource engine;
        AnchorResource anchor;
        const bool ok = engine.ReadFileBytes(bytes.data(), bytes.size(), "bench.dlg") &&
                        AnchorRead(bytes, anchor) == CountElements(engine) &&
                        SameKind(anchor.dialogs, engine.GetDialogs()) &&
                        SameKind(anchor.branches, engine.GetBranches()) && SameKind(anchor.items, engine.GetItems()) &&
                        SameKind(anchor.exchanges, engine.GetExchanges()) &&
                        SameKind(anchor.lines, engine.GetLines()) && SameKind(anchor.texts, engine.GetTexts());
        if (!ok) {
            std::fprintf(stderr, "dlg_load: the anchor's registries differ from the engine's\n");
            std::abort();
        }
        return true;
    }();
    (void)sbChecked;
}

void LoadEngineLarge(benchmark::State& state) { LoadEngine(state, kLargeDialogs); }
void LoadEngineSmall(benchmark::State& state) { LoadEngine(state, kSmallDialogs); }

void LoadAnchor(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = FileBytes(kLargeDialogs);
    CheckAnchorMatchesEngine(bytes);
    size_t read = 0;
    for (auto _ : state) {
        AnchorResource resource;
        read += AnchorRead(bytes, resource);
    }
    HandleObjectInfo::DeleteUnreferenced();
    if (read != size_t(state.iterations()) * size_t(kLargeDialogs * kElementsPerDialog))
        state.SkipWithError("the anchor's layout is not the writer's");
}

} // namespace

BENCHMARK(LoadEngineLarge)->Name("LoadDlg80000/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadAnchor)->Name("LoadDlg80000/anchor")->Unit(benchmark::kMillisecond);
// Per element: the large file once against the small one eight times (the same element count).
BENCHMARK(LoadEngineLarge)->Name("LoadDlgPerElement80000vs10000/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadEngineSmall)->Name("LoadDlgPerElement80000vs10000/anchor")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["LoadDlg80000"] = "<= 1.3x";
    EngineVsAnchorReporter::Targets()["LoadDlgPerElement80000vs10000"] =
        "instructions <= 1.2x (callgrind; wall time not judged)";
    return RunEngineVsAnchor(argc, argv);
}
