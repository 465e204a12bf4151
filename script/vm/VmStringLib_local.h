#pragma once
// Private to the string library: the pattern matcher shared by find, match,
// gmatch and gsub, and the format function.
//
// A pattern is the bytes up to its first zero byte (mpPatternEnd); the subject
// is [mpSource, mpSourceEnd) and may hold zero bytes. No read passes either
// end. Captures hold a start and a length, or one of the two markers below.

#include "script/vm/VmApi.h"

#include <cstddef>

constexpr int kVmMaxCaptures = 32;
// Nested recursive items (captures, repetitions, optionals) allowed in one
// match; deeper patterns raise "pattern too complex".
constexpr int kVmMaxMatchDepth = 200;
constexpr ptrdiff_t kVmCaptureOpen = -1;
constexpr ptrdiff_t kVmCapturePosition = -2;

struct VmMatchState {
    const char* mpSource;
    const char* mpSourceEnd;
    const char* mpPatternEnd;
    lua_State* L;
    int mLevel; // captures made so far
    int mDepth; // current recursion depth of VmMatch
    struct {
        const char* mpInit;
        ptrdiff_t mLen;
    } mCapture[kVmMaxCaptures];
};

// Sets up a state for one subject and one pattern (the pattern's length is
// its C-string length).
void VmMatchInit(VmMatchState* ms, lua_State* L, const char* s, size_t len, const char* p);
// Resets the captures and depth before a new attempt.
inline void VmMatchReset(VmMatchState* ms) {
    ms->mLevel = 0;
    ms->mDepth = 0;
}
// Matches pattern p against the subject at s; returns the end of the match
// or null. Malformed patterns raise their messages.
const char* VmMatch(VmMatchState* ms, const char* s, const char* p);
// The end of p's first item when that item must match one byte: VmMatch at a byte the item does
// not match (VmSingleMatch) fails there, raising nothing. Null when the first item gives no such
// answer (it may match nothing, or is a capture, a balance, a frontier or a back reference).
const char* VmFirstItemEnd(const VmMatchState* ms, const char* p);
// Whether byte c matches the single-byte item [p, ep).
bool VmSingleMatch(int c, const char* p, const char* ep);
// Pushes capture i of the match [s, e) (the whole match when there are no
// captures and i is 0).
void VmPushOneCapture(VmMatchState* ms, int i, const char* s, const char* e);
// Pushes every capture (or the whole match when s is not null and there are
// none); returns the count.
int VmPushCaptures(VmMatchState* ms, const char* s, const char* e);

int VmStringFormat(lua_State* L);
