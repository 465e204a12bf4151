#pragma once
// The sweep's world (tests/script_api/ScriptApiSweep.h) driven by hand for the script fuzzers: its
// gtest fixture set up once and set up afresh every kRebuildEvery inputs, so what calls leave behind
// (script globals, cached resources) stays bounded. Under libFuzzer no test runs, so a failure the
// world reports is a finding (abort); under a seed-replay test gtest reports it itself.
#include "script_api/ScriptApiSweep.h"

#include "core/Thread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

class ScriptSweepFuzzWorld final : public ScriptApiSweepTest {
public:
    void TestBody() override {}
    void Start() { SetUp(); }
    void Stop() { TearDown(); }
    void Call(const uint8_t* data, size_t size) { RunDecodedCall(data, size); }
    void SpaceCalls(const uint8_t* data, size_t size) { RunDecodedSpaceCalls(data, size); }
    static std::vector<std::vector<uint8_t>> CallSeeds() { return DecodedCallSeeds(); }
    static std::vector<std::vector<uint8_t>> SpaceSeeds() { return DecodedSpaceSeeds(); }
};

class ScriptSweepFuzzRunner {
public:
    static constexpr int32_t kRebuildEvery = 500;

    ScriptSweepFuzzWorld& World() {
        if (mpWorld && ++mInputs % kRebuildEvery == 0)
            Shutdown();
        if (!mpWorld) {
            InitializeMainThread();
            mpWorld = new ScriptSweepFuzzWorld();
            mpWorld->Start();
            AbortOnFailure();
            // libFuzzer ends by exit(): the engine goes down before the statics it holds handles
            // in (registered after them, so run before their destructors).
            if (!mbAtExit) {
                mbAtExit = true;
                Runners().push_back(this);
                std::atexit(&ShutdownAll);
            }
        }
        return *mpWorld;
    }

    void Shutdown() {
        if (!mpWorld)
            return;
        mpWorld->Stop();
        delete mpWorld;
        mpWorld = nullptr;
    }

    static void AbortOnFailure() {
        if (!::testing::UnitTest::GetInstance()->current_test_info() && ::testing::Test::HasFailure())
            std::abort();
    }

private:
    static std::vector<ScriptSweepFuzzRunner*>& Runners() {
        static std::vector<ScriptSweepFuzzRunner*> sRunners;
        return sRunners;
    }
    static void ShutdownAll() {
        for (ScriptSweepFuzzRunner* runner : Runners())
            runner->Shutdown();
    }

    ScriptSweepFuzzWorld* mpWorld = nullptr;
    int32_t mInputs = 0;
    bool mbAtExit = false;
};
