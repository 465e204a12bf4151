/*
 * Keeps two tables from key to script function name, one for node begins and one for node ends,
 * and turns each notification into a line of script that runs at once. Both notify functions go
 * through Notify, which looks up the key and then the all-kinds entry. Run has the text built and
 * reports a name that is refused. Tables and callback lists are function-local statics, made on
 * first use and kept for the whole process.
 */
#include "dlg/DlgNodeCallbacks.h"

#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "core/Callbacks/CallbackList.h"
#include "core/Map.h"
#include "dlg/Dlg.h"
#include "dlg/DlgNodeChoices.h"
#include "script/ScriptRun.h"

#include <cinttypes>
#include <cstdio>

namespace {

Map<int32_t, String>& BeginTable() {
    static Map<int32_t, String> sTable;
    return sTable;
}

Map<int32_t, String>& EndTable() {
    static Map<int32_t, String> sTable;
    return sTable;
}

// An empty name fails too, so a key set to an empty string still has a table entry but gets an
// error line instead of a call.
bool IsIdentifierPath(const String& name) {
    if (name.empty())
        return false;
    for (const char* c = name.c_str(); *c; ++c) {
        const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_' ||
                        *c == '.' || *c == ':';
        if (!ok)
            return false;
    }
    return true;
}

// A script string literal's body: quotes, backslashes and control bytes escaped.
void AppendEscaped(String& out, const String& text) {
    for (const char* c = text.c_str(); *c; ++c) {
        // The cast keeps bytes of 0x80 and above from comparing as negative, so multi-byte text
        // passes through unescaped.
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += char(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            // Three digits in every case, so a digit that follows in the name cannot join the
            // escape: a newline before 5 becomes \0105.
            snprintf(escaped, sizeof(escaped), "\\%03u", unsigned(byte));
            out += escaped;
        } else {
            out += char(byte);
        }
    }
}

void Run(const String& function, const Handle<Dlg>& dlg, const DlgObjID& id, int32_t a, int32_t b) {
    String text;
    if (!BuildNodeCallbackText(function, dlg.GetObjectName(), id, a, b, text)) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryDlgSystem,
                      "node callback \"%s\" is not a script function name; not called", function.c_str());
        return;
    }
    ExecuteScriptString(text);
}

void Notify(Map<int32_t, String>& table, int32_t key, const Handle<Dlg>& dlg, const DlgObjID& id, int32_t a,
            int32_t b) {
    auto own = table.find(key);
    if (own != table.end()) {
        const String function = own->second; // the script may change the table
        Run(function, dlg, id, a, b);
    }
    if (key == 21 || key == 22)
        return;
    auto all = table.find(kDlgCallbackAllNodes);
    if (all != table.end()) {
        const String function = all->second;
        Run(function, dlg, id, a, b);
    }
}

} // namespace

bool BuildNodeCallbackText(const String& function, const String& dialogName, const DlgObjID& id, int32_t a, int32_t b,
                           String& out) {
    // Cleared ahead of the check, so a refused name leaves no text of an earlier call. The
    // arguments are read after this, so out must not be one of them.
    out = String();
    if (!IsIdentifierPath(function))
        return false;
    char numbers[96];
    // The tail also closes the dialog name's literal: id 77 with 0 and 0 gives ", "dlg_id: 77", 0,
    // 0); and the longest values need 62 bytes.
    snprintf(numbers, sizeof(numbers), "\", \"dlg_id: %" PRIu64 "\", %d, %d);", id.GetValue(), int(a), int(b));
    out = function;
    out += "(\"";
    AppendEscaped(out, dialogName);
    out += numbers;
    return true;
}

void SetNodeBeginCallback(int32_t key, const String& function) { BeginTable()[key] = function; }
void SetNodeEndCallback(int32_t key, const String& function) { EndTable()[key] = function; }

void NotifyNodeBegin(int32_t key, const Handle<Dlg>& dlg, const DlgObjID& id, int32_t a, int32_t b) {
    Notify(BeginTable(), key, dlg, id, a, b);
}

void NotifyNodeEnd(int32_t key, const Handle<Dlg>& dlg, const DlgObjID& id, int32_t a, int32_t b) {
    Notify(EndTable(), key, dlg, id, a, b);
}

CallbackList& GetDlgBeginCallbacks() {
    static CallbackList sList;
    return sList;
}

CallbackList& GetDlgEndCallbacks() {
    static CallbackList sList;
    return sList;
}

// The two choice callback lists, which live with the choices code, are emptied here as well.
void ClearNodeScriptCallbacks() {
    BeginTable().clear();
    EndTable().clear();
    GetDlgBeginCallbacks().Clear();
    GetDlgEndCallbacks().Clear();
    DlgNodeChoices::GetChoicesAvailableCallbacks().Clear();
    DlgChoiceList::GetChoicesChangedCallbacks().Clear();
}

bool HasNodeBeginCallbacks() { return !BeginTable().empty(); }
bool HasNodeEndCallbacks() { return !EndTable().empty(); }

// The pointer leads into the table itself: it dangles after ClearNodeScriptCallbacks, so copy the
// string before running any script.
const String* FindNodeBeginCallback(int32_t key) {
    auto found = BeginTable().find(key);
    return found == BeginTable().end() ? nullptr : &found->second;
}

const String* FindNodeEndCallback(int32_t key) {
    auto found = EndTable().find(key);
    return found == EndTable().end() ? nullptr : &found->second;
}
