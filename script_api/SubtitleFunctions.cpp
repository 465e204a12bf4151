// Binding group "subtitles": scripts learn of spoken lines through the create, destroy and
// sequence callback lists (each called with the subtitle's id), read a line's speaker, text,
// comments, record, owner and controller by subtitle id, advance lines to their end, and bind a
// text agent that reveals with the line. No row writes a console line; an id that names no live
// subtitle gives the row's failure result.
#include "animation/PlaybackController.h"
#include "chore/ActorAgentMapper.h"
#include "core/DCArray.h"
#include "language/LanguageRes.h"
#include "language/Subtitle.h"
#include "language/TextMarkup.h"
#include "render/RenderObject_Text.h"
#include "script/LUAFunction.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

namespace subtitle_rows {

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

int SubtitleSetBeginSequenceCallback(lua_State* L) { return SetCallback(L, Subtitle::GetBeginSequenceCallback()); }
int SubtitleSetEndSequenceCallback(lua_State* L) { return SetCallback(L, Subtitle::GetEndSequenceCallback()); }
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

// SubtitleGetTextComments(id) -> the inner texts of the line's closed "[...]" spans, joined with
// ", "; "" for no subtitle or no span.
int SubtitleGetTextComments(lua_State* L) {
    Subtitle* subtitle = SubtitleArg(L, 1);
    lua_settop(L, 0);
    String joined;
    if (subtitle) {
        DCArray<String> spans;
        ExtractDelimitedSpans(subtitle->GetText(), spans, kCommentOpen, kCommentClose);
        for (int32_t i = 0; i < spans.GetSize(); ++i) {
            if (i)
                joined += ", ";
            joined += spans[i];
        }
    }
    PushText(L, joined);
    return 1;
}

// SubtitleGetLangResID(id) -> the newer record's id as unsigned decimal text; "" for no subtitle
// or a record that does not load (it is never read then).
int SubtitleGetLangResID(lua_State* L) {
    Subtitle* subtitle = SubtitleArg(L, 1);
    lua_settop(L, 0);
    Handle<LanguageRes> record = subtitle ? subtitle->GetLanguageResHandle() : Handle<LanguageRes>();
    LanguageRes* loaded = record.IsNull() ? nullptr : record.Get();
    PushText(L, loaded ? String::FromUInt(loaded->mID) : String());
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

// SubtitleUnbindDisplayAgent(id, agent): the agent's text stops revealing with any controller; the
// subtitle keeps the agent recorded.
int SubtitleUnbindDisplayAgent(lua_State* L) {
    Subtitle* subtitle = SubtitleArg(L, 1);
    Agent* agent = lua_gettop(L) >= 2 ? LuaGetAgentArg(L, 2) : nullptr;
    lua_settop(L, 0);
    RenderObject_Text* text = subtitle ? RenderObject_Text::FindForAgent(agent) : nullptr;
    if (text)
        text->SetPlaybackController(nullptr);
    return 0;
}

// SubtitleGetDlgInstanceID(id) -> the id of the dialog instance playing the line, or nil.
int SubtitleGetDlgInstanceID(lua_State* L) {
    Subtitle* subtitle = SubtitleArg(L, 1);
    lua_settop(L, 0);
    if (subtitle && subtitle->GetOwnerID() != -1)
        lua_pushinteger(L, subtitle->GetOwnerID());
    else
        lua_pushnil(L);
    return 1;
}

// SubtitleAdvanceToEnd(id): the subtitle's next update moves its line to its end.
int SubtitleAdvanceToEnd(lua_State* L) {
    Subtitle* subtitle = SubtitleArg(L, 1);
    lua_settop(L, 0);
    if (subtitle)
        subtitle->RequestAdvance();
    return 0;
}

// AdvanceActiveSubtitles(): the heard line closest to its end is advanced.
int AdvanceActiveSubtitles(lua_State* L) {
    lua_settop(L, 0);
    Subtitle::AdvanceSoonestEnding();
    return 0;
}

PlaybackController* ControllerOf(lua_State* L) {
    Subtitle* subtitle = SubtitleArg(L, 1);
    lua_settop(L, 0);
    return subtitle ? subtitle->GetController() : nullptr;
}

int SubtitleGetContribution(lua_State* L) {
    PlaybackController* controller = ControllerOf(L);
    return LuaReturnNumber(L, controller ? controller->GetEffectiveContribution() : 0.0f);
}

int SubtitleGetController(lua_State* L) {
    LuaPushController(L, ControllerOf(L));
    return 1;
}

int SubtitleGetLength(lua_State* L) {
    PlaybackController* controller = ControllerOf(L);
    return LuaReturnNumber(L, controller ? controller->GetLength() : 0.0f);
}

// SubtitleGetAgentName(id) -> the agent the speaker's actor maps to; "" for no subtitle.
int SubtitleGetAgentName(lua_State* L) {
    Subtitle* subtitle = SubtitleArg(L, 1);
    lua_settop(L, 0);
    PushText(L, subtitle ? ActorAgentMapper::ActorToAgent(subtitle->GetPrefix()) : String());
    return 1;
}

const ScriptBindingRow kRows[] = {
    {"SubtitleSetBeginSequenceCallback", &SubtitleSetBeginSequenceCallback},
    {"SubtitleSetEndSequenceCallback", &SubtitleSetEndSequenceCallback},
    {"SubtitleSetCreateCallback", &SubtitleSetCreateCallback},
    {"SubtitleSetDestroyCallback", &SubtitleSetDestroyCallback},
    {"SubtitleGetPrefix", &SubtitleGetPrefix},
    {"SubtitleGetTextComments", &SubtitleGetTextComments},
    {"SubtitleGetLangResID", &SubtitleGetLangResID},
    {"SubtitleGetText", &SubtitleGetText},
    {"SubtitleBindDisplayAgent", &SubtitleBindDisplayAgent},
    {"SubtitleUnbindDisplayAgent", &SubtitleUnbindDisplayAgent},
    {"SubtitleGetDlgInstanceID", &SubtitleGetDlgInstanceID},
    {"SubtitleAdvanceToEnd", &SubtitleAdvanceToEnd},
    {"AdvanceActiveSubtitles", &AdvanceActiveSubtitles},
    {"SubtitleGetContribution", &SubtitleGetContribution},
    {"SubtitleGetController", &SubtitleGetController},
    {"SubtitleGetLength", &SubtitleGetLength},
    {"SubtitleGetAgentName", &SubtitleGetAgentName},
};

} // namespace subtitle_rows

void RegisterSubtitleFunctions() { RegisterScriptBindingTable<subtitle_rows::kRows>(eScriptGroupSubtitles); }
