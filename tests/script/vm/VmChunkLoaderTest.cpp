// Precompiled chunks: the exact bytes the writer produces, round trips,
// every loader reason, bounded allocation on lying counts, and the verifier.

#include "VmCompilerTestSupport.h"

#include <random>
#include <string>

namespace {

// Tests precompiled chunks from both ends: what dumping a function writes, and what loading
// accepts or refuses. Real chunks come from compiling source and calling `Dump`, and are then
// compared, reloaded, cut or altered; chunks that need a particular fault are assembled field by
// field with `ChunkBytes`. `Load` returns the status and leaves the message in `mError`, where a
// refusal reads as the chunk's name, a reason and "in precompiled chunk". The allocator's peak,
// `mAlloc.mPeak`, bounds what a refused chunk may cost.
class VmChunkLoaderTest : public VmCompileTest {
protected:
    // Uses `EXPECT_EQ` because gtest's fatal assertions need a function returning void; a failed
    // compile is therefore recorded and the dump still runs.
    std::string DumpOf(const std::string& source) {
        EXPECT_EQ(Load(source, "=t"), 0) << mError;
        return Dump();
    }
};

// The explicit length 63 is needed: built from the literal alone, the string would end at its
// first zero byte, at offset 5. Integers are little-endian, and a string's length counts its
// closing zero, so "=x" is stored with length 3.
const std::string kEmptyChunk("\x1bLuaQ\x00\x01\x04\x04\x04\x04\x00" // header
                              "\x03\x00\x00\x00=x\x00"               // source name
                              "\x00\x00\x00\x00\x00\x00\x00\x00"     // lines defined
                              "\x00\x00\x02\x02"                     // upvalues, parameters, vararg flags, max stack
                              "\x01\x00\x00\x00\x24\x00\x80\x00"     // Return 0 1
                              "\x00\x00\x00\x00"                     // constants
                              "\x00\x00\x00\x00"                     // nested functions
                              "\x01\x00\x00\x00\x01\x00\x00\x00"     // line info
                              "\x00\x00\x00\x00"                     // locals
                              "\x00\x00\x00\x00",                    // upvalue names
                              63);

TEST_F(VmChunkLoaderTest, EmptyChunkIsSixtyThreeBytes) {
    ASSERT_EQ(Load("", "=x"), 0);
    std::string bytes = Dump();
    EXPECT_EQ(bytes, kEmptyChunk);
    // Loading the bytes and dumping again shows that the loader reads the same layout that the
    // writer produces.
    ASSERT_EQ(Load(bytes, "=x"), 0) << mError;
    EXPECT_EQ(Dump(), kEmptyChunk);
    EXPECT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), 0);
}

TEST_F(VmChunkLoaderTest, ConstantEncodings) {
    std::string bytes = DumpOf("t[1.5] = 'ab' t.y = true t.z = nil");
    // Tag 3 marks a number, followed by the four bytes of the float 1.5, which is 0x3FC00000
    // stored low byte first.
    EXPECT_NE(bytes.find(std::string("\x03\x00\x00\xC0\x3F", 5)), std::string::npos);
    // Tag 4 marks a string, with length 3 for "ab" and its zero. The literal is split because "ab"
    // directly after `\x00` would be read as more hex digits.
    EXPECT_NE(bytes.find(std::string("\x04\x03\x00\x00\x00"
                                     "ab\x00",
                                     8)),
              std::string::npos);
    EXPECT_NE(bytes.find(std::string("\x01\x01", 2)), std::string::npos);
}

// Dump -> load -> dump gives the same bytes and an equivalent function:
// same code, lines, local names and upvalue names, fresh upvalues.
TEST_F(VmChunkLoaderTest, RoundTrip) {
    const char* source = "local n = 0\n"
                         "local function count(step, ...)\n"
                         "  n = n + (step or 1)\n"
                         "  return n, select('#', ...)\n"
                         "end\n"
                         "local t = {}\n"
                         "for i = 1, 60 do t[i] = count(i) end\n"
                         "return #t, t[60], count(nil, 1, 2)";
    ASSERT_EQ(Load(source, "=t"), 0) << mError;
    // Kept as text, so it can be compared after the function has been through dump and load.
    std::string original = VmListPrototype(Main());
    std::string bytes = Dump();
    ASSERT_EQ(Load(bytes, "=t"), 0) << mError;
    EXPECT_EQ(VmListPrototype(Main()), original);
    EXPECT_EQ(Dump(), bytes);
    ASSERT_EQ(lua_pcall(L, 0, 4, 0), 0) << lua_tostring(L, -1);
    // The loop adds 1 to 60 into `n`, so `t[60]` is 60 * 61 / 2 = 1830. The last call passes nil
    // as its step, which adds 1 for 1831, and its two extra arguments make `select('#', ...)` give
    // 2.
    EXPECT_EQ(lua_tonumber(L, -4), 60.0f);
    EXPECT_EQ(lua_tonumber(L, -3), 1830.0f);
    EXPECT_EQ(lua_tonumber(L, -2), 1831.0f);
    EXPECT_EQ(lua_tonumber(L, -1), 2.0f);
}

TEST_F(VmChunkLoaderTest, LoaderReasons) {
    std::string good = DumpOf("local a = {1.5, 'x'} return function() return a end");
    // Finds the tag byte of the constant 1.5. Overwriting that byte with 2 gives a tag the loader
    // does not accept, and cutting three bytes after it ends the chunk inside the number.
    size_t constantsAt = good.find(std::string("\x03\x00\x00\xC0\x3F", 5));
    ASSERT_NE(constantsAt, std::string::npos);
    std::string badConstant = good;
    badConstant[constantsAt] = 2;
    std::string wideSizes = good;
    // In the Lua 5.1 header, offset 8 holds the size of `size_t`, 10 the size of a number and 11
    // the integral-number flag. The chunks here carry 4, 4 and 0, so each of these changes must
    // fail at the header.
    wideSizes[8] = 8;
    std::string wideNumbers = good;
    wideNumbers[10] = 8;
    std::string integral = good;
    integral[11] = 1;
    std::string deep = ChunkBytes().Header().mBytes;
    // Each round claims no constants and one nested function, so the next head is read as its
    // child. The nesting limit must trip before the bytes run out, or the reason would be
    // "unexpected end".
    for (int i = 0; i < 201; i++)
        deep += ChunkBytes().FunctionHead().Code({0x00800024u}).Int(0).Int(1).mBytes;

    const struct {
        std::string mBytes;
        const char* mReason;
    } kCases[] = {
        {wideSizes, "bad header"},
        {wideNumbers, "bad header"},
        {integral, "bad header"},
        {good.substr(0, 5), "unexpected end"},
        {good.substr(0, constantsAt + 3), "unexpected end"},
        {good.substr(0, good.size() - 1), "unexpected end"},
        {badConstant, "bad constant"},
        {ChunkBytes().Header().Str("=f").Int(-1).mBytes, "bad integer"},
        {ChunkBytes().Header().FunctionHead().Int(-5).mBytes, "bad integer"},
        {ChunkBytes().Header().FunctionHead().Code({0x00800024u}).Int(0).Int(0).Int(0).Int(1).Str("a").Int(-1).mBytes,
         "bad integer"},
        {deep, "code too deep"},
        {ChunkBytes().Header().FunctionHead().Code({45u}).Int(0).Int(0).NoDebug().mBytes, "bad code"},
    };
    // The leading "=" or "@" of a chunk name is dropped from the message, while a name with
    // neither, such as "plain", appears unchanged.
    for (const auto& c : kCases) {
        EXPECT_EQ(Load(c.mBytes, "=chunk"), LUA_ERRSYNTAX) << c.mReason;
        EXPECT_EQ(mError, std::string("chunk: ") + c.mReason + " in precompiled chunk");
    }
    EXPECT_EQ(Load(wideSizes, "@scripts/a.lua"), LUA_ERRSYNTAX);
    EXPECT_EQ(mError, "scripts/a.lua: bad header in precompiled chunk");
    EXPECT_EQ(Load(wideSizes), LUA_ERRSYNTAX); // named by its own bytes, as loadstring does
    EXPECT_EQ(mError, "binary string: bad header in precompiled chunk");
    EXPECT_EQ(Load(wideSizes, "plain"), LUA_ERRSYNTAX);
    EXPECT_EQ(mError, "plain: bad header in precompiled chunk");
}

// A chunk that claims a huge count or length fails with "unexpected end"
// having allocated only in proportion to its own bytes.
TEST_F(VmChunkLoaderTest, LyingCountsAllocateInProportion) {
    // One false field per entry, in this order: instruction count, constant count, string constant
    // length, source name length, nested functions, line info, locals, upvalue names. A few real
    // bytes follow each claim, so reading can start before the data ends.
    const std::string kLies[] = {
        ChunkBytes()
            .Header()
            .Str("=f")
            .Int(0)
            .Int(0)
            .Byte(0)
            .Byte(0)
            .Byte(2)
            .Byte(2)
            .Int(0x7FFFFFFF)
            .U32(0x00800024u)
            .mBytes,
        ChunkBytes().Header().FunctionHead().Code({0x00800024u}).Int(0x7FFFFFFF).Byte(3).Number(1).mBytes,
        ChunkBytes().Header().FunctionHead().Code({0x00800024u}).Int(1).Byte(4).U32(0xFFFFFFFFu).mBytes + "abc",
        ChunkBytes().Header().U32(0xFFFFFFFFu).mBytes + std::string(100, 'n'),
        ChunkBytes().Header().FunctionHead().Code({0x00800024u}).Int(0).Int(0x7FFFFFFF).mBytes,
        ChunkBytes().Header().FunctionHead().Code({0x00800024u}).Int(0).Int(0).Int(0x7FFFFFFF).Int(1).Int(1).mBytes,
        ChunkBytes()
            .Header()
            .FunctionHead()
            .Code({0x00800024u})
            .Int(0)
            .Int(0)
            .Int(0)
            .Int(0x7FFFFFFF)
            .Str("a")
            .Int(0)
            .Int(1)
            .mBytes,
        ChunkBytes()
            .Header()
            .FunctionHead()
            .Code({0x00800024u})
            .Int(0)
            .Int(0)
            .Int(0)
            .Int(0)
            .Int(0x7FFFFFFF)
            .Str("u")
            .mBytes,
    };
    for (size_t i = 0; i < sizeof(kLies) / sizeof(kLies[0]); i++) {
        // Collecting first and setting the peak to the current use makes the later difference the
        // cost of this load alone.
        lua_gc(L, LUA_GCCOLLECT, 0);
        mAlloc.mPeak = mAlloc.mInUse;
        size_t base = mAlloc.mInUse;
        EXPECT_EQ(Load(kLies[i], "=lie"), LUA_ERRSYNTAX) << i;
        EXPECT_EQ(mError, "lie: unexpected end in precompiled chunk") << i;
        // Trusting the first claim would mean about 8 GiB, 0x7FFFFFFF instructions of four bytes,
        // so 16 KiB is passed only if memory is reserved ahead of the data.
        EXPECT_LT(mAlloc.mPeak - base, 16u * 1024u) << "case " << i;
    }
}

// Any bytes after a valid start give a function or one of the reasons:
// every truncation of a real chunk, and seeded byte flips.
TEST_F(VmChunkLoaderTest, DamagedChunksFailCleanly) {
    std::string good = DumpOf("local t = {} for i = 1, 3 do t[i] = function(...) return i, ... end end "
                              "while #t > 0 do t[#t] = nil if t.x then break end end return t, 'str', 2.5");
    // Starts at 1 because an empty stream is taken as text and loads, and stops short of the full
    // size because the whole chunk is valid.
    for (size_t n = 1; n < good.size(); n++) {
        EXPECT_EQ(Load(good.substr(0, n), "=cut"), LUA_ERRSYNTAX) << n;
        EXPECT_EQ(mError, "cut: unexpected end in precompiled chunk") << n;
    }
    // The fixed seed repeats the same damage in every run, so a failing round number can be
    // reproduced.
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; round++) {
        std::string bytes = good;
        int flips = 1 + static_cast<int>(random() % 4);
        // Offsets start at 12, past the header, so that the damage reaches the function data and
        // is not all refused as a bad header. A new byte may equal the old one or change something
        // harmless such as a line number, which is why status 0 is accepted.
        for (int f = 0; f < flips; f++)
            bytes[12 + random() % (bytes.size() - 12)] = static_cast<char>(random());
        int status = Load(bytes, "=flip");
        if (status == 0)
            continue;
        EXPECT_EQ(status, LUA_ERRSYNTAX) << round;
        // `rfind` with position 0 can match only at the start, so this tests for the prefix.
        EXPECT_EQ(mError.rfind("flip: ", 0), 0u) << mError;
        EXPECT_NE(mError.find(" in precompiled chunk"), std::string::npos) << mError;
    }
}

// The cases fill these members by position, so their order matters. With the default stack size of
// 2, registers 0 and 1 are the valid ones.
struct VerifierCase {
    const char* mName;
    std::vector<uint32_t> mCode;
    bool mAccepted;
    int mMaxStack = 2;
    int mVararg = 2;
    int mUpvalues = 0;
    int mLineInfo = -1; // -1: one entry per instruction
    int mUpvalueNames = 0;
};

// Constants of every case: K0 the string "s", K1 the number 1; one nested
// function without upvalues.
std::string VerifierChunk(const VerifierCase& c) {
    ChunkBytes b;
    // The pieces must be appended in the order the loader reads them: head, code, constants,
    // nested functions, line info, locals, upvalue names.
    b.Header().FunctionHead(c.mUpvalues, 0, c.mVararg, c.mMaxStack).Code(c.mCode);
    b.Int(2).Byte(4).Str("s").Byte(3).Number(1);
    b.Int(1).FunctionHead().Code({0x00800024u}).Int(0).Int(0).NoDebug();
    // Any count other than -1 is written as given, which lets a case disagree with its own code
    // size.
    int lines = c.mLineInfo < 0 ? static_cast<int>(c.mCode.size()) : c.mLineInfo;
    b.Int(lines);
    for (int i = 0; i < lines; i++)
        b.Int(1);
    b.Int(0).Int(c.mUpvalueNames);
    for (int i = 0; i < c.mUpvalueNames; i++)
        b.Str("u");
    return b.mBytes;
}

TEST_F(VmChunkLoaderTest, Verifier) {
    // Returns no values. It closes cases that test some other instruction, since code without a
    // final Return is itself refused.
    const uint32_t kRet = VmCreateABC(eOpReturn, 0, 1, 0);
    // Jumps count from the next instruction: at 0, offset 5 leads to 6, outside two words of code.
    // `eOpStoreList` with C = 0 takes the following word as its count, so in the list cases offset
    // 1 lands on that word at 2 and is refused, while offset 2 reaches the Return at 3. Constants
    // 0 and 1 exist, so 2 is missing, and constant 1 is a number and cannot name a global. The
    // skipping `eOpLoadBoolean` at 0 would continue at 2, past the end.
    const VerifierCase kCases[] = {
        {"minimal", {kRet}, true},
        {"empty code", {}, false},
        {"no final Return", {VmCreateABC(eOpLoadNil, 0, 0, 0)}, false},
        {"operation 45", {45u, kRet}, false},
        {"free number 8", {VmCreateABC(8, 1, 1, 0), kRet}, true},
        {"free number with C", {VmCreateABC(8, 1, 1, 1), kRet}, false},
        {"A outside the frame", {VmCreateABC(eOpCopy, 2, 0, 0), kRet}, false},
        {"B outside the frame", {VmCreateABC(eOpCopy, 0, 2, 0), kRet}, false},
        {"constant operand", {VmCreateABC(eOpAdd, 0, VmRKAsK(1), VmRKAsK(0)), kRet}, true},
        {"missing constant", {VmCreateABC(eOpAdd, 0, VmRKAsK(2), 0), kRet}, false},
        {"LoadConstant past the constants", {VmCreateABx(eOpLoadConstant, 0, 2), kRet}, false},
        {"global named by a number", {VmCreateABx(eOpGetGlobal, 0, 1), kRet}, false},
        {"global named by a string", {VmCreateABx(eOpGetGlobal, 0, 0), kRet}, true},
        {"jump outside the code", {VmCreateAsBx(eOpJump, 0, 5), kRet}, false},
        {"jump onto a list count word",
         {VmCreateAsBx(eOpJump, 0, 1), VmCreateABC(eOpStoreList, 0, 1, 0), 1u, kRet},
         false},
        {"jump past a list count word",
         {VmCreateAsBx(eOpJump, 0, 2), VmCreateABC(eOpStoreList, 0, 1, 0), 1u, kRet},
         true},
        {"count word at the end", {kRet, VmCreateABC(eOpStoreList, 0, 1, 0), kRet}, false},
        {"test without a Jump", {VmCreateABC(eOpEqual, 1, 0, 0), kRet, kRet}, false},
        {"test with its Jump", {VmCreateABC(eOpEqual, 1, 0, 0), VmCreateAsBx(eOpJump, 0, 0), kRet}, true},
        {"skipping LoadBoolean at the end", {VmCreateABC(eOpLoadBoolean, 0, 0, 1), kRet}, false},
        {"upvalue out of range", {VmCreateABC(eOpGetUpvalue, 0, 0, 0), kRet}, false},
        {"upvalue in range", {VmCreateABC(eOpGetUpvalue, 0, 0, 0), kRet}, true, 2, 2, 1},
        {"Concatenate B >= C", {VmCreateABC(eOpConcatenate, 0, 1, 1), kRet}, false},
        {"open call without consumer", {VmCreateABC(eOpCall, 0, 1, 0), kRet}, false},
        {"open call into Return", {VmCreateABC(eOpCall, 0, 1, 0), VmCreateABC(eOpReturn, 0, 0, 0)}, true},
        {"VarArgs needing arg", {VmCreateABC(eOpVarArgs, 0, 2, 0), kRet}, false, 2, 7},
        {"VarArgs in a vararg function", {VmCreateABC(eOpVarArgs, 0, 2, 0), kRet}, true},
        {"MakeClosure past the functions", {VmCreateABx(eOpMakeClosure, 0, 1), kRet}, false},
        {"MakeClosure", {VmCreateABx(eOpMakeClosure, 0, 0), kRet}, true},
        {"ForStep frame", {VmCreateAsBx(eOpForStep, 0, -1), kRet}, false},
        {"stack above 250", {kRet}, false, 251},
        {"needs arg without arg", {kRet}, false, 2, 4},
        {"line info of another size", {kRet, kRet}, false, 2, 2, 0, 1},
        {"no line info", {kRet, kRet}, true, 2, 2, 0, 0},
        {"more upvalue names than upvalues", {kRet}, false, 2, 2, 0, -1, 1},
    };
    // Every refusal gives the same message, so a new case should break a single rule; otherwise it
    // could pass because of a different one.
    for (const VerifierCase& c : kCases) {
        int status = Load(VerifierChunk(c), "=v");
        if (c.mAccepted) {
            EXPECT_EQ(status, 0) << c.mName << ": " << mError;
        } else {
            EXPECT_EQ(status, LUA_ERRSYNTAX) << c.mName;
            EXPECT_EQ(mError, "v: bad code in precompiled chunk") << c.mName;
        }
    }
}

// Many jumps into one long run of list-count-looking words: each target's
// run is known at once, not counted back word by word.
TEST_F(VmChunkLoaderTest, VerifierIsLinearInLongRuns) {
    const int kRun = 60000; // jumps stay within the sBx range
    const int kJumps = 60000;
    // With C = 0 each even word is an instruction and the odd word after it is its count. The
    // run's even length also keeps the first jump from being taken as a count.
    std::vector<uint32_t> code(kRun, VmCreateABC(eOpStoreList, 0, 0, 0));
    for (int i = 0; i < kJumps; i++) {
        int pc = kRun + i;
        // Targets are the even words 0 to 59998, each used twice. Counting back from every target
        // would take about 30000 steps on average, some 1.8 billion over all the jumps.
        int target = 2 * (i % (kRun / 2)); // an even run length before it
        // The offset is relative to the instruction after the jump. The longest is -90001, from
        // word 90000 back to 0.
        code.push_back(VmCreateAsBx(eOpJump, 0, target - (pc + 1)));
    }
    code.push_back(VmCreateABC(eOpReturn, 0, 1, 0));
    std::string bytes = ChunkBytes().Header().FunctionHead().Code(code).Int(0).Int(0).NoDebug().mBytes;
    EXPECT_EQ(Load(bytes, "=runs"), 0) << mError;
    // Only this jump changes, so the refusal must come from its target: word 1 has one list word
    // before it, which makes it a count.
    code[kRun] = VmCreateAsBx(eOpJump, 0, 1 - (kRun + 1)); // odd: onto a count word
    bytes = ChunkBytes().Header().FunctionHead().Code(code).Int(0).Int(0).NoDebug().mBytes;
    EXPECT_EQ(Load(bytes, "=runs"), LUA_ERRSYNTAX);
    EXPECT_EQ(mError, "runs: bad code in precompiled chunk");
}

TEST_F(VmChunkLoaderTest, EmptyStreamIsText) {
    lua_settop(L, 0);
    // The reader ends the stream on its first call, so there is no first byte to mark a
    // precompiled chunk. The input is compiled as empty source, which leaves just the final
    // Return.
    int status = lua_load(
        L,
        [](lua_State*, void*, size_t* size) -> const char* {
            *size = 0;
            return nullptr;
        },
        nullptr, "=empty");
    ASSERT_EQ(status, 0);
    EXPECT_EQ(OpTexts(Main()), (std::vector<std::string>{"Return 0 1"}));
}

} // namespace
