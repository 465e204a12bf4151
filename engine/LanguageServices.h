#pragma once
#include "core/ServiceGroup.h"

#include <cstdint>

class String;

// What the engine asks of the language database and localisation. Least behaviour: no database,
// no languages, the game language is the "Game Language" preference. Main thread only.
class LanguageServices : public ServiceGroup<LanguageServices> {
public:
    static constexpr const char* kGroupName = "LanguageServices";
    static constexpr const char* kProvider = "language";

    virtual void SetCurrentLanguageDatabase(const String& name) {}
    // The end of the engine start loads the current database (when one is set).
    virtual void LoadCurrentLanguageDatabase() {}
    // Shutdown first makes the current database's record purgeable, and releases it later on.
    virtual void MakeLanguageDatabasePurgeable() {}
    virtual void ReleaseCurrentLanguageDatabase() {}
    virtual void SetGameLanguage(const String& name) {}
    // The game's language; the "Game Language" preference (empty when unset) by default.
    virtual String GetGameLanguage();
    // The number of a language name; 0 (no language) by default.
    virtual int32_t GetLanguageNumber(const String& name) { return 0; }
    virtual bool IsLanguageName(const String& name) { return false; }
};
