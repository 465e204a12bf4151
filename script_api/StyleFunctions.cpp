// Binding group "acting", the agent style's switches and the mood idles of style guides:
// StyleIdleUsePersistentBehavior, StyleIdleSetManualControl, StyleGuideSetMoodGroupIdle. Names
// reach only the object cache, under its name rule.
#include "animation/AnimOrChore.h"
#include "chore/ActingPaletteClass.h"
#include "chore/ActingPaletteGroup.h"
#include "chore/Style.h"
#include "chore/StyleGuide.h"
#include "core/ConsoleGuards.h"
#include "core/String.h"
#include "meta/resource/HandleObjectInfo.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

namespace {

// StyleIdleUsePersistentBehavior(): on for good (nothing turns it off).
int StyleIdleUsePersistentBehavior(lua_State* L) {
    lua_settop(L, 0);
    Style::SetPersistentBehavior(true);
    return 0;
}

// StyleIdleSetManualControl(on): on also turns persistent behaviour on.
int StyleIdleSetManualControl(lua_State* L) {
    const bool on = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    Style::SetManualControl(on);
    return 0;
}

// The group a name picks: the first of that name ignoring case, the default group for "".
ActingPaletteGroup* FindMoodGroup(const ActingPaletteClass& paletteClass, const String& name) {
    return name.empty() ? paletteClass.GetDefaultPaletteGroup() : paletteClass.FindPaletteGroup(name);
}

// StyleGuideSetMoodGroupIdle(guide, class, group, idle) -> true when the group's idle became the
// animation or chore the idle names.
int StyleGuideSetMoodGroupIdle(lua_State* L) {
    StyleGuide* guide = LuaGetResourceHandleArg<StyleGuide>(L, 1).Get();
    const String className = LuaStringArg(L, 2);
    const String groupName = LuaStringArg(L, 3);
    HandleBase idleHandle = LuaGetHandleArg(L, 4);
    lua_settop(L, 0);
    AnimOrChore idle;
    if (HandleObjectInfo* info = idleHandle.GetHandleObjectInfo())
        idle.SetFromName(info->GetObjectName());
    ActingPaletteClass* paletteClass = guide ? guide->FindPaletteClass(className) : nullptr;
    ActingPaletteGroup* group = paletteClass ? FindMoodGroup(*paletteClass, groupName) : nullptr;
    const bool done = group && idle.IsValid();
    if (done) {
        group->mIdle = idle;
    } else {
        ConsoleReport(kConsoleLevelError, nullptr, "StyleGuideSetMoodGroupIdle: no %s",
                      !guide          ? "style guide"
                      : !paletteClass ? "palette class"
                      : !group        ? "palette group"
                                      : "idle");
    }
    lua_pushboolean(L, done ? 1 : 0);
    return 1;
}

} // namespace

namespace style_rows {

constexpr ScriptBindingRow kRows[] = {
    {"StyleIdleUsePersistentBehavior", &StyleIdleUsePersistentBehavior},
    {"StyleIdleSetManualControl", &StyleIdleSetManualControl},
    {"StyleGuideSetMoodGroupIdle", &StyleGuideSetMoodGroupIdle},
};

} // namespace style_rows

void RegisterStyleFunctions() { RegisterScriptBindingTable<style_rows::kRows>(eScriptGroupActing); }
