// Sequence nodes over the real manager: what each pass plays in every mode, shuffles under seeded
// draws, progress kept in the state set across instances, and saved state that no longer fits.
#include "language/LanguageFixture.h"

#include "core/RandomSource.h"
#include "dlg/DlgInstance.h"
#include "dlg/DlgNodeCallbacks.h"
#include "dlg/DlgNodeFlow.h"
#include "dlg/DlgNodeSequence.h"
#include "meta/PropertySet.h"
#include "meta/RuntimePropertySets.h"
#include "script/ScriptRun.h"
#include "tools/dlg_tools/DlgWriters.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dlg_sequence_test {

// One row of a test's element list for Build. The defaults give an element that plays once, has no
// fixed place, no condition and does not die off, so a plain {"A"} is enough and a row spells out
// only what it varies.
struct ElementSpec {
    const char* mName;
    int32_t mRepeat = DlgNodeSequence::Element::eOne;
    int32_t mPosition = DlgNodeSequence::Element::eUnspecified;
    const char* mCondition = nullptr;
    bool mDiesOff = false;
};

// The tests observe plays through the script global log: a node-begin callback appends the id of
// each node it is called for, and Pass turns those ids back into the short names of the element
// specs. Build makes the graph that the following calls of Pass run, so it has to come first.
class DlgSequenceTest : public LanguageTest {
protected:
    void SetUp() override {
        LanguageTest::SetUp();
        mpManager = StartDlgManager();
        ASSERT_NE(mpManager, nullptr);
        ExecuteScriptString(String("log = '' function OnBegin(d, id, inst, count) log = log .. id .. ' ' end"));
        SetNodeBeginCallback(17, String("OnBegin"));
    }
    void TearDown() override {
        ClearNodeScriptCallbacks();
        // An empty source replaces the fixed draw that the shuffle test installs. The source is
        // process-wide, so leaving it in place would carry that draw into the tests that run
        // afterwards.
        RandomSource::SetIntSourceForTests(RandomSource::IntSource());
        LanguageTest::TearDown();
    }

    // A fresh graph: Start > Seq; each element's chain is one marker of its name.
    DlgNodeSequence* Build(int32_t playback, int32_t lifetime, const std::vector<ElementSpec>& elements) {
        // Each graph of a test gets a name of its own, "seq1.dlog", "seq2.dlog" and so on. Ids are
        // made from that name, so progress that an earlier case left in the state set is not taken
        // up by the next one.
        const std::string name = "seq" + std::to_string(++mGraphs) + ".dlog";
        mGraph = name;
        Dlg* dlg = AddDlg(name.c_str());
        DlgFolder* folder = AddDlgFolder(*dlg, "Main");
        std::vector<DlgNode*> chain = AddDlgChain(*dlg, *folder, {"DlgNodeStart", "DlgNodeSequence"}, {"Start", "Seq"});
        EXPECT_EQ(chain.size(), 2u);
        auto* seq = static_cast<DlgNodeSequence*>(chain[1]);
        seq->mPlaybackMode = playback;
        seq->mLifetimeMode = lifetime;
        // The helper wants a folder for the chain it makes. The markers' chains go into this local
        // one, so that "Main" lists just the Start chain; the markers are reached through their
        // elements' links.
        DlgFolder scratch;
        for (const ElementSpec& spec : elements) {
            auto* element = new DlgNodeSequence::Element();
            // The "elem " prefix keeps the element's id apart from that of its marker, which bears
            // the bare name: "elem A" against "A".
            element->mDlgObjID = MakeDlgObjID(name, std::string("elem ") + spec.mName);
            element->mRepeat = spec.mRepeat;
            element->mPlayPosition = spec.mPosition;
            if (spec.mCondition)
                element->mVisCond.mScriptVisCond = spec.mCondition;
            element->mVisCond.mbDiesOff = spec.mDiesOff;
            seq->mElements.AddChild(element);
            std::vector<DlgNode*> marker = AddDlgChain(*dlg, scratch, {"DlgNodeMarker"}, {spec.mName});
            // The two are tied in both directions: the marker's mPrev names the element as its
            // holder, and the element's mLink names the marker as the first node to play.
            marker.front()->mPrev.mDlgObjID = element->GetID();
            element->mLink.mDlgObjID = marker.front()->GetID();
            // Keyed by the text a script sees for the marker's id, which is what the callback
            // writes into log. Entries of earlier graphs stay in the map and do no harm, as their
            // ids differ.
            mNames[marker.front()->GetID().ToScriptText().c_str()] = spec.mName;
        }
        // The elements were put straight into the node's set, so the map from child to owning node
        // is rebuilt once all of them are in.
        dlg->RebuildChildOwnerMap();
        return seq;
    }

    // One pass through the graph: the element played, "-" for none.
    std::string Pass() {
        // Cleared per pass, so that what is read back below holds the plays of this pass alone.
        ExecuteScriptString(String("log = ''"));
        // Each pass starts a new instance with a new context from the Start node. Nothing but the
        // state set links one pass to the next, which is what makes the position in the sequence a
        // matter of saved progress.
        mpManager->RunInstance(Ptr<DlgContext>(new DlgContext(Handle<Dlg>(mGraph.c_str()), DlgContext::eModeExecute)),
                               MakeDlgObjID(mGraph, "Start"), true);
        mpManager->Update();
        std::string log = ExecuteScriptString(String("return log"))[0].c_str();
        // Replaces each id text by its element's name. The search restarts at the front after a
        // replacement and ends because a name does not contain the id it stands for.
        for (const auto& [text, name] : mNames) {
            for (size_t at = log.find(text); at != std::string::npos; at = log.find(text))
                log.replace(at, text.size(), name);
        }
        // The callback ends each id with a space, so one play leaves "A " here and is returned as
        // "A".
        if (!log.empty() && log.back() == ' ')
            log.pop_back();
        return log.empty() ? "-" : log;
    }

    std::string Passes(int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += (i ? " " : "") + Pass();
        return out;
    }

    DlgManager* mpManager = nullptr;
    // Name of the graph built last; Pass and the tests look the graph up by it.
    std::string mGraph;
    int mGraphs = 0;
    std::map<std::string, std::string> mNames;
};

TEST_F(DlgSequenceTest, ModesOverNinePasses) {
    using E = DlgNodeSequence::Element;
    struct Case {
        const char* mName;
        int32_t mLifetime;
        std::vector<ElementSpec> mElements;
        const char* mPlays;
    };
    // Nine passes are enough to show what happens after the first cycle. With B three times a
    // cycle is A B B B C, five passes, so the row ends four passes into the second. With B twice
    // and dying off, the first cycle is A B B C, and the later ones are just A C.
    const Case cases[] = {
        {"looping", DlgNodeSequence::eLooping, {{"A"}, {"B"}, {"C"}}, "A B C A B C A B C"},
        {"single", DlgNodeSequence::eSingleSequence, {{"A"}, {"B"}, {"C"}}, "A B C - - - - - -"},
        {"repeat final", DlgNodeSequence::eSingleSequenceRepeatFinal, {{"A"}, {"B"}, {"C"}}, "A B C C C C C C C"},
        {"B three times", DlgNodeSequence::eLooping, {{"A"}, {"B", E::eThree}, {"C"}}, "A B B B C A B B B"},
        {"B without limit", DlgNodeSequence::eLooping, {{"A"}, {"B", E::eIndefinitely}, {"C"}}, "A B B B B B B B B"},
        {"B hidden",
         DlgNodeSequence::eLooping,
         {{"A"}, {"B", E::eOne, E::eUnspecified, "false"}, {"C"}},
         "A C A C A C A C A"},
        {"B twice, dies off",
         DlgNodeSequence::eLooping,
         {{"A"}, {"B", E::eTwo, E::eUnspecified, nullptr, true}, {"C"}},
         "A B B C A C A C A"},
        {"out-of-range repeat plays once", DlgNodeSequence::eLooping, {{"A"}, {"B", 12}}, "A B A B A B A B A"},
        {"no elements", DlgNodeSequence::eLooping, {}, "- - - - - - - - -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Build(DlgNodeSequence::eSequential, c.mLifetime, c.mElements);
        EXPECT_EQ(Passes(9), c.mPlays);
    }
}

// F first, L last, the middle shuffled anew per cycle, never starting with the last cycle's end.
TEST_F(DlgSequenceTest, ShufflesNeverRepeatTheLastAtTheStart) {
    using E = DlgNodeSequence::Element;
    // Each seed gets a new graph, so its first cycle has no predecessor. previousLast is then
    // empty and the comparison with plays[1] holds trivially.
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        Build(DlgNodeSequence::eShuffle, DlgNodeSequence::eLooping,
              {{"F", E::eOne, E::eFirst}, {"A"}, {"B"}, {"C"}, {"L", E::eOne, E::eLast}});
        RandomSource::Seed(seed);
        std::string previousLast;
        for (int cycle = 0; cycle < 50; ++cycle) {
            std::vector<std::string> plays;
            // Five elements that play once each make a cycle of exactly five passes, so index 0 is
            // always F's place and index 4 L's.
            for (int i = 0; i < 5; ++i)
                plays.push_back(Pass());
            ASSERT_EQ(plays[0], "F");
            ASSERT_EQ(plays[4], "L");
            ASSERT_NE(plays[1], previousLast) << "cycle " << cycle;
            ASSERT_TRUE(plays[1] != plays[2] && plays[2] != plays[3] && plays[1] != plays[3]);
            // The last shuffled entry is at index 3, since L takes index 4. The rule is about the
            // middle part alone, even though L and F play between the two entries compared.
            previousLast = plays[3];
        }
    }
    // The largest draw stays inside the list; with two middle elements a cycle starts with the one
    // that did not end the last.
    RandomSource::SetIntSourceForTests([] { return int32_t(2147483647); });
    Build(DlgNodeSequence::eShuffle, DlgNodeSequence::eLooping, {{"A"}, {"B"}});
    // The top draw takes B from the list A, B, which leaves A to end the cycle. The next cycle may
    // not start with A, so it begins with B again, and the pattern repeats.
    EXPECT_EQ(Passes(6), "B A B A B A") << "the top draw takes the last entry, never the one to avoid";
}

TEST_F(DlgSequenceTest, ProgressLivesInTheStateSet) {
    DlgNodeSequence* seq = Build(DlgNodeSequence::eSequential, DlgNodeSequence::eLooping, {{"A"}, {"B"}, {"C"}});
    EXPECT_EQ(Passes(2), "A B");
    PropertySet* state = GetOrCreateRuntimePropertySet(String("all_dlg_state.prop")).Get();
    ASSERT_NE(state, nullptr);
    int32_t index = -1;
    // The key comes from the node itself, so several sequences can share one state set. After A
    // and B the stored index is 2, the zero-based place of C, which plays next.
    EXPECT_TRUE(state->GetKeyValue<int32_t>(seq->GetKey(DlgNodeInstanceSequence::eKeyCurElemIndex), index));
    EXPECT_EQ(index, 2);

    struct Case {
        const char* mName;
        void (*mDamage)(PropertySet&, DlgNodeSequence&);
        const char* mNext;
    };
    // Each row spoils the saved progress in one way, and each must lead to a restart at A rather
    // than to a failure. The lambdas capture nothing, so they convert to the plain function
    // pointer in Case.
    const Case cases[] = {
        {"index past the cycle",
         [](PropertySet& s, DlgNodeSequence& n) {
             s.SetKeyValue<int32_t>(n.GetKey(DlgNodeInstanceSequence::eKeyCurElemIndex), 99);
         },
         "A"},
        {"record count",
         [](PropertySet& s, DlgNodeSequence& n) {
             // The id is a real one, but there is one record for three elements, so the count
             // alone makes the data stale.
             DCArray<DlgNodeInstanceSequence::ElemInstanceData> data;
             data.Add({n.mElements.GetChild(0)->GetID(), 1});
             s.SetKeyValue(n.GetKey(DlgNodeInstanceSequence::eKeyElemData), data);
         },
         "A"},
        {"unknown id",
         [](PropertySet& s, DlgNodeSequence& n) {
             // Here the count of three is right and only the ids fail to match.
             DCArray<DlgNodeInstanceSequence::ElemInstanceData> data;
             for (int i = 0; i < 3; ++i)
                 data.Add({DlgObjID(Symbol("stranger")), 1});
             s.SetKeyValue(n.GetKey(DlgNodeInstanceSequence::eKeyElemData), data);
         },
         "A"},
        {"wrong type",
         [](PropertySet& s, DlgNodeSequence& n) {
             s.SetKeyValue<int32_t>(n.GetKey(DlgNodeInstanceSequence::eKeyElemData), 5);
         },
         "A"},
        {"cleared", [](PropertySet& s, DlgNodeSequence&) { s.ClearKeys(false); }, "A"},
    };
    // Each round begins with C due next. It plays C and A, so B would follow; the damage makes it
    // A instead. The B after that leaves C due again, which is why the rows can share one graph.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        EXPECT_EQ(Pass(), "C") << "the saved position is kept by a new instance";
        EXPECT_EQ(Pass(), "A");
        c.mDamage(*state, *seq);
        EXPECT_EQ(Pass(), c.mNext) << "a fresh cycle";
        EXPECT_EQ(Pass(), "B");
    }
}

TEST_F(DlgSequenceTest, StoredFormRoundTrips) {
    using E = DlgNodeSequence::Element;
    DlgNodeSequence* seq = Build(DlgNodeSequence::eShuffle, DlgNodeSequence::eSingleSequence,
                                 {{"A", E::eFour, E::eFirst}, {"B", E::eIndefinitely, E::eLast}});
    Dlg* dlg = Handle<Dlg>(mGraph.c_str()).Get();
    const std::vector<uint8_t> bytes = WriteDlgBytes(*dlg);
    Dlg read;
    ASSERT_TRUE(read.ReadFileBytes(bytes.data(), bytes.size(), mGraph.c_str()));
    // Writing the graph just read must give the same bytes, so a field lost or changed on the way
    // shows up even if no check below names it.
    EXPECT_EQ(read.WriteFileBytes(), bytes);
    auto* back = dynamic_cast<DlgNodeSequence*>(read.FindNode(seq->GetID()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->mPlaybackMode, DlgNodeSequence::eShuffle);
    EXPECT_EQ(back->mLifetimeMode, DlgNodeSequence::eSingleSequence);
    ASSERT_EQ(back->mElements.GetChildCount(), 2);
    auto* a = static_cast<DlgNodeSequence::Element*>(back->mElements.GetChild(0));
    EXPECT_EQ(a->mRepeat, E::eFour);
    EXPECT_EQ(a->mPlayPosition, E::eFirst);
}

// One instance loading its saved progress again and again (as a running sequence does) follows
// its elements as they change between loads: records naming an id no element has any more are
// stale, and a fresh cycle replaces them.
TEST_F(DlgSequenceTest, ReloadsFollowChangedElements) {
    DlgNodeSequence* seq = Build(DlgNodeSequence::eSequential, DlgNodeSequence::eLooping, {{"A"}, {"B"}, {"C"}});
    Ptr<DlgContext> context(new DlgContext(Handle<Dlg>(mGraph.c_str()), DlgContext::eModeExecute));
    // The instance is made directly and not run by the manager, because the test has to call
    // LoadState on the same object several times with changes in between.
    Ptr<DlgNodeInstance> node = seq->CreateInstance(context, Handle<Dlg>());
    auto* sequence = dynamic_cast<DlgNodeInstanceSequence*>(node.Get());
    ASSERT_NE(sequence, nullptr);
    PropertySet* state = GetOrCreateRuntimePropertySet(String("all_dlg_state.prop")).Get();
    ASSERT_NE(state, nullptr);
    const Symbol recordsKey = seq->GetKey(DlgNodeInstanceSequence::eKeyElemData);
    using Records = std::vector<std::pair<DlgObjID, int32_t>>;
    // Loads the saved progress and returns what the instance then holds: one pair of element id
    // and uses left per element instance.
    auto loaded = [&] {
        sequence->LoadState();
        Records out;
        for (const Ptr<DlgChildInstance>& instance : sequence->mElemInstances) {
            const auto& data = static_cast<DlgNodeInstanceSequence::ElemInstance*>(instance.Get())->mData;
            out.emplace_back(data.mElemID, data.miCurNumUsesRemaining);
        }
        return out;
    };
    const DlgObjID a = seq->mElements.GetChild(0)->GetID(), b = seq->mElements.GetChild(1)->GetID(),
                   c = seq->mElements.GetChild(2)->GetID();
    const Records fresh = loaded();
    ASSERT_EQ(fresh.size(), 3u);
    // All three elements have the same repeat setting, so one element's fresh count serves for
    // all. It must be above zero, or a spent record could not be told from a fresh one.
    const int32_t full = fresh[1].second;
    ASSERT_GT(full, 0);
    const Records spent{{a, full}, {b, 0}, {c, full}};
    // Overwrites just the records, in the form LoadState reads them; the stored index is not
    // touched.
    auto save = [&](const Records& records) {
        DCArray<DlgNodeInstanceSequence::ElemInstanceData> data;
        for (const auto& [id, uses] : records)
            data.Add({id, uses});
        state->SetKeyValue(recordsKey, data);
    };
    save(spent);
    EXPECT_EQ(loaded(), spent);

    auto* second = static_cast<DlgNodeSequence::Element*>(seq->mElements.GetChild(1));
    const DlgObjID renamed = MakeDlgObjID(mGraph, "elem B2");
    // The element is renamed in place, so the set still has three elements but the saved id b no
    // longer belongs to one. B's spent record is dropped with the rest, and all three come back
    // with full uses.
    second->mDlgObjID = renamed;
    save(spent);
    EXPECT_EQ(loaded(), (Records{{a, full}, {renamed, full}, {c, full}})) << "a fresh cycle";
    // A record under the new id is accepted with its 0 uses, so loading goes by the element's
    // present id and not by one seen in an earlier load.
    save({{a, full}, {renamed, 0}, {c, full}});
    EXPECT_EQ(loaded(), (Records{{a, full}, {renamed, 0}, {c, full}}));

    // With the old id back, the records that were stale a moment ago fit again and are taken as
    // they are.
    second->mDlgObjID = b;
    save(spent);
    EXPECT_EQ(loaded(), spent);
}

} // namespace dlg_sequence_test
