/*
 * Answers whether the dialog-graph system is on, from a version read out of a property file and
 * cached in sVersion. The value -1 marks it unread: the first question calls ReadVersion, and
 * ResetDialogSystemVersion makes the next one read again. EnableDialogSystem20 changes only the
 * cached value, not the file.
 */
#include "dlg/DialogSystemVersion.h"

#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "engine/GameEngine.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/resource/FileSysBase.h"

namespace {

constexpr const char* kVersionFile = "dialog_system_info.prop";
const Symbol kVersionKey("Dialog System Version");
constexpr int32_t kUnread = -1;
constexpr int32_t kOlder = 1;
constexpr int32_t kGraph = 2;

int32_t sVersion = kUnread;
bool sbDebuggingMode = false;

int32_t ReadVersion() {
    FileSysBase* fileSys = GameEngine::GetFileSystem();
    if (!fileSys || !fileSys->Exists(String(kVersionFile)))
        return kOlder;
    Handle<PropertySet> handle{String(kVersionFile)};
    PropertySet* set = handle.Get();
    if (!set || !set->ExistKey(kVersionKey, true))
        return kOlder;
    int32_t version = kOlder;
    if (!set->GetKeyValue(kVersionKey, version, true)) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryDlgSystem,
                      "%s: \"Dialog System Version\" is no integer; dialog graphs off", kVersionFile);
        return kOlder;
    }
    return version;
}

} // namespace

bool IsDialogSystem20Enabled() {
    if (sVersion < 0)
        sVersion = ReadVersion();
    // Only 2 turns graphs on; a stored 1 or 3 leaves them off.
    return sVersion == kGraph;
}

void ResetDialogSystemVersion() { sVersion = kUnread; }

void EnableDialogSystem20(bool on) {
    // Asking first also reads a version still unread, so wasOn reflects the file.
    const bool wasOn = IsDialogSystem20Enabled();
    if (!on) {
        if (wasOn)
            ConsoleReport(kConsoleLevelWarning, kConsoleCategoryDlgSystem, "dialog system 2.0 stays on");
        return;
    }
    if (wasOn)
        return;
    ConsoleReport(kConsoleLevelWarning, kConsoleCategoryDlgSystem, "dialog system 2.0 on");
    // Set before the preferences are applied, so code that asks during that call already finds the
    // system on.
    sVersion = kGraph;
    GameEngine::ApplyLanguagePreferences();
}

void SetDialogDebuggingMode(bool on) { sbDebuggingMode = on; }
bool GetDialogDebuggingMode() { return sbDebuggingMode; }
