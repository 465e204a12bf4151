#pragma once
// Script functions told when a node of a kind begins or ends: two process-wide tables from key
// (node class id, 21 choices' children, 22 conditional cases, 20 all node kinds) to function name.
// A call is one line of script: F("<dialog name>", "dlg_id: <id>", a, b); run at once, its results
// dropped. The dialog name is written as an escaped string literal; a function name that is not a
// plain identifier path (letters, digits, '_', '.', ':') is never run (one level-0 line).
// Main thread only.
#include "core/String.h"
#include "dlg/DlgObjID.h"
#include "meta/resource/Handle.h"

#include <cstdint>

class CallbackList;
class Dlg;

constexpr int32_t kDlgCallbackAllNodes = 20;

void SetNodeBeginCallback(int32_t key, const String& function);
void SetNodeEndCallback(int32_t key, const String& function);
// The key's function, then (unless the key is 21 or 22) the all-kinds function.
void NotifyNodeBegin(int32_t key, const Handle<Dlg>& dlg, const DlgObjID& id, int32_t a, int32_t b);
void NotifyNodeEnd(int32_t key, const Handle<Dlg>& dlg, const DlgObjID& id, int32_t a, int32_t b);
// The dialog-instance begin and end callbacks (one int argument, the instance id).
CallbackList& GetDlgBeginCallbacks();
CallbackList& GetDlgEndCallbacks();
// Empties both tables and both dialog callback lists.
void ClearNodeScriptCallbacks();
// Whether a table holds any function: node passes skip their lookups while none is set.
bool HasNodeBeginCallbacks();
bool HasNodeEndCallbacks();
// The table entry, or null.
const String* FindNodeBeginCallback(int32_t key);
const String* FindNodeEndCallback(int32_t key);

// The line of script for one call; false (and no text) for a function name that is no identifier
// path.
bool BuildNodeCallbackText(const String& function, const String& dialogName, const DlgObjID& id, int32_t a, int32_t b,
                           String& out);
