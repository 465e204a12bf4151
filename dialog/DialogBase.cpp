/*
 * Implements what dialog elements share: reflection, saving and loading, rules, style guides,
 * background chore and dependent visibility. An element reaches its parent by UID through the
 * owning resource, so those paths check mpResource and fall back when it is null. The rule and the
 * style-guide list are optional heap objects owned by the element. A bit in mFlags and
 * mbHasStyleGuides record their presence in the stream, so Serialize handles the members first and
 * then uses these two to decide which blocks follow. The helpers at the end edit lists of child
 * ids in place.
 */
#include "dialog/DialogBase.h"

#include "chore/StyleGuideRef.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "dialog/DialogResource.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "meta/Rule.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/ValueTypeReflection.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

namespace {

// The type is abstract: its description makes, copies and frees nothing.
void NoDelete(void*) {}
constexpr TypeFunctionTable kBaseFunctions = {nullptr,
                                              &NoDelete,
                                              &DialogTypeFunctions::NoConstruct,
                                              &DialogTypeFunctions::NoCopy,
                                              &NoDelete,
                                              &DialogTypeFunctions::CastToConcrete};

// An error may show only in the stream's state while the operation itself reports no failure, so
// both are checked.
bool StreamOk(int32_t result, MetaStream& stream) { return result != eOpFailed && !stream.HasError(); }

} // namespace

void DialogTypeFunctions::NoConstruct(void*) {}
void DialogTypeFunctions::NoCopy(void*, const void*) {}
// Replaces object and description together, so that the description matches the pointer it comes
// with. A null object leaves both as they were.
void DialogTypeFunctions::CastToConcrete(void** object, TypeDescription** description) {
    auto* element = static_cast<DialogBase*>(*object);
    if (!element)
        return;
    *description = element->GetTypeDescription();
    *object = element->GetConcreteObject();
}

TypeDescription* TypeDescriptionGetter<DialogBase>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DialogBase> builder(sDescription);
    builder.SetFunctions(&kBaseFunctions);
    static MemberDescription sType, sUID, sChore, sHasGuides, sVisBranch, sDescriptive, sFlags, sTask;
    QV_META_MEMBER(builder, sType, DialogBase, mDialogElemType, kMemberEnum);
    QV_META_MEMBER(builder, sUID, DialogBase, mUID);
    QV_META_MEMBER(builder, sChore, DialogBase, mhBackgroundChore);
    QV_META_MEMBER(builder, sHasGuides, DialogBase, mbHasStyleGuides);
    QV_META_MEMBER(builder, sVisBranch, DialogBase, mDependentVisBranch);
    QV_META_MEMBER(builder, sDescriptive, DialogBase, mDescriptiveName);
    QV_META_MEMBER(builder, sFlags, DialogBase, mFlags);
    QV_META_MEMBER(builder, sTask, DialogBase, mTaskID);
    static OperationNode sSerialize;
    // Serialize runs the default member serialisation itself, then adds the rule and the style
    // guides, which are not among the members above.
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &DialogBase::Serialize);
    return builder.Get();
}

DialogBase::DialogBase(DialogResource* resource) : mpResource(resource) {}

// The resource is only pointed at, so it is not deleted here.
DialogBase::~DialogBase() {
    delete mpRule;
    delete mpStyleGuides;
}

// The base ignores the object and the value; without refreshAll or a resource nothing happens.
void DialogBase::UpdateStyleGuides(void*, int32_t, bool refreshAll) {
    if (refreshAll && mpResource)
        mpResource->RefreshStyleGuides();
}

bool DialogBase::Move(bool up) {
    if (!mpResource)
        return false;
    // A parent UID of 0, or one the resource does not find, falls through to the top-level list.
    // The parent is given the registry id from GetID, the top-level list the UID.
    if (DialogBase* parent = mParentUID ? mpResource->GetElementByUID(mParentUID) : nullptr)
        return parent->MoveChild(GetID(), up);
    return mpResource->MoveTopLevelElement(mUID, up);
}

Rule* DialogBase::GetRule() {
    if (!mpRule) {
        mpRule = new Rule();
        mpRule->mFlags.Set(Rule::eRuleDialog);
        // Set together with the rule, because Serialize goes by this flag and not by the pointer.
        mFlags.Set(kFlagHasRule);
    }
    return mpRule;
}

void DialogBase::DeleteRule() {
    delete mpRule;
    mpRule = nullptr;
    mFlags.Clear(kFlagHasRule);
}

void DialogBase::NameRule() {
    if (!mpRule)
        return;
    if (mpRule->IsEmpty()) {
        mpRule->mName = String();
        return;
    }
    // A resource named "a" and a display name "b" give "a:b"; without a resource the name is ":b".
    String name = mpResource ? mpResource->GetName() : String();
    name += ":";
    name += GetDisplayName(true);
    mpRule->mName = name;
}

Handle<Chore> DialogBase::GetBackgroundChore(bool inherit) {
    if (!mhBackgroundChore.GetObjectName().empty() && mhBackgroundChore.HasObject())
        return mhBackgroundChore;
    if (inherit && mParentUID != 0 && mpResource) {
        if (DialogBase* parent = mpResource->GetElementByUID(mParentUID))
            return parent->GetBackgroundChore(false);
    }
    return Handle<Chore>();
}

bool DialogBase::IsVisibleByDependentBranch() {
    if (mDependentVisBranch.empty())
        return true;
    if (!mpResource)
        return false;
    // An element whose visibility comes back to itself, or a chain deeper than the limit, is not
    // visible: reported once per walk.
    static int32_t sDepth = 0;
    static bool sReported = false;
    // sDepth counts the walks now nested across all elements, while the member flag marks this
    // element as part of one. The flag catches a cycle at once; the depth limit refuses a 65th
    // nested walk even when no element repeats.
    if (mbUnderVisibilityTest || sDepth >= kMaxVisibilityDepth) {
        if (!sReported)
            ConsoleReport(kConsoleLevelError, kConsoleCategoryDialogSystem,
                          "%s: dependent visibility of \"%s\" leads back to itself or too deep; not visible",
                          mpResource->GetName().c_str(), mDependentVisBranch.c_str());
        sReported = true;
        return false;
    }
    // At depth 0 this is the outermost call, so a new walk may report again.
    if (sDepth == 0)
        sReported = false;
    ++sDepth;
    mbUnderVisibilityTest = true;
    bool visible = false;
    for (const auto& entry : mpResource->GetBranches()) {
        DialogBranch* branch = entry.second;
        // Names match without regard to case. The first matching branch decides alone: the break
        // below ends the search even when none of its items is playable. With no match the element
        // is not visible.
        if (!branch->mName.EqualsIgnoreCase(mDependentVisBranch))
            continue;
        for (int32_t i = 0; i < branch->mItems.GetSize() && !visible; ++i) {
            DialogItem* item = branch->GetItemAt(i);
            // IsPlayable may lead back into this function for other elements, which is why the
            // depth and the flag are set before the loop.
            visible = item && item->IsPlayable() && !item->mbFallbackModeOn;
        }
        break;
    }
    // Both must be undone before returning; a flag left set would make later tests of this element
    // fail as a cycle.
    mbUnderVisibilityTest = false;
    --sDepth;
    return visible;
}

Handle<DialogResource> DialogBase::GetResourceHandle() const {
    ObjectCache* cache = ObjectCache::Get();
    // The cache is asked by name, so a resource it does not list gives an empty handle.
    if (!cache || !mpResource || !cache->Exists(mpResource->GetName()))
        return Handle<DialogResource>();
    return Handle<DialogResource>(cache->FindObjectInfo(mpResource->GetName()));
}

void DialogBase::MergeStyleGuides(const DialogStyleGuideMap& inherited, DialogStyleGuideMap& result) {
    if (mpStyleGuides) {
        for (const StyleGuideRef& ref : *mpStyleGuides) {
            // The key is the object name without extension and in lower case, so "Calm.x" and
            // "calm.x" count as the same guide.
            String key = ref.mhStyleGuide.GetObjectName();
            key.RemoveExtension();
            key.ToLower();
            if (result.find(key) == result.end()) {
                result.emplace(key, ref);
            } else {
                ConsoleReport(kConsoleLevelError, kConsoleCategoryDialogSystem,
                              "\"%s\": style guide \"%s\" listed twice; the first is kept",
                              GetDisplayName(false).c_str(), key.c_str());
            }
        }
    }
    // Must follow the element's own guides: emplace leaves a key that is already there alone, so
    // an inherited guide only fills a gap.
    for (const auto& entry : inherited)
        result.emplace(entry.first, entry.second);
}

void DialogBase::CopyFrom(const DialogBase& source) {
    // An element that already has a resource keeps it. UID, parent, descriptive name and style
    // guides are not taken from the source.
    if (!mpResource)
        mpResource = source.mpResource;
    mDialogElemType = source.mDialogElemType;
    if (source.mpRule) {
        // Called for its side effect of setting kFlagHasRule; the rule it returns is replaced by
        // the copy right after.
        GetRule();
        delete mpRule;
        mpRule = new Rule(*source.mpRule);
    }
    mhBackgroundChore = source.mhBackgroundChore;
    mDependentVisBranch = source.mDependentVisBranch;
}

std::vector<StyleGuideRef>& DialogBase::MakeStyleGuides() {
    if (!mpStyleGuides)
        mpStyleGuides = new std::vector<StyleGuideRef>();
    return *mpStyleGuides;
}

void DialogBase::DeleteStyleGuides() {
    delete mpStyleGuides;
    mpStyleGuides = nullptr;
}

int32_t DialogBase::Serialize(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    auto* element = static_cast<DialogBase*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!element || !stream)
        return eOpFailed;
    // Dropped before the members are streamed, so that the flag is already clear when mFlags is
    // written and no rule block follows.
    if (element->mpRule && element->mpRule->IsEmpty())
        element->DeleteRule();
    // The member is only brought up to date here, and has to be before it is written: a reader
    // relies on it to know whether a list follows.
    if (stream->IsWriting())
        element->mbHasStyleGuides = element->mpStyleGuides != nullptr;
    if (!StreamOk(TypeRegistry::DefaultSerialize(object, description, member, userData), *stream))
        return eOpFailed;
    // When reading, mFlags has just been loaded, so the flag now describes the stream; GetRule
    // then makes the rule to read into if there is none.
    if (element->mFlags.Test(kFlagHasRule)) {
        Rule* rule = element->GetRule();
        if (!StreamOk(PerformMetaOperation(rule, ::GetTypeDescription<Rule>(), nullptr, eMetaOpSerialize, stream),
                      *stream))
            return eOpFailed;
    } else if (stream->IsReading() && element->mpRule) {
        // The stream has no rule, so one held from before the load must not survive it.
        element->DeleteRule();
    }
    if (element->mbHasStyleGuides) {
        std::vector<StyleGuideRef>& guides = element->MakeStyleGuides();
        TypeDescription* refType = ::GetTypeDescription<StyleGuideRef>();
        // Written as the list's size; when reading, the count from the stream takes its place.
        uint32_t count = uint32_t(guides.size());
        if (!stream->SerializeCount(count))
            return eOpFailed;
        if (stream->IsReading()) {
            guides.clear();
            for (uint32_t i = 0; i < count; ++i) {
                // Each entry is added first and read in place, so a failed read leaves the entries
                // so far, the failing one included, in the list.
                guides.emplace_back();
                if (!StreamOk(PerformMetaOperation(&guides.back(), refType, nullptr, eMetaOpSerialize, stream),
                              *stream))
                    return eOpFailed;
            }
        } else {
            for (StyleGuideRef& ref : guides) {
                if (!StreamOk(PerformMetaOperation(&ref, refType, nullptr, eMetaOpSerialize, stream), *stream))
                    return eOpFailed;
            }
        }
    } else if (stream->IsReading()) {
        element->DeleteStyleGuides();
    }
    return eOpDone;
}

void DialogBase::CreateDefaultPropertySets() {
    ObjectCache* cache = ObjectCache::Get();
    if (!cache)
        return;
    static const char* const kNames[] = {"Default_Dialog_Dialog.prop", "Default_Dialog_Branch.prop",
                                         "Default_Dialog_Item.prop", "Default_Dialog_Exchange.prop",
                                         "Default_Dialog_Line.prop"};
    TypeDescription* setType = ::GetTypeDescription<PropertySet>();
    for (const char* name : kNames) {
        // A set already in the cache is kept, which makes repeated calls harmless to it.
        if (cache->Exists(String(name)))
            continue;
        auto* set = new PropertySet();
        // Comparing pointers is enough, since name is taken from kNames itself. The other sets are
        // added without keys.
        if (name == kNames[2]) {
            // The item run state's defaults: pruning drops run states nobody changed.
            set->SetKeyValue(Symbol("dlg visible"), true);
            set->SetKeyValue(Symbol("dlg current exchange index"), int32_t(0));
            set->SetKeyValue(Symbol("dlg visited"), false);
            set->SetKeyValue(Symbol("dlg used exchange IDs"), DCArray<uint32_t>());
        }
        HandleObjectInfo* info = cache->AddObject(String(name), set, setType);
        // Without a usable cache entry nobody else takes the set over, so it is deleted here.
        if (!info || cache->IsEmptyInfo(info)) {
            delete set;
            continue;
        }
        info->mFlags |= HandleObjectInfo::eLoaded;
        info->SetNonPurgable(true);
    }
}

int32_t DialogIndexOf(const DArray<int32_t>& list, int32_t id) { return list.IndexOf(id); }

void DialogRemoveAt(DArray<int32_t>& list, int32_t index) {
    // The -1 that DialogIndexOf gives for a missing id ends here, so its result can be passed in
    // unchecked.
    if (index < 0 || index >= list.GetSize())
        return;
    for (int32_t i = index + 1; i < list.GetSize(); ++i)
        list[i - 1] = list[i];
    // Removing index 1 from [5, 7, 9] first gives [5, 9, 9]; lowering the size then cuts off the
    // repeated last entry.
    --list.mSize;
}

bool DialogSwapNeighbour(DArray<int32_t>& list, int32_t index, bool up) {
    // Up is towards index 0. In a list of 3, index 2 moved down gives target 3, which is refused
    // with the list unchanged.
    const int32_t target = up ? index - 1 : index + 1;
    if (index < 0 || index >= list.GetSize() || target < 0 || target >= list.GetSize())
        return false;
    const int32_t held = list[index];
    list[index] = list[target];
    list[target] = held;
    return true;
}
