#pragma once
// One named class of acting behaviour inside a style guide: it owns its palettes and groups, answers
// to a name and alternate names, names a default group, and hands out the ids of its palettes and
// groups. A class always has at least one group. Copies are deep (ids kept); a moved-from class
// owns nothing, so the by-value class list of older guides relocates without double frees.
// Main thread only.
#include "chore/ActingOverridablePropOwner.h"
#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/UID.h"

class ActingPalette;
class ActingPaletteGroup;

class ActingPaletteClass : public UID::Generator, public UID::Owner, public ActingOverridablePropOwner {
public:
    ActingPaletteClass();
    ActingPaletteClass(const ActingPaletteClass& other);
    ActingPaletteClass(ActingPaletteClass&& other) noexcept;
    ActingPaletteClass& operator=(const ActingPaletteClass& other);
    ActingPaletteClass& operator=(ActingPaletteClass&& other) noexcept;
    // Ends every palette-class status of this class (PaletteClassMonitor), then deletes the palettes
    // and groups.
    ~ActingPaletteClass() override;

    TypeDescription* GetTypeDescription() const override;
    void* GetObjectPointer() override { return this; }
    void* GetThis() override { return this; }

    ActingPaletteGroup* AddDefaultPaletteGroup();
    ActingPaletteGroup* AddPaletteGroup(const String& name);
    // An empty name gives "New Group n", the first n no group's name equals (case ignored).
    ActingPaletteGroup* AddNewPaletteGroup(const String& name);
    // The first group of that name (case ignored), or null.
    ActingPaletteGroup* FindPaletteGroup(const String& name) const;
    // The first group with that id, or null.
    ActingPaletteGroup* FindPaletteGroupByID(int32_t id) const;
    // The group of mDefaultPaletteGroupID, else the first group.
    ActingPaletteGroup* GetDefaultPaletteGroup() const;
    ActingPalette* AddNewPalette();
    void RemovePalette(int32_t id);

    // A deep copy of the source: overrides under newParent, groups and palettes with their ids, and
    // a new class id from the generator.
    void CopyFrom(const ActingPaletteClass& source, UID::Generator& generator, const Handle<PropertySet>& newParent);

    const DCArray<Ptr<ActingPalette>>& GetPalettes() const { return mPalettePtrs; }
    const DCArray<Ptr<ActingPaletteGroup>>& GetPaletteGroups() const { return mPaletteGroupPtrs; }
    const DCArray<String>& GetAlternateNames() const { return mAlternateNames; }
    // mName or an alternate name equals the name (case ignored).
    bool AnswersTo(const String& name) const;

    // eMetaOpLoadDependentResources and eMetaOpSerialize of the type.
    static int32_t LoadDependents(void* object, TypeDescription* description, MemberDescription* member,
                                  void* userData);
    static int32_t Serialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);

    String mName = "please enter class name";
    DCArray<Ptr<ActingPalette>> mPalettePtrs;
    DCArray<Ptr<ActingPaletteGroup>> mPaletteGroupPtrs;
    DCArray<String> mAlternateNames;
    int32_t mDefaultPaletteGroupID = -1;
    Flags mFlags;
    bool mInstantChange = false;

private:
    void DeletePalettes();
    void DeleteGroups();
    void CopyContentFrom(const ActingPaletteClass& source);
    void DuplicateFrom(const ActingPaletteClass& source);
    void TakeFrom(ActingPaletteClass& source);
    void ReparentPalettes();
    bool RepairAfterRead();
};

QV_TYPE_NAME(ActingPaletteClass, "ActingPaletteClass");
QV_DECLARE_TYPE_DESCRIPTION(ActingPaletteClass);
