#pragma once
// The scene fixture with the language and dialog-graph folders' own services in place of the
// engine fixture's recorders (from before the engine start on), "Localized/" folders made under the
// temporary home before the start when a test asks for them, and helpers that build language
// databases, records and open localisations in memory.
#include "scene/SceneTestFixture.h"

#include "common/ConsoleCapture.h"
#include "dlg/DialogSystemVersion.h"
#include "dlg/Dlg.h"
#include "dlg/DlgNode.h"
#include "dlg/DlgWiring.h"
#include "language/LanguageDB.h"
#include "language/LanguageDatabase.h"
#include "language/LanguageLookupMap.h"
#include "language/LanguageWiring.h"
#include "language/Subtitle.h"
#include "meta/ContainerReflection.h"
#include "tools/language_tools/LanguageWriters.h"

#include <memory>
#include <string>
#include <vector>

class LanguageTest : public SceneTest {
protected:
    // Not running from the pack unless a test says so: game languages are then taken as given.
    void BeforeStart() override {
        FakePlatform::Setup().mbRunningFromPack = false;
        // A device language without an older database: the start makes none current by itself.
        FakePlatform::Setup().mLanguage = "italian";
        for (const std::string& name : LocalizedFolders())
            mTree.MakeFolder("pack/default/Localized/" + name);
        InstallLanguageFolder();
        InstallDlgFolder();
    }

    void TearDown() override {
        mDatabases.clear();
        SceneTest::TearDown();
        LanguageLookupMap::ForgetLookupMap();
        SetCurrentProjectID(0);
    }

    // Folders made under "Localized/" before the engine starts.
    virtual std::vector<std::string> LocalizedFolders() const { return {}; }

    // A database of the test's (in the global list, at its tail), filled from the records.
    LanguageDB* AddDatabase(int32_t databaseID, uint32_t projectID, const std::vector<LineRecordSpec>& records,
                            const std::vector<std::string>& localizations = {},
                            const std::vector<ProjectDatabaseIDPair>& ranges = {}) {
        mDatabases.push_back(std::make_unique<LanguageDB>());
        FillLanguageDB(*mDatabases.back(), databaseID, projectID, records, localizations, ranges);
        return mDatabases.back().get();
    }

    // The order of the test's databases in the global list, as their indices in mDatabases.
    std::vector<int> ListOrder() const {
        std::vector<int> order;
        for (LanguageDB* db = LanguageDB::GetList().GetFirst(); db; db = LanguageDB::List::GetNext(db)) {
            for (size_t i = 0; i < mDatabases.size(); ++i) {
                if (mDatabases[i].get() == db)
                    order.push_back(int(i));
            }
        }
        return order;
    }

    // The names in "Open Localizations" become the open set (their folders enabled).
    void OpenLocalizations(const std::vector<std::string>& names) {
        Set<String> open;
        for (const std::string& name : names)
            open.insert(String(name.c_str()));
        Prefs().SetKeyValue(Symbol("Open Localizations"), open);
        PropertySet::ProcessPendingCallbacks();
    }

    void SetGameLanguagePreference(const char* language) {
        Prefs().SetKeyValue(Symbol("Game Language"), String(language));
        PropertySet::ProcessPendingCallbacks();
    }

    // The dialog system 2.0 switched on and its manager made.
    static DlgManager* StartDlgManager() {
        EnableDialogSystem20(true);
        DlgManager::Initialize();
        return DlgManager::Get().IsInitialized() ? &DlgManager::Get() : nullptr;
    }

    // A dialog graph in the object cache (never purged) under its name.
    static Dlg* AddDlg(const char* name) {
        auto* dlg = new Dlg();
        dlg->mName = name;
        HandleObjectInfo* info = ObjectCache::Get()->AddObject(String(name), dlg, GetTypeDescription<Dlg>());
        info->SetNonPurgable(true);
        return dlg;
    }

    // The lookup map in the object cache under its fixed name.
    static LanguageLookupMap* AddLookupMap(const std::vector<LookupSetSpec>& sets) {
        auto* map = new LanguageLookupMap();
        for (const LookupSetSpec& spec : sets) {
            LanguageLookupMap::DlgIDSet set;
            set.mIDRange.min = spec.mMin;
            set.mIDRange.max = spec.mMax;
            for (uint32_t id : spec.mAdditional)
                set.mAdditionalIDs.insert(id);
            if (!spec.mDlg.empty())
                set.mhDlg.SetObject(String(spec.mDlg.c_str()));
            map->mIDSets.Add(set);
        }
        HandleObjectInfo* info = ObjectCache::Get()->AddObject(String(LanguageLookupMap::kResourceName), map,
                                                               GetTypeDescription<LanguageLookupMap>());
        info->SetNonPurgable(true);
        return map;
    }

    std::vector<std::unique_ptr<LanguageDB>> mDatabases;
};

// One record of language 1 ("english") with one variant.
inline LineRecordSpec EnglishLine(uint32_t id, const char* prefix, const char* text, uint32_t alias = 0,
                                  uint32_t flags = 0) {
    LineRecordSpec spec;
    spec.mID = id;
    spec.mAlias = alias;
    spec.mFlags = flags;
    spec.mVariants.push_back({prefix, text, 1});
    return spec;
}
