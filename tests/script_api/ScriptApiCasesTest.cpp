// The case tables: tests/script_api/cases/<group>.lua, one test of suite ScriptApiCases per file,
// over the sweep's engine and world. A file returns a list of rows:
//   { fn = 'Name', args = pack(...), expect = {...}, console = {{level, category}, ...},
//     forms = {[k] = expect}, before = function() end, check = function(results) end,
//     resumes_after = n, raises_with = {k, ...} }
// `args` may be a function: it is called after `before` and its pack is the row's arguments (for
// values the set-up makes, such as a new instance id). Each call runs in a script thread of its own. Compared: the
// result count (select('#'); expect.n or #expect), numbers (the VM's single precision), tables deeply, script objects
// by identity or, for object_of_type(name), by their TypeName; the error-level console lines (level, category), in
// order (none when `console` is absent). `forms` calls with the first k arguments and compares;
// every other count from 0 to #args + 1 must only not raise, except the counts of `raises_with`, which must raise.
// `resumes_after = n`: the call sleeps and returns in the n-th frame after. `before` runs first; `check` gets the
// results and fails the row by raising or by returning false or a message. Globals for the rows: pack(...),
// object_of_type(name), tick(n [, dt]) (frames), recorder(name) (the service recorder's calls that start with name),
// expect_resumes_after(frames, fn, ...), runtime_set(name) (the engine's run-time property set of that name), and
// world.* (world.live: the agent "Box"; world.gone: a destroyed agent; world.playing, world.killed: controllers;
// world.set: Box's scene property set; world.scene; world.missing: a resource record without object; world.symbol;
// the pack's "glow.anm" and "guard.chore"; world.sound: a looping SoundPlay sound of "sweep_tone.wav"; world.mesh:
// "sweep.d3dmesh", shown by the agent "Vase", world.texture: its "sweep_a.d3dtx" (ScriptApiSweep.h); world.dlg,
// world.dlg_ids: the graph "talk.dlog" and its objects' id texts; the room's agents "Eye", a navigation camera at the
// origin facing +z off the camera stack, and "Chest", a selectable unit box at (0, 1, 3); world.floor, world.no_floor:
// the room's walk boxes and walk boxes without triangles; world.sign: the text agent "Sign" in the text and subtitle
// files; world.old, world.old_run, world.old_uids: the older dialog "old.dlg", the world's run of it and its
// exchanges' UIDs), dlg_system(on) (the dialog-graph system and its manager on, or off as at a start without it).
#include "script_api/ScriptApiSweep.h"

#include "core/ConsoleCategory.h"
#include "meta/RuntimePropertySets.h"
#include "script/ScriptObject.h"
#include "script/ScriptThreads.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptBinding.h"
#include "script/vm/VmAux.h"

#include <fstream>
#include <sstream>

namespace script_api_cases_test {

constexpr const char kRunnerPrelude[] = R"lua(
function pack(...) return {n = select('#', ...), ...} end
function object_of_type(name) return {qvTypeName = name} end
function qvCaseSame(a, b, path)
  if type(b) == 'table' and b.qvTypeName then
    local t = qvTypeNameOf(a)
    if t == b.qvTypeName then return nil end
    return path .. ': an object of type ' .. tostring(t) .. ', not ' .. b.qvTypeName
  end
  if type(a) == 'number' and type(b) == 'number' then
    if a == b or (a ~= a and b ~= b) then return nil end
    return path .. ': ' .. tostring(a) .. ', not ' .. tostring(b)
  end
  if type(a) == 'table' and type(b) == 'table' then
    if qvIsScriptObject(a) or qvIsScriptObject(b) then
      if rawequal(a, b) then return nil end
      return path .. ': another object'
    end
    for k, v in pairs(b) do
      local m = qvCaseSame(a[k], v, path .. '.' .. tostring(k))
      if m then return m end
    end
    for k in pairs(a) do
      if b[k] == nil then return path .. '.' .. tostring(k) .. ': not expected' end
    end
    return nil
  end
  if a == b then return nil end
  return path .. ': ' .. tostring(a) .. ', not ' .. tostring(b)
end
function qvCaseCompare(results, expect)
  local n = expect.n or #expect
  if results.n ~= n then return results.n .. ' results, not ' .. n end
  for i = 1, n do
    local m = qvCaseSame(results[i], expect[i], 'result ' .. i)
    if m then return m end
  end
  return nil
end
qvCaseHarness = function(id, f, ...) qvCaseResults[id] = pack(f(...)) end
)lua";

class ScriptApiCases : public ScriptApiSweepTest {
protected:
    void SetUp() override {
        ScriptApiSweepTest::SetUp();
        spCurrent = this;
        lua_State* L = GetScriptState();
        ASSERT_EQ(luaL_dostring(L, kRunnerPrelude), 0) << lua_tostring(L, -1);
        lua_register(L, "qvTypeNameOf", &TypeNameOf);
        lua_register(L, "qvIsScriptObject", &IsScriptObject);
        lua_register(L, "tick", &Tick);
        lua_register(L, "recorder", &Recorder);
        lua_register(L, "expect_resumes_after", &ExpectResumesAfter);
        lua_register(L, "dlg_system", &DlgSystem);
        lua_register(L, "runtime_set", &RuntimeSet);
        Run("world = qvSweepWorld qvCaseResults = {}");
    }
    void TearDown() override {
        spCurrent = nullptr;
        ScriptApiSweepTest::TearDown();
    }

    // Runs every row of tests/script_api/cases/<file>.lua.
    void RunCases(const char* file);
    // The world again with the dialog-graph system on.
    void StartDlgWorld() {
        mbDlgSystem = true;
        SetDlgSystem(true);
        BuildWorld();
        Run("world = qvSweepWorld");
    }
    // The world again with a showing subtitle of id 0.
    void StartSubtitleWorld() {
        mbSubtitleWorld = true;
        BuildTextWorld();
        Run("world = qvSweepWorld");
    }
    // The world again with the text agent "Sign".
    void StartTextWorld() {
        mbTextWorld = true;
        BuildTextWorld();
        Run("world = qvSweepWorld");
    }

private:
    static int TypeNameOf(lua_State* L) {
        Ptr<ScriptObject> record = LuaIsScriptObject(L, 1) ? LuaGetScriptObjectArg(L, 1) : Ptr<ScriptObject>();
        if (record)
            lua_pushstring(L, record->GetTypeName().c_str());
        else
            lua_pushstring(L, luaL_typename(L, 1));
        return 1;
    }
    static int IsScriptObject(lua_State* L) {
        lua_pushboolean(L, LuaIsScriptObject(L, 1));
        return 1;
    }
    static int Tick(lua_State* L) {
        const int32_t frames = lua_gettop(L) >= 1 ? LuaToInt(L, 1) : 1;
        const double dt = lua_gettop(L) >= 2 ? double(lua_tonumber(L, 2)) : 1.0 / 60.0;
        for (int32_t i = 0; i < frames && i < 10000; ++i)
            Frame(dt);
        return 0;
    }
    static int DlgSystem(lua_State* L) {
        SetDlgSystem(lua_toboolean(L, 1) != 0);
        return 0;
    }
    // runtime_set(name): the engine's run-time property set of that name (made empty when new).
    static int RuntimeSet(lua_State* L) {
        const char* name = lua_tostring(L, 1);
        if (!name || !LuaPushPropertySet(L, GetOrCreateRuntimePropertySet(String(name))))
            lua_pushnil(L);
        return 1;
    }
    static int Recorder(lua_State* L) {
        const std::string prefix = lua_tostring(L, 1) ? lua_tostring(L, 1) : "";
        lua_newtable(L);
        int32_t n = 0;
        for (const std::string& call : EngineLog::Calls()) {
            if (call.compare(0, prefix.size(), prefix) == 0) {
                lua_pushstring(L, call.c_str());
                lua_rawseti(L, -2, ++n);
            }
        }
        return 1;
    }
    // expect_resumes_after(frames, fn, ...): fn(...) in a thread must sleep, then end in exactly
    // that many frames; raises otherwise.
    static int ExpectResumesAfter(lua_State* L) {
        const int32_t frames = LuaToInt(L, 1);
        lua_getglobal(L, "qvCaseHarness");
        lua_replace(L, 1);
        lua_pushinteger(L, -1);
        lua_insert(L, 2);
        Ptr<ScriptObject> thread = StartScriptThread(L, 1);
        const int32_t waited = FramesUntilDone(L, -1, frames + 5);
        lua_settop(L, 0);
        if (waited != frames)
            return luaL_error(L, "resumed after %d frames, not %d", int(waited), int(frames));
        return 0;
    }
    static bool Done(lua_State* L, int32_t id) {
        lua_getglobal(L, "qvCaseResults");
        lua_rawgeti(L, -1, int(id));
        const bool done = !lua_isnil(L, -1);
        lua_pop(L, 2);
        return done;
    }
    // Frames until the call with the id has results (0 when it had them at once); limit + 1 when
    // it never did.
    static int32_t FramesUntilDone(lua_State* L, int32_t id, int32_t limit) {
        for (int32_t frame = 0; frame <= limit; ++frame) {
            if (Done(L, id))
                return frame;
            Frame();
        }
        return limit + 1;
    }

    void RunRow(int32_t row);
    // Calls the row's function with the first `count` arguments in a thread; the results go to
    // qvCaseResults[id]. Answers the frames it took (see FramesUntilDone; a thread still asleep
    // then is killed), or kRaised when the thread ended without results.
    static constexpr int32_t kRaised = -1;
    int32_t Call(int32_t row, int32_t count, int32_t id, int32_t frameLimit);
    std::string Field(int32_t row, const char* key, const char* code);

    static ScriptApiCases* spCurrent;
    std::string mFile;
};

ScriptApiCases* ScriptApiCases::spCurrent = nullptr;

// The text of `code` run with the row as `r` ("" for nil).
std::string ScriptApiCases::Field(int32_t row, const char* key, const char* code) {
    lua_State* L = GetScriptState();
    const std::string chunk = std::string("local r = qvCaseRows[") + std::to_string(row) + "] " + code;
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_settop(L, 0);
        return std::string("error: ") + key + ": " + error;
    }
    std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_settop(L, 0);
    return text;
}

int32_t ScriptApiCases::Call(int32_t row, int32_t count, int32_t id, int32_t frameLimit) {
    lua_State* L = GetScriptState();
    lua_settop(L, 0);
    lua_getglobal(L, "qvCaseHarness");
    lua_pushinteger(L, id);
    lua_getglobal(L, "qvCaseRows");
    lua_rawgeti(L, -1, row);
    lua_remove(L, -2);
    const int32_t rowIndex = lua_gettop(L);
    lua_getfield(L, rowIndex, "fn");
    if (lua_isstring(L, -1))
        lua_gettable(L, LUA_GLOBALSINDEX);
    lua_replace(L, rowIndex); // the function in the row's place
    lua_getglobal(L, "qvCaseRows");
    lua_rawgeti(L, -1, row);
    lua_getfield(L, -1, "args");
    const int32_t args = lua_gettop(L);
    for (int32_t i = 1; i <= count; ++i)
        lua_rawgeti(L, args, i);
    lua_remove(L, args);
    lua_remove(L, args - 1);
    lua_remove(L, args - 2);
    Ptr<ScriptObject> thread = StartScriptThread(L, 1);
    lua_settop(L, 0);
    const int32_t frames = FramesUntilDone(L, id, frameLimit);
    if (frames <= frameLimit)
        return frames;
    if (!thread || thread->GetThreadState() == ThreadData::eDead)
        return kRaised;
    thread->SetThreadState(ThreadData::eDead); // still asleep: killed
    return frames;
}

void ScriptApiCases::RunRow(int32_t row) {
    const std::string name = Field(row, "fn", "return tostring(r.fn)") + " (row " + std::to_string(row) + ")";
    SCOPED_TRACE(mFile + ": " + name);
    const std::string before =
        Field(row, "before",
              "if r.before then r.before() end if type(r.args) == 'function' then r.args = r.args() end return ''");
    ASSERT_EQ(before, "") << "before";
    const int32_t argCount = std::stoi(Field(row, "args", "return tostring(r.args and (r.args.n or #r.args) or 0)"));
    const std::string resumes =
        Field(row, "resumes_after", "return r.resumes_after and tostring(r.resumes_after) or ''");
    const int32_t expectedFrames = resumes.empty() ? 0 : std::stoi(resumes);
    Run("qvCaseResults = {}");
    {
        ConsoleCapture capture;
        const int32_t frames = Call(row, argCount, 1, expectedFrames + 5);
        EXPECT_EQ(frames, expectedFrames)
            << "frames until the call returned (" << kRaised << ": it raised, " << expectedFrames + 6 << ": never)";
        if (frames != expectedFrames)
            return;
        EXPECT_EQ(Field(row, "expect",
                        "if not r.expect then return '' end return qvCaseCompare(qvCaseResults[1], r.expect) or ''"),
                  "");
        std::string lines;
        for (const CapturedLine& line : capture.Lines()) {
            if (line.mLevel == kConsoleLevelError)
                lines += "{" + std::to_string(line.mLevel) + ", \"" + line.Category() + "\"} ";
        }
        const std::string expectedLines =
            Field(row, "console",
                  "local t = '' for _, l in ipairs(r.console or {}) do "
                  "t = t .. '{' .. l[1] .. ', \"' .. (l[2] or '') .. '\"} ' end return t");
        EXPECT_EQ(lines, expectedLines) << "console lines: "
                                        << (capture.Lines().empty() ? "" : capture.Lines()[0].mText);
        EXPECT_EQ(Field(row, "check",
                        "if not r.check then return '' end "
                        "local ok, m = pcall(r.check, qvCaseResults[1]) "
                        "if not ok then return 'check raised: ' .. tostring(m) end "
                        "if m == false then return 'check failed' end "
                        "if type(m) == 'string' then return m end return ''"),
                  "");
    }
    // The forms: the first k arguments, compared where the row says, else only not raising.
    for (int32_t count = 0; count <= argCount + 1; ++count) {
        Run("qvCaseResults = {}");
        const int32_t frames = Call(row, count, 1, 3);
        const std::string raises = Field(row, "raises_with",
                                         (std::string("for _, k in ipairs(r.raises_with or {}) do if k == ") +
                                          std::to_string(count) + " then return 'yes' end end return ''")
                                             .c_str());
        if (!raises.empty()) {
            EXPECT_EQ(frames, kRaised) << "with " << count << " arguments the call did not raise";
            continue;
        }
        const std::string form =
            Field(row, "forms",
                  (std::string("return r.forms and r.forms[") + std::to_string(count) + "] and 'yes' or ''").c_str());
        if (form.empty()) {
            EXPECT_NE(frames, kRaised) << "with " << count << " arguments the call raised";
            continue;
        }
        EXPECT_EQ(
            Field(row, "forms",
                  (std::string("return qvCaseCompare(qvCaseResults[1], r.forms[") + std::to_string(count) + "]) or ''")
                      .c_str()),
            "")
            << "with " << count << " arguments";
    }
}

void ScriptApiCases::RunCases(const char* file) {
    mFile = std::string("cases/") + file + ".lua";
    std::ifstream in(std::string(QV_SCRIPT_API_CASES_DIR) + "/" + file + ".lua", std::ios::binary);
    ASSERT_TRUE(in) << mFile << " is missing";
    std::stringstream text;
    text << in.rdbuf();
    lua_State* L = GetScriptState();
    ASSERT_EQ(luaL_loadbuffer(L, text.str().data(), text.str().size(), mFile.c_str()), 0) << lua_tostring(L, -1);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    ASSERT_TRUE(lua_istable(L, -1)) << mFile << " returns no table of rows";
    lua_setglobal(L, "qvCaseRows");
    const int32_t rows = std::stoi(Field(1, "rows", "return tostring(#qvCaseRows)"));
    EXPECT_GT(rows, 0) << mFile;
    for (int32_t row = 1; row <= rows && !HasFatalFailure(); ++row)
        RunRow(row);
}

#define QV_CASE_FILE(Test, file)                                                                                       \
    TEST_F(ScriptApiCases, Test) { RunCases(file); }

QV_CASE_FILE(Acting, "acting")
QV_CASE_FILE(Agents, "agents")
QV_CASE_FILE(AgentHierarchy, "agent_hierarchy")
QV_CASE_FILE(AgentPicking, "agent_picking")
QV_CASE_FILE(AgentProperties, "agent_properties")
QV_CASE_FILE(AgentTransforms, "agent_transforms")
QV_CASE_FILE(Animations, "animations")
QV_CASE_FILE(Audio, "audio")
QV_CASE_FILE(Cameras, "cameras")
QV_CASE_FILE(Chores, "chores")
QV_CASE_FILE(Controllers, "controllers")
QV_CASE_FILE(Cursor, "cursor")
QV_CASE_FILE(Dialogs, "dialogs")
QV_CASE_FILE(Engine, "engine")
QV_CASE_FILE(Files, "files")
QV_CASE_FILE(Idles, "idles")
QV_CASE_FILE(Language, "language")
QV_CASE_FILE(Localization, "localization")
QV_CASE_FILE(Math, "math")
QV_CASE_FILE(PathAgents, "pathagents")
QV_CASE_FILE(Physics, "physics")
QV_CASE_FILE(Meshes, "meshes")
QV_CASE_FILE(Photos, "photos")
QV_CASE_FILE(PropertySets, "propertysets")
QV_CASE_FILE(Render, "render")
QV_CASE_FILE(Resources, "resources")
QV_CASE_FILE(Rollover, "rollover")
QV_CASE_FILE(Rules, "rules")
QV_CASE_FILE(SaveLoad, "saveload")
QV_CASE_FILE(Scenes, "scenes")
QV_CASE_FILE(Sounds, "sounds")
QV_CASE_FILE(Shaders, "shaders")
QV_CASE_FILE(Strings, "strings")
QV_CASE_FILE(System, "system")
QV_CASE_FILE(Dictionaries, "dictionaries")
QV_CASE_FILE(Threads, "threads")
QV_CASE_FILE(WalkBoxes, "walkboxes")

#undef QV_CASE_FILE

TEST_F(ScriptApiCases, Dlg) {
    StartDlgWorld();
    RunCases("dlg");
}

TEST_F(ScriptApiCases, DlgQueries) {
    StartDlgWorld();
    RunCases("dlg_queries");
}

TEST_F(ScriptApiCases, Text) {
    StartTextWorld();
    RunCases("text");
}

TEST_F(ScriptApiCases, Subtitles) {
    StartSubtitleWorld();
    RunCases("subtitles");
}

} // namespace script_api_cases_test
