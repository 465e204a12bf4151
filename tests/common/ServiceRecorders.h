/*
 * Every override checks its function pointer on each call, so a test can set, swap or clear an
 * answer while the group is installed. With no function set, the frame number and the
 * calls-as-threads pair fall back to the base class, and the other entries do nothing or give
 * null, false or zero. The pointers carry no captured state, so a test's function must record what
 * it sees in statics or globals.
 */
#pragma once
// Stand-ins for the service groups that the lower folders' tests replace: each entry answers
// through a plain function that a test may set, and a null function gives the group's least
// behaviour. Install them with ScopedServiceGroup or Group::Install.
#include "core/ScriptServices.h"
#include "core/String.h"
#include "meta/resource/EngineServices.h"
#include "meta/resource/RenderMemoryServices.h"

#include <cstdint>

struct RecordingEngineServices final : EngineServices {
    int32_t (*mpFrameNumber)() = nullptr;
    HandleBase* (*mpPreferences)() = nullptr;
    bool (*mpSavePrefs)(int32_t mode) = nullptr;

    // The qualified call bypasses virtual dispatch; an unqualified one would come back here and
    // recurse without end.
    int32_t GetFrameNumber() override { return mpFrameNumber ? mpFrameNumber() : EngineServices::GetFrameNumber(); }
    HandleBase* GetPreferences() override { return mpPreferences ? mpPreferences() : nullptr; }
    bool SavePrefs(int32_t mode) override { return mpSavePrefs && mpSavePrefs(mode); }
};

struct RecordingScriptServices final : ScriptServices {
    void (*mpCollectGarbage)(int32_t mode) = nullptr;
    bool (*mpStateExists)() = nullptr;
    void (*mpExecuteString)(const String& text) = nullptr;
    bool (*mpGetCallsAsThreads)() = nullptr;
    void (*mpSetCallsAsThreads)(bool threaded) = nullptr;

    void CollectGarbage(int32_t mode) override {
        if (mpCollectGarbage)
            mpCollectGarbage(mode);
    }
    bool StateExists() override { return mpStateExists && mpStateExists(); }
    void ExecuteString(const String& text) override {
        if (mpExecuteString)
            mpExecuteString(text);
    }
    bool GetCallsAsThreads() override {
        return mpGetCallsAsThreads ? mpGetCallsAsThreads() : ScriptServices::GetCallsAsThreads();
    }
    // Setter and getter fall back separately: with only one function set, the other still uses the
    // base class's own setting.
    void SetCallsAsThreads(bool threaded) override {
        if (mpSetCallsAsThreads)
            mpSetCallsAsThreads(threaded);
        else
            ScriptServices::SetCallsAsThreads(threaded);
    }
};

struct RecordingRenderMemoryServices final : RenderMemoryServices {
    int32_t (*mpVideoBudget)() = nullptr;
    int32_t (*mpVideoBytesInUse)() = nullptr;

    int32_t GetVideoBudget() override { return mpVideoBudget ? mpVideoBudget() : 0; }
    int32_t GetVideoBytesInUse() override { return mpVideoBytesInUse ? mpVideoBytesInUse() : 0; }
};
