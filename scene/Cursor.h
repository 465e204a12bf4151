#pragma once
// The on-screen cursors. The array grows and is emptied only as a whole: a cursor's index is its
// place in the array and never changes. Cursor 0 exists from the engine start until shutdown.
//
// A cursor's look (texture, size, offset, colour) comes from its own property set, except between
// a RollOn that applied an agent's roll-over set and the next RollOff. Its roll-over state changes
// only through RollOn, RollOff and ResetRolloverStatus. Main thread only.
#include "core/Color.h"
#include "core/String.h"
#include "core/WeakPtr.h"
#include "meta/PropertySet.h"
#include "meta/RegisteredTypes.h"
#include "meta/resource/Handle.h"
#include "meta/resource/HandleLock.h"

#include <cstdint>

class Agent;
class K3Texture;

class Cursor {
public:
    static constexpr float kDefaultSize = 24.0f;

    explicit Cursor(int32_t index) : mIndex(index) {}
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // ---- The array ----
    // Makes cursor 0 when there is no cursor.
    static void CreateDefault();
    // A new cursor whose index is the current count, appended.
    static Cursor* CreateCursor();
    static int32_t GetCursorCount();
    // Null for an index below 0 or not below the count.
    static Cursor* GetCursor(int32_t index);
    // Cursor 0, made when no cursor exists.
    static Cursor* GetFirst();
    static void SetMultipleEnabled(bool enabled);
    static bool IsMultipleEnabled();
    // Reset on every cursor.
    static void ResetAll();
    // Every cursor destroyed, the array emptied.
    static void DestroyAll();
    // Each touch of the game window moves its cursor when that cursor is enabled.
    static void UpdateFromTouches();
    // Empties both callback names of every cursor.
    static void ClearRolloverCallbacks();
    // Every cursor over no agent, with no callback and no change of look.
    static void ResetRolloverStatus();
    // The roll-over step of every visible cursor: rolls off the agent it left and onto the game-
    // selectable agent now under it.
    static void UpdateRollovers();
    // (0, 0) for an index out of range.
    static void GetDevicePosByIndex(int32_t index, int64_t& x, int64_t& y);
    static void GetNormalizedPosByIndex(int32_t index, float& x, float& y);

    // ---- One cursor ----
    int32_t GetIndex() const { return mIndex; }
    void SetTouchActive(bool active) { mbTouchActive = active; }
    bool IsTouchActive() const { return mbTouchActive; }
    void SetVisible(bool visible) { mbVisible = visible; }
    bool IsVisible() const { return mbVisible; }
    void SetEnabled(bool enabled) { mbEnabled = enabled; }
    bool IsEnabled() const { return mbEnabled; }

    // Positions in screen pixels. While the render device letterboxes, a position is stored with the
    // viewport's left and top added and read back with them subtracted.
    void SetDevicePos(int64_t x, int64_t y);
    void GetDevicePos(int64_t& x, int64_t& y) const;
    // The device position in fractions of the back buffer; (0, 0) without a game window.
    void GetNormalizedPos(float& x, float& y) const;
    // Moves the cursor and, with a game window, queues one "Mouse Move" event for it; nothing when
    // the position is the current one.
    void SetPos(int64_t x, int64_t y);

    // What a set without a (texture-typed) "Cursor Texture" does to the texture. Roll-over looks
    // clear it, so that rolling off a textured look does not leave its texture behind; the script
    // rows keep it like every other missing key, so a texture the script set survives a reset.
    enum class MissingTexture { eClear, eKeep };

    // The cursor's own set, which becomes the applied one.
    void SetProps(const Handle<PropertySet>& props, MissingTexture missing = MissingTexture::eClear);
    // Reads the look from the applied set (parents searched). A missing key leaves its field; a
    // missing texture key is as `missing` says. Nothing when the set does not load.
    void ApplyProps(MissingTexture missing = MissingTexture::eClear);
    // Drops both sets and the texture.
    void Reset();

    void SetTexture(const Handle<K3Texture>& texture) { mhTexture = texture; }
    const HandleLock<K3Texture>& GetTexture() const { return mhTexture; }
    void SetSize(float size) { mSize = size; }
    float GetSize() const { return mSize; }
    void SetOffset(float x, float y) {
        mOffsetX = x;
        mOffsetY = y;
    }
    void GetOffset(float& x, float& y) const {
        x = mOffsetX;
        y = mOffsetY;
    }
    void SetColor(const Color& color) { mColor = color; }
    const Color& GetColor() const { return mColor; }
    const HandleLock<PropertySet>& GetBaseProps() const { return mhBaseProps; }
    const HandleLock<PropertySet>& GetProps() const { return mhProps; }

    void SetRolledOnCallback(const String& name) { mRolledOnCallback = name; }
    void SetRolledOffCallback(const String& name) { mRolledOffCallback = name; }
    const String& GetRolledOnCallback() const { return mRolledOnCallback; }
    const String& GetRolledOffCallback() const { return mRolledOffCallback; }
    // The agent the cursor is over; null when none or when it died.
    Agent* GetRolloverAgent() const;

    // Onto an agent with a Rollover: the rolled-on callback when one is named, else the agent's
    // roll-over look. An agent without a Rollover changes nothing.
    void RollOn(Agent* agent);
    // Off the current agent, while it lives: the rolled-off callback when one is named, else the
    // cursor's own look; then over no agent.
    void RollOff();

private:
    // The letterbox offset (viewport left and top) while the render device letterboxes, else zero.
    static void GetLetterboxOffset(int64_t& x, int64_t& y);

    int32_t mIndex;
    int64_t mDevicePosX = 0;
    int64_t mDevicePosY = 0;
    bool mbTouchActive = false;
    bool mbVisible = false;
    bool mbEnabled = true;
    HandleLock<PropertySet> mhBaseProps;
    HandleLock<PropertySet> mhProps;
    HandleLock<K3Texture> mhTexture;
    WeakPtr<Agent> mpRolloverAgent;
    String mRolledOnCallback;
    String mRolledOffCallback;
    float mSize = kDefaultSize;
    Color mColor = Color{1.0f, 1.0f, 1.0f, 1.0f};
    float mOffsetX = 1.0f;
    float mOffsetY = 1.0f;
};
