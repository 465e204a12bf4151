/*
 * Keeps the state of a text render object in step with its agent's properties, and works out which
 * page of the text shows and how many glyphs of it are drawn. SetupAgent hangs the object on the
 * agent's node and SetAgent ties property keys to setters; most setters store a value and raise
 * mbDirty, which leaves the layout to PrepareToRender. Page and glyph queries share mPageStarts,
 * offsets into mText with one closing entry. Reveal progress comes from a percentage or the
 * playback controller, and the draw range is read from tables the layout left, so PrepareToRender
 * has to come before GetGlyphDrawRange.
 */
#include "render/RenderObject_Text.h"

#include "animation/PlaybackController.h"
#include "core/FloatToInt.h"
#include "dialog/DialogResource.h"
#include "dlg/Dlg.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertyKeyBinding.h"
#include "meta/ValueTypeReflection.h"
#include "render/Font.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Node.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace {

bool gRenderEmptyCharacters = false;
// A text whose mLayoutFrame is lower than this is laid out again by PrepareToRender, so raising
// the number refreshes older layouts without touching their dirty flags.
int32_t gRefreshFrame = -1;

// Set on the text's controller when it was moved to the end of a page.
constexpr uint32_t kControllerAdvancedToPageEnd = 0x2000000;
// Set on the root controller that was moved: its time jumped.
constexpr uint32_t kControllerTimeSet = PlaybackController::eTimeJumped;

// Exact comparison without tolerance: the smallest change in one channel, alpha included, counts
// as a new colour and costs a layout.
bool SameColor(const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

} // namespace

// ---- Alignment names ------------------------------------------------------------------------------

bool TextAlignmentType::SetFromName(const String& name) {
    struct Entry {
        const char* mpName;
        int32_t mValue;
    };
    static const Entry kNames[] = {{"Centered", eCentered},
                                   {"Left Justified", eLeftJustified},
                                   {"Right Justified", eRightJustified},
                                   {"Top", eTop},
                                   {"Middle", eMiddle},
                                   {"Bottom", eBottom},
                                   {"None", eNone}};
    // Names must match exactly, case included. When none does, mAlignmentType keeps its old value
    // and the false result is the only sign.
    for (const Entry& entry : kNames) {
        if (std::string_view(name) == entry.mpName) {
            mAlignmentType = entry.mValue;
            return true;
        }
    }
    return false;
}

// ---- Global switches ----------------------------------------------------------------------------------

void RenderObject_Text::SetRenderEmptyCharacters(bool on) { gRenderEmptyCharacters = on; }
bool RenderObject_Text::GetRenderEmptyCharacters() { return gRenderEmptyCharacters; }
void RenderObject_Text::SetRefreshFrame(int32_t frame) { gRefreshFrame = frame; }
int32_t RenderObject_Text::GetRefreshFrame() { return gRefreshFrame; }

// ---- Set-up and life ------------------------------------------------------------------------------------

void RenderObject_Text::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    if (!agent || !agent->GetNode() || !AgentDerivesFromTemplate(agent, moduleTemplate))
        return;
    Node* node = agent->GetNode();
    // A second call for the same agent adds nothing. FindForAgent looks under the same default
    // symbol, so the two have to change together.
    if (node->GetObjData<RenderObject_Text>(Symbol(), false))
        return;
    RenderObject_Text* text = new RenderObject_Text(agent->GetScene());
    // This already runs the key callbacks, so the setters work on an object that FindForAgent
    // cannot return yet.
    text->SetAgent(agent);
    node->AddObjData<RenderObject_Text>(text, Symbol());
}

RenderObject_Text* RenderObject_Text::FindForAgent(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<RenderObject_Text>(Symbol(), false) : nullptr;
}

RenderObject_Text::RenderObject_Text(Scene* scene) {
    mpScene = scene;
    // Without a scene the object is registered nowhere, and the destructor skips the matching
    // removal.
    if (scene)
        scene->AddRenderObject(this);
    mGlyphPositions.SetComponent(0, 0, 3, K3VertexComponent::eVTypeFloat);
    mBackgroundPositions.SetComponent(0, 0, 3, K3VertexComponent::eVTypeFloat);
    mGlyphTexCoords.SetComponent(1, 0, 2, K3VertexComponent::eVTypeFloat);
    mBackgroundTexCoords.SetComponent(1, 0, 2, K3VertexComponent::eVTypeFloat);
}

RenderObject_Text::~RenderObject_Text() {
    if (mpScene)
        mpScene->RemoveRenderObject(this);
    // The callbacks were bound with a pointer to this object, so they have to go before it does; a
    // later key change would otherwise call into freed memory.
    if (mpAgent) {
        if (PropertySet* set = mpAgent->GetProps())
            set->RemoveAllCallbacks(this);
    }
    mGlyphVertexArray.Reset();
    mBackgroundVertexArray.Reset();
    // Null gives back the reference held on the controller.
    SetPlaybackController(nullptr);
    mpAgent = nullptr;
    mpScene = nullptr;
}

void RenderObject_Text::SetAgent(Agent* agent) {
    mpAgent = agent;
    PropertySet* set = agent ? agent->GetProps() : nullptr;
    if (!set)
        return;
    using T = RenderObject_Text;
    // Some setters convert what they get, so a member need not be in its key's units: a "Text
    // Width" of 0.5 ends up as 50 in mWrapWidth.
    BindKeyCallback(*set, Symbol("Text Color"), this, &T::SetColor);
    BindKeyCallback(*set, Symbol("Text Font"), this, &T::SetFont);
    BindKeyCallback(*set, Symbol("Text Scale"), this, &T::SetScale);
    BindKeyCallback(*set, Symbol("Non-Proportional Text Scale"), this, &T::SetNonProportionalScale);
    BindKeyCallback(*set, Symbol("Text Kerning"), this, &T::SetKerning);
    BindKeyCallback(*set, Symbol("Text Leading"), this, &T::SetLeading);
    BindKeyCallback(*set, Symbol("Text Skew"), this, &T::SetSkew);
    BindKeyCallback(*set, Symbol("Text String"), this, &T::SetText);
    BindKeyCallback(*set, Symbol("Text Alignment Horizontal"), this, &T::SetHorizontalAlignment);
    BindKeyCallback(*set, Symbol("Text Alignment Vertical"), this, &T::SetVerticalAlignment);
    BindKeyCallback(*set, Symbol("Text Background"), this, &T::SetBackground);
    BindKeyCallback(*set, Symbol("Text Background Color"), this, &T::SetBackgroundColor);
    BindKeyCallback(*set, Symbol("Text Shadow Color"), this, &T::SetShadowColor);
    BindKeyCallback(*set, Symbol("Text Shadow Height"), this, &T::SetShadowHeight);
    BindKeyCallback(*set, Symbol("Text Width"), this, &T::SetWrapWidth);
    BindKeyCallback(*set, Symbol("Text Min Width"), this, &T::SetMinWidth);
    BindKeyCallback(*set, Symbol("Text Min Height"), this, &T::SetMinHeight);
    BindKeyCallback(*set, Symbol("Text Extrude X"), this, &T::SetExtrudeX);
    BindKeyCallback(*set, Symbol("Text Extrude Y"), this, &T::SetExtrudeY);
    BindKeyCallback(*set, Symbol("Text Offset"), this, &T::SetOffset);
    BindKeyCallback(*set, Symbol("Text Confine"), this, &T::SetConfine);
    BindKeyCallback(*set, Symbol("Text Reference Screen Size"), this, &T::SetReferenceScreenSize);
    BindKeyCallback(*set, Symbol("Text Max Lines To Display"), this, &T::SetMaxLinesToDisplay);
    BindKeyCallback(*set, Symbol("Text Playback Speed"), this, &T::SetPlaybackSpeed);
    BindKeyCallback(*set, Symbol("Text Percent To Display"), this, &T::SetPercentToDisplay);
    BindKeyCallback(*set, Symbol("Text Render Layer"), this, &T::SetRenderLayerKey);
    BindKeyCallback(*set, Symbol("Text Dialog File"), this, &T::SetDialogResource);
    BindKeyCallback(*set, Symbol("Text Dialog Text Resource"), this, &T::SetDialogTextName);
    BindKeyCallback(*set, Symbol("Text Dialog 2.0 File"), this, &T::SetDlg);
    BindKeyCallback(*set, Symbol("Text Dialog 2.0 Node Name"), this, &T::SetDlgNodeName);
    BindKeyCallback(*set, Symbol("Text World Space Z"), this, &T::SetWorldSpaceZ);
    BindKeyCallback(*set, Symbol("Text Alpha Multiply"), this, &T::SetTextAlphaScale);
    BindKeyCallback(*set, Symbol("Text Background Alpha Multiply"), this, &T::SetBackgroundAlphaScale);
    // Runs the setters once with the values the set holds now, so the object starts from the
    // agent's properties instead of its defaults.
    set->CallAllCallbacks(this);
}

// The reference is counted by hand, so the member should change only through here. The new
// controller is counted first: passing the one already held never lets its count dip.
void RenderObject_Text::SetPlaybackController(PlaybackController* controller) {
    if (controller)
        ++controller->mRefCount;
    if (mpPlaybackController)
        --mpPlaybackController->mRefCount;
    mpPlaybackController = controller;
}

// ---- Key callbacks ------------------------------------------------------------------------------------

void RenderObject_Text::SetColor(const Color& color) {
    // An equal value leaves mbDirty alone, so a callback that repeats the present value costs no
    // layout. The other setters that compare first follow the same rule.
    if (!SameColor(color, mColor)) {
        mColor = color;
        mbDirty = true;
    }
}

void RenderObject_Text::SetFont(Handle<Font> font) {
    // Handles are equal when they share one object info. What the font holds plays no part, so a
    // change inside the same font goes unnoticed here.
    if (font.GetHandleObjectInfo() != mhFont.GetHandleObjectInfo()) {
        mhFont = font;
        mbDirty = true;
    }
}

void RenderObject_Text::SetKerning(float kerning) {
    if (kerning != mKerning) {
        mKerning = kerning;
        mbDirty = true;
    }
}

void RenderObject_Text::SetLeading(float leading) {
    if (leading != mLeading) {
        mLeading = leading;
        mbDirty = true;
    }
}

void RenderObject_Text::SetSkew(float skew) {
    if (skew != mSkew) {
        mSkew = skew;
        mbDirty = true;
    }
}

void RenderObject_Text::SetText(const String& text) {
    if (std::string_view(text) != std::string_view(mText)) {
        mText = text;
        // The old page number means nothing in the new text, which may have fewer pages.
        mCurrentPage = 0;
        mbDirty = true;
    }
}

// Alignment values are not masked: a vertical value given as horizontal lands in the vertical bits.
void RenderObject_Text::SetHorizontalAlignment(TextAlignmentType alignment) {
    const uint32_t value = uint32_t(alignment.mAlignmentType);
    if ((uint32_t(mFlags.mFlags) & kHorizontalMask) != value) {
        // Only the horizontal bits are replaced: the vertical alignment and the background, shadow
        // and wrap flags live in the same word and must survive.
        mFlags.mFlags = int32_t(value | (uint32_t(mFlags.mFlags) & ~kHorizontalMask));
        mbDirty = true;
    }
}

void RenderObject_Text::SetVerticalAlignment(TextAlignmentType alignment) {
    const uint32_t value = uint32_t(alignment.mAlignmentType);
    if ((uint32_t(mFlags.mFlags) & kVerticalMask) != value) {
        mFlags.mFlags = int32_t(value | (uint32_t(mFlags.mFlags) & ~kVerticalMask));
        mbDirty = true;
    }
}

void RenderObject_Text::SetBackground(bool on) {
    if (mFlags.Test(kFlagBackground) != on) {
        mFlags.Set(kFlagBackground, on);
        mbDirty = true;
    }
}

void RenderObject_Text::SetBackgroundColor(const Color& color) {
    if (!SameColor(color, mBackgroundColor)) {
        mBackgroundColor = color;
        mbDirty = true;
    }
}

void RenderObject_Text::SetShadowColor(const Color& color) {
    if (!SameColor(color, mShadowColor)) {
        mShadowColor = color;
        mbDirty = true;
    }
}

void RenderObject_Text::SetShadowHeight(float height) {
    mShadowHeight = height;
    // A height of 0.1 or more turns the shadow on; 0.05, a negative height or NaN turns it off,
    // though the height is stored as given.
    mFlags.Set(kFlagShadow, height >= 0.1f);
}

void RenderObject_Text::SetWrapWidth(float width) {
    // The key counts in hundreds of layout units. A width of 0.5 becomes 50 and wraps; 0.05
    // becomes 5, not above 10, and leaves lines unwrapped, as does 0.
    mWrapWidth = width * 100.0f;
    mFlags.Set(kFlagWrap, mWrapWidth > 10.0f);
    mbDirty = true;
}

void RenderObject_Text::SetMinWidth(float width) {
    // Same factor of 100 as the wrap width, which keeps both in one unit.
    mMinWidth = width * 100.0f;
    mbDirty = true;
}

void RenderObject_Text::SetMinHeight(float height) {
    mMinHeight = height * 100.0f;
    mbDirty = true;
}

// A margin is never negative (NaN counts as none).
void RenderObject_Text::SetExtrudeX(float extrude) {
    const float value = extrude > 0.0f ? extrude : 0.0f;
    // The clamped value is compared, so going from -1 to -5 stays at 0 and costs no layout.
    if (value != mExtrudeX) {
        mExtrudeX = value;
        mbDirty = true;
    }
}

void RenderObject_Text::SetExtrudeY(float extrude) {
    const float value = extrude > 0.0f ? extrude : 0.0f;
    if (value != mExtrudeY) {
        mExtrudeY = value;
        mbDirty = true;
    }
}

void RenderObject_Text::SetMaxLinesToDisplay(int32_t lines) {
    mMaxLinesToDisplay = lines;
    mbDirty = true;
}

void RenderObject_Text::SetDialogResource(Handle<DialogResource> resource) {
    if (resource.GetHandleObjectInfo() != mhDialogResource.GetHandleObjectInfo()) {
        mhDialogResource = resource;
        mbDirty = true;
    }
}

void RenderObject_Text::SetDialogTextName(String name) {
    if (std::string_view(name) != std::string_view(mDialogTextName)) {
        mDialogTextName = name;
        mbDirty = true;
    }
}

void RenderObject_Text::SetDlg(Handle<Dlg> dlg) {
    if (dlg.GetHandleObjectInfo() != mhDlg.GetHandleObjectInfo()) {
        mhDlg = dlg;
        mbDirty = true;
    }
}

void RenderObject_Text::SetDlgNodeName(String name) {
    if (std::string_view(name) != std::string_view(mDlgNodeName)) {
        mDlgNodeName = name;
        mbDirty = true;
    }
}

// ---- Pages and reveal -------------------------------------------------------------------------------

void RenderObject_Text::PrepareToRender() {
    const int32_t page = PageFromReveal();
    // Three things call for a new layout: a setter raised mbDirty, the reveal crossed into another
    // page, or the layout is older than the refresh frame.
    if (mbDirty || page != mCurrentPage || mLayoutFrame < gRefreshFrame)
        Relayout();
}

int32_t RenderObject_Text::GetPageCount() {
    // A dirty text may have changed since the table was built, so its offsets are not trusted.
    if (mPageStarts.IsEmpty() || mbDirty)
        BuildPages();
    // The closing entry starts no page: starts of 0, 40 and 100 make two pages.
    return mPageStarts.GetSize() - 1;
}

void RenderObject_Text::SetCurrentPage(int32_t page) {
    // The last page is the size minus 2, because of the closing entry. While no table is built the
    // bound is -2 and every request is refused, so call GetPageCount first.
    if (page != mCurrentPage && page >= 0 && page <= mPageStarts.GetSize() - 2) {
        mCurrentPage = page;
        mbDirty = true;
    }
}

bool RenderObject_Text::AdvanceToPageEnd() {
    PlaybackController* controller = mpPlaybackController;
    if (!controller)
        return false;
    if (mPageStarts.IsEmpty() || mbDirty)
        BuildPages();
    const int32_t entries = mPageStarts.GetSize();
    const float length = float(mText.size());
    // Stays 1, the controller's end, when the text is empty or the current page has no following
    // entry.
    float fraction = 1.0f;
    if (mCurrentPage < entries - 1 && length > 0.0f)
        fraction = float(mPageStarts[mCurrentPage + 1]) / length;
    // The root drives the hierarchy: it moves by what the text's controller still lacks.
    const float step = fraction * controller->GetLength() - controller->GetDrivingTime();
    Ptr<PlaybackController> root = controller->GetRoot();
    if (!root)
        root = controller;
    // Capped at the root's own length: a root at 3 of 4 with a step of 1.5 stops at 4.
    root->SetTime(std::min(root->GetDrivingTime() + step, root->GetLength()));
    root->mFlags |= kControllerTimeSet;
    controller->mFlags |= kControllerAdvancedToPageEnd;
    return true;
}

float RenderObject_Text::RevealFraction() const {
    // A percentage below 1 overrides the controller. The small addition absorbs rounding: a
    // percentage meant to hit a page's start exactly could otherwise fall just short and stay on
    // the page before.
    if (mPercentToDisplay < 1.0f)
        return std::clamp(mPercentToDisplay + 0.000001f, 0.0f, 1.0f);
    const PlaybackController* controller = mpPlaybackController;
    // Written as a negation so that a NaN length also shows the whole text. It keeps the divisor
    // below positive too.
    if (!controller || !(controller->GetLength() > kRevealTail))
        return 1.0f;
    // The reveal completes kRevealTail before the controller ends, so the full text stands for
    // that remainder.
    const float fraction = controller->GetDrivingTime() / (controller->GetLength() - kRevealTail);
    // std::clamp would pass NaN through, and the page and glyph arithmetic would inherit it.
    if (std::isnan(fraction))
        return 0.0f;
    return std::clamp(fraction, 0.0f, 1.0f);
}

int32_t RenderObject_Text::PageFromReveal() {
    if (!mpPlaybackController)
        return 0;
    if (mPageStarts.IsEmpty())
        BuildPages();
    const int32_t entries = mPageStarts.GetSize();
    const float length = float(mText.size());
    if (length <= 0.0f || entries < 2)
        return 0;
    const float fraction = RevealFraction();
    int32_t first = entries;
    for (int32_t i = 0; i < entries; ++i) {
        // Looks for the first page that starts beyond the reveal; the one before it is showing.
        // With starts 0, 40 and 100 and a fraction of 0.5, entry 2 is the first beyond, which
        // gives page 1.
        if (float(mPageStarts[i]) / length > fraction) {
            first = i;
            break;
        }
    }
    // At a fraction of 1 no entry lies beyond, so first stays 3 in that example and the upper
    // bound brings the result back to page 1, the last.
    return std::max(0, std::min(entries - 2, first - 1));
}

int32_t RenderObject_Text::VisibleGlyphCount(int32_t texturePage) const {
    if (texturePage < 0 || texturePage >= kMaxTexturePages)
        return 0;
    const int32_t entries = mPageStarts.GetSize();
    // The page's end is read from the next entry, so the closing entry itself is refused as a
    // page.
    if (mCurrentPage < 0 || mCurrentPage + 1 >= entries)
        return 0;
    const int32_t start = mPageStarts[mCurrentPage];
    const int32_t end = mPageStarts[mCurrentPage + 1];
    int32_t count = end - start;
    const float fraction = RevealFraction();
    if (fraction < 1.0f) {
        const float length = float(mText.size());
        const float s = float(start) / length;
        const float e = float(end) / length;
        const float within = (fraction - s) / (e - s);
        // Rescales the reveal of the whole text to this page. A page from 32 to 96 of 128
        // characters at fraction 0.5 is half revealed: 32 of its 64 characters at speed 1, all at
        // speed 2, and the minimum holds higher speeds to 64. A reveal that has not reached the
        // page gives a negative count and no quads.
        count = std::min(count, SaturatingTruncToInt32(mPlaybackSpeed * within * float(count)));
    }
    // Only the quads of that texture page count, and only those the layout made.
    const int32_t first = texturePage == 0 ? 0 : mPageIndexEnd[texturePage - 1] / 6;
    const int32_t last = std::min(mPageIndexEnd[texturePage] / 6, mQuadCharOffsets.GetSize());
    int32_t visible = 0;
    // count is in characters from the page's start, not in quads, so each quad's character offset
    // is compared. Stopping at the first one outside relies on offsets that rise within a texture
    // page.
    for (int32_t quad = first; quad < last && mQuadCharOffsets[quad] < count; ++quad)
        ++visible;
    return visible;
}

void RenderObject_Text::GetGlyphDrawRange(int32_t texturePage, uint32_t& first, uint32_t& count) const {
    // Cleared first, so an invalid texture page yields an empty range.
    first = 0;
    count = 0;
    if (texturePage < 0 || texturePage >= kMaxTexturePages)
        return;
    first = texturePage == 0 ? 0u : uint32_t(std::max(0, mPageIndexEnd[texturePage - 1]));
    // The reveal shortens the range only at its end; first stays put. With ends of 12 and 30 and
    // two quads visible on texture page 1, the range is 12 indices from index 12.
    count = uint32_t(VisibleGlyphCount(texturePage)) * 6u;
}
