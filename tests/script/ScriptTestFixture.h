#pragma once
// A running script manager over in-memory folders: home (location 2) and user (location 0, first in
// the search order), the script functions registered and the console captured.
#include "common/ConsoleCapture.h"
#include "common/ScriptObjectRecord.h"
#include "MemoryDirectory.h"
#include "core/FastTempAllocator.h"
#include "meta/resource/FileSysBase.h"
#include "script/ScriptCalls.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptRun.h"
#include "script/ScriptThreads.h"
#include "script/vm/VmAux.h"
#include "script_api/ScriptApi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        FastTempAllocator::Peek(); // the temporary buffer exists from the first frame on
        RegisterScriptApiFunctions();
        SetScriptCallsAsThreads(true);
        mFileSys.SetLocationDirectory(FileSysBase::kLocationHome, &mHome);
        mFileSys.AddDirectory(&mHome, true);
        mFileSys.SetLocationDirectory(FileSysBase::kLocationUser, &mUser);
        mFileSys.AddDirectory(&mUser, true);
        ScriptManagerInitialize();
        L = GetScriptState();
        ASSERT_NE(L, nullptr);
    }

    void TearDown() override {
        ScriptManagerShutdown();
        EXPECT_EQ(GetScriptState(), nullptr);
    }

    // Runs code on the main state; fails the test on an error.
    void Run(const char* code) {
        ASSERT_EQ(luaL_dostring(GetScriptState(), code), 0) << lua_tostring(GetScriptState(), -1);
        lua_settop(GetScriptState(), 0);
    }

    std::vector<std::string> Execute(const char* code) {
        std::vector<std::string> out;
        for (const String& value : ExecuteScriptString(String(code)))
            out.emplace_back(value.c_str());
        return out;
    }

    // The global's text through tostring ("nil" when absent).
    std::string Global(const char* name) {
        lua_State* state = GetScriptState();
        lua_getglobal(state, "tostring");
        lua_getglobal(state, name);
        lua_call(state, 1, 1);
        std::string text = lua_tostring(state, -1);
        lua_pop(state, 1);
        return text;
    }

    // The record behind a global holding a script object's table.
    ScriptObject* RecordOf(const char* name) { return ScriptObjectRecordOf(name); }

    void SetFile(MemoryDirectory& directory, const char* name, const std::string& bytes) {
        directory.SetFile(String(name), bytes.data(), bytes.size());
    }

    ConsoleCapture mConsole;
    FileSysBase mFileSys;
    MemoryDirectory mHome{"home:/"};
    MemoryDirectory mUser{"user:/"};
    lua_State* L = nullptr;
};
