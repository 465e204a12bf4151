#pragma once
// The text module (template "module_text.prop"): a caption, subtitle line or label drawn for an
// agent. The object hangs on the agent's node under the empty name, takes every setting from the
// agent's "Text ..." keys, lays its string out in its font into pages of lines and, for the page
// shown, into glyph quads (RenderObject_TextLayout.cpp). Main thread only.
//
// Layout units are font units: x grows right, y grows up, the anchor is the origin, a line's
// baseline is the bottom edge of its quads. The glyph buffers hold the current page only: quad g
// uses vertices 4g..4g+3 and indices 6g..6g+5; the quads of texture page p (p < 4) are one index
// range, in text order, ending at mPageIndexEnd[p] (the range of page p starts where page p - 1's
// ends). A page holds at most kMaxGlyphQuads quads, so every vertex number fits 16 bits.
#include "core/Color.h"
#include "core/DCArray.h"
#include "core/Flags.h"
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Vector2.h"
#include "core/Vector3.h"
#include "meta/TypeName.h"
#include "render/K3IndexBuffer.h"
#include "render/K3VertexArray.h"
#include "render/K3VertexBuffer.h"
#include "meta/resource/Handle.h"
#include "scene/SceneRenderInterfaces.h"

#include <cstdint>

class Agent;
class Camera;
class DialogResource;
class Dlg;
class Font;
class PlaybackController;
class PropertySet;
class Scene;
struct Rect;

// A text alignment: one of the horizontal values 1, 2, 4 or the vertical values 8, 16, 32, or 0.
struct TextAlignmentType {
    enum Value : int32_t {
        eNone = 0,
        eLeftJustified = 1,
        eCentered = 2,
        eRightJustified = 4,
        eTop = 8,
        eMiddle = 16,
        eBottom = 32,
    };
    int32_t mAlignmentType = eNone;

    // Stores the value of the name compared exactly ("Centered", "Left Justified", "Right
    // Justified", "Top", "Middle", "Bottom", "None"); false, the value unchanged, for any other.
    bool SetFromName(const String& name);

    friend constexpr bool operator==(const TextAlignmentType&, const TextAlignmentType&) = default;
};

class RenderObject_Text final : public RenderObjectInterface {
public:
    // mFlags.
    static constexpr uint32_t kHorizontalMask = 0x7;
    static constexpr uint32_t kVerticalMask = 0x38;
    static constexpr uint32_t kFlagShadow = 0x40;
    static constexpr uint32_t kFlagBackground = 0x80;
    static constexpr uint32_t kFlagWrap = 0x100;
    static constexpr uint32_t kFlagConfine = 0x200;

    static constexpr int32_t kMaxTexturePages = 4;
    // Quads per page at most: 4 vertices each, numbered in 16 bits. Later quads are dropped.
    static constexpr int32_t kMaxGlyphQuads = 16384;
    // The reveal controller's last seconds show the whole text.
    static constexpr float kRevealTail = 0.75f;

    // The module set-up: for an agent with a node whose set derives from the template, a text hung on
    // the node under the empty name; nothing otherwise, or when one is there.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate);
    // The text on the agent's node, or null (never creates one).
    static RenderObject_Text* FindForAgent(Agent* agent);

    // Glyphs of zero or negative width are laid out too while this is set (off at start).
    static void SetRenderEmptyCharacters(bool on);
    static bool GetRenderEmptyCharacters();
    // Texts laid out before this frame number are laid out again before they are next drawn.
    static void SetRefreshFrame(int32_t frame);
    static int32_t GetRefreshFrame();

    // Joins the scene's render-object list when there is a scene (null for a free-standing text).
    explicit RenderObject_Text(Scene* scene);
    RenderObject_Text(const RenderObject_Text&) = delete;
    RenderObject_Text& operator=(const RenderObject_Text&) = delete;
    // Leaves the scene, removes its key callbacks from the agent's set and gives up its count on the
    // playback controller.
    ~RenderObject_Text() override;

    // Keeps the agent, binds one callback per text key and applies the keys' current values.
    void SetAgent(Agent* agent) override;
    Agent* GetAgent() const { return mpAgent; }

    // The controller's count goes up by one, the previous one's down by one; null is allowed.
    void SetPlaybackController(PlaybackController* controller);
    PlaybackController* GetPlaybackController() const { return mpPlaybackController; }

    // Lays the text out again when it is dirty, its page changed or a refresh was asked for.
    void PrepareToRender() override;

    // ---- Drawing (RenderObject_TextDraw.cpp) ----
    // Where one draw lands: the virtual screen (reference height, width following the window's
    // shape, y up), the scale and translation of the text's quads, the sort depth and the text's
    // own camera (from the per-frame heap, dies with it).
    struct DrawPlacement {
        float mVirtualWidth = 0.0f;
        float mVirtualHeight = 0.0f;
        Vector3 mScale;
        Vector3 mTranslation;
        float mSortDepth = 0.0f;
        Camera* mpCamera = nullptr;
    };
    // Records the text's instances into list 3 of the context's lists when the context collects
    // list 3, the text is visible, has a font, and lies at least partly on the virtual screen.
    void Render(RenderContext& context) override;
    // Everything Render decides before recording: false when the text draws nothing in this pass.
    // Lays the text out again when needed.
    bool ComputePlacement(RenderContext& context, DrawPlacement& placement);
    // The virtual screen's width for a window rectangle: the reference width times the ratio of the
    // window's aspect to the reference aspect (the reference width for degenerate shapes).
    static float VirtualScreenWidth(const Vector2& reference, const Rect& screen);
    // Keeps the anchor's screen position (0..1, y up) inside the screen's margin for this text.
    void ConfineScreenPosition(float& sx, float& sy);
    // False when the placed text's box (its shadow included) misses the virtual screen.
    bool IsOnVirtualScreen(const DrawPlacement& placement) const;
    // The background box and one glyph instance per texture page and pass (shadow first), each
    // added to list 3 in that order; answers how many were added. Nothing without the Text effect.
    int32_t AddRenderInstances(RenderInstanceLists& lists, const DrawPlacement& placement);

    // ---- Pages and reveal ----
    int32_t GetPageCount();
    int32_t GetCurrentPage() const { return mCurrentPage; }
    // Ignored unless it names another existing page. The next layout goes back to PageFromReveal.
    void SetCurrentPage(int32_t page);
    // Moves the controller to the time that shows the current page whole; false without one.
    bool AdvanceToPageEnd();
    // 0..1: mPercentToDisplay below 1, else the controller's progress (1 without one).
    float RevealFraction() const;
    int32_t PageFromReveal();
    // Quads of texture page p on the current page that the reveal shows (never more than the page's
    // index range holds).
    int32_t VisibleGlyphCount(int32_t texturePage) const;
    // The index range (first index, index count) of the visible quads of texture page p.
    void GetGlyphDrawRange(int32_t texturePage, uint32_t& first, uint32_t& count) const;

    // ---- Measures (0 for every width and height without a loaded font) ----
    // Lines the string (s when not empty) breaks into; `lines` receives them when given.
    int32_t GetLines(DCArray<String>* lines, const String& s = String());
    int32_t GetLineCount(const String& s) { return GetLines(nullptr, s); }
    float MeasureWidth(const String* s = nullptr);
    float MeasureHeight(const String* s = nullptr);
    float GetLineHeight();

    // The layout proper (RenderObject_TextLayout.cpp).
    void Relayout();
    void BuildPages();

    // Key callbacks.
    void SetColor(const Color& color);
    void SetFont(Handle<Font> font);
    void SetScale(float scale) { mScale = scale; }
    void SetNonProportionalScale(Vector3& scale) { mScaleNonProportional = scale; }
    void SetKerning(float kerning);
    void SetLeading(float leading);
    void SetSkew(float skew);
    void SetText(const String& text);
    void SetHorizontalAlignment(TextAlignmentType alignment);
    void SetVerticalAlignment(TextAlignmentType alignment);
    void SetBackground(bool on);
    void SetBackgroundColor(const Color& color);
    void SetShadowColor(const Color& color);
    void SetShadowHeight(float height);
    void SetWrapWidth(float width);
    void SetMinWidth(float width);
    void SetMinHeight(float height);
    void SetExtrudeX(float extrude);
    void SetExtrudeY(float extrude);
    void SetOffset(Vector3& offset) { mOffset = offset; }
    void SetConfine(bool on) { mFlags.Set(kFlagConfine, on); }
    void SetReferenceScreenSize(const Vector2& size) { mReferenceScreenSize = size; }
    void SetMaxLinesToDisplay(int32_t lines);
    void SetPlaybackSpeed(float speed) { mPlaybackSpeed = speed; }
    void SetPercentToDisplay(const float& percent) { mPercentToDisplay = percent; }
    // Through the virtual SetRenderLayer, so the scene keeps its list ordered.
    void SetRenderLayerKey(int32_t layer) { SetRenderLayer(layer); }
    void SetDialogResource(Handle<DialogResource> resource);
    void SetDialogTextName(String name);
    void SetDlg(Handle<Dlg> dlg);
    void SetDlgNodeName(String name);
    void SetWorldSpaceZ(bool on) { mbWorldSpaceZ = on; }
    void SetTextAlphaScale(float scale) { mTextAlphaScale = scale; }
    void SetBackgroundAlphaScale(float scale) { mBackgroundAlphaScale = scale; }

    // Settings.
    Handle<Font> mhFont;
    String mText;
    Flags mFlags;
    bool mbDraw = true;
    float mScale = 1.0f;
    Vector3 mScaleNonProportional{1.0f, 1.0f, 1.0f};
    float mKerning = 1.0f;
    float mLeading = 1.0f;
    float mSkew = 0.0f;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mShadowHeight = 2.0f;
    Color mBackgroundColor{0.5f, 0.0f, 0.0f, 1.0f};
    float mWrapWidth = 0.0f;
    float mMinWidth = 0.0f;
    float mMinHeight = 0.0f;
    float mExtrudeX = 20.0f;
    float mExtrudeY = 20.0f;
    Vector3 mOffset;
    Vector2 mReferenceScreenSize{800.0f, 450.0f};
    int32_t mMaxLinesToDisplay = 2;
    float mPercentToDisplay = 1.0f;
    float mPlaybackSpeed = 0.0f;
    bool mbWorldSpaceZ = false;
    float mTextAlphaScale = 1.0f;
    float mBackgroundAlphaScale = 1.0f;
    Handle<DialogResource> mhDialogResource;
    String mDialogTextName;
    Handle<Dlg> mhDlg;
    String mDlgNodeName;

    // Layout state.
    bool mbDirty = false;
    int32_t mLayoutFrame = -1;
    int32_t mCurrentPage = 0;
    DCArray<int> mPageStarts; // start of every page, then the text length
    float mBounds[4] = {};    // left, bottom, right, top, margins included
    int32_t mPageIndexEnd[kMaxTexturePages] = {};
    int32_t mGlyphVertexCount = 0;
    // Per quad, its character's offset from the start of the current page (quads in buffer order).
    DCArray<int> mQuadCharOffsets;

    // Geometry: positions (stream kind 0, three floats) and texture coordinates (kind 1, two
    // floats) with 16-bit indices, for the glyphs and for the background box.
    K3VertexBuffer mGlyphPositions;
    K3VertexBuffer mGlyphTexCoords;
    K3IndexBuffer mGlyphIndices;
    K3VertexBuffer mBackgroundPositions;
    K3VertexBuffer mBackgroundTexCoords;
    K3IndexBuffer mBackgroundIndices;
    K3VertexArray mGlyphVertexArray;
    K3VertexArray mBackgroundVertexArray;

private:
    void TakeDialogText();
    void LayOutBackground(float minX, float minY, float maxX, float maxY, float& extrudeX, float& extrudeY);

    PlaybackController* mpPlaybackController = nullptr;
};

QV_TYPE_NAME(TextAlignmentType, "TextAlignmentType");
QV_TYPE_NAME(RenderObject_Text, "RenderObject_Text");
QV_DECLARE_TYPE_DESCRIPTION(TextAlignmentType);
QV_DECLARE_TYPE_DESCRIPTION(RenderObject_Text);

// Gives the start-up list the alignment type's description and builds it (the render folder's
// install call, at every engine start).
void InstallTextTypes();
