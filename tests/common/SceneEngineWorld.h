#pragma once
// A headless engine with the scene folder's services, made once per process for the scene-file and
// save-file fuzzers, their seed writer, their replay tests and the scene benchmarks: the game's
// wiring list (host platform, null render device, sound on its null sink) over a temporary pack and
// user folder, a virtual clock moved one 1/60 s frame per Frame(), and an in-memory folder at the
// front of the search list. That folder holds every agent module template (one marker key each),
// the class sets below, and whatever a caller serves into it; the boot script lives in the pack, the
// only place a save's script may load from.
//
// Class sets: "fuzz_class.prop" (renderable template), "fuzz_scene_class.prop" (scene template).
// QV_FUZZ_CONSOLE=N in the environment prints console lines up to level N to standard error.
// ShutdownSceneEngineWorld takes the engine down and removes the folders; the world is made again
// on the next use.
#include "tools/metastream_samples/MemoryDirectory.h"
#include "core/AbsoluteClock.h"
#include "core/FileMemory.h"
#include "core/ServiceGroup.h"
#include "engine/GameEngine.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "platform/host/HostConsole.h"
#include "platform/host/HostDevice.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script_api/EngineFolders.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// The object written by its description into a memory stream (binary form).
template <class T>
std::vector<uint8_t> SceneFuzzSerialize(T& object) {
    FileMemory memory;
    {
        MetaStream stream;
        if (!stream.OpenFile(&memory, MetaStream::eModeWrite))
            return {};
        PerformMetaOperation(&object, GetTypeDescription<T>(), nullptr, eMetaOpSerialize, &stream);
        if (stream.Close() != 1)
            return {};
    }
    std::vector<uint8_t> bytes(size_t(memory.GetSize()));
    memory.Seek(0, FileInterface::kSeekStart);
    if (!bytes.empty())
        memory.Read(bytes.data(), int32_t(bytes.size()));
    return bytes;
}

class SceneEngineWorld {
public:
    static constexpr const char* kClassSet = "fuzz_class.prop";
    static constexpr const char* kSceneClassSet = "fuzz_scene_class.prop";

    SceneEngineWorld() {
        char pattern[] = "/tmp/qvscene-XXXXXX";
        const char* made = mkdtemp(pattern);
        mRoot = std::string(made ? made : "/tmp/qvscene") + "/";
        std::filesystem::create_directories(mRoot + "pack/default");
        std::filesystem::create_directories(mRoot + "user");
        if (FILE* boot = std::fopen((mRoot + "pack/default/_boot.lua").c_str(), "wb")) {
            std::fputs("booted = (booted or 0) + 1\n", boot);
            std::fclose(boot);
        }
        HostFolders folders;
        folders.mPackPath = (mRoot + "pack/").c_str();
        folders.mProjectPath = folders.mPackPath;
        folders.mUserPath = (mRoot + "user/").c_str();
        folders.mCachePath = (mRoot + "user/cache/").c_str();
        SetHostFolders(folders);
        InstallEngineFolders();
        // QV_FUZZ_CONSOLE=N shows console lines up to level N on standard error (a finding's story).
        if (const char* level = std::getenv("QV_FUZZ_CONSOLE"))
            InstallHostConsoleListener(stderr, std::atoi(level));
        spNow = 1000000000000ull;
        AbsoluteClock::SetTickSource(&Now);
        mbStarted = GameEngine::StartUp("", nullptr, nullptr, nullptr);
        if (!mbStarted)
            return;
        Frame(); // the first frame makes the script state and runs the boot script
        FileSysBase::Get()->AddDirectory(&mMemory, true);
        ServeTemplates();
    }

    ~SceneEngineWorld() {
        if (FileSysBase* fileSystem = FileSysBase::Get())
            fileSystem->RemoveDirectory(&mMemory);
        if (GameEngine::Exists())
            GameEngine::Shutdown();
        UninstallAllServiceGroups();
        AbsoluteClock::SetTickSource(nullptr);
        SetHostFolders(HostFolders());
        std::error_code ignored;
        std::filesystem::remove_all(mRoot, ignored);
    }

    SceneEngineWorld(const SceneEngineWorld&) = delete;
    SceneEngineWorld& operator=(const SceneEngineWorld&) = delete;

    bool IsStarted() const { return mbStarted && GameEngine::Exists() && GetScriptState(); }
    MemoryDirectory& Memory() { return mMemory; }
    std::string UserPath(const char* file) const { return mRoot + "user/" + file; }

    static void Frame() {
        spNow += 16666667;
        GameEngine::FrameTick();
    }

    // Drops the cached object of that name (and its record), so the next handle reads the file again.
    static void ForgetCached(const char* name) {
        ObjectCache* cache = ObjectCache::Get();
        HandleObjectInfo* info = cache ? cache->FindObjectInfo(String(name)) : nullptr;
        if (info && !cache->IsEmptyInfo(info))
            cache->RemoveObjectInfo(info);
    }

    // The set written by its serialiser into the memory folder, its parents named.
    void ServeSet(const char* name, std::initializer_list<const char*> parents, const char* markerKey) {
        PropertySet set;
        for (const char* parent : parents)
            set.AddParent(Handle<PropertySet>(String(parent)), false);
        set.SetKeyValue(Symbol(markerKey), true);
        mMemory.SetFile(String(name), SceneFuzzSerialize(set));
    }

private:
    static uint64_t Now() { return spNow; }

    void ServeTemplates() {
        for (int32_t i = 0; i < kAgentModuleTemplateCount; ++i) {
            const std::string name = GetAgentModuleTemplateName(AgentModuleTemplate(i));
            ServeSet(name.c_str(), {}, ("Template " + name).c_str());
        }
        ServeSet(kClassSet, {GetAgentModuleTemplateName(eModuleRenderable)}, "Class Key");
        ServeSet(kSceneClassSet, {GetAgentModuleTemplateName(eModuleScene)}, "Scene Class Key");
    }

    static inline uint64_t spNow = 0;
    std::string mRoot;
    MemoryDirectory mMemory{"memory:/"};
    bool mbStarted = false;
};

inline SceneEngineWorld*& SceneEngineWorldSlot() {
    static SceneEngineWorld* spWorld = nullptr;
    return spWorld;
}

inline void ShutdownSceneEngineWorld() {
    SceneEngineWorld*& world = SceneEngineWorldSlot();
    delete world;
    world = nullptr;
}

// The process's world, made on first use; a world still up at exit is shut down before the
// engine's static objects go.
inline SceneEngineWorld& GetSceneEngineWorld() {
    SceneEngineWorld*& world = SceneEngineWorldSlot();
    if (!world) {
        world = new SceneEngineWorld();
        // Statics made after the exit handler's registration are destroyed before it runs: the
        // script objects' map, which the shutdown empties, is made first (an input that makes the
        // first script object would otherwise leave the shutdown a destroyed map).
        ScriptObject::Find(nullptr);
        static const bool sbAtExit = std::atexit(&ShutdownSceneEngineWorld) == 0;
        (void)sbAtExit;
    }
    return *world;
}
