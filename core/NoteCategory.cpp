/*
 * Keeps a process-wide table of categories keyed by name, drawing ids from one shared generator.
 */
#include "core/NoteCategory.h"

#include "core/ConsoleGuards.h"

Map<String, NoteCategory> NoteCategory::sCategoryMap;
UID::Generator NoteCategory::sIdGenerator;

bool NoteCategory::AddCategory(const String& name, const Color& color) {
    // Compares without case, so once "Plot" is held, "PLOT" is refused before an id is drawn for
    // it.
    for (const auto& entry : sCategoryMap) {
        if (entry.first.EqualsIgnoreCase(name)) {
            ConsoleSetLevel(kConsoleLevelWarning, nullptr);
            return false;
        }
    }
    const int32_t id = sIdGenerator.GetNextUniqueID(true);
    NoteCategory& category = sCategoryMap[name];
    category.miUniqueID = id;
    category.mName = name;
    category.mColor = color;
    return true;
}

void NoteCategory::ClearCategories() {
    sCategoryMap.clear();
    sIdGenerator.Reset();
}
