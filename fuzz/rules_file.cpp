// Rules-file fuzzer. The input is the bytes of one ".rules" stream, loaded from memory through the
// type's load operation under the name "fuzz.rules". The rules then run twice against a game-logic
// set holding int, float, bool, String and Symbol keys (and a parent set), and are written back and
// read again. MakeRulesFileSeeds lays seed inputs with the engine's own writers (rules_file_seeds
// writes them to a folder); a CTest replays them, and damaged forms of them, through this entry point.
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/GameLogic.h"
#include "meta/IntrinsicTypes.h"
#include "meta/LogicGroup.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "meta/RegisterAllTypes.h"
#include "meta/RuntimePropertySets.h"
#include "meta/Rule.h"
#include "meta/Rules.h"
#include "meta/SymbolReflection.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Turns bytes into a Rules object, executes it against a freshly filled game-logic set, and sends
// the result through a write and a second read. Each input gets its own object cache and GameLogic
// lifetime, so the set is filled again every time, while type registration happens once per
// process. The seed half builds rules over the same keys that FillGameLogic sets, so a change to
// those keys or their types changes what the seeds exercise.
std::vector<std::vector<uint8_t>> MakeRulesFileSeeds();

namespace {

void Prepare() {
    static bool sPrepared = false;
    if (sPrepared)
        return;
    sPrepared = true;
    RegisterAllTypes();
}

// The keys the seeds test and change, with one of each value type, some held by a parent.
void FillGameLogic(PropertySet& logic) {
    // Chapter and Door Open are set on the parent alone, so the child set starts without its own
    // value for either; the parent is added only if the handle resolves.
    Handle<PropertySet> defaults = GetOrCreateRuntimePropertySet(String("defaults.prop"));
    if (PropertySet* parent = defaults.Get()) {
        parent->SetKeyValue(Symbol("Chapter"), 1);
        parent->SetKeyValue(Symbol("Door Open"), false);
        logic.AddParent(defaults, false);
    }
    logic.SetKeyValue(Symbol("Has Key"), true);
    logic.SetKeyValue(Symbol("Coins"), 3);
    logic.SetKeyValue(Symbol("Ratio"), 0.5f);
    logic.SetKeyValue(Symbol("Name"), String("a name longer than the inline buffer"));
    logic.SetKeyValue(Symbol("Place"), Symbol("dock"));
}

// Nothing is compared here: the second read only has to survive, and its outcome is dropped. The
// inner block ends the writer before the file's bytes are taken.
void WriteAndReadBack(Rules& rules) {
    FileMemory file;
    {
        MetaStream writer;
        if (!writer.OpenFile(&file, MetaStream::eModeWrite))
            return;
        PerformMetaOperation(&rules, GetTypeDescription<Rules>(), nullptr, eMetaOpSerialize, &writer);
        writer.Close();
    }
    std::vector<uint8_t> bytes(size_t(file.GetSize()));
    file.Seek(0, FileInterface::kSeekStart);
    file.Read(bytes.data(), int32_t(bytes.size()));
    FileInterface_MemBuffer window;
    window.Init(bytes.data(), int32_t(bytes.size()), 0, false);
    window.SetName(String("again.rules"));
    MetaStream reader;
    if (reader.OpenFile(&window, MetaStream::eModeRead)) {
        Rules again;
        PerformMetaOperation(&again, GetTypeDescription<Rules>(), nullptr, eMetaOpSerialize, &reader);
        reader.Close();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs up to and including 1 MiB (0x100000 bytes) go through; larger ones are skipped before
    // any setup.
    if (size > 0x100000)
        return 0;
    Prepare();
    {
        // Declared first in the block, so it is destroyed last, after the rules are deleted and
        // GameLogic is shut down, and before the unreferenced handle objects are deleted below.
        ObjectCache cache;
        GameLogic::Initialize();
        if (PropertySet* logic = GameLogic::GetLogicProps()->Get())
            FillGameLogic(*logic);
        TypeDescription* type = GetTypeDescription<Rules>();
        MetaLoadRequest request;
        request.mName = "fuzz.rules";
        request.mpData = data;
        request.mDataSize = uint32_t(size);
        // No object is passed in, as the load reports the one it made through request.mpObject.
        // That stays null-checked because damaged input may yield none, and a returned object is
        // the caller's to free through its type description.
        PerformMetaOperation(nullptr, type, nullptr, eMetaOpLoad, &request);
        if (auto* rules = static_cast<Rules*>(request.mpObject)) {
            rules->Execute();
            // The second run starts from the game-logic values the first one left, which matters
            // for run-once rules and for actions that add or subtract.
            rules->Execute();
            WriteAndReadBack(*rules);
            type->Delete(rules);
        }
        GameLogic::Shutdown();
        PropertySet::ProcessPendingCallbacks();
    }
    HandleObjectInfo::DeleteUnreferenced();
    return 0;
}

// ---- Seeds -----------------------------------------------------------------------------------------

namespace {

// Finds or creates the item under the given name, so a repeated name in one group yields the same
// item. The map key and mName are separate: "leaf" or "Guybrush" as the key still leaves mName as
// "Game Logic" unless a subject is passed.
LogicGroup::LogicItem& Item(LogicGroup& group, const char* name, const char* subject = "Game Logic") {
    LogicGroup::LogicItem& item = group.mItems[String(name)];
    item.mName = subject;
    return item;
}

std::vector<uint8_t> WriteSeed(Rules& rules, uint32_t magic) {
    FileMemory file;
    MetaStream stream;
    if (!stream.OpenFile(&file, MetaStream::eModeWrite))
        return {};
    stream.SetWriteMagic(magic);
    PerformMetaOperation(&rules, GetTypeDescription<Rules>(), nullptr, eMetaOpSerialize, &stream);
    // A failed close gives an empty vector, which MakeRulesFileSeeds still adds to its list, so
    // the positions of later seeds hold.
    if (stream.Close() != 1)
        return {};
    std::vector<uint8_t> bytes(size_t(file.GetSize()));
    file.Seek(0, FileInterface::kSeekStart);
    file.Read(bytes.data(), int32_t(bytes.size()));
    return bytes;
}

void QuestRules(Rules& rules) {
    Rule* rule = rules.AddRule("OpenDoor");
    rule->mFlags.Set(Rule::eRuleRunOnce);
    // FillGameLogic sets Has Key to true and Door Open to false, so the condition matches the
    // starting state and the action changes it.
    Item(rule->mConditions, "Game Logic").SetKeyValue(Symbol("Has Key"), true);
    Item(rule->mActions, "Game Logic").SetKeyValue(Symbol("Door Open"), true);
}

// Every value type against every other, comparison, negation and action codes (known and not).
void TypedRules(Rules& rules) {
    Rule* compare = rules.AddRule("Compare");
    LogicGroup::LogicItem& test = Item(compare->mConditions, "Game Logic");
    // Types are mixed on purpose: Coins is the int 3 in the game-logic set but a bool here, and
    // below, Has Key gets an int against a bool and Place a String against a Symbol.
    test.SetKeyValue(Symbol("Coins"), true);
    test.SetKeyValue(Symbol("Ratio"), 0.25f);
    test.SetKeyValue(Symbol("Name"), String("other"));
    test.SetKeyValue(Symbol("Place"), Symbol("dock"));
    test.SetKeyValue(Symbol("Chapter"), 1);
    test.mKeyComparisonList[Symbol("Ratio")] = LogicGroup::eCompareGreater;
    test.mKeyComparisonList[Symbol("Chapter")] = 9;
    test.mKeyNegateList[Symbol("Name")] = true;
    compare->mConditions.mOperator = LogicGroup::eOperatorAny;
    LogicGroup::LogicItem& act = Item(compare->mActions, "Game Logic");
    act.SetKeyValue(Symbol("Coins"), 2);
    act.SetKeyValue(Symbol("Ratio"), 1.5f);
    act.SetKeyValue(Symbol("Has Key"), 1);
    act.SetKeyValue(Symbol("Place"), String("dock"));
    act.mKeyActionList[Symbol("Coins")] = LogicGroup::eActionAdd;
    act.mKeyActionList[Symbol("Ratio")] = LogicGroup::eActionSubtract;
    act.mKeyActionList[Symbol("Has Key")] = 5;
    LogicGroup::LogicItem& otherwise = Item(compare->mElse, "Guybrush");
    otherwise.SetKeyValue(Symbol("Coins"), 1);
    compare->mAgentCategory = "pirates";
}

// Nested groups, with and without items beside them.
void NestedRules(Rules& rules) {
    Rule* rule = rules.AddRule("Nested");
    LogicGroup* group = &rule->mConditions;
    group->mGroupOperator = LogicGroup::eOperatorAny;
    for (int depth = 0; depth < 6; ++depth) {
        // Slot 1 takes a leaf testing Chapter against the depth, and slot 0 becomes the next group
        // down. Six passes give leaves for 0 to 5 and a bottom group six levels below mConditions.
        // The resize must come before the child's address is taken, since growing the array later
        // could move it.
        group->mLogicGroups.Resize(2);
        Item(group->mLogicGroups[1], "leaf").SetKeyValue(Symbol("Chapter"), depth);
        group = &group->mLogicGroups[0];
    }
    Item(*group, "bottom").SetKeyValue(Symbol("Coins"), 3);
    Item(rule->mElse, "Game Logic").SetKeyValue(Symbol("Chapter"), 2);
    rules.AddRule("Empty");
}

} // namespace

std::vector<std::vector<uint8_t>> MakeRulesFileSeeds() {
    Prepare();
    std::vector<std::vector<uint8_t>> seeds;
    for (void (*fill)(Rules&) : {&QuestRules, &TypedRules, &NestedRules}) {
        for (uint32_t magic : {kMetaMagicSymbolB, kMetaMagicSymbolPlain}) {
            // A fresh object on each pass keeps rules from piling up across magics. Three fillers
            // by two magics give six seeds, and the combined one below makes seven.
            Rules rules;
            fill(rules);
            seeds.push_back(WriteSeed(rules, magic));
        }
    }
    Rules all;
    QuestRules(all);
    TypedRules(all);
    NestedRules(all);
    seeds.push_back(WriteSeed(all, kMetaMagicTextPlain));
    return seeds;
}
