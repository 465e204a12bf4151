/*
 * Each function tests one entry of a shared seam table and either calls it or applies the default,
 * so the cache never has to check an entry for null. The table is handed out by reference for
 * owners to fill in. Entries are looked up afresh on every call, so installing or clearing one
 * takes effect from the next call.
 */
#include "resource/CacheSeams.h"

#include "core/EngineHeap.h"
#include "core/FrameClock.h"

namespace {

bool gThreadedScriptCalls = false;
int32_t gSkipFrames = 0;

} // namespace

CacheSeams& GetCacheSeams() {
    // Built on first use, so start-up code can install entries whatever the order in which source
    // files initialise their statics.
    static CacheSeams sSeams;
    return sSeams;
}

void CacheScriptCollectGarbage(int32_t mode) {
    if (GetCacheSeams().mpScriptCollectGarbage)
        GetCacheSeams().mpScriptCollectGarbage(mode);
}

bool CacheScriptStateExists() {
    return GetCacheSeams().mpScriptStateExists && GetCacheSeams().mpScriptStateExists();
}

void CacheExecuteScriptString(const String& text) {
    if (GetCacheSeams().mpExecuteScriptString)
        GetCacheSeams().mpExecuteScriptString(text);
}

// Getter and setter each test their own entry, so an owner has to install both. With the setter
// alone, a new value would reach the owner while this still answered the local switch.
bool CacheGetThreadedScriptCalls() {
    const CacheSeams& seams = GetCacheSeams();
    return seams.mpGetThreadedScriptCalls ? seams.mpGetThreadedScriptCalls() : gThreadedScriptCalls;
}

void CacheSetThreadedScriptCalls(bool threaded) {
    const CacheSeams& seams = GetCacheSeams();
    if (seams.mpSetThreadedScriptCalls)
        seams.mpSetThreadedScriptCalls(threaded);
    else
        gThreadedScriptCalls = threaded;
}

int32_t CacheGetFrameNumber() {
    const CacheSeams& seams = GetCacheSeams();
    return seams.mpGetFrameNumber ? seams.mpGetFrameNumber() : FrameClock::GetFrameNumber();
}

HandleBase* CacheGetPreferences() {
    return GetCacheSeams().mpGetPreferences ? GetCacheSeams().mpGetPreferences() : nullptr;
}

bool CacheSavePrefs(int32_t mode) {
    return GetCacheSeams().mpSavePrefs && GetCacheSeams().mpSavePrefs(mode);
}

void* CacheFindAgent(const Symbol& name) {
    return GetCacheSeams().mpFindAgent ? GetCacheSeams().mpFindAgent(name) : nullptr;
}

int32_t CacheGetVideoBudget() {
    return GetCacheSeams().mpGetVideoBudget ? GetCacheSeams().mpGetVideoBudget() : 0;
}

int32_t CacheGetVideoBytesInUse() {
    return GetCacheSeams().mpGetVideoBytesInUse ? GetCacheSeams().mpGetVideoBytesInUse() : 0;
}

// The same pairing applies here: with only one of the two entries installed, reads and writes go
// to different counters.
int32_t CacheGetSkipFrames() {
    return GetCacheSeams().mpGetSkipFrames ? GetCacheSeams().mpGetSkipFrames() : gSkipFrames;
}

void CacheSetSkipFrames(int32_t frames) {
    if (GetCacheSeams().mpSetSkipFrames)
        GetCacheSeams().mpSetSkipFrames(frames);
    else
        gSkipFrames = frames;
}

void CacheReleaseRenderTargets(int32_t bytes) {
    if (GetCacheSeams().mpReleaseRenderTargets)
        GetCacheSeams().mpReleaseRenderTargets(bytes);
}

uint32_t CacheGetHeapBudget() {
    return GetCacheSeams().mpGetHeapBudget ? GetCacheSeams().mpGetHeapBudget() : EngineHeap::GetBudget();
}

uint32_t CacheGetHeapBytesInUse() {
    return GetCacheSeams().mpGetHeapBytesInUse ? GetCacheSeams().mpGetHeapBytesInUse()
                                               : EngineHeap::GetBytesInUse();
}
