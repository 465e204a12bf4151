#pragma once
#include "engine/LanguageServices.h"
#include "script/SubtitleServices.h"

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

class LanguageSubtitleServices : public SubtitleServices {
public:
    void ReleaseSubtitles() override;
    void ClearSubtitleCallbackLists() override;
    void ClearSubtitleSequences() override;
};

// The descriptions of the folder's types that meta's start-up list names, and the proxy's script
// conversion. Idempotent; tests call it before the type registration.
void InstallLanguageTypes();
// Installs the folder's services and types. Idempotent.
void InstallLanguageFolder();
