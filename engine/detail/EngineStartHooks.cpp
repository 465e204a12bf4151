/*
 * Hands lower layers function pointers into the engine, so the cache, file system and scripts can
 * query it through their seams when they need a value.
 */
#include "engine/detail/EngineStartHooks.h"

#include "core/FrameClock.h"
#include "engine/Application.h"
#include "engine/GameEngine.h"
#include "resource/CacheSeams.h"
#include "resource/DirectoryZip.h"
#include "resource/FileSysBase.h"
#include "resource/QVArchive.h"
#include "script/ScriptHooks.h"
#include "script/ScriptSeams.h"

namespace {

// Null until the engine object exists, so GetPreferences is not reached without one.
HandleBase* CachePreferences() { return GameEngine::Exists() ? &GameEngine::GetPreferences() : nullptr; }
// The argument is ignored; the result is that of SavePrefs.
bool CacheSavePreferences(int32_t) { return GameEngine::SavePrefs(); }
int32_t CacheFrameNumber() { return Application::GetCacheFrameCounter(); }

} // namespace

void InstallEngineStartHooks() {
    CacheSeams& cache = GetCacheSeams();
    cache.mpGetPreferences = &CachePreferences;
    cache.mpSavePrefs = &CacheSavePreferences;
    cache.mpGetFrameNumber = &CacheFrameNumber;
    FileSysBase::SetFrameTimeSource(&FrameClock::GetTotalTime);
    QVArchive::InstallFileSysHooks();
    DirectoryZip::InstallFileSysHooks();
    InstallScriptManagerHooks();
    GetScriptSeams().mpHasCommandLine = &GameEngine::HasCommandLine;
}
