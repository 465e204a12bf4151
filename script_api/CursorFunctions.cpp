// Binding group "cursor": the on-screen cursors (one per touch when several are enabled), their
// look, place and state, and the world rays through screen points and under cursor 0. A cursor is
// named by its index (default 0); a missing cursor gives a "ScriptError" line in every row but
// CursorHidden and CursorGetAgent. Logical positions are fractions of the back buffer.
#include "core/BoundingBox.h"
#include "core/Color.h"
#include "core/ConsoleGuards.h"
#include "core/Rect.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "core/Vector2.h"
#include "core/Vector3.h"
#include "engine/GameEngine.h"
#include "engine/GameWindow.h"
#include "meta/PropertySet.h"
#include "meta/RegisteredTypes.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Cursor.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmAux.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <cstdint>

namespace cursor_rows {

// The most cursors scripts may ask for: one per touch point is all the touch code can use, and a
// count read from a script must not grow the array without bound.
constexpr int32_t kMaxScriptCursors = 32;
// Length of the ray under cursor 0 that CursorGetPointOnAgent tests, in world units.
constexpr float kPointRayLength = 10000.0f;

void ReportNoCursor(const char* function, int32_t index) {
    ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "%s: no cursor %d", function, int(index));
}

// The index argument at the position (default 0) when the call reaches it.
int32_t IndexArg(lua_State* L, int32_t count, int32_t position) {
    return count >= position ? LuaToInt(L, position) : 0;
}

// The cursor of that index, or null after a "ScriptError" line.
Cursor* ReportedCursor(int32_t index, const char* function) {
    Cursor* cursor = Cursor::GetCursor(index);
    if (!cursor)
        ReportNoCursor(function, index);
    return cursor;
}

float Clamp01(float v) { return v >= 0.0f ? (v > 1.0f ? 1.0f : v) : 0.0f; }

// The scene argument at the index, or the first visible scene when the call does not reach it.
Scene* SceneArg(lua_State* L, bool given, int32_t index) {
    return given ? LuaGetSceneArg(L, index) : Scene::GetFirstVisibleScene();
}

Camera* ViewCamera(Scene* scene) { return scene ? scene->GetCamera() : nullptr; }

int CursorEnableMultiple(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const bool enable = lua_toboolean(L, 1) != 0;
    int32_t wanted = count >= 2 ? LuaToInt(L, 2) : 1;
    lua_settop(L, 0);
    Cursor::SetMultipleEnabled(enable);
    if (wanted > kMaxScriptCursors) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError,
                      "CursorEnableMultiple: %d cursors asked for, at most %d are made", int(wanted),
                      int(kMaxScriptCursors));
        wanted = kMaxScriptCursors;
    }
    while (Cursor::GetCursorCount() < wanted)
        Cursor::CreateCursor();
    return 0;
}

// CursorSet(set[, index]): the cursor takes the set and reads its look from it at once; here a set
// without a texture key leaves the texture, as CursorReset does.
int CursorSet(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const Handle<PropertySet> props = count >= 1 ? LuaGetPropertySetArg(L, 1) : Handle<PropertySet>();
    const int32_t index = IndexArg(L, count, 2);
    lua_settop(L, 0);
    Cursor* cursor = ReportedCursor(index, "CursorSet");
    if (cursor && props.Get())
        cursor->SetProps(props, Cursor::MissingTexture::eKeep); // reads the look at once
    return 0;
}

int CursorReset(lua_State* L) {
    const int32_t index = IndexArg(L, lua_gettop(L), 1);
    lua_settop(L, 0);
    if (Cursor* cursor = ReportedCursor(index, "CursorReset"))
        cursor->ApplyProps(Cursor::MissingTexture::eKeep);
    return 0;
}

// CursorConfine([confine] | [corner, corner]): this platform cannot hold a pointer in, so the
// forms are only checked.
int CursorConfine(lua_State* L) {
    const int32_t count = lua_gettop(L);
    lua_settop(L, 0);
    if (count >= 3)
        ConsoleReport(kConsoleLevelError, nullptr, "CursorConfine: %d arguments, at most 2 are taken", int(count));
    return 0;
}

int CursorGetPos(lua_State* L) {
    const int32_t index = IndexArg(L, lua_gettop(L), 1);
    lua_settop(L, 0);
    Cursor* cursor = ReportedCursor(index, "CursorGetPos");
    if (!cursor) {
        lua_pushnil(L);
        return 1;
    }
    float x = 0.0f, y = 0.0f;
    cursor->GetNormalizedPos(x, y);
    LuaPushVector3(L, {x, y, 0.0f});
    return 1;
}

int CursorGetDevicePos(lua_State* L) {
    const int32_t index = IndexArg(L, lua_gettop(L), 1);
    lua_settop(L, 0);
    Cursor* cursor = ReportedCursor(index, "CursorGetDevicePos");
    if (!cursor) {
        lua_pushnil(L);
        return 1;
    }
    int64_t x = 0, y = 0;
    cursor->GetDevicePos(x, y);
    LuaPushVector3(L, {float(x), float(y), 0.0f});
    return 1;
}

int CursorSetAtScreenCenter(lua_State* L) {
    const int32_t index = IndexArg(L, lua_gettop(L), 1);
    lua_settop(L, 0);
    Cursor* cursor = ReportedCursor(index, "CursorSetAtScreenCenter");
    GameWindow* window = GameEngine::GetGameWindow();
    if (!cursor)
        return 0;
    if (!window) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "CursorSetAtScreenCenter: no game window");
        return 0;
    }
    Rect rect;
    window->GetRect(rect);
    cursor->SetPos(int64_t(float(rect.right - rect.left) * 0.5f), int64_t(float(rect.bottom - rect.top) * 0.5f));
    return 0;
}

// CursorSetPos({x, y}[, index]): clamped onto the back buffer; the same place again queues nothing.
int CursorSetPos(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Vector2 position;
    LuaGetVector2Arg(L, 1, position);
    const int32_t index = IndexArg(L, count, 2);
    lua_settop(L, 0);
    Cursor* cursor = ReportedCursor(index, "CursorSetPos");
    if (!cursor)
        return 0;
    int32_t x = 0, y = 0;
    GameWindow::NormalizedToScreen(Clamp01(position.x), Clamp01(position.y), x, y);
    cursor->SetPos(x, y);
    return 0;
}

int CursorHide(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const bool hide = lua_toboolean(L, 1) != 0;
    const int32_t index = IndexArg(L, count, 2);
    lua_settop(L, 0);
    if (Cursor* cursor = ReportedCursor(index, "CursorHide"))
        cursor->SetVisible(!hide);
    return 0;
}

// CursorHidden([index]) -> not visible; nil for a missing cursor, without a line.
int CursorHidden(lua_State* L) {
    const int32_t index = IndexArg(L, lua_gettop(L), 1);
    lua_settop(L, 0);
    Cursor* cursor = Cursor::GetCursor(index);
    if (!cursor) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushboolean(L, !cursor->IsVisible());
    return 1;
}

int CursorEnable(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const bool enable = lua_toboolean(L, 1) != 0;
    const int32_t index = IndexArg(L, count, 2);
    lua_settop(L, 0);
    if (Cursor* cursor = ReportedCursor(index, "CursorEnable"))
        cursor->SetEnabled(enable);
    return 0;
}

int CursorIsEnabled(lua_State* L) {
    const int32_t index = IndexArg(L, lua_gettop(L), 1);
    lua_settop(L, 0);
    Cursor* cursor = ReportedCursor(index, "CursorIsEnabled");
    if (!cursor) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushboolean(L, cursor->IsEnabled());
    return 1;
}

int CursorSetTexture(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const Handle<K3Texture> texture = count >= 1 ? LuaGetResourceHandleArg<K3Texture>(L, 1) : Handle<K3Texture>();
    const int32_t index = IndexArg(L, count, 2);
    lua_settop(L, 0);
    if (Cursor* cursor = ReportedCursor(index, "CursorSetTexture"))
        cursor->SetTexture(texture);
    return 0;
}

int CursorSetOffset(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const float x = float(lua_tonumber(L, 1)), y = float(lua_tonumber(L, 2));
    const int32_t index = IndexArg(L, count, 3);
    lua_settop(L, 0);
    if (Cursor* cursor = ReportedCursor(index, "CursorSetOffset"))
        cursor->SetOffset(x, y);
    return 0;
}

// CursorGetTexture([index]) -> the texture's script object; nil without a texture.
int CursorGetTexture(lua_State* L) {
    const int32_t index = IndexArg(L, lua_gettop(L), 1);
    lua_settop(L, 0);
    Cursor* cursor = ReportedCursor(index, "CursorGetTexture");
    if (!cursor || !LuaPushHandle(L, cursor->GetTexture()))
        lua_pushnil(L);
    return 1;
}

int CursorSetSize(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const float size = float(lua_tonumber(L, 1));
    const int32_t index = IndexArg(L, count, 2);
    lua_settop(L, 0);
    if (Cursor* cursor = ReportedCursor(index, "CursorSetSize"))
        cursor->SetSize(size);
    return 0;
}

int CursorSetColor(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const Color color{float(lua_tonumber(L, 1)), float(lua_tonumber(L, 2)), float(lua_tonumber(L, 3)),
                      float(lua_tonumber(L, 4))};
    const int32_t index = IndexArg(L, count, 5);
    lua_settop(L, 0);
    if (Cursor* cursor = ReportedCursor(index, "CursorSetColor"))
        cursor->SetColor(color);
    return 0;
}

// ScreenPosToWorldDir({x, y}[, scene]) -> the unit direction from the view camera through the point.
int ScreenPosToWorldDir(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Vector2 position;
    LuaGetVector2Arg(L, 1, position);
    Scene* scene = SceneArg(L, count >= 2, 2);
    lua_settop(L, 0);
    Camera* camera = ViewCamera(scene);
    if (!camera) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "ScreenPosToWorldDir: %s",
                      scene ? "the scene has no view camera" : "no scene");
        LuaPushVector3(L, Vector3());
        return 1;
    }
    const Vector2 pixel = camera->NormalizedToPixel(position.x, position.y);
    LuaPushVector3(L, camera->GetPixelRayDirection(int32_t(pixel.x), int32_t(pixel.y)));
    return 1;
}

// CursorGet3DOrigin([scene]) -> the view camera's world position.
int CursorGet3DOrigin(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Camera* camera = ViewCamera(SceneArg(L, count == 1, 1));
    lua_settop(L, 0);
    LuaPushVector3(L, camera ? camera->GetWorldTransform().mTrans : Vector3());
    return 1;
}

// CursorGet3DDirection([scene]) -> the unit direction from the view camera through cursor 0.
int CursorGet3DDirection(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Camera* camera = ViewCamera(SceneArg(L, count == 1, 1));
    lua_settop(L, 0);
    if (!camera) {
        LuaPushVector3(L, Vector3());
        return 1;
    }
    int64_t x = 0, y = 0;
    Cursor::GetDevicePosByIndex(0, x, y);
    LuaPushVector3(L, camera->GetPixelRayDirection(int32_t(x), int32_t(y)));
    return 1;
}

int CursorGetAgent(lua_State* L) {
    const int32_t index = IndexArg(L, lua_gettop(L), 1);
    lua_settop(L, 0);
    LuaPushAgent(L, Cursor::GetCursor(index) ? GameWindow::GetAgentAtCursor(index, true) : nullptr);
    return 1;
}

// CursorGetPointOnAgent(agent) -> where the ray under cursor 0 enters the agent's pick box (the
// camera's own place when it is inside); (0, 0, 0) when there is no hit.
int CursorGetPointOnAgent(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    lua_settop(L, 0);
    Node* node = agent ? agent->GetNode() : nullptr;
    Selectable* selectable = node ? node->GetObjData<Selectable>(Symbol(), false) : nullptr;
    Camera* camera = selectable && selectable->IsGameSelectable() ? agent->GetCamera() : nullptr;
    Vector3 hit;
    if (camera) {
        int64_t x = 0, y = 0;
        Cursor::GetDevicePosByIndex(0, x, y);
        const Vector3 direction = camera->GetPixelRayDirection(int32_t(x), int32_t(y));
        const Vector3 origin = camera->GetWorldTransform().mTrans;
        const Transform& frame = node->GetGlobalTransform();
        auto intoFrame = [&frame](const Vector3& p) {
            return Vector3::Rotate(p - frame.mTrans, Conjugate(frame.mRot));
        };
        const Vector3 a = intoFrame(origin), b = intoFrame(origin + direction * kPointRayLength);
        float t = 0.0f;
        Vector3 point;
        if (selectable->GetBoundingBox().SegmentEntry(a, b, t, point))
            hit = frame.mTrans + Vector3::Rotate(point, frame.mRot);
    }
    LuaPushVector3(L, hit);
    return 1;
}

constexpr ScriptBindingRow kRows[] = {
    {"CursorEnableMultiple", &CursorEnableMultiple},
    {"CursorSet", &CursorSet},
    {"CursorReset", &CursorReset},
    {"CursorConfine", &CursorConfine},
    {"CursorGetPos", &CursorGetPos},
    {"CursorGetDevicePos", &CursorGetDevicePos},
    {"CursorSetAtScreenCenter", &CursorSetAtScreenCenter},
    {"CursorSetPos", &CursorSetPos},
    {"CursorHide", &CursorHide},
    {"CursorHidden", &CursorHidden},
    {"CursorEnable", &CursorEnable},
    {"CursorIsEnabled", &CursorIsEnabled},
    {"CursorSetTexture", &CursorSetTexture},
    {"CursorSetOffset", &CursorSetOffset},
    {"CursorGetTexture", &CursorGetTexture},
    {"CursorSetSize", &CursorSetSize},
    {"CursorSetColor", &CursorSetColor},
    {"ScreenPosToWorldDir", &ScreenPosToWorldDir},
    {"CursorGet3DOrigin", &CursorGet3DOrigin},
    {"CursorGet3DDirection", &CursorGet3DDirection},
    {"CursorGetAgent", &CursorGetAgent},
    {"CursorGetPointOnAgent", &CursorGetPointOnAgent},
};

} // namespace cursor_rows

void RegisterCursorFunctions() { RegisterScriptBindingTable<cursor_rows::kRows>(eScriptGroupCursor); }
