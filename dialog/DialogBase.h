#pragma once
// What every element of an older dialog file shares: kind number, UID, parent UID, owning resource,
// an optional rule, optional style guides, a background chore and the branch its visibility hangs
// on. Elements are owned by their resource's registries and name their children by registry id.
// Main thread only.
#include "chore/StyleGuideRef.h"
#include "core/DArray.h"
#include "core/Flags.h"
#include "core/Map.h"
#include "core/String.h"
#include "meta/RegisteredTypes.h"
#include "meta/resource/Handle.h"

#include <cstdint>
#include <vector>

class Chore;
class DialogResource;
class PropertySet;
class Rule;
class MetaStream;
class MemberDescription;

using DialogStyleGuideMap = Map<String, StyleGuideRef>;
// How often each language-resource id occurs.
using DialogLanguageIDCounts = Map<int32_t, int32_t>;

class DialogBase {
public:
    static constexpr uint32_t kFlagHasRule = 0x1;
    // Collection flag: leave out an element's own display text (lines still count).
    static constexpr uint32_t kSkipOwnText = 0x1;
    // Deeper dependent-visibility chains than this are treated as invisible.
    static constexpr int32_t kMaxVisibilityDepth = 64;

    explicit DialogBase(DialogResource* resource = nullptr);
    DialogBase(const DialogBase&) = delete;
    DialogBase& operator=(const DialogBase&) = delete;
    virtual ~DialogBase();

    virtual Handle<PropertySet> GetDefaultPropertySet() = 0;
    // Removes everything below the element through the resource's removals.
    virtual void RemoveChildren() {}
    virtual void CollectLanguageResourceIDs(DArray<int32_t>& ids, uint32_t flags, bool recurse) {}
    virtual void CountLanguageResourceIDs(DialogLanguageIDCounts& counts, uint32_t flags, bool recurse) {}
    virtual String GetDisplayName(bool refresh) { return String(); }
    virtual void UpdateStyleGuides(void* object, int32_t value, bool refreshAll);
    virtual void CollectStyleGuides(const DialogStyleGuideMap& inherited) {}
    virtual bool IsPlayable() { return false; }
    virtual bool HasValidUIDs() { return mUID != 0; }
    // One place towards the front (up) or back of the list that holds the element.
    bool Move(bool up);
    // True when the id is one of the element's children (moved or not); kinds without children: true.
    virtual bool MoveChild(int32_t id, bool up) { return true; }
    // The key the resource's registry holds this very element under; 0 when none.
    virtual int32_t GetID() = 0;
    // Stamps every child with this element's UID as parent, then links the child's children.
    virtual void LinkChildren() {}
    virtual TypeDescription* GetTypeDescription() = 0;
    virtual void* GetConcreteObject() = 0;

    // The element's rule, made on first use (dialog flag, game logic as logic set).
    Rule* GetRule();
    Rule* FindRule() const { return mpRule; }
    void DeleteRule();
    // "<resource name>:<display name>" while the rule holds anything, else empty.
    void NameRule();
    // The own chore when it names one that loads; else, with inherit, the parent's own (one level).
    Handle<Chore> GetBackgroundChore(bool inherit);
    // False while the named branch has no playable main item outside fallback mode.
    bool IsVisibleByDependentBranch();
    // The owning resource found again in the object cache by its name.
    Handle<DialogResource> GetResourceHandle() const;
    // Own style guides over the inherited ones (first of a key wins; duplicates reported).
    void MergeStyleGuides(const DialogStyleGuideMap& inherited, DialogStyleGuideMap& result);
    void CopyFrom(const DialogBase& source);

    std::vector<StyleGuideRef>* GetStyleGuides() const { return mpStyleGuides; }
    // Gives the element an own (empty) style-guide list; returns it.
    std::vector<StyleGuideRef>& MakeStyleGuides();
    void DeleteStyleGuides();

    DialogResource* GetResource() const { return mpResource; }
    void SetResource(DialogResource* resource) { mpResource = resource; }
    uint32_t GetParentUID() const { return mParentUID; }
    void SetParentUID(uint32_t uid) { mParentUID = uid; }

    // The base description's serialise operation: header members, then the rule and the style guides.
    static int32_t Serialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);
    // The kinds' default property sets ("Default_Dialog_<Kind>.prop"), made once, non-purgeable.
    static void CreateDefaultPropertySets();

    int32_t mDialogElemType = 0;
    String mDependentVisBranch;
    bool mbHasStyleGuides = false;
    uint32_t mUID = 0;
    String mDescriptiveName;
    Flags mFlags;
    uint32_t mTaskID = 0;
    Handle<Chore> mhBackgroundChore;

protected:
    // Guards the dependent-visibility walk against cycles and runaway depth.
    bool mbUnderVisibilityTest = false;

private:
    Rule* mpRule = nullptr;
    std::vector<StyleGuideRef>* mpStyleGuides = nullptr;
    uint32_t mParentUID = 0;
    DialogResource* mpResource = nullptr;
};

// Type-function entries every element kind's description shares: the cache or the resource makes
// the elements, so descriptions construct and copy nothing; cast-to-concrete answers the element's
// own kind.
namespace DialogTypeFunctions {
void NoConstruct(void*);
void NoCopy(void*, const void*);
void CastToConcrete(void** object, TypeDescription** description);
} // namespace DialogTypeFunctions

QV_TYPE_NAME(DialogBase, "DialogBase");
QV_DECLARE_TYPE_DESCRIPTION(DialogBase);

// Index of the first entry equal to id, -1 when none; removes the entry at index (later ones move
// down); swaps with the neighbour, false at the ends.
int32_t DialogIndexOf(const DArray<int32_t>& list, int32_t id);
void DialogRemoveAt(DArray<int32_t>& list, int32_t index);
bool DialogSwapNeighbour(DArray<int32_t>& list, int32_t index, bool up);
