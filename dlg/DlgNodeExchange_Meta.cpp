// The descriptions of the node part, the exchange with its entries and the text node, and the
// exchange's stored form.
#include "dlg/DlgNodeExchange.h"

#include "dlg/DlgMeta_local.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaStream.h"
#include "meta/NoteReflection.h"
#include "meta/ObjectStreamBytes.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/ValueTypeReflection.h"

namespace {

// Any result other than eOpFailed passes, so a step need not answer exactly eOpDone; an error
// recorded in the stream fails it whatever the result was.
bool Succeeded(int32_t result, MetaStream& stream) { return result != eOpFailed && !stream.HasError(); }

} // namespace

// Empty collections are dropped first (never written). Reading starts from a node without entries
// or collections: the flags read with the node part decide which collections follow.
int32_t DlgNodeExchange::MetaSerialize(void* object, TypeDescription* description, MemberDescription* member,
                                       void* userData) {
    auto* node = static_cast<DlgNodeExchange*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!node || !stream)
        return eOpFailed;
    // GetNotes and GetLines below hand back a collection that already exists, so the old ones have
    // to go first, or the stored notes and lines would be read into leftovers of the previous
    // content.
    if (stream->IsReading()) {
        node->ClearNotes(true);
        node->ClearLines(true);
        node->mEntries.ClearElements();
    } else {
        // This has to happen before the node part is written: the flags travel in it, and a flag
        // left set would announce a collection that does not follow. Clearing also drops the
        // entries that no longer resolve, so writing can shorten mEntries.
        if (node->mpNotes && node->mpNotes->GetNoteCount() == 0)
            node->ClearNotes(true);
        if (node->mpLines && node->mpLines->mLines.empty())
            node->ClearLines(true);
    }
    // Goes to the default serializer directly, because this function is itself installed as the
    // type's eMetaOpSerialize; performing that operation here would lead back into it.
    bool ok = Succeeded(TypeRegistry::DefaultSerialize(object, description, member, userData), *stream);
    // One test serves both directions. When writing, the flag says the collection exists; when
    // reading, it has just arrived with the node part, and GetNotes makes the empty collection to
    // fill. Notes stay ahead of lines, as the two blocks are told apart by order alone.
    if (ok && node->mFlags.Test(kFlagHasNotes)) {
        NoteCollection& notes = node->GetNotes();
        ok = Succeeded(NoteCollection::Serialize(&notes, ::GetTypeDescription<NoteCollection>(), nullptr, stream),
                       *stream);
    }
    if (ok && node->mFlags.Test(kFlagHasLines)) {
        DlgLineCollection& lines = node->GetLines();
        TypeDescription* type = ::GetTypeDescription<DlgLineCollection>();
        ok = Succeeded(PerformMetaOperation(&lines, type, nullptr, eMetaOpSerialize, stream), *stream);
    }
    return ok ? eOpDone : eOpFailed;
}

std::vector<uint8_t> DlgNodeExchange::WriteFileBytes() {
    return WriteObjectStreamBytes(this, ::GetTypeDescription<DlgNodeExchange>(), &MetaSerialize);
}

bool DlgNodeExchange::ReadFileBytes(const uint8_t* data, size_t size, const char* name) {
    const bool ok =
        ReadObjectStreamBytes(this, ::GetTypeDescription<DlgNodeExchange>(), &MetaSerialize, data, size, name);
    // A read can fail halfway, with some entries or one of the collections already in place;
    // dropping them all avoids entries that name lines or notes never read.
    if (!ok) {
        ClearNotes(true);
        ClearLines(true);
        mEntries.ClearElements();
    }
    return ok;
}

TypeDescription* TypeDescriptionGetter<DlgNodeExchange::Entry>::Get() {
    using Entry = DlgNodeExchange::Entry;
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Entry> builder(sDescription);
    static MemberDescription sID, sType;
    QV_META_MEMBER(builder, sID, Entry, mID);
    MemberDescription& type = QV_META_MEMBER(builder, sType, Entry, mType, kMemberEnum);
    static EnumDescription sLine, sNote;
    type.AddEnumValue(sNote, "eNote", Entry::eNote);
    type.AddEnumValue(sLine, "eLine", Entry::eLine);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgNodeExchange>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeExchange> builder(sDescription);
    builder.SetFunctions(&kDlgNodeFunctions<DlgNodeExchange>);
    // The registration order below is the stored order, with the base third rather than first;
    // moving a line changes the format. The records are static because the description goes on
    // using them after this call.
    static MemberDescription sPriority, sChore, sBase, sEntries;
    QV_META_MEMBER(builder, sPriority, DlgNodeExchange, mPriority);
    QV_META_MEMBER(builder, sChore, DlgNodeExchange, mhChore);
    QV_META_BASE(builder, sBase, DlgNodeExchange, DlgNode);
    QV_META_MEMBER(builder, sEntries, DlgNodeExchange, mEntries);
    static OperationNode sSerialize;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &DlgNodeExchange::MetaSerialize);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgNodeText>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeText> builder(sDescription);
    // No serialize operation is installed for this type: the base and the proxy are both described
    // members, so the default handling covers them.
    builder.SetFunctions(&kDlgNodeFunctions<DlgNodeText>);
    static MemberDescription sBase, sProxy;
    QV_META_BASE(builder, sBase, DlgNodeText, DlgNode);
    QV_META_MEMBER(builder, sProxy, DlgNodeText, mLangResProxy);
    return builder.Get();
}
