// Least bodies of the engine's service groups that need more than their header can say; each
// group's virtual table lives with its first out-of-line function.
#include "core/Symbol.h"
#include "engine/GameEngine.h"
#include "engine/GameWindow.h"
#include "engine/LanguageServices.h"
#include "engine/Platform.h"
#include "engine/PlatformServices.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"

void PlatformServices::DestroyPlatform(Platform* platform) { delete platform; }

GameWindow* PlatformServices::CreateGameWindow() { return new GameWindow(); }

String LanguageServices::GetGameLanguage() {
    String name;
    if (PropertySet* prefs = GameEngine::GetPreferencesSet())
        prefs->GetKeyValue(Symbol("Game Language"), name, true);
    return name;
}
