// The spoken and acting nodes of the dialog graph over their least running forms: line collections,
// exchanges (authored and generated chores, the chore-starting id, collections, the stored form),
// text nodes, chore nodes (fades, looping, crossfades, pause and cleanup) and idle nodes.
#include "language/LinePlaybackFixture.h"

#include "chore/ChoreFixtures.h"
#include "chore/IdleManager.h"
#include "core/Callbacks/FunctionImpl.h"
#include "dlg/DlgLine.h"
#include "dlg/DlgNodeChore.h"
#include "dlg/DlgNodeExchange.h"
#include "meta/MetaStream.h"
#include "meta/ObjectStreamBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dlg_nodes_test {

namespace {

// The subtitle callbacks are plain functions with no fixture to write to, so they share this list.
// It outlives a single test, which is why SetUp clears it.
std::vector<std::string>& Events() {
    static std::vector<std::string> sEvents;
    return sEvents;
}
// The number in each event is the subtitle's id, not the id of the language record or of the
// dialog line.
void OnCreate(int32_t id) { Events().push_back("create " + std::to_string(id)); }
void OnBegin(int32_t id) { Events().push_back("begin " + std::to_string(id)); }
void OnEnd(int32_t id) { Events().push_back("end " + std::to_string(id)); }

// The line collection written by hand: its next id, then the entries as given (keys may repeat).
std::vector<uint8_t> WriteLines(int32_t nextID, int32_t count, const std::vector<std::pair<int32_t, DlgLine>>& lines) {
    // Two blocks are written: the first holds the next id alone, the second the count and the
    // entries. The count is written as given and not taken from `lines`, so a test can store 0 or
    // -3 with no entries behind it.
    return WriteChoreStream([&](MetaStream& stream) {
        stream.BeginBlock();
        stream.SerializeInt32(nextID);
        stream.EndBlock();
        stream.BeginBlock();
        stream.SerializeInt32(count);
        // Each pair is copied because `lines` is const, while the serialize operation takes a
        // pointer it could also read into.
        for (auto [key, line] : lines) {
            stream.SerializeInt32(key);
            PerformMetaOperation(&line, GetTypeDescription<DlgLine>(), nullptr, eMetaOpSerialize, &stream);
        }
        stream.EndBlock();
    });
}

// Reading goes through the collection's own serialize operation, so the hand-written bytes meet
// the same code as a stored collection does.
bool ReadLines(const std::vector<uint8_t>& bytes, DlgLineCollection& lines) {
    TypeDescription* type = GetTypeDescription<DlgLineCollection>();
    return ReadObjectStreamBytes(&lines, type, FindMetaOperation(type, eMetaOpSerialize), bytes.data(), bytes.size(),
                                 "x.lines");
}

// The proxy id selects the language record. The unique id is set apart from it and may differ from
// the key the line is stored under.
DlgLine Line(int32_t id, uint32_t proxy) {
    DlgLine line(proxy);
    line.miUniqueID = id;
    return line;
}

} // namespace

// Each test starts with three language records, a running dialog manager and an empty dialog
// "nodes.dlog", to which it adds the nodes it needs.
class DlgNodesTest : public LinePlaybackTest {
protected:
    void SetUp() override {
        LinePlaybackTest::SetUp();
        Events().clear();
        // All three records name the same voice file, so the silent flag on record 3, and not a
        // missing voice, is what keeps that line from sounding.
        LineRecordSpec first = EnglishLine(1, "Hero", "First line");
        first.mVoice = "voice.wav";
        LineRecordSpec second = EnglishLine(2, "Hero", "Second line");
        second.mVoice = "voice.wav";
        LineRecordSpec silent = EnglishLine(3, "Hero", "Silent line", 0, LanguageRes::kFlagIsSilent);
        silent.mVoice = "voice.wav";
        AddDatabase(1, 0, {first, second, silent});
        mpManager = StartDlgManager();
        ASSERT_NE(mpManager, nullptr);
        mpDlg = AddDlg("nodes.dlog");
    }
    // The node instances are released first, while the manager and the dialog of the base fixture
    // are still up. The subtitle callbacks, the sequences and the agent remap are static, so they
    // are emptied here or they would reach the next test.
    void TearDown() override {
        mInstances.clear();
        Subtitle::ClearCallbackLists();
        Subtitle::ClearSequences();
        DlgNodeExchange::ClearChoreAgentRemap();
        LinePlaybackTest::TearDown();
    }

    // A context of the given id and mode in the test's dialog.
    Ptr<DlgContext> Context(int32_t id, int32_t mode = DlgContext::eModeExecute) {
        // The context draws its id from this generator, so presetting the next id fixes the
        // result: Context(7) tags its controllers with 7, and Context(14) has the symbol
        // "DlgContext14".
        UID::Generator generator;
        generator.miNextUniqueID = id;
        return Ptr<DlgContext>(new DlgContext(Handle<Dlg>("nodes.dlog"), mode, &generator));
    }
    // The fixture keeps a counted reference, so the raw pointer returned stays valid until
    // TearDown clears the list.
    DlgNodeInstance* Instance(DlgNode* node, const Ptr<DlgContext>& context) {
        mInstances.push_back(node->CreateInstance(context, Handle<Dlg>()));
        return mInstances.back().Get();
    }
    // The id and the name come from the same string, so a test can look the node up by either.
    // Fields such as the chore or the priority are set by the caller after the node has joined the
    // dialog.
    template <class T>
    T* AddNode(const char* id) {
        auto* node = new T();
        node->mDlgObjID = DlgObjID(Symbol(id));
        node->mName = Symbol(id);
        mpDlg->AddNode(node);
        return node;
    }

    DlgManager* mpManager = nullptr;
    Dlg* mpDlg = nullptr;
    // Holds the instances alive for the length of a test; callers work with raw pointers into it.
    std::vector<Ptr<DlgNodeInstance>> mInstances;
};

// ---- Lines ----------------------------------------------------------------------------------------

TEST_F(DlgNodesTest, LineCollections) {
    DlgLineCollection lines;
    EXPECT_EQ(lines.GetLine(1), nullptr);
    // The hand-written layout reads as the writer's own would.
    ASSERT_TRUE(ReadLines(WriteLines(2, 1, {{1, Line(1, 100)}}), lines));
    ASSERT_NE(lines.GetLine(1), nullptr);
    EXPECT_EQ(lines.GetLine(1)->mLangResProxy.mID, 100u);
    // The 2 comes from the stream's first block; it is not worked out from the keys that were
    // read.
    EXPECT_EQ(lines.miNextUniqueID, 2);
    TypeDescription* type = GetTypeDescription<DlgLineCollection>();
    const std::vector<uint8_t> written =
        WriteObjectStreamBytes(&lines, type, FindMetaOperation(type, eMetaOpSerialize));
    DlgLineCollection back;
    ASSERT_TRUE(ReadLines(written, back));
    EXPECT_EQ(back.GetLine(1)->mLangResProxy.mID, 100u);

    DlgLineCollection repeated;
    // Key 1 is stored twice, with proxy 100 and then 200. The count of 2 is read in full, but the
    // map keeps one entry, which carries the second line's proxy 200 and unique id 12.
    ASSERT_TRUE(ReadLines(WriteLines(3, 2, {{1, Line(11, 100)}, {1, Line(12, 200)}}), repeated));
    ASSERT_EQ(repeated.mLines.size(), 1u);
    EXPECT_EQ(repeated.GetLine(1)->mLangResProxy.mID, 200u) << "the line read last wins";
    EXPECT_EQ(repeated.GetLine(1)->miUniqueID, 12);
    EXPECT_EQ(repeated.GetLine(2), nullptr);

    // A zero or negative count reads as an empty collection and is no error. The next id 5 is
    // still taken over, as it sits in the block before the count.
    for (int32_t count : {0, -3}) {
        DlgLineCollection none;
        EXPECT_TRUE(ReadLines(WriteLines(5, count, {}), none)) << count;
        EXPECT_TRUE(none.mLines.empty());
        EXPECT_EQ(none.miNextUniqueID, 5);
    }
    // Clear also sets the id counter back to 1, so ids given before it can be given again.
    repeated.Clear();
    EXPECT_TRUE(repeated.mLines.empty());
    EXPECT_EQ(repeated.miNextUniqueID, 1);

    DlgLine nothing = Line(4, 0);
    EXPECT_STREQ(nothing.mLangResProxy.GetText(true).c_str(), "") << "a line of id 0 names no record";
}

// ---- Exchanges ------------------------------------------------------------------------------------

TEST_F(DlgNodesTest, ExchangeCollectionsAndEntries) {
    DlgNodeExchange exchange;
    // The lookup finds nothing and returns null, yet it changes the node: the empty collection now
    // exists and the flag is set.
    EXPECT_EQ(exchange.GetLine(1), nullptr);
    EXPECT_TRUE(exchange.HasLines());
    EXPECT_TRUE(exchange.mFlags.Test(DlgNode::kFlagHasLines)) << "GetLine makes the collection";
    // Writing changes the node as well: the empty collection is dropped and its flag cleared
    // before the bytes are made.
    const std::vector<uint8_t> bytes = exchange.WriteFileBytes();
    EXPECT_FALSE(exchange.HasLines()) << "an empty collection is never written";
    EXPECT_FALSE(exchange.mFlags.Test(DlgNode::kFlagHasLines));

    // Two lines and one note make three entries. GetEntryIDs returns the number for the asked
    // kind, so the second call gives 1 although `ids` already held line ids.
    FillExchange(exchange, {1, 2}, {"a note"});
    DCArray<int32_t> ids;
    EXPECT_EQ(exchange.GetEntryIDs(DlgNodeExchange::Entry::eLine, ids), 2);
    EXPECT_EQ(exchange.GetEntryIDs(DlgNodeExchange::Entry::eNote, ids), 1);
    Set<LanguageResProxy*> proxies;
    EXPECT_EQ(exchange.CollectLanguageResProxies(proxies), 2);

    // A copy takes the three entries but neither collection, so its entries point at lines and
    // notes it does not have.
    DlgNodeExchange copy(exchange);
    EXPECT_FALSE(copy.HasLines());
    EXPECT_FALSE(copy.HasNotes());
    EXPECT_EQ(copy.mEntries.GetSize(), 3);

    // The argument decides whether the collection object goes too: false empties it and keeps it.
    // Either way the entries of that kind leave the exchange, so three entries become the single
    // note.
    exchange.ClearLines(false);
    EXPECT_TRUE(exchange.HasLines()) << "kept, emptied";
    EXPECT_EQ(exchange.GetEntryIDs(DlgNodeExchange::Entry::eLine, ids = DCArray<int32_t>()), 0);
    EXPECT_EQ(exchange.mEntries.GetSize(), 1);
    exchange.ClearNotes(true);
    EXPECT_FALSE(exchange.HasNotes());
    EXPECT_EQ(exchange.mEntries.GetSize(), 0);
    copy.RemoveUnresolvedEntries();
    EXPECT_EQ(copy.mEntries.GetSize(), 0) << "no collections: every line and note entry goes";
}

TEST_F(DlgNodesTest, ExchangeStoredFormRoundTrip) {
    // This seed holds three lines and two notes, which together make the five entries checked
    // below.
    const std::vector<uint8_t> bytes = MakeExchangeSeeds()[1];
    DlgNodeExchange exchange;
    ASSERT_TRUE(exchange.ReadFileBytes(bytes.data(), bytes.size(), "x.exchange"));
    EXPECT_EQ(exchange.mEntries.GetSize(), 5);
    ASSERT_TRUE(exchange.HasLines());
    ASSERT_TRUE(exchange.HasNotes());
    EXPECT_EQ(exchange.GetLines().mLines.size(), 3u);
    EXPECT_EQ(exchange.GetNotes().GetNoteCount(), 2);
    EXPECT_STREQ(exchange.mhChore.GetObjectName().c_str(), "talk.chore");
    EXPECT_EQ(exchange.WriteFileBytes(), bytes);
    ConsoleCapture capture;
    // The last five bytes are cut off and read into the exchange that was just filled. The failed
    // read leaves no lines or entries from the earlier good one.
    const std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 5);
    EXPECT_FALSE(exchange.ReadFileBytes(cut.data(), cut.size(), "cut.exchange"));
    EXPECT_FALSE(exchange.HasLines());
    EXPECT_EQ(exchange.mEntries.GetSize(), 0);
}

// Notes alone give the node nothing to play, so the first update is done and no controller is
// made. The run still counts as one execution of the node.
TEST_F(DlgNodesTest, ExchangeWithoutLinesIsDoneAtOnce) {
    auto* notes = AddNode<DlgNodeExchange>("notes");
    FillExchange(*notes, {}, {"only a note"});
    auto* instance = static_cast<DlgNodeInstanceChorePlayer*>(Instance(notes, Context(3)));
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eDone);
    EXPECT_EQ(instance->GetController(), nullptr);
    EXPECT_EQ(instance->GetExecutionCount(notes->GetID().mID), 1);
}

// Context 7 plays an authored chore on Hero with two lines flagged as a sequence and a silent one
// between them: the lines' controllers are raised, flagged and tagged 7, their subtitles numbered
// and flagged, the sequence callbacks fire once, the voice plays except on the silent line (whose
// subtitle stays hidden), and the node waits for the chore's end.
TEST_F(DlgNodesTest, AnAuthoredExchangePlaysItsLinesForItsDialog) {
    Subtitle::GetCreateCallback().Add(new FunctionImpl(&OnCreate));
    Subtitle::GetBeginSequenceCallback().Add(new FunctionImpl(&OnBegin));
    Subtitle::GetEndSequenceCallback().Add(new FunctionImpl(&OnEnd));
    // Subtitle ids come from a global counter; starting it at 1 lets the loop below expect i + 1.
    Subtitle::SetNextIDForTests(1);
    // The last number of each line holds its sequence flags: 0x100 arrives at the subtitle as 1,
    // and 0x200 as 2. The silent line between them carries none.
    MakeLineChore("exchange.chore",
                  {{"1.lang", 0.0f, 0.5f, 0x100}, {"3.lang", 0.25f, 0.75f, 0}, {"2.lang", 0.5f, 1.0f, 0x200}});
    auto* exchange = AddNode<DlgNodeExchange>("talk");
    FillExchange(*exchange, {1, 3, 2}, {}, "exchange.chore");
    // The node's priority is a float and the controller's an integer; the fraction is cut off and
    // not rounded, so 1234.7 gives 1234.
    exchange->mPriority = 1234.7f;
    auto* instance = static_cast<DlgNodeInstanceChorePlayer*>(Instance(exchange, Context(7)));
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eRunning);
    EXPECT_EQ(mpManager->GetChoreStartingInstanceID(), -1) << "named only while instancing";
    PlaybackController* chore = instance->GetController();
    ASSERT_NE(chore, nullptr);
    EXPECT_EQ(chore->GetPriority(), 1234);
    EXPECT_FALSE(chore->mFlags & PlaybackController::eLooping);
    const uint32_t subtitleFlags[] = {1, 0, 2};
    const int32_t sounds[] = {1, 0, 1};
    for (int32_t i = 0; i < 3; ++i) {
        PlaybackController* line = LineController(chore, i);
        ASSERT_NE(line, nullptr);
        // The lines do not take the node's 1234: each is raised to 10000.
        EXPECT_EQ(line->GetPriority(), 10000);
        EXPECT_TRUE(line->mFlags & PlaybackController::eVoice);
        EXPECT_EQ(DialogInstanceID::Get(line), 7);
        ASSERT_NE(SubtitleOf(line), nullptr);
        EXPECT_EQ(SubtitleOf(line)->GetID(), i + 1);
        EXPECT_EQ(SubtitleOf(line)->GetOwnerID(), 7);
        EXPECT_EQ(SubtitleOf(line)->mFlags, subtitleFlags[i]);
        EXPECT_EQ(Sounds(line), sounds[i]) << "line " << i;
    }
    // The limit of 200 frames turns a node that never finishes into a failed test instead of an
    // endless loop.
    int frames = 0;
    while (instance->Update() == DlgNodeInstance::eRunning && frames < 200) {
        Frame();
        ++frames;
    }
    EXPECT_GE(frames, 55) << "the node waits for the chore";
    EXPECT_LT(frames, 200);
    EXPECT_EQ(instance->GetState(), DlgNodeInstance::eDone);
    EXPECT_EQ(instance->GetController(), nullptr);
    // Events carry subtitle ids in the order of the chore's resources: record 1 is subtitle 1, the
    // silent record 3 is subtitle 2, and record 2 is subtitle 3. So "end 3" belongs to the line
    // flagged 0x200, and "create 2" would be the silent one.
    auto count = [](const char* event) { return std::count(Events().begin(), Events().end(), std::string(event)); };
    EXPECT_EQ(count("begin 1"), 1);
    EXPECT_EQ(count("end 3"), 1) << "the sequence ends with the last flagged line";
    EXPECT_EQ(Events().size(), 4u) << "begin, two creates, end";
    EXPECT_EQ(count("create 1"), 1);
    EXPECT_EQ(count("create 3"), 1);
    EXPECT_EQ(count("create 2"), 0) << "silent: hidden";
}

// The generated chore plays at 9900 without remapping; the remap table reaches authored chores.
TEST_F(DlgNodesTest, GeneratedChoresAndTheRemapTable) {
    auto* generated = AddNode<DlgNodeExchange>("generated");
    // With no chore named, the exchange generates one from its lines when it is first updated.
    FillExchange(*generated, {1, 2});
    Map<String, String> remap;
    remap[String("Actor")] = String("Hero");
    DlgNodeExchange::SetChoreAgentRemap(remap);
    auto* instance = static_cast<DlgNodeInstanceExchange*>(Instance(generated, Context(4)));
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eRunning);
    PlaybackController* controller = instance->GetController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetPriority(), 9900);
    Chore* chore = controller->GetObjData<Chore>(Symbol(DlgNodeExchange::kGeneratedChoreName), false);
    ASSERT_NE(chore, nullptr);
    EXPECT_EQ(chore->GetNumResources(), 0) << "the lines add no resources";
    EXPECT_NE(chore->GetHandleObjectInfo(), nullptr);
    // Cleanup lets the cache free the generated chore.
    instance->Cleanup();
    // The pointer taken before the cleanup is read again. The object is still there at this
    // moment, but it no longer has a record in the cache.
    EXPECT_EQ(chore->GetHandleObjectInfo(), nullptr);
    EXPECT_EQ(instance->GetController(), nullptr);

    // The chore's agent is called "Actor", a name the remap table turns into "Hero" when the chore
    // is played.
    MakeLineChore("actor.chore", {{"1.lang"}}, nullptr, "Actor");
    auto* authored = AddNode<DlgNodeExchange>("authored");
    FillExchange(*authored, {1}, {}, "actor.chore");
    auto* played = static_cast<DlgNodeInstanceChorePlayer*>(Instance(authored, Context(5)));
    played->Update();
    EXPECT_NE(AgentInst(played->GetController(), mpHero), nullptr) << "\"Actor\" played on Hero";
    // Setting an empty map replaces the whole table. The same node and chore then play without
    // Hero, so the mapping is applied each time a chore is started and is not stored in either of
    // them.
    DlgNodeExchange::SetChoreAgentRemap(Map<String, String>());
    auto* unmapped = static_cast<DlgNodeInstanceChorePlayer*>(Instance(authored, Context(6)));
    unmapped->Update();
    EXPECT_EQ(AgentInst(unmapped->GetController(), mpHero), nullptr);
}

// Neither evaluation mode plays anything: each of the four node kinds is done in its first update.
// They differ in the count, which the variant mode raises and the plain one leaves at 0.
TEST_F(DlgNodesTest, EvaluationModesCountOrNot) {
    MakeLineChore("eval.chore", {{"1.lang"}});
    auto* exchange = AddNode<DlgNodeExchange>("eval");
    FillExchange(*exchange, {1}, {}, "eval.chore");
    auto* text = AddNode<DlgNodeText>("caption");
    text->mLangResProxy.mID = 1;
    auto* chore = AddNode<DlgNodeChore>("act");
    chore->mChore.SetObject(String("eval.chore"));
    auto* idle = AddNode<DlgNodeIdle>("idle");
    for (DlgNode* node : std::vector<DlgNode*>{exchange, text, chore, idle}) {
        for (int32_t mode : {DlgContext::eModeEvaluate, DlgContext::eModeEvaluateVariant}) {
            // Every pairing of node and mode gets a context of its own, so the execution counts
            // start from zero.
            Ptr<DlgContext> context = Context(20 + mode, mode);
            DlgNodeInstance* instance = Instance(node, context);
            EXPECT_EQ(instance->Update(), DlgNodeInstance::eDone) << node->GetClassName() << " mode " << mode;
            // A second update of a finished instance must not count again; the variant mode stays
            // at 1.
            instance->Update();
            EXPECT_EQ(context->GetExecutionCount(node->GetID().mID), mode == DlgContext::eModeEvaluateVariant ? 1 : 0)
                << node->GetClassName() << " mode " << mode;
        }
    }
    EXPECT_EQ(IdleManager::Get().FindGroup(Context(1)->GetContextSymbol()), nullptr);
    // The dialog finds the node by its name and gives the text of record 1, to which the proxy
    // points.
    EXPECT_STREQ(mpDlg->FindTextNodeText(Symbol("caption"))->c_str(), "First line");
    Set<LanguageResProxy*> proxies;
    EXPECT_EQ(text->CollectLanguageResProxies(proxies), 1);
    // A text node is done in its first update in execution too, never yielding.
    DlgNodeInstance* running = Instance(text, Context(30));
    EXPECT_EQ(running->Update(), DlgNodeInstance::eDone);
}

// A controller that ends while the exchange waits: the next update cleans up and is done. A
// dropped instance stops and kills a controller that has not ended.
TEST_F(DlgNodesTest, EndsDropsAndCleanups) {
    // The line is long enough that the chore does not end on its own during the few updates made
    // here.
    MakeLineChore("long.chore", {{"1.lang", 0.0f, 5.0f}});
    auto* exchange = AddNode<DlgNodeExchange>("long");
    FillExchange(*exchange, {1}, {}, "long.chore");
    auto* ending = static_cast<DlgNodeInstanceChorePlayer*>(Instance(exchange, Context(8)));
    ASSERT_EQ(ending->Update(), DlgNodeInstance::eRunning);
    PlaybackController* controller = ending->GetController();
    // The controller is ended from outside, and the instance learns of it in its next update,
    // where it lets go of the controller.
    controller->End();
    EXPECT_EQ(ending->Update(), DlgNodeInstance::eDone);
    EXPECT_EQ(ending->GetController(), nullptr);

    auto* dropped = static_cast<DlgNodeInstanceChorePlayer*>(Instance(exchange, Context(9)));
    ASSERT_EQ(dropped->Update(), DlgNodeInstance::eRunning);
    // This reference keeps the controller alive after the instance has let go of it, so its flags
    // can still be read.
    Ptr<PlaybackController> watched(dropped->GetController());
    // The request takes effect in the next update, which stops the controller and returns eDropped
    // where a normal end returns eDone.
    dropped->RequestStop();
    EXPECT_EQ(dropped->Update(), DlgNodeInstance::eDropped);
    EXPECT_TRUE(watched->mFlags & PlaybackController::eEnded);
    EXPECT_TRUE(watched->mFlags & PlaybackController::eTimeJumped);
    EXPECT_EQ(dropped->GetController(), nullptr);

    // Pause and resume reach the controller; a resume of one not paused changes nothing.
    auto* paused = static_cast<DlgNodeInstanceChorePlayer*>(Instance(exchange, Context(10)));
    paused->Update();
    PlaybackController* playing = paused->GetController();
    // The flags are compared as a whole, so any bit changed by the needless resume would show.
    const uint32_t flags = playing->mFlags;
    paused->Resume();
    EXPECT_EQ(playing->mFlags, flags);
    paused->Pause();
    EXPECT_TRUE(playing->mFlags & PlaybackController::ePaused);
    paused->Resume();
    EXPECT_FALSE(playing->mFlags & PlaybackController::ePaused);
}

// ---- Chore and idle nodes -------------------------------------------------------------------------

TEST_F(DlgNodesTest, ChoreNodesFadeLoopAndCrossfade) {
    Chore* fading = MakeLineChore("fading.chore", {{"1.lang", 0.0f, 3.0f}});
    // The fade-in is asked for by a flag on the chore, while priority and looping are set on the
    // node. That is why the two nodes need two chores to differ in their fade.
    fading->mFlags.Set(DlgNodeChore::kChoreFlagFadeIn);
    MakeLineChore("plain.chore", {{"1.lang", 0.0f, 3.0f}});
    auto* fadingNode = AddNode<DlgNodeChore>("fading");
    fadingNode->mChore.SetObject(String("fading.chore"));
    fadingNode->mPriority = 321;
    auto* plainNode = AddNode<DlgNodeChore>("plain");
    plainNode->mChore.SetObject(String("plain.chore"));
    plainNode->mLooping = true;

    auto* fadingInstance = static_cast<DlgNodeInstanceChorePlayer*>(Instance(fadingNode, Context(11)));
    ASSERT_EQ(fadingInstance->Update(), DlgNodeInstance::eRunning);
    EXPECT_TRUE(fadingInstance->GetController()->mFlags & PlaybackController::eFadingIn);
    EXPECT_EQ(fadingInstance->GetController()->GetPriority(), 321);
    auto* plainInstance = static_cast<DlgNodeInstanceChorePlayer*>(Instance(plainNode, Context(12)));
    ASSERT_EQ(plainInstance->Update(), DlgNodeInstance::eRunning);
    EXPECT_FALSE(plainInstance->GetController()->mFlags & PlaybackController::eFadingIn);
    EXPECT_TRUE(plainInstance->GetController()->mFlags & PlaybackController::eLooping);
    // A looping chore does not end by itself: the node waits until it is dropped.
    for (int i = 0; i < 240; ++i)
        Frame();
    EXPECT_EQ(plainInstance->Update(), DlgNodeInstance::eRunning);
    plainInstance->RequestStop();
    EXPECT_EQ(plainInstance->Update(), DlgNodeInstance::eDropped);

    // A "Chore Crossfade" track on the chore's ".scene" agent: the last key's time is the point.
    ChoreResource* sceneResource = nullptr;
    Chore* crossfading = MakeLineChore("crossfade.chore", {{"1.lang", 0.0f, 4.0f}}, &sceneResource, "lines.scene");
    auto* crossfade = new KeyframedValue<bool>(Symbol("Chore Crossfade"));
    // Two keys show which one counts: the crossfade time is 2.5, from the last key, and not 1.0
    // from the first.
    crossfade->AddKey(1.0f, true);
    crossfade->AddKey(2.5f, true);
    sceneResource->mControlAnimation.AddValue(crossfade);
    (void)crossfading;
    auto* crossNode = AddNode<DlgNodeChore>("crossfade");
    crossNode->mChore.SetObject(String("crossfade.chore"));
    auto* crossInstance = static_cast<DlgNodeInstanceChorePlayer*>(Instance(crossNode, Context(13)));
    ASSERT_EQ(crossInstance->Update(), DlgNodeInstance::eRunning);
    EXPECT_FLOAT_EQ(crossInstance->GetCrossfadeTime(), 2.5f);
    PlaybackController* controller = crossInstance->GetController();
    // The node lets go of its controller when it is done, and the checks below need the controller
    // after that.
    Ptr<PlaybackController> watched(controller);
    int frames = 0;
    while (crossInstance->Update() == DlgNodeInstance::eRunning && frames < 400) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(crossInstance->GetState(), DlgNodeInstance::eDone);
    // The node is done at the crossfade point and not at the chore's end. The controller's time
    // has just passed 2.5 while the chore still has more than a second to play.
    EXPECT_GE(watched->GetTime(), 2.5f);
    EXPECT_LT(watched->GetTime(), 2.6f);
    EXPECT_EQ(watched->GetPriority(), 101);
    EXPECT_TRUE(watched->mFlags & PlaybackController::eFadingOut) << "the chore fades out over its rest";
}

// Idle nodes address one group per dialog instance, by slot, and never yield.
TEST_F(DlgNodesTest, IdleNodesSetSlotsOfTheRunsGroup) {
    MakeLineChore("idle.chore", {{"1.lang", 0.0f, 2.0f}});
    auto* first = AddNode<DlgNodeIdle>("first");
    first->mhIdle.SetObject(String("idle.chore"));
    first->mIdleSlot = 1;
    auto* second = AddNode<DlgNodeIdle>("second");
    second->mhIdle.SetObject(String("idle.chore"));
    second->mIdleSlot = 3;
    second->mOverrideOptionStyle = DlgNodeIdle::eOverride;
    second->mOverrideOptionTime = DlgNodeIdle::eOverride;
    // Both instances get this one context. The group is named after the context, so slots 1 and 3
    // end up side by side in the same group.
    Ptr<DlgContext> context = Context(14);
    EXPECT_EQ(Instance(first, context)->Update(), DlgNodeInstance::eDone);
    EXPECT_EQ(Instance(second, context)->Update(), DlgNodeInstance::eDone);
    IdleGroup* group = IdleManager::Get().FindGroup(context->GetContextSymbol());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(context->GetContextSymbol(), Symbol("DlgContext14"));
    ASSERT_NE(group->FindInstance(1), nullptr);
    ASSERT_NE(group->FindInstance(3), nullptr);
    EXPECT_TRUE(group->FindInstance(1)->IsActive());
    EXPECT_TRUE(group->FindInstance(3)->IsActive());
    // The idle manager is a singleton, so the group has to be removed by hand or it would still be
    // there in the next test.
    IdleManager::Get().RemoveGroup(context->GetContextSymbol());
}

// An ending instance stops the idles its idle nodes started in its group.
TEST_F(DlgNodesTest, EndingInstanceStopsItsIdleGroup) {
    MakeLineChore("idle.chore", {{"1.lang", 0.0f, 2.0f}});
    auto* idle = AddNode<DlgNodeIdle>("idle");
    idle->mhIdle.SetObject(String("idle.chore"));
    auto* chore = AddNode<DlgNodeChore>("chore");
    chore->mChore.SetObject(String("idle.chore"));
    // The chain is linked by ids in both directions, with the idle node as its head. The idle node
    // does not yield, so the run passes on to the chore node and waits there.
    idle->mFlags.Set(DlgNode::kFlagChainHead);
    idle->mNext.mDlgObjID = chore->GetID();
    chore->mPrev.mDlgObjID = idle->GetID();
    // This context is given no generator, so the id the manager returns is needed to build the
    // group's name.
    const int32_t id = mpManager->RunInstance(
        Ptr<DlgContext>(new DlgContext(Handle<Dlg>("nodes.dlog"), DlgContext::eModeExecute)), idle->GetID(), false);
    ASSERT_NE(id, -1);
    mpManager->Update();
    const Symbol groupName(("DlgContext" + std::to_string(id)).c_str());
    IdleGroup* group = IdleManager::Get().FindGroup(groupName);
    ASSERT_NE(group, nullptr);
    ASSERT_NE(group->FindInstance(1), nullptr);
    IdleInstance* slot = group->FindInstance(1);
    // After one update the idle may be the slot's current one or still be fading in; either shows
    // that it was started.
    EXPECT_TRUE(slot->mpCurrent || !slot->mFadingIn.empty()) << "the chore node holds the run";
    EXPECT_TRUE(slot->mFadingOut.empty());
    // The slot itself stays in the group after the stop, so the pointer found earlier is read
    // again below.
    mpManager->StopInstance(id, true, false);
    EXPECT_FALSE(slot->mpCurrent);
    EXPECT_TRUE(slot->mFadingIn.empty());
    EXPECT_FALSE(slot->mFadingOut.empty()) << "the idle fades out by its own transition";
    IdleManager::Get().RemoveGroup(groupName);
}

} // namespace dlg_nodes_test
