#pragma once
// Snippet tables for the standard libraries: each snippet runs as a chunk in
// a fresh bare state (every library opened) and its results, turned
// into text by tostring and joined by tabs, are compared with the expected
// text; an expected text starting with '!' is the tail of the error message.

#include "VmTestSupport.h"

#include <initializer_list>
#include <string>

struct VmSnippet {
    const char* mCode;
    const char* mWant;
};

class VmLibTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        OnOpen();
    }

    // Called after each state is opened (globals the snippets rely on).
    virtual void OnOpen() {}

    // Replaces the state by a fresh one, after checking the old heap.
    void Reopen() {
        EXPECT_TRUE(VmHeapIsConsistent(L, mAlloc));
        lua_close(L);
        L = lua_newstate(VmCappedAlloc, &mAlloc);
        ASSERT_NE(L, nullptr);
        lua_pushcfunction(L, [](lua_State* S) {
            luaL_openlibs(S);
            return 0;
        });
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
        OnOpen();
    }

    // Results joined by tabs, or "error: " and the message.
    std::string Run(const std::string& code) {
        int top = lua_gettop(L);
        if (luaL_loadbuffer(L, code.data(), code.size(), "=t") != 0)
            return TakeError("syntax: ");
        if (lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
            return TakeError("error: ");
        std::string out;
        for (int i = top + 1; i <= lua_gettop(L); i++) {
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, i);
            if (lua_pcall(L, 1, 1, 0) != 0) {
                std::string e = TakeError("tostring: ");
                lua_settop(L, top);
                return e;
            }
            size_t len;
            const char* s = lua_tolstring(L, -1, &len);
            if (i > top + 1)
                out += '\t';
            out.append(s != nullptr ? s : "(not a string)", s != nullptr ? len : 14);
            lua_pop(L, 1);
        }
        lua_settop(L, top);
        return out;
    }

    // Each snippet runs in a fresh state.
    void Check(std::initializer_list<VmSnippet> cases) {
        for (const VmSnippet& c : cases) {
            Reopen();
            std::string got = Run(c.mCode);
            if (c.mWant[0] == '!') {
                std::string tail = c.mWant + 1;
                bool ok = got.rfind("error: ", 0) == 0 && got.size() >= tail.size() &&
                          got.compare(got.size() - tail.size(), tail.size(), tail) == 0;
                EXPECT_TRUE(ok) << c.mCode << "\n  gave: " << got << "\n  want error ending: " << tail;
            } else {
                EXPECT_EQ(got, c.mWant) << c.mCode;
            }
        }
    }

private:
    std::string TakeError(const char* kind) {
        const char* s = lua_tostring(L, -1);
        std::string msg = std::string(kind) + (s != nullptr ? s : "(non-string error)");
        lua_pop(L, 1);
        return msg;
    }
};
