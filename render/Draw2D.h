#pragma once
// Single textured quads drawn outside the instance lists: cursors, selection dimming, full-screen
// pictures and splash screens, screen-space effect quads, and the copy of the off-screen picture to
// a screen (RenderDevice::CopyToScreen). Every one draws with the "Text" effect, whose program
// outputs the diffuse map times the material's diffuse colour, through a matrices, a textures and a
// material interface. Each returns without drawing when its effect binary or texture cannot be had.
// Main thread only, GL context current.
#include "core/Color.h"
#include "core/Vector2.h"
#include "core/Vector3.h"

#include <cstdint>

class Camera;
class HandleBase;
class K3RenderInst;
class K3Texture;
struct Rect;

// A quad of scale.x by scale.y pixels whose lower-left corner is at `position`, in a view of
// `viewSize` pixels with (0, 0) at its lower left; blendKind is a RenderDevice::BlendKind.
void DrawTexturedQuad(K3Texture* texture, const Vector2& viewSize, const Vector3& position, const Vector3& scale,
                      const Color& color, int32_t blendKind);

// Dims a rectangle measured from the top left of the drawable area ("DimSelection.d3dtx", black,
// alpha blending). Without letterboxing x and y are clamped into the game window's rectangle.
void DrawDimOverlay(int32_t x, int32_t y, int32_t width, int32_t height);

// The texture over the whole view. keepAspect crops the sides (or narrows) so that a 16:9 picture
// keeps its shape in the current viewport; flipVertical puts texture row 0 at the bottom.
void DrawFullscreenTexture(K3Texture* texture, const Color& tint, bool keepAspect, bool flipVertical);

// One frame of its own showing the texture over the whole screen (16:9, centred, the sides cut on a
// narrower screen), presented and copied to both screens. Nothing, false, while a frame is open or
// while one of these frames is being made, or when the device opens no frame.
bool PresentFullscreenTexture(K3Texture* texture);

// The horizontal range [left, left + a] of the unit quad that DrawFullscreenTexture projects onto
// the view: a = 1, or with keepAspect (viewport width / height) / (16 / 9); left = (1 - a) / 2.
void GetFullscreenTextureRange(bool keepAspect, float& left, float& right);

// Every resource named "qvg_splash*.*" that loads as a texture, in name order, for 2.5 seconds of
// the absolute clock each. A splash frame binds the back-buffer target with a background clear,
// draws the picture, copies it to the external screen and the view, presents, runs the hardware-
// exit watchers and then calls the frame pacer. An image that fails to load is skipped.
void ShowSplashScreens();
// The wait after each splash present, installed by the display link (a real link waits for its next
// tick; a virtual one moves the absolute clock on by one period). Null: no wait, frames run as fast
// as they can. Answers the pacer it replaces.
using SplashFramePacer = void (*)();
SplashFramePacer SetSplashFramePacer(SplashFramePacer pacer);
// Seconds each splash image stays.
constexpr double kSplashSeconds = 2.5;
// A splash image whose clock stops moving ends after this many presents without time passing.
constexpr int32_t kSplashStalledFrameLimit = 1000;

// The cursors of the play mode: each visible cursor's texture (or the default cursor's) at its
// device position clamped into the drawable rectangle, offset by its hot spot; nothing without a
// game window or while its cursors are suppressed. Updates each cursor's roll-over agent first.
void DrawCursors();
// The drawing step of DrawCursors in a given rectangle (screen pixels, y down).
void DrawCursorsInRect(const Rect& rect);

// The full-screen effect quad of the render buckets: a copy of the template (or a default instance)
// with a screen-space interface, and a matrices interface of the camera (identity projection
// without one) when the template has none; every pass for -1, else that pass only.
void DrawScreenSpaceEffectQuad(const HandleBase& effect, const Camera* camera, int32_t pass,
                               const K3RenderInst* parameters);
