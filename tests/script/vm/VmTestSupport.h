#pragma once
// Shared fixture for the script machine tests: a state over the capped test
// allocator, a consistency walk of the heap, and a small assembler for
// prototypes built by hand (for code the compiler would never emit).

#include "script/vm/VmApi.h"
#include "script/vm/VmAux.h"
#include "script/vm/VmCappedAllocator.h"
#include "script/vm/VmFunc.h"
#include "script/vm/VmGC.h"
#include "script/vm/VmOpcodes.h"
#include "script/vm/VmState.h"
#include "script/vm/VmString.h"
#include "script/vm/VmTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The mark bits of one object: never both whites, never white and black at
// once; between cycles (the collector paused after a sweep) every survivor is
// of the current white.
inline ::testing::AssertionResult VmMarksAreConsistent(const VmGlobalState* g, const VmGCObject* o) {
    if ((o->mMarked & kVmWhiteBits) == kVmWhiteBits)
        return ::testing::AssertionFailure() << "object of both whites, tag " << int(o->mTag);
    if (VmIsWhite(o) && VmIsBlack(o))
        return ::testing::AssertionFailure() << "object white and black, tag " << int(o->mTag);
    if (g->mGcState == eGcPause && (VmIsBlack(o) || VmIsDead(g, o) || !VmIsWhite(o)))
        return ::testing::AssertionFailure() << "object not of the current white after a sweep, tag " << int(o->mTag);
    return ::testing::AssertionSuccess();
}

// One object of a root list: its marks, its tag, and a table's node chains inside its node array.
inline ::testing::AssertionResult VmRootObjectIsConsistent(const VmGlobalState* g, VmGCObject* o) {
    if (::testing::AssertionResult marks = VmMarksAreConsistent(g, o); !marks)
        return marks;
    switch (o->mTag) {
    case LUA_TTABLE: {
        VmTable* t = VmToTable(o);
        int n = VmTableNodeCount(t);
        for (int i = 0; i < n; i++) {
            VmTableNode* next = t->mpNode[i].mpNext;
            if (next != nullptr && (next < t->mpNode || next >= t->mpNode + n))
                return ::testing::AssertionFailure() << "node chain leaves its table";
        }
        return ::testing::AssertionSuccess();
    }
    case LUA_TFUNCTION:
    case LUA_TUSERDATA:
    case LUA_TTHREAD:
    case kVmTagProto:
    case kVmTagUpval:
        return ::testing::AssertionSuccess();
    default:
        return ::testing::AssertionFailure() << "bad tag " << int(o->mTag) << " in root list";
    }
}

// Walks every collectable object and checks what must hold at any time:
// valid tags and mark bits, root lists that end (the main thread in list 0,
// only userdata after it), strings in their buckets, table node chains inside
// their node arrays, and the byte count matching the allocator's own count.
inline ::testing::AssertionResult VmHeapIsConsistent(lua_State* L, const VmCappedAllocator& a) {
    VmGlobalState* g = L->mpG;
    size_t objects = 0;
    bool mainThreadSeen = false;
    for (int list = 0; list < kVmRootLists; list++) {
        for (VmGCObject* o = g->mpRootGc[list]; o != nullptr; o = o->mpNext) {
            if (++objects > 100000000)
                return ::testing::AssertionFailure() << "root list " << list << " does not end";
            if (::testing::AssertionResult object = VmRootObjectIsConsistent(g, o); !object)
                return object;
            if (mainThreadSeen && o->mTag != LUA_TUSERDATA)
                return ::testing::AssertionFailure() << "tag " << int(o->mTag) << " after the main thread";
            if (o == g->mpMainThread) {
                if (list != 0)
                    return ::testing::AssertionFailure() << "main thread in root list " << list;
                mainThreadSeen = true;
            }
        }
        if (list == 0 && !mainThreadSeen)
            return ::testing::AssertionFailure() << "main thread missing from root list 0";
        mainThreadSeen = false;
    }
    uint32_t strings = 0;
    for (int i = 0; i < g->mStrings.mSize; i++) {
        for (VmGCObject* o = g->mStrings.mppHash[i]; o != nullptr; o = o->mpNext) {
            VmString* s = VmToString(o);
            if (o->mTag != LUA_TSTRING)
                return ::testing::AssertionFailure() << "non-string in string table";
            if ((s->mHash & uint32_t(g->mStrings.mSize - 1)) != uint32_t(i))
                return ::testing::AssertionFailure() << "string in the wrong bucket";
            if (s->Data()[s->mLen] != '\0')
                return ::testing::AssertionFailure() << "string not terminated";
            if (::testing::AssertionResult marks = VmMarksAreConsistent(g, o); !marks)
                return marks;
            strings++;
        }
    }
    if (strings != g->mStrings.mCount)
        return ::testing::AssertionFailure() << "string count mismatch";
    if (g->mTotalBytes != a.mInUse)
        return ::testing::AssertionFailure() << "byte count " << g->mTotalBytes << " vs allocator " << a.mInUse;
    return ::testing::AssertionSuccess();
}

class VmTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = lua_newstate(VmCappedAlloc, &mAlloc);
        ASSERT_NE(L, nullptr);
        lua_pushcfunction(L, [](lua_State* S) {
            luaL_openlibs(S);
            return 0;
        });
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    }
    void TearDown() override {
        if (L != nullptr) {
            EXPECT_TRUE(VmHeapIsConsistent(L, mAlloc));
            lua_close(L);
        }
        EXPECT_EQ(mAlloc.mInUse, 0u);
    }

    // One collector call, then the heap walk.
    void Gc(int what, int data = 0) {
        lua_gc(L, what, data);
        EXPECT_TRUE(VmHeapIsConsistent(L, mAlloc)) << "after lua_gc(" << what << ", " << data << ")";
    }

    // Runs fn(L) in protected mode; returns the status and leaves the error
    // text (if any) in mError.
    int Protected(lua_CFunction fn) {
        lua_pushcfunction(L, fn);
        int status = lua_pcall(L, 0, 0, 0);
        mError.clear();
        if (status != 0) {
            const char* s = lua_tostring(L, -1);
            mError = s != nullptr ? s : "(non-string)";
            lua_pop(L, 1);
        }
        return status;
    }

    VmCappedAllocator mAlloc;
    lua_State* L = nullptr;
    std::string mError;
};

// Builds a main-chunk-like closure from raw instruction words and pushes it.
struct VmProtoBuilder {
    std::vector<uint32_t> mCode;
    std::vector<int> mLines;
    std::vector<lua_Number> mNumbers;  // constants 0..n-1 numbers
    std::vector<std::string> mStrings; // then strings
    int mMaxStack = 8;
    int mParams = 0;
    uint8_t mVararg = kVmVarargIsVararg;
    std::string mSource = "=built";

    void Push(lua_State* L) const {
        VmPrototype* p = VmNewPrototype(L);
        VmSetObj(L->mpTop, p, kVmTagProto); // anchor while filling
        VmIncrTop(L);
        p->mpSource = VmStringNew(L, mSource.c_str());
        p->mpCode = VmNewVector<uint32_t>(L, mCode.size());
        p->mCodeCount = int(mCode.size());
        for (size_t i = 0; i < mCode.size(); i++)
            p->mpCode[i] = mCode[i];
        p->mpLineInfo = VmNewVector<int>(L, mCode.size());
        p->mLineInfoCount = int(mCode.size());
        for (size_t i = 0; i < mCode.size(); i++)
            p->mpLineInfo[i] = i < mLines.size() ? mLines[i] : 1;
        size_t nk = mNumbers.size() + mStrings.size();
        p->mpConstants = VmNewVector<VmValue>(L, nk);
        p->mConstantCount = int(nk);
        for (size_t i = 0; i < nk; i++)
            VmSetNil(&p->mpConstants[i]);
        for (size_t i = 0; i < mNumbers.size(); i++)
            VmSetNum(&p->mpConstants[i], mNumbers[i]);
        for (size_t i = 0; i < mStrings.size(); i++)
            VmSetStr(&p->mpConstants[mNumbers.size() + i], VmStringIntern(L, mStrings[i].data(), mStrings[i].size()));
        p->mMaxStack = uint8_t(mMaxStack);
        p->mParamCount = uint8_t(mParams);
        p->mVarargFlags = mVararg;
        VmClosure* cl = VmClosureForMain(L, p);
        VmSetCl(L->mpTop - 1, cl);
    }
};
