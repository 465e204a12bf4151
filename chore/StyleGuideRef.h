#pragma once
// Names one palette class of one style guide (the guide's handle and the class id), a plain value
// that other resources embed. The style-guide override map can redirect it once.
#include "core/DArray.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/RegisteredTypes.h"
#include "meta/resource/Handle.h"

#include <cstdint>

class ActingPaletteClass;
class MemberDescription;

class StyleGuideRef {
public:
    StyleGuideRef() = default;
    StyleGuideRef(const StyleGuideRef& other) { Assign(other); }
    StyleGuideRef& operator=(const StyleGuideRef& other) { return Assign(other); }
    ~StyleGuideRef() = default;

    StyleGuideRef& Assign(const StyleGuideRef& other);
    // Sets the class id; an id the loadable guide does not hold becomes -1 (level-0 report).
    void SetPaletteClassUID(int32_t uid);
    // The guide's class of mPaletteClassUID, or null.
    ActingPaletteClass* GetPaletteClass() const;
    // Redirects once through the style-guide override map (see the override map's lookup).
    void ApplyOverride();
    StyleGuideRef& ResolveOverride() {
        ApplyOverride();
        return *this;
    }

    // eMetaOpSerialize of the type.
    static int32_t Serialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);

    friend bool operator==(const StyleGuideRef& a, const StyleGuideRef& b);

    Handle<StyleGuide> mhStyleGuide;
    int32_t mPaletteClassUID = -1;
    int32_t mPaletteClassGroupUID = -1;
    bool mOverridden = false;
    int32_t mPaletteClassIndex = -1;
    DArray<bool> mPalettesUsed;
};

// The descriptions of StyleGuideRef and Map<String,StyleGuideRef>, given to meta's external table.
TypeDescription* BuildStyleGuideRefDescription();
TypeDescription* BuildStyleGuideRefMapDescription();
