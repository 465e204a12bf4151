#pragma once
#include <cstdint>

class HandleBase;
class String;
class Symbol;

// What handles, loading and the object cache need of the layers above them. Every entry has a
// working default, so the cache runs before its neighbours exist; each owner replaces its entries
// at start-up (and may put the default back with nullptr: the getters below fall back to it).
// Main thread only, like the cache.
struct CacheSeams {
    // --- Scripting ---
    // Collects the script heap; the cache calls it with mode 1 (a full collection) once before
    // each memory reclaim. Default: nothing.
    void (*mpScriptCollectGarbage)(int32_t mode) = nullptr;
    // Whether a script state exists; the loading-callback text runs only while it does.
    // Default: false.
    bool (*mpScriptStateExists)() = nullptr;
    // Runs a text of script source; the cache drops the results. Default: nothing.
    void (*mpExecuteScriptString)(const String& text) = nullptr;
    // The script manager's switch that makes script calls run as script threads; the cache turns
    // it off around the loading callback and restores it. Default: a switch nobody reads.
    bool (*mpGetThreadedScriptCalls)() = nullptr;
    void (*mpSetThreadedScriptCalls)(bool threaded) = nullptr;

    // --- Application ---
    // The application loop's frame counter, stamped into records as their last-used frame.
    // Default: the frame clock's frame number.
    int32_t (*mpGetFrameNumber)() = nullptr;
    // The engine's handle of "prefs.prop" (the set it made non-purgeable, set flag 0x800), or null.
    // HandleObjectInfo::Save sends that record to mpSavePrefs. Default: null.
    HandleBase* (*mpGetPreferences)() = nullptr;
    // Writes the preferences (mode 1). Default: answers false.
    bool (*mpSavePrefs)(int32_t mode) = nullptr;

    // --- Scene ---
    // The agent of that name, or null. Default: null (no agents).
    void* (*mpFindAgent)(const Symbol& name) = nullptr;

    // --- Renderer ---
    // Video-memory budget and bytes in use. Default: 0 and 0 (video memory shares the heap).
    int32_t (*mpGetVideoBudget)() = nullptr;
    int32_t (*mpGetVideoBytesInUse)() = nullptr;
    // The renderer's skip-frames counter (frames whose drawing is skipped). Default: a counter
    // kept here that nothing reads.
    int32_t (*mpGetSkipFrames)() = nullptr;
    void (*mpSetSkipFrames)(int32_t frames) = nullptr;
    // Asks the render-target pools to give back that many bytes. Default: nothing.
    void (*mpReleaseRenderTargets)(int32_t bytes) = nullptr;

    // --- Memory figures ---
    // Heap budget and bytes in use as the reclaim sees them. Default: the engine heap's. Tests
    // put in figures of their own.
    uint32_t (*mpGetHeapBudget)() = nullptr;
    uint32_t (*mpGetHeapBytesInUse)() = nullptr;
};

CacheSeams& GetCacheSeams();

// The seams with their defaults applied; what the cache calls.
void CacheScriptCollectGarbage(int32_t mode);
bool CacheScriptStateExists();
void CacheExecuteScriptString(const String& text);
bool CacheGetThreadedScriptCalls();
void CacheSetThreadedScriptCalls(bool threaded);
int32_t CacheGetFrameNumber();
HandleBase* CacheGetPreferences();
bool CacheSavePrefs(int32_t mode);
void* CacheFindAgent(const Symbol& name);
int32_t CacheGetVideoBudget();
int32_t CacheGetVideoBytesInUse();
int32_t CacheGetSkipFrames();
void CacheSetSkipFrames(int32_t frames);
void CacheReleaseRenderTargets(int32_t bytes);
uint32_t CacheGetHeapBudget();
uint32_t CacheGetHeapBytesInUse();
