/*
 * Builds dialog resources in code and writes them as file bytes, both for the text source parser
 * and as ready-made samples and seeds. DialogBuilder creates elements, numbers them and enters
 * their ids in the lists of their parents; the resource's registry holds the elements themselves,
 * so an element can be registered without being listed. The sample and seed functions fill a
 * resource through the builder, call LinkAll once the elements exist and then write it. The run
 * seeds pack such a file together with choices and a saved run state into one byte string. An
 * object cache has to exist while names are set and written.
 */
#include "tools/dialog_tools/DialogWriters.h"

#include "core/FileMemory.h"
#include "core/Note.h"
#include "meta/MetaStream.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/Rule.h"
#include "meta/resource/ObjectCache.h"
#include "tools/dialog_tools/DialogSourceText.h"
#include "tools/language_tools/LanguageWriters.h"

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

// Names resolve through the cache when there is one; writers without an engine get a private one.
class WriterCache {
public:
    WriterCache() {
        if (!ObjectCache::Get())
            mpCache = std::make_unique<ObjectCache>();
    }

private:
    std::unique_ptr<ObjectCache> mpCache;
};

} // namespace

// Allocates an element and registers it with the resource under the next id of its kind. Two
// numberings run side by side: next counts within one kind, while mNextUID is shared by all kinds.
// A first dialog and its first branch thus both have id 1 but consecutive UIDs. The reference
// stays usable while the resource keeps the element.
template <class T>
T& DialogBuilder::Make(int32_t& next) {
    auto* element = new T();
    element->mUID = mNextUID++;
    mResource.Register(next++, element);
    return *element;
}

// The id is copied before Make, which advances the counter: for the first dialog the list receives
// 1 and the counter moves on to 2. The other Add methods work the same way, each kind with its own
// slot of mNextID. Registering alone does not make a dialog top-level; the entry in mDialogs does.
DialogDialog& DialogBuilder::AddDialog(const std::string& name) {
    const int32_t id = mNextID[0];
    DialogDialog& dialog = Make<DialogDialog>(mNextID[0]);
    dialog.mName = name.c_str();
    mResource.mDialogs.Add(id);
    return dialog;
}

DialogBranch& DialogBuilder::AddBranch(DialogDialog& dialog, const std::string& name) {
    const int32_t id = mNextID[1];
    DialogBranch& branch = Make<DialogBranch>(mNextID[1]);
    branch.mName = name.c_str();
    dialog.mBranches.Add(id);
    return branch;
}

DialogItem& DialogBuilder::AddItem(DialogBranch& branch, DialogBranch::ItemList list, const std::string& name) {
    const int32_t id = mNextID[2];
    DialogItem& item = Make<DialogItem>(mNextID[2]);
    item.mName = name.c_str();
    branch.GetList(list).Add(id);
    return item;
}

// Draws from the same counter as AddItem, because branch items and solo items share a registry and
// their ids must not collide. Only the list that receives the id differs.
DialogItem& DialogBuilder::AddSoloItem(const std::string& name) {
    const int32_t id = mNextID[2];
    DialogItem& item = Make<DialogItem>(mNextID[2]);
    item.mName = name.c_str();
    mResource.mSoloItems.Add(id);
    return item;
}

DialogExchange& DialogBuilder::AddExchange(DialogItem& item) {
    const int32_t id = mNextID[3];
    DialogExchange& exchange = Make<DialogExchange>(mNextID[3]);
    item.mExchanges.Add(id);
    return exchange;
}

DialogLine& DialogBuilder::AddLine(DialogExchange& exchange, int32_t langID) {
    const int32_t id = mNextID[4];
    DialogLine& line = Make<DialogLine>(mNextID[4]);
    line.mLangResProxy.mLangID = langID;
    // An exchange's list can mix kinds of elements, so each entry carries its kind next to the id;
    // line ids alone would be ambiguous.
    exchange.mElems.Add(DialogExchange::ExchangeElem{id, DialogExchange::kElemLine});
    return line;
}

DialogText& DialogBuilder::AddText(const std::string& name, int32_t langID) {
    const int32_t id = mNextID[5];
    DialogText& text = Make<DialogText>(mNextID[5]);
    text.mName = name.c_str();
    text.mLangResProxy.mLangID = langID;
    mResource.mTexts.Add(id);
    return text;
}

// Gives the element a rule with one condition, that the key is true. The condition is stored under
// the same text as its own name. The rule itself is left unnamed here; FillSampleDialogResource
// names rules at its end.
void AddSampleRule(DialogBase& element, const char* key) {
    Rule* rule = element.GetRule();
    LogicGroup::LogicItem item;
    item.mName = "Game Logic";
    item.SetKeyValue(Symbol(key), true);
    rule->mConditions.mItems.emplace(String("Game Logic"), item);
}

// The entry is filled before it joins the note, and the note before it joins the collection. Its
// unique id comes from that same collection, so ids count per collection.
void AddSampleNote(NoteCollection& notes, const std::string& text) {
    auto* note = new Note();
    note->miUniqueID = notes.GetNextUniqueID(true);
    auto* entry = new Note::Entry();
    entry->mText = text.c_str();
    entry->mStamp = DateStamp();
    note->AddEntry(entry);
    notes.AddNote(note);
}

void FillSampleDialogResource(DialogResource& resource, const char* name) {
    WriterCache cache;
    resource.Clear();
    resource.SetName(String(name));
    resource.miNextDialogID = 3;
    resource.miNextBranchID = 4;
    resource.miNextItemID = 9;
    resource.miNextExchangeID = 12;
    resource.miNextLineID = 20;
    resource.miNextTextID = 3;
    resource.miNextChoreID = 7;
    resource.mProjectID = 11;
    resource.mTaskID = 5;
    resource.mResourcePath = "dialogs/sample";
    DialogBuilder build(resource);

    DialogDialog& intro = build.AddDialog("Intro");
    intro.mhBackgroundChore.SetObject(String("room_tone.chore"));
    intro.mDescriptiveName = "the opening";
    intro.mTaskID = 4;
    DialogBranch& start = build.AddBranch(intro, "start");
    start.mEnterScript = "visits = (visits or 0) + 1";
    start.mExitScript = "left = true";
    start.mPersistBGChore = true;
    AddSampleRule(start, "door open");
    DialogItem& greeting = build.AddItem(start, DialogBranch::eEnterItems, "Greeting");
    greeting.mPlaybackMode.mVal = DialogItem::EnumPlaybackMode::eSequentialRepeatFinal;
    DialogExchange& hello = build.AddExchange(greeting);
    build.AddLine(hello, 5001);
    build.AddLine(hello, 5002);
    // Put straight into the list, bypassing the builder: nothing is registered for id 9, so the
    // exchange holds its two lines and then an entry of kind 2.
    hello.mElems.Add(DialogExchange::ExchangeElem{9, 2});
    AddSampleNote(hello.mNotes, "warmer");
    DialogItem& ask = build.AddItem(start, DialogBranch::eChoices, "Item 1");
    ask.mDispTextProxy.mLangID = 5010;
    ask.mPlaybackMode.mVal = DialogItem::EnumPlaybackMode::eSequentialDieOff;
    // The branch "crate" is added only further down; LinkAll runs after both exist.
    ask.mBranchLink = "crate";
    ask.mbSpoken = false;
    ask.mbFallbackModeOn = true;
    ask.mFallbackInput = 2;
    ask.mbResetCurExchangeOnBranchReEntry = true;
    ask.mbAllowAutoActing = false;
    ask.mbCutscene = true;
    ask.mhTexture.SetObject(String("crate_icon.d3dtx"));
    ask.mUserData = Symbol("ask");
    ask.mEnterScript = "asked = true";
    ask.mExitScript = "asked = false";
    ask.mExitTrigger = 1;
    ask.MakeStyleGuides().emplace_back();
    ask.GetStyleGuides()->back().mhStyleGuide.SetObject(String("calm.style"));
    ask.GetStyleGuides()->back().mPaletteClassUID = 3;
    DialogExchange& wave = build.AddExchange(ask);
    wave.mhChore.SetObject(String("wave.chore"));
    wave.mhTexture.SetObject(String("wave_icon.d3dtx"));
    wave.mDispTextProxy.mLangID = 5011;
    wave.mBranchLink = "crate";
    wave.mEnterScript = "waving = true";
    wave.mExitScript = "waving = false";
    wave.mExitTrigger = 2;
    AddSampleRule(wave, "crate seen");
    DialogItem& leave = build.AddItem(start, DialogBranch::eExitItems, "Leave");
    leave.mPlaybackMode.mVal = DialogItem::EnumPlaybackMode::eShuffleRepeatAll;
    leave.mDependentVisBranch = "crate";
    leave.MakeStyleGuides(); // an empty list is stored as such
    build.AddLine(build.AddExchange(leave), 5003);
    DialogBranch& crate = build.AddBranch(intro, "crate");
    DialogItem& tale = build.AddItem(crate, DialogBranch::eEnterItems, "Tale");
    tale.mPlaybackMode.mVal = DialogItem::EnumPlaybackMode::eShuffleRepeatFinal;
    build.AddLine(build.AddExchange(tale), 5004);
    // A dialog without branches. It is also the second top-level dialog, with id 2, which
    // MakeDlgBytesWithOrphanDialog relies on.
    build.AddDialog("Empty");

    DialogItem& bark = build.AddSoloItem("Bark");
    bark.mPlaybackMode.mVal = DialogItem::EnumPlaybackMode::eShuffleDieOff;
    // Three exchanges of one line each, with the language ids 5020, 5021 and 5022.
    for (int32_t i = 0; i < 3; ++i)
        build.AddLine(build.AddExchange(bark), 5020 + i);
    // Gets no exchange at all, so the sample also covers an item with an empty exchange list.
    DialogItem& mutter = build.AddSoloItem("Mutter");
    mutter.mPlaybackMode.mVal = DialogItem::EnumPlaybackMode::eFirstThenShuffleRepeatRemaining;

    build.AddText("Sign", 5030).mDescriptiveName = "door sign";
    build.AddText("Plaque", 5031);
    resource.LinkAll();
    // Only elements that already have a rule are named. Lines and texts are not visited, as the
    // sample puts its rules on a branch and an exchange.
    auto nameRules = [](const auto& registry) {
        for (const auto& entry : registry) {
            if (entry.second->FindRule())
                entry.second->NameRule();
        }
    };
    nameRules(resource.GetDialogs());
    nameRules(resource.GetBranches());
    nameRules(resource.GetItems());
    nameRules(resource.GetExchanges());
}

// Writes only if the type system describes DialogResource with the dialog description; any other
// description yields empty bytes, which callers treat as failure. It makes no cache of its own, so
// the caller must keep one alive.
std::vector<uint8_t> MakeDlgBytes(DialogResource& resource) {
    RegisterLanguageToolTypes();
    if (GetTypeDescription<DialogResource>() != GetDialogResourceDescription())
        return {};
    return resource.WriteFileBytes();
}

std::vector<uint8_t> MakeSampleDlgBytes() {
    RegisterLanguageToolTypes();
    WriterCache cache;
    DialogResource sample;
    FillSampleDialogResource(sample);
    FileMemory file;
    {
        // The stream has its own scope and is closed before the bytes are taken from the file.
        MetaStream stream;
        if (!stream.OpenFile(&file, MetaStream::eModeWrite) || !stream.SetWriteMagic(kMetaMagicSymbolPlain))
            return {};
        const bool failed =
            DialogResource::Serialize(&sample, GetDialogResourceDescription(), nullptr, &stream) == eOpFailed;
        // Close is tested first so that it runs even when serializing failed.
        if (stream.Close() != 1 || failed)
            return {};
    }
    return file.GetBytes();
}

std::vector<uint8_t> MakeDlgBytesWithOrphanDialog() {
    std::vector<uint8_t> bytes = MakeSampleDlgBytes();
    // The top-level dialog list's block: size 16, count 2, ids 1 and 2. A count of 1 leaves dialog 2
    // out (the block's end still comes from its size).
    const uint8_t list[] = {16, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    // The size of 16 counts itself, the count and two ids of four bytes each. The search stops at
    // the first match, which matters because Intro's branches and the sample's texts are also
    // numbered 1 and 2. Changing the number of top-level dialogs in the sample makes the pattern
    // miss, and the result is then empty.
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(list), std::end(list));
    if (at == bytes.end())
        return {};
    // Byte 4 is the low byte of the little-endian count, so this one write turns 2 into 1 and the
    // file keeps its length.
    at[4] = 1;
    return bytes;
}

std::vector<std::vector<uint8_t>> MakeDlgSeeds() {
    // Kept for the whole function, since MakeDlgBytes needs a cache and makes none.
    WriterCache cache;
    std::vector<std::vector<uint8_t>> seeds;
    {
        DialogResource empty;
        seeds.push_back(MakeDlgBytes(empty));
    }
    {
        DialogResource sample;
        FillSampleDialogResource(sample);
        seeds.push_back(MakeDlgBytes(sample));
    }
    {
        // Shapes the orphan pass and the lookups meet: an unlisted dialog, a branch that names its
        // own dialog's branch for visibility, a line with a rule, a solo item named twice.
        DialogResource shapes;
        DialogBuilder build(shapes);
        DialogDialog& talk = build.AddDialog("Talk");
        DialogBranch& start = build.AddBranch(talk, "START");
        start.mDependentVisBranch = "start";
        DialogItem& item = build.AddItem(start, DialogBranch::eChoices, "Loop");
        item.mDependentVisBranch = "start";
        AddSampleRule(build.AddLine(build.AddExchange(item), 1), "never");
        build.AddSoloItem("Twice");
        build.AddSoloItem("twice");
        DialogDialog& hidden = build.AddDialog("Hidden");
        build.AddBranch(hidden, "start");
        // Shortens the list without touching the registry: "Hidden" has id 2 and stays registered,
        // but only "Talk" remains listed. It has to follow the last AddDialog, which would
        // otherwise append at the shortened end.
        shapes.mDialogs.mSize = 1;
        shapes.LinkAll();
        seeds.push_back(MakeDlgBytes(shapes));
    }
    return seeds;
}

// Packs the parts as a four-byte little-endian size, the dialog file, a one-byte count, the
// choices and then the run state. A file of 300 bytes starts with 44, 1, 0, 0. The count has one
// byte, so choices past the 255th are dropped. The run state has no size of its own and must
// therefore come last, reaching to the end.
std::vector<uint8_t> MakeDlgRunInput(const std::vector<uint8_t>& dlg, const std::vector<uint8_t>& choices,
                                     const std::vector<uint8_t>& runtime) {
    const size_t count = std::min<size_t>(choices.size(), 255);
    std::vector<uint8_t> input;
    input.reserve(5 + dlg.size() + count + runtime.size());
    const uint32_t size = uint32_t(dlg.size());
    for (int32_t i = 0; i < 4; ++i)
        input.push_back(uint8_t(size >> (8 * i)));
    for (uint8_t byte : dlg)
        input.push_back(byte);
    input.push_back(uint8_t(count));
    for (size_t i = 0; i < count; ++i)
        input.push_back(choices[i]);
    for (uint8_t byte : runtime)
        input.push_back(byte);
    return input;
}

namespace {

// The order of the elements matters: each dialog, branch, item, exchange and line takes the next
// UID, and MakeRunStateBytes names two of them by number. Inserting anything before "Mutter" moves
// it from 114. The indentation is for the reader only, as the parser trims it. "Aside" and the
// first exchange of "Mutter" have no lines.
constexpr const char* kRunSeedSource = "dialog Talk\n"
                                       "  branch start\n"
                                       "    enter_item Hello\n"
                                       "      exchange\n"
                                       "        line 1\n"
                                       "    choice Ask\n"
                                       "      mode sequential_die_off\n"
                                       "      link side\n"
                                       "      exchange\n"
                                       "        line 2\n"
                                       "    choice Bye\n"
                                       "      exit_trigger 2\n"
                                       "      exchange\n"
                                       "        line 3\n"
                                       "  branch side\n"
                                       "    enter_item Aside\n"
                                       "      exchange\n"
                                       "solo Mutter\n"
                                       "  mode shuffle_repeat_all\n"
                                       "  exchange\n"
                                       "  exchange\n"
                                       "    line 4\n";

// A run-state set keyed by the conversation's element UIDs (the builder numbers them from 100 in
// order: "Hello" 102, "Mutter" 114): one typed wrongly, one pointing outside its exchanges with a
// used list of the wrong type.
std::vector<uint8_t> MakeRunStateBytes() {
    PropertySet runtime;
    runtime.SetKeyValue(Symbol("102"), int32_t(7));
    PropertySet mutter;
    // "Mutter" has two exchanges, so an index of 99 lies well outside them.
    mutter.SetKeyValue(Symbol("dlg current exchange index"), int32_t(99));
    mutter.SetKeyValue(Symbol("dlg used exchange IDs"), String("not a list"));
    runtime.SetKeyValue(Symbol("114"), mutter);
    FileMemory file;
    {
        MetaStream stream;
        if (!stream.OpenFile(&file, MetaStream::eModeWrite) || !stream.SetWriteMagic(kMetaMagicSymbolPlain))
            return {};
        const bool failed = PerformMetaOperation(&runtime, GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize,
                                                 &stream) == eOpFailed;
        if (stream.Close() != 1 || failed)
            return {};
    }
    return file.GetBytes();
}

} // namespace

std::vector<std::vector<uint8_t>> MakeDlgRunSeeds() {
    WriterCache cache;
    std::vector<std::vector<uint8_t>> seeds;
    // The sample runs with three choices and an empty run state, so this input ends right after
    // the choice bytes.
    seeds.push_back(MakeDlgRunInput(MakeSampleDlgBytes(), {1, 0, 2}, {}));
    std::string error;
    seeds.push_back(
        MakeDlgRunInput(MakeDlgBytesFromSourceText(kRunSeedSource, "talk.dlg", error), {0, 0, 1}, MakeRunStateBytes()));
    return seeds;
}
