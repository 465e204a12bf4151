#pragma once
#include "engine/LanguageServices.h"
#include "script/LanguageSubtitleServices.h"

// What the language folder provides to the folders below it: the older current database and the
// game language (engine), and the subtitles' shutdown and sequence steps (scripts, scenes). Tests
// derive from them to watch single entries.
class LanguageFolderServices : public LanguageServices {
public:
    void SetCurrentLanguageDatabase(const String& name) override;
    void LoadCurrentLanguageDatabase() override;
    void MakeLanguageDatabasePurgeable() override;
    void ReleaseCurrentLanguageDatabase() override;
    void SetGameLanguage(const String& name) override;
    String GetGameLanguage() override;
    int32_t GetLanguageNumber(const String& name) override;
    bool IsLanguageName(const String& name) override;
};

// The subtitles' steps at script shutdown and after a scene opens.
class LanguageSubtitleProvider : public LanguageSubtitleServices {
public:
    void ReleaseSubtitles() override;
    void ClearSubtitleCallbackLists() override;
    void ClearSubtitleSequences() override;
};

// Gives the descriptions of the types the folder owns (SetExternalTypeGetter), nothing else: the
// type half of InstallLanguageFolder. Idempotent.
void InstallLanguageFolderTypes();
// Installs the folder's services and types. Idempotent.
void InstallLanguageFolder();
