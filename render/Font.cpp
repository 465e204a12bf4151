// The font resource: its descriptions, the glyph lookup, the memory report and the serialiser.
#include "render/Font.h"

#include "core/ConsoleGuards.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/RectReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeVersionRecord.h"
#include "render/FontFile.h"
#include "meta/resource/HandleObjectInfo.h"

#include <functional>
#include <new>

namespace {

// The resource flag the GPU-backed resource types carry.
constexpr uint32_t kTypeGpuResource = 0x200000;

// Width and height are 0 here, not the -1 of a default GlyphInfo, so a font without records yields
// a glyph that takes no room.
const Font::GlyphInfo kEmptyGlyph{0, TRect<float>{}, 0.0f, 0.0f};

// Without the clamp, a sum just over 4 GiB would wrap to a tiny number: 0x100000010 would be
// reported as 16 bytes.
uint32_t Saturate(uint64_t bytes) { return bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes); }

} // namespace

namespace {

// The self test is essential: without it the slot would be destroyed and then copied from its own
// dead object.
void ReplaceTexture(K3Texture& slot, const K3Texture& with) {
    if (&slot == &with)
        return;
    slot.~K3Texture();
    ::new (static_cast<void*>(&slot)) K3Texture(with);
}

} // namespace

// Closes the gap by copying each following page one place down, then drops the last slot. Removing
// 1 from A, B, C gives A, C, C and then A, C.
template <>
void DCArray<K3Texture>::RemoveElement(int32_t index) {
    if (index < 0 || mSize == 0)
        return;
    for (int32_t i = index; i < mSize - 1; ++i)
        ReplaceTexture(mpStorage[i], mpStorage[i + 1]);
    RemoveLast();
}

// Inserts before the index. An index past the end appends, a negative one is ignored, and a null
// value inserts a default texture.
template <>
void DCArray<K3Texture>::AddElement(int32_t index, const void*, const void* value) {
    if (index < 0)
        return;
    // Copied first: the value may be one of this array's elements.
    const K3Texture element = value ? K3Texture(*static_cast<const K3Texture*>(value)) : K3Texture();
    // Has to come before AddDefault, which makes the array longer, so that the clamp uses the old
    // size.
    if (index > mSize)
        index = mSize;
    if (!AddDefault())
        return;
    // Runs from the back so that no page is overwritten before it has been copied. Inserting at 1
    // into A, B, C moves C to 3 and B to 2, and slot 1 is then free for the new page.
    for (int32_t i = mSize - 1; i > index; --i)
        ReplaceTexture(mpStorage[i], mpStorage[i - 1]);
    ReplaceTexture(mpStorage[index], element);
}

// Never grows the array, unlike AddElement: an index without an element is ignored. A null value
// resets the page to a default texture.
template <>
void DCArray<K3Texture>::SetElement(int32_t index, const void*, const void* value) {
    if (!IsIndex(index))
        return;
    const K3Texture element = value ? K3Texture(*static_cast<const K3Texture*>(value)) : K3Texture();
    ReplaceTexture(mpStorage[index], element);
}

const Font::GlyphInfo& Font::GetGlyph(uint32_t character) const {
    if (mGlyphInfo.IsEmpty())
        return kEmptyGlyph;
    // The comparison is unsigned and comes before the cast, so a sign-extended character such as
    // 0xFFFFFFE9 falls back to record 0 and does not become a negative index.
    const GlyphInfo& glyph = mGlyphInfo[character < uint32_t(mGlyphInfo.GetSize()) ? int32_t(character) : 0];
    // The fallback is a single step: record 0 is returned even when its own rectangle has no
    // width.
    return glyph.mGlyph.right - glyph.mGlyph.left == 0.0f ? mGlyphInfo[0] : glyph;
}

// The pointer leads into the page array, so do not keep it across a load, which clears the pages.
K3Texture* Font::GetTexturePage(int32_t page) {
    return page >= 0 && page < mTexturePages.GetSize() ? &mTexturePages[page] : nullptr;
}

uint32_t Font::GetMemoryUsage() const {
    return Saturate(sizeof(Font) + uint64_t(mGlyphInfo.GetSize()) * sizeof(GlyphInfo) +
                    uint64_t(mTexturePages.GetSize()) * sizeof(K3Texture));
}

uint32_t Font::GetVideoMemoryUsage() const {
    uint64_t bytes = 0;
    // A size below zero counts as nothing; cast to uint64_t it would swamp the sum.
    for (const K3Texture& page : mTexturePages)
        bytes += uint64_t(page.GetVideoMemorySize() > 0 ? page.GetVideoMemorySize() : 0);
    return Saturate(bytes);
}

// The steps behind both ways into the serialiser, Font::MetaSerialize and WriteFontBody. Both go
// through Serialize.
struct FontMeta {
    using PageWriter = std::function<void(MetaStream&)>;

    // Prefers the stream's name because a failed read may not have reached mName yet.
    static const char* NameOf(const Font& font, MetaStream& stream) {
        return stream.GetName().empty() ? font.mName.c_str() : stream.GetName().c_str();
    }
    static bool SerializeMembers(Font& font, MetaStream& stream, const PageWriter* writePages);
    static int32_t Fail(Font& font, MetaStream& stream, const char* what);
    static void CheckPages(const Font& font, MetaStream& stream);
    static int32_t Serialize(Font& font, MetaStream& stream, const PageWriter* writePages);
    static int32_t SetHandleObjectInfo(void* object, TypeDescription*, MemberDescription*, void* userData);
};

// The default member-wise pass in the description's order, with one check the default leaves out:
// reading, a member whose reader ran past the end of its size block (a count larger than its block
// holds) fails. The pages writer, when given, lays the pages member's block contents.
bool FontMeta::SerializeMembers(Font& font, MetaStream& stream, const PageWriter* writePages) {
    TypeDescription* description = GetTypeDescription<Font>();
    if (stream.IsWriting())
        stream.AddVersionInfo(*GetTypeVersionRecord(description));
    // Writing always lays size blocks; reading follows what the stream says about its file.
    const bool blocks = stream.IsWriting() || MetaStreamFileHasSizeBlocks(stream);
    for (MemberDescription* part = description->mpFirstMember; part; part = part->mpNext) {
        if (stream.HasError())
            return false;
        TypeDescription* type = part->GetMemberTypeDescription();
        if (!type || (part->mFlags & kMemberNotSerialized) || (type->mFlags & kTypeNotSerialized))
            continue;
        const bool blocked = blocks && !(type->mFlags & kTypeNoSizeBlock) && !(part->mFlags & kMemberNoSizeBlock);
        void* value = reinterpret_cast<char*>(&font) + part->mOffset;
        if (blocked)
            stream.BeginBlock();
        // The pages member is recognised by its address. The writer replaces only the contents, as
        // the block around them is opened and closed here.
        if (writePages && value == &font.mTexturePages)
            (*writePages)(stream);
        else
            PerformMetaOperation(value, type, part, eMetaOpSerialize, &stream);
        if (!blocked)
            continue;
        // Taken before EndBlock, because afterwards a reading stream stands at the block's end. If
        // the block ends at 140, a reader that got to 168 fails, while one that stopped at 120
        // passes.
        const uint32_t reached = stream.GetPosition();
        stream.EndBlock();
        if (stream.IsReading() && !stream.HasError() && reached > stream.GetPosition()) {
            ConsoleReport(kConsoleLevelError, kConsoleCategoryRender, "font \"%s\": %s runs past its size block",
                          NameOf(font, stream), part->mpName);
            stream.SetError();
        }
    }
    return !stream.HasError();
}

// Empties both arrays so that no half-read table stays in use: GetGlyph then answers the empty
// record and no page counts as drawn. Other members keep whatever was read.
int32_t FontMeta::Fail(Font& font, MetaStream& stream, const char* what) {
    ConsoleReport(kConsoleLevelError, kConsoleCategoryRender, "font \"%s\": %s", NameOf(font, stream), what);
    stream.SetError();
    font.mGlyphInfo.ClearElements();
    font.mTexturePages.ClearElements();
    return eOpFailed;
}

// One warning for what the drawing leaves out: pages past the fourth, glyphs on pages not drawn.
void FontMeta::CheckPages(const Font& font, MetaStream& stream) {
    int32_t undrawn = 0;
    for (const Font::GlyphInfo& glyph : font.mGlyphInfo)
        undrawn += font.IsDrawnPage(glyph.mTexturePage) ? 0 : 1;
    // Either reason is enough. Six pages with all glyphs on pages 0-3 still warn, and so do two
    // pages with one glyph on page 5.
    if (undrawn == 0 && font.GetTexturePageCount() <= Font::kMaxTexturePages)
        return;
    ConsoleReport(kConsoleLevelWarning, kConsoleCategoryRender,
                  "font \"%s\": %d texture pages (at most %d are drawn), %d glyphs on pages not drawn",
                  NameOf(font, stream), font.GetTexturePageCount(), Font::kMaxTexturePages, undrawn);
}

int32_t FontMeta::Serialize(Font& font, MetaStream& stream, const PageWriter* writePages) {
    // Writing leaves the font's contents alone, even on failure; clearing and the page check
    // belong to reading.
    if (stream.IsWriting())
        return SerializeMembers(font, stream, writePages) ? eOpDone : eOpFailed;
    font.mGlyphInfo.ClearElements(); // the array readers append
    font.mTexturePages.ClearElements();
    if (!SerializeMembers(font, stream, nullptr))
        return Fail(font, stream, "members are cut short or damaged");
    CheckPages(font, stream);
    return eOpDone;
}

int32_t Font::MetaSerialize(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpFailed;
    return FontMeta::Serialize(*static_cast<Font*>(object), *static_cast<MetaStream*>(userData), nullptr);
}

bool WriteFontBody(Font& font, MetaStream& stream, const std::function<void(MetaStream&)>& writePages) {
    // The direction is tested first because Serialize on a reading stream would clear the font and
    // load over it. The function must not be empty, since it is called without a test.
    return stream.IsWriting() && FontMeta::Serialize(font, stream, &writePages) == eOpDone;
}

// Reports success even when there is nothing to fill in; the sizes are those at the time of the
// call.
int32_t FontMeta::SetHandleObjectInfo(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* info = static_cast<HandleObjectInfo*>(userData);
    if (object && info) {
        const Font& font = *static_cast<const Font*>(object);
        info->SetMemoryUsage(font.GetMemoryUsage());
        info->SetVideoMemoryUsage(font.GetVideoMemoryUsage());
    }
    return eOpDone;
}

TypeDescription* TypeDescriptionGetter<TRect<float>>::Get() {
    static TypeDescription sDescription;
    return DescribeRectEdges<TRect<float>>(sDescription);
}

TypeDescription* TypeDescriptionGetter<Font::GlyphInfo>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Font::GlyphInfo> builder(sDescription);
    static MemberDescription sPage, sGlyph, sWidth, sHeight;
    // The order of these members is the order inside a glyph record: 4 bytes of page, 16 of
    // rectangle, then 4 each for width and height, 28 in all. Reordering them would misread
    // existing fonts.
    QV_META_MEMBER(builder, sPage, Font::GlyphInfo, mTexturePage);
    QV_META_MEMBER(builder, sGlyph, Font::GlyphInfo, mGlyph);
    QV_META_MEMBER(builder, sWidth, Font::GlyphInfo, mWidth);
    QV_META_MEMBER(builder, sHeight, Font::GlyphInfo, mHeight);
    return builder.Get();
}

TypeDescription* BuildFontDescription() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Font> builder(sDescription, kTypeGpuResource);
    builder.SetExtension("font");
    // One slot for each member below; a new member needs a larger array.
    static MemberDescription m[7];
    int i = 0;
    // SerializeMembers walks the members in this order, so it is the file order.
    QV_META_MEMBER(builder, m[i++], Font, mName);
    QV_META_MEMBER(builder, m[i++], Font, mbFiltered);
    QV_META_MEMBER(builder, m[i++], Font, mHeight);
    QV_META_MEMBER(builder, m[i++], Font, mWiiScale);
    QV_META_MEMBER(builder, m[i++], Font, mFontScale);
    QV_META_MEMBER(builder, m[i++], Font, mGlyphInfo);
    QV_META_MEMBER(builder, m[i++], Font, mTexturePages);
    static OperationNode sSerialize, sSetInfo;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &Font::MetaSerialize)
        .InstallOperation(sSetInfo, eMetaOpSetHandleObjectInfo, &FontMeta::SetHandleObjectInfo);
    return builder.Get();
}

// The handle type is built here too: property sets name fonts through it ("Text Font"), and a key
// whose type is not yet registered when its set loads is skipped.
void InstallFontTypes() {
    // Must come before the two lookups below, as the font's type getter lives in meta and gets its
    // description through this function.
    SetExternalTypeGetter("Font", &BuildFontDescription);
    GetTypeDescription<Font>();
    GetTypeDescription<Handle<Font>>();
}
