/*
 * Forwards the calls of two service interfaces to the language code: database and game-language
 * requests go to LanguageDatabase, the lookup map and the global language functions, subtitle
 * requests to static functions of Subtitle. The provider classes hold no state, so a call's effect
 * lies in what it forwards to. InstallLanguageFolder registers the two objects defined here, then
 * installs the type getters and the script value conversion; InstallLanguageFolderTypes does the
 * getters alone.
 */
#include "language/LanguageWiring.h"

#include "language/LanguageDB.h"
#include "language/LanguageDatabase.h"
#include "language/LanguageLookupMap.h"
#include "language/Language_local.h"
#include "language/LocalizeInfo.h"
#include "language/Subtitle.h"
#include "meta/resource/HandleObjectInfo.h"

void LanguageFolderServices::SetCurrentLanguageDatabase(const String& name) { LanguageDatabase::SetCurrent(name); }

void LanguageFolderServices::LoadCurrentLanguageDatabase() { LanguageDatabase::GetCurrentDatabase(); }

void LanguageFolderServices::MakeLanguageDatabasePurgeable() {
    if (HandleObjectInfo* info = LanguageDatabase::GetCurrent().GetHandleObjectInfo())
        info->SetNonPurgable(false);
}

void LanguageFolderServices::ReleaseCurrentLanguageDatabase() {
    LanguageDatabase::ClearCurrent();
    LanguageLookupMap::ForgetLookupMap();
}

// The leading :: selects the global function; without it the member would call itself without end.
void LanguageFolderServices::SetGameLanguage(const String& name) { ::SetGameLanguage(name); }

String LanguageFolderServices::GetGameLanguage() { return ::GetGameLanguage(); }

int32_t LanguageFolderServices::GetLanguageNumber(const String& name) { return ::GetLanguageNumber(name); }

bool LanguageFolderServices::IsLanguageName(const String& name) { return IsKnownLanguageName(name); }

void LanguageSubtitleProvider::ReleaseSubtitles() { Subtitle::EndAll(); }

void LanguageSubtitleProvider::ClearSubtitleCallbackLists() { Subtitle::ClearCallbackLists(); }

void LanguageSubtitleProvider::ClearSubtitleSequences() { Subtitle::ClearSequences(); }

namespace {
// Install receives the addresses of these objects, so they have static storage rather than living
// in InstallLanguageFolder.
LanguageFolderServices gLanguageServices;
LanguageSubtitleProvider gSubtitleServices;
} // namespace

void InstallLanguageFolderTypes() {
    InstallNewerLanguageTypes();
    InstallOlderLanguageTypes();
}

void InstallLanguageFolder() {
    LanguageServices::Install(&gLanguageServices);
    LanguageSubtitleServices::Install(&gSubtitleServices);
    InstallLanguageFolderTypes();
    InstallLanguageScriptValueTypes();
}
