/*
 * Keeps the elements of one dialog file in six registries keyed by id, and reads and writes them
 * as a stream. Elements are owned by their registry, while the top-level lists hold only ids, so a
 * walk over a list looks each id up and must expect null. Serialize() is the entry point for both
 * directions: Write() drops orphans and then emits members, counts and blocks, and Read() takes
 * the same sequence back, registers through Put(), drops orphans, links parents and names rules.
 * Changing the order or layout in one of the two requires the same change in the other.
 */
#include "dialog/DialogResource.h"

#include "chore/StyleGuideRef.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "meta/MetaStream.h"
#include "meta/ObjectStreamBytes.h"
#include "meta/Rule.h"
#include "meta/TypeRegistry.h"

#include <vector>

namespace {

// Id 0 is what the Find...ID lookups answer for an unregistered element, so it is refused before
// the list is searched.
bool MoveInList(DArray<int32_t>& list, int32_t id, bool up) {
    if (id == 0)
        return false;
    return DialogSwapNeighbour(list, list.IndexOf(id), up);
}

// The lists hold ids, so the element comes through the getter: null means either an index out of
// range or a listed id with no registered element.
template <class T>
T* AtIndex(const DArray<int32_t>& list, int32_t index, T* (DialogResource::*get)(int32_t) const,
           const DialogResource& resource) {
    return index >= 0 && index < list.GetSize() ? (resource.*get)(list[index]) : nullptr;
}

// The file-name part of a stream name: after the last '\', else after the last '/'.
String StreamFileName(const String& name) {
    // A backslash wins even when a slash follows it: "a/b\c.dlg" gives "c.dlg", but "a\b/c.dlg"
    // gives "b/c.dlg". A name without either is returned whole.
    size_t at = name.rfind('\\');
    if (at == String::npos)
        at = name.rfind('/');
    return at == String::npos ? name : String(name.substr(at + 1).c_str());
}

} // namespace

DialogResource::~DialogResource() { Clear(); }

// Registry pointers count nothing, so the elements must be deleted here before the maps are
// emptied. The id lists go too, since their ids would name nothing; the id counters and the name
// stay as they are.
void DialogResource::Clear() {
    auto drop = [](auto& registry) {
        for (auto& entry : registry)
            delete entry.second;
        registry.clear();
    };
    drop(mResDialogs);
    drop(mResBranches);
    drop(mResItems);
    drop(mResExchanges);
    drop(mResLines);
    drop(mResTexts);
    mDialogs.Clear();
    mSoloItems.Clear();
    mTexts.Clear();
}

// Takes ownership of the element and points it back at this resource. With 1 and 4 held, id 9 is
// appended at once, while 3 or a second 4 fails the test against the last key and goes through the
// search.
template <class T>
void DialogResource::Put(Registry<T>& registry, int32_t id, T* element) {
    element->SetResource(this);
    // Files list ids in ascending order: each one goes at the end without a search.
    if (registry.empty() || registry.rbegin()->first < id) {
        registry.emplace_hint(registry.end(), id, element);
        return;
    }
    auto found = registry.find(id);
    if (found == registry.end()) {
        registry.emplace(id, element);
        return;
    }
    // Last wins; the replaced element goes without its children (they stay registered and the
    // orphan pass decides about them).
    ConsoleReport(kConsoleLevelError, kConsoleCategoryDialogSystem, "%s: %s id %d given twice; the later one is kept",
                  mName.c_str(), TypeName<T>::Get(), id);
    delete found->second;
    found->second = element;
}

// The pointer type picks the registry. The top-level lists are not touched: a dialog, solo item or
// text also needs its id in the matching list before the index and name lookups can see it.
void DialogResource::Register(int32_t id, DialogDialog* element) { Put(mResDialogs, id, element); }
void DialogResource::Register(int32_t id, DialogBranch* element) { Put(mResBranches, id, element); }
void DialogResource::Register(int32_t id, DialogItem* element) { Put(mResItems, id, element); }
void DialogResource::Register(int32_t id, DialogExchange* element) { Put(mResExchanges, id, element); }
void DialogResource::Register(int32_t id, DialogLine* element) { Put(mResLines, id, element); }
void DialogResource::Register(int32_t id, DialogText* element) { Put(mResTexts, id, element); }

DialogDialog* DialogResource::GetDialogAt(int32_t index) const {
    return AtIndex(mDialogs, index, &DialogResource::GetDialog, *this);
}
DialogItem* DialogResource::GetSoloItemAt(int32_t index) const {
    return AtIndex(mSoloItems, index, &DialogResource::GetItem, *this);
}
DialogText* DialogResource::GetTextAt(int32_t index) const {
    return AtIndex(mTexts, index, &DialogResource::GetText, *this);
}

// Walks mDialogs in list order, not id order, so MoveDialog() can change which of two equally
// named dialogs is found. A registered dialog missing from the list is not found.
DialogDialog* DialogResource::FindDialogByName(const String& name) const {
    for (int32_t id : mDialogs) {
        DialogDialog* dialog = GetDialog(id);
        if (dialog && dialog->mName.EqualsIgnoreCase(name))
            return dialog;
    }
    return nullptr;
}

// With playableOnly, an unplayable match does not end the search; a later solo item of the same
// name can still be returned.
DialogItem* DialogResource::FindItemByName(const String& name, bool playableOnly) const {
    for (int32_t id : mSoloItems) {
        DialogItem* item = GetItem(id);
        if (!item || !item->mName.EqualsIgnoreCase(name))
            continue;
        if (!playableOnly || item->IsPlayable())
            return item;
    }
    return nullptr;
}

DialogText* DialogResource::FindTextByName(const String& name) const {
    for (int32_t id : mTexts) {
        DialogText* text = GetText(id);
        if (text && text->mName.EqualsIgnoreCase(name))
            return text;
    }
    return nullptr;
}

// A linear scan over all six registries, listed or not. The found check keeps the first match, in
// the order of the scan calls below and by ascending id within each registry.
DialogBase* DialogResource::GetElementByUID(uint32_t uid) const {
    DialogBase* found = nullptr;
    auto scan = [&](const auto& registry) {
        for (const auto& entry : registry) {
            if (!found && entry.second->mUID == uid)
                found = entry.second;
        }
    };
    scan(mResDialogs);
    scan(mResBranches);
    scan(mResItems);
    scan(mResExchanges);
    scan(mResLines);
    scan(mResTexts);
    return found;
}

// The entry leaves the registry before the children are removed, so a nested call for the same id
// finds nothing and cannot delete the element twice. The element itself goes last because
// RemoveChildren() still runs on it.
template <class T>
void DialogResource::Remove(Registry<T>& registry, int32_t id) {
    auto found = registry.find(id);
    if (found == registry.end())
        return;
    T* element = found->second;
    registry.erase(found);
    element->RemoveChildren();
    delete element;
}

void DialogResource::RemoveResDialog(int32_t id) {
    Remove(mResDialogs, id);
    // The index is looked up only after Remove(), so it holds for the list as it stands then. This
    // also runs for an unregistered id, which clears a list entry that has no element.
    DialogRemoveAt(mDialogs, mDialogs.IndexOf(id));
}
void DialogResource::RemoveResBranch(int32_t id) { Remove(mResBranches, id); }
void DialogResource::RemoveResItem(int32_t id) {
    Remove(mResItems, id);
    DialogRemoveAt(mSoloItems, mSoloItems.IndexOf(id));
}
void DialogResource::RemoveResExchange(int32_t id) { Remove(mResExchanges, id); }
void DialogResource::RemoveResLine(int32_t id) { Remove(mResLines, id); }
void DialogResource::RemoveResText(int32_t id) {
    Remove(mResTexts, id);
    DialogRemoveAt(mTexts, mTexts.IndexOf(id));
}

bool DialogResource::MoveDialog(const DialogDialog* element, bool up) {
    return MoveInList(mDialogs, FindDialogID(element), up);
}
bool DialogResource::MoveSoloItem(const DialogItem* element, bool up) {
    return MoveInList(mSoloItems, FindItemID(element), up);
}
bool DialogResource::MoveText(const DialogText* element, bool up) {
    return MoveInList(mTexts, FindTextID(element), up);
}

// Searches the registries rather than the lists. The first element with this UID settles the
// answer, so a failed move does not continue into the next registry.
bool DialogResource::MoveTopLevelElement(uint32_t uid, bool up) {
    for (const auto& entry : mResDialogs) {
        if (entry.second->mUID == uid)
            return MoveDialog(entry.second, up);
    }
    for (const auto& entry : mResItems) {
        if (entry.second->mUID == uid)
            return MoveSoloItem(entry.second, up);
    }
    for (const auto& entry : mResTexts) {
        if (entry.second->mUID == uid)
            return MoveText(entry.second, up);
    }
    return false;
}

// Each top-level element starts from its own empty map, so nothing collected under one carries
// over to the next.
void DialogResource::RefreshStyleGuides() {
    for (int32_t id : mDialogs) {
        if (DialogDialog* dialog = GetDialog(id))
            dialog->CollectStyleGuides(DialogStyleGuideMap());
    }
    for (int32_t id : mSoloItems) {
        if (DialogItem* item = GetItem(id))
            item->CollectStyleGuides(DialogStyleGuideMap());
    }
}

// Starts only from listed dialogs and solo items; everything deeper depends on LinkChildren().
void DialogResource::LinkAll() {
    for (int32_t id : mDialogs) {
        if (DialogDialog* dialog = GetDialog(id))
            dialog->LinkChildren();
    }
    for (int32_t id : mSoloItems) {
        if (DialogItem* item = GetItem(id))
            item->LinkChildren();
    }
}

// ---- The file -------------------------------------------------------------------------------------

namespace {

// Works in both directions, as the stream decides. The concrete object must be paired with its own
// type description, since callers hold only a DialogBase. The stream's error state is tested as
// well as the result.
bool SerializeBody(DialogBase& element, MetaStream& stream) {
    TypeDescription* type = element.GetTypeDescription();
    const int32_t result = PerformMetaOperation(element.GetConcreteObject(), type, nullptr, eMetaOpSerialize, &stream);
    return result != eOpFailed && !stream.HasError();
}

} // namespace

// Writing changes the resource: orphans are deleted, the name is taken from the stream and line
// rules are reset. Orphans must go before the counts are taken, or the counts would not match the
// blocks.
bool DialogResource::Write(MetaStream& stream) {
    RemoveOrphans();
    mName = StreamFileName(stream.GetName());
    if (TypeRegistry::DefaultSerialize(this, GetDialogResourceDescription(), nullptr, &stream) == eOpFailed)
        return false;
    uint32_t counts[6] = {uint32_t(mResDialogs.size()),   uint32_t(mResBranches.size()), uint32_t(mResItems.size()),
                          uint32_t(mResExchanges.size()), uint32_t(mResLines.size()),    uint32_t(mResTexts.size())};
    for (uint32_t& count : counts)
        stream.SerializeUInt32(count);
    bool ok = !stream.HasError();
    auto block = [&](auto& registry) {
        for (const auto& entry : registry) {
            // Map keys are const, so a copy is handed to the stream.
            int32_t id = entry.first;
            stream.SerializeInt32(id);
        }
        // A second pass over the same map keeps the order, so the nth body belongs to the nth id:
        // ids 3 and 7 give 3, 7, body of 3, body of 7. After one failed body no further bodies are
        // written.
        for (const auto& entry : registry)
            ok = ok && SerializeBody(*entry.second, stream);
    };
    block(mResDialogs);
    block(mResBranches);
    block(mResItems);
    block(mResExchanges);
    // Lines are written without rules, and keep none in memory either.
    for (auto& entry : mResLines) {
        if (Rule* rule = entry.second->FindRule())
            rule->ResetGroups();
    }
    block(mResLines);
    block(mResTexts);
    return ok && !stream.HasError();
}

// A false return can leave some elements registered; Serialize() clears them.
bool DialogResource::Read(MetaStream& stream) {
    Clear();
    mName = StreamFileName(stream.GetName());
    if (TypeRegistry::DefaultSerialize(this, GetDialogResourceDescription(), nullptr, &stream) == eOpFailed ||
        stream.HasError())
        return false;
    // Every entry takes at least its id's four bytes.
    uint32_t counts[6] = {};
    for (uint32_t& count : counts) {
        // A refused count ends the read before it can size the id buffer.
        if (!stream.SerializeCount(count, 4))
            return false;
    }
    std::vector<int32_t> ids;
    auto block = [&](auto& registry, uint32_t count, auto make) {
        ids.resize(count);
        for (int32_t& id : ids)
            stream.SerializeInt32(id);
        // Checked before any element is made, so ids from a broken stream create nothing.
        if (stream.HasError())
            return false;
        for (int32_t id : ids) {
            auto* element = make();
            if (!SerializeBody(*element, stream)) {
                // Not registered yet, so Clear() would not reach it; it has to be deleted here.
                delete element;
                return false;
            }
            Put(registry, id, element);
        }
        return true;
    };
    // Blocks are read in the order Write() emits them, and the first failure skips the rest.
    const bool ok = block(mResDialogs, counts[0], [] { return new DialogDialog(); }) &&
                    block(mResBranches, counts[1], [] { return new DialogBranch(); }) &&
                    block(mResItems, counts[2], [] { return new DialogItem(); }) &&
                    block(mResExchanges, counts[3], [] { return new DialogExchange(); }) &&
                    block(mResLines, counts[4], [] { return new DialogLine(); }) &&
                    block(mResTexts, counts[5], [] { return new DialogText(); });
    if (!ok)
        return false;
    // Orphans go before linking, which also settles children left behind when a repeated id
    // replaced their parent in Put().
    RemoveOrphans();
    LinkAll();
    auto name = [](auto& registry) {
        for (auto& entry : registry) {
            if (entry.second->FindRule())
                entry.second->NameRule();
        }
    };
    name(mResDialogs);
    name(mResBranches);
    name(mResItems);
    name(mResExchanges);
    name(mResLines);
    name(mResTexts);
    return true;
}

// The stream's direction chooses between Write() and Read(). A null object or stream fails without
// a report. A failed write leaves the elements in place, whereas a failed read empties the
// resource.
int32_t DialogResource::Serialize(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* resource = static_cast<DialogResource*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!resource || !stream)
        return eOpFailed;
    if (stream->IsWriting()) {
        if (resource->Write(*stream))
            return eOpDone;
        ConsoleReport(kConsoleLevelError, kConsoleCategoryDialogSystem, "%s: writing failed",
                      stream->GetName().c_str());
        stream->SetReportedError();
        return eOpFailed;
    }
    if (resource->Read(*stream))
        return eOpDone;
    // Nothing of a damaged file stays registered.
    resource->Clear();
    ConsoleReport(kConsoleLevelError, kConsoleCategoryDialogSystem, "%s: damaged dialog file; not loaded",
                  stream->GetName().c_str());
    stream->SetReportedError();
    return eOpFailed;
}

// Serialize() is the operation passed on, so the changes Write() makes to the resource apply here
// too.
std::vector<uint8_t> DialogResource::WriteFileBytes() {
    return WriteObjectStreamBytes(this, GetDialogResourceDescription(), &DialogResource::Serialize);
}

bool DialogResource::ReadFileBytes(const uint8_t* data, size_t size, const char* name) {
    const bool ok =
        ReadObjectStreamBytes(this, GetDialogResourceDescription(), &DialogResource::Serialize, data, size, name);
    // Covers a failure raised outside Serialize(), which would not have passed through its own
    // Clear().
    if (!ok)
        Clear();
    return ok;
}
