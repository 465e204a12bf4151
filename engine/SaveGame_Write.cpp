// Writing save games: the record, the run-time property sets worth keeping, the filler; and the
// save-load bracket around the file work.
#include "engine/SaveGame.h"

#include "core/ConsoleGuards.h"
#include "engine/GameEngine.h"
#include "engine/HardwareExit.h"
#include "engine/Platform.h"
#include "engine/RenderServices.h"
#include "engine/detail/SaveGameFiles.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "meta/PropertySetKeys.h"
#include "meta/PropertySetParentless.h"
#include "meta/SceneServices.h"
#include "core/FileMemory.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "meta/resource/RelativeName.h"
#include "script/ScriptRun.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

const Symbol kRuntimeVisible("Runtime: Visible");
const Symbol kStartVisibility("Scene: Start Visibility");

// The save-load bracket and the busy mark, taken back on every path out of a write; the bracket
// sits inside the mark.
class SaveOperationScope {
public:
    SaveOperationScope() { BeginSaveLoadOperation(); }
    ~SaveOperationScope() { EndSaveLoadOperation(); }
    SaveOperationScope(const SaveOperationScope&) = delete;
    SaveOperationScope& operator=(const SaveOperationScope&) = delete;

private:
    SaveGameBusyScope mBusy;
};

// The watchers a save switches off, in their order; the DataScreen watcher stays as it is.
void SetSaveWatchersEnabled(bool on) {
    GameEngine::HardwareExit* const watchers[] = {&GetHardwareExitReset(), &GetHardwareExitPower(),
                                                  &GetHardwareExitChannel(), &GetHardwareExitManual()};
    for (GameEngine::HardwareExit* watcher : watchers)
        watcher->SetEnabled(on);
}

// A set whose one own key is "Runtime: Visible", equal to the start visibility it inherits, only
// repeats what the scene sets up anyway.
bool OnlyRepeatsStartVisibility(PropertySet& set) {
    const PropertySet::KeyMap& keys = set.GetKeyMap();
    if (keys.empty() || std::next(keys.begin()) != keys.end() || keys.begin()->mKeyName != kRuntimeVisible)
        return false;
    bool visible = false;
    bool startVisible = false;
    return set.GetKeyValue(kRuntimeVisible, visible, true) && set.GetKeyValue(kStartVisibility, startVisible, true) &&
           visible == startVisible;
}

// The sets a save writes: handles in the order the cache gave them, and the kept ones by name.
struct SavedSets {
    struct Entry {
        const String* mpName; // the record's own name, which the handle keeps alive
        uint32_t mIndex;      // into mHandles
    };
    std::vector<Handle<PropertySet>> mHandles;
    std::vector<Entry> mByName;
};

// The loaded run-time sets (flag 0x10 without 0x200) that still hold keys of their own once the
// keys equal to inherited ones are pruned, in the byte-wise order of their names, and those names
// in the record. Handles are taken first: fetching a set may load its parents into the cache, which
// must not happen under the cache's iteration.
void CollectRuntimeSets(SaveGame& save, SavedSets& sets) {
    ObjectCache* cache = ObjectCache::Get();
    if (!cache)
        return;
    TypeDescription* setType = GetTypeDescription<PropertySet>();
    for (HandleObjectInfo* info = cache->GetFirstObjectInfo(); !cache->IsEmptyInfo(info);
         info = cache->GetNextObjectInfo()) {
        if (info->GetTypeDescription() == setType && !info->HasFlag(HandleObjectInfo::eLoadFailed) &&
            info->HasFlag(HandleObjectInfo::eLoaded))
            sets.mHandles.push_back(Handle<PropertySet>(info));
    }
    for (size_t i = 0; i < sets.mHandles.size(); ++i) {
        PropertySet* set = sets.mHandles[i].Get();
        if (!set || (uint32_t(set->mPropertyFlags.mFlags) & 0x210u) != PropertySet::eRuntime ||
            set->mPropertyFlags.Test(PropertySet::eNotSerializable))
            continue;
        set->PruneInheritedKeys();
        if (set->GetKeyMap().empty() || OnlyRepeatsStartVisibility(*set))
            continue;
        sets.mByName.push_back({&sets.mHandles[i].GetObjectName(), uint32_t(i)});
    }
    // Of records that share a name, the last one found is written.
    std::sort(sets.mByName.begin(), sets.mByName.end(), [](const SavedSets::Entry& a, const SavedSets::Entry& b) {
        const int order = a.mpName->compare(*b.mpName);
        return order != 0 ? order < 0 : a.mIndex < b.mIndex;
    });
    size_t kept = 0;
    for (size_t i = 0; i < sets.mByName.size(); ++i) {
        const SavedSets::Entry entry = sets.mByName[i];
        if (i + 1 < sets.mByName.size() && *sets.mByName[i + 1].mpName == *entry.mpName)
            continue;
        save.mRuntimePropNames.insert(save.mRuntimePropNames.end(), *entry.mpName);
        sets.mByName[kept++] = entry;
    }
    sets.mByName.resize(kept);
}

// The cached screen capture as a whole texture stream, when there is one and the renderer can
// write it; empty otherwise. The capture is never loaded for this.
std::vector<uint8_t> CapturedImageFile() {
    std::vector<uint8_t> bytes;
    ObjectCache* cache = ObjectCache::Get();
    HandleObjectInfo* info = cache ? cache->FindObjectInfo(String(kSaveGameImageName)) : nullptr;
    if (!info || cache->IsEmptyInfo(info) || !info->GetObject() ||
        !RenderServices::Get().WriteTextureFile(info->GetObject(), bytes))
        bytes.clear();
    return bytes;
}

void AppendLittleEndian32(FileMemory& file, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    file.Write(bytes, 4);
}

// The whole file is made in memory (the stream, then the capture and its trailer when there is
// one) and handed to the folder in one write, which replaces the old file only once it is whole.
bool WriteSaveStream(SaveGame& save, const SavedSets& sets, const String& folder, const String& fileName) {
    const String path = folder + fileName;
    const std::vector<uint8_t> image = CapturedImageFile();
    FileMemory memory;
    {
        MetaStream stream;
        if (!stream.OpenFile(&memory, MetaStream::eModeWrite))
            return false;
        // A scrambled stream's reader tells its last block by the end of the file, so a stream
        // that an image follows is written plain.
        if (!image.empty())
            stream.SetWriteMagic(kMetaMagicSymbolPlain);
        PerformMetaOperation(&save, GetTypeDescription<SaveGame>(), nullptr, eMetaOpSerialize, &stream);
        bool ok = true;
        // The live sets keep their parents and children: each is written as a copy without parents.
        for (const SavedSets::Entry& entry : sets.mByName) {
            PropertySet* set = sets.mHandles[entry.mIndex].Get();
            if (!set) {
                ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "save game \"%s\": set \"%s\" went away",
                              path.c_str(), entry.mpName->c_str());
                ok = false;
                break;
            }
            ok = WritePropertySetWithoutParents(*set, stream) && ok;
        }
        const uint8_t filler[SaveGame::kFillerBytes] = {};
        stream.WriteBytes(filler, SaveGame::kFillerBytes);
        if (!ok)
            stream.SetError(); // Close then writes nothing
        if (stream.Close() == 0)
            return false;
    }
    if (!image.empty()) {
        const uint32_t offset = uint32_t(memory.GetSize());
        memory.Seek(offset, FileInterface::kSeekStart);
        memory.Write(image.data(), int32_t(image.size()));
        AppendLittleEndian32(memory, offset);
        AppendLittleEndian32(memory, SaveGame::kImageTag);
    }
    const std::vector<uint8_t> bytes = memory.GetBytes();
    FileSysBase* fileSystem = FileSysBase::Get();
    FileSys_Directory* directory = fileSystem ? fileSystem->FindDirectoryForPath(folder) : nullptr;
    FileInterface* file =
        directory && !directory->IsDisabled() ? directory->OpenFile(fileName, FileInterface::kModeWrite) : nullptr;
    if (!file)
        return false;
    file->SetDirectory(directory);
    const bool written = file->Write(bytes.data(), int32_t(bytes.size())) == int32_t(bytes.size());
    const bool closed = fileSystem->CloseFile(file);
    return written && closed;
}

} // namespace

void BeginSaveLoadOperation() {
    GetPlatform().BeginSaveLoad(0);
    SetSaveWatchersEnabled(false);
}

void EndSaveLoadOperation() {
    GetPlatform().EndSaveLoad();
    SetSaveWatchersEnabled(true);
}

bool WriteSaveGame(const String& name) {
    if (ObjectCache* cache = ObjectCache::Get())
        cache->ReclaimMemory();
    SaveOperationScope operation;
    String fileName;
    if (!MakeSaveGameFileName(name, "save", fileName, "save game"))
        return false;
    FileSysBase* fileSystem = FileSysBase::Get();
    const String folder = fileSystem ? fileSystem->GetLocationPath(FileSysBase::kLocationUser) : String();
    QV_GUARD_CAT(!folder.empty(), false, kConsoleLevelError, kConsoleCategoryFileSystem,
                 "save game \"%s\": no user folder", fileName.c_str());
    const String path = folder + fileName;

    SaveGame save;
    save.mLuaDoFile = GetLastProjectScript();
    SceneServices::Get().RecordSaveGameAgents(save);
    SavedSets sets;
    CollectRuntimeSets(save, sets);
    if (!WriteSaveStream(save, sets, folder, fileName)) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem,
                      "save game \"%s\": not written; the previous file is kept", path.c_str());
        return false;
    }
    GameEngine::SavePrefs();
    ConsoleReport(kConsoleLevelInfo, kConsoleCategoryFileSystem, "save game \"%s\": %d agents, %d property sets",
                  path.c_str(), save.mAgentInfo.GetSize(), int32_t(save.mRuntimePropNames.size()));
    return true;
}

// ---- Shared with the load and image sources ------------------------------------------------------

bool MakeSaveGameFileName(const String& name, const char* extension, String& out, const char* operation) {
    String normalized;
    if (!NormalizeRelativeName(name.GetFileName(), normalized, operation))
        return false;
    out = normalized.GetFileName();
    if (out.empty()) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "%s \"%s\": no file name", operation,
                      name.c_str());
        return false;
    }
    out.SetExtension(extension);
    return true;
}

SaveGameBusyScope::SaveGameBusyScope() { GameEngine::SetBusy(true); }
SaveGameBusyScope::~SaveGameBusyScope() { GameEngine::SetBusy(false); }
