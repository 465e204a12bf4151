// Binding group "Mail": the scripts' face of in-game mail. This platform sends no mail and the rows
// do not reach the mail store: each reads its arguments, recognises the mailbox words ("inbox",
// "outbox") and address types ("public_email", "console_email", "console_app", any case) where it
// takes them, and answers an empty mail system in which nothing can be made, sent or changed.
#include "core/String.h"
#include "engine/GameEngine.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

namespace {

bool IsMailbox(const String& word) {
    return word.EqualsIgnoreCase(String("inbox")) || word.EqualsIgnoreCase(String("outbox"));
}

bool IsAddressType(const String& word) {
    return word.EqualsIgnoreCase(String("public_email")) || word.EqualsIgnoreCase(String("console_email")) ||
           word.EqualsIgnoreCase(String("console_app"));
}

int PushNil(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

int PushEmptyText(lua_State* L) {
    lua_checkstack(L, 2);
    lua_settop(L, 0);
    lua_pushstring(L, "");
    return 1;
}

int PushEmptyTable(lua_State* L) {
    lua_checkstack(L, 2);
    lua_settop(L, 0);
    lua_createtable(L, 0, 0);
    return 1;
}

// The rows that would touch files mark the engine busy around the nothing they do.
void BusyBlip() {
    GameEngine::SetBusy(true);
    GameEngine::SetBusy(false);
}

// The stack is not emptied: the row answers its own arguments.
int MailInit(lua_State* L) { return lua_gettop(L); }
int MailBeginSession(lua_State* L) { return LuaReturnBoolean(L, false); }
int MailEndSession(lua_State* L) { return LuaReturnBoolean(L, false); }
int MailGetAllContactIDs(lua_State* L) { return PushEmptyTable(L); }
int MailGetContactName(lua_State* L) { return PushEmptyText(L); }
int MailGetContactProps(lua_State* L) { return PushNil(L); }
int MailGetContactAddressType(lua_State* L) { return PushNil(L); }

// MailCreateEmail(address type) -> 0 for a known type, else nil.
int MailCreateEmail(lua_State* L) {
    const String type = LuaStringArg(L, 1, lua_gettop(L));
    lua_settop(L, 0);
    if (IsAddressType(type))
        lua_pushnumber(L, 0);
    else
        lua_pushnil(L);
    return 1;
}

int MailSetEmailSubject(lua_State* L) { return LuaReturnBoolean(L, false); }
int MailSetEmailText(lua_State* L) { return LuaReturnBoolean(L, false); }
int MailAddEmailRecipient(lua_State* L) { return LuaReturnBoolean(L, false); }

int MailAddEmailFileAttachment(lua_State* L) {
    const int32_t count = lua_gettop(L);
    if (count >= 2 && !LuaIsString(L, 2))
        (void)LuaGetHandleArg(L, 2);
    lua_settop(L, 0);
    BusyBlip();
    lua_pushboolean(L, false);
    return 1;
}

int MailCanBeSent(lua_State* L) { return LuaReturnBoolean(L, false); }
int MailSendAllEmails(lua_State* L) { return LuaReturnNumber(L, 0.0f); }

int MailCheckMailboxEmail(lua_State* L) {
    (void)IsMailbox(LuaStringArg(L, 1, lua_gettop(L)));
    lua_settop(L, 0);
    return 0;
}

// (mailbox [, address type [, flag]]): the words are read, the counts are 0.
void ReadMailboxQuery(lua_State* L, String& mailbox) {
    const int32_t count = lua_gettop(L);
    mailbox = LuaStringArg(L, 1, count);
    if (count == 2 || count == 3)
        (void)IsAddressType(LuaStringArg(L, 2, count));
    if (count == 3)
        (void)lua_toboolean(L, 3);
    lua_settop(L, 0);
}

int MailGetNumMailboxEmails(lua_State* L) {
    String mailbox;
    ReadMailboxQuery(L, mailbox);
    lua_pushnumber(L, 0);
    return 1;
}

int MailGetMailboxEmailIDs(lua_State* L) {
    String mailbox;
    ReadMailboxQuery(L, mailbox);
    if (IsMailbox(mailbox))
        lua_createtable(L, 0, 0);
    else
        lua_pushnil(L);
    return 1;
}

int MailGetMailboxEmailSubject(lua_State* L) { return PushEmptyText(L); }
int MailGetMailboxEmailText(lua_State* L) { return PushEmptyText(L); }
int MailGetMailboxEmailNumAttachments(lua_State* L) { return LuaReturnNumber(L, 0.0f); }

int MailSaveMailboxEmailAttachmentAs(lua_State* L) {
    lua_settop(L, 0);
    BusyBlip();
    lua_pushboolean(L, false);
    return 1;
}

int MailDeleteMailboxEmail(lua_State* L) {
    lua_settop(L, 0);
    BusyBlip();
    lua_pushboolean(L, false);
    return 1;
}

} // namespace

namespace mail_rows {

constexpr ScriptBindingRow kRows[] = {
    {"MailInit", &MailInit},
    {"MailBeginSession", &MailBeginSession},
    {"MailEndSession", &MailEndSession},
    {"MailGetAllContactIDs", &MailGetAllContactIDs},
    {"MailGetContactName", &MailGetContactName},
    {"MailGetContactProps", &MailGetContactProps},
    {"MailGetContactAddressType", &MailGetContactAddressType},
    {"MailCreateEmail", &MailCreateEmail},
    {"MailSetEmailSubject", &MailSetEmailSubject},
    {"MailSetEmailText", &MailSetEmailText},
    {"MailAddEmailRecipient", &MailAddEmailRecipient},
    {"MailAddEmailFileAttachment", &MailAddEmailFileAttachment},
    {"MailCanBeSent", &MailCanBeSent},
    {"MailSendAllEmails", &MailSendAllEmails},
    {"MailCheckMailboxEmail", &MailCheckMailboxEmail},
    {"MailGetNumMailboxEmails", &MailGetNumMailboxEmails},
    {"MailGetMailboxEmailIDs", &MailGetMailboxEmailIDs},
    {"MailGetMailboxEmailSubject", &MailGetMailboxEmailSubject},
    {"MailGetMailboxEmailText", &MailGetMailboxEmailText},
    {"MailGetMailboxEmailNumAttachments", &MailGetMailboxEmailNumAttachments},
    {"MailSaveMailboxEmailAttachmentAs", &MailSaveMailboxEmailAttachmentAs},
    {"MailDeleteMailboxEmail", &MailDeleteMailboxEmail},
};

} // namespace mail_rows

void RegisterMailFunctions() { RegisterScriptBindingTable<mail_rows::kRows>(eScriptGroupMail); }
