#include "dlg/DialogSystemVersion.h"

#include "core/ConsoleGuards.h"
#include "engine/GameEngine.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"

namespace {

enum class Version { eUndetermined, eOlder, eGraph };
Version sVersion = Version::eUndetermined;

} // namespace

bool IsDialogSystem20Enabled() {
    if (sVersion == Version::eUndetermined) {
        bool on = false;
        if (PropertySet* prefs = GameEngine::GetPreferencesSet())
            prefs->GetKeyValue(Symbol("Enable Dialog System 2.0"), on, true);
        sVersion = on ? Version::eGraph : Version::eOlder;
    }
    return sVersion == Version::eGraph;
}

void ResetDialogSystemVersion() { sVersion = Version::eUndetermined; }

void EnableDialogSystem20(bool on) {
    const bool wasOn = IsDialogSystem20Enabled();
    if (!on) {
        if (wasOn)
            ConsoleReport(kConsoleLevelWarning, kConsoleCategoryDlgSystem, "dialog system 2.0 stays on");
        return;
    }
    if (wasOn)
        return;
    sVersion = Version::eGraph;
    ConsoleReport(kConsoleLevelWarning, kConsoleCategoryDlgSystem, "dialog system 2.0 on");
    GameEngine::ApplyLanguagePreferences();
}
