/*
 * Keeps the cursors in one static array and works out where each one is and how it looks.
 * Positions are stored with the letterbox offset added, and GetDevicePos takes it off again for
 * picking and normalising. UpdateRollovers picks the agent under each visible cursor and hands a
 * change to RollOff and then RollOn, which either call a named script function or swap the applied
 * property set. Two handles make the swap possible: mhBaseProps stays the cursor's own set while
 * mhProps is the one ApplyProps reads.
 */
#include "scene/Cursor.h"

#include "core/Symbol.h"
#include "engine/GameEngine.h"
#include "engine/GameWindow.h"
#include "engine/RenderDeviceInterface.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/ValueTypeReflection.h"
#include "engine/RenderServices.h"
#include "scene/Agent.h"
#include "scene/Rollover.h"
#include "script/ScriptCalls.h"
#include "script/ScriptObject.h"

#include <vector>

namespace {

// Built on first use, so it does not depend on the order in which static objects start. It holds
// pointers, so a Cursor* stays good when the array grows; DestroyAll deletes them.
std::vector<Cursor*>& Cursors() {
    static std::vector<Cursor*> sCursors;
    return sCursors;
}

// Only stored and returned here: CreateCursor does not consult it.
bool gMultipleEnabled = false;

const Symbol& SizeKey() {
    static const Symbol sKey("Cursor Size");
    return sKey;
}
const Symbol& OffsetXKey() {
    static const Symbol sKey("Cursor Offset X");
    return sKey;
}
const Symbol& OffsetYKey() {
    static const Symbol sKey("Cursor Offset Y");
    return sKey;
}
const Symbol& ColorKey() {
    static const Symbol sKey("Cursor Color");
    return sKey;
}
const Symbol& TextureKey() {
    static const Symbol sKey("Cursor Texture");
    return sKey;
}

// The agent's script object, for the roll-over callbacks.
Ptr<ScriptObject> AgentObject(Agent* agent) { return ScriptObject::GetOrCreate(agent, GetTypeDescription<Agent>()); }

// A 64-bit pixel as the 32-bit one the picking and window calls take: saturated.
int32_t SaturateToInt32(int64_t value) {
    // A plain cast would turn 3000000000 into -1294967296, a pixel far off on the opposite side.
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return int32_t(value);
}

} // namespace

// ---- The array -------------------------------------------------------------------------------------

void Cursor::CreateDefault() {
    if (Cursors().empty())
        CreateCursor();
}

Cursor* Cursor::CreateCursor() {
    // The count is read before the append, which makes the index equal to the slot the cursor then
    // takes.
    Cursor* cursor = new Cursor(int32_t(Cursors().size()));
    Cursors().push_back(cursor);
    return cursor;
}

int32_t Cursor::GetCursorCount() { return int32_t(Cursors().size()); }

Cursor* Cursor::GetCursor(int32_t index) {
    if (index < 0 || index >= GetCursorCount())
        return nullptr;
    return Cursors()[size_t(index)];
}

Cursor* Cursor::GetFirst() {
    // front() on an empty vector is undefined, so a cursor has to exist first.
    CreateDefault();
    return Cursors().front();
}

void Cursor::SetMultipleEnabled(bool enabled) { gMultipleEnabled = enabled; }
bool Cursor::IsMultipleEnabled() { return gMultipleEnabled; }

void Cursor::ResetAll() {
    for (Cursor* cursor : Cursors())
        cursor->Reset();
}

void Cursor::DestroyAll() {
    std::vector<Cursor*> cursors;
    // The array is emptied before the first delete, so no lookup can return a cursor that is being
    // destroyed.
    cursors.swap(Cursors());
    for (Cursor* cursor : cursors)
        delete cursor;
}

void Cursor::UpdateFromTouches() {
    GameWindow* window = GameEngine::GetGameWindow();
    if (!window)
        return;
    // The count is read again after each touch.
    for (int32_t i = 0; i < window->GetTouchCount(); ++i) {
        // A touch number is not a cursor index: the window maps one to the other, and a touch
        // mapped to no cursor is skipped.
        Cursor* cursor = GetCursor(window->GetTouchCursorIndex(i));
        if (!cursor || !cursor->mbEnabled)
            continue;
        int32_t x = 0;
        int32_t y = 0;
        window->GetTouchPosition(i, x, y);
        // Unlike SetPos, this queues no move event.
        cursor->SetDevicePos(x, y);
    }
}

void Cursor::ClearRolloverCallbacks() {
    for (Cursor* cursor : Cursors()) {
        cursor->mRolledOnCallback = String();
        cursor->mRolledOffCallback = String();
    }
}

void Cursor::ResetRolloverStatus() {
    for (Cursor* cursor : Cursors())
        cursor->mpRolloverAgent.Reset();
}

void Cursor::UpdateRollovers() {
    GameWindow* window = GameEngine::GetGameWindow();
    if (!window)
        return;
    // Callbacks may add cursors: the walk goes by index.
    for (int32_t index = 0; index < GetCursorCount(); ++index) {
        // Needs no null check: the loop has just compared the index with the current count.
        Cursor* cursor = GetCursor(index);
        if (!cursor->mbVisible)
            continue;
        int64_t x = 0;
        int64_t y = 0;
        cursor->GetDevicePos(x, y);
        Agent* picked = GameWindow::GetAgentAtScreenPos(SaturateToInt32(x), SaturateToInt32(y), true);
        if (!picked) {
            cursor->RollOff();
            continue;
        }
        // Still over the same agent, so the callbacks do not run again every frame. An agent
        // without a Rollover is never recorded, so it passes this test and RollOn ignores it each
        // time.
        if (cursor->mpRolloverAgent.Get() == picked)
            continue;
        // The rolled-off callback may destroy the agent just picked.
        WeakPtr<Agent> held(picked);
        cursor->RollOff();
        if (Agent* agent = held.Get())
            cursor->RollOn(agent);
    }
}

void Cursor::GetDevicePosByIndex(int32_t index, int64_t& x, int64_t& y) {
    x = y = 0;
    if (Cursor* cursor = GetCursor(index))
        cursor->GetDevicePos(x, y);
}

void Cursor::GetNormalizedPosByIndex(int32_t index, float& x, float& y) {
    x = y = 0.0f;
    if (Cursor* cursor = GetCursor(index))
        cursor->GetNormalizedPos(x, y);
}

// ---- Position ---------------------------------------------------------------------------------------

void Cursor::GetLetterboxOffset(int64_t& x, int64_t& y) {
    x = y = 0;
    RenderDeviceInterface& device = RenderServices::Get().GetRenderDevice();
    if (!device.IsLetterboxing())
        return;
    const Rect viewport = device.GetViewportRect();
    x = viewport.left;
    y = viewport.top;
}

void Cursor::SetDevicePos(int64_t x, int64_t y) {
    int64_t left = 0;
    int64_t top = 0;
    GetLetterboxOffset(left, top);
    // With a viewport left of 160, x = 100 is stored as 260 and reads back as 100. The offset is
    // looked up at each call, so the value read follows the letterbox in force at that moment.
    mDevicePosX = x + left;
    mDevicePosY = y + top;
}

void Cursor::GetDevicePos(int64_t& x, int64_t& y) const {
    int64_t left = 0;
    int64_t top = 0;
    GetLetterboxOffset(left, top);
    x = mDevicePosX - left;
    y = mDevicePosY - top;
}

void Cursor::GetNormalizedPos(float& x, float& y) const {
    x = y = 0.0f;
    GameWindow* window = GameEngine::GetGameWindow();
    if (!window)
        return;
    int64_t px = 0;
    int64_t py = 0;
    GetDevicePos(px, py);
    GameWindow::ScreenPointToNormalized(px, py, x, y);
}

void Cursor::SetPos(int64_t x, int64_t y) {
    // Compared with the position as it reads back, so that a letterboxed cursor set to where it
    // already is stays quiet too.
    int64_t currentX = 0;
    int64_t currentY = 0;
    GetDevicePos(currentX, currentY);
    if (x == currentX && y == currentY)
        return;
    GameWindow* window = GameEngine::GetGameWindow();
    if (!window) {
        mDevicePosX = x;
        mDevicePosY = y;
        return;
    }
    // Stored before the event is queued, so the cursor already reads back the new position. The
    // event itself carries the position without the offset.
    SetDevicePos(x, y);
    window->OnPointerMove(mIndex, SaturateToInt32(x), SaturateToInt32(y));
}

// ---- Look ---------------------------------------------------------------------------------------------

void Cursor::SetProps(const Handle<PropertySet>& props, MissingTexture missing) {
    mhBaseProps = props;
    // Both handles start on the same set; a roll-over later replaces only this one.
    mhProps = mhBaseProps;
    ApplyProps(missing);
}

void Cursor::ApplyProps(MissingTexture missing) {
    PropertySet* set = mhProps.Get();
    if (!set)
        return;
    set->GetKeyValue(SizeKey(), mSize);
    set->GetKeyValue(OffsetXKey(), mOffsetX);
    set->GetKeyValue(OffsetYKey(), mOffsetY);
    set->GetKeyValue(ColorKey(), mColor);
    // A texture key holding another type counts as missing.
    Handle<K3Texture> texture;
    // The key is read first, so the test on `missing` cannot skip it. When the read fails,
    // `texture` is still the empty handle, and assigning it under eClear removes the old texture.
    if (set->GetKeyValue(TextureKey(), texture) || missing == MissingTexture::eClear)
        mhTexture = texture;
}

void Cursor::Reset() {
    // Size, offset, colour, position, callbacks and the roll-over agent keep their values.
    mhBaseProps.ReleaseLock();
    mhProps.ReleaseLock();
    mhTexture.ReleaseLock();
}

// ---- Roll-over ------------------------------------------------------------------------------------------

Agent* Cursor::GetRolloverAgent() const { return mpRolloverAgent.Get(); }

void Cursor::RollOn(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    Rollover* rollover = node ? node->GetObjData<Rollover>(Symbol(), false) : nullptr;
    if (!rollover)
        return;
    // Recorded before the callback, so a script that asks for the roll-over agent gets this one.
    mpRolloverAgent = agent;
    // The callbacks get their own copy of the name: the script may change the cursor's.
    if (!mRolledOnCallback.empty()) {
        const String callback = mRolledOnCallback;
        Ptr<ScriptObject> object = AgentObject(agent);
        CallScriptFunctionWithObjects(callback, object.Get(), nullptr);
        // With a callback named, the look is left to the script and the agent's roll-over set is
        // not applied.
        return;
    }
    // If this set does not load, the handle goes back to the cursor's own set and the look stays
    // as it was.
    mhProps = rollover->mhCursorProps;
    if (mhProps.Get())
        ApplyProps();
    else
        mhProps = mhBaseProps;
}

void Cursor::RollOff() {
    Agent* agent = mpRolloverAgent.Get();
    if (!agent)
        return;
    if (!mRolledOffCallback.empty()) {
        const String callback = mRolledOffCallback;
        Ptr<ScriptObject> object = AgentObject(agent);
        CallScriptFunctionWithObjects(callback, object.Get(), nullptr);
    } else {
        mhProps = mhBaseProps;
        ApplyProps();
    }
    // Cleared last, so the agent can still be asked for while the rolled-off callback runs.
    mpRolloverAgent.Reset();
}
