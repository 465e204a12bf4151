// Binding group "subtitles": scripts learn of spoken lines through the create and destroy callback
// lists (each called with the subtitle's id), read a line's speaker and text by subtitle id, and
// bind a text agent that reveals with the line. No row writes a console line; an id that names no
// live subtitle gives the row's failure result.
#include "language/Subtitle.h"
#include "language/TextMarkup.h"
#include "script/LUAFunction.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"

namespace {

ScriptFunctionNode sSubtitleSetCreateCallback;
ScriptFunctionNode sSubtitleSetDestroyCallback;
ScriptFunctionNode sSubtitleGetPrefix;
ScriptFunctionNode sSubtitleGetText;
ScriptFunctionNode sSubtitleBindDisplayAgent;

// The subtitle of the id argument (a number truncated to an int), or null.
Subtitle* SubtitleArg(lua_State* L, int32_t index) {
    if (lua_gettop(L) < index || !lua_isnumber(L, index))
        return nullptr;
    return Subtitle::FindByID(LuaToInt(L, index));
}

// The list holds the named function alone afterwards.
int SetCallback(lua_State* L, CallbackList& list) {
    const String name(LuaIsString(L, 1) ? lua_tostring(L, 1) : "");
    lua_settop(L, 0);
    list.ClearAll();
    CallbackListAddLuaFunction(list, name);
    return 0;
}

int SubtitleSetCreateCallback(lua_State* L) { return SetCallback(L, Subtitle::GetCreateCallback()); }
int SubtitleSetDestroyCallback(lua_State* L) { return SetCallback(L, Subtitle::GetDestroyCallback()); }

void PushText(lua_State* L, const String& text) { lua_pushlstring(L, text.c_str(), text.size()); }

// SubtitleGetPrefix(id) -> the line's speaker; "" for no subtitle.
int SubtitleGetPrefix(lua_State* L) {
    Subtitle* subtitle = SubtitleArg(L, 1);
    lua_settop(L, 0);
    PushText(L, subtitle ? subtitle->GetPrefix() : String());
    return 1;
}

// SubtitleGetText(id) -> the line's text, its markup stripped unless the preference "Strip
// director's comments" is false; "" for no subtitle.
int SubtitleGetText(lua_State* L) {
    Subtitle* subtitle = SubtitleArg(L, 1);
    lua_settop(L, 0);
    String text;
    if (subtitle) {
        text = subtitle->GetText();
        if (ShouldStripDirectorsComments())
            StripTextComments(text);
    }
    PushText(L, text);
    return 1;
}

// SubtitleBindDisplayAgent(id, agent) -> nothing: the agent's text reveals with the line.
int SubtitleBindDisplayAgent(lua_State* L) {
    Subtitle* subtitle = SubtitleArg(L, 1);
    Agent* agent = lua_gettop(L) >= 2 ? LuaGetAgentArg(L, 2) : nullptr;
    lua_settop(L, 0);
    if (subtitle && agent)
        subtitle->BindDisplayAgent(agent);
    return 0;
}

} // namespace

void RegisterSubtitleFunctions() {
    RegisterScriptFunction(sSubtitleSetCreateCallback, eScriptGroupSubtitles, &SubtitleSetCreateCallback,
                           "SubtitleSetCreateCallback");
    RegisterScriptFunction(sSubtitleSetDestroyCallback, eScriptGroupSubtitles, &SubtitleSetDestroyCallback,
                           "SubtitleSetDestroyCallback");
    RegisterScriptFunction(sSubtitleGetPrefix, eScriptGroupSubtitles, &SubtitleGetPrefix, "SubtitleGetPrefix");
    RegisterScriptFunction(sSubtitleGetText, eScriptGroupSubtitles, &SubtitleGetText, "SubtitleGetText");
    RegisterScriptFunction(sSubtitleBindDisplayAgent, eScriptGroupSubtitles, &SubtitleBindDisplayAgent,
                           "SubtitleBindDisplayAgent");
}
