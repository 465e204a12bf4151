// The descriptions of the dialog resource and its six element kinds, and the resource's operations
// as a resource of the object cache.
#include "chore/Chore.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "core/FileInterface.h"
#include "dialog/DialogResource.h"
#include "dialog/DialogRuntime.h"
#include "meta/ContainerReflection.h"
#include "meta/DArrayReflection.h"
#include "meta/EnumReflection.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "meta/NoteReflection.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/ValueTypeReflection.h"
#include "meta/resource/FileSysBase.h"
#include "script/ScriptFileLoader.h"

#include <new>

// The registries' value types, named as the registry descriptions spell them.
QV_TYPE_NAME(Ptr<DialogDialog>, "Ptr<DialogDialog>");
QV_TYPE_NAME(Ptr<DialogBranch>, "Ptr<DialogBranch>");
QV_TYPE_NAME(Ptr<DialogItem>, "Ptr<DialogItem>");
QV_TYPE_NAME(Ptr<DialogExchange>, "Ptr<DialogExchange>");
QV_TYPE_NAME(Ptr<DialogLine>, "Ptr<DialogLine>");
QV_TYPE_NAME(Ptr<DialogText>, "Ptr<DialogText>");

namespace {

// DescribeEnum gets its pairs of text and value from this table, so each number must stay equal to
// the value of that mode in EnumPlaybackMode.
constexpr EnumName kPlaybackModes[] = {
    {"first_then_shuffle_repeat_remaining", 6},
    {"shuffle_die_off", 5},
    {"shuffle_repeat_final", 4},
    {"shuffle_repeat_all", 3},
    {"sequential_die_off", 2},
    {"sequential_repeat_final", 1},
    {"sequential_looping", 0},
};

// The resource makes branches, items and exchanges itself: their descriptions make none. Dialogs,
// lines and texts are made and constructed as usual; no kind is copied through its description
// except the line.
template <class T>
void DeleteElement(void* object) {
    // Runs the destructor and frees the memory, so it fits only objects made with new. The pointer
    // must be the address of the T itself, since a void pointer carries no type to adjust it by.
    delete static_cast<T*>(object);
}
template <class T>
void DestroyElement(void* object) {
    // Ends the object but leaves the memory alone. It is the counterpart of ConstructElement,
    // whose memory belongs to the caller.
    static_cast<T*>(object)->~T();
}
template <class T>
void* NewElement() {
    return new T();
}
template <class T>
void ConstructElement(void* memory) {
    ::new (memory) T();
}
using DialogTypeFunctions::CastToConcrete;
using DialogTypeFunctions::NoConstruct;
using DialogTypeFunctions::NoCopy;
// Builds the copy in memory the caller supplies, which must be large enough, aligned for a
// DialogLine and hold no live object.
void CopyLine(void* memory, const void* source) { ::new (memory) DialogLine(*static_cast<const DialogLine*>(source)); }
template <class T>
constexpr TypeFunctionTable MadeByResource() {
    // The slots go by position: new, delete, construct, copy, destroy, cast. The first is null
    // here, so the description offers no way to make such an element, while deleting and
    // destroying one still work.
    return {nullptr, &DeleteElement<T>, &NoConstruct, &NoCopy, &DestroyElement<T>, &CastToConcrete};
}
template <class T>
constexpr TypeFunctionTable MadeAsUsual() {
    // Differs from MadeByResource in the first and third slots, which hold working functions.
    // Copying stays refused.
    return {&NewElement<T>, &DeleteElement<T>, &ConstructElement<T>, &NoCopy, &DestroyElement<T>, &CastToConcrete};
}
// SetFunctions takes the address of a table, so the tables are constants at namespace scope and
// last as long as the descriptions that use them.
constexpr TypeFunctionTable kDialogFunctions = MadeAsUsual<DialogDialog>();
constexpr TypeFunctionTable kBranchFunctions = MadeByResource<DialogBranch>();
constexpr TypeFunctionTable kItemFunctions = MadeByResource<DialogItem>();
constexpr TypeFunctionTable kExchangeFunctions = MadeByResource<DialogExchange>();
constexpr TypeFunctionTable kLineFunctions = {&NewElement<DialogLine>,       &DeleteElement<DialogLine>,
                                              &ConstructElement<DialogLine>, &CopyLine,
                                              &DestroyElement<DialogLine>,   &CastToConcrete};
constexpr TypeFunctionTable kTextFunctions = MadeAsUsual<DialogText>();
// A resource can be made and constructed through its description but not copied. The cast slot is
// null, where the element kinds have CastToConcrete.
constexpr TypeFunctionTable kResourceFunctions = {&NewElement<DialogResource>,       &DeleteElement<DialogResource>,
                                                  &ConstructElement<DialogResource>, &NoCopy,
                                                  &DestroyElement<DialogResource>,   nullptr};

int32_t SerializeMembers(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    const int32_t result = TypeRegistry::DefaultSerialize(object, description, member, userData);
    // The stream is asked as well as the result, because a read or write error may be recorded
    // there while the member walk itself answers done. A null stream counts as a failure too.
    return result == eOpFailed || !stream || stream->HasError() ? eOpFailed : eOpDone;
}

int32_t SerializeBranch(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    // Success here also proves that the stream is not null, so the lines below use it without
    // another test.
    if (SerializeMembers(object, description, member, userData) == eOpFailed)
        return eOpFailed;
    auto* stream = static_cast<MetaStream*>(userData);
    auto* branch = static_cast<DialogBranch*>(object);
    // Zero means that the old single id is not set, and one set id is enough: a branch read with
    // mEnterItemID 12 and mExitItemID 0 is folded. When writing, the ids are left as they are.
    if (stream->IsReading() && (branch->mEnterItemID != 0 || branch->mExitItemID != 0)) {
        branch->FoldLegacyItems();
        // Noting the problem does not fail the operation: the branch was read and folded, and the
        // answer is still eOpDone.
        stream->NoteProblem();
    }
    return eOpDone;
}

// Flag bit 0 of a collection asks the elements to descend: dialog, branches, items, exchanges, lines.
constexpr uint32_t kCollectIntoChildren = 0x1;

template <class Child>
void CollectFrom(Child* child, void* userData) {
    // The operation goes through the child's own description, so a branch arrives in
    // CollectBranch, an item in CollectItem, and so on down. The same userData travels along,
    // which carries the flag to every level. A null child is skipped.
    if (child)
        PerformMetaOperation(child, ::GetTypeDescription<Child>(), nullptr, eMetaOpCollectTyped, userData);
}

bool CollectsChildren(void* userData) {
    auto* data = static_cast<MetaCollectTypedData*>(userData);
    // Only bit 0 counts here: flags of 3 descend and flags of 2 do not. Missing data answers
    // false, so a collection without it stays at the element.
    return data && (data->mFlags & kCollectIntoChildren) != 0;
}

int32_t CollectDialog(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    // The default collection runs with or without the flag; the flag only adds the children
    // afterwards. The four collecting functions all keep this order.
    TypeRegistry::DefaultCollectTyped(object, description, member, userData);
    auto* dialog = static_cast<DialogDialog*>(object);
    if (CollectsChildren(userData)) {
        for (int32_t i = 0; i < dialog->mBranches.GetSize(); ++i)
            CollectFrom(dialog->GetBranchAt(i), userData);
    }
    return eOpDone;
}

int32_t CollectBranch(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    TypeRegistry::DefaultCollectTyped(object, description, member, userData);
    auto* branch = static_cast<DialogBranch*>(object);
    // A branch holds its items as ids, and only its resource can turn them into objects. A branch
    // that belongs to no resource therefore has nothing to descend into.
    if (CollectsChildren(userData) && branch->GetResource()) {
        // All three lists are walked one after the other with no check for repeats: an item listed
        // as a choice and again as an enter item is collected from twice.
        for (DialogBranch::ItemList list :
             {DialogBranch::eChoices, DialogBranch::eEnterItems, DialogBranch::eExitItems}) {
            // The loop walks a local list, so it does not depend on the branch's own array while
            // the items are collected.
            const DArray<int32_t> ids = branch->GetList(list);
            for (int32_t id : ids)
                CollectFrom(branch->GetResource()->GetItem(id), userData);
        }
    }
    return eOpDone;
}

int32_t CollectItem(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    TypeRegistry::DefaultCollectTyped(object, description, member, userData);
    auto* item = static_cast<DialogItem*>(object);
    if (CollectsChildren(userData)) {
        // The exchanges are reached through the item by index, so no resource lookup is needed
        // here as it is for a branch.
        for (int32_t i = 0; i < item->mExchanges.GetSize(); ++i)
            CollectFrom(item->GetExchangeAt(i), userData);
    }
    return eOpDone;
}

int32_t CollectExchange(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    TypeRegistry::DefaultCollectTyped(object, description, member, userData);
    auto* exchange = static_cast<DialogExchange*>(object);
    if (CollectsChildren(userData)) {
        // The loop is bounded by the number of lines and not by the size of mElems, whose entries
        // carry a type beside their id. Lines are the last level, having no collecting function of
        // their own.
        for (int32_t i = 0; i < exchange->GetNumLines(); ++i)
            CollectFrom(exchange->GetLineAt(i), userData);
    }
    return eOpDone;
}

int32_t SetResourceName(void* object, TypeDescription*, MemberDescription*, void* userData) {
    // userData is the new name, passed as a String. Without a name or an object nothing is changed
    // and the operation fails.
    if (!object || !userData)
        return eOpFailed;
    static_cast<DialogResource*>(object)->SetName(*static_cast<const String*>(userData));
    return eOpDone;
}

// The object of a dialog file opened where script files open.
int32_t ReadResourceFile(TypeDescription* description, MetaLoadRequest& request, FileInterface& file) {
    // The new object belongs to this function until it is handed to the request at the end; on
    // failure it is deleted here.
    auto* resource = new DialogResource();
    // Stays false unless the stream opens and the whole read succeeds, so one test below covers
    // both kinds of failure.
    bool ok = false;
    {
        MetaStream stream;
        if (stream.OpenFile(&file, MetaStream::eModeRead, true)) {
            // Taken after OpenFile, so what opening has read is not counted: a read from position
            // 20 to 520 gives 500 bytes consumed.
            const uint32_t start = stream.GetPosition();
            // Both the answer and the stream's error flag must be good. The count below is filled
            // in even when the read fails, as long as the file opened.
            ok = DialogResource::Serialize(resource, description, nullptr, &stream) != eOpFailed && !stream.HasError();
            request.mBytesConsumed = stream.GetPosition() - start;
            stream.Close();
        } else {
            ConsoleReport(kConsoleLevelError, kConsoleCategoryDialogSystem, "%s: not a dialog stream; not loaded",
                          request.mName.c_str());
        }
    }
    // The inner block has ended, so the stream is gone before the resource is deleted or handed
    // on.
    if (!ok) {
        delete resource;
        return eOpFailed;
    }
    // The name comes from the request and is set after the read, so it replaces any name the read
    // may have left.
    resource->SetName(request.mName);
    // From here the request holds the object. These fields are set on success only, so a failed
    // load leaves them as the caller prepared them.
    request.mpObject = resource;
    request.mbOk = true;
    return eOpDone;
}

// Dialog files carry script source.
int32_t LoadResource(void*, TypeDescription* description, MemberDescription*, void* userData) {
    // The incoming object is ignored, because a load makes a new one. The shared script loader is
    // given ReadResourceFile, the part particular to dialogs.
    return LoadScriptResource(description, userData, kConsoleCategoryDialogSystem, &ReadResourceFile);
}

} // namespace

// A named way to the same description, for callers that do not go through the template.
TypeDescription* GetDialogPlaybackModeDescription() { return GetTypeDescription<DialogItem::EnumPlaybackMode>(); }

TypeDescription* TypeDescriptionGetter<DialogItem::EnumPlaybackMode>::Get() {
    // One description for the process, filled on the first request. Later calls find it
    // initialised and answer its address at once.
    static TypeDescription sDescription;
    return sDescription.IsInitialized() ? &sDescription
                                        : DescribeEnum<DialogItem::EnumPlaybackMode>(sDescription, kPlaybackModes);
}

TypeDescription* TypeDescriptionGetter<DialogExchange::ExchangeElem>::Get() {
    static TypeDescription sDescription;
    // A second pass would add the same static members to a description that already has them.
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DialogExchange::ExchangeElem> builder(sDescription);
    // Static, because the description goes on using the members after this function has returned.
    static MemberDescription sID, sType;
    QV_META_MEMBER(builder, sID, DialogExchange::ExchangeElem, mID);
    // Marked as an enum, so the member is treated as one and not as a plain number.
    QV_META_MEMBER(builder, sType, DialogExchange::ExchangeElem, mType, kMemberEnum);
    return builder.Get();
}

namespace {

// Every element kind: its type functions, the base, the kind's own members, eMetaOpReserved4 (answering
// done) where the kind has it, the serialise operation, and the collection where the kind has
// children to descend into.
template <class T, class Members>
TypeDescription* DescribeElement(TypeDescription& description, const TypeFunctionTable& functions, bool answersOp4,
                                 MetaOperation serialize, MetaOperation collect, Members addMembers) {
    // The description comes from the caller's static, so this test makes repeated calls cheap and
    // keeps the base, members and operations from being added twice.
    if (description.IsInitialized())
        return &description;
    TypeDescriptionBuilder<T> builder(description);
    builder.SetFunctions(&functions);
    // Each kind gets its own set of these statics, since the function is a template over the
    // element type. Shared between kinds, one node would have to belong to several descriptions.
    static MemberDescription sBase;
    QV_META_BASE(builder, sBase, T, DialogBase);
    // The base is already in place when the kind's own members are added, and they follow in the
    // order the lambda lists them. Keep that order, as the description is what the default
    // operations work from.
    addMembers(builder);
    static OperationNode s4, sSerialize;
    // The node exists for every kind but is installed only where asked for; lines pass false and
    // stay without it.
    if (answersOp4)
        builder.InstallOperation(s4, eMetaOpReserved4, &MetaOperation_AnswerDone);
    builder.InstallOperation(sSerialize, eMetaOpSerialize, serialize);
    static OperationNode sCollect;
    // Lines and texts pass null: they have no children, so no collecting function of their own is
    // installed for them.
    if (collect)
        builder.InstallOperation(sCollect, eMetaOpCollectTyped, collect);
    return builder.Get();
}

} // namespace

TypeDescription* TypeDescriptionGetter<DialogDialog>::Get() {
    static TypeDescription sDescription;
    // The function table lets a dialog be made through its description. CollectDialog is the top
    // of the descent and leads on to the branches.
    return DescribeElement<DialogDialog>(sDescription, kDialogFunctions, true, &SerializeMembers, &CollectDialog,
                                         [](auto& builder) {
                                             // The members are static inside the lambda, so they
                                             // outlive the call and belong to this kind alone.
                                             static MemberDescription sName, sBranches;
                                             QV_META_MEMBER(builder, sName, DialogDialog, mName);
                                             QV_META_MEMBER(builder, sBranches, DialogDialog, mBranches);
                                         });
}

TypeDescription* TypeDescriptionGetter<DialogBranch>::Get() {
    static TypeDescription sDescription;
    // The one kind with a serialise function of its own, which runs the common SerializeMembers
    // first and then folds old single item ids into the lists.
    return DescribeElement<DialogBranch>(sDescription, kBranchFunctions, true, &SerializeBranch, &CollectBranch,
                                         [](auto& builder) {
                                             static MemberDescription sName, sItems, sEnterID, sExitID, sEnterItems,
                                                 sExitItems, sEnterScript, sExitScript, sPersist;
                                             QV_META_MEMBER(builder, sName, DialogBranch, mName);
                                             QV_META_MEMBER(builder, sItems, DialogBranch, mItems);
                                             // The two single ids stay described beside the lists.
                                             // Without them the default read would not fill them,
                                             // and SerializeBranch would have nothing to fold.
                                             QV_META_MEMBER(builder, sEnterID, DialogBranch, mEnterItemID);
                                             QV_META_MEMBER(builder, sExitID, DialogBranch, mExitItemID);
                                             QV_META_MEMBER(builder, sEnterItems, DialogBranch, mEnterItems);
                                             QV_META_MEMBER(builder, sExitItems, DialogBranch, mExitItems);
                                             QV_META_MEMBER(builder, sEnterScript, DialogBranch, mEnterScript);
                                             QV_META_MEMBER(builder, sExitScript, DialogBranch, mExitScript);
                                             QV_META_MEMBER(builder, sPersist, DialogBranch, mPersistBGChore);
                                         });
}

TypeDescription* TypeDescriptionGetter<DialogItem>::Get() {
    static TypeDescription sDescription;
    // Items come from the resource, so the table has no new function. Their collecting function
    // leads on to the exchanges.
    return DescribeElement<DialogItem>(
        sDescription, kItemFunctions, true, &SerializeMembers, &CollectItem, [](auto& builder) {
            static MemberDescription sExchanges, sName, sText, sMode, sEnter, sExit, sTrigger, sLink, sSpoken,
                sFallbackOn, sFallbackInput, sReset, sAutoActing, sCutscene, sTexture, sUserData;
            QV_META_MEMBER(builder, sExchanges, DialogItem, mExchanges);
            QV_META_MEMBER(builder, sName, DialogItem, mName);
            QV_META_MEMBER(builder, sText, DialogItem, mDispTextProxy);
            QV_META_MEMBER(builder, sMode, DialogItem, mPlaybackMode);
            QV_META_MEMBER(builder, sEnter, DialogItem, mEnterScript);
            QV_META_MEMBER(builder, sExit, DialogItem, mExitScript);
            QV_META_MEMBER(builder, sTrigger, DialogItem, mExitTrigger);
            QV_META_MEMBER(builder, sLink, DialogItem, mBranchLink);
            QV_META_MEMBER(builder, sSpoken, DialogItem, mbSpoken);
            QV_META_MEMBER(builder, sFallbackOn, DialogItem, mbFallbackModeOn);
            QV_META_MEMBER(builder, sFallbackInput, DialogItem, mFallbackInput);
            QV_META_MEMBER(builder, sReset, DialogItem, mbResetCurExchangeOnBranchReEntry);
            QV_META_MEMBER(builder, sAutoActing, DialogItem, mbAllowAutoActing);
            QV_META_MEMBER(builder, sCutscene, DialogItem, mbCutscene);
            QV_META_MEMBER(builder, sTexture, DialogItem, mhTexture);
            QV_META_MEMBER(builder, sUserData, DialogItem, mUserData);
        });
}

TypeDescription* TypeDescriptionGetter<DialogExchange>::Get() {
    static TypeDescription sDescription;
    // Exchanges too are made by the resource. In a collection they are the last level with
    // children and lead on to the lines.
    return DescribeElement<DialogExchange>(
        sDescription, kExchangeFunctions, true, &SerializeMembers, &CollectExchange, [](auto& builder) {
            static MemberDescription sElems, sLink, sEnter, sExit, sText, sTrigger, sChore, sTexture, sNotes;
            QV_META_MEMBER(builder, sElems, DialogExchange, mElems);
            QV_META_MEMBER(builder, sLink, DialogExchange, mBranchLink);
            QV_META_MEMBER(builder, sEnter, DialogExchange, mEnterScript);
            QV_META_MEMBER(builder, sExit, DialogExchange, mExitScript);
            QV_META_MEMBER(builder, sText, DialogExchange, mDispTextProxy);
            QV_META_MEMBER(builder, sTrigger, DialogExchange, mExitTrigger);
            QV_META_MEMBER(builder, sChore, DialogExchange, mhChore);
            QV_META_MEMBER(builder, sTexture, DialogExchange, mhTexture);
            QV_META_MEMBER(builder, sNotes, DialogExchange, mNotes);
        });
}

TypeDescription* TypeDescriptionGetter<DialogLine>::Get() {
    static TypeDescription sDescription;
    // The only element kind that can be copied through its description, and the only one without
    // eMetaOpReserved4.
    return DescribeElement<DialogLine>(sDescription, kLineFunctions, false, &SerializeMembers, nullptr,
                                       [](auto& builder) {
                                           static MemberDescription sProxy;
                                           QV_META_MEMBER(builder, sProxy, DialogLine, mLangResProxy);
                                       });
}

// Display texts answer eMetaOpReserved4 (done, nothing else) like the other kinds that have it.
TypeDescription* TypeDescriptionGetter<DialogText>::Get() {
    static TypeDescription sDescription;
    // Texts are not on the path that a collection takes from a dialog: it runs through branches,
    // items and exchanges to the lines and ends there.
    return DescribeElement<DialogText>(sDescription, kTextFunctions, true, &SerializeMembers, nullptr,
                                       [](auto& builder) {
                                           static MemberDescription sName, sProxy;
                                           QV_META_MEMBER(builder, sName, DialogText, mName);
                                           QV_META_MEMBER(builder, sProxy, DialogText, mLangResProxy);
                                       });
}

TypeDescription* GetDialogResourceDescription() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DialogResource> builder(sDescription);
    // The extension and the functions belong to the description itself; members and operations
    // follow below.
    builder.SetExtension(DialogResource::kExtension).SetFunctions(&kResourceFunctions);
    static MemberDescription sDialogID, sBranchID, sItemID, sExchangeID, sLineID, sTextID, sChoreID, sDialogs,
        sSoloItems, sTexts, sProject, sPath, sTask, sResDialogs, sResBranches, sResItems, sResExchanges, sResLines,
        sResTexts;
    // The next free ids are ordinary members and are streamed with the rest, so numbering goes on
    // after a load where it stood when the file was written.
    QV_META_MEMBER(builder, sDialogID, DialogResource, miNextDialogID);
    QV_META_MEMBER(builder, sBranchID, DialogResource, miNextBranchID);
    QV_META_MEMBER(builder, sItemID, DialogResource, miNextItemID);
    QV_META_MEMBER(builder, sExchangeID, DialogResource, miNextExchangeID);
    QV_META_MEMBER(builder, sLineID, DialogResource, miNextLineID);
    QV_META_MEMBER(builder, sTextID, DialogResource, miNextTextID);
    QV_META_MEMBER(builder, sChoreID, DialogResource, miNextChoreID);
    // These members are streamed, unlike the registries further down, which carry
    // kMemberNotSerialized.
    QV_META_MEMBER(builder, sDialogs, DialogResource, mDialogs);
    QV_META_MEMBER(builder, sSoloItems, DialogResource, mSoloItems);
    QV_META_MEMBER(builder, sTexts, DialogResource, mTexts);
    QV_META_MEMBER(builder, sProject, DialogResource, mProjectID);
    QV_META_MEMBER(builder, sPath, DialogResource, mResourcePath);
    QV_META_MEMBER(builder, sTask, DialogResource, mTaskID);
    // The registries are described but not streamed by the default operation: the file carries
    // their counts, ids and bodies after the members.
    QV_META_MEMBER(builder, sResDialogs, DialogResource, mResDialogs, kMemberNotSerialized);
    // Each registry needs the flag. Without it the default operation would stream its contents
    // among the members, and DialogResource::Serialize would no longer agree with the file.
    QV_META_MEMBER(builder, sResBranches, DialogResource, mResBranches, kMemberNotSerialized);
    QV_META_MEMBER(builder, sResItems, DialogResource, mResItems, kMemberNotSerialized);
    QV_META_MEMBER(builder, sResExchanges, DialogResource, mResExchanges, kMemberNotSerialized);
    QV_META_MEMBER(builder, sResLines, DialogResource, mResLines, kMemberNotSerialized);
    QV_META_MEMBER(builder, sResTexts, DialogResource, mResTexts, kMemberNotSerialized);
    // The nodes are static for the same reason as the members: the description keeps using them.
    static OperationNode s16, sSerialize, sName, sLoad;
    // Installing returns the builder, so the calls chain. The resource brings its own serialise,
    // naming and load functions; no collecting function is added, so a descent has to begin at an
    // element.
    builder.InstallOperation(s16, eMetaOpReserved16, &MetaOperation_AnswerDone)
        .InstallOperation(sSerialize, eMetaOpSerialize, &DialogResource::Serialize)
        .InstallOperation(sName, eMetaOpSetObjectName, &SetResourceName)
        .InstallOperation(sLoad, eMetaOpLoad, &LoadResource);
    return builder.Get();
}

// The leading :: is needed in these six methods. Inside the class scope the plain name would find
// the member being defined, not the global template.
TypeDescription* DialogDialog::GetTypeDescription() { return ::GetTypeDescription<DialogDialog>(); }
TypeDescription* DialogBranch::GetTypeDescription() { return ::GetTypeDescription<DialogBranch>(); }
TypeDescription* DialogItem::GetTypeDescription() { return ::GetTypeDescription<DialogItem>(); }
TypeDescription* DialogExchange::GetTypeDescription() { return ::GetTypeDescription<DialogExchange>(); }
TypeDescription* DialogLine::GetTypeDescription() { return ::GetTypeDescription<DialogLine>(); }
TypeDescription* DialogText::GetTypeDescription() { return ::GetTypeDescription<DialogText>(); }

// ---- Run-time instances ----

namespace {

// A bare instance (no element, no name, no owner); a copy takes the element, name, ids, priority
// and flags.
template <class T>
struct BaseInstanceFunctions {
    using Instance = DialogBaseInstance<T>;
    // Construct must give the same values as New, so an instance starts out alike in its own
    // memory and in a container's. The id -1 is the one the dialog manager uses for no instance.
    static void* New() { return new Instance(nullptr, String(), -1, 0); }
    static void Delete(void* object) { delete static_cast<Instance*>(object); }
    static void Construct(void* memory) { ::new (memory) Instance(nullptr, String(), -1, 0); }
    static void CopyConstruct(void* memory, const void* source) {
        // The element pointer is copied as it is, so original and copy refer to the same element
        // of the resource.
        const auto& from = *static_cast<const Instance*>(source);
        auto* copy = ::new (memory) Instance(from.mpElement, from.mName, from.mDialogInstanceID, from.mBGChorePriority);
        // The constructor does not take the three flags, so they are carried over one by one. A
        // field added to the instance later has to be added here as well, or a copy starts with
        // its default.
        copy->mbBGChoreTried = from.mbBGChoreTried;
        copy->mbPaused = from.mbPaused;
        copy->mbBGChoreStarted = from.mbBGChoreStarted;
    }
    static void Destroy(void* object) { static_cast<Instance*>(object)->~Instance(); }
    // A static constexpr member is implicitly inline, so its address can be taken without a
    // separate definition, and each T has its own table. The cast slot is null.
    static constexpr TypeFunctionTable kTable = {&New, &Delete, &Construct, &CopyConstruct, &Destroy, nullptr};
};

template <class T>
TypeDescription* DescribeBaseInstance(TypeDescription& description) {
    if (description.IsInitialized())
        return &description;
    TypeDescriptionBuilder<DialogBaseInstance<T>> builder(description);
    // Only the functions are given. With no members or operations described, the description
    // serves to make, copy and end instances, not to stream their fields.
    builder.SetFunctions(&BaseInstanceFunctions<T>::kTable);
    return builder.Get();
}

// Unlike the empty slot of MadeByResource this can be called, and it answers null: an item
// instance cannot be made through its description.
void* NoNew() { return nullptr; }
void DestroyItemInstance(void* object) { static_cast<DialogItemInstance*>(object)->~DialogItemInstance(); }
void DeleteItemInstance(void* object) { delete static_cast<DialogItemInstance*>(object); }
// Making, constructing and copying are refused, while deleting and destroying work, so code that
// knows only the description can still end an item instance.
constexpr TypeFunctionTable kItemInstanceFunctions = {&NoNew,  &DeleteItemInstance,  &NoConstruct,
                                                      &NoCopy, &DestroyItemInstance, nullptr};

} // namespace

TypeDescription* TypeDescriptionGetter<DialogBaseInstance<DialogDialog>>::Get() {
    static TypeDescription sDescription;
    // The static lives in this getter and the helper fills it on the first call, so each of the
    // three base instance types has a description of its own.
    return DescribeBaseInstance<DialogDialog>(sDescription);
}

TypeDescription* TypeDescriptionGetter<DialogBaseInstance<DialogBranch>>::Get() {
    static TypeDescription sDescription;
    return DescribeBaseInstance<DialogBranch>(sDescription);
}

TypeDescription* TypeDescriptionGetter<DialogBaseInstance<DialogItem>>::Get() {
    static TypeDescription sDescription;
    // Separate from the description of DialogItemInstance below: a bare instance of an item can be
    // made and copied, the full one cannot.
    return DescribeBaseInstance<DialogItem>(sDescription);
}

TypeDescription* TypeDescriptionGetter<DialogItemInstance>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DialogItemInstance> builder(sDescription);
    // Neither a base nor any member is described, so the type offers its ending functions and its
    // identity and no more.
    builder.SetFunctions(&kItemInstanceFunctions);
    return builder.Get();
}

TypeDescription* DialogItemInstance::GetTypeDescription() { return ::GetTypeDescription<DialogItemInstance>(); }
