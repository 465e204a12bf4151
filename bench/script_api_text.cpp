// The text and subtitle rows from scripts, on the headless scene engine (SceneBenchSupport.h).
// (a) SubtitleGetText over 32 live subtitles (newer records, each text with a bracketed comment),
//     a script loop of 1,000 calls per run. Anchor: the same loop calling a plain C function that
//     makes the same reads (Subtitle::FindByID, GetText, the comment strip) and pushes the string.
//     Target: at most 1.3x.
// (b) TextGetNumLines and TextGetWidth of a text agent holding 2 KB of words wrapped at 300 font
//     units, 1,000 calls per run. Anchor: a C function calling GetLineCount and MeasureWidth on the
//     text object it finds from its agent argument, as the binding must (the anchor once took the
//     object from a C global and so skipped that lookup). Target: at most 1.15x.
// (c) LangGetTextFromID over a newer database of 4,096 records, ids given as numbers, 1,000 calls
//     per run. Anchor: a C function calling LanguageDB::FindLanguageRes and the record's GetText
//     for the database's current localisation, stripping the director's comments as the preference
//     asks (the engine's row does; the anchor once skipped the preference and the strip), pushing the
//     text. Target: at most 1.3x in instructions a call (the loop's own work included), counted
//     under callgrind after the table (InstructionCount.h), as wall ratios swing on a loaded machine.
#include "EngineVsAnchor.h"
#include "ScriptLoopBench.h"
#include "SceneBenchSupport.h"

#include "animation/PlaybackController.h"
#include "engine/GameEngine.h"
#include "language/LanguageDB.h"
#include "language/LanguageRes.h"
#include "language/Subtitle.h"
#include "language/TextMarkup.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "render/Font.h"
#include "scene/AgentModules.h"
#include "render/RenderObject_Text.h"
#include "script/ScriptManager.h"
#include "script/ScriptRun.h"
#include "script/vm/VmAux.h"
#include "script_api/ScriptBinding.h"
#include "tools/demo_builder/FontSource.h"
#include "tools/language_tools/LanguageWriters.h"

#include <memory>
#include <string>
#include <vector>

namespace script_api_text_bench {

constexpr int kCallsPerRun = 1000;
constexpr int kSubtitles = 32;
constexpr uint32_t kLookupRecords = 4096;
constexpr uint32_t kFirstLookupId = 10001;
const char* const kScene = "bench_text.scene";
const char* const kClass = "bench_text.prop";
const char* const kFont = "bench_text.font";

struct TextWorld {
    std::unique_ptr<LanguageDB> mpLines;
    std::unique_ptr<LanguageDB> mpLookup;
    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<std::unique_ptr<Subtitle>> mSubtitles;
    RenderObject_Text* mpText = nullptr;
    bool mbReady = false;
};

// The 2 KB text: words of 3 to 9 letters.
std::string WrappedText() {
    std::string text;
    for (int i = 0; text.size() < 2048; ++i) {
        text.append(size_t(3 + i % 7), char('a' + i % 26));
        text.push_back(' ');
    }
    return text;
}

TextWorld& World() {
    static TextWorld sWorld = [] {
        TextWorld world;
        SceneEngineWorld& engine = GetSceneEngineWorld();
        if (!engine.IsStarted())
            return world;
        // Subtitles of newer records 1..32, each heard on a controller of its own.
        std::vector<LineRecordSpec> records;
        for (uint32_t id = 1; id <= uint32_t(kSubtitles); ++id) {
            LineRecordSpec spec;
            spec.mID = id;
            spec.mVariants.push_back({"Hero", "[calm] Line number " + std::to_string(id) + " of the scene", 1});
            records.push_back(spec);
        }
        world.mpLines = std::make_unique<LanguageDB>();
        FillLanguageDB(*world.mpLines, 1, 0, records);
        // The lookup database: 4,096 records of their own ids.
        std::vector<LineRecordSpec> lookup;
        for (uint32_t id = kFirstLookupId; id < kFirstLookupId + kLookupRecords; ++id) {
            LineRecordSpec spec;
            spec.mID = id;
            spec.mVariants.push_back({"Guide", "Entry " + std::to_string(id) + " of the guide", 1});
            lookup.push_back(spec);
        }
        world.mpLookup = std::make_unique<LanguageDB>();
        FillLanguageDB(*world.mpLookup, 2, 0, lookup);
        for (uint32_t id = 1; id <= uint32_t(kSubtitles); ++id) {
            world.mControllers.emplace_back(new PlaybackController());
            world.mControllers.back()->SetLength(2.0f);
            world.mSubtitles.push_back(std::make_unique<Subtitle>());
            world.mSubtitles.back()->Display(world.mControllers.back().Get(),
                                             Handle<LanguageRes>(LanguageRes::MakeResourceName(id)));
        }
        // A text agent in a scene of its own.
        engine.Memory().SetFile(String(kFont), MakeGeneratedFontBytes(MakeFixedFontSpec(kFont)));
        PropertySet set;
        set.AddParent(Handle<PropertySet>(String(GetAgentModuleTemplateName(eModuleText))), false);
        set.SetKeyValue(Symbol("Text Font"), Handle<Font>(kFont));
        set.SetKeyValue(Symbol("Text Width"), 3.0f);
        set.SetKeyValue(Symbol("Text Max Lines To Display"), int32_t(0));
        engine.Memory().SetFile(String(kClass), SceneFuzzSerialize(set));
        Scene* scene = new Scene();
        scene->SetName(String(kScene));
        scene->AddAgentInfo(String("Sign"), Handle<PropertySet>(String(kClass)), Vector3(), Quaternion(), false);
        ObjectCache::Get()->AddObject(String(kScene), scene, GetTypeDescription<Scene>())->SetNonPurgable(true);
        if (!OpenBenchScene(kScene))
            return world;
        Agent::ProcessPendingAgents();
        Agent* sign = Agent::FindAgent(Symbol("Sign"));
        world.mpText = RenderObject_Text::FindForAgent(sign);
        if (!world.mpText || !world.mpText->mhFont.Get())
            return world;
        sign->GetProps()->SetKeyValue(Symbol("Text String"), String(WrappedText().c_str()));
        PropertySet::ProcessPendingCallbacks();
        std::string ids = "ids = {";
        for (const std::unique_ptr<Subtitle>& subtitle : world.mSubtitles)
            ids += std::to_string(subtitle->GetID()) + ",";
        ExecuteScriptString(String((ids + "} sign = AgentFind('Sign')").c_str()));
        world.mbReady = world.mpText->GetLineCount(String()) > 1;
        return world;
    }();
    return sWorld;
}

int AnchorSubtitleGetText(lua_State* L) {
    Subtitle* subtitle = lua_isnumber(L, 1) ? Subtitle::FindByID(int32_t(lua_tonumber(L, 1))) : nullptr;
    String text;
    if (subtitle) {
        text = subtitle->GetText();
        StripTextComments(text);
    }
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

// Without a strip argument the row strips the director's comments when the preference asks (it does
// by default), as the engine's row does.
int AnchorLangText(lua_State* L) {
    static const Symbol sStripKey("Strip director's comments");
    const uint32_t id = lua_isnumber(L, 1) ? uint32_t(lua_tonumber(L, 1)) : 0;
    LanguageDB* database = nullptr;
    LanguageRes* record = id ? LanguageDB::FindLanguageRes(id, &database, true) : nullptr;
    String text = record && database ? record->GetText(database->GetCurrentLocalizeInfo(), false) : String();
    bool strip = true;
    GameEngine::GetPreferencesSet()->GetKeyValue(sStripKey, strip, true);
    if (strip)
        StripTextComments(text);
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

int AnchorNumLines(lua_State* L) {
    RenderObject_Text* text = RenderObject_Text::FindForAgent(LuaGetAgentArg(L, 1));
    lua_pushinteger(L, text ? text->GetLineCount(String()) : 0);
    return 1;
}

int AnchorWidth(lua_State* L) {
    RenderObject_Text* text = RenderObject_Text::FindForAgent(LuaGetAgentArg(L, 1));
    lua_pushnumber(L, text ? text->MeasureWidth(nullptr) : 0.0f);
    return 1;
}

// One run: the script loop of kCallsPerRun calls of `call` with `args`.
void Loop(benchmark::State& state, const char* call, const char* args, lua_CFunction anchor) {
    if (!World().mbReady) {
        state.SkipWithError("the text world did not build");
        return;
    }
    lua_State* L = GetScriptState();
    if (anchor) {
        lua_pushcfunction(L, anchor);
        lua_setglobal(L, call);
    }
    const std::string text = std::string("function qvBenchLoop() local f = ") + call + " for i = 1, " +
                             std::to_string(kCallsPerRun) + " do f(" + args + ") end end";
    ExecuteScriptString(String(text.c_str()));
    RunScriptLoopBench(state, L, "qvBenchLoop", 1);
}

void SubtitleEngine(benchmark::State& s) { Loop(s, "SubtitleGetText", "ids[i % 32 + 1]", nullptr); }
void SubtitleAnchor(benchmark::State& s) {
    Loop(s, "AnchorSubtitleGetText", "ids[i % 32 + 1]", &AnchorSubtitleGetText);
}
void LangTextEngine(benchmark::State& s) { Loop(s, "LangGetTextFromID", "10001 + i * 7 % 4096", nullptr); }
void LangTextAnchor(benchmark::State& s) { Loop(s, "AnchorLangText", "10001 + i * 7 % 4096", &AnchorLangText); }
void NumLinesEngine(benchmark::State& s) { Loop(s, "TextGetNumLines", "sign", nullptr); }
void NumLinesAnchor(benchmark::State& s) { Loop(s, "AnchorNumLines", "sign", &AnchorNumLines); }
void WidthEngine(benchmark::State& s) { Loop(s, "TextGetWidth", "sign", nullptr); }
void WidthAnchor(benchmark::State& s) { Loop(s, "AnchorWidth", "sign", &AnchorWidth); }

} // namespace script_api_text_bench

using namespace script_api_text_bench;
BENCHMARK(SubtitleEngine)->Name("SubtitleGetText32/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(SubtitleAnchor)->Name("SubtitleGetText32/anchor")->Unit(benchmark::kMicrosecond);
BENCHMARK(NumLinesEngine)->Name("TextGetNumLines2KB/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(NumLinesAnchor)->Name("TextGetNumLines2KB/anchor")->Unit(benchmark::kMicrosecond);
BENCHMARK(LangTextEngine)->Name("LangGetTextFromID4096/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(LangTextAnchor)->Name("LangGetTextFromID4096/anchor")->Unit(benchmark::kMicrosecond);
BENCHMARK(WidthEngine)->Name("TextGetWidth2KB/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(WidthAnchor)->Name("TextGetWidth2KB/anchor")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets() = {
        {"SubtitleGetText32", "<= 1.3x"},
        {"TextGetNumLines2KB", "<= 1.15x"},
        {"TextGetWidth2KB", "<= 1.15x"},
        {"LangGetTextFromID4096", "instructions <= 1.3x (callgrind; wall time not judged)"}};
    return RunEngineVsAnchor(argc, argv);
}
