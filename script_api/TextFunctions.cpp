// Binding group "text": an agent's shown text. The setters write the agent's own property set
// (creating the key there), the getters read it through the parents; the page, measure and reveal
// rows work on the agent's text render object, found and never created. Without an agent or a
// text object each row gives its failure result; no row writes a console line of its own.
#include "animation/PlaybackController.h"
#include "core/Color.h"
#include "core/DCArray.h"
#include "core/FloatToInt.h"
#include "core/FrameClock.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeReflection.h"
#include "render/Font.h"
#include "render/RenderObject_Text.h"
#include "scene/Agent.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <cmath>

namespace text_rows {

const Symbol kTextString("Text String");
const Symbol kTextBackground("Text Background");
const Symbol kTextBackgroundColor("Text Background Color");
const Symbol kTextColor("Text Color");
const Symbol kTextFont("Text Font");
const Symbol kTextKerning("Text Kerning");
const Symbol kTextMinWidth("Text Min Width");
const Symbol kTextScale("Text Scale");
const Symbol kTextWidth("Text Width");

// The agent's own set (argument 1), or null.
PropertySet* OwnSet(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    return agent ? agent->GetProps() : nullptr;
}

// The text object of the agent at argument 1, or null.
RenderObject_Text* TextArg(lua_State* L) { return RenderObject_Text::FindForAgent(LuaGetAgentArg(L, 1)); }

// The measured string: argument 2 when two or more arguments are given and it is not empty, else
// none (the text object's own string).
bool MeasuredStringArg(lua_State* L, String& out) {
    if (lua_gettop(L) < 2)
        return false;
    out = LuaStringArg(L, 2);
    return !out.empty();
}

template <class T>
void SetOwnKey(lua_State* L, const Symbol& key, const T& value) {
    PropertySet* props = OwnSet(L);
    lua_settop(L, 0);
    if (props)
        props->SetKeyValue(key, value, true);
}

// A number argument as a float (0 for anything else).
float NumberArg(lua_State* L, int32_t index) { return lua_isnumber(L, index) ? float(lua_tonumber(L, index)) : 0.0f; }

// A colour argument; (0, 0, 0, 1) when it gives none.
Color ColorArg(lua_State* L, int32_t index) {
    Color color{0.0f, 0.0f, 0.0f, 1.0f};
    if (lua_gettop(L) >= index && !LuaGetColorArg(L, index, color))
        color = Color{0.0f, 0.0f, 0.0f, 1.0f};
    return color;
}

// Value readers and pushers of the key rows below.
String StringArg(lua_State* L, int32_t index) { return LuaStringArg(L, index); }
bool FlagArg(lua_State* L, int32_t index) { return lua_toboolean(L, index) != 0; }
void PushString(lua_State* L, const String& text) { lua_pushlstring(L, text.c_str(), text.size()); }
void PushColor(lua_State* L, const Color& color) { LuaPushColor(L, color); }
void PushNumber(lua_State* L, const float& value) { lua_pushnumber(L, value); }

// TextSetX(agent, value): argument 2, read before the agent, stored under the key of the agent's
// own set; nothing without an agent.
template <const Symbol& kKey, auto Read>
int SetKeyRow(lua_State* L) {
    const auto value = Read(L, 2);
    SetOwnKey(L, kKey, value);
    return 0;
}

// TextGetX(agent) -> the value under the key of the agent's own set, or nil without an agent or
// the key.
template <class T, const Symbol& kKey, void (*Push)(lua_State*, const T&)>
int GetKeyRow(lua_State* L) {
    PropertySet* props = OwnSet(L);
    lua_settop(L, 0);
    T value{};
    if (props && props->GetKeyValue(kKey, value, true))
        Push(L, value);
    else
        lua_pushnil(L);
    return 1;
}

int TextRenderEmptyChars(lua_State* L) {
    const bool on = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    RenderObject_Text::SetRenderEmptyCharacters(on);
    return 0;
}

// Only a font that loads is stored.
int TextSetFont(lua_State* L) {
    const Handle<Font> font = lua_gettop(L) >= 2 ? LuaGetResourceHandleArg<Font>(L, 2) : Handle<Font>();
    PropertySet* props = OwnSet(L);
    lua_settop(L, 0);
    if (props && !font.IsNull() && font.Get())
        props->SetKeyValue(kTextFont, font, true);
    return 0;
}

int PushIntegerOrNil(lua_State* L, bool have, int32_t value) {
    if (have)
        lua_pushinteger(L, value);
    else
        lua_pushnil(L);
    return 1;
}

// TextGetNumPages / TextGetCurPage(agent) -> the count the text object gives, or nil without one.
template <auto Get>
int PageRow(lua_State* L) {
    RenderObject_Text* text = TextArg(L);
    lua_settop(L, 0);
    return PushIntegerOrNil(L, text, text ? (text->*Get)() : 0);
}

// The page-start entry of the page argument and of the page after it; false for a page outside
// 0 .. pages - 1 (the table is never read past its entries).
bool PageBounds(lua_State* L, RenderObject_Text* text, int32_t& start, int32_t& next) {
    if (!text || !lua_isnumber(L, 2))
        return false;
    const int32_t page = LuaToInt(L, 2);
    const int32_t pages = text->GetPageCount();
    if (page < 0 || page >= pages)
        return false;
    start = text->mPageStarts[page];
    next = text->mPageStarts[page + 1];
    return true;
}

int TextGetPageStart(lua_State* L) {
    int32_t start = 0, next = 0;
    const bool have = PageBounds(L, TextArg(L), start, next);
    lua_settop(L, 0);
    return PushIntegerOrNil(L, have, start);
}

int TextGetPageEnd(lua_State* L) {
    int32_t start = 0, next = 0;
    const bool have = PageBounds(L, TextArg(L), start, next);
    lua_settop(L, 0);
    return PushIntegerOrNil(L, have, next - 1);
}

int TextSetCurPage(lua_State* L) {
    RenderObject_Text* text = TextArg(L);
    const bool given = lua_isnumber(L, 2) != 0;
    const int32_t page = given ? LuaToInt(L, 2) : 0;
    lua_settop(L, 0);
    if (text && given) {
        text->GetPageCount(); // the table the range check reads
        text->SetCurrentPage(page);
    }
    return 0;
}

// TextAdvancePage(agent) -> true when the reveal controller moved to the end of the page it shows.
int TextAdvancePage(lua_State* L) {
    RenderObject_Text* text = TextArg(L);
    lua_settop(L, 0);
    if (!text)
        return LuaReturnBoolean(L, false);
    text->GetPageCount(); // pages of the current string, not of one it replaced
    text->SetCurrentPage(text->PageFromReveal());
    return LuaReturnBoolean(L, text->AdvanceToPageEnd());
}

// One line is the font's height; every further line adds a line height (leading included).
int TextGetHeight(lua_State* L) {
    RenderObject_Text* text = TextArg(L);
    String s;
    const bool given = MeasuredStringArg(L, s);
    lua_settop(L, 0);
    if (!text)
        return LuaReturnNumber(L, 0.0f);
    const Font* font = text->mhFont.Get();
    const float lineHeight = text->GetLineHeight();
    const int32_t lines = text->GetLineCount(given ? s : String());
    const float height = (font ? font->mHeight : 0.0f) + float(lines - 1) * lineHeight;
    return LuaReturnNumber(L, std::fabs(height));
}

int TextGetWidth(lua_State* L) {
    RenderObject_Text* text = TextArg(L);
    String s;
    const bool given = MeasuredStringArg(L, s);
    lua_settop(L, 0);
    if (!text)
        return LuaReturnNumber(L, 0.0f);
    return LuaReturnNumber(L, std::fabs(text->MeasureWidth(given ? &s : nullptr)));
}

int TextSetPlaybackController(lua_State* L) {
    RenderObject_Text* text = TextArg(L);
    PlaybackController* controller = lua_gettop(L) >= 2 ? LuaGetPlaybackControllerArg(L, 2) : nullptr;
    lua_settop(L, 0);
    if (text && controller)
        text->SetPlaybackController(controller);
    return 0;
}

// TextCreatePlaybackController(agent) -> a new controller of length 0, named "ScriptTextPBC_" and
// the agent's name, that the text reveals with (the text keeps a count on it).
int TextCreatePlaybackController(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    RenderObject_Text* text = RenderObject_Text::FindForAgent(agent);
    lua_settop(L, 0);
    if (!text) {
        lua_pushnil(L);
        return 1;
    }
    auto* controller = new PlaybackController();
    controller->SetLength(0.0f);
    String name("ScriptTextPBC_");
    name += agent->GetName();
    controller->SetName(Symbol(name.c_str()));
    text->SetPlaybackController(controller);
    LuaPushController(L, controller);
    return 1;
}

// TextGetLines(agent [, text]) -> {line 1, line 2, ...}; no result without a text object.
int TextGetLines(lua_State* L) {
    RenderObject_Text* text = TextArg(L);
    String s;
    const bool given = MeasuredStringArg(L, s);
    lua_settop(L, 0);
    if (!text)
        return 0;
    DCArray<String> lines;
    text->GetLines(&lines, given ? s : String());
    lua_newtable(L);
    for (int32_t i = 0; i < lines.GetSize(); ++i) {
        lua_pushlstring(L, lines[i].c_str(), lines[i].size());
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int TextGetNumLines(lua_State* L) {
    RenderObject_Text* text = TextArg(L);
    String s;
    const bool given = MeasuredStringArg(L, s);
    lua_settop(L, 0);
    lua_pushinteger(L, text ? text->GetLineCount(given ? s : String()) : 0);
    return 1;
}

int TextGetLineHeight(lua_State* L) {
    RenderObject_Text* text = TextArg(L);
    lua_settop(L, 0);
    return LuaReturnNumber(L, text ? text->GetLineHeight() : 0.0f);
}

int TextRefreshRenderedText(lua_State* L) {
    lua_settop(L, 0);
    RenderObject_Text::SetRefreshFrame(FrameClock::GetFrameNumber());
    return 0;
}

const ScriptBindingRow kRows[] = {
    {"TextRenderEmptyChars", &TextRenderEmptyChars},
    {"TextGet", &GetKeyRow<String, kTextString, &PushString>},
    {"TextSet", &SetKeyRow<kTextString, &StringArg>},
    {"TextEnableBackground", &SetKeyRow<kTextBackground, &FlagArg>},
    {"TextGetBackgroundColor", &GetKeyRow<Color, kTextBackgroundColor, &PushColor>},
    {"TextSetBackgroundColor", &SetKeyRow<kTextBackgroundColor, &ColorArg>},
    {"TextSetColor", &SetKeyRow<kTextColor, &ColorArg>},
    {"TextSetFont", &TextSetFont},
    {"TextSetKerning", &SetKeyRow<kTextKerning, &NumberArg>},
    {"TextGetMinWidth", &GetKeyRow<float, kTextMinWidth, &PushNumber>},
    {"TextSetMinWidth", &SetKeyRow<kTextMinWidth, &NumberArg>},
    {"TextSetScale", &SetKeyRow<kTextScale, &NumberArg>},
    {"TextSetWidth", &SetKeyRow<kTextWidth, &NumberArg>},
    {"TextGetNumPages", &PageRow<&RenderObject_Text::GetPageCount>},
    {"TextGetCurPage", &PageRow<&RenderObject_Text::GetCurrentPage>},
    {"TextGetPageStart", &TextGetPageStart},
    {"TextGetPageEnd", &TextGetPageEnd},
    {"TextSetCurPage", &TextSetCurPage},
    {"TextAdvancePage", &TextAdvancePage},
    {"TextGetHeight", &TextGetHeight},
    {"TextGetWidth", &TextGetWidth},
    {"TextSetPlaybackController", &TextSetPlaybackController},
    {"TextCreatePlaybackController", &TextCreatePlaybackController},
    {"TextGetLines", &TextGetLines},
    {"TextGetNumLines", &TextGetNumLines},
    {"TextGetLineHeight", &TextGetLineHeight},
    {"TextRefreshRenderedText", &TextRefreshRenderedText},
};

} // namespace text_rows

void RegisterTextFunctions() { RegisterScriptBindingTable<text_rows::kRows>(eScriptGroupText); }
