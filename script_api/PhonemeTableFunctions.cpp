// Binding group "language", the phoneme-table row: PhonemeTableAddAnimation fills a loaded table in
// memory (nothing is written to its file).
#include "animation/Animation.h"
#include "chore/Chore.h"
#include "chore/PhonemeTable.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

namespace {

// PhonemeTableAddAnimation(table, phoneme, animation or chore) -> nothing. The table is a name
// (extension "ptable") or its script object; the resource a name whose extension gives its type, or
// a script object. An animation or a chore that loads becomes the phoneme's entry of a table that
// loads; anything else does nothing.
int PhonemeTableAddAnimation(lua_State* L) {
    if (lua_gettop(L) < 3 || !LuaIsString(L, 2)) {
        lua_settop(L, 0);
        return 0;
    }
    Handle<PhonemeTable> hTable = LuaGetResourceHandleArg<PhonemeTable>(L, 1);
    const Symbol phoneme(lua_tostring(L, 2));
    HandleBase resource = LuaGetHandleArg(L, 3);
    lua_settop(L, 0);
    PhonemeTable* table = GetTypedHandleObject(hTable);
    if (!table || !resource.GetHandleObjectPointer())
        return 0;
    if (resource.GetTypeDescription() == GetTypeDescription<Animation>())
        table->AddAnimation(phoneme, Handle<Animation>::FromHandleBase(resource));
    else if (resource.GetTypeDescription() == GetTypeDescription<Chore>())
        table->AddChore(phoneme, Handle<Chore>::FromHandleBase(resource));
    return 0;
}

} // namespace

namespace phoneme_table_rows {

constexpr ScriptBindingRow kRows[] = {
    {"PhonemeTableAddAnimation", &PhonemeTableAddAnimation},
};

} // namespace phoneme_table_rows

void RegisterPhonemeTableFunctions() { RegisterScriptBindingTable<phoneme_table_rows::kRows>(eScriptGroupLanguage); }
