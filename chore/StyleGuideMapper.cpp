/*
 * Orders guide handles by resource name and uses that order to look up a guide's replacement in
 * the map the preferences name.
 */
#include "chore/StyleGuideMapper.h"

#include "chore/StyleGuide.h"
#include "core/ConsoleGuards.h"
#include "engine/GameEngine.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"

#include <algorithm>
#include <cstring>

namespace {

const Symbol kOverrideMapKey("Style Guide Override Map");

} // namespace

bool std::less<Handle<StyleGuide>>::operator()(const Handle<StyleGuide>& a, const Handle<StyleGuide>& b) const {
    const String& left = a.GetObjectName();
    const String& right = b.GetObjectName();
    const size_t common = std::min(left.size(), right.size());
    // With an empty name there are no common bytes to compare, and the lengths decide. For "sad"
    // and "sad2" the three common bytes are equal, so the shorter one comes first.
    const int order = common ? memcmp(left.data(), right.data(), common) : 0;
    if (order != 0)
        return order < 0;
    return left.size() < right.size();
}

Handle<StyleGuide> StyleGuideOverrideLookup(const Handle<StyleGuide>& guide) {
    PropertySet* prefs = GameEngine::GetPreferencesSet();
    if (!prefs)
        return Handle<StyleGuide>();
    String name;
    if (!prefs->GetKeyValue(kOverrideMapKey, name, true)) {
        ConsoleReport(kConsoleLevelError, nullptr, "style guide override map: no preference \"%s\"",
                      "Style Guide Override Map");
        return Handle<StyleGuide>();
    }
    Handle<StyleGuideMapper> mapper;
    mapper.SetObject(name);
    StyleGuideMapper* map = mapper.Get();
    if (!map)
        return Handle<StyleGuide>();
    // The search uses the ordering above, so an entry matches when its key has the same resource
    // name byte for byte; names that differ in case are different guides.
    auto entry = map->mStyleGuideMap.find(guide);
    return entry == map->mStyleGuideMap.end() ? Handle<StyleGuide>() : entry->second;
}
