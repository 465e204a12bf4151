// Binding group "dialogs", resource queries: what an older dialog file holds, read without playing
// it (dialogs and solo items by name, display texts in the current language, notes, user data,
// names, exchange contents), background chores set on dialogs and branches, and the report of
// exchanges whose chore does not load that the tools check their data with. Names match ignoring
// ASCII case, first in the file's order; exchanges are named by UID.
#include "chore/Chore.h"
#include "core/Note.h"
#include "core/NoteCollection.h"
#include "dialog/DialogResource.h"
#include "language/TextMarkup.h"
#include "meta/MetaOperation.h"
#include "meta/resource/Handle.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <iterator>
#include <string>
#include <vector>

namespace dialog_resource_rows {

// Asks a collection to descend from an item into its exchanges, where the notes are kept.
constexpr uint32_t kCollectIntoChildren = 0x1;

// The resource of argument 1 when it loads (loading it on demand), else null.
DialogResource* ResourceArg(lua_State* L) {
    const Handle<DialogResource> handle = LuaGetResourceHandleArg<DialogResource>(L, 1);
    return handle.Get();
}

// The exchange whose UID is argument 2, or null (nothing, or not an exchange).
DialogExchange* ExchangeArg(lua_State* L, DialogResource* resource) {
    if (!resource)
        return nullptr;
    return dynamic_cast<DialogExchange*>(resource->GetElementByUID(LuaToUInt(L, 2)));
}

void PushString(lua_State* L, const String& text) { lua_pushlstring(L, text.c_str(), text.size()); }

// Appends the text at the table on top of the stack, at index n (counted by the caller).
void AppendString(lua_State* L, int32_t& n, const String& text) {
    PushString(L, text);
    lua_rawseti(L, -2, ++n);
}

// The file name the resource was loaded under, without its folders.
std::string FileNameOf(const DialogResource& resource) {
    const std::string name = resource.GetName().c_str();
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// DialogExists(resource, name [, playable only]) -> whether a dialog, else a (playable) solo item,
// bears the name.
int DialogExists(lua_State* L) {
    const int32_t count = lua_gettop(L);
    DialogResource* resource = ResourceArg(L);
    const String name = LuaStringArg(L, 2, count);
    const bool playableOnly = count >= 3 && lua_toboolean(L, 3);
    lua_settop(L, 0);
    if (!resource)
        return LuaReturnBoolean(L, false);
    return LuaReturnBoolean(L, resource->FindDialogByName(name) || resource->FindItemByName(name, playableOnly));
}

// DialogGetText(resource, name) -> the display text in the current language database, comments
// stripped as the preferences say; "" when there is none.
int DialogGetText(lua_State* L) {
    DialogResource* resource = ResourceArg(L);
    const String name = LuaStringArg(L, 2);
    lua_settop(L, 0);
    DialogText* text = resource ? resource->FindTextByName(name) : nullptr;
    if (!text) {
        PushString(L, String());
        return 1;
    }
    String value = text->GetLangResProxy().GetText(true);
    if (ShouldStripDirectorsComments())
        StripTextComments(value);
    PushString(L, value);
    return 1;
}

// DialogGetSoloItemNotes(resource, name) -> {{category =, text =}, ...}: every entry of every note
// of the solo item's exchanges, notes by id; nothing for a resource or item that is not there.
int DialogGetSoloItemNotes(lua_State* L) {
    DialogResource* resource = ResourceArg(L);
    const String name = LuaStringArg(L, 2);
    lua_settop(L, 0);
    DialogItem* item = resource ? resource->FindItemByName(name, false) : nullptr;
    if (!item)
        return 0;
    MetaCollectTypedData data;
    data.mpWanted = ::GetTypeDescription<NoteCollection>();
    data.mFlags = kCollectIntoChildren;
    PerformMetaOperation(item, item->GetTypeDescription(), nullptr, eMetaOpCollectTyped, &data);
    lua_newtable(L);
    int32_t n = 0;
    for (int32_t c = 0; c < data.mObjects.mCount; ++c) {
        const auto* notes = static_cast<const NoteCollection*>(data.mObjects.mpItems[c]);
        if (!notes)
            continue;
        for (const auto& entry : notes->mNotes) {
            const Note* note = entry.second.Get();
            if (!note)
                continue;
            for (int32_t e = 0; e < note->GetEntryCount(); ++e) {
                const Note::Entry* noteEntry = note->GetEntry(e);
                if (!noteEntry)
                    continue;
                lua_newtable(L);
                PushString(L, noteEntry->mCategory);
                lua_setfield(L, -2, "category");
                PushString(L, noteEntry->mText);
                lua_setfield(L, -2, "text");
                lua_rawseti(L, -2, ++n);
            }
        }
    }
    return 1;
}

// DialogGetSoloItemUserdata(resource, name) -> the playable solo item's user-data Symbol, or nil.
int DialogGetSoloItemUserdata(lua_State* L) {
    DialogResource* resource = ResourceArg(L);
    const String name = LuaStringArg(L, 2);
    lua_settop(L, 0);
    DialogItem* item = resource ? resource->FindItemByName(name, true) : nullptr;
    if (!item)
        return 0;
    LuaPushSymbol(L, item->mUserData);
    return 1;
}

// DialogGetSoloItemNumExchanges(resource, name) -> the solo item's exchange count, or nil.
int DialogGetSoloItemNumExchanges(lua_State* L) {
    DialogResource* resource = ResourceArg(L);
    const String name = LuaStringArg(L, 2);
    lua_settop(L, 0);
    DialogItem* item = resource ? resource->FindItemByName(name, false) : nullptr;
    if (!item)
        return 0;
    lua_pushinteger(L, item->mExchanges.GetSize());
    return 1;
}

// DialogGetAllNames(resource [, kind]) -> the names of the dialogs ("interactive"), solo items
// ("solo") and texts ("text"), or of all three without a kind; nil when the resource does not load.
int DialogGetAllNames(lua_State* L) {
    const int32_t count = lua_gettop(L);
    DialogResource* resource = ResourceArg(L);
    const String kind = count == 2 ? LuaStringArg(L, 2, count) : String();
    lua_settop(L, 0);
    if (!resource)
        return 0;
    auto wants = [&kind](const char* name) { return kind.empty() || kind.EqualsIgnoreCase(String(name)); };
    lua_newtable(L);
    int32_t n = 0;
    if (wants("interactive")) {
        for (int32_t i = 0; i < resource->mDialogs.GetSize(); ++i) {
            if (DialogDialog* dialog = resource->GetDialogAt(i))
                AppendString(L, n, dialog->mName);
        }
    }
    if (wants("solo")) {
        for (int32_t i = 0; i < resource->mSoloItems.GetSize(); ++i) {
            if (DialogItem* item = resource->GetSoloItemAt(i))
                AppendString(L, n, item->mName);
        }
    }
    if (wants("text")) {
        for (int32_t i = 0; i < resource->mTexts.GetSize(); ++i) {
            if (DialogText* text = resource->GetTextAt(i))
                AppendString(L, n, text->mName);
        }
    }
    return 1;
}

// DialogExchangeGetNumLines(resource, uid) -> the exchange's line count, or nil.
int DialogExchangeGetNumLines(lua_State* L) {
    DialogExchange* exchange = ExchangeArg(L, ResourceArg(L));
    lua_settop(L, 0);
    if (!exchange)
        return 0;
    lua_pushinteger(L, exchange->GetNumLines());
    return 1;
}

// DialogExchangeGetChore(resource, uid) -> the exchange's chore when it loads, or nil.
int DialogExchangeGetChore(lua_State* L) {
    DialogExchange* exchange = ExchangeArg(L, ResourceArg(L));
    lua_settop(L, 0);
    if (!exchange || !exchange->mhChore.HasObject())
        return 0;
    return LuaPushHandle(L, exchange->mhChore) ? 1 : 0;
}

// One report line per exchange of the item whose chore does not load; `where` names the item.
void ReportItem(lua_State* L, int32_t& n, DialogItem* item, const std::string& where) {
    if (!item)
        return;
    for (int32_t i = 0; i < item->mExchanges.GetSize(); ++i) {
        DialogExchange* exchange = item->GetExchangeAt(i);
        if (exchange && exchange->mhChore.HasObject())
            continue;
        const std::string line = where + item->mName.c_str() + "\t EXCHANGE NUMBER: " + std::to_string(i + 1);
        AppendString(L, n, String(line.c_str()));
    }
}

// DialogGetMissingChores(resource) -> one line per exchange whose chore does not load (loading each
// to find out): the dialogs' branches' enter items, items and exit items, then the solo items.
int DialogGetMissingChores(lua_State* L) {
    DialogResource* resource = ResourceArg(L);
    lua_settop(L, 0);
    if (!resource)
        return 0;
    const std::string file = "FILE: " + FileNameOf(*resource);
    lua_newtable(L);
    int32_t n = 0;
    const std::pair<DialogBranch::ItemList, const char*> lists[] = {
        {DialogBranch::eEnterItems, "\t ENTER ITEM: "},
        {DialogBranch::eChoices, "\t ITEM: "},
        {DialogBranch::eExitItems, "\t EXIT ITEM: "},
    };
    for (int32_t d = 0; d < resource->mDialogs.GetSize(); ++d) {
        DialogDialog* dialog = resource->GetDialogAt(d);
        if (!dialog)
            continue;
        for (int32_t b = 0; b < dialog->mBranches.GetSize(); ++b) {
            DialogBranch* branch = dialog->GetBranchAt(b);
            if (!branch)
                continue;
            const std::string at = file + "\t DIALOG: " + dialog->mName.c_str() + "\t BRANCH: " + branch->mName.c_str();
            for (const auto& [list, label] : lists) {
                const DArray<int32_t> ids = branch->GetList(list);
                for (int32_t id : ids)
                    ReportItem(L, n, resource->GetItem(id), at + label);
            }
        }
    }
    for (int32_t s = 0; s < resource->mSoloItems.GetSize(); ++s)
        ReportItem(L, n, resource->GetSoloItemAt(s), file + "\t SOLO ITEM: ");
    return 1;
}

// DialogSetBranchBackgroundChore(resource, dialog, branch, chore): the branch's background chore,
// when the resource and the chore both load and both names are found.
int DialogSetBranchBackgroundChore(lua_State* L) {
    const int32_t count = lua_gettop(L);
    DialogResource* resource = ResourceArg(L);
    const String dialogName = LuaStringArg(L, 2, count);
    const String branchName = LuaStringArg(L, 3, count);
    const Handle<Chore> chore = LuaGetResourceHandleArg<Chore>(L, 4);
    lua_settop(L, 0);
    if (!resource || !chore.HasObject())
        return 0;
    DialogDialog* dialog = resource->FindDialogByName(dialogName);
    DialogBranch* branch = dialog ? dialog->FindBranchByName(branchName) : nullptr;
    if (branch)
        branch->mhBackgroundChore = chore;
    return 0;
}

// DialogSetDialogBackgroundChore(resource, dialog, chore): the dialog's background chore, as above.
int DialogSetDialogBackgroundChore(lua_State* L) {
    const int32_t count = lua_gettop(L);
    DialogResource* resource = ResourceArg(L);
    const String dialogName = LuaStringArg(L, 2, count);
    const Handle<Chore> chore = LuaGetResourceHandleArg<Chore>(L, 3);
    lua_settop(L, 0);
    if (!resource || !chore.HasObject())
        return 0;
    if (DialogDialog* dialog = resource->FindDialogByName(dialogName))
        dialog->mhBackgroundChore = chore;
    return 0;
}

const ScriptBindingRow kRows[] = {
    {"DialogExists", &DialogExists},
    {"DialogGetText", &DialogGetText},
    {"DialogGetSoloItemNotes", &DialogGetSoloItemNotes},
    {"DialogGetSoloItemUserdata", &DialogGetSoloItemUserdata},
    {"DialogGetSoloItemNumExchanges", &DialogGetSoloItemNumExchanges},
    {"DialogGetAllNames", &DialogGetAllNames},
    {"DialogExchangeGetNumLines", &DialogExchangeGetNumLines},
    {"DialogExchangeGetChore", &DialogExchangeGetChore},
    {"DialogGetMissingChores", &DialogGetMissingChores},
    {"DialogSetBranchBackgroundChore", &DialogSetBranchBackgroundChore},
    {"DialogSetDialogBackgroundChore", &DialogSetDialogBackgroundChore},
};

} // namespace dialog_resource_rows

void RegisterDialogResourceFunctions() { RegisterScriptBindingTable<dialog_resource_rows::kRows>(eScriptGroupDialogs); }
