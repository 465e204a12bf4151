#pragma once
// The bitmap font resource ("font"): a glyph table indexed by a character's byte value and the
// texture pages the glyph rectangles lie on. A file is a MetaStream whose body is the described
// members in declaration order:
//   mName [size block] | mbFiltered | mHeight | mWiiScale | mFontScale (bare)
//   mGlyphInfo [size block]: u32 count, then 28-byte records (page i32, left, right, top, bottom,
//                            width, height as floats)
//   mTexturePages [size block]: u32 count, then each page as a texture body (K3Texture_Meta.cpp)
// mbFiltered and mWiiScale are carried, never read: a page's sampler settings come with the page.
//
// What the text system may rely on after a load: the glyph lookup never leaves the table, and a
// glyph is drawn only when its page is below both the page count and kMaxTexturePages (IsDrawnPage).
// A file that breaks these loads with one warning; a short or damaged file does not load.
//
// The font owns its glyph table and its pages; destroying it destroys every page texture (releasing
// its device data). A copy copies the records and each page through the texture's copy constructor.
#include "core/DCArray.h"
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/ContainerReflection.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeName.h"
#include "render/K3Texture.h"
#include "render/TRect.h"

#include <cstdint>

class MemberDescription;

// Pages go through the texture's own description even where the render folder has not given it to
// the start-up table (tools and tests that never install the folder).
template <>
struct ContainerElementDescription<K3Texture> {
    static TypeDescription* Get() { return GetK3TextureDescription(); }
};

// A texture has no assignment: the reflective operations of the page array replace a page by
// destroying it and copy-constructing the new one in its place (Font.cpp).
template <>
void DCArray<K3Texture>::RemoveElement(int32_t index);
template <>
void DCArray<K3Texture>::AddElement(int32_t index, const void* key, const void* value);
template <>
void DCArray<K3Texture>::SetElement(int32_t index, const void* key, const void* value);

class Font {
public:
    struct GlyphInfo {
        int32_t mTexturePage = 0; // index into mTexturePages
        TRect<float> mGlyph;      // texture coordinates of the glyph's edges on its page
        float mWidth = -1.0f;     // quad width and advance, in font units
        float mHeight = -1.0f;    // quad height above the baseline, in font units
    };

    // Pages the text drawing binds at most.
    static constexpr int32_t kMaxTexturePages = 4;

    Font() = default;
    Font(const Font&) = default;
    Font& operator=(const Font&) = delete;
    ~Font() = default;

    // The record at the character's byte value, or record 0 when that record's rectangle has zero
    // width (right - left == 0) or the value lies beyond the table. A font without records answers
    // one shared empty record (page 0, zero rectangle, width and height 0).
    const GlyphInfo& GetGlyph(uint32_t character) const;
    int32_t GetGlyphCount() const { return mGlyphInfo.GetSize(); }
    int32_t GetTexturePageCount() const { return mTexturePages.GetSize(); }
    // Null for an index outside the pages.
    K3Texture* GetTexturePage(int32_t page);
    // Whether glyphs on that page are drawn: below the page count and below kMaxTexturePages.
    bool IsDrawnPage(int32_t page) const {
        return page >= 0 && page < GetTexturePageCount() && page < kMaxTexturePages;
    }

    // What the font reports to its handle record, in bytes (saturated): the object, one record size
    // per glyph and one texture object per page; video memory is the sum of the pages' sizes.
    uint32_t GetMemoryUsage() const;
    uint32_t GetVideoMemoryUsage() const;

    // eMetaOpSerialize. Reading replaces the whole font; a stream cut short, a member that runs past its
    // size block or a damaged page fails with a "Render" line and the stream's error flag, leaving
    // the font without records or pages.
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);

    // Serialised members, in file order.
    String mName;
    bool mbFiltered = true;
    float mHeight = 0.0f; // line height in font units
    float mWiiScale = 0.5f;
    float mFontScale = 1.0f; // font units to the text's drawing units
    DCArray<GlyphInfo> mGlyphInfo;
    DCArray<K3Texture> mTexturePages;
};

// Font's name and getter are meta's (RegisteredTypes.h): the renderer hands its description over in
// InstallFontTypes.
QV_TYPE_NAME(Font::GlyphInfo, "Font::GlyphInfo");
QV_DECLARE_TYPE_DESCRIPTION(Font::GlyphInfo);
TypeDescription* BuildFontDescription();

// Builds the font's descriptions (and so registers the "font" extension).
void InstallFontTypes();
