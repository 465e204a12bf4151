// Loading save games at the frame's save-load step, and the run-time property sets they carry.
//
// A load runs in two halves. The first reads the whole file into temporaries (the record and one set
// per stored name) and checks it: the stream whole, every name a plain file name, the 255 filler
// bytes present, the record's script loadable from the game's own locations. Only a file that passes
// reaches the second half, which tears the running game down, gives the parsed keys to the live
// run-time sets and restarts the scripts. So a failed load changes nothing but the request.
#include "engine/SaveGame.h"

#include "core/ConsoleGuards.h"
#include "engine/detail/SaveGameFiles.h"
#include "meta/AnimationServices.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "meta/RuntimePropertySets.h"
#include "meta/SceneServices.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "meta/resource/RelativeName.h"
#include "script/DialogServices.h"
#include "script/DlgServices.h"
#include "script/ScriptFileLoader.h"
#include "script/ScriptManager.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

String& LoadRequest() {
    static String sRequest;
    return sRequest;
}

using SetList = std::vector<std::unique_ptr<PropertySet>>;

// The file's contents, read before anything is torn down; the sets in the order of their names.
struct ParsedSave {
    SaveGame mRecord;
    SetList mRuntimeSets;
    SetList mAdditionalSets;
};

// Stored set names become cache names: plain file names only.
bool IsPlainSetName(const String& name, const String& fileName) {
    String normalized;
    if (name.size() != std::strlen(name.c_str()) || !NormalizeRelativeName(name, normalized, "save game set") ||
        normalized.HasPathSeparator()) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "save game \"%s\": bad set name \"%s\"",
                      fileName.c_str(), name.c_str());
        return false;
    }
    return true;
}

bool ReadSets(MetaStream& stream, const Set<String>& names, SetList& sets, const String& fileName) {
    for (const String& name : names) {
        if (!IsPlainSetName(name, fileName))
            return false;
        auto set = std::make_unique<PropertySet>();
        if (PerformMetaOperation(set.get(), GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream) !=
                eOpDone ||
            stream.HasError()) {
            ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "save game \"%s\": set \"%s\" is damaged",
                          fileName.c_str(), name.c_str());
            stream.SetError();
            return false;
        }
        sets.push_back(std::move(set));
    }
    return true;
}

// False when the file is missing or damaged; corrupt tells whether the stream found it damaged.
bool ReadSaveFile(const String& fileName, ParsedSave& parsed, bool& corrupt) {
    MetaStream stream;
    if (!stream.Open(fileName, MetaStream::eModeRead)) {
        corrupt = stream.HasError();
        return false;
    }
    PerformMetaOperation(&parsed.mRecord, GetTypeDescription<SaveGame>(), nullptr, eMetaOpSerialize, &stream);
    bool ok = !stream.HasError() && ReadSets(stream, parsed.mRecord.mRuntimePropNames, parsed.mRuntimeSets, fileName) &&
              ReadSets(stream, parsed.mRecord.mAdditionalPropNames, parsed.mAdditionalSets, fileName);
    // The filler is whole before an image that trails the file, too.
    uint32_t imageOffset = 0;
    int32_t fileSize = 0;
    const uint32_t imageBytes =
        ReadSaveGameImageTrailer(fileName, imageOffset, fileSize) ? uint32_t(fileSize) - imageOffset : 0;
    if (ok && (stream.GetBytesLeft() < imageBytes || stream.GetBytesLeft() - imageBytes < SaveGame::kFillerBytes)) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "save game \"%s\": cut short", fileName.c_str());
        stream.SetError();
        ok = false;
    }
    corrupt = stream.HasError();
    stream.Close();
    return ok && !corrupt;
}

// The script a load or a new game restarts with must load from the game's own locations.
bool IsLoadableScript(const String& script, const char* what, const String& fileName) {
    if (!script.empty() && ScriptFileExists(script))
        return true;
    ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "%s \"%s\": script \"%s\" cannot be loaded", what,
                  fileName.c_str(), script.c_str());
    return false;
}

// Dialogs, scenes, the script state, the run-time sets and the playback controllers go.
void TearDownGame() {
    if (DlgServices::Get().IsDialogSystem20Enabled()) {
        DlgServices::Get().ResetDlgManager();
    } else {
        DialogServices::Get().DeleteAllTimedText();
        DialogServices::Get().DeleteAllDialogInstances();
    }
    SceneServices::Get().RemoveAllScenes();
    ScriptManagerShutdown();
    ClearRuntimePropertySets(false);
    AnimationServices::Get().EndAllControllers();
    AnimationServices::Get().PurgeUnreferencedControllers();
}

// A name the cache holds no loaded set of, but a file of the search list answers to, names a
// resource: a run-time set of that name would stand in for the file.
bool NamesResourceFile(const String& name) {
    ObjectCache* cache = ObjectCache::Get();
    HandleObjectInfo* info = cache ? cache->FindObjectInfo(name) : nullptr;
    if (info && !cache->IsEmptyInfo(info) && info->GetObject())
        return false;
    FileSysBase* fileSystem = FileSysBase::Get();
    return fileSystem && fileSystem->Exists(name);
}

// A set that is not a run-time one (a template, a class set, the preferences) is never replaced by a
// file's keys.
void ApplyRuntimeSet(const String& name, PropertySet& saved, const String& fileName) {
    Handle<PropertySet> handle;
    if (!NamesResourceFile(name))
        handle = GetOrCreateRuntimePropertySet(name);
    PropertySet* live = handle.Get();
    if (live && !live->mPropertyFlags.Test(PropertySet::eRuntime))
        live = nullptr;
    if (!live) {
        ConsoleReport(kConsoleLevelWarning, kConsoleCategoryFileSystem,
                      "save game \"%s\": \"%s\" is not a run-time set; its saved keys are dropped", fileName.c_str(),
                      name.c_str());
        return;
    }
    ConsoleReport(kConsoleLevelOutput, kConsoleCategoryFileSystem, "save game \"%s\": set \"%s\"", fileName.c_str(),
                  name.c_str());
    live->ClearKeys(true);
    live->mPropVersion = saved.mPropVersion;
    if (saved.mPropertyFlags.Test(PropertySet::eChangedByScript))
        live->mPropertyFlags.Set(PropertySet::eChangedByScript);
    live->CopyKeysFrom(&saved, false, false, Handle<PropertySet>());
}

void ApplyAdditionalSet(const String& name, PropertySet& saved, const String& fileName) {
    Handle<PropertySet> handle{name};
    PropertySet* live = handle.Get();
    ConsoleReport(kConsoleLevelOutput, kConsoleCategoryFileSystem, "save game \"%s\": keys for \"%s\"",
                  fileName.c_str(), name.c_str());
    if (live && !live->mPropertyFlags.Test(PropertySet::eNotSerializable))
        live->CopyKeysFrom(&saved, false, false, Handle<PropertySet>());
}

void ApplySave(ParsedSave& parsed, const String& fileName) {
    size_t index = 0;
    for (const String& name : parsed.mRecord.mRuntimePropNames)
        ApplyRuntimeSet(name, *parsed.mRuntimeSets[index++], fileName);
    index = 0;
    for (const String& name : parsed.mRecord.mAdditionalPropNames)
        ApplyAdditionalSet(name, *parsed.mAdditionalSets[index++], fileName);
    SaveGame& loaded = SaveGame::GetLoaded();
    loaded = std::move(parsed.mRecord);
    for (SaveGame::AgentInfo& info : loaded.mAgentInfo)
        info.mbApplied = false;
    ScheduleStartupScript(loaded.mLuaDoFile, true);
}

bool StartNewGame(const String& script) {
    if (!IsLoadableScript(script, "new game", script))
        return false;
    TearDownGame();
    ScheduleStartupScript(script, false);
    return true;
}

} // namespace

void RequestSaveGameLoad(const String& name) { LoadRequest() = name; }

const String& GetSaveGameLoadRequest() { return LoadRequest(); }

bool ProcessPendingSaveGameLoad() {
    if (LoadRequest().empty())
        return false;
    const String request = std::exchange(LoadRequest(), String());
    if (request.GetExtension() == "lua")
        return StartNewGame(request);
    SaveGameBusyScope busy;
    String fileName;
    if (!MakeSaveGameFileName(request, "save", fileName, "load game"))
        return false;
    ParsedSave parsed;
    bool corrupt = false;
    if (!ReadSaveFile(fileName, parsed, corrupt) ||
        !IsLoadableScript(parsed.mRecord.mLuaDoFile, "save game", fileName)) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "save game \"%s\": not loaded; the game goes on",
                      fileName.c_str());
        if (corrupt && FileSysBase::Get())
            FileSysBase::Get()->OnCorruptFile();
        return false;
    }
    TearDownGame();
    ApplySave(parsed, fileName);
    return true;
}

void ClearRuntimePropertySets(bool makePurgeable) {
    ObjectCache* cache = ObjectCache::Get();
    if (!cache)
        return;
    TypeDescription* setType = GetTypeDescription<PropertySet>();
    std::vector<Handle<PropertySet>> sets;
    for (HandleObjectInfo* info = cache->GetFirstObjectInfo(); !cache->IsEmptyInfo(info);
         info = cache->GetNextObjectInfo()) {
        auto* set = static_cast<PropertySet*>(info->GetObject());
        if (info->GetTypeDescription() == setType && set && info->HasFlag(HandleObjectInfo::eLoaded) &&
            set->mPropertyFlags.Test(PropertySet::eRuntime))
            sets.push_back(Handle<PropertySet>(info));
    }
    for (Handle<PropertySet>& handle : sets) {
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        // The cache's count and this one: nothing else holds the set.
        if (info->mHandleCount <= 2) {
            RemoveRuntimePropertySet(handle);
            continue;
        }
        if (PropertySet* set = handle.Get())
            set->ClearKeys(true);
        if (makePurgeable)
            info->SetNonPurgable(false);
    }
}

void RemoveRuntimePropertySet(Handle<PropertySet>& handle) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    ObjectCache* cache = ObjectCache::Get();
    if (!info)
        return;
    info->SetNonPurgable(false);
    if (cache)
        cache->RemoveHandle(handle);
    else
        handle.Clear();
}

void ReleaseRuntimePropertySet(const Handle<PropertySet>& handle) {
    if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) {
        info->SetNonPurgable(false);
        info->mLastUsedFrame = 0;
    }
}
