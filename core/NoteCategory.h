#pragma once
#include "core/Color.h"
#include "core/Map.h"
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"
#include "core/UID.h"

// A named, coloured category of note entries. The process-wide table holds the categories that
// scripts add by name; nothing reads it back but the duplicate check of AddCategory.
// Every virtual operation is inline (see Note.h).
class NoteCategory : public UID::Owner {
public:
    NoteCategory() = default; // id -1, no name, opaque black
    NoteCategory(const NoteCategory&) = default;
    NoteCategory& operator=(const NoteCategory&) = default;
    ~NoteCategory() override = default;

    inline TypeDescription* GetTypeDescription() const override;
    void* GetThis() override { return this; }

    // Adds a category with the generator's next id under the name as given. A name already held
    // (ignoring case) is refused: the console's level becomes 1 (no text) and the answer false.
    static bool AddCategory(const String& name, const Color& color);
    // Engine shutdown: empties the table and numbers categories from 1 again.
    static void ClearCategories();

    static Map<String, NoteCategory> sCategoryMap;
    static UID::Generator sIdGenerator;

    String mName;
    Color mColor;
};

// Described by meta/ (NoteReflection.cpp).
QV_DECLARE_TYPE_DESCRIPTION(NoteCategory);

inline TypeDescription* NoteCategory::GetTypeDescription() const { return ::GetTypeDescription<NoteCategory>(); }
