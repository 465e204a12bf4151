// Input mappers over a started engine with the real scene folder: a hall with the agents "Door Left"
// and "Door Right", mapper files written by the engine's serialiser into a folder held in memory,
// script functions that log what they receive, and a picking stand-in that says which agent is under
// cursor 0. Frames do not dispatch here (the fixture records the input group); tests dispatch by hand.
#include "engine/EngineTestFixture.h"

#include "MemoryDirectory.h"
#include "engine/GameEngine.h"
#include "engine/InputMapper.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "scene/SceneWiring.h"
#include "script/ScriptCalls.h"
#include "script/ScriptManager.h"
#include "script/ScriptRun.h"
#include "meta/resource/ObjectCache.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescription.h"
#include "script/vm/VmApi.h"
#include "script/vm/VmAux.h"
#include "tools/demo_builder/InputMapperSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <iterator>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The scene folder's services, but with cursor 0 at a fixed pixel and a chosen agent under it.
struct PickingScenes final : SceneServices {
    // Must be set before the first dispatch, because everything except the two picking calls is
    // forwarded through it without a null check.
    SceneServices* mpReal = nullptr;
    // The agent reported at whatever pixel is asked for; null means the cursor is over no agent,
    // which ends a roll-over.
    Agent* mpUnder = nullptr;

    // Cursors other than 0 report failure with zeroed coordinates, so just one cursor can take
    // part in picking.
    bool GetCursorDevicePos(int32_t index, int32_t& x, int32_t& y) override {
        x = index == 0 ? 200 : 0;
        y = index == 0 ? 150 : 0;
        return index == 0;
    }
    Agent* FindAgentAtPixel(int32_t, int32_t, bool) override { return mpUnder; }
    void SetWeakAgent(WeakPtr<Agent>& weak, Agent* agent) override { mpReal->SetWeakAgent(weak, agent); }
    Agent* GetWeakAgent(const WeakPtr<Agent>& weak) override { return mpReal->GetWeakAgent(weak); }
    String GetAgentName(Agent* agent) override { return mpReal->GetAgentName(agent); }
    TypeDescription* GetAgentDescription() override { return mpReal->GetAgentDescription(); }
    Agent* FindAgent(const Symbol& name) override { return mpReal->FindAgent(name); }
    Handle<PropertySet> GetAgentProperties(Agent* agent) override { return mpReal->GetAgentProperties(agent); }
    bool PushAgentProperties(lua_State* L, Agent* agent) override { return mpReal->PushAgentProperties(L, agent); }
    Scene* GetSceneArg(lua_State* L, int32_t index) override { return mpReal->GetSceneArg(L, index); }
};

using Row = std::tuple<int32_t, int32_t, const char*>;

// Script: queues an event (code, kind) with no agent at (0.25, 0.75).
int TestQueueEvent(lua_State* L) {
    InputMapper::QueueEvent(int32_t(lua_tointeger(L, 1)), int32_t(lua_tointeger(L, 2)), nullptr, -1, nullptr, 0.25f,
                            0.75f);
    return 0;
}

// Builds the world each test needs: a started engine, the hall with its two doors, a folder in
// memory for mapper files, and the script table "log". A test writes mappers, activates them,
// queues events, calls Dispatch and compares TakeLog with the expected lines.
class InputMapperTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        WriteProp("pack/default/module_scene.prop", "Template | bool | true\n");
        InstallSceneFolder();
        ASSERT_TRUE(Start());
        Frame();
        ASSERT_NE(GetScriptState(), nullptr);
        ASSERT_NE(GameEngine::GetGameWindow(), nullptr);
        // Has to be registered before a test calls Mapper, since the handle there finds the file
        // by name through the file system.
        FileSysBase::Get()->AddDirectory(&mMemory, true);
        MakeHall();
        // Taken while the real services are still installed. Read inside Dispatch's scope it would
        // yield mPicking itself, and each forwarded call would recurse without end.
        mPicking.mpReal = &SceneServices::Get();
        lua_State* L = GetScriptState();
        lua_pushcfunction(L, &TestQueueEvent);
        lua_setfield(L, LUA_GLOBALSINDEX, "TestQueueEvent");
        // Describe joins code, type, agent name and controller with single spaces, so an event
        // without an agent shows two spaces in a row, as in "first 65 0  -1".
        Run("log = {}\n"
            "function Log(text) log[#log + 1] = text end\n"
            "function Describe(name, e)\n"
            "  Log(name .. ' ' .. e.code .. ' ' .. e.type .. ' ' .. e.agentName .. ' ' .. e.controller)\n"
            "end\n");
        // While the queue is disabled, queued events are dropped and a dispatch leaves new mappers
        // pending, so the tests need it on from the start.
        InputMapper::SetEventQueueEnabled(true);
    }

    // The fixture's input recorder stands in for the engine's shutdown call: the lists are emptied here.
    void TearDown() override {
        // Runs first, while the script state, the loaded mappers and the hall still exist; the
        // handles, the folder and the engine go after it.
        InputMapper::ShutdownAll();
        InputMapper::SetEventQueueEnabled(false);
        mMappers.clear();
        // gtest calls TearDown even when an assertion in SetUp failed, so there may be no file
        // system yet. When there is one, the folder must be taken out of it, because mMemory dies
        // with the fixture.
        if (FileSysBase* fileSystem = FileSysBase::Get())
            fileSystem->RemoveDirectory(&mMemory);
        EngineTest::TearDown();
    }

    // Adds the scene to the object cache under its own name before opening it, then creates both
    // doors without a class property set. Their names contain a space, which the placeholder tests
    // rely on.
    void MakeHall() {
        Scene* scene = new Scene();
        scene->SetName(String("hall.scene"));
        HandleObjectInfo* info =
            ObjectCache::Get()->AddObject(String("hall.scene"), scene, GetTypeDescription<Scene>());
        // No handle to the scene is kept here, so this mark is what stops the cache from purging
        // it during a test.
        info->SetNonPurgable(true);
        scene->Open();
        Handle<PropertySet> noClass;
        mpDoorLeft = CreateAgentInScene(scene, String("Door Left"), noClass, Vector3(), Quaternion(), false);
        mpDoorRight = CreateAgentInScene(scene, String("Door Right"), noClass, Vector3(), Quaternion(), false);
        ASSERT_NE(mpDoorLeft, nullptr);
        ASSERT_NE(mpDoorRight, nullptr);
    }

    // A mapper file written by the engine's serialiser, loaded through the cache and kept loaded.
    InputMapper* Mapper(const char* name, std::initializer_list<Row> rows) {
        // This object serves to produce the file's bytes. The mapper handed to the test is a
        // different one, read back from those bytes, so each test also covers saving and loading.
        InputMapper source;
        source.mName = String(name);
        for (const Row& row : rows)
            InputMapper::AddEvent(&source, std::get<0>(row), std::get<1>(row), String(std::get<2>(row)), -1);
        mMemory.SetFile(String(name), WriteInputMapperBytes(source));
        Handle<InputMapper> handle{String(name)};
        // Getting the object loads it from the memory folder, so the file has to be stored first.
        // A failed load is reported here, and the test receives null.
        InputMapper* mapper = handle.Get();
        EXPECT_NE(mapper, nullptr) << name;
        if (mapper)
            handle.GetHandleObjectInfo()->SetNonPurgable(true);
        // Holding the handle until TearDown, together with the non-purgable mark, keeps the
        // returned raw pointer usable for the whole test.
        mMappers.push_back(handle);
        return mapper;
    }

    void Dispatch() {
        ScopedServiceGroup<SceneServices> picking(mPicking);
        InputMapper::DispatchEvents();
    }

    static void Queue(int32_t code, int32_t kind, Agent* agent = nullptr, int32_t controller = -1, float x = 0.5f,
                      float y = 0.5f) {
        InputMapper::QueueEvent(code, kind, agent, controller, nullptr, x, y);
    }

    // Returns the chunk's results as strings, one element per returned value; a chunk that returns
    // nothing gives an empty vector.
    static std::vector<std::string> Run(const std::string& code) {
        std::vector<std::string> out;
        for (const String& value : ExecuteScriptString(String(code.c_str())))
            out.emplace_back(value.c_str());
        return out;
    }

    // What the script functions logged since the last call.
    static std::vector<std::string> TakeLog() {
        // The lines travel as one string joined by newlines, so a logged text must not contain a
        // newline itself. The table is emptied straight after reading, which makes each call
        // report just what is new.
        std::vector<std::string> out = Run("return table.concat(log, '\\n')");
        Run("log = {}");
        std::vector<std::string> lines;
        // An empty log is joined to an empty string; without this test it would come back as one
        // empty line instead of no lines.
        if (out.empty() || out[0].empty())
            return lines;
        size_t start = 0;
        // Cuts at each newline: for "a\nb" the loop stores "a" and moves start to 2, and the push
        // after it stores "b", which has no newline behind it.
        for (size_t end; (end = out[0].find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(out[0].substr(start, end - start));
        lines.push_back(out[0].substr(start));
        return lines;
    }

    // Lists the names in list order, which is also the order of delivery, so comparing the result
    // checks both membership and order.
    static std::vector<std::string> ActiveNames() {
        std::vector<std::string> names;
        InputMapper::List& active = InputMapper::GetActiveList();
        for (InputMapper* mapper = active.GetFirst(); mapper; mapper = InputMapper::List::GetNext(mapper))
            names.emplace_back(mapper->GetName().c_str());
        return names;
    }

    // References in these tests are integer keys in the globals table. luaL_unref overwrites the
    // slot with its free-list link, so a released reference no longer yields a table.
    static bool HoldsTable(int32_t reference) {
        lua_State* L = GetScriptState();
        lua_rawgeti(L, LUA_GLOBALSINDEX, reference);
        const bool table = lua_type(L, -1) == LUA_TTABLE;
        lua_pop(L, 1);
        return table;
    }

    // luaL_ref pops the new table and returns its key, leaving the stack balanced. From then on
    // the table is kept alive by that slot alone.
    static int32_t RefTable() {
        lua_State* L = GetScriptState();
        lua_newtable(L);
        return luaL_ref(L, LUA_GLOBALSINDEX);
    }

    MemoryDirectory mMemory{"memory:/"};
    std::vector<Handle<InputMapper>> mMappers;
    PickingScenes mPicking;
    Agent* mpDoorLeft = nullptr;
    Agent* mpDoorRight = nullptr;
};

// IsActive changes at once, but the mapper sits in the pending list until a dispatch moves it
// over. That move comes before delivery, so an event queued before the dispatch still reaches both
// mappers, in order of activation.
TEST_F(InputMapperTest, ActivationWaitsForTheNextDispatchAndTwoMappersBothReceive) {
    InputMapper* first = Mapper("first.imap", {{65, 0, "OnFirst"}});
    InputMapper* second = Mapper("second.imap", {{65, 0, "OnSecond"}});
    Run("function OnFirst(e) Describe('first', e) end\nfunction OnSecond(e) Describe('second', e) end");
    Run("InputMapperActivate('first.imap') InputMapperActivate('second.imap')");
    EXPECT_TRUE(first->IsActive());
    EXPECT_TRUE(ActiveNames().empty()); // still pending
    Queue(65, 0, nullptr, -1);
    Dispatch();
    EXPECT_EQ(ActiveNames(), (std::vector<std::string>{"first.imap", "second.imap"}));
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"first 65 0  -1", "second 65 0  -1"}));
    EXPECT_EQ(InputMapper::GetQueuedEventCount(), 0);
    // A false second argument deactivates; 0 counts as true.
    Run("InputMapperActivate('second.imap', false)");
    EXPECT_FALSE(second->IsActive());
    Run("InputMapperActivate('second.imap', 0)");
    EXPECT_TRUE(second->IsActive());
}

TEST_F(InputMapperTest, MapperActivatedMidDispatchGetsTheRolloverBeginAloneAfterTheQueuedEvents) {
    // Both mappers map the same three codes, so a missing or extra log line shows which mapper was
    // in the active list at that moment.
    Mapper("early.imap", {{65, 0, "ActivateLate"}, {66, 0, "OnEarly"}, {800, 0, "OnEarly"}});
    Mapper("late.imap", {{65, 0, "OnLate"}, {66, 0, "OnLate"}, {800, 0, "OnLate"}});
    Run("function ActivateLate(e) InputMapperActivate('late.imap') end\n"
        "function OnEarly(e) Describe('early', e) end\nfunction OnLate(e) Describe('late', e) end");
    Run("InputMapperActivate('early.imap')");
    Dispatch();
    mPicking.mpUnder = mpDoorLeft;
    Queue(65, 0);
    Dispatch(); // the roll-over begin for the first mapper, then 65 activates the late one
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"early 800 0 Door Left -1"}));
    EXPECT_EQ(InputMapper::GetRolloverAgent(), mpDoorLeft);
    // The dispatch now moves the late mapper in and delivers 66 to both. The door under the cursor
    // hasn't changed, so the early mapper gets no second 800; the late one, which never had a
    // begin for it, gets its own last.
    Queue(66, 0);
    Dispatch();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"early 66 0  -1", "late 66 0  -1", "late 800 0 Door Left -1"}));
}

TEST_F(InputMapperTest, RolloverFollowsTheAgentUnderCursorZero) {
    // The placeholder takes the agent's name with spaces turned into underscores, so
    // "Begin_<AGENT>" for "Door Left" calls Begin_Door_Left. Kind 0 of code 800 is the begin and
    // kind 1 the end.
    Mapper("roll.imap", {{800, 0, "Begin_<AGENT>"}, {800, 1, "End_<AGENT>"}});
    Run("function Begin_Door_Left(e) Log('begin left') end\nfunction End_Door_Left(e) Log('end left') end\n"
        "function Begin_Door_Right(e) Log('begin right') end\nfunction End_Door_Right(e) Log('end right') end");
    Run("InputMapperActivate('roll.imap')");
    Dispatch();
    mPicking.mpUnder = mpDoorLeft;
    Dispatch();
    Dispatch(); // same agent: nothing
    mPicking.mpUnder = mpDoorRight;
    // Moving straight from one door to the other sends two events in one dispatch: the end for the
    // old agent first, then the begin for the new one.
    Dispatch();
    mPicking.mpUnder = nullptr;
    Dispatch();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"begin left", "end left", "begin right", "end right"}));
    EXPECT_EQ(InputMapper::GetRolloverAgent(), nullptr);
}

TEST_F(InputMapperTest, ARolloverResetEndsNothingAndTheNextDispatchBeginsAgain) {
    Mapper("roll.imap", {{800, 0, "Begin_<AGENT>"}, {800, 1, "End_<AGENT>"}});
    Run("function Begin_Door_Left(e) Log('begin left') end\nfunction End_Door_Left(e) Log('end left') end");
    Run("InputMapperActivate('roll.imap')");
    Dispatch();
    mPicking.mpUnder = mpDoorLeft;
    Dispatch();
    // Clears the remembered agent without sending kind 1, so "end left" is missing from the log.
    // The next dispatch compares the door with no agent and sees a fresh roll-over.
    InputMapper::ResetRolloverAgent();
    EXPECT_EQ(InputMapper::GetRolloverAgent(), nullptr);
    Dispatch();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"begin left", "begin left"}));
    EXPECT_EQ(InputMapper::GetRolloverAgent(), mpDoorLeft);
}

TEST_F(InputMapperTest, ScriptQueuedEventArrivesInTheSamePassAfterTheOthers) {
    // While 65 is being delivered, 66 is already waiting. The script appends 67 behind it, and the
    // pass runs on until the queue is empty, so no second dispatch is needed.
    Mapper("queue.imap", {{65, 0, "QueueMore"}, {66, 0, "OnAny"}, {67, 0, "OnAny"}});
    Run("function QueueMore(e) TestQueueEvent(67, 0) Log('queued') end\nfunction OnAny(e) Describe('any', e) end");
    Run("InputMapperActivate('queue.imap')");
    Queue(65, 0);
    Queue(66, 0);
    Dispatch();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"queued", "any 66 0  -1", "any 67 0  -1"}));
    EXPECT_EQ(InputMapper::GetQueuedEventCount(), 0);
}

TEST_F(InputMapperTest, DeliveryKeepsTheEventWhileScriptsGrowTheQueue) {
    // The first mapper's function adds 200 events while event 65 is still on its way to the
    // second, which should force the queue's storage to grow. Code 1000 is mapped by neither, so
    // the extra events log nothing.
    Mapper("grow.imap", {{65, 0, "Flood"}});
    Mapper("after.imap", {{65, 0, "Check"}});
    Run("function Flood(e) for i = 1, 200 do TestQueueEvent(1000, 0) end end\n"
        "function Check(e) Log(e.code .. ' ' .. e.x .. ' ' .. e.y .. ' ' .. e.agentName) end");
    Run("InputMapperActivate('grow.imap') InputMapperActivate('after.imap')");
    // 0.125 and 0.375 are exact in binary floating point, so the script prints them without
    // rounding digits and the log can be compared as text.
    Queue(65, 0, mpDoorLeft, -1, 0.125f, 0.375f);
    Dispatch();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"65 0.125 0.375 Door Left"}));
}

TEST_F(InputMapperTest, AgentPlaceholderFollowsTheAgentOfEachEvent) {
    // One event may match several mappings of the same mapper, and they run in list order. In the
    // second name just the first placeholder is replaced, which gives "A_Door_Left_<AGENT>"; that
    // isn't a valid identifier, so the script stores the function through _G.
    Mapper("doors.imap", {{768, 0, "Click_<AGENT>"}, {768, 0, "A_<AGENT>_<AGENT>"}});
    Run("function Click_Door_Left(e) Log('Click_Door_Left') end\n"
        "function Click_Door_Right(e) Log('Click_Door_Right') end\n"
        "_G['A_Door_Left_<AGENT>'] = function(e) Log('first placeholder only') end");
    Run("InputMapperActivate('doors.imap')");
    Queue(768, 0, mpDoorLeft);
    Dispatch();
    // The function found for the left door must not be reused here: a name with a placeholder has
    // to be looked up anew for each event's agent.
    Queue(768, 0, mpDoorRight);
    Dispatch();
    Queue(768, 0, nullptr); // looks up "Click_<AGENT>" itself: no such function
    Dispatch();
    Queue(768, 0, mpDoorLeft);
    Dispatch();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"Click_Door_Left", "first placeholder only", "Click_Door_Right",
                                                   "Click_Door_Left", "first placeholder only"}));
}

// The first delivery looks up the function and keeps a reference to it, so redefining the global
// has no effect on the second event. Switching the mapper off and on drops the reference, and the
// third event finds the new function.
TEST_F(InputMapperTest, PlainMappingKeepsItsFunctionUntilActivityChanges) {
    InputMapper* mapper = Mapper("plain.imap", {{65, 0, "OnKey"}});
    Run("function OnKey(e) Log('old') end");
    Run("InputMapperActivate('plain.imap')");
    Queue(65, 0);
    Dispatch();
    Run("function OnKey(e) Log('new') end");
    Queue(65, 0);
    Dispatch();
    InputMapper::SetActive(mapper, false);
    InputMapper::SetActive(mapper, true);
    Queue(65, 0);
    Dispatch();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"old", "old", "new"}));
}

TEST_F(InputMapperTest, EventTableHasExactlyItsSevenFields) {
    InputMapper* mapper = Mapper("fields.imap", {{65, 0, "Fields"}});
    // The override belongs to mapping 0 and wins over the controller given with the event, so both
    // events queued with 7 arrive with 2.
    InputMapper::SetControllerOverride(mapper, 0, 2);
    Run("function Fields(e)\n"
        "  local keys = {}\n"
        "  for k in pairs(e) do keys[#keys + 1] = k end\n"
        "  table.sort(keys)\n"
        "  Log(table.concat(keys, ','))\n"
        "  Log(e.controller .. ' ' .. tostring(e.agent == nil) .. ' ' .. e.agentName)\n"
        "end");
    InputMapper::SetActive(mapper, true);
    Queue(65, 0, mpDoorRight, 7);
    // A Lua table can't hold a nil value, so without an agent the key "agent" is absent and pairs
    // finds six fields; agentName is still there, as an empty string.
    Queue(65, 0, nullptr, 7);
    Dispatch();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"agent,agentName,code,controller,type,x,y", "2 false Door Right",
                                                   "agentName,code,controller,type,x,y", "2 true "}));
}

TEST_F(InputMapperTest, AgentGoneBeforeDispatchReadsAsNone) {
    Mapper("gone.imap", {{65, 0, "Fields_<AGENT>"}});
    Run("_G['Fields_<AGENT>'] = function(e) Log('none ' .. tostring(e.agent) .. ' [' .. e.agentName .. ']') end");
    Run("InputMapperActivate('gone.imap')");
    Queue(65, 0, mpDoorRight);
    // The agent is deleted between queueing and delivery. The event must notice this rather than
    // use a dead pointer: the agent becomes nil, its name empty, and the placeholder stays in the
    // function name as written.
    mpDoorRight->GetScene()->DeleteAgent(mpDoorRight);
    // Cleared because the object is gone; the fixture's pointer would otherwise dangle.
    mpDoorRight = nullptr;
    Dispatch();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"none nil []"}));
}

TEST_F(InputMapperTest, NaNAndExtremePositionsReachTheScriptAsNumbers) {
    Mapper("pos.imap", {{784, 0, "Where"}});
    // NaN is the one number that differs from itself, which the first comparison uses. The second
    // value, 3.0e38, lies just below the largest float, about 3.4e38, and must arrive unclamped.
    Run("function Where(e) Log(tostring(e.x ~= e.x) .. ' ' .. tostring(e.y > 1e38)) end");
    Run("InputMapperActivate('pos.imap')");
    Queue(784, 0, nullptr, -1, std::nanf(""), 3.0e38f);
    Dispatch();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"true true"}));
}

// With a handler present, "OnKey" is looked up in the handler's table and called as a method, with
// the table as self. The single line "h 65" proves that the global function of the same name was
// not called as well.
TEST_F(InputMapperTest, HandlersReplaceTheGlobalFunctionAndAreReleasedWhenTheyLeave) {
    InputMapper* mapper = Mapper("handlers.imap", {{65, 0, "OnKey"}});
    Run("function OnKey(e) Log('global') end");
    lua_State* L = GetScriptState();
    Run("handler = {name = 'h'}\nfunction handler.OnKey(self, e) Log(self.name .. ' ' .. e.code) end");
    lua_getfield(L, LUA_GLOBALSINDEX, "handler");
    const int32_t reference = luaL_ref(L, LUA_GLOBALSINDEX);
    // Adding a handler also activates the mapper, and the reference now belongs to the mapper: the
    // test never releases it itself. Removing the last handler undoes both.
    InputMapper::AddHandler(mapper, reference);
    EXPECT_TRUE(mapper->IsActive());
    Queue(65, 0);
    Dispatch();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"h 65"}));
    InputMapper::RemoveHandler(mapper, reference);
    EXPECT_FALSE(mapper->IsActive());
    EXPECT_FALSE(HoldsTable(reference));
    // Deactivation releases the handlers still in the set.
    const int32_t other = RefTable();
    InputMapper::AddHandler(mapper, other);
    InputMapper::SetActive(mapper, false);
    EXPECT_TRUE(mapper->GetHandlers().empty());
    EXPECT_FALSE(HoldsTable(other));
}

TEST_F(InputMapperTest, ReleasingAllHandlerRefsCoversPendingMappersAndKeepsThemActive) {
    InputMapper* active = Mapper("a.imap", {});
    InputMapper* pending = Mapper("p.imap", {});
    const int32_t first = RefTable();
    InputMapper::AddHandler(active, first);
    // Moves the first mapper into the active list before the second gets its handler, so that one
    // mapper stands in each list when the references are released.
    Dispatch();
    const int32_t second = RefTable();
    InputMapper::AddHandler(pending, second);
    InputMapper::ReleaseAllHandlerRefs();
    EXPECT_FALSE(HoldsTable(first));
    EXPECT_FALSE(HoldsTable(second));
    // Losing the last handler through RemoveHandler deactivates a mapper; this bulk release must
    // leave the flags and both lists as they were.
    EXPECT_TRUE(active->IsActive());
    EXPECT_TRUE(pending->IsActive());
    EXPECT_EQ(ActiveNames(), (std::vector<std::string>{"a.imap"}));
    EXPECT_EQ(InputMapper::GetPendingList().GetFirst(), pending);
}

TEST_F(InputMapperTest, SetCallbackReleasesTheCachedFunction) {
    InputMapper* mapper = Mapper("cb.imap", {{65, 0, "OnKey"}});
    Run("function OnKey(e) Log('key') end\nfunction OnJump(e) Log('jump') end");
    InputMapper::SetActive(mapper, true);
    Queue(65, 0);
    Dispatch();
    // The reference exists because the dispatch above looked the function up. Its number is saved
    // here so the slot can still be examined after the mapper has forgotten it.
    const int32_t cached = mapper->mMappedEvents[0].mFunctionRef;
    ASSERT_NE(cached, 0);
    InputMapper::SetCallback(mapper, 0, String("OnJump(self)"));
    EXPECT_EQ(mapper->mMappedEvents[0].mFunctionRef, 0);
    lua_State* L = GetScriptState();
    lua_rawgeti(L, LUA_GLOBALSINDEX, cached);
    EXPECT_FALSE(lua_isfunction(L, -1));
    lua_pop(L, 1);
    Queue(65, 0);
    Dispatch();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"key", "jump"}));
}

// The deactivated mapper is skipped for the rest of the event; every other mapper gets it once.
TEST_F(InputMapperTest, DeliveryGoesToASnapshotOfTheActiveList) {
    // Each case changes activity from inside the first mapper's function, while the event is still
    // being delivered. A mapper switched off and on again is back in the pending list, so "three"
    // misses this event, whereas "one" had already received it and doesn't get it twice.
    struct Case {
        const char* mpScript; // body of the first mapper's function
        std::vector<std::string> mExpected;
    };
    const Case cases[] = {
        {"InputMapperActivate('one.imap', false)", {"one", "two", "three"}},
        {"InputMapperActivate('two.imap', false)", {"one", "three"}},
        {"InputMapperActivate('one.imap', false) InputMapperActivate('one.imap')", {"one", "two", "three"}},
        {"InputMapperActivate('three.imap', false) InputMapperActivate('three.imap')", {"one", "two"}},
    };
    InputMapper* mappers[] = {Mapper("one.imap", {{65, 0, "One"}}), Mapper("two.imap", {{65, 0, "Two"}}),
                              Mapper("three.imap", {{65, 0, "Three"}})};
    Run("function Two(e) Log('two') end\nfunction Three(e) Log('three') end");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpScript);
        // All are switched off before any is switched on, which restores the order one, two,
        // three. After the third case "one" would otherwise stand behind the others.
        for (InputMapper* mapper : mappers)
            InputMapper::SetActive(mapper, false);
        for (InputMapper* mapper : mappers)
            InputMapper::SetActive(mapper, true);
        // With nothing queued, this just moves the three mappers into the active list; without it
        // they would still be pending when the event's snapshot is taken.
        Dispatch();
        // Redefined before the first delivery since reactivation, because from then on the mapper
        // keeps the function it found.
        Run(std::string("function One(e) Log('one') ") + c.mpScript + " end");
        Queue(65, 0);
        Dispatch();
        EXPECT_EQ(TakeLog(), c.mExpected);
    }
}

TEST_F(InputMapperTest, DisabledQueueDiscardsEventsAndKeepsMappersPending) {
    InputMapper* mapper = Mapper("off.imap", {{65, 0, "OnKey"}, {800, 0, "OnKey"}});
    Run("function OnKey(e) Log('key') end");
    InputMapper::SetActive(mapper, true);
    // Queued while the queue is still on, so it counts as the one waiting event. The dispatch
    // throws it away, and it also skips the roll-over check although a door is under the cursor.
    Queue(65, 0);
    InputMapper::SetEventQueueEnabled(false);
    Queue(65, 0); // dropped at once
    EXPECT_EQ(InputMapper::GetQueuedEventCount(), 1);
    mPicking.mpUnder = mpDoorLeft;
    Dispatch();
    EXPECT_EQ(InputMapper::GetQueuedEventCount(), 0);
    EXPECT_EQ(InputMapper::GetPendingList().GetFirst(), mapper);
    EXPECT_EQ(InputMapper::GetRolloverAgent(), nullptr);
    EXPECT_TRUE(TakeLog().empty());
}

// Indices from scripts are not checked there: the mapper ignores those outside its list.
TEST_F(InputMapperTest, IndicesOutsideTheListAreIgnored) {
    InputMapper* mapper = Mapper("idx.imap", {{65, 0, "A"}, {66, 1, "B"}});
    // The list has two mappings, so 2 is the first index past the end; the two extremes would
    // expose a check that overflows. Neither 99 nor "Z" occurs in the file, so finding one of them
    // means a write got through.
    for (int32_t index : {-1, 2, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(index);
        InputMapper::SetInput(mapper, index, 99);
        InputMapper::SetEvent(mapper, index, 99);
        InputMapper::SetControllerOverride(mapper, index, 99);
        InputMapper::SetCallback(mapper, index, String("Z"));
        ASSERT_EQ(mapper->mMappedEvents.GetSize(), 2);
        for (const InputMapper::EventMapping& mapping : mapper->mMappedEvents) {
            EXPECT_NE(mapping.mInputCode, 99);
            EXPECT_NE(mapping.mEvent, 99);
            EXPECT_EQ(mapping.mControllerIndexOverride, -1);
            EXPECT_NE(mapping.mScriptFunction, String("Z"));
        }
    }
    // Deletion differs from the setters: negative indices are ignored, but one past the end is
    // brought down to the last mapping. With two mappings, 99 therefore removes index 1, "B".
    for (int32_t index : {-1, INT32_MIN})
        InputMapper::DeleteEvent(mapper, index);
    EXPECT_EQ(mapper->mMappedEvents.GetSize(), 2);
    InputMapper::DeleteEvent(mapper, 99); // past the end: the last one goes
    ASSERT_EQ(mapper->mMappedEvents.GetSize(), 1);
    EXPECT_EQ(mapper->mMappedEvents[0].mScriptFunction, String("A"));
}

// The text is cut at the last opening parenthesis: in "f(a)(b)" that is position 4, which leaves
// "f(a)". Text without one is stored whole, and "(" alone leaves an empty name.
TEST_F(InputMapperTest, SetCallbackCutsAtTheLastParenthesis) {
    const std::pair<const char*, const char*> cases[] = {
        {"OnJump(self)", "OnJump"}, {"f(a)(b)", "f(a)"}, {"plain", "plain"}, {"(", ""}, {"", ""}};
    InputMapper* mapper = Mapper("cut.imap", {{65, 0, "X"}});
    for (const auto& [given, stored] : cases) {
        InputMapper::SetCallback(mapper, 0, String(given));
        EXPECT_EQ(mapper->mMappedEvents[0].mScriptFunction, String(stored)) << given;
    }
}

TEST_F(InputMapperTest, UnknownFunctionIsSkippedWithTheLookupReport) {
    // The space after \x01 ends the hex escape. The control character must reach the log
    // unchanged, and the failed lookup must not stop the mapping after it.
    Mapper("unknown.imap", {{65, 0, "NoSuch\x01 fn"}, {65, 0, "Known"}});
    Run("function Known(e) Log('known') end");
    Run("InputMapperActivate('unknown.imap')");
    Queue(65, 0);
    Dispatch();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"known"}));
    EXPECT_TRUE(EngineLog::HasLine("NoSuch\x01 fn")) << "the lookup names the missing function";
}

TEST_F(InputMapperTest, DamagedFileFailsToLoadAndActivatesNothing) {
    InputMapper source;
    InputMapper::AddEvent(&source, 65, 0, String("OnKey"), -1);
    std::vector<uint8_t> bytes = WriteInputMapperBytes(source);
    ASSERT_GT(bytes.size(), 8u);
    struct Case {
        const char* mpName;
        std::vector<uint8_t> mBytes;
    };
    // The mapping count (1) comes right before the mapping's code (65).
    const uint8_t countAndCode[] = {1, 0, 0, 0, 65, 0, 0, 0};
    // Finds the count by its bytes instead of a fixed offset, so the test doesn't depend on the
    // length of the header before it.
    const auto countAt = std::search(bytes.begin(), bytes.end(), std::begin(countAndCode), std::end(countAndCode));
    ASSERT_NE(countAt, bytes.end());
    std::vector<uint8_t> hugeCount = bytes;
    // Four bytes of 0x7F make the count 0x7F7F7F7F, or 2,139,062,143: positive as a signed number,
    // yet far more mappings than the file holds.
    for (size_t i = 0; i < 4; ++i)
        hugeCount[size_t(countAt - bytes.begin()) + i] = 0x7F;
    const Case cases[] = {
        {"cut.imap", std::vector<uint8_t>(bytes.begin(), bytes.end() - 3)},
        {"count.imap", hugeCount},
        {"empty.imap", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // Cleared for each case, so the last check can't be satisfied by a line that an earlier
        // case logged.
        EngineLog::Lines().clear();
        mMemory.SetFile(String(c.mpName), c.mBytes);
        Run(std::string("InputMapperActivate('") + c.mpName + "')");
        EXPECT_TRUE(InputMapper::GetPendingList().IsEmpty());
        EXPECT_FALSE(EngineLog::Lines().empty());
    }
}

// A mapper without a script state: dropping a cached function is a no-op.
TEST(InputMapperNoScriptTest, SetCallbackWithoutAScriptStateJustForgets) {
    ASSERT_EQ(GetScriptState(), nullptr);
    InputMapper mapper;
    InputMapper::AddEvent(&mapper, 65, 0, String("F"), -1);
    // An arbitrary number that no script state ever issued, so trying to release it through Lua
    // would have nothing to work on; the field must simply become 0.
    mapper.mMappedEvents[0].mFunctionRef = 5;
    InputMapper::SetCallback(&mapper, 0, String("G()"));
    EXPECT_EQ(mapper.mMappedEvents[0].mFunctionRef, 0);
    EXPECT_EQ(mapper.mMappedEvents[0].mScriptFunction, String("G"));
}

// Moving mappings inside the array keeps each one's reference; copies start without one.
TEST(InputMapperNoScriptTest, MappingsKeepTheirReferencesWhenMovedAndCopiesStartAfresh) {
    InputMapper mapper;
    for (int32_t i = 0; i < 12; ++i)
        InputMapper::AddEvent(&mapper, i, 0, String("F"), -1);
    EXPECT_EQ(mapper.mMappedEvents.GetCapacity(), 20); // 10, then doubled
    // Each mapping gets a number of its own, so the later comparison shows which mapping ended up
    // at which index.
    for (int32_t i = 0; i < 12; ++i)
        mapper.mMappedEvents[i].mFunctionRef = 100 + i;
    InputMapper::AddEvent(&mapper, 12, 0, String("F"), -1);
    // Everything after index 0 moves down by one, so index i now holds the number 100 + i + 1. The
    // loop stops at 11 because index 11 is the mapping added after the numbers were given out.
    InputMapper::DeleteEvent(&mapper, 0);
    for (int32_t i = 0; i < 11; ++i)
        EXPECT_EQ(mapper.mMappedEvents[i].mFunctionRef, 101 + i);
    InputMapper copy(mapper);
    EXPECT_EQ(copy.mMappedEvents.GetSize(), 12);
    EXPECT_EQ(copy.mMappedEvents[0].mFunctionRef, 0);
    EXPECT_FALSE(copy.IsActive());
    // The numbers are made up and refer to no function, so they are cleared before the mapper is
    // destroyed.
    for (InputMapper::EventMapping& mapping : mapper.mMappedEvents)
        mapping.mFunctionRef = 0;
}

} // namespace

namespace {

// The raw event's description lists its six members in order; the filter is a DArray of mapper
// pointers ("mSize", "mCapacity") whose elements are equal when they name the same mapper.
TEST(InputMapperNoScriptTest, RawEventDescriptionIncludesTheMapperFilter) {
    TypeDescription* event = GetTypeDescription<InputMapper::RawEvent>();
    std::vector<std::string> names;
    MemberDescription* filter = nullptr;
    for (MemberDescription* m = event->mpFirstMember; m; m = m->mpNext) {
        names.push_back(m->mpName);
        if (names.back() == "mIMAPFilter")
            filter = m;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"mKey", "mType", "mX", "mY", "mController", "mIMAPFilter"}));
    ASSERT_NE(filter, nullptr);
    // Ties the description to the real layout: a wrong offset would make generic code read the
    // filter from another place in the event.
    EXPECT_EQ(filter->mOffset, offsetof(InputMapper::RawEvent, mIMAPFilter));
    TypeDescription* array = filter->GetMemberTypeDescription();
    ASSERT_NE(array, nullptr);
    EXPECT_STREQ(array->mpName, "DArray<InputMapper*>");
    std::vector<std::string> arrayMembers;
    for (MemberDescription* m = array->mpFirstMember; m; m = m->mpNext)
        arrayMembers.push_back(m->mpName);
    EXPECT_EQ(arrayMembers, (std::vector<std::string>{"mSize", "mCapacity"}));

    TypeDescription* element = GetTypeDescription<InputMapper*>();
    EXPECT_STREQ(element->mpName, "InputMapper*");
    // Both mappers are default-constructed and so alike in content. pa2 is a second variable with
    // pa's value, so the result must rest on the stored pointers, neither on the mappers' content
    // nor on where the pointers are kept.
    InputMapper a, b;
    InputMapper* pa = &a;
    InputMapper* pa2 = &a;
    InputMapper* pb = &b;
    for (InputMapper** other : {&pa2, &pb}) {
        MetaEquivalenceData data;
        data.mpOther = other;
        PerformMetaOperation(&pa, element, nullptr, eMetaOpEquivalence, &data);
        EXPECT_EQ(data.mbEqual, other == &pa2);
    }
}

} // namespace
