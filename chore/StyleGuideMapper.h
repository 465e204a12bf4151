#pragma once
// The style-guide override map (resource "sgm"): replaced guide → replacing guide. The preferences
// name it under "Style Guide Override Map"; the name is read again at every lookup.
#include "core/Map.h"

#include "core/StdFunctionObjects.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"

// Guide handles in the order of their resource names: byte-wise, a prefix first.
template <>
struct std::less<Handle<StyleGuide>> {
    bool operator()(const Handle<StyleGuide>& a, const Handle<StyleGuide>& b) const;
};

class StyleGuideMapper {
public:
    using GuideMap = Map<Handle<StyleGuide>, Handle<StyleGuide>>;
    GuideMap mStyleGuideMap;
};

// The guide that replaces `guide` in the override map named by the preferences, or the empty
// handle (no preferences, no key — reported at level 0 —, an unloadable map, no entry). One step:
// the answer is not looked up again, and it is not loaded here.
Handle<StyleGuide> StyleGuideOverrideLookup(const Handle<StyleGuide>& guide);

QV_TYPE_NAME(StyleGuideMapper, "StyleGuideMapper");
QV_DECLARE_TYPE_DESCRIPTION(StyleGuideMapper);
