#pragma once
// The acting rule book of a character (resource "style"): its palette classes, the id of its default
// class and the root set of acting properties that every class, palette and resource inherits. Older
// files embed their classes by value and name the default class by position; a read converts them
// to the counted pointer form. Main thread only.
#include "chore/ActingOverridablePropOwner.h"
#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/UID.h"
#include "meta/RegisteredTypes.h"

class ActingPaletteClass;

class StyleGuide : public UID::Generator, public ActingOverridablePropOwner {
public:
    // The eMetaOpCollectResourceNames request: the names are added to the set.
    struct ResourceNames {
        Set<String>* mpNames = nullptr;
    };

    // The default keys, taking the auto-acted defaults of the preferences when they load.
    StyleGuide();
    StyleGuide(const StyleGuide&) = delete;
    StyleGuide& operator=(const StyleGuide&) = delete;
    ~StyleGuide() override;

    TypeDescription* GetTypeDescription() const override;
    void* GetObjectPointer() override { return this; }
    void* GetThis() override { return this; }

    // A new class with an id of the guide, under the guide's set; with makeDefaultIfFirst and no
    // other class it becomes the default.
    ActingPaletteClass* AddPaletteClass(bool makeDefaultIfFirst);
    // By main name first, then by alternate names (case ignored); null when none.
    ActingPaletteClass* FindPaletteClass(const String& name) const;
    // The first class with that id, or null.
    ActingPaletteClass* FindPaletteClassByID(int32_t id) const;
    // The class of mDefPaletteClassID, or null.
    ActingPaletteClass* GetDefaultPaletteClass() const { return FindPaletteClassByID(mDefPaletteClassID); }
    int32_t GetNumPaletteClasses() const { return mPaletteClassPtrs.GetSize(); }
    ActingPaletteClass* GetPaletteClass(int32_t index) const { return mPaletteClassPtrs[index]; }
    // The animation and chore names the guide plays (groups' idles and transitions, palettes'
    // resources), without the empty name.
    void CollectResourceNames(Set<String>& names) const;

    // eMetaOpSerialize, eMetaOpLoadDependentResources and eMetaOpCollectResourceNames of the type.
    static int32_t Serialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);
    static int32_t LoadDependents(void* object, TypeDescription* description, MemberDescription* member,
                                  void* userData);
    static int32_t MetaCollectResourceNames(void* object, TypeDescription* description, MemberDescription* member,
                                            void* userData);

    DCArray<Ptr<ActingPaletteClass>> mPaletteClassPtrs;
    int32_t mDefPaletteClassID = -1;
    bool mbGeneratesLookAts = true;
    Flags mFlags;
    DCArray<ActingPaletteClass> mPaletteClasses;
    int32_t mDefPaletteClassIndex = -1;

    // Bit 0x1 of mFlags: the classes are stored as a counted list after the members.
    static constexpr uint32_t kCountedClasses = 0x1;

private:
    void ApplyPreferenceDefaults();
    void ConvertEmbeddedClasses();
    bool RepairAfterSerialize(bool old, MetaStream& stream);
};

// The description of StyleGuide (extension "style"), given to meta's external table.
TypeDescription* BuildStyleGuideDescription();
